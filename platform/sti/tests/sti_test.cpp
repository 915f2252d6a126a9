/*
 * Checks a DLL loaded under the Still Image library's name that answers the STI COM interfaces
 * from simulated scanners. The fixture attaches a camera and two scanners, creates one
 * IStillImage, and the tests go from there to device lists, device objects and SCSI commands sent
 * through Escape. Results are checked from both sides: what the interface returns, and what the
 * simulated scanners and the DLL's own call log recorded. The attached devices belong to the DLL
 * rather than to a test, so SetUp clears them before attaching, and TearDown releases the objects
 * before it detaches and unloads.
 */
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simulated_scanner.h"
#include "sim/window_data.h"
#include "sti_test_setup.h"
#include "still_image.h"

VESK_STI_TEST_PROGRAM();

namespace {

using Bytes = std::vector<uint8_t>;

// The kind goes in the high word and a subtype in the low word: scanner kind 1 with subtype 3
// gives 0x00010003. The cast comes first so that the shift is done on a DWORD.
constexpr DWORD kScannerType = DWORD(StiDeviceTypeScanner) << 16 | 3;
constexpr DWORD kCameraType = DWORD(StiDeviceTypeDigitalCamera) << 16;
constexpr wchar_t kCameraName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
constexpr wchar_t kFirstName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
constexpr wchar_t kSecondName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002";
constexpr wchar_t kFirstDescription[] = L"VESK Nuvra 5800S";
constexpr wchar_t kSecondDescription[] = L"Kessrane film scanner";

// Six-byte SCAN with a zero transfer length, so the command has no data phase.
constexpr uint8_t kScan[] = {0x1B, 0, 0, 0, 0, 0};

// The stand-in loaded the way the driver loads Still Image: STI.DLL by name.
class StillImageStandIn : public ::testing::Test {
protected:
    // The load check comes first because LoadLibrary by bare name would otherwise bind the tests
    // to the system's own library. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        ASSERT_TRUE(sti_test::StandInLoads()) << "the builtin sti is loaded";
        module = LoadLibraryA(kStiLibrary);
        ASSERT_NE(module, nullptr);
        create = Bind<StiCreateInstanceWFn>(kStiCreateInstanceW);
        attach = Bind<StiSimAttachFn>("StiSimAttach");
        detachAll = Bind<StiSimDetachAllFn>("StiSimDetachAll");
        setCallResult = Bind<StiSimSetCallResultFn>("StiSimSetCallResult");
        readLog = Bind<StiSimReadLogFn>("StiSimReadLog");
        liveObjects = Bind<StiSimLiveObjectsFn>("StiSimLiveObjects");
        ASSERT_NE(create, nullptr);
        detachAll();
        // The camera gets no simulated scanner, so it serves only for listing. The attach order
        // matters: the list test expects camera, first, second.
        ASSERT_TRUE(attach(kCameraType, kCameraName, L"QV", L"QV digital camera", nullptr));
        ASSERT_TRUE(attach(kScannerType, kFirstName, L"VESK", kFirstDescription, &scanner));
        ASSERT_TRUE(attach(kScannerType, kSecondName, L"Kessrane", kSecondDescription, &second));
        ASSERT_EQ(create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &stillImage, nullptr), S_OK);
        ASSERT_NE(stillImage, nullptr);
    }

    // SetUp may have stopped anywhere, hence the null checks. Objects go before the live count is
    // read, and FreeLibrary comes last because the objects' code and the bound functions live in
    // the module. The scanners are members, so they outlive the detach.
    void TearDown() override
    {
        if (device)
            device->Release();
        if (stillImage)
            stillImage->Release();
        if (liveObjects) {
            EXPECT_EQ(liveObjects(), 0);
        }
        if (detachAll)
            detachAll();
        if (module)
            FreeLibrary(module);
    }

    template <typename Fn>
    Fn Bind(const char* name)
    {
        // A missing export gives null, not an error.
        return reinterpret_cast<Fn>(GetProcAddress(module, name));
    }

    // Fills the fixture's device pointer, which TearDown releases. Call it once per test, as a
    // second call would overwrite the first object without releasing it. A failed ASSERT leaves
    // only this helper, not the calling test.
    void Open(const wchar_t* name)
    {
        ASSERT_EQ(stillImage->CreateDevice(const_cast<LPWSTR>(name), STI_DEVICE_CREATE_DATA, &device, nullptr), S_OK);
        ASSERT_NE(device, nullptr);
    }

    // Two separate outcomes: result tells whether the Escape call itself was accepted,
    // record.status how the SCSI command ended. After the call read only status and sense, since
    // cdb still points into the caller's vector, which is often a temporary.
    struct Escaped {
        HRESULT result;
        StiEscapeRecord record;
    };

    Escaped Escape(const Bytes& cdb, uint8_t* data = nullptr, uint32_t length = 0)
    {
        Escaped e{};
        e.record.cdb = cdb.data();
        e.record.cdbLength = uint32_t(cdb.size());
        e.record.data = data;
        e.record.dataLength = length;
        // Starts at 99 so that the zero expected below must have been written by the call. No
        // output buffer is passed; data, status and sense come back through the record, although
        // it is handed over as input.
        DWORD actual = 99;
        e.result = device->Escape(kStiEscapeFunction, &e.record, sizeof e.record, nullptr, 0, &actual);
        EXPECT_EQ(actual, 0u);
        return e;
    }

    std::vector<StiSimLogEntry> Log()
    {
        // A call with no buffer returns the entry count, which sizes the vector for the second
        // call.
        std::vector<StiSimLogEntry> log(readLog(nullptr, 0));
        readLog(log.data(), int(log.size()));
        return log;
    }

    sim::SimulatedScanner scanner{sim::SimScannerConfig::ForProduct("Nuvra 5800S")};
    // Reports another product than the first, so an INQUIRY answer shows which scanner a command
    // reached.
    sim::SimulatedScanner second{sim::SimScannerConfig::ForProduct("Nuvra 2700")};
    HMODULE module = nullptr;
    IStillImage* stillImage = nullptr;
    IStiDevice* device = nullptr;
    StiCreateInstanceWFn create = nullptr;
    StiSimAttachFn attach = nullptr;
    StiSimDetachAllFn detachAll = nullptr;
    StiSimSetCallResultFn setCallResult = nullptr;
    StiSimReadLogFn readLog = nullptr;
    StiSimLiveObjectsFn liveObjects = nullptr;
};

