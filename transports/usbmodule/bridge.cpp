// The PV8630 bridge: device and pipes, control requests, registers, the
// firmware's handshakes and the bulk transfers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "usbmodule.h"
#include "usbmodule_ids.h"

namespace {

constexpr char kDeviceName[] = "\\\\.\\PV8630000";
constexpr char kPipeIn[] = "\\PIPE01";
constexpr char kPipeOut[] = "\\PIPE00";
constexpr char kPipeIn95[] = "\\0\\0\\0\\1";
constexpr char kPipeOut95[] = "\\0\\0\\0\\0";
constexpr int kDevices = 10;
constexpr int kAttempts = 4;
constexpr int kStatusAttempts = 3;
constexpr int kClearingPasses = 10;
constexpr uint32_t kDefaultMaxTransfer = 0xFFC0;
// A 65472-byte chunk, the default maximum, is read as 65280 bytes and then 192.
constexpr uint32_t kPipePiece = 0xFF00;
constexpr uint32_t kShortfallLimit = 128;

constexpr uint32_t kReadRegister = 0x220168;
constexpr uint32_t kWriteRegister = 0x22016C;
constexpr uint32_t kBulkInLength = 0x220170;
constexpr uint32_t kBulkOutLength = 0x220174;
constexpr uint32_t kBulkSetup = 0x220178;
constexpr uint32_t kDeviceStatus = 0x220194;
constexpr uint32_t kTransferredCount = 0x220198;
constexpr uint32_t kDeviceIds = 0x22019C;
constexpr uint32_t kMaxTransfer = 0x2201E0;

// Callers pass an index, not a register number: index 5 reaches register 3, the mode register,
// while 0 and 4 both reach register 0.
constexpr uint8_t kRegisterOfIndex[] = {0, 4, 2, 1, 0, 3, 5};
constexpr uint8_t kRegisterMode = 3;

// Reset texts, shown in boxes by the link test and logged by the command phase.
constexpr char kWaitIdleTimeOut[] = "Wait Idle mode time out!";
constexpr char kWaitEnableTimeOut[] = "Wait USB enable time out";
constexpr char kClearFault[] = "Reset clear status: nFault not low!";
constexpr char kWaitFaultTimeOut[] = "Reset request: wait nFault high time out";

uint32_t Get32(const uint8_t* p)
{
    // Low byte first: 78 56 34 12 gives 0x12345678. The casts come before the shifts so that a
    // high top byte does not shift into an int's sign.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 8-byte request record; input words at 0 and 2, status at 4.
struct BridgeRecord {
    uint8_t bytes[8];
};
static_assert(sizeof(BridgeRecord) == 8);

// One control request: open, send, close. False when it was not sent.
bool SendOnce(uint32_t code, uint16_t word0, uint16_t word1, BridgeRecord* record)
{
    *record = BridgeRecord{{uint8_t(word0), uint8_t(word0 >> 8), uint8_t(word1), uint8_t(word1 >> 8), 0, 0, 0, 0}};
    // Lowered before anything can fail. A successful send does not raise it again; the callers do
    // that once they have judged the status.
    g_usb.lastRequestOk = false;
    if (!OpenBridgeDevice())
        return false;
    const bool sent = bridge_io::Control(g_usb.device, code, record->bytes);
    // The device is closed even if it was open before the call, so no caller may hold it open
    // across a control request.
    CloseBridgeDevice();
    return sent;
}

bool SendWithAttempts(uint32_t code, uint16_t word0, uint16_t word1, BridgeRecord* record)
{
    // Only a request that was not sent is repeated here. A status other than 0 counts as sent and
    // is left to the caller.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (SendOnce(code, word0, word1, record))
            return true;
    }
    return false;
}

// Mode writes also retry a driver status other than 0.
void WriteModeRegister(uint8_t value)
{
    BridgeRecord record;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!SendOnce(kWriteRegister, value, kRegisterMode, &record))
            continue;
        if (Get32(record.bytes + 4) == 0) {
            g_usb.lastRequestOk = true;
            return;
        }
        QueryDeviceStatus();
        // The query above raises the flag when the device answers 0, which would hide the failed
        // write. After the fourth failure the flag therefore stays false.
        g_usb.lastRequestOk = false;
    }
}

