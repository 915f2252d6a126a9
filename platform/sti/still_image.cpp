// STI.DLL stand-in: a Still Image service whose devices are attached by the
// tests or, in a process that attaches none, are the prefix's configured
// scanners. A scanner's Escape does what the Still Image driver of a SCSI
// scanner does with the escape record: it puts the record's command on the
// bus (here: the attached simulated target) and writes back the SRB status
// and the sense bytes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "prefix_scanners_file.h"
#include "sim/scsi_target.h"
#include "sim/simulated_scanner.h"
#include "sti_usd.h"
#include "still_image.h"

namespace {

// Unescaped this is \\.\Scanner; PortName appends the attach index, so the first device without a
// driver is listed with the port \\.\Scanner0.
constexpr wchar_t kPortPrefix[] = L"\\\\.\\Scanner";
constexpr wchar_t kPropProvider[] = L"sti.dll";
// Longest command Escape puts on a simulated target: a length of 16 is accepted, 0 and 17 are
// answered with E_INVALIDARG.
constexpr size_t kMaxCdbLength = 16;

// One listed device. Opened StiDevice objects do not point at this entry; they keep its name and
// look it up again on use, so entries may be moved, replaced or removed while devices are open.
struct Device {
    // Attach order since the last Reset, and the device number in the log. It need not equal the
    // position in a filtered device list.
    uint16_t index;
    DWORD type;
    std::wstring internalName;
    std::wstring vendor;
    std::wstring description;
    // Not owned here. It belongs to the test that attached it or to Service::configuredScanners,
    // and has to outlive any Escape running on it. Null means that commands are not delivered.
    sim::ScsiTarget* target;
    // Used only as an identity to compare with; it is never dereferenced.
    const void* lockOwner = nullptr;   // the device object holding the lock
    bool hasDriver = false;            // served by the driver of classId
    GUID classId = {};
    std::wstring port;                 // a driver's port; else the stand-in's own name
};

// The state shared by all instances and devices of the process. The lock guards the members other
// than liveObjects. It is a plain std::mutex, so a thread that holds it must not call anything
// that takes it again, such as TestService or the last Release of a ComObject.
struct Service {
    std::mutex lock;
    std::vector<Device> devices;
    std::vector<StiSimLogEntry> log;
    // Indexed by the StiSimCall value, so Escape uses slot 9. Zero is S_OK, which means that no
    // failure is set.
    HRESULT results[16] = {};
    uint16_t nextIndex = 0;
    // Atomic because ComObject changes it in its constructor and in Release without holding the
    // lock.
    std::atomic<int> liveObjects{0};
    // The prefix's scanners are read when the first instance is created
    // unless a test export came first; a test export drops them.
    bool testDriven = false;
    // Set before the prefix is read, so the reading happens at most once even when it yields no
    // scanner.
    bool configured = false;
    // Owns the simulators that the targets of configured devices point at. They are held by
    // pointer so that growth of the vector does not move a scanner.
    std::vector<std::unique_ptr<sim::SimulatedScanner>> configuredScanners;

    // Forgets devices, log, set results and numbering; locks go with their device entries. The
    // mode flags, the live object count and configuredScanners stay, so whoever drops the scanners
    // must call this first, while the raw target pointers are still valid. The caller holds the
    // lock.
    void Reset()
    {
        devices.clear();
        log.clear();
        std::fill(std::begin(results), std::end(results), S_OK);
        nextIndex = 0;
    }

    // Call with the lock held. The pointer goes stale as soon as a device is added or the list is
    // cleared, so it must not be kept after the lock is released.
    Device* Find(LPCWSTR name)
    {
        // Null is a name that matches nothing, so callers can pass a client's argument on
        // unchecked.
        if (name == nullptr)
            return nullptr;
        auto it = std::find_if(devices.begin(), devices.end(),
                               [name](const Device& d) { return _wcsicmp(d.internalName.c_str(), name) == 0; });
        return it == devices.end() ? nullptr : &*it;
    }

