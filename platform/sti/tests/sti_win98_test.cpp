// The stand-in as a program running as Windows 98 Second Edition reaches it,
// where Still Image is the driver's path for SCSI scanners.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "sim/simulated_scanner.h"
#include "sti_test_setup.h"
#include "still_image.h"

VESK_STI_TEST_PROGRAM_AS("win98");

namespace {

TEST(StillImageOnWindows98, ListOpenAndInquire)
{
    ASSERT_TRUE(wine_test::RunsAs("win98"));
    ASSERT_TRUE(sti_test::StandInLoads());
    HMODULE module = LoadLibraryA(kStiLibrary);
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(module, kStiCreateInstanceW));
    auto attach = reinterpret_cast<StiSimAttachFn>(GetProcAddress(module, "StiSimAttach"));
    auto detachAll = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(module, "StiSimDetachAll"));
    sim::SimulatedScanner scanner(sim::SimScannerConfig::ForProduct("Nuvra 5800S"));
    // The device type takes the high word and the low word stays 0. The scanner is a local passed
    // by address, so detachAll must run before the function ends.
    ASSERT_TRUE(attach(DWORD(StiDeviceTypeScanner) << 16, L"Scanner\\0000", L"VESK", L"VESK Nuvra 5800S", &scanner));

    IStillImage* stillImage = nullptr;
    ASSERT_EQ(create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &stillImage, nullptr), S_OK);
    DWORD count = 0;
    void* buffer = nullptr;
    ASSERT_EQ(stillImage->GetDeviceList(StiDeviceTypeDefault, 0, &count, &buffer), S_OK);
    ASSERT_EQ(count, 1u);
    auto* record = static_cast<StiDeviceInformation*>(buffer);
    EXPECT_STREQ(record->pszDeviceDescription, L"VESK Nuvra 5800S");
    IStiDevice* device = nullptr;
    // The internal name is read out of the list record, so the device has to be created before the
    // list is freed.
    ASSERT_EQ(stillImage->CreateDevice(record->szDeviceInternalName, STI_DEVICE_CREATE_DATA, &device, nullptr), S_OK);
    EXPECT_EQ(LocalFree(buffer), nullptr);

    // A six-byte SCSI INQUIRY whose byte 4 is the allocation length, 36, matching the buffer and
    // dataLength.
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t inquiry[36] = {};
    StiEscapeRecord escape{};
    escape.cdb = cdb;
    escape.cdbLength = 6;
    escape.data = inquiry;
    escape.dataLength = 36;
    DWORD actual;
    // No output buffer is passed: the reply arrives through the data pointer in the record, and
    // the command's own outcome in its status field.
    EXPECT_EQ(device->Escape(kStiEscapeFunction, &escape, sizeof escape, nullptr, 0, &actual), S_OK);
    EXPECT_EQ(escape.status, kSrbStatusSuccess);
    // The vendor field is padded with spaces and has no terminator, hence the explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 8), "VESK    ");

    // The objects go before the library that holds their code.
    device->Release();
    stillImage->Release();
    detachAll();
    FreeLibrary(module);
}

}  // namespace