// Reads the records the way the driver does: 292 bytes apart, type at +4,
// internal name at +8, the description through the pointer at +276.
struct ListedDevice {
    // The strings are copies, so an entry stays valid after the list buffer is freed.
    DWORD type;
    std::wstring internalName;
    std::wstring description;
};

std::vector<ListedDevice> ReadList(const void* buffer, DWORD count)
{
    std::vector<ListedDevice> listed;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
        // With three devices the records start at 0, 292 and 584. Fixed offsets, not the header's
        // struct, catch a change of layout.
        const uint8_t* record = bytes + 292 * i;
        DWORD size, type;
        const wchar_t* description;
        std::memcpy(&size, record, 4);
        std::memcpy(&type, record + 4, 4);
        // Four bytes fill the whole pointer only in a 32-bit build, which the 292-byte layout also
        // requires.
        std::memcpy(&description, record + 276, 4);
        EXPECT_EQ(size, 292u);
        listed.push_back({type, reinterpret_cast<const wchar_t*>(record + 8), description});
    }
    return listed;
}

TEST_F(StillImageStandIn, DeviceListHoldsEveryDeviceInOneLocalBlock)
{
    DWORD count = 0;
    void* buffer = nullptr;
    ASSERT_EQ(stillImage->GetDeviceList(StiDeviceTypeDefault, 0, &count, &buffer), S_OK);
    ASSERT_EQ(count, 3u);
    ASSERT_NE(buffer, nullptr);
    const auto listed = ReadList(buffer, count);
    EXPECT_EQ(listed[0].type, kCameraType);
    EXPECT_EQ(listed[0].internalName, kCameraName);
    EXPECT_EQ(listed[1].type, kScannerType);
    EXPECT_EQ(listed[1].internalName, kFirstName);
    EXPECT_EQ(listed[1].description, kFirstDescription);
    EXPECT_EQ(listed[2].internalName, kSecondName);
    EXPECT_EQ(listed[2].description, kSecondDescription);

    // Every string lies inside the block, so one LocalFree releases all.
    const auto* records = static_cast<const StiDeviceInformation*>(buffer);
    const auto* begin = static_cast<const uint8_t*>(buffer);
    // LocalSize may exceed the size asked for, so this is an upper bound.
    const auto* end = begin + LocalSize(buffer);
    for (DWORD i = 0; i < count; ++i) {
        for (LPCWSTR s : {records[i].pszVendorDescription, records[i].pszDeviceDescription, records[i].pszPortName,
                          records[i].pszPropProvider, records[i].pszLocalName}) {
            const auto* at = reinterpret_cast<const uint8_t*>(s);
            // Three records take 876 bytes, so strings must start at offset 876 or later. The end
            // counts the terminator: "Kessrane" needs (8 + 1) * 2 = 18 bytes.
            EXPECT_TRUE(at >= begin + count * 292 && at + (std::wcslen(s) + 1) * 2 <= end) << i;
        }
    }
    EXPECT_STREQ(records[2].pszVendorDescription, L"Kessrane");
    EXPECT_EQ(LocalFree(buffer), nullptr);
}

