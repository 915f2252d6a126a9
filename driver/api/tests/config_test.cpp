// The driver configuration read at load, the open that chooses between
// SCSI and USB, GET_VESKDRV_INFO, and the named objects made at load.
#include "driver_fixture.h"

namespace {

constexpr char kDrivers[] = "VESK_Drivers";

class Configuration : public DriverFixture {};

struct PeripheralCase {
    const char* text; // nullptr: key missing
    uint32_t type;
};

// The table pins down a case-blind search for names inside the text. "usb/Scsi" gives 3 just as
// "SCSI+USB" does. When names compete, "VESKEPPUSB" gives 1 and "USBSTI" gives 2, so VESKEPP wins
// over USB and USB over STI. A missing, empty or unrecognised text falls back to 0, and so do a
// bare "EPP" and the digits "12".
TEST_F(Configuration, PeripheralTypeFromTheConfiguration)
{
    const PeripheralCase kCases[] = {
        {nullptr, 0},          {"", 0},          {"VESKSCSI", 0},    {"USB", 2},       {"usb", 2},
        {"STI", 4},            {"VESKEPP", 1},   {"veskepp", 1},     {"EPP", 0},       {"SCSI+USB", 3},
        {"usb/Scsi", 3},       {"VESKEPPUSB", 1}, {"USBSTI", 2},     {"PARALLEL", 0},  {"12", 0},
    };
    for (const PeripheralCase& c : kCases) {
        // Set before Load, because the type is taken from the configuration at load. The Unload
        // that ends the round makes the next text count.
        driverIni_.Set(kDrivers, "PeripheralType", c.text);
        Load();
        EXPECT_EQ(PeripheralType(), c.type) << (c.text ? c.text : "(missing)");
        Unload();
    }
}

// One open with both types configured: the DefaultType text and canned open statuses going in,
// then the transports tried in order, the DefaultType text left in the ini, and the type reported
// afterwards.
struct TryOrderCase {
    const char* defaultType;
    int usbStatus;
    int scsiStatus;
    int result;
    std::vector<int> tried;
    const char* writtenBack;
    uint32_t typeAfter;
};

TEST_F(Configuration, OpenWithBothTypesTriesThemInDefaultTypeOrder)
{
    // In the first row there is no DefaultType, so USB (2) goes first and fails with 244. SCSI (0)
    // then opens, "VESKSCSI" is written back and the reported type drops from 3 to 0. If both
    // fail, the type stays 3 and the text keeps even its spelling, as "Usb" shows. Once a
    // transport opens, the other is not tried, so its status has no effect.
    const TryOrderCase kCases[] = {
        {nullptr, 244, 0, UD_OK, {2, 0}, "VESKSCSI", 0},
        {nullptr, 0, 0, UD_OK, {2}, "USB", 2},
        {"scsi", 0, 0, UD_OK, {0}, "VESKSCSI", 0},
        {"scsi", 245, 0, UD_OK, {0}, "VESKSCSI", 0},
        {"Usb", 244, 244, UD_DEVICE_FAILED, {2, 0}, "Usb", 3},
        {"VESKSCSI", 244, 244, UD_DEVICE_FAILED, {0, 2}, "VESKSCSI", 3},
        {"VESKSCSI", 0, 246, UD_OK, {0, 2}, "USB", 2},
    };
    for (const TryOrderCase& c : kCases) {
        driverIni_.Set(kDrivers, "PeripheralType", "VESKSCSI,USB");
        driverIni_.Set(kDrivers, "DefaultType", c.defaultType);
        Load();
        // The statuses must follow Load, which resets the canned layers to their defaults.
        Canned().openStatus[kPeripheralUsb] = c.usbStatus;
        Canned().openStatus[kPeripheralScsi] = c.scsiStatus;
        EXPECT_EQ(Open(), c.result) << c.defaultType;
        EXPECT_EQ(ArgumentsOf(kTransportOpen), c.tried) << c.defaultType;
        EXPECT_EQ(driverIni_.Get(kDrivers, "DefaultType"), c.writtenBack) << c.defaultType;
        EXPECT_EQ(PeripheralType(), c.typeAfter) << c.defaultType;
        Unload();
        // A successful open writes this key, so it is removed to keep one round's choice from
        // outliving it.
        driverIni_.Set(kDrivers, "DefaultType", nullptr);
    }
}

TEST_F(Configuration, OpenFailsWhenNeitherTypeIdentifiesAScanner)
{
    driverIni_.Set(kDrivers, "PeripheralType", "SCSI USB");
    Load();
    // Both transports open, neither finds a known product.
    Canned().result[kResetCapability] = 1;
    Canned().errorCode[kResetCapability] = kErrorNoDevice;
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Open(&err), UD_DEVICE_FAILED);
    // Two entries show that identification was attempted over both transports. An open that gave
    // up after the first would leave one.
    EXPECT_EQ(ArgumentsOf(kResetCapability), (std::vector<int>{0, 0}));
    EXPECT_EQ(err.errorCode, kErrorNoDevice);
    EXPECT_EQ(PeripheralType(), 3u);
    // A transport that opens is not enough to be remembered: without an identified scanner no
    // default is recorded.
    EXPECT_EQ(driverIni_.Get(kDrivers, "DefaultType"), "");
}