    // Logs the call and answers the failure a test set for it (S_OK: none).
    HRESULT Enter(StiSimCall call, uint16_t device = 0, DWORD argument = 0, uint8_t opcode = 0)
    {
        // The entry is added before the result is looked up, so a call that is made to fail still
        // appears in the log.
        log.push_back({call, opcode, device, argument});
        // The remainder keeps a call value outside the enumeration inside the 16 slots; the
        // enumerators, 1 to 11, map to themselves.
        return results[size_t(call) % std::size(results)];
    }
};

Service& TheService()
{
    // Built at the first call, and the language makes that safe when several threads arrive at
    // once.
    static Service service;
    return service;
}

// Finds the device of that name or appends one. A replaced device keeps its index, its place in
// the list and its lock owner, so the caller must set the remaining fields. The reference is valid
// only until the next device is added.
Device& AddDevice(Service& s, LPCWSTR internalName)
{
    Device* device = s.Find(internalName);
    if (device == nullptr) {
        device = &s.devices.emplace_back();
        device->index = s.nextIndex++;
    }
    // Assigned for an existing entry as well, because the new name may differ from the old one in
    // case.
    device->internalName = internalName;
    return *device;
}

std::wstring Wide(const std::string& text)
{
    // Sized for one wide character per byte and the terminator. With the length given as -1 the
    // result counts the terminator: "abc" answers 4 and is cut to 3 characters. A failed
    // conversion answers 0 and leaves the text empty.
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(n > 0 ? size_t(n - 1) : 0);
    return wide;
}

// A device's registration as its driver's INF installed it: the class key
// of the internal name ("{class}\NNNN") names the driver's class id and,
// under DeviceData, the port its driver opens.
struct Registration {
    GUID driverClass = {};
    std::wstring port;
};

// Answers the empty string for a missing value, one that is not REG_SZ, or one too long for the
// buffer. ReadRegistration relies on this and treats empty as missing.
std::wstring RegistryText(HKEY key, const wchar_t* name)
{
    wchar_t text[MAX_PATH] = {};
    // One character less than the buffer is offered, because registry text need not be stored with
    // a terminator; the last zero of the cleared buffer then ends it.
    DWORD type = 0, size = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

// Empty: the problem, for the debugger output.
std::string ReadRegistration(const std::string& internalName, Registration* registration)
{
    // The internal name already has the form class, backslash, instance, so appending it to the
    // class root gives the device's own key.
    const std::wstring path = L"System\\CurrentControlSet\\Control\\Class\\" + Wide(internalName);
    HKEY device = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS)
        return "no driver is installed for it";
    const std::wstring subClass = RegistryText(device, L"SubClass");
    std::wstring driverClass = RegistryText(device, L"USDClass");
    HKEY data = nullptr;
    // A missing DeviceData key is not reported here: the port stays empty and the last check names
    // the problem. The registration may be partly filled when a problem is answered, so the caller
    // must use it only after an empty answer.
    if (RegOpenKeyExW(device, L"DeviceData", 0, KEY_READ, &data) == ERROR_SUCCESS) {
        registration->port = RegistryText(data, L"CreateFileName");
        RegCloseKey(data);
    }
    RegCloseKey(device);
    if (_wcsicmp(subClass.c_str(), L"StillImage") != 0)
        return "its driver is not a Still Image driver";
    if (driverClass.empty() || FAILED(CLSIDFromString(driverClass.data(), &registration->driverClass)))
        return "its driver names no class";
    if (registration->port.empty())
        return "its driver names no port";
    return {};
}

// Lists the scanners of the two Still Image transports and skips others. It runs once, from
// ConfigureOnce, with the service's lock held.
void AttachPrefixScanners(Service& s)
{
    for (sim::PrefixScanner& p : sim::ReadPrefixScannersFile(kStiLibrary).scanners) {
        if (p.transport == sim::ScannerTransport::StillImageDriver) {
            // The scanner itself is behind the class driver's port.
            Registration registration;
            // A scanner with an incomplete registration is reported and skipped, and the loop goes
            // on, so one bad entry does not hide the scanners after it.
            const std::string problem = ReadRegistration(p.internalName, &registration);
            if (!problem.empty()) {
                const std::string line = std::string(kStiLibrary) + ": device " + p.internalName +
                                         " not listed: " + problem + "\n";
                OutputDebugStringA(line.c_str());
                continue;
            }
            // The temporary wide string lives until the end of this statement, which is enough
            // because AddDevice copies the name.
            Device& device = AddDevice(s, Wide(p.internalName).c_str());
            // The kind belongs in the high word: 1 << 16 is 0x00010000, which StiDeviceKind turns
            // back into 1 for the filter of GetDeviceList.
            device.type = StiDeviceTypeScanner << 16;
            device.vendor = Wide(p.vendor);
            device.description = Wide(p.friendlyName);
            device.target = nullptr;
            device.hasDriver = true;
            device.classId = registration.driverClass;
            device.port = registration.port;
            continue;
        }
        if (p.transport != sim::ScannerTransport::StillImage)
            continue;
        auto scanner = std::make_unique<sim::SimulatedScanner>(std::move(p.config));
        Device& device = AddDevice(s, Wide(p.internalName).c_str());
        device.type = StiDeviceTypeScanner << 16;
        device.vendor = Wide(p.vendor);
        device.description = Wide(p.friendlyName);
        // The device borrows the scanner. Moving the unique_ptr into configuredScanners below
        // hands over ownership but leaves the scanner at the same address, so this pointer stays
        // good.
        device.target = scanner.get();
        s.configuredScanners.push_back(std::move(scanner));
    }
}

// The service as a Still Image caller finds it (the lock held).
void ConfigureOnce(Service& s)
{
    // A test export that came first has set testDriven, and the prefix is then never read in this
    // process.
    if (!s.testDriven && !s.configured) {
        s.configured = true;
        AttachPrefixScanners(s);
    }
}

// The service as a test export finds it: the tests' own devices only.
Service& TestService()
{
    // Switches the process to test mode at the first call and answers the service unlocked,
    // because the guard ends with this function. Callers take the lock again themselves and must
    // not hold it when they call.
    Service& s = TheService();
    std::lock_guard guard(s.lock);
    if (!s.testDriven) {
        s.testDriven = true;
        // The devices go first, as they hold raw pointers to the scanners destroyed on the next
        // line.
        s.Reset();
        s.configuredScanners.clear();
    }
    return s;
}

// The status the Still Image driver writes: the SRB status byte of the
// request, with the sense-valid bit after a check condition.
uint32_t SrbStatusOf(const sim::ScsiReply& reply)
{
    // A check condition gives 0x04 | 0x80 = 0x84: a reader that masks with kSrbStatusMask sees the
    // error, and the high bit tells it that the sense bytes are filled. A status not named here
    // becomes a plain error without sense.
    switch (reply.status) {
    case sim::kStatusGood: return kSrbStatusSuccess;
    case sim::kStatusBusy: return kSrbStatusBusy;
    case sim::kStatusCheckCondition: return kSrbStatusError | kSrbStatusSenseValid;
    default: return kSrbStatusError;
    }
}

// Size of a wide string with its terminating zero, in bytes.
size_t WideBytes(const std::wstring& s) { return (s.size() + 1) * sizeof(wchar_t); }

// Copies the string into the block's string area and answers where it went.
LPWSTR PlaceString(BYTE*& cursor, const std::wstring& s)
{
    // The cursor is taken by reference and moves past the terminator, so the next string follows
    // directly. Nothing checks the room here; StringBytes must have counted this string.
    auto* placed = reinterpret_cast<LPWSTR>(cursor);
    std::memcpy(cursor, s.c_str(), WideBytes(s));
    cursor += WideBytes(s);
    return placed;
}

std::wstring PortName(const Device& device)
{
    // A device without a driver opens nothing under its name; the text is made from the index just
    // to have something to list.
    return device.hasDriver ? device.port : kPortPrefix + std::to_wstring(device.index);
}

// Must count exactly the strings FillRecord places, and the description twice because two fields
// get a copy each. For vendor "Ab", description "Scan" and port \\.\Scanner0 that is 6 + 2 * 10 +
// 26 + 16 = 68 bytes. A string added in only one of the two functions would overrun or waste the
// block.
size_t StringBytes(const Device& device)
{
    return WideBytes(device.vendor) + 2 * WideBytes(device.description) + WideBytes(PortName(device)) +
           WideBytes(kPropProvider);
}

void FillRecord(StiDeviceInformation& record, BYTE*& strings, const Device& device)
{
    std::memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
    record.DeviceType = device.type;
    // Copies at most 127 characters; the clearing above supplies the terminator that wcsncpy
    // leaves out when a name is cut.
    std::wcsncpy(record.szDeviceInternalName, device.internalName.c_str(), STI_MAX_INTERNAL_NAME_LENGTH - 1);
    record.pszVendorDescription = PlaceString(strings, device.vendor);
    record.pszDeviceDescription = PlaceString(strings, device.description);
    record.pszPortName = PlaceString(strings, PortName(device));
    record.pszPropProvider = PlaceString(strings, kPropProvider);
    record.pszLocalName = PlaceString(strings, device.description);
}

// One LocalAlloc block: the records, then every string they point at, so a
// single LocalFree releases it.
StiDeviceInformation* BuildInformationBlock(const std::vector<const Device*>& devices)
{
    // With the 68 bytes of strings from the example at StringBytes, one device needs 292 + 68 =
    // 360 bytes.
    size_t size = devices.size() * sizeof(StiDeviceInformation);
    for (const Device* d : devices)
        size += StringBytes(*d);
    auto* records = static_cast<StiDeviceInformation*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size));
    if (records == nullptr)
        return nullptr;
    // The strings start right behind the last record. A record is 292 bytes, an even size, so wide
    // characters are aligned there without padding.
    BYTE* strings = reinterpret_cast<BYTE*>(records + devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        FillRecord(records[i], strings, *devices[i]);
    return records;
}

