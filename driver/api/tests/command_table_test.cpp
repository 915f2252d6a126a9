// UD_Command's table: dispatch, refused codes, required records and the
// error record each outcome leaves.
#include "driver_fixture.h"

namespace {

// Load() runs before each test body. Opening the device is left to the tests that need it, since
// several check behaviour without one.
class CommandTable : public DriverFixture {
protected:
    void SetUp() override { Load(); }
};

// Mixes codes that have a name but no handler, such as 17 and 80 to 83, with numbers that have no
// name at all, such as 0, 7 and 0xFFFF.
TEST_F(CommandTable, RefusedCodesAnswerOneWithStepTen)
{
    const uint32_t kRefused[] = {17, 18, 34, 35, 80, 81, 82, 83, 0, 7, 32, 97, 129, 0xFFFF};
    for (uint32_t code : kRefused) {
        // The mark shows as 0xAB bytes in fields nobody wrote, so an untouched field cannot pass
        // for a cleared one.
        UdErrorRecord err = MarkedRecord();
        EXPECT_EQ(Command(code, nullptr, nullptr, &err), UD_REFUSED) << code;
        // Fields left out of the initialiser are zero, so the comparison also requires a zero
        // error code, stage and transport status.
        UdErrorRecord expected = {20, 0, kStepNoHandler};
        EXPECT_TRUE(SameBytes(err, expected)) << code;
    }
    // The refusal has to come before any logged routine of the lower layers is called.
    EXPECT_EQ(Canned().callCount, 0);
}

// One command and the lower-layer routines it must call, in order.
struct DispatchCase {
    uint32_t code;
    std::vector<int> routines;
};

// Runs the cases one after another on the same loaded driver, so state left by one command is
// carried into the next. Each must succeed, call exactly the listed routines and return a cleared
// record.
TEST_F(CommandTable, EveryHandledCodeReachesItsRoutineAndClearsTheRecord)
{
    const DispatchCase kCases[] = {
        {UC_GET_LINKED_DEVICE, {kListLinkedDevices}},
        {UC_CHECK_DEVICE_STATUS, {kCheckDeviceStatusSequence}},
        {UC_GET_CAPABILITY, {kResetCapability, kCopyCapability, kApplyDepthOverride}},
        {UC_GET_IMAGE_SIZE, {kComputeImageSize}},
        {UC_CHECK_BUTTON, {kTransportExecute}},
        {UC_SET_PARAMETER,
         {kResetCapability, kAdjustDepthRequest, kStoreScanRecords, kCheckScanParameters, kAdjustDeviceParameters,
          kBuildStageList, kComputeScanSizes, kSetParameterSequence}},
        {UC_END_SCAN, {kEndScanData, kParkSequence}},
        {UC_GET_VESKDRV_INFO, {}},
        {UC_SET_LAMP_STATUS, {kCheckDeviceStatusSequence, kTransportExecute}},
        {UC_DOWNLOAD_GUID, {kDownloadGuid}},
        {UC_UPLOAD_GUID, {kUploadGuid}},
        {UC_DOWNLOAD_FIRMWARE, {kDownloadFirmware}},
    };
    UdDeviceIdentity identity = {sizeof identity};
    // The identity is a real record because its selector is read. The other pointers hold the
    // address 1: enough to pass a null check, but reading through one would fault, so the command
    // may only hand them on to the canned routines.
    UdCapabilityRequest capability = {sizeof capability, &identity,
                                      reinterpret_cast<UdDeviceAbilities*>(1),
                                      reinterpret_cast<UdSourceAreas*>(1), reinterpret_cast<UdFixedInfo*>(1),
                                      reinterpret_cast<UdDriverInfo*>(1)};
    UdImageSizeRequest sizeRequest = {sizeof sizeRequest};
    UdImageSize imageSize = {};
    UdLinkedDeviceList devices = {sizeof devices};
    UdDriverInfoReply info = {};
    UdDeviceIdRecord id = {sizeof id};
    ParameterRecords scan;
    uint32_t value = 0;
    uint8_t byte = 0;
    // GET_IMAGE_SIZE is refused without an open device, so the open comes before the loop.
    ASSERT_EQ(Open(), UD_OK);
    for (const DispatchCase& c : kCases) {
        void* in = nullptr;
        void* out = nullptr;
        switch (c.code) {
        case UC_GET_LINKED_DEVICE: out = &devices; break;
        case UC_CHECK_DEVICE_STATUS: in = &value; break;
        case UC_GET_CAPABILITY: out = &capability; break;
        case UC_GET_IMAGE_SIZE: in = &sizeRequest; out = &imageSize; break;
        case UC_CHECK_BUTTON: out = &byte; break;
        case UC_SET_PARAMETER: in = &scan.request; break;
        case UC_END_SCAN: in = &byte; break;
        case UC_GET_VESKDRV_INFO: out = &info; break;
        case UC_SET_LAMP_STATUS: in = &value; break;
        case UC_DOWNLOAD_GUID: case UC_DOWNLOAD_FIRMWARE: in = &id; break;
        case UC_UPLOAD_GUID: out = &id; break;
        }
        // Drops the calls made by the open or the previous case, so the log holds this command
        // alone.
        ClearCalls();
        UdErrorRecord err = MarkedRecord();
        EXPECT_EQ(Command(c.code, in, out, &err), UD_OK) << c.code;
        // Compares order as well as content. GET_VESKDRV_INFO has an empty list, so it must reach
        // none of the logged routines.
        EXPECT_EQ(CalledRoutines(), c.routines) << c.code;
        UdErrorRecord cleared = {20};
        EXPECT_TRUE(SameBytes(err, cleared)) << c.code;
    }
}

// withIn and withOut say which pointers are passed; the command must need one that is not. The
// step is 0 for commands that have no step of their own.
struct MissingRecordCase {
    uint32_t code;
    bool withIn;
    bool withOut;
    int32_t errorCode;
    uint16_t step;
};

// LOCK_DRIVER gets an in record but no out, which shows that the out record is the required one.
// GET_IMAGE_SIZE appears twice because it needs both.
TEST_F(CommandTable, MissingRequiredRecordsAreRefused)
{
    const MissingRecordCase kCases[] = {
        {UC_LOCK_DRIVER, true, false, 6, kStepLockDriver},
        {UC_GET_LINKED_DEVICE, false, false, 6, kStepGetLinkedDevice},
        {UC_CHECK_DEVICE_STATUS, false, false, 6, kStepCheckDeviceStatus},
        {UC_GET_CAPABILITY, false, false, 6, kStepGetCapability},
        {UC_GET_IMAGE_SIZE, false, true, 6, kStepGetImageSize},
        {UC_GET_IMAGE_SIZE, true, false, 6, kStepGetImageSize},
        {UC_CHECK_BUTTON, false, false, 6, 0},
        {UC_SET_PARAMETER, false, false, 6, kStepSetParameter},
        {UC_UNLOCK_DRIVER, false, false, 6, 0},
        {UC_GET_VESKDRV_INFO, false, false, 6, 0},
        {UC_GET_PERIPHERAL_TYPE, false, false, 6, 0},
        {UC_SET_LAMP_STATUS, false, false, 7, 0},
        {UC_GET_LAMP_STATUS, false, false, 7, 0},
    };
    // Serves as a non-null pointer for the record that is present; the refusal is expected because
    // of the other one.
    uint8_t scratch[64] = {};
    for (const MissingRecordCase& c : kCases) {
        UdErrorRecord err = MarkedRecord();
        EXPECT_EQ(Command(c.code, c.withIn ? scratch : nullptr, c.withOut ? scratch : nullptr, &err), UD_REFUSED)
            << c.code;
        UdErrorRecord expected = {20, c.errorCode, c.step};
        EXPECT_TRUE(SameBytes(err, expected)) << c.code << " error " << err.errorCode << " step " << err.commandStep;
    }
    EXPECT_EQ(Canned().callCount, 0);
}

// Checks the pointers inside a request, after the request itself was supplied.
TEST_F(CommandTable, NullRecordsInsideRequestsAreRefused)
{
    UdDeviceIdentity identity = {sizeof identity};
    // Sets the identity alone; the other four record pointers are null.
    UdCapabilityRequest capability = {sizeof capability, &identity};
    ParameterRecords scan;
    scan.request.options = nullptr;
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_GET_CAPABILITY, nullptr, &capability, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, 6);
    EXPECT_EQ(Command(UC_SET_PARAMETER, &scan.request, nullptr, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, 6);
    EXPECT_EQ(Canned().callCount, 0);

    // A gamma table is optional.
    ParameterRecords plain;
    plain.request.gammaTable = nullptr;
    // Succeeds with no UD_Open before it, so SET_PARAMETER does not share the open-device check of
    // GET_IMAGE_SIZE.
    EXPECT_EQ(Command(UC_SET_PARAMETER, &plain.request, nullptr, &err), UD_OK);
}

// A failing routine's result becomes the result of the export, and its error code reaches the
// caller's record.
TEST_F(CommandTable, FailingRoutineResultAndRecordPassThrough)
{
    Canned().result[kListLinkedDevices] = 3;
    Canned().errorCode[kListLinkedDevices] = 0x1234;
    UdLinkedDeviceList devices = {sizeof devices};
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_GET_LINKED_DEVICE, nullptr, &devices, &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.errorCode, 0x1234);
    // The canned routine sets just the error code, so the step must come from the command
    // interface.
    EXPECT_EQ(err.commandStep, kStepGetLinkedDevice);