// With a single type the two failures give different results: a transport that does not open is
// UD_DEVICE_FAILED, an unidentified model is UD_REFUSED. With both types configured, failed
// identification ends in UD_DEVICE_FAILED instead.
TEST_F(Configuration, SingleTypeOpenReportsTransportAndModelFailures)
{
    Load();
    Canned().openStatus[kPeripheralScsi] = 244;
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Open(&err), UD_DEVICE_FAILED);
    // The transport status sits above the low byte of the error code: 244 * 256 = 62464.
    EXPECT_EQ(err.errorCode, 244 * 256);
    EXPECT_TRUE(ArgumentsOf(kResetCapability).empty());

    // The library stays loaded, so this also shows that a failed open does not block the next one.
    Canned().openStatus[kPeripheralScsi] = 0;
    Canned().result[kResetCapability] = 1;
    Canned().errorCode[kResetCapability] = kErrorNoDevice;
    // Marked afresh, so that the code left by the first open cannot pass for the result of the
    // second.
    err = MarkedRecord();
    EXPECT_EQ(Open(&err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, kErrorNoDevice);
    EXPECT_EQ(driverIni_.Get(kDrivers, "DefaultType"), "");
}

TEST_F(Configuration, DriverInfoReplyCarriesBothTexts)
{
    const std::string kLong(100, 'x');
    // A missing key reads as "UNKNOWN", but a key that is present and empty stays empty. The
    // 100-character text is cut to 63 characters, which leaves room for the terminator in a
    // 64-byte slot.
    struct {
        const char* driverType;
        const char* interfaceType;
        std::string expectedDriver;
        std::string expectedInterface;
    } const kCases[] = {
        {nullptr, nullptr, "UNKNOWN", "UNKNOWN"},
        {"VESK SCSI Driver", "ASPI", "VESK SCSI Driver", "ASPI"},
        {kLong.c_str(), "", std::string(63, 'x'), ""},
    };
    for (const auto& c : kCases) {
        driverIni_.Set(kDrivers, "DriverType", c.driverType);
        driverIni_.Set("VESK_SCSI", "InterfaceType", c.interfaceType);
        Load();
        UdDriverInfoReply reply;
        // The 0xAB fill makes the checks of byte 63 meaningful: a zero there can only have been
        // written by the command, even after a short text such as "ASPI".
        std::memset(&reply, 0xAB, sizeof reply);
        EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &reply), UD_OK);
        EXPECT_EQ(std::string(reply.driverType), c.expectedDriver);
        EXPECT_EQ(std::string(reply.interfaceType), c.expectedInterface);
        // Both 64-byte slots are written whole.
        EXPECT_EQ(reply.driverType[63], '\0');
        EXPECT_EQ(reply.interfaceType[63], '\0');
        Unload();
    }
}

TEST_F(Configuration, NamedObjectsExistAfterLoadForOtherProcesses)
{
    Load();
    Peer peer("open-objects");
    ASSERT_TRUE(peer.Started());
    // Finish has to come before the check after Unload: a named object lives until its last handle
    // is closed, and handles held by the peer would keep it alive.
    EXPECT_EQ(peer.Finish(), 0);

    // ReadEvent starts signalled, WriteEvent not.
    HANDLE readEvent = OpenEventA(SYNCHRONIZE, FALSE, "ReadEvent");
    HANDLE writeEvent = OpenEventA(SYNCHRONIZE, FALSE, "WriteEvent");
    ASSERT_TRUE(readEvent && writeEvent);
    // A zero timeout tests the state without blocking.
    EXPECT_EQ(WaitForSingleObject(readEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(writeEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(readEvent);
    CloseHandle(writeEvent);

    // Unloading closes them.
    Unload();
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "CommandMutex"), nullptr);
}

TEST_F(Configuration, LoadFailsWhenANamedObjectCannotBeCreated)
{
    // A semaphore of the same name makes the mutex impossible to create.
    HANDLE squatter = CreateSemaphoreA(nullptr, 1, 1, "ScannerIOMutex");
    ASSERT_NE(squatter, nullptr);
    // Calls LoadLibraryA directly because Load() asserts that loading succeeds.
    EXPECT_EQ(LoadLibraryA(kCannedDriverFile), nullptr);
    // The objects made before it were closed again.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "CommandMutex"), nullptr);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "ReadEvent"), nullptr);
    CloseHandle(squatter);

    // Once the name is free the same process can load the library, so the failed attempt left
    // nothing behind that prevents it.
    Load();
    EXPECT_EQ(PeripheralType(), 0u);
}

TEST_F(Configuration, RealLibraryFindsNoScannerHere)
{
    // This library may have no canned layers. The test therefore sets no canned results and judges
    // by the error record alone.
    Load("KEMRA32.DLL");
    EXPECT_EQ(PeripheralType(), 0u);
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Open(&err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.transportStatus, 244);
    EXPECT_EQ(err.errorCode, kErrorNoDevice);
}

} // namespace
