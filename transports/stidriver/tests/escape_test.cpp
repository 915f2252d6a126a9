// Escape, status and the other slots of the driver object.
#include "usd_fixture.h"

namespace {

using UsdEscape = UsdFixture;

// Each case spoils one argument of an otherwise valid call, so a wrong result points at the check
// for that argument. An unknown function code is E_NOTIMPL; a malformed record or buffer is
// E_INVALIDARG.
TEST_F(UsdEscape, RefusesWhatIsNotOneCommandRecordAndSendsNothing)
{
    const uint8_t cdb17[17] = {0x00};
    // Six zero bytes form a valid TEST UNIT READY, so the CDB itself gives no cause for refusal.
    const uint8_t tur[6] = {};
    struct Case {
        const char* name;
        DWORD function;
        DWORD inSize;
        bool outBuffer;
        DWORD outSize;
        const uint8_t* cdb;
        uint32_t cdbLength;
        bool nullRecord;
        HRESULT expected;
    };
    const Case cases[] = {
        {"function 1", 1, sizeof(StiEscapeRecord), false, 0, tur, 6, false, E_NOTIMPL},
        {"input size 52", 0, 52, false, 0, tur, 6, false, E_INVALIDARG},
        {"output buffer", 0, sizeof(StiEscapeRecord), true, 4, tur, 6, false, E_INVALIDARG},
        {"output size", 0, sizeof(StiEscapeRecord), false, 4, tur, 6, false, E_INVALIDARG},
        {"17-byte CDB", 0, sizeof(StiEscapeRecord), false, 0, cdb17, 17, false, E_INVALIDARG},
        {"CDB length 0", 0, sizeof(StiEscapeRecord), false, 0, tur, 0, false, E_INVALIDARG},
        {"no CDB", 0, sizeof(StiEscapeRecord), false, 0, nullptr, 6, false, E_INVALIDARG},
        {"no record", 0, sizeof(StiEscapeRecord), false, 0, tur, 6, true, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StiEscapeRecord record = {};
        record.cdb = c.cdb;
        record.cdbLength = c.cdbLength;
        uint8_t out[4];
        DWORD actual = 0;
        EXPECT_EQ(usd_->Escape(c.function, c.nullRecord ? nullptr : &record, c.inSize, c.outBuffer ? out : nullptr,
                               c.outSize, &actual),
                  c.expected);
    }
    // Checked on both sides after all the cases: a refused call must not reach the class driver,
    // let alone the scanner.
    EXPECT_TRUE(driver_->Log().empty());
    EXPECT_TRUE(scanner_.Log().empty());
}

// An opcode with the SRB flags it must be sent with: 0x40 is data in, 0x80 is data out and 0 is no
// transfer. byte4 is there for SCAN (0x1B), whose CDB byte 4 is the length of its window list: 0
// means no data, 3 means three bytes out.
struct DirectionCase {
    uint8_t opcode;
    uint8_t byte4;
    uint32_t flags;
};

class EscapeDirection : public UsdFixture, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(EscapeDirection, OneRequestWithTheTablesFlags)
{
    const DirectionCase& c = GetParam();
    // Opcodes below 0x20 belong to SCSI group 0 with 6-byte CDBs; the other ones in the table are
    // sent with 10 bytes. Index 4 exists in both sizes.
    std::vector<uint8_t> cdb(c.opcode >= 0x20 ? 10 : 6, 0);
    cdb[0] = c.opcode;
    cdb[4] = c.byte4;
    uint8_t data[64] = {};
    StiEscapeRecord record;
    // The same 64-byte buffer goes along in every case, also where no transfer is expected. The
    // direction must therefore come from the CDB alone, while the buffer and both lengths are
    // passed on unchanged.
    Escape(cdb, data, sizeof data, &record);
    const std::vector<scsiscan::LogEntry> log = driver_->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].srbFlags, c.flags);
    EXPECT_EQ(log[0].cdb, cdb);
    EXPECT_EQ(log[0].buffer, data);
    EXPECT_EQ(log[0].bufferLength, sizeof data);
    EXPECT_EQ(log[0].transferLength, sizeof data);
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, EscapeDirection,
    ::testing::Values(DirectionCase{0x00, 0, 0}, DirectionCase{0x03, 0, 0x40}, DirectionCase{0x12, 36, 0x40},
                      DirectionCase{0x16, 0, 0}, DirectionCase{0x17, 0, 0}, DirectionCase{0x1B, 0, 0},
                      DirectionCase{0x1B, 3, 0x80}, DirectionCase{0x1C, 0, 0x40}, DirectionCase{0x1D, 0, 0x80},
                      DirectionCase{0x24, 0, 0x80}, DirectionCase{0x28, 0, 0x40}, DirectionCase{0x2A, 0, 0x80},
                      DirectionCase{0x31, 0, 0}, DirectionCase{0x34, 0, 0x40}, DirectionCase{0x3B, 0, 0x80},
                      DirectionCase{0x3C, 0, 0x40}, DirectionCase{0x5F, 0, 0}, DirectionCase{0xC1, 0, 0}),
    [](const auto& info) {
        // googletest needs names that are unique and made of letters, digits and underscores. The
        // byte 4 suffix keeps the two SCAN cases apart as Op1B_0 and Op1B_3.
        char name[16];
        std::snprintf(name, sizeof name, "Op%02X_%u", info.param.opcode, info.param.byte4);
        return std::string(name);
    });