uint8_t ReadStatusLines()
{
    // A failed request gives 0xFF, which reads as every line set; lastRequestOk tells the two
    // apart.
    return ReadBridgeRegister(kIndexStatus);
}

bool LinesMatch(uint8_t lines, uint8_t mask, bool set)
{
    // A mixed state matches neither form: with mask 0x18, lines of 0x08 are neither all set nor
    // all clear.
    return set ? (lines & mask) == mask : (lines & mask) == 0;
}

// Polls the status register until the lines in mask are all set (or all
// clear); false when limitMs pass first.
bool WaitLines(uint8_t mask, bool set, uint32_t limitMs)
{
    const uint32_t start = bridge_io::TickCount();
    for (;;) {
        // The lines are read before the clock is checked, so even a limit of 0 gets one look. The
        // unsigned difference below also holds across a wrap of the tick count.
        if (LinesMatch(ReadStatusLines(), mask, set))
            return true;
        if (bridge_io::TickCount() - start > limitMs)
            return false;
    }
}

// A negative answer needs the bridge to have answered the last request.
int Failure(int code)
{
    // The handshakes thus have three outcomes: 1 for success, a negative code when the firmware
    // did not follow, and 0 when the bridge itself did not answer.
    return g_usb.lastRequestOk ? code : 0;
}

// Reports a handshake text: a box in the link test, a log line in a phase.
using Report = void (*)(const char* text);

void ReportBox(const char* text)
{
    ShowBox(text, kCaptionModule);
}

void ReportLog(const char* text)
{
    if (!g_usb.logging)
        return;
    AppendLog(("\r\n" + std::string(text) + "\r\n").c_str());
}

void ReportLogLine(const char* text)
{
    if (g_usb.logging)
        AppendLog(("\r\n" + std::string(text)).c_str());
}

// The clearing step: a data register read in bulk mode; answers the lines.
uint8_t ClearFirmware(Report report)
{
    WriteModeRegister(kModeBulk);
    BridgeIoControl(kBulkSetup, 0, 0);
    // The value is dropped; the read itself is the step. Normal mode is restored before the lines
    // are sampled, and a fault still high is only reported, as the callers decide from the
    // returned lines.
    ReadBridgeRegister(kIndexData);
    WriteModeRegister(kModeNormal);
    const uint8_t lines = ReadStatusLines();
    if (lines & kLineFault)
        report(kClearFault);
    return lines;
}

// Raises the request and waits for nFault: the firmware's reset.
int RequestReset(Report report, const char* timeOutText)
{
    WriteBridgeRegister(kIndexControl, kControlRequest);
    if (!WaitLines(kLineFault, true, g_usb.waitReset)) {
        report(timeOutText);
        return Failure(-1);
    }
    WriteBridgeRegister(kIndexControl, kControlRest);
    return 1;
}

// Raises the request from idle and waits for the USB enable line.
int RequestUsbMode(Report report, const char* timeOutText)
{
    WriteBridgeRegister(kIndexControl, kControlRequest);
    if (!WaitLines(kLineUsbEnable, true, g_usb.waitUsbEnable)) {
        report(timeOutText);
        // The request is lowered on this path too, so it is not left raised. Failure then judges
        // this write, the last request sent.
        WriteBridgeRegister(kIndexControl, kControlRest);
        return Failure(-3);
    }
    WriteBridgeRegister(kIndexControl, kControlRest);
    return 1;
}

bool FailTransfer()
{
    // Callers must have closed the device first, since these requests open and close it
    // themselves. The constant false lets them return this call directly.
    BridgeIoControl(kTransferredCount, 0, 0);
    QueryDeviceStatus();
    ShowBox("Please close the application that controls your speaker and scan again.", " Note! ");
    return false;
}

// Milliseconds left of the running phase's window, for Windows 95 waits.
uint32_t PhaseTimeLeft()
{
    const uint32_t spent = bridge_io::TickCount() - g_usb.phaseStart;
    // With a window of 5000 and 1200 spent, 3800 remain. Past the window the answer is 0 instead
    // of a wrapped, huge wait.
    return spent < g_usb.phaseWindow ? g_usb.phaseWindow - spent : 0;
}

