// Parallel-port and USB scanners: a per-model scanner module in the Windows
// folder, found by probing a fixed list of names, emulates the scanner's SCSI
// commands over its own port.
#include <windows.h>

#include <scanner_module.h>

#include <cstring>
#include <string>
#include <vector>

#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../commands/sequences.h"
#include "../device/device_model.h"
#include "transport_internal.h"

namespace {

// Stored in place of a module name when none is configured; ProbeOrder then starts at the head of
// the list.
constexpr char kUnknownModule[] = "UNKNOWN";

const char* const kParallelModules[] = {"P5880_32.DLL", "P2XX_32.DLL", "P5000_32.DLL", "PKELT_32.DLL"};
const char* const kUsbModules[] = {"VEVADARE.DLL", "U8X00_32.DLL", "U5880_32.DLL", "U7000_32.DLL", "U8800_32.DLL",
                                   "UTRAVCTL.DLL", "U5800_32.DLL", "SU850032.DLL", "U5860_32.DLL", "VESK.DLL"};

// Operations of the bridge's command buffer.
enum ModuleOperation : int {
    kOpTestUnitReady = 0,
    kOpRequestSense = 1,
    kOpInquiry = 2,
    kOpReserveUnit = 3,
    kOpReleaseUnit = 4,
    kOpScan = 5,
    kOpSendDiagnostic = 6,
    kOpSetWindow = 7,
    kOpObjectPosition = 8,
    kOpSend = 10,
    kOpButton = 40,
    kOpNone = -1,
};

// Also the highest opcode the bridge accepts; ModuleExecute turns away anything above it.
constexpr uint8_t kButtonOpcode = 0x55;

// The loaded module and its entry points.
struct ModuleEntries {
    HMODULE library = nullptr;
    IsScannerLinkedFn isScannerLinked = nullptr;
    SimulateSCSICommandFn simulate = nullptr;
    SetStartReadParameterFn setStartRead = nullptr;
    GetLampStatusFn getLamp = nullptr;
    SetLampStatusFn setLamp = nullptr;
    IsButtonPressedFn buttonPressed = nullptr;
    bool linked = false;
};

// What the reads of a scan need to tell the module.
struct ModuleReadState {
    uint32_t readSize = 0;
    bool startReadDue = false;
    bool scanStarted = false;
    uint64_t imageBytes = 0;
    uint64_t totalBytes = 0;
};

ModuleEntries g_module;
ModuleReadState g_reads;

void ForgetModule()
{
    if (g_module.library)
        FreeLibrary(g_module.library);
    g_module = ModuleEntries{};
}

template <typename Fn>
Fn Bind(HMODULE library, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(library, name));
}

// Loads one module file of the Windows folder; true when it has all six
// exports and its scanner answers.
bool ProbeModule(const std::string& name)
{
    const std::string path = WindowsFile(name.c_str());
    // Most names on the list will not be installed, so a missing file is skipped before any
    // attempt to load it.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library)
        return false;
    // Stored before the exports are checked, so that ForgetModule can unload the library if the
    // probe fails.
    g_module.library = library;
    g_module.isScannerLinked = Bind<IsScannerLinkedFn>(library, kIsScannerLinked);
    g_module.simulate = Bind<SimulateSCSICommandFn>(library, kSimulateSCSICommand);
    g_module.setStartRead = Bind<SetStartReadParameterFn>(library, kSetStartReadParameter);
    g_module.getLamp = Bind<GetLampStatusFn>(library, kGetLampStatus);
    g_module.setLamp = Bind<SetLampStatusFn>(library, kSetLampStatus);
    g_module.buttonPressed = Bind<IsButtonPressedFn>(library, kIsButtonPressed);
    bool complete = g_module.isScannerLinked && g_module.simulate && g_module.setStartRead && g_module.getLamp &&
                    g_module.setLamp && g_module.buttonPressed;
    // A missing export stops the test before the module is called. Some other model's module may
    // load completely and still fail here because its scanner does not answer.
    if (complete && g_module.isScannerLinked(0, 0, 0, 1))
        return true;
    ForgetModule();
    return false;
}