// The low six bits of an SRB status are the code and the top two are flags. Overrun, 0x12, becomes
// success, 0x01, with the flags kept: 0x92 is 0x80 + 0x12 and turns into 0x81, and 0x52 turns into
// 0x41. Other codes pass through as they are.
TEST_F(UsdEscape, StatusIsTheClassDriversByteWithOverrunAsSuccess)
{
    struct Case {
        uint8_t written;
        uint32_t stored;
    };
    for (const Case c : {Case{0x01, 0x01}, Case{0x12, 0x01}, Case{0x92, 0x81}, Case{0x52, 0x41}, Case{0x05, 0x05},
                         Case{0x84, 0x84}, Case{0x0A, 0x0A}}) {
        SCOPED_TRACE(int(c.written));
        driver_->AnswerNext(c.written);
        EXPECT_EQ(Escape({0x00, 0, 0, 0, 0, 0}), c.stored);
    }
}

TEST_F(UsdEscape, CheckConditionBringsTheSense)
{
    scanner_.InjectCheckCondition(sim::kOpTestUnitReady, sim::FixedSense(2, 0x04, 0x01));
    StiEscapeRecord record;
    // 0x84 is the error code 0x04 with 0x80, the flag saying that sense data is valid.
    EXPECT_EQ(Escape({0x00, 0, 0, 0, 0, 0}, nullptr, 0, &record), 0x84u);
    // In fixed-format sense the key is the low half of byte 2, and the additional code and its
    // qualifier are bytes 12 and 13.
    EXPECT_EQ(record.sense[2] & 0x0F, 2);
    EXPECT_EQ(record.sense[12], 0x04);
    EXPECT_EQ(record.sense[13], 0x01);
}

// The status mask selects the command: the online state costs one INQUIRY, the event state one
// TEST UNIT READY, and neither sends the other's.
TEST_F(UsdEscape, StatusFromInquiryAndTheButtonFromTestUnitReady)
{
    StiDeviceStatus status = {sizeof status, STI_DEVSTATUS_ONLINE_STATE};
    EXPECT_EQ(usd_->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_OPERATIONAL);
    EXPECT_EQ(scanner_.Opcodes(), std::vector<uint8_t>{0x12});
    ASSERT_EQ(driver_->Log().size(), 1u);
    EXPECT_EQ(driver_->Log()[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 36, 0}));

    struct Case {
        bool withSense;
        uint8_t key, asc, ascq;
        DWORD pending;
    };
    // Only sense 9/0/4 counts as the button. The last two cases each change one value of it, the
    // qualifier or the key, and must leave nothing pending.
    for (const Case c : {Case{false, 0, 0, 0, 0}, Case{true, 9, 0, 4, STI_EVENTHANDLING_PENDING},
                         Case{true, 9, 0, 3, 0}, Case{true, 6, 0, 4, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.key) << "/" << int(c.asc) << "/" << int(c.ascq));
        // Each pass has to see its own commands only, or the opcode check at its end would also
        // find the earlier ones.
        scanner_.ClearLog();
        if (c.withSense)
            scanner_.InjectCheckCondition(sim::kOpTestUnitReady, sim::FixedSense(c.key, c.asc, c.ascq));
        StiDeviceStatus events = {sizeof events, STI_DEVSTATUS_EVENTS_STATE};
        // The flag starts as the opposite of the expected result, so GetStatus must both set it
        // and clear it; leaving it untouched fails in every case.
        events.dwEventHandlingState = c.pending ? 0 : STI_EVENTHANDLING_PENDING;
        EXPECT_EQ(usd_->GetStatus(&events), S_OK);
        EXPECT_EQ(events.dwEventHandlingState & STI_EVENTHANDLING_PENDING, c.pending);
        EXPECT_EQ(scanner_.Opcodes(), std::vector<uint8_t>{0x00});
    }
}