    // A refused identifier record comes back as 1 with the record copied.
    Canned().result[kDownloadGuid] = 1;
    err = MarkedRecord();
    // The null in record is not refused with error 6 here: the command passes it on and returns
    // the routine's own answer. No error code was configured, so the copied record is clear.
    EXPECT_EQ(Command(UC_DOWNLOAD_GUID, nullptr, nullptr, &err), UD_REFUSED);
    UdErrorRecord cleared = {20};
    EXPECT_TRUE(SameBytes(err, cleared));
}

// Gives a raw buffer different sizes and compares all 48 bytes, so both a short copy and an
// overrun are caught.
TEST_F(CommandTable, ErrorRecordWrittenOnlyUpToCallerSize)
{
    // 0 and -5 must write nothing. 19 leaves the last record byte at 0xAB, while 40 gets 20 bytes
    // and no more.
    const int32_t kSizes[] = {0, -5, 1, 4, 8, 19, 20, 40};
    for (int32_t size : kSizes) {
        uint8_t record[48];
        std::memset(record, 0xAB, sizeof record);
        std::memcpy(record, &size, sizeof size);
        // Code 200 has no handler, which gives a known record: size 20, no error code and step 10.
        EXPECT_EQ(dll_->command(0, 200, nullptr, nullptr, reinterpret_cast<UdErrorRecord*>(record)), UD_REFUSED);
        UdErrorRecord full = {20, 0, kStepNoHandler};
        uint8_t expected[48];
        std::memset(expected, 0xAB, sizeof expected);
        std::memcpy(expected, &size, sizeof size);
        // The copy begins with the size field, so a caller size of 40 is expected to read 20
        // afterwards, and a size of 1 changes just the first byte.
        if (size > 0)
            std::memcpy(expected, &full, size < 20 ? size : 20);
        EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0) << "size " << size;
    }
}