// A configured module named by a bare file name, not a path.
bool IsBareFileName(const std::string& name)
{
    // Separators, drive colons and ".." are refused because the name is appended to the Windows
    // folder and must not lead out of it.
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

// The names to probe, in order: the list from the configured module's place;
// a configured module outside the list first, then the list from its start.
std::vector<std::string> ProbeOrder(const std::string& configured)
{
    // Every peripheral type other than parallel gets the USB list.
    const char* const* list = kUsbModules;
    size_t count = sizeof kUsbModules / sizeof kUsbModules[0];
    if (g_driver.peripheralType == kPeripheralParallel) {
        list = kParallelModules;
        count = sizeof kParallelModules / sizeof kParallelModules[0];
    }
    size_t start = 0;
    std::vector<std::string> order;
    if (configured != kUnknownModule) {
        size_t place = 0;
        while (place < count && configured != list[place])
            ++place;
        // With U5880_32.DLL configured, place is 2 in the USB list, so probing starts there. An
        // unlisted name leaves start at 0 and goes ahead of the complete list.
        if (place < count)
            start = place;
        else if (IsBareFileName(configured))
            order.push_back(configured);
    }
    // The modulo wraps around, so each listed name is tried once wherever the start is.
    for (size_t i = 0; i < count; ++i)
        order.push_back(list[(start + i) % count]);
    return order;
}

// Pseudo-operation 32: 0 linked, or 5 when no module links.
int LoadScannerModule()
{
    // The current module is unloaded first, so a failed search leaves no module linked.
    ForgetModule();
    const std::string configured = ReadFirmwareModule();
    for (const std::string& name : ProbeOrder(configured)) {
        if (!ProbeModule(name))
            continue;
        // Remembering the module that answered lets the next search begin with it.
        if (name != configured)
            WriteFirmwareModule(name.c_str());
        g_module.linked = true;
        return kTransportOk;
    }
    return kTransportNoModule;
}

int OperationOf(uint8_t opcode)
{
    switch (opcode) {
    case 0x00:
        return kOpTestUnitReady;
    case 0x12:
        return kOpInquiry;
    case 0x16:
        return kOpReserveUnit;
    case 0x17:
        return kOpReleaseUnit;
    case 0x1B:
        return kOpScan;
    case 0x1D:
        return kOpSendDiagnostic;
    case 0x24:
        return kOpSetWindow;
    case 0x31:
        return kOpObjectPosition;
    case 0x2A:
        return kOpSend;
    case kButtonOpcode:
        return kOpButton;
    default:
        // REQUEST SENSE is the bridge's own follow-up only.
        return kOpNone;
    }
}

int StatusOf(WORD answer)
{
    switch (answer) {
    case kModuleDone:
        return kTransportOk;
    case kModuleNotReady:
        return kTransportNotReady;
    case kModuleBusy:
        return kTransportBusy;
    case kModuleCheckCondition:
        return kTransportCheckCondition;
    // Any answer word not listed above counts as a module failure.
    default:
        return kTransportModuleFailed;
    }
}

// After a failed operation: fetch the sense data into the request's sense
// buffer (its own answer is not used).
void FollowUpSense(uint8_t* sense, uint32_t senseLength)
{
    const BYTE cdb[6] = {0x03, 0, 0, 0, static_cast<BYTE>(senseLength), 0};
    g_module.simulate(cdb, sizeof cdb, sense, senseLength);
}

uint64_t ImageBytes()
{
    // Widened before the multiplication so that the product is formed in 64 bits.
    return static_cast<uint64_t>(InputBytesPerLine()) * g_scanSizes.inputLines;
}

} // namespace

int ModuleOpen()
{
    // The specific "no module" status is reported as "no device" when opening.
    return LoadScannerModule() == kTransportOk ? kTransportOk : kTransportNoDevice;
}

int ModuleClose()
{
    ForgetModule();
    return kTransportOk;
}