TEST_F(UsdEscape, OfflineWhenInquiryFails)
{
    build_.attach(veskusd_test::kPortAnsi, nullptr);
    StiDeviceStatus status = {sizeof status, STI_DEVSTATUS_ONLINE_STATE};
    // Starts as operational, so the zero expected below can only come from GetStatus clearing it.
    status.dwOnlineState = STI_ONLINESTATE_OPERATIONAL;
    SetLastError(ERROR_NOT_READY);
    const HRESULT result = usd_->GetStatus(&status);
    EXPECT_EQ(status.dwOnlineState, 0u);
    DWORD stored = 0;
    EXPECT_EQ(usd_->GetLastError(&stored), S_OK);
    // The result has to agree with the error the object stored: none gives S_OK, and a Win32 code
    // goes into the low 16 bits of 0x80070000. ERROR_NOT_READY, 21, would give 0x80070015.
    EXPECT_EQ(result, stored == 0 ? S_OK : HRESULT(0x80070000 | (stored & 0xFFFF)));
}

// Calls answered without the device. The empty request log at the end holds for all of them,
// DeviceReset and the lock calls included.
TEST_F(UsdEscape, TheOtherSlots)
{
    StiUsdCaps caps = {99, 99};
    EXPECT_EQ(usd_->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps.dwVersion, 2u);
    EXPECT_EQ(caps.dwGenericCaps, 0u);

    StiNotify notify;
    std::memset(&notify, 0xEE, sizeof notify);
    EXPECT_EQ(usd_->GetNotificationData(&notify), S_OK);
    // 84 is the 4-byte size field, the 16-byte GUID and 64 bytes of data. The 0xEE fill above
    // shows that each of them is really written.
    EXPECT_EQ(notify.dwSize, 84u);
    const GUID code = {0x2072FAA1, 0xFDF7, 0x11D0, {0x94, 0xCF, 0x00, 0xAA, 0x00, 0x4C, 0xD9, 0x6F}};
    EXPECT_TRUE(IsEqualGUID(notify.guidNotificationCode, code));
    for (BYTE b : notify.abNotificationData)
        EXPECT_EQ(b, 0);

    uint8_t buffer[8];
    DWORD bytes = sizeof buffer;
    EXPECT_EQ(usd_->RawReadData(buffer, &bytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd_->RawWriteData(buffer, bytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd_->RawReadCommand(buffer, &bytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd_->RawWriteCommand(buffer, bytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd_->SetNotificationHandle(nullptr), E_NOTIMPL);
    EXPECT_EQ(usd_->LockDevice(), S_OK);
    EXPECT_EQ(usd_->UnLockDevice(), S_OK);

    // A successful open leaves no error behind, whatever the system had.
    EXPECT_EQ(usd_->DeviceReset(), S_OK);
    DWORD last = 0xEE;
    EXPECT_EQ(usd_->GetLastError(&last), S_OK);
    EXPECT_EQ(last, 0u);
    // Starts with an error code and a text, so both must be overwritten and the text ended at its
    // first character.
    StiErrorInfo info = {sizeof info, E_FAIL, 0, {L'x'}};
    EXPECT_EQ(usd_->GetLastErrorInfo(&info), S_OK);
    EXPECT_EQ(info.dwGenericError, S_OK);
    EXPECT_EQ(info.szExtendedErrorText[0], 0);
    EXPECT_EQ(usd_->GetLastError(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd_->GetLastErrorInfo(nullptr), E_INVALIDARG);
    EXPECT_TRUE(driver_->Log().empty());
}

}  // namespace