// Reads one chunk from the bulk-in pipe; the count of the last read call
// and what that call asked for.
bool ReadChunk(uint8_t* buffer, uint32_t length, uint32_t* asked, uint32_t* count)
{
    if (g_usb.windows95) {
        *asked = length;
        return bridge_io::ReadOverlapped(g_usb.pipeIn, buffer, length, count, PhaseTimeLeft());
    }
    uint32_t done = 0;
    do {
        *asked = std::min(length - done, kPipePiece);
        *count = 0;
        // A piece that comes back short ends the loop, so asked and count describe the last piece
        // and not the whole chunk.
        if (!bridge_io::Read(g_usb.pipeIn, buffer + done, *asked, count))
            return false;
        done += *asked;
    } while (done < length && *count == *asked);
    return true;
}

bool BulkIn(uint32_t length, uint8_t* buffer)
{
    BridgeIoControl(kBulkSetup, 0, 0);
    // The whole length is announced once, before the first chunk, split into low and high words:
    // 0x12345 goes as 0x2345 and 1.
    BridgeIoControl(kBulkInLength, uint16_t(length), uint16_t(length >> 16));
    for (uint32_t done = 0; done < length;) {
        // With the default limit of 65472, a length of 100000 is read as 65472 and then 34528.
        const uint32_t chunk = std::min(g_usb.maxTransfer, length - done);
        g_usb.lastRequestOk = false;
        if (!OpenBridgeDevice())
            return false;
        uint32_t asked = 0, count = 0;
        const bool read = ReadChunk(buffer + done, chunk, &asked, &count);
        // Closed before the result is looked at, because every path that follows may send control
        // requests.
        CloseBridgeDevice();
        if (!read)
            return FailTransfer();
        // A read that succeeded with no count is checked against the bridge's own count, which
        // comes in the status's place. If that request fails, the zeroed record still gives 0 and
        // the transfer fails.
        if (count == 0) {
            uint8_t record[8] = {};
            BridgeIoControl(kTransferredCount, 0, 0, record);
            count = Get32(record + 4);
            if (count == 0)
                return FailTransfer();
        }
        // The first test keeps the subtraction from wrapping. Of 192 asked, 65 received is 127
        // short and passes, while 64 is 128 short and fails.
        if (count > asked || asked - count >= kShortfallLimit)
            return FailTransfer();
        if (count < asked)
            QueryDeviceStatus();
        // Set after the query above, which may have left the flag false although the chunk was
        // accepted.
        g_usb.lastRequestOk = true;
        done += chunk;
        if (chunk < g_usb.maxTransfer)
            break;
    }
    return true;
}

bool BulkOut(uint32_t length, const uint8_t* buffer)
{
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = std::min(g_usb.maxTransfer, length - done);
        // Unlike reading, each chunk has its own setup and length. Both requests close the device,
        // so they must precede the open for the pipe.
        BridgeIoControl(kBulkSetup, 0, 0);
        BridgeIoControl(kBulkOutLength, uint16_t(chunk), uint16_t(chunk >> 16));
        g_usb.lastRequestOk = false;
        if (!OpenBridgeDevice())
            return false;
        uint32_t count = 0;
        const bool written = g_usb.windows95
                                 ? bridge_io::WriteOverlapped(g_usb.pipeOut, buffer + done, chunk, &count, PhaseTimeLeft())
                                 : bridge_io::Write(g_usb.pipeOut, buffer + done, chunk, &count);
        CloseBridgeDevice();
        // Writing tolerates no shortfall: a single missing byte fails the transfer.
        if (!written || count != chunk)
            return FailTransfer();
        g_usb.lastRequestOk = true;
        done += chunk;
        if (chunk < g_usb.maxTransfer)
            break;
    }
    return true;
}

// Windows (not NT) with minor version 0.
bool IsWindows95()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // The platform test is needed because NT 4.0 also has minor version 0; Windows 98 and Me are
    // excluded by their minor versions, 10 and 90.
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && info.dwMinorVersion == 0;
}

}  // namespace

