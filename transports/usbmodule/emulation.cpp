// SCSI command emulation: each operation code as its phases over the
// bridge, the BUSY retry, what INQUIRY and REQUEST SENSE leave behind, the
// gamma changes of SEND, and the six exports.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "usbmodule.h"

namespace {

constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpRequestSense = 0x03;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReserveUnit = 0x16;
constexpr uint8_t kOpReleaseUnit = 0x17;
constexpr uint8_t kOpScan = 0x1B;
constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr uint8_t kOpSetWindow = 0x24;
constexpr uint8_t kOpRead = 0x28;
constexpr uint8_t kOpSend = 0x2A;
constexpr uint8_t kOpObjectPosition = 0x31;
constexpr uint8_t kOpLamp = 0x5F;

// The answers RunCommand gives its callers; AnswerOf picks one from the outcome and the last
// status byte.
constexpr WORD kAnswerGood = 0;
constexpr WORD kAnswerCheckCondition = 3;
constexpr WORD kAnswerFailure = 4;

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;

constexpr uint32_t kBusyRetryMs = 400;
// The driver's longest warm-up: a scanner busy longer than this has failed.
constexpr uint32_t kBusyLimitMs = 300000;

constexpr uint8_t kDataTypeImage = 0x00;
constexpr uint8_t kDataTypeGamma = 0x03;
constexpr uint8_t kDataTypeShading = 0x80;
constexpr uint32_t kGammaHeader = 6;
// 256 evenly spaced samples plus the table's last entry.
constexpr uint32_t kShortGammaEntries = 257;

constexpr uint32_t kSenseShadingEnd = 31;       // sense bytes 24-30
constexpr uint32_t kInquiryShortGammaByte = 130;
constexpr uint32_t kInquiryShadingLinesByte = 154;
constexpr uint8_t kShortGammaBit = 0x40;
constexpr uint8_t kSenseKeyButton = 9;
constexpr uint32_t kButtonSenseLength = 33;

uint32_t ReadBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t ReadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | ReadBe24(p + 1); }
uint16_t ReadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void WriteBe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void WriteBe24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    WriteBe16(p + 1, uint16_t(v));
}

// The texts an operation shows; how the data phase reads its failures.
enum class DataKind { None, In, Out };

// The name prefixes each message box, and the data kind selects the wording for failures of the
// command, status and data writes.
struct Operation {
    const char* name;
    DataKind data;
};

void Fail(const Operation& op, const char* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s: %s", op.name, what);
    ShowBox(text, kCaptionModule);
}

const char* StatusFailText(const Operation& op)
{
    return op.data == DataKind::None ? "read status fail!" : "read command status fail!";
}

const char* WriteFailText(const Operation& op)
{
    return op.data == DataKind::Out ? "write command,data fail!" : "write command fail!";
}

// Command out and the first status in; true when the status is GOOD.
bool CommandAndStatus(const Operation& op, const uint8_t* cdb, uint32_t cdbLength, bool quietOnBusy = false)
{
    if (!SendCommandPhase(cdb, cdbLength)) {
        Fail(op, WriteFailText(op));
        return false;
    }
    uint8_t status = 0xFF;
    if (!ReceiveStatusPhase(&status, 1)) {
        Fail(op, StatusFailText(op));
        return false;
    }
    if (status == kStatusGood)
        return true;
    // CHECK CONDITION is a normal answer that the caller follows with REQUEST SENSE, so it shows
    // no box. BUSY and RESERVATION CONFLICT are quiet only when asked for, as TestUnitReady does.
    // The result is false either way; the status itself travels on in g_usb.lastStatus.
    const bool quiet = status == kStatusCheckCondition ||
                       (quietOnBusy && (status == kStatusBusy || status == kStatusReservationConflict));
    if (!quiet)
        Fail(op, "status unknown!");
    return false;
}