TEST_F(StillImageStandIn, DeviceListOfOneKind)
{
    DWORD count = 0;
    void* buffer = nullptr;
    // The filter is the bare kind, yet it must match types that also carry subtype 3.
    ASSERT_EQ(stillImage->GetDeviceList(StiDeviceTypeScanner, 0, &count, &buffer), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ReadList(buffer, count)[0].internalName, kFirstName);
    LocalFree(buffer);

    detachAll();
    // A non-null start value proves that an empty list sets the pointer to null; count likewise
    // still holds 2 from the call above.
    buffer = reinterpret_cast<void*>(1);
    ASSERT_EQ(stillImage->GetDeviceList(StiDeviceTypeDefault, 0, &count, &buffer), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(StillImageStandIn, DeviceInfoAndCreateDeviceFindTheInternalNameIgnoringCase)
{
    std::wstring lower = kSecondName;
    for (wchar_t& c : lower)
        c = towlower(c);
    void* buffer = nullptr;
    ASSERT_EQ(stillImage->GetDeviceInfo(lower.data(), &buffer), S_OK);
    const auto listed = ReadList(buffer, 1);
    // The name comes back in its attached spelling, not in the lower case used for the lookup.
    EXPECT_EQ(listed[0].internalName, kSecondName);
    EXPECT_EQ(listed[0].description, kSecondDescription);
    EXPECT_EQ(LocalFree(buffer), nullptr);

    Open(lower.c_str());
    BYTE inquiry[36] = {};
    ASSERT_EQ(Escape({0x12, 0, 0, 0, 36, 0}, inquiry, 36).record.status, kSrbStatusSuccess);
    // The product field is 16 bytes at offset 16, padded with blanks: ten characters and six
    // spaces.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 16, 16), "Nuvra 2700      ");
    // Nothing reached the first scanner, so the name picked the right device.
    EXPECT_TRUE(scanner.Log().empty());

    wchar_t unknown[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0009";
    IStiDevice* none = reinterpret_cast<IStiDevice*>(1);
    EXPECT_EQ(stillImage->GetDeviceInfo(unknown, &buffer), STIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(stillImage->CreateDevice(unknown, STI_DEVICE_CREATE_DATA, &none, nullptr), STIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(none, nullptr);
}

TEST_F(StillImageStandIn, CreateInstanceChecksVersionAndAggregation)
{
    IStillImage* other = reinterpret_cast<IStillImage*>(1);
    EXPECT_EQ(create(nullptr, 1, &other, nullptr), STIERR_OLD_VERSION);
    EXPECT_EQ(other, nullptr);
    // Any non-null outer pointer asks for aggregation; the existing instance is merely at hand.
    IUnknown* outer = reinterpret_cast<IUnknown*>(stillImage);
    EXPECT_EQ(create(nullptr, STI_VERSION_REAL, &other, outer), CLASS_E_NOAGGREGATION);
    // The one live object is the fixture's own, so neither refused call left an instance behind.
    EXPECT_EQ(liveObjects(), 1);
}

TEST_F(StillImageStandIn, InquiryWindowScanAndReadThroughEscape)
{
    Open(kFirstName);
    BYTE inquiry[96] = {};
    // The device answers less than asked: still success.
    Escaped e = Escape({0x12, 0, 0, 0, 96, 0}, inquiry, sizeof inquiry);
    ASSERT_EQ(e.result, S_OK);
    EXPECT_EQ(e.record.status, kSrbStatusSuccess);
    // Peripheral device type 6 is a scanner in SCSI-2.
    EXPECT_EQ(inquiry[0], 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 24), "VESK    Nuvra 5800S     ");

    sim::WindowRequest window;
    window.left = 1200;   // 150 pixels at 150 dpi
    window.pixelsPerLine = 100;
    window.lines = 4;
    Bytes setWindow = sim::SetWindowData(window, 82);
    ASSERT_EQ(Escape(sim::Cdb10(0x24, 0, uint32_t(setWindow.size())), setWindow.data(), uint32_t(setWindow.size()))
                  .record.status,
              kSrbStatusSuccess);
    ASSERT_EQ(scanner.Windows().size(), 1u);
    EXPECT_EQ(scanner.Windows()[0].pixelsPerLine, 100u);
    ASSERT_EQ(Escape(Bytes(std::begin(kScan), std::end(kScan))).record.status, kSrbStatusSuccess);

    // 100 pixels by 4 lines at one byte per pixel.
    Bytes image(400);
    ASSERT_EQ(Escape(sim::Cdb10(0x28, 0, 400), image.data(), 400).record.status, kSrbStatusSuccess);
    // The sum wraps at 256: the first pixel is 150 + 255 = 405, stored as 149, and the last is 150
    // + 99 + 6 + 255 = 510, stored as 254. The leading 150 is the window's left edge in pixels, so
    // a lost offset would show.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            ASSERT_EQ(image[y * 100 + x], uint8_t(150 + x + 2 * y + 85 * 3)) << x << "," << y;

    const auto opcodes = scanner.Opcodes();
    EXPECT_EQ(opcodes, (Bytes{0x12, 0x24, 0x1B, 0x28}));
    const auto log = scanner.Log();
    // Entry 0 is the INQUIRY; 1 to 3 are the window, scan and read commands. Direction has to
    // follow the command, as the record passes only a pointer and a length.
    EXPECT_EQ(log[1].direction, sim::DataDirection::Out);
    EXPECT_EQ(log[2].direction, sim::DataDirection::None);
    EXPECT_EQ(log[3].direction, sim::DataDirection::In);
    EXPECT_EQ(log[3].dataLength, 400u);
}

TEST_F(StillImageStandIn, StatusAndSenseFollowTheDeviceAnswer)
{
    Open(kFirstName);
    // Marks bytes beyond the usual 18 of fixed sense, up to the last index 35, so a copy cut short
    // would fail the comparison.
    const sim::SenseData sense = [] {
        auto s = sim::FixedSense(6, 0x29, 0);
        s[21] = 0x42;
        s[35] = 0x99;
        return s;
    }();
    struct Case {
        const char* name;
        int injected;   // SCSI status, -1: none
        bool detached;
        uint32_t status;
        bool withSense;
    };
    // The detached case must stay last, because it replaces the first scanner with none and
    // nothing attaches it again.
    const Case cases[] = {
        {"good", -1, false, kSrbStatusSuccess, false},
        {"check condition", sim::kStatusCheckCondition, false, kSrbStatusError | kSrbStatusSenseValid, true},
        {"busy", sim::kStatusBusy, false, kSrbStatusBusy, false},
        {"reservation conflict", sim::kStatusReservationConflict, false, kSrbStatusError, false},
        {"not delivered", -1, true, kSrbStatusPending, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Busy and reservation conflict get the same sense data injected but expect 36 zero bytes:
        // sense is handed on only with a check condition.
        if (c.injected >= 0)
            scanner.InjectAnswer(0x00, uint8_t(c.injected), sense);
        if (c.detached) {
            ASSERT_TRUE(attach(kScannerType, kFirstName, L"VESK", kFirstDescription, nullptr));
        }
        Escaped e = Escape({0, 0, 0, 0, 0, 0});
        // Even an undelivered command returns S_OK, so a caller has to look at the record's
        // status.
        EXPECT_EQ(e.result, S_OK);
        EXPECT_EQ(e.record.status, c.status);
        const Bytes got(e.record.sense, e.record.sense + 36);
        EXPECT_EQ(got, c.withSense ? Bytes(sense.begin(), sense.end()) : Bytes(36, 0));
    }
}

TEST_F(StillImageStandIn, EscapeTakesOnlyFunctionZeroWithTheWholeRecord)
{
    Open(kFirstName);
    const uint8_t cdb[6] = {};
    StiEscapeRecord record{};
    record.cdb = cdb;
    record.cdbLength = 6;
    BYTE out[4];
    DWORD actual;
    // One rule is broken at a time: a function other than 0, a record one byte short, an output
    // buffer that must not be there, then a 17-byte command.
    EXPECT_EQ(device->Escape(1, &record, sizeof record, nullptr, 0, &actual), E_NOTIMPL);
    EXPECT_EQ(device->Escape(0, &record, sizeof record - 1, nullptr, 0, &actual), E_INVALIDARG);
    EXPECT_EQ(device->Escape(0, &record, sizeof record, out, sizeof out, &actual), E_INVALIDARG);
    record.cdbLength = 17;
    EXPECT_EQ(device->Escape(0, &record, sizeof record, nullptr, 0, &actual), E_INVALIDARG);
    // Refused calls leave the record's status as initialised and send nothing to the scanner.
    EXPECT_EQ(record.status, 0u);
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(StillImageStandIn, OneDeviceObjectHoldsTheLock)
{
    Open(kFirstName);
    IStiDevice* other = nullptr;
    ASSERT_EQ(stillImage->CreateDevice(const_cast<LPWSTR>(kFirstName), STI_DEVICE_CREATE_DATA, &other, nullptr), S_OK);
    EXPECT_EQ(device->LockDevice(2000), S_OK);
    // The holder may lock again, but locks are not counted: the single unlock below is enough for
    // the other object to get in.
    EXPECT_EQ(device->LockDevice(2000), S_OK);
    EXPECT_EQ(other->LockDevice(2000), STIERR_SHARING_VIOLATION);
    // Only the holder can unlock, and this failed attempt leaves the lock in place.
    EXPECT_EQ(other->UnLockDevice(), STIERR_NEEDS_LOCK);
    EXPECT_EQ(device->UnLockDevice(), S_OK);
    EXPECT_EQ(other->LockDevice(2000), S_OK);
    // Releasing the holder frees the lock.
    other->Release();
    EXPECT_EQ(device->LockDevice(2000), S_OK);
    EXPECT_EQ(device->DeviceReset(), S_OK);
}

TEST_F(StillImageStandIn, GetStatusReportsOnlineOrTheInjectedFailure)
{
    Open(kFirstName);
    StiDeviceStatus status{};
    EXPECT_EQ(device->GetStatus(&status), S_OK);   // cleared: nothing asked
    EXPECT_EQ(status.dwOnlineState, 0u);
    // StatusMask selects what is asked for; without this bit the online state stayed 0 above.
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
    EXPECT_EQ(device->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_OPERATIONAL);

    setCallResult(StiSimCall::GetStatus, E_FAIL);
    EXPECT_EQ(device->GetStatus(&status), E_FAIL);
    // Setting S_OK brings the normal answer back.
    setCallResult(StiSimCall::GetStatus, S_OK);
    EXPECT_EQ(device->GetStatus(&status), S_OK);

    setCallResult(StiSimCall::GetDeviceList, E_OUTOFMEMORY);
    // Starts non-zero to show that a failing call clears the count too.
    DWORD count = 7;
    void* buffer = nullptr;
    EXPECT_EQ(stillImage->GetDeviceList(0, 0, &count, &buffer), E_OUTOFMEMORY);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(StillImageStandIn, LogShowsTheCallsInOrder)
{
    Open(kSecondName);
    device->LockDevice(2000);
    device->DeviceReset();
    Escape({0x12, 0, 0, 0, 0, 0});
    device->UnLockDevice();
    device->Release();
    // Cleared so that TearDown does not release the object a second time; the same goes for the
    // instance below.
    device = nullptr;
    stillImage->Release();
    stillImage = nullptr;

    const auto log = Log();
    struct Expected {
        StiSimCall call;
        // 0 for calls on the instance, 2 here for calls on the second scanner.
        uint16_t device;
        // Depends on the call: version, creation mode or lock timeout, otherwise 0.
        DWORD argument;
        uint8_t opcode;
    };
    const Expected expected[] = {
        {StiSimCall::CreateInstance, 0, STI_VERSION_REAL, 0},
        {StiSimCall::CreateDevice, 2, STI_DEVICE_CREATE_DATA, 0},
        {StiSimCall::LockDevice, 2, 2000, 0},
        {StiSimCall::DeviceReset, 2, 0, 0},
        {StiSimCall::Escape, 2, 0, 0x12},
        {StiSimCall::UnLockDevice, 2, 0, 0},
        {StiSimCall::ReleaseDevice, 2, 0, 0},
        {StiSimCall::ReleaseInstance, 0, 0, 0},
    };
    // Must stop the test on a mismatch, since the loop indexes expected by the log's size.
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].call, expected[i].call);
        EXPECT_EQ(log[i].device, expected[i].device);
        EXPECT_EQ(log[i].argument, expected[i].argument);
        EXPECT_EQ(log[i].opcode, expected[i].opcode);
    }
    // Both objects were released by hand, so the count is already 0 before TearDown.
    EXPECT_EQ(liveObjects(), 0);
}

}  // namespace
