// The driver as the Still Image service runs it: the STI.DLL stand-in loads
// the registered server, passes the device's calls to it and lets it go
// after the device's last release.
#include <sti_test_setup.h>

#include "usd_fixture.h"

VESK_STI_TEST_PROGRAM();

namespace {

// The GUID of the imaging device class, one backslash and the instance number.
constexpr wchar_t kName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007";

class ThroughService : public ::testing::Test {
protected:
    // Everything attached is taken off first, so scanner_ is the one device, under kName, before
    // the service object is created. A failed ASSERT here skips the test body but not TearDown,
    // which must cope with members that were never set.
    void SetUp() override
    {
        ASSERT_TRUE(sti_test::StandInLoads());
        served_ = std::make_unique<veskusd_test::DriverServedScanner>();
        ASSERT_TRUE(served_->Ready());
        served_->DetachAll();
        ASSERT_TRUE(served_->Attach(&scanner_, kName, L"VESK Nuvra 5800S"));
        sti_ = LoadLibraryA(kStiLibrary);
        auto create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(sti_, kStiCreateInstanceW));
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &stillImage_, nullptr), S_OK);
    }
    // The service object goes before its library is freed, because its Release runs code in that
    // library. served_ is tested for null because a test may already have reset it.
    void TearDown() override
    {
        if (stillImage_ != nullptr)
            stillImage_->Release();
        if (served_ != nullptr)
            served_->DetachAll();
        served_.reset();
        veskusd_test::UnregisterServer();
        if (sti_ != nullptr)
            FreeLibrary(sti_);
    }
    veskusd_test::TestBuild& Build() { return served_->Build(); }

    IStiDevice* Open()
    {
        IStiDevice* device = nullptr;
        // CreateDevice takes a writable string, so the constant name is copied.
        WCHAR name[STI_MAX_INTERNAL_NAME_LENGTH];
        lstrcpyW(name, kName);
        // An ASSERT cannot be used in a function that returns a value, so a failed open is only
        // recorded here and the caller checks the pointer before using it.
        EXPECT_EQ(stillImage_->CreateDevice(name, STI_DEVICE_CREATE_DATA, &device, nullptr), S_OK);
        return device;
    }

    // Declared before served_ and so destroyed after it: the attachment holds a pointer to this
    // scanner.
    sim::SimulatedScanner scanner_{DiagnosticScannerConfig()};
    std::unique_ptr<veskusd_test::DriverServedScanner> served_;
    HMODULE sti_ = nullptr;
    IStillImage* stillImage_ = nullptr;
};

TEST_F(ThroughService, DeviceCallsReachTheDriverAndItsLastReleaseUnloadsIt)
{
    IStiDevice* device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Build().Counters().openPorts, 1);
    EXPECT_EQ(device->LockDevice(2000), S_OK);
    EXPECT_EQ(device->DeviceReset(), S_OK);
    StiDeviceStatus status = {sizeof status, STI_DEVSTATUS_ONLINE_STATE};
    EXPECT_EQ(device->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_OPERATIONAL);

    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t inquiry[36] = {};
    StiEscapeRecord record = {};
    record.cdb = cdb;
    record.cdbLength = sizeof cdb;
    record.data = inquiry;
    record.dataLength = sizeof inquiry;
    DWORD actual = 0;
    EXPECT_EQ(device->Escape(kStiEscapeFunction, &record, sizeof record, nullptr, 0, &actual), S_OK);
    EXPECT_EQ(record.status, 0x01u);
    EXPECT_EQ(inquiry[0], 6);
    EXPECT_EQ(actual, sizeof inquiry);
    // The driver's own refusal of function 1 comes back unchanged through the service.
    EXPECT_EQ(device->Escape(1, &record, sizeof record, nullptr, 0, &actual), E_NOTIMPL);
    // Raw transfers go to the driver, which has none.
    uint8_t raw[4] = {};
    DWORD rawBytes = sizeof raw;
    EXPECT_EQ(device->RawReadData(raw, &rawBytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(device->RawWriteData(raw, sizeof raw, nullptr), E_NOTIMPL);
    EXPECT_EQ(device->RawReadCommand(raw, &rawBytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(device->RawWriteCommand(raw, sizeof raw, nullptr), E_NOTIMPL);

    StiDiag diag = {sizeof diag};
    EXPECT_EQ(device->Diagnostic(&diag), S_OK);
    StiErrorInfo info = {sizeof info};
    EXPECT_EQ(device->GetLastErrorInfo(&info), S_OK);
    DWORD last = 0xEE;
    EXPECT_EQ(device->GetLastError(&last), S_OK);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(device->UnLockDevice(), S_OK);
    // While the device is open the driver's object is alive, so the DLL must refuse to unload;
    // after the last release the same question gets S_OK.
    EXPECT_EQ(Build().canUnloadNow(), S_FALSE);

    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(Build().canUnloadNow(), S_OK);
    // Copied before served_ is reset, since Build() goes through it. The port and the events must
    // be closed by the release itself, not by the unloading.
    const UsdSimCounters counters = Build().Counters();
    EXPECT_EQ(counters.openPorts, 0);
    EXPECT_EQ(counters.liveEvents, 0);

    // The service freed its reference: ours was the last.
    served_->DetachAll();
    served_.reset();
    EXPECT_EQ(GetModuleHandleA(kVeskUsdTestFile), nullptr);
}

// The two failures are told apart by their codes. With the port gone but the class registered, the
// driver loads and its open fails with 0x80070002. With the class gone as well, creating the
// object fails before any port is tried.
TEST_F(ThroughService, UnregisteredClassOrMissingPortFailsTheOpen)
{
    Build().attach(veskusd_test::kPortAnsi, nullptr);
    // Not null at the start, so the null checked below must have been written by the failed call.
    IStiDevice* device = reinterpret_cast<IStiDevice*>(1);
    WCHAR name[STI_MAX_INTERNAL_NAME_LENGTH];
    lstrcpyW(name, kName);
    EXPECT_EQ(stillImage_->CreateDevice(name, STI_DEVICE_CREATE_DATA, &device, nullptr),
              HRESULT(0x80070000 | ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(device, nullptr);
    veskusd_test::UnregisterServer();
    EXPECT_EQ(stillImage_->CreateDevice(name, STI_DEVICE_CREATE_DATA, &device, nullptr), REGDB_E_CLASSNOTREG);
    // Neither failed open may leave an object behind that keeps the DLL loaded.
    EXPECT_EQ(Build().canUnloadNow(), S_OK);
}

}  // namespace