// Reads the status that follows a data phase. It replaces the first status in g_usb.lastStatus, so
// the answer to the caller rests on this one. A status other than GOOD fails without a box.
bool SecondStatus(const Operation& op)
{
    uint8_t status = 0xFF;
    if (!ReceiveStatusPhase(&status, 1)) {
        Fail(op, "read data status fail!");
        return false;
    }
    return status == kStatusGood;
}

bool DataIn(const Operation& op, uint8_t* data, uint32_t length)
{
    if (!ReceiveDataPhase(data, length)) {
        Fail(op, "read data fail!");
        return false;
    }
    return SecondStatus(op);
}

bool DataOut(const Operation& op, const uint8_t* data, uint32_t length)
{
    if (!SendDataPhase(data, length)) {
        Fail(op, WriteFailText(op));
        return false;
    }
    return SecondStatus(op);
}

bool TestUnitReady(const uint8_t* cdb, uint32_t cdbLength)
{
    // Between a READ and the next SCAN or link the unit is reported ready without touching the
    // bridge, since the steps below close and reopen the device and would disturb an image
    // transfer.
    if (g_usb.reading)
        return true;
    // Each real test starts from a freshly opened bridge and a checked identity. If either fails,
    // no status has been read and lastStatus is still 0, so RunCommand answers failure at once
    // instead of retrying as for BUSY.
    CloseBridgeDevice();
    if (!InitBridge()) {
        ShowBoxNoOwner("Please plug PV8630", "NOTE");
        return false;
    }
    if (!CheckIdentity())
        return false;
    return CommandAndStatus({"TestUnitReady", DataKind::None}, cdb, cdbLength, true);
}

bool RequestSense(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    const Operation op = {"RequestSense", DataKind::In};
    const bool ok = CommandAndStatus(op, cdb, cdbLength) && DataIn(op, data, length);
    // A shading report: sense key 9 with 80/02; its geometry in bytes 24-30,
    // taken only when the buffer holds them.
    if (data != nullptr && length >= kSenseShadingEnd && data[0] == 0x70 && (data[2] & 0x0F) == kSenseKeyButton &&
        data[12] == 0x80 && data[13] == 0x02) {
        // Line length is a 32-bit value in bytes 24-27, the line count 16 bits in 28-29 and the
        // kind byte 30, high byte first. DumpShading and DumpShadingBitmap work from these three
        // values.
        g_usb.shadingLineLength = ReadBe32(data + 24);
        g_usb.shadingLines = ReadBe16(data + 28);
        g_usb.shadingKind = data[30];
    }
    return ok;
}

bool Inquiry(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    const Operation op = {"Inquiry", DataKind::In};
    const bool ok = CommandAndStatus(op, cdb, cdbLength) && DataIn(op, data, length);
    // The buffer must reach past the byte that is read: 155 bytes for the line count, 131 for the
    // gamma bit. A later shading report in RequestSense replaces this one-byte count with its
    // 16-bit one.
    if (data != nullptr && length > kInquiryShadingLinesByte)
        g_usb.shadingLines = data[kInquiryShadingLinesByte];
    if (data != nullptr && length > kInquiryShortGammaByte)
        g_usb.shortGamma = (data[kInquiryShortGammaByte] & kShortGammaBit) != 0;
    return ok;
}

bool Scan(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    // SCAN has texts for its command and first status only; its window
    // list's phases show their own.
    const Operation op = {"Scan", DataKind::None};
    // Cleared before the command goes out, so even a refused SCAN lets TEST UNIT READY reach the
    // scanner again and makes the next image dump start a new file.
    g_usb.reading = false;
    if (!CommandAndStatus(op, cdb, cdbLength))
        return false;
    // With no window list announced in byte 4, or no data to send, the command is finished after
    // its first status. Otherwise the list goes out and a second status decides.
    if (cdb[4] == 0 || data == nullptr || length == 0)
        return true;
    uint8_t status = 0xFF;
    return SendDataPhase(data, length) && ReceiveStatusPhase(&status, 1) && status == kStatusGood;
}