TEST_F(CommandTable, ErrorStateClearedByEveryCommandButNotByOpen)
{
    // START_SCAN in state 0 leaves error 4 at step 7.
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_START_SCAN, nullptr, nullptr, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, kErrorWrongScanState);
    EXPECT_EQ(err.commandStep, kStepStartScan);

    // The open copies what it adds on top of what START_SCAN left.
    Canned().openStatus[kPeripheralScsi] = 245;
    err = MarkedRecord();
    EXPECT_EQ(Open(&err), UD_DEVICE_FAILED);
    // 245 x 256 = 62720, as the canned status mapping computes it.
    EXPECT_EQ(err.errorCode, 245 * 256);
    EXPECT_EQ(err.transportStatus, 245);
    // Still step 7 from START_SCAN, which proves that the open did not clear the error state.
    EXPECT_EQ(err.commandStep, kStepStartScan);

    // The next command starts from a clear state.
    UdDriverInfoReply info;
    err = MarkedRecord();
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info, &err), UD_OK);
    UdErrorRecord cleared = {20};
    EXPECT_TRUE(SameBytes(err, cleared));
}

// Passes one marked record through six calls and compares it once at the end, so a write by any of
// them fails the test.
TEST_F(CommandTable, QuietOutcomesLeaveTheRecordUntouched)
{
    uint32_t answer = 0;
    uint32_t value = kUnlockKeep;
    uint32_t type = 0;
    UdErrorRecord err = MarkedRecord();
    const UdErrorRecord marked = err;

    EXPECT_EQ(Command(UC_LOCK_DRIVER, nullptr, &answer, &err), UD_OK);
    EXPECT_EQ(answer, kLockObtained);
    EXPECT_EQ(Command(UC_UNLOCK_DRIVER, &value, nullptr, &err), UD_OK);
    value = kUnlockRelease;
    EXPECT_EQ(Command(UC_UNLOCK_DRIVER, &value, nullptr, &err), UD_OK);
    value = 35;
    // 35 is neither release (33) nor keep (34). This refusal is reported by the result alone,
    // unlike the missing-record refusals, which fill the record.
    EXPECT_EQ(Command(UC_UNLOCK_DRIVER, &value, nullptr, &err), UD_REFUSED);
    EXPECT_EQ(Command(UC_GET_PERIPHERAL_TYPE, nullptr, &type, &err), UD_OK);
    EXPECT_EQ(Open(&err), UD_OK);
    EXPECT_TRUE(SameBytes(err, marked));
}