bool OpenBridgeDevice()
{
    if (g_usb.open)
        return true;
    char name[sizeof kDeviceName] = {};
    for (int n = 0; n < kDevices && g_usb.device == bridge_io::kNoHandle; ++n) {
        std::memcpy(name, kDeviceName, sizeof kDeviceName);
        // The size includes the terminator, so this index is the last digit. The names run from
        // PV8630000 to PV8630009 and the first that opens is kept.
        name[sizeof kDeviceName - 2] = char('0' + n);
        g_usb.device = bridge_io::Open(name, false);
    }
    if (g_usb.device == bridge_io::kNoHandle)
        return false;
    const std::string device = name;
    g_usb.pipeIn = bridge_io::Open((device + (g_usb.windows95 ? kPipeIn95 : kPipeIn)).c_str(), g_usb.windows95);
    if (g_usb.pipeIn != bridge_io::kNoHandle)
        g_usb.pipeOut = bridge_io::Open((device + (g_usb.windows95 ? kPipeOut95 : kPipeOut)).c_str(), g_usb.windows95);
    if (g_usb.pipeIn == bridge_io::kNoHandle || g_usb.pipeOut == bridge_io::kNoHandle) {
        // Gives back whatever did open, so a failure leaves no handle behind and the next call
        // starts from nothing.
        CloseBridgeDevice();
        return false;
    }
    g_usb.open = true;
    return true;
}

void CloseBridgeDevice()
{
    // Each handle is tested by itself, so this also serves a partly opened device or one already
    // closed. The pipes go before the device they belong to.
    for (bridge_io::Handle* h : {&g_usb.pipeIn, &g_usb.pipeOut, &g_usb.device}) {
        if (*h != bridge_io::kNoHandle)
            bridge_io::Close(*h);
        *h = bridge_io::kNoHandle;
    }
    g_usb.open = false;
}

uint8_t BridgeIoControl(uint32_t code, uint16_t word0, uint16_t word1, uint8_t output[8])
{
    BridgeRecord record;
    // On failure output is left untouched, so callers zero their records first. The returned 0xFF
    // can also be real data, and only lastRequestOk settles which it is.
    if (!SendWithAttempts(code, word0, word1, &record))
        return 0xFF;
    // The id and count requests answer in the status's place.
    const bool answersStatus = code != kDeviceIds && code != kTransferredCount;
    if (answersStatus && Get32(record.bytes + 4) != 0) {
        QueryDeviceStatus();
        QueryDeviceStatus();
        // The queries may have raised the flag, but it must describe the request that failed.
        g_usb.lastRequestOk = false;
        return 0xFF;
    }
    g_usb.lastRequestOk = true;
    if (output != nullptr)
        std::memcpy(output, record.bytes, sizeof record.bytes);
    return record.bytes[0];
}

uint8_t ReadBridgeRegister(uint8_t index)
{
    // An index outside the table sends nothing and leaves lastRequestOk as it was.
    if (index >= sizeof kRegisterOfIndex)
        return 0;
    return BridgeIoControl(kReadRegister, 0, kRegisterOfIndex[index]);
}

void WriteBridgeRegister(uint8_t index, uint8_t value)
{
    if (index >= sizeof kRegisterOfIndex)
        return;
    if (kRegisterOfIndex[index] == kRegisterMode) {
        // The mode register takes this path for its retries on a bad status, which the ordinary
        // write lacks.
        WriteModeRegister(value);
        return;
    }
    BridgeIoControl(kWriteRegister, value, kRegisterOfIndex[index]);
}

bool QueryDeviceStatus()
{
    uint32_t status = 0;
    for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
        BridgeRecord record;
        // SendOnce is used directly because BridgeIoControl calls this function on a bad status,
        // and going through it could recurse.
        if (!SendOnce(kDeviceStatus, 0, 0, &record))
            continue;
        status = Get32(record.bytes + 4);
        if (status == 0) {
            g_usb.lastRequestOk = true;
            return true;
        }
    }
    // If no attempt was sent, status is still 0 and the failure stays silent. Otherwise it holds
    // the last status that was answered.
    if (status != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "!!!!!!! PM8630 RESET : Device Status Failed : ntStatus %lx ",
                      static_cast<unsigned long>(status));
        ShowBoxNoOwner(text, "NOTE1");
    }
    return false;
}

bool InitBridge()
{
    // This comes first because opening the device chooses the pipe names by it.
    g_usb.windows95 = IsWindows95();
    uint8_t record[8] = {};
    BridgeIoControl(kMaxTransfer, 0, 0, record);
    // Zero must not get through: chunks of 0 bytes would never advance the bulk loops, and they
    // would not end.
    g_usb.maxTransfer = g_usb.lastRequestOk && Get32(record) != 0 ? Get32(record) : kDefaultMaxTransfer;
    // A trial open, which shows that the device and both pipes can be reached.
    if (!OpenBridgeDevice())
        return false;
    CloseBridgeDevice();
    if (!QueryDeviceStatus())
        return false;
    WriteBridgeRegister(kIndexControl, kControlRest);
    WriteModeRegister(kModeNormal);
    if (!g_usb.lastRequestOk)
        return false;
    if (g_usb.debug && (ReadStatusLines() & kLineUsbEnable))
        ShowBox("PE is High!", kCaptionLink);
    return true;
}