void DumpShading(const uint8_t* data, uint32_t length)
{
    // Kind 1 is written as a bitmap using the stored line geometry; other kinds are dumped byte
    // for byte.
    if (g_usb.shadingKind == 1)
        DumpShadingBitmap(data, length);
    else
        DumpRaw(g_usb.shadingDumpFile, data, length);
}

bool Read(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    const Operation op = {"Read", DataKind::In};
    bool ok = CommandAndStatus(op, cdb, cdbLength);
    if (ok && !ReceiveImagePhase(data, length)) {
        Fail(op, "read data fail!");
        ok = false;
    }
    bool statusDone = false;
    // statusDone records that a status byte arrived, and ok that it was GOOD. The dumps below
    // depend on the first, so data that came with a CHECK CONDITION is still written.
    if (ok) {
        uint8_t status = 0xFF;
        statusDone = ReceiveStatusPhase(&status, 1);
        if (!statusDone)
            Fail(op, "read data status fail!");
        ok = statusDone && status == kStatusGood;
    }
    if (statusDone && data != nullptr) {
        if (cdb[2] == kDataTypeImage && ReadSetting("DumpImage", 0) != 0)
            DumpRaw(g_usb.imageDumpFile, data, length);
        else if (cdb[2] == kDataTypeShading && ReadSetting("DumpShading", 0) != 0)
            DumpShading(data, length);
    }
    // Set after the dumps because DumpRaw uses the flag to choose between creating and appending.
    // From here TestUnitReady answers without the bridge.
    g_usb.reading = true;
    return ok;
}

// Fills the three gamma tables behind the header with flat values.
void AssignFlatGamma(const uint8_t* cdb, uint8_t* data, uint32_t length)
{
    const int values[3] = {ReadSetting("GammaR", 0), ReadSetting("GammaG", 127), ReadSetting("GammaB", 255)};
    // Bytes per table, not entries. Send has checked that the header is there, so the subtraction
    // cannot wrap: 774 bytes give three tables of 256.
    const uint32_t n = (length - kGammaHeader) / 3;
    const bool bytes = cdb[4] == 1;
    for (uint32_t t = 0; t < 3; ++t) {
        uint8_t* table = data + kGammaHeader + t * n;
        if (bytes) {
            std::memset(table, uint8_t(values[t]), n);
            continue;
        }
        // Testing i + 1 keeps the two-byte write inside the table when n is odd.
        for (uint32_t i = 0; i + 1 < n; i += 2)
            WriteBe16(table + i, uint16_t(values[t]));
    }
}

// Left shift applied to two-byte entries for each output code; the higher codes need less. With
// code 8 the shift is 4, so an entry of 0x0FFF becomes 0xFFF0. Codes not listed leave the entry as
// it is.
unsigned ShiftOfOutputCode(uint8_t code)
{
    switch (code) {
    case 2: return 7;
    case 4: return 6;
    case 8: return 4;
    case 16: return 2;
    default: return 0;
    }
}