TEST_F(CommandTable, CodesAreSixteenBitValues)
{
    UdDriverInfoReply info;
    UdErrorRecord err = MarkedRecord();
    // The low word is 84 and the high word must be ignored.
    EXPECT_EQ(dll_->command(0, 0xABCD0000u | UC_GET_VESKDRV_INFO, nullptr, &info, &err), UD_OK);
}

// One answer to the button poll: transport status and sense bytes going in, result and button
// number expected back. recordCopied tells whether the caller's error record may change.
struct ButtonCase {
    const char* name;
    int status;
    uint8_t sense[14];
    int result;
    uint8_t button;
    bool recordCopied;
};

// The button number is expected from sense byte 13. The cases show that byte 0 must be 0x70, that
// byte 2 counts by its low four bits (0xF9 gives 9) and that byte 12 must be 0; otherwise the
// check condition is an ordinary device failure.
TEST_F(CommandTable, CheckButtonOnScsiReadsSenseData)
{
    const ButtonCase kCases[] = {
        {"ready", 0, {}, UD_OK, 0, true},
        {"button 2", 2, {0x70, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02}, UD_BUTTON_PRESSED, 2, false},
        {"key in high bits ignored", 2, {0x70, 0, 0xF9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x07}, UD_BUTTON_PRESSED, 7,
         false},
        {"other asc", 2, {0x70, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02}, UD_DEVICE_FAILED, 0, true},
        {"not fixed format", 2, {0x71, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02}, UD_DEVICE_FAILED, 0, true},
        {"not ready", 245, {}, UD_DEVICE_FAILED, 0, true},
    };
    for (const ButtonCase& c : kCases) {
        Canned().result[kTransportExecute] = c.status;
        // Replaces the first 14 of the 36 canned sense bytes; these include all the bytes the
        // cases vary.
        std::memcpy(Canned().sense, c.sense, sizeof c.sense);
        uint8_t button = 0xEE;
        UdErrorRecord err = MarkedRecord();
        EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button, &err), c.result) << c.name;
        // The SCSI TEST UNIT READY command is six zero bytes.
        const uint8_t kTestUnitReady[6] = {};
        EXPECT_EQ(Canned().lastCdbLength, 6u) << c.name;
        EXPECT_EQ(std::memcmp(Canned().lastCdb, kTestUnitReady, 6), 0) << c.name;
        // The button byte is not checked after a device failure, so its value then is left open.
        if (c.result != UD_DEVICE_FAILED) {
            EXPECT_EQ(button, c.button) << c.name;
        }
        // An error code still at the mark means the record was not copied. The comparison needs
        // both directions: a press must leave it, while ready and failure must overwrite it.
        EXPECT_EQ(err.errorCode == static_cast<int32_t>(0xABABABAB), !c.recordCopied) << c.name;
        if (c.result == UD_DEVICE_FAILED) {
            EXPECT_EQ(err.transportStatus, c.status) << c.name;
            EXPECT_EQ(err.errorCode, c.status * 256) << c.name;
        }
    }
}