int ModuleExecute(const ScsiRequest* request)
{
    uint8_t* data = request->dataIn;
    uint32_t length = request->dataInLength;
    if (request->dataOut) {
        data = const_cast<uint8_t*>(request->dataOut);
        length = request->dataOutLength;
    }
    length &= 0xFFFF;
    const uint8_t opcode = request->cdb[0];
    // REQUEST SENSE also ends up as kOpNone, so a caller cannot send it directly; sense data
    // arrives through the request's sense buffer after a failure.
    const int operation = opcode > kButtonOpcode ? kOpNone : OperationOf(opcode);
    if (operation == kOpNone)
        return kTransportFailed;
    if (operation == kOpScan) {
        // Recorded even if the command fails later. The extra lines are not included yet; the
        // first read adds them.
        g_reads.totalBytes = ImageBytes();
        g_reads.scanStarted = true;
    }
    // Handled before the module is loaded, so polling the button does not start a search. With no
    // module linked it reports 0 and still succeeds.
    if (operation == kOpButton) {
        if (data)
            *data = 0;
        if (g_module.linked && data)
            *data = g_module.buttonPressed();
        return kTransportOk;
    }
    // A module is searched for on demand, so commands work after a close or a failed open as soon
    // as a scanner answers.
    if (!g_module.linked && LoadScannerModule() != kTransportOk)
        return kTransportNoModule;
    int status = kTransportModuleFailed;
    // SEND DIAGNOSTIC is not passed to the module. It keeps the failure status set above and gets
    // the sense follow-up like other failures.
    if (operation != kOpSendDiagnostic) {
        if (operation == kOpScan || operation == kOpObjectPosition)
            g_reads.startReadDue = true;
        // Without data the module receives a null pointer, even if the caller supplied a buffer of
        // length zero.
        status = StatusOf(g_module.simulate(request->cdb, request->cdbLength, length ? data : nullptr, length));
    }
    if (status != kTransportOk && request->sense)
        FollowUpSense(request->sense, request->senseLength);
    return status;
}

int ModuleRead(ScsiReadRequest* request)
{
    if (!g_module.linked && LoadScannerModule() != kTransportOk)
        return kTransportNoModule;
    // Runs once per SCAN. Clearing the flag keeps later reads from adding the extra lines to the
    // total again.
    if (g_reads.scanStarted) {
        g_reads.imageBytes = ImageBytes();
        g_reads.totalBytes += static_cast<uint64_t>(InputBytesPerLine()) * ScanExtraLines();
        g_reads.readSize = request->bytesPerLine;
        g_reads.scanStarted = false;
    }
    if (g_reads.startReadDue) {
        // With 2550 bytes per line and 3300 lines, the image has 8415000 bytes and gives 3300
        // lines. Ten extra lines would raise only the total, to 8440500. A line size of zero gives
        // 0 lines instead of a division by zero.
        const uint64_t lines = g_reads.readSize ? g_reads.imageBytes / g_reads.readSize : 0;
        g_module.setStartRead(static_cast<DWORD>(lines), g_reads.readSize, static_cast<DWORD>(g_reads.totalBytes));
        // The module is told once, before the first data is read. An OBJECT POSITION without a new
        // SCAN raises the flag again and repeats the stored sizes.
        g_reads.startReadDue = false;
    }
    uint8_t cdb[10];
    BuildReadCdb(cdb, request->dataType, request->bytesWanted);
    // The whole request goes to the module in one call, straight into the caller's buffer.
    WORD answer = g_module.simulate(cdb, sizeof cdb, request->destination, request->bytesWanted);
    if (answer != kModuleDone) {
        if (request->sense)
            FollowUpSense(request->sense, request->senseLength);
        return kTransportModuleReadFailed;
    }
    // Set only on success; a failed read leaves the caller's count as it was.
    request->bytesRead = request->bytesWanted;
    return kTransportOk;
}

int ModuleSetLampStatus(uint32_t state)
{
    // The result here is 1 for done and 0 for no module, not a transport status.
    if (!g_module.linked && LoadScannerModule() != kTransportOk)
        return 0;
    g_module.setLamp(static_cast<int>(state));
    return 1;
}

uint32_t ModuleGetLampStatus()
{
    // Unlike setting the lamp, asking for its state does not search for a module; with none linked
    // the answer is 0.
    return g_module.linked ? static_cast<uint32_t>(g_module.getLamp()) : 0;
}