// Reduces tables of more than 257 entries to 257 in place; answers the new
// length. Tables that do not fit the data, and entry counts that are not a
// multiple of 256, stay as they are.
uint32_t ShortenGamma(uint8_t* data, uint32_t length)
{
    // The low two bits of the first header byte count the tables, so 0 to 3; with 0 the division
    // below must not be reached.
    const uint32_t tables = data[0] & 0x03;
    if (tables == 0 || data[2] == 1)
        return length;
    const uint32_t entrySize = data[4] == 1 ? 1 : 2;
    const uint32_t perTable = (length - kGammaHeader) / tables;
    const uint32_t entries = perTable / entrySize;
    if (entries <= kShortGammaEntries || entries % 256 != 0)
        return length;
    // The step is in bytes. Three tables of 1024 two-byte entries make 6150 bytes: perTable is
    // 2048 and the step 8, so every fourth entry is kept, and the new length is 6 + 3 * 257 * 2 =
    // 1548.
    const uint32_t step = perTable / 256;
    const unsigned shift = ShiftOfOutputCode(data[4]);
    uint32_t written = 0;
    for (uint32_t t = 0; t < tables; ++t) {
        // Reducing in place works because the tables shrink: in that example the second table is
        // read from offset 2048 and written to 514 behind the header, so writing does not overtake
        // the reading.
        const uint8_t* source = data + kGammaHeader + uint64_t(t) * perTable;
        uint8_t* out = data + kGammaHeader + uint64_t(t) * kShortGammaEntries * entrySize;
        written = 0;
        for (uint32_t at = 0; at < perTable; at += step, ++written) {
            if (entrySize == 1)
                out[written] = source[at];
            else
                WriteBe16(out + 2 * written, uint16_t(ReadBe16(source + at) << shift));
        }
        // Sampling at even steps stops short of the table's end: with 1024 entries the last sample
        // is entry 1020. The final entry, 1023, is added as the 257th so the curve keeps its end
        // value.
        if (written == 256) {
            if (entrySize == 1)
                out[written] = source[perTable - 1];
            else
                WriteBe16(out + 2 * written, uint16_t(ReadBe16(source + perTable - 2) << shift));
            ++written;
        }
    }
    return kGammaHeader + tables * written * entrySize;
}

bool Send(uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    const Operation op = {"Send", DataKind::Out};
    // The command block's transfer length, never past the data given.
    const uint32_t transfer = data == nullptr ? 0 : std::min(ReadBe24(cdb + 6), length);
    // The six header bytes are skipped, as the dump wants shading lines only.
    if (cdb[2] == kDataTypeShading && transfer >= kGammaHeader && ReadSetting("DumpShading", 0) != 0)
        DumpShading(data + kGammaHeader, transfer - kGammaHeader);
    // The gamma changes come before the command phase because a shortened table also changes the
    // transfer length in the command block. The tables are edited in the caller's buffer.
    if (cdb[2] == kDataTypeGamma && transfer >= kGammaHeader) {
        if (ReadSetting("AssignFlatGamma", 0) != 0)
            AssignFlatGamma(cdb, data, transfer);
        if (g_usb.shortGamma) {
            const uint32_t shortened = ShortenGamma(data, transfer);
            if (shortened != transfer) {
                // Command block and data phase must agree on the size, so the new length goes into
                // bytes 6-8 and into the local length passed to DataOut.
                WriteBe24(cdb + 6, shortened);
                length = shortened;
            }
        }
    }
    if (!CommandAndStatus(op, cdb, cdbLength))
        return false;
    return DataOut(op, data, length);
}

bool CommandAndStatusOnly(const char* name, const uint8_t* cdb, uint32_t cdbLength)
{
    return CommandAndStatus({name, DataKind::None}, cdb, cdbLength);
}

// One attempt of an operation; false when a phase failed or a status was
// not GOOD.
bool RunOperation(uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    switch (cdb[0]) {
    case kOpTestUnitReady:
        return TestUnitReady(cdb, cdbLength);
    case kOpRequestSense:
        return RequestSense(cdb, cdbLength, data, length);
    case kOpInquiry:
        return Inquiry(cdb, cdbLength, data, length);
    case kOpReserveUnit:
        return CommandAndStatusOnly("ReserveUnit", cdb, cdbLength);
    case kOpReleaseUnit:
        return CommandAndStatusOnly("ReleaseUnit", cdb, cdbLength);
    case kOpScan:
        return Scan(cdb, cdbLength, data, length);
    case kOpSetWindow: {
        const Operation op = {"SetWindow", DataKind::Out};
        return CommandAndStatus(op, cdb, cdbLength) && DataOut(op, data, length);
    }
    case kOpRead:
        return Read(cdb, cdbLength, data, length);
    case kOpSend:
        return Send(cdb, cdbLength, data, length);
    case kOpObjectPosition:
        return CommandAndStatusOnly("ObjectPosition", cdb, cdbLength);
    // Reached through PowerSaving only; IsEmulated does not list this code, so RunCommand turns it
    // away.
    case kOpLamp:
        return CommandAndStatusOnly("PowerSaving", cdb, cdbLength);
    default:
        return false;
    }
}