// Reference counting of the stand-in's COM objects; the last Release logs,
// lets the object let go of what it holds, and deletes it.
template <typename Interface, typename Object>
class ComObject : public Interface {
public:
    // Counts device controls as well as instances and devices, so a driver that still holds its
    // control shows up in StiSimLiveObjects.
    ComObject() { ++TheService().liveObjects; }

    HRESULT __stdcall QueryInterface(REFIID, void** object) override
    {
        // No interface is handed out here: the caller's pointer is cleared and it goes on with the
        // one the creating call gave it.
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return ULONG(++references_); }
    ULONG __stdcall Release() override
    {
        // The new value is kept in a local and only that is used afterwards, since another thread
        // may change the count or destroy the object once this reference is gone.
        const LONG left = --references_;
        if (left == 0) {
            Service& s = TheService();
            {
                // The lock covers LastRelease only. It must be free again before the delete,
                // because ~StiDevice releases the driver, whose release of its DeviceControl comes
                // back through this method and takes the same lock.
                std::lock_guard guard(s.lock);
                static_cast<Object*>(this)->LastRelease(s);
            }
            --s.liveObjects;
            // Deleting as Object runs the right destructor; the interfaces have no virtual one.
            delete static_cast<Object*>(this);
        }
        return ULONG(left);
    }

protected:
    ~ComObject() = default;

private:
    // Starts at 1, the reference that belongs to whoever created the object.
    std::atomic<LONG> references_{1};
};