// Follows both lamp states through the command bytes, then fails each of the two steps in turn to
// show that they report differently.
TEST_F(CommandTable, SetLampOnScsiChecksStatusThenSendsVendorCommand)
{
    uint32_t on = 1;
    EXPECT_EQ(Command(UC_SET_LAMP_STATUS, &on), UD_OK);
    EXPECT_EQ(ArgumentsOf(kCheckDeviceStatusSequence), std::vector<int>{1});
    // Byte 3 carries the state: 0x80 for on (1) and 0 for off (2).
    const uint8_t kLampOn[10] = {0x5F, 0, 0, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Canned().lastCdbLength, 10u);
    EXPECT_EQ(std::memcmp(Canned().lastCdb, kLampOn, 10), 0);

    uint32_t off = 2;
    EXPECT_EQ(Command(UC_SET_LAMP_STATUS, &off), UD_OK);
    EXPECT_EQ(Canned().lastCdb[3], 0x00);

    // A failing status check ends the command with its result, record copied.
    Canned().result[kCheckDeviceStatusSequence] = 3;
    Canned().errorCode[kCheckDeviceStatusSequence] = 50;
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_SET_LAMP_STATUS, &on, nullptr, &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.errorCode, 50);

    // A failing lamp command answers 3 and leaves the record alone.
    Canned().result[kCheckDeviceStatusSequence] = 0;
    // Clearing the status check result first lets the command get as far as the lamp step, which
    // now fails with 246.
    Canned().result[kTransportExecute] = 246;
    err = MarkedRecord();
    EXPECT_EQ(Command(UC_SET_LAMP_STATUS, &on, nullptr, &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.errorCode, static_cast<int32_t>(0xABABABAB));

    uint32_t state = 0xEE;
    err = MarkedRecord();
    // The out record is present, yet the query is refused on SCSI with the lamp error and the
    // caller's value stays at 0xEE.
    EXPECT_EQ(Command(UC_GET_LAMP_STATUS, nullptr, &state, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, kErrorLampRecord);
    EXPECT_EQ(state, 0xEEu);
}

// While read-ahead runs, a status check must succeed without reaching the device and without
// touching the error record.
TEST_F(CommandTable, SimulatedStatusCheckWhileReadAheadRuns)
{
    ParameterRecords scan;
    // Takes effect when START_SCAN arms read-ahead, since the canned routine copies it into the
    // driver's flag. SET_PARAMETER has to come first because START_SCAN is refused in the idle
    // state.
    Canned().readAheadOnStart = 1;
    ASSERT_EQ(Command(UC_SET_PARAMETER, &scan.request), UD_OK);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    ClearCalls();
    uint32_t source = 0;
    UdErrorRecord err = MarkedRecord();
    const UdErrorRecord marked = err;
    EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &source, nullptr, &err), UD_OK);
    EXPECT_TRUE(SameBytes(err, marked));
    EXPECT_EQ(Canned().callCount, 0);
}

// Follows the selector from the caller's record to the capability reset, and shows when that reset
// can be skipped.
TEST_F(CommandTable, CapabilityAndImageSizeUseTheCallersSelector)
{
    ASSERT_EQ(Open(), UD_OK);
    ClearCalls();
    UdDeviceIdentity identity = {sizeof identity};
    identity.selector = 3;
    // 80 bytes per record is enough for the largest of the four, the 72-byte abilities.
    uint8_t records[4][80] = {};
    UdCapabilityRequest capability = {sizeof capability, &identity,
                                      reinterpret_cast<UdDeviceAbilities*>(records[0]),
                                      reinterpret_cast<UdSourceAreas*>(records[1]),
                                      reinterpret_cast<UdFixedInfo*>(records[2]),
                                      reinterpret_cast<UdDriverInfo*>(records[3])};
    EXPECT_EQ(Command(UC_GET_CAPABILITY, nullptr, &capability), UD_OK);
    EXPECT_EQ(ArgumentsOf(kResetCapability), std::vector<int>{3});

    // Same selector: no rebuild; another selector: rebuild first.
    UdImageSizeRequest request = {sizeof request, 3};
    UdImageSize reply;
    ClearCalls();
    EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &reply), UD_OK);
    // Selector 3 is already current after GET_CAPABILITY, so the size is computed without a reset.
    EXPECT_EQ(CalledRoutines(), std::vector<int>{kComputeImageSize});
    request.selector = 1;
    ClearCalls();
    EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &reply), UD_OK);
    // Selector 1 differs from the current 3, and the reset must come before the computation.
    EXPECT_EQ(CalledRoutines(), (std::vector<int>{kResetCapability, kComputeImageSize}));

    // A failing model build ends GET_CAPABILITY with its result.
    Canned().result[kResetCapability] = 1;
    Canned().errorCode[kResetCapability] = kErrorNoDevice;
    ClearCalls();
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_GET_CAPABILITY, nullptr, &capability, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, kErrorNoDevice);
    // Left at 1 by the canned reset, which returns the stage to 0 only on success.
    EXPECT_EQ(err.stage, 1);
    // The copy and the depth override must not run after a failed reset.
    EXPECT_EQ(CalledRoutines(), std::vector<int>{kResetCapability});
}