// The codes RunCommand passes on to RunOperation. An operation added there must be listed here
// too, or callers of RunCommand get a failure before the bridge is touched.
bool IsEmulated(uint8_t opcode)
{
    switch (opcode) {
    case kOpTestUnitReady: case kOpRequestSense: case kOpInquiry: case kOpReserveUnit: case kOpReleaseUnit:
    case kOpScan: case kOpSetWindow: case kOpRead: case kOpSend: case kOpObjectPosition:
        return true;
    default:
        return false;
    }
}

// One operation with its start and duration logged.
bool TimedOperation(uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length)
{
    const uint32_t start = bridge_io::TickCount();
    char text[64];
    if (g_usb.logging) {
        std::snprintf(text, sizeof text, "\r\nStart time : %d ms", int(start));
        AppendLog(text);
    }
    bool ok;
    {
        // Shown once over the operation's phases.
        WaitCursor cursor;
        ok = RunOperation(cdb, cdbLength, data, length);
    }
    if (g_usb.logging) {
        // The subtraction is unsigned, so the duration stays right when the tick count wraps
        // between the two readings.
        std::snprintf(text, sizeof text, "\r\nTime wasted: %d ms\r\n", int(bridge_io::TickCount() - start));
        AppendLog(text);
    }
    return ok;
}

// Turns an attempt into the caller's answer. A failed phase leaves the last status that did
// arrive: a data phase that breaks after a GOOD first status gives kAnswerFailure, not a check
// condition.
WORD AnswerOf(bool ok)
{
    if (ok)
        return kAnswerGood;
    return g_usb.lastStatus == kStatusCheckCondition ? kAnswerCheckCondition : kAnswerFailure;
}

// Writes the module's settings after a link: "PortType" and the mapped
// "PortAddr".
void WritePortSettings()
{
    const int port = ReadSetting("PortAddr", 999);
    // Only 1 and 3 are kept; other values, including the default 999 for a missing setting, become
    // "2".
    const char* mapped = port == 1 ? "1" : port == 3 ? "3" : "2";
    WriteSetting("PortType", "2");
    WriteSetting("PortAddr", mapped);
}

}  // namespace

WORD RunCommand(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t dataLength)
{
    if (!g_usb.linked || cdb == nullptr || cdbLength == 0)
        return kAnswerFailure;
    // Answered without any bridge traffic, though only while the scanner is linked.
    if (cdb[0] == kOpSendDiagnostic)
        return kAnswerGood;
    if (!IsEmulated(cdb[0]))
        return kAnswerFailure;
    // SEND writes its new transfer length into the caller's block.
    uint8_t* block = const_cast<uint8_t*>(cdb);
    const uint32_t start = bridge_io::TickCount();
    for (;;) {
        // Cleared for each attempt; otherwise a phase failure after a BUSY attempt would still
        // look like BUSY and be retried.
        g_usb.lastStatus = 0;
        const bool ok = TimedOperation(block, cdbLength, data, dataLength);
        // BUSY alone leads to another attempt. Success, check conditions and transport failures
        // return straight away.
        if (ok || g_usb.lastStatus != kStatusBusy)
            return AnswerOf(ok);
        // Tested between attempts only, so one already running is not cut short. Measured from the
        // first attempt, with 400 ms between tries, the limit allows at most about 750 of them.
        if (bridge_io::TickCount() - start >= kBusyLimitMs)
            return kAnswerFailure;
        bridge_io::Sleep(kBusyRetryMs);
    }
}