// What the service gives a device's driver: its port name.
class DeviceControl final : public ComObject<IStiDeviceControl, DeviceControl> {
public:
    explicit DeviceControl(std::wstring port) : port_(std::move(port)) {}
    // Nothing to log or let go of; ComObject::Release requires the method.
    void LastRelease(Service&) {}

    HRESULT __stdcall Initialize(DWORD, DWORD, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT __stdcall RawReadData(void*, DWORD*, OVERLAPPED*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall RawWriteData(void*, DWORD, OVERLAPPED*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall RawReadCommand(void*, DWORD*, OVERLAPPED*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall RawWriteCommand(void*, DWORD, OVERLAPPED*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall RawDeviceControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) override
    {
        return STIERR_UNSUPPORTED;
    }
    HRESULT __stdcall GetLastError(DWORD* lastError) override
    {
        if (lastError == nullptr)
            return E_INVALIDARG;
        *lastError = 0;
        return S_OK;
    }
    HRESULT __stdcall GetMyDevicePortName(LPWSTR portName, DWORD length) override
    {
        // Length counts characters and must leave room for the terminator: a port of 11 characters
        // needs at least 12. A shorter buffer is refused and left untouched, not filled with a cut
        // name.
        if (portName == nullptr || length <= port_.size())
            return E_INVALIDARG;
        std::wcscpy(portName, port_.c_str());
        return S_OK;
    }
    HRESULT __stdcall GetMyDeviceHandle(HANDLE*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall GetMyDeviceOpenMode(DWORD*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall WriteToErrorLog(DWORD, LPCWSTR, HRESULT) override { return S_OK; }

private:
    std::wstring port_;
};

// A device's driver: the in-process server registered for its class id,
// one object of the class, initialised with the device's port.
struct Driver {
    // The module holds the code of usd, so usd must be released before the server is unloaded.
    // Copies of this struct share one reference, and a single holder gives it back.
    HMODULE server = nullptr;
    IStiUSD* usd = nullptr;
};

std::string ServerKeyOf(const GUID& id)
{
    // The finished key is 59 characters long whatever the class id, because the fields have fixed
    // widths, so 80 is enough.
    char key[80];
    std::snprintf(key, sizeof key, "CLSID\\{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\\InprocServer32",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return key;
}

std::string ServerPathOf(const GUID& id)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ServerKeyOf(id).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char path[MAX_PATH] = {};
    // The last byte is held back so that the path is terminated even if the stored text is not.
    DWORD type = 0, size = sizeof path - 1;
    // The null value name reads the key's default value, where COM registers the server's path.
    // Only REG_SZ is accepted, so a path stored as REG_EXPAND_SZ counts as not registered.
    const LONG read = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(path) : std::string();
}

// Frees the server when it says it can go.
void UnloadServer(HMODULE server)
{
    // Call this only after releasing the objects obtained from the server. If it answers anything
    // but S_OK the module stays loaded, because unloading would pull the code from under something
    // still in use.
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(server, kDllCanUnloadNow));
    if (canUnload == nullptr || canUnload() == S_OK)
        FreeLibrary(server);
}

// Does by hand what COM activation would do: path from the registry, library, class factory,
// object, Initialize. The driver output is written only on success; on failure whatever was
// obtained is given back first. Must be called without the service's lock, since releasing the
// DeviceControl takes it.
HRESULT LoadDriver(const Device& device, Driver* driver)
{
    const std::string path = ServerPathOf(device.classId);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE server = LoadLibraryA(path.c_str());
    if (server == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(server, kDllGetClassObject));
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject != nullptr
                         ? getClassObject(device.classId, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                         : CO_E_ERRORINDLL;
    IStiUSD* usd = nullptr;
    if (SUCCEEDED(result)) {
        result = factory->CreateInstance(nullptr, kIidStiUsd, reinterpret_cast<void**>(&usd));
        // The factory is needed for one object only and is released whether or not CreateInstance
        // succeeded.
        factory->Release();
    }
    if (SUCCEEDED(result)) {
        auto* control = new (std::nothrow) DeviceControl(device.port);
        result = control != nullptr ? usd->Initialize(control, STI_VERSION_REAL, nullptr) : E_OUTOFMEMORY;
        // Drops the creator's reference. If the driver kept the control in Initialize its own
        // reference keeps it alive; otherwise it is destroyed here, also after a failed
        // Initialize.
        if (control != nullptr)
            control->Release();
        if (FAILED(result)) {
            // The object goes before UnloadServer below, as its Release runs code of that server.
            usd->Release();
            usd = nullptr;
        }
    }
    if (FAILED(result)) {
        UnloadServer(server);
        return result;
    }
    driver->server = server;
    driver->usd = usd;
    return S_OK;
}

// An opened device. A driver, when present, answers most calls; otherwise the simulated target and
// the service's list do. The service's log and the results set by tests sit in front of both ways.
class StiDevice final : public ComObject<IStiDevice, StiDevice> {
public:
    // Takes over the driver's reference and its module; the destructor gives them back.
    StiDevice(std::wstring name, uint16_t index, Driver driver)
        : name_(std::move(name)), index_(index), driver_(driver)
    {
    }

    void LastRelease(Service& s)
    {
        // The answer is ignored: a result set for this kind has no effect, because a release
        // cannot be refused.
        s.Enter(StiSimCall::ReleaseDevice, index_);
        // Frees the device only if this object holds it, so closing one object does not break the
        // lock of another, while a holder closed without UnLockDevice does not block the device
        // for good.
        if (Device* device = s.Find(name_.c_str()); device && device->lockOwner == this)
            device->lockOwner = nullptr;
    }

    // Outside the service's lock: the driver releases the device control.
    ~StiDevice()
    {
        // Same order as in LoadDriver's failure path: the object first, then the module with its
        // code.
        if (driver_.usd != nullptr) {
            driver_.usd->Release();
            UnloadServer(driver_.server);
        }
    }

    HRESULT __stdcall Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return S_OK; }
    HRESULT __stdcall GetCapabilities(void*) override { return STIERR_UNSUPPORTED; }

    HRESULT __stdcall GetStatus(StiDeviceStatus* status) override
    {
        // Logged takes and frees the lock by itself, so the driver is called without it.
        if (driver_.usd != nullptr) {
            const HRESULT injected = Logged(StiSimCall::GetStatus);
            return FAILED(injected) ? injected : driver_.usd->GetStatus(status);
        }
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        const HRESULT injected = s.Enter(StiSimCall::GetStatus, index_);
        if (FAILED(injected))
            return injected;
        if (status == nullptr)
            return E_INVALIDARG;
        // Only the parts the caller asked for in StatusMask are written. Online means still
        // listed: a device attached with a null target is operational here although its Escape
        // delivers nothing.
        if (status->StatusMask & STI_DEVSTATUS_ONLINE_STATE)
            status->dwOnlineState = s.Find(name_.c_str()) != nullptr ? STI_ONLINESTATE_OPERATIONAL : 0;
        if (status->StatusMask & STI_DEVSTATUS_EVENTS_STATE)
            status->dwEventHandlingState = 0;
        return S_OK;
    }

    HRESULT __stdcall DeviceReset() override
    {
        // Without a driver there is nothing to reset, so the looked-up result is the whole answer,
        // S_OK unless a test set another.
        const HRESULT injected = Logged(StiSimCall::DeviceReset);
        if (FAILED(injected) || driver_.usd == nullptr)
            return injected;
        return driver_.usd->DeviceReset();
    }

    HRESULT __stdcall Diagnostic(void* diagnostic) override
    {
        if (driver_.usd == nullptr)
            return STIERR_UNSUPPORTED;
        return driver_.usd->Diagnostic(static_cast<StiDiag*>(diagnostic));
    }

    HRESULT __stdcall Escape(DWORD function, void* inData, DWORD inDataSize, void* outData, DWORD outDataSize,
                             DWORD* actualData) override
    {
        if (actualData != nullptr)
            *actualData = 0;
        auto* record = static_cast<StiEscapeRecord*>(inData);
        // The size must be exactly that of the record, 56 bytes. The flag is worked out before
        // logging, so that the opcode is read only from a buffer known to be large enough.
        const bool recordValid = record != nullptr && inDataSize == sizeof(StiEscapeRecord);
        sim::ScsiTarget* target = nullptr;
        {
            Service& s = TheService();
            std::lock_guard guard(s.lock);
            // A malformed request is still logged, with opcode 0, before it is refused further
            // down.
            const uint8_t opcode = recordValid && record->cdb != nullptr ? record->cdb[0] : 0;
            const HRESULT injected = s.Enter(StiSimCall::Escape, index_, function, opcode);
            if (FAILED(injected))
                return injected;
            // Looked up anew for each command, so a device detached since it was opened has no
            // target, and one attached again under the same name is reached through its new
            // target.
            if (const Device* device = s.Find(name_.c_str()))
                target = device->target;
        }
        // The driver gets the arguments unchecked, including functions other than 0; the checks
        // below apply to simulated targets only.
        if (driver_.usd != nullptr)
            return driver_.usd->Escape(function, inData, inDataSize, outData, outDataSize, actualData);
        if (function != kStiEscapeFunction)
            return E_NOTIMPL;
        if (!recordValid || outData != nullptr || outDataSize != 0)
            return E_INVALIDARG;
        if (record->cdb == nullptr || record->cdbLength == 0 || record->cdbLength > kMaxCdbLength)
            return E_INVALIDARG;
        // A device that does not answer leaves the status as the caller
        // cleared it: the request was not delivered.
        if (target == nullptr)
            return S_OK;

        sim::ScsiCommand command;
        command.cdb = record->cdb;
        command.cdbLength = record->cdbLength;
        // The record has no direction field, so it is derived from the opcode. A command without a
        // data phase gets no buffer even if the record names one.
        command.direction = sim::DirectionByOpcode(record->cdb);
        if (command.direction != sim::DataDirection::None && record->data != nullptr) {
            command.data = record->data;
            command.dataLength = record->dataLength;
        }
        // Runs after the lock is freed, so a long command does not hold up other calls on the
        // service. The target must therefore not be destroyed while an Escape is running.
        const sim::ScsiReply reply = target->Execute(command);
        // A failed command shows in the status only. The call itself still answers S_OK, because
        // the request was delivered.
        record->status = SrbStatusOf(reply);
        // The sense bytes are written only when the status says they are valid; otherwise the
        // caller's content stays.
        if (reply.status == sim::kStatusCheckCondition)
            std::memcpy(record->sense, reply.sense, kStiEscapeSenseLength);
        return S_OK;
    }

    HRESULT __stdcall GetLastError(DWORD* lastDeviceError) override
    {
        if (driver_.usd != nullptr)
            return driver_.usd->GetLastError(lastDeviceError);
        if (lastDeviceError != nullptr)
            *lastDeviceError = 0;
        return S_OK;
    }

    // One device object at a time holds a device; a second one is refused at
    // once instead of waiting out the time-out.
    HRESULT __stdcall LockDevice(DWORD timeout) override
    {
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        const HRESULT injected = s.Enter(StiSimCall::LockDevice, index_, timeout);
        if (FAILED(injected))
            return injected;
        // A detached device has no entry to record an owner in, so the call succeeds without
        // effect.
        Device* device = s.Find(name_.c_str());
        if (device == nullptr)
            return S_OK;
        // The holder may lock again, but this is not counted: one UnLockDevice frees the device
        // however often it was locked.
        if (device->lockOwner != nullptr && device->lockOwner != this)
            return STIERR_SHARING_VIOLATION;
        device->lockOwner = this;
        return driver_.usd != nullptr ? driver_.usd->LockDevice() : S_OK;
    }

    HRESULT __stdcall UnLockDevice() override
    {
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        // Logged only; a result set for this kind is not looked at.
        s.Enter(StiSimCall::UnLockDevice, index_);
        Device* device = s.Find(name_.c_str());
        // Covers a device that is no longer listed, one that nobody locked and one held by another
        // object.
        if (device == nullptr || device->lockOwner != this)
            return STIERR_NEEDS_LOCK;
        device->lockOwner = nullptr;
        return driver_.usd != nullptr ? driver_.usd->UnLockDevice() : S_OK;
    }

    // Raw transfers are the driver's to answer.
    HRESULT __stdcall RawReadData(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) override
    {
        return driver_.usd != nullptr ? driver_.usd->RawReadData(buffer, bytes, overlapped) : STIERR_UNSUPPORTED;
    }
    HRESULT __stdcall RawWriteData(void* buffer, DWORD bytes, OVERLAPPED* overlapped) override
    {
        return driver_.usd != nullptr ? driver_.usd->RawWriteData(buffer, bytes, overlapped) : STIERR_UNSUPPORTED;
    }
    HRESULT __stdcall RawReadCommand(void* buffer, DWORD* bytes, OVERLAPPED* overlapped) override
    {
        return driver_.usd != nullptr ? driver_.usd->RawReadCommand(buffer, bytes, overlapped) : STIERR_UNSUPPORTED;
    }
    HRESULT __stdcall RawWriteCommand(void* buffer, DWORD bytes, OVERLAPPED* overlapped) override
    {
        return driver_.usd != nullptr ? driver_.usd->RawWriteCommand(buffer, bytes, overlapped) : STIERR_UNSUPPORTED;
    }
    HRESULT __stdcall Subscribe(void*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall GetLastNotificationData(void*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall UnSubscribe() override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall GetLastErrorInfo(void* errorInfo) override
    {
        if (driver_.usd == nullptr)
            return STIERR_UNSUPPORTED;
        return driver_.usd->GetLastErrorInfo(static_cast<StiErrorInfo*>(errorInfo));
    }

private:
    // Logs the call and answers the failure a test set for it.
    HRESULT Logged(StiSimCall call)
    {
        // For calls that need nothing else from the service. The lock is free again on return, so
        // a driver can be called next. GetStatus without a driver, LockDevice and Escape call
        // Enter directly because they also look up the device under the same lock.
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        return s.Enter(call, index_);
    }

    // The key for finding the entry again. Name and index are copies from the time of opening, so
    // the log goes on showing the old index even if the name is attached anew.
    std::wstring name_;
    uint16_t index_;
    Driver driver_;
};

class StillImage final : public ComObject<IStillImage, StillImage> {
public:
    void LastRelease(Service& s) { s.Enter(StiSimCall::ReleaseInstance); }

    // The version is ignored here; StiCreateInstanceW has checked it before the object exists.
    HRESULT __stdcall Initialize(HINSTANCE, DWORD) override { return S_OK; }

    HRESULT __stdcall GetDeviceList(DWORD type, DWORD, DWORD* itemsReturned, void** buffer) override
    {
        if (itemsReturned == nullptr || buffer == nullptr)
            return E_INVALIDARG;
        *itemsReturned = 0;
        *buffer = nullptr;
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        const HRESULT injected = s.Enter(StiSimCall::GetDeviceList, 0, type);
        if (FAILED(injected))
            return injected;
        // These pointers into the service's list are valid because the lock is held until the
        // block has been built.
        std::vector<const Device*> listed;
        for (const Device& d : s.devices) {
            // The caller passes a bare kind, 1 for scanners, while the device stores it shifted:
            // 0x00010000 >> 16 = 1 matches, whatever the subtype.
            if (type == StiDeviceTypeDefault || StiDeviceKind(d.type) == type)
                listed.push_back(&d);
        }
        // An empty list is a success with count 0 and a null buffer, so there is nothing for the
        // caller to free.
        if (listed.empty())
            return S_OK;
        StiDeviceInformation* block = BuildInformationBlock(listed);
        if (block == nullptr)
            return E_OUTOFMEMORY;
        *itemsReturned = DWORD(listed.size());
        *buffer = block;
        return S_OK;
    }

    HRESULT __stdcall GetDeviceInfo(LPWSTR deviceName, void** buffer) override
    {
        if (buffer == nullptr)
            return E_INVALIDARG;
        *buffer = nullptr;
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        const Device* device = s.Find(deviceName);
        // The lookup comes first so that the log can name the device. An unknown name is logged as
        // device 0, the same number as the first attached one.
        const HRESULT injected = s.Enter(StiSimCall::GetDeviceInfo, device ? device->index : 0);
        if (FAILED(injected))
            return injected;
        if (device == nullptr)
            return STIERR_INVALID_DEVICE_NAME;
        *buffer = BuildInformationBlock({device});
        return *buffer != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT __stdcall CreateDevice(LPWSTR deviceName, DWORD mode, IStiDevice** device, IUnknown* outer) override
    {
        if (device == nullptr)
            return E_INVALIDARG;
        *device = nullptr;
        // A copy, because a pointer into the list would not survive the end of the lock; another
        // thread may change the list while the driver loads.
        Device found;
        {
            Service& s = TheService();
            std::lock_guard guard(s.lock);
            const Device* listed = s.Find(deviceName);
            const HRESULT injected = s.Enter(StiSimCall::CreateDevice, listed ? listed->index : 0, mode);
            if (FAILED(injected))
                return injected;
            if (outer != nullptr)
                return CLASS_E_NOAGGREGATION;
            if (listed == nullptr)
                return STIERR_INVALID_DEVICE_NAME;
            found = *listed;
        }
        // The driver is loaded outside the lock: its calls may come back.
        Driver driver;
        if (found.hasDriver) {
            const HRESULT loaded = LoadDriver(found, &driver);
            if (FAILED(loaded))
                return loaded;
        }
        auto* created = new (std::nothrow) StiDevice(found.internalName, found.index, driver);
        // No StiDevice exists that could own the driver, so its reference and module are given
        // back here.
        if (created == nullptr && driver.usd != nullptr) {
            driver.usd->Release();
            UnloadServer(driver.server);
        }
        if (created == nullptr)
            return E_OUTOFMEMORY;
        *device = created;
        return S_OK;
    }

    HRESULT __stdcall GetDeviceValue(LPWSTR, LPWSTR, DWORD*, BYTE*, DWORD*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall SetDeviceValue(LPWSTR, LPWSTR, DWORD, BYTE*, DWORD) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall RegisterLaunchApplication(LPWSTR, LPWSTR) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall UnregisterLaunchApplication(LPWSTR) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall EnableHwNotifications(LPCWSTR, BOOL) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall GetHwNotificationState(LPCWSTR, BOOL*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall RefreshDeviceBus(LPCWSTR) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall LaunchApplicationForDevice(LPWSTR, LPWSTR, void*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall SetupDeviceParameters(StiDeviceInformation*) override { return STIERR_UNSUPPORTED; }
    HRESULT __stdcall WriteToErrorLog(DWORD, LPCWSTR) override { return STIERR_UNSUPPORTED; }

};

}  // namespace

extern "C" HRESULT __stdcall StiCreateInstanceW(HINSTANCE, DWORD version, IStillImage** stillImage, IUnknown* outer)
{
    if (stillImage == nullptr)
        return E_INVALIDARG;
    *stillImage = nullptr;
    {
        Service& s = TheService();
        std::lock_guard guard(s.lock);
        // Must come before the first entry is logged and before any device can be asked for. Even
        // a call refused below has the prefix's scanners read.
        ConfigureOnce(s);
        const HRESULT injected = s.Enter(StiSimCall::CreateInstance, 0, version);
        if (FAILED(injected))
            return injected;
    }
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    // Only the low word is the version, so flags in the high word do not matter: 0x01000002 passes
    // as 2.
    if (LOWORD(version) != STI_VERSION_REAL)
        return STIERR_OLD_VERSION;
    auto* created = new (std::nothrow) StillImage;
    if (created == nullptr)
        return E_OUTOFMEMORY;
    *stillImage = created;
    return S_OK;
}

// ---- test-only exports ------------------------------------------------------

extern "C" BOOL __stdcall StiSimAttach(DWORD type, LPCWSTR internalName, LPCWSTR vendor, LPCWSTR description,
                                       sim::ScsiTarget* target)
{
    // The limit counts the terminator, so the longest name has 127 characters and fits the
    // record's field whole. The check comes before TestService, so a refused call does not drop
    // the prefix's scanners.
    if (internalName == nullptr || internalName[0] == 0 ||
        std::wcslen(internalName) >= STI_MAX_INTERNAL_NAME_LENGTH)
        return FALSE;
    Service& s = TestService();
    std::lock_guard guard(s.lock);
    Device* device = &AddDevice(s, internalName);
    device->type = type;
    device->vendor = vendor ? vendor : L"";
    device->description = description ? description : L"";
    device->target = target;
    // The entry may be a replaced one that had a driver, so these fields are cleared and the
    // device is served by its target again.
    device->hasDriver = false;
    device->port.clear();
    return TRUE;
}

extern "C" BOOL __stdcall StiSimAttachDriver(DWORD type, LPCWSTR internalName, LPCWSTR vendor,
                                             LPCWSTR description, const GUID* classId, LPCWSTR portName)
{
    // StiSimAttach does the name check and the listing. It takes the lock itself, so it must be
    // called before the lock is taken here. The null target is right for this kind of device,
    // whose commands go to the driver.
    if (classId == nullptr || portName == nullptr || portName[0] == 0 ||
        !StiSimAttach(type, internalName, vendor, description, nullptr))
        return FALSE;
    Service& s = TestService();
    std::lock_guard guard(s.lock);
    Device* device = s.Find(internalName);
    device->hasDriver = true;
    device->classId = *classId;
    device->port = portName;
    return TRUE;
}

extern "C" void __stdcall StiSimDetachAll()
{
    // As the first test export called, this already empties the service when switching modes; the
    // Reset below does the work for later calls.
    Service& s = TestService();
    std::lock_guard guard(s.lock);
    s.Reset();
}

extern "C" void __stdcall StiSimSetCallResult(StiSimCall call, HRESULT result)
{
    Service& s = TestService();
    std::lock_guard guard(s.lock);
    // The same remainder as in Service::Enter, so both reach the same slot. The calls test with
    // FAILED, so a success code does not stop them from acting.
    s.results[size_t(call) % std::size(s.results)] = result;
}

extern "C" int __stdcall StiSimReadLog(StiSimLogEntry* entries, int max)
{
    // TheService, not TestService: reading the log must not drop the prefix's scanners or clear
    // the very log it is asked for.
    Service& s = TheService();
    std::lock_guard guard(s.lock);
    const int count = int(s.log.size());
    // Copies the oldest entries up to max but answers the full count, so a first call with null
    // and 0 gives the size to allocate. Reading does not clear the log.
    if (entries != nullptr && max > 0)
        std::copy_n(s.log.begin(), std::min(count, max), entries);
    return count;
}

// Needs no lock, the counter being atomic, and leaves the mode of the process as it is.
extern "C" int __stdcall StiSimLiveObjects() { return TheService().liveObjects; }