TEST_F(CommandTable, ImageSizeWithoutAnOpenScannerIsAStateError)
{
    UdImageSizeRequest request = {sizeof request};
    // The sevens reveal whether a refused command wrote into the reply.
    UdImageSize reply = {7, 7, 7, 7};
    // Expects the same refusal in each of three situations: error 4 at step 5, no lower-layer call
    // and an unchanged reply.
    const auto refused = [&](const char* when) {
        ClearCalls();
        UdErrorRecord err = MarkedRecord();
        EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &reply, &err), UD_REFUSED) << when;
        UdErrorRecord expected = {20, kErrorWrongScanState, kStepGetImageSize};
        EXPECT_TRUE(SameBytes(err, expected)) << when;
        EXPECT_EQ(Canned().callCount, 0) << when;
        EXPECT_EQ(reply.values[0], 7u) << when;
    };
    refused("never opened");

    // The scanner does not answer INQUIRY: UD_Open fails with 3.
    Canned().result[kResetCapability] = 3;
    // The transport open itself succeeds here; the failing capability reset is what makes the open
    // fail, and the device must then not count as open.
    EXPECT_EQ(Open(), UD_DEVICE_FAILED);
    refused("open failed");

    Canned().result[kResetCapability] = 0;
    ASSERT_EQ(Open(), UD_OK);
    ClearCalls();
    // The same request succeeds once the device is open, so the refusals before and after it come
    // from the open state.
    EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &reply), UD_OK);
    EXPECT_EQ(Dll().close(0x1234, nullptr), UD_OK);
    refused("closed");
}

TEST_F(CommandTable, CloseAndEnumeratePassTransportAnswers)
{
    UdErrorRecord err = MarkedRecord();
    const UdErrorRecord marked = err;
    // Succeeds without an open before it, and success leaves the record alone.
    EXPECT_EQ(Dll().close(0x1234, &err), UD_OK);
    EXPECT_TRUE(SameBytes(err, marked));
    Canned().result[kTransportClose] = 248;
    // The transport's status comes back unchanged as the result instead of being turned into
    // UD_DEVICE_FAILED.
    EXPECT_EQ(Dll().close(0x1234, &err), 248);
    EXPECT_EQ(err.size, 20);

    UdDeviceList list = {sizeof list};
    EXPECT_EQ(Dll().enumerate(&list), UD_OK);
    Canned().result[kStiEnumDevices] = 1;
    // The canned enumeration answers 0 for a nonzero configured result, and the export turns that
    // into status 244.
    EXPECT_EQ(Dll().enumerate(&list), 244);
}

TEST_F(CommandTable, OpenByNameMapsAMissingDeviceToError49)
{
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Dll().openEx("scanner", &err), UD_OK);
    // An open by name builds the capabilities for selector 0.
    EXPECT_EQ(ArgumentsOf(kResetCapability), std::vector<int>{0});

    // A nonzero result here makes the canned open answer 0, which stands for no match.
    Canned().result[kStiOpenByName] = 1;
    err = MarkedRecord();
    EXPECT_EQ(Dll().openEx("nothing", &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.transportStatus, 244);
    // 244 x 256 = 62464 is what the canned mapping makes of status 244, so the test checks that
    // the status goes through the mapping.
    EXPECT_EQ(err.errorCode, 244 * 256);
}

} // namespace