// A single attempt with no BUSY retry, bypassing RunCommand and its opcode filter, which would
// refuse the lamp command. lastStatus is cleared here since RunCommand does not do it on this
// path.
bool PowerSaving(const uint8_t* cdb, uint32_t cdbLength)
{
    g_usb.lastStatus = 0;
    return TimedOperation(const_cast<uint8_t*>(cdb), cdbLength, nullptr, 0);
}

// ---- exports ---------------------------------------------------------------

extern "C" BOOL __stdcall IsScannerLinked(DWORD, DWORD, DWORD, DWORD)
{
    ReadLinkSettings();
    ShowBox("To CheckScannerExist", kCaptionLink);
    CloseBridgeDevice();
    // Cleared before the first step that can fail, so the early returns below leave the module
    // unlinked and RunCommand refusing commands.
    g_usb.linked = false;
    if (!InitBridge()) {
        AppendLog("\r\nOpen USB fail!\r\n");
        return FALSE;
    }
    if (!CheckIdentity()) {
        AppendLog("\r\nVid Pid error!\r\n");
        return FALSE;
    }
    if (ResetFirmware() == 0) {
        AppendLog("\r\nReset fail!\r\n");
        return FALSE;
    }
    WritePortSettings();
    // RunCommand rejects commands while unlinked, so the flag has to be set before the trial
    // command. The reading flag is cleared for the same trial, or TestUnitReady would answer
    // without asking the scanner.
    g_usb.linked = true;
    g_usb.reading = false;
    const uint8_t testUnitReady[6] = {};
    // A check condition still counts as linked: the scanner answered. Only kAnswerFailure, which
    // includes a scanner BUSY past the limit, takes the link back.
    if (RunCommand(testUnitReady, sizeof testUnitReady, nullptr, 0) == kAnswerFailure) {
        g_usb.linked = false;
        return FALSE;
    }
    return TRUE;
}

// Despite the const pointer, a gamma SEND may change the transfer length in the caller's command
// block and shorten the tables in its data, so both must be writable memory.
extern "C" WORD __stdcall SimulateSCSICommand(const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength)
{
    return RunCommand(cdb, cdbLength, data, dataLength);
}

extern "C" DWORD __stdcall SetStartReadParameter(DWORD, DWORD, DWORD third)
{
    return third;
}

extern "C" int __stdcall GetLampStatus()
{
    return 1;
}

extern "C" int __stdcall SetLampStatus(int state)
{
    // Byte 3 carries the switch: 0x80 for a nonzero state, 0 otherwise.
    const uint8_t cdb[10] = {kOpLamp, 0, 0, uint8_t(state ? 0x80 : 0), 0, 0, 0, 0, 0, 0};
    return PowerSaving(cdb, sizeof cdb) ? 1 : 0;
}

extern "C" BYTE __stdcall IsButtonPressed()
{
    const uint8_t testUnitReady[6] = {};
    // Sense data is fetched only when the scanner raises a check condition. While an image is
    // being read the test answers good, so the result is 0.
    if (RunCommand(testUnitReady, sizeof testUnitReady, nullptr, 0) != kAnswerCheckCondition)
        return 0;
    // The 33 bytes asked for also cover bytes 24-30, so RequestSense can pick up a shading report
    // during this poll.
    const uint8_t requestSense[6] = {kOpRequestSense, 0, 0, 0, uint8_t(kButtonSenseLength), 0};
    uint8_t sense[kButtonSenseLength] = {};
    if (RunCommand(requestSense, sizeof requestSense, sense, sizeof sense) != kAnswerGood)
        return 0;
    // Shading reports share sense key 9 but carry 0x80 in byte 12; demanding 0 there keeps them
    // from being returned as a button.
    if (sense[0] == 0x70 && (sense[2] & 0x0F) == kSenseKeyButton && sense[12] == 0)
        return sense[13];
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    g_instance = instance;
    return TRUE;
}