bool CheckIdentity()
{
    uint8_t record[8] = {};
    BridgeIoControl(kDeviceIds, 0, 0, record);
    // The product id is the low word at byte 0 and the vendor id the low word at byte 4, where
    // other requests have their status.
    return g_usb.lastRequestOk && uint16_t(Get32(record)) == kScannerUsbProductId &&
           uint16_t(Get32(record + 4)) == kScannerUsbVendorId;
}

int ResetFirmware()
{
    WriteModeRegister(kModeNormal);
    // The clearing step may send the reset back to its start; a firmware
    // that keeps doing so is answered as a reset that timed out.
    for (int pass = 0; pass < kClearingPasses; ++pass) {
        if (!(ReadStatusLines() & kLineUsbEnable)) {
            // Both lines must be low before the request, since the next wait looks for the enable
            // line to be high and a line still up would satisfy it at once.
            if (!WaitLines(kLineUsbEnable | kLineFault, false, g_usb.waitIdle)) {
                ReportBox(kWaitIdleTimeOut);
                return Failure(-2);
            }
            const int enabled = RequestUsbMode(ReportBox, kWaitEnableTimeOut);
            if (enabled != 1)
                return enabled;
        }
        if (ReadStatusLines() & kLineFault) {
            const uint8_t lines = ClearFirmware(ReportBox);
            // With both lines low the firmware has left USB mode, so the next pass enables it
            // again before the reset is requested.
            if (!(lines & (kLineUsbEnable | kLineFault)))
                continue;
        }
        return RequestReset(ReportBox, kWaitFaultTimeOut);
    }
    return Failure(-1);
}

// Command block out: the firmware brought to idle, the request raised
// until it enables USB, then the block over the bulk-out pipe.
int CommandOut(const uint8_t* cdb, uint32_t length)
{
    WriteModeRegister(kModeNormal);
    uint8_t lines = ReadStatusLines();
    if (lines & kLineUsbEnable) {
        if (g_usb.logging)
            AppendLog("\r\nF/W in USB mode,to Reset !\r\n");
        bool cleared = false;
        // Clearing replaces the reset only if both lines have dropped; without a fault, or with
        // either line still high, the reset follows.
        if (lines & kLineFault)
            cleared = !(ClearFirmware(ReportLog) & (kLineUsbEnable | kLineFault));
        if (!cleared) {
            const int reset = RequestReset(ReportLogLine, "Reset request: wait nFault high time out!");
            if (reset != 1)
                return reset;
        }
    }
    if (!WaitLines(kLineUsbEnable | kLineFault, false, g_usb.waitIdle)) {
        ReportLogLine(kWaitIdleTimeOut);
        return Failure(-2);
    }
    const int enabled = RequestUsbMode(ReportLogLine, "Wait USB enable time out!");
    if (enabled != 1)
        return enabled;
    // Bulk mode is entered only once the firmware has enabled USB, and is left on here: the next
    // command or reset begins by writing normal mode.
    WriteModeRegister(kModeBulk);
    // The cast only fits the signature shared by both directions; the outward path reads the block
    // through a const pointer. A failed transfer answers 0, like a bridge that does not answer.
    return BulkTransfer(Direction::Out, length, const_cast<uint8_t*>(cdb)) ? 1 : 0;
}

// Status in: both lines high, then the status bytes.
int StatusIn(uint8_t* status, uint32_t length)
{
    if (!WaitLines(kLineUsbEnable | kLineFault, true, g_usb.waitStatus)) {
        ReportLogLine("Get status: wait nFault high time out!");
        return Failure(-1);
    }
    return BulkTransfer(Direction::In, length, status) ? 1 : 0;
}

bool BulkTransfer(Direction direction, uint32_t length, uint8_t* buffer)
{
    // An empty transfer succeeds without touching the bridge or lastRequestOk.
    if (length == 0)
        return true;
    return direction == Direction::In ? BulkIn(length, buffer) : BulkOut(length, buffer);
}
