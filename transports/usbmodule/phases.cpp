// The phase loops over the handshake primitives, the image read and the
// command log.
#include <cstdio>
#include <string>

#include "usbmodule.h"

namespace {

constexpr uint32_t kPhaseWindow = 30000;
// An image gets one second for its first transfer to succeed; a success opens a five-second
// window.
constexpr uint32_t kFirstImageWindow = 1000;
constexpr uint32_t kImageWindow = 5000;
constexpr uint32_t kBytesPerLogLine = 16;

uint32_t Now() { return bridge_io::TickCount(); }

// Start and length of the current window live in g_usb, so a later call replaces the window of the
// phase before it.
void StartPhase(uint32_t window)
{
    g_usb.phaseStart = Now();
    g_usb.phaseWindow = window;
}

// Repeats a primitive until it is done (1), fails (0) or the phase's
// window has passed; negative answers are tried again.
template <typename Primitive>
bool RunPhase(Primitive primitive, const char* failureText)
{
    WaitCursor cursor;
    StartPhase(kPhaseWindow);
    bool done = false;
    // The unsigned difference survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The window
    // is tested before each attempt only, so a slow primitive may end after it.
    while (Now() - g_usb.phaseStart < kPhaseWindow) {
        const int answer = primitive();
        if (answer == 1) {
            done = true;
            break;
        }
        if (answer == 0)
            break;
    }
    if (!done)
        ShowBox(failureText, kCaptionModule);
    return done;
}

// Rate in units of 1024 bytes per second, with the division cut to whole bytes per millisecond
// first: 65536 bytes in 20 ms give 3276, then 3276000 >> 10 = 3199.
void LogRate(const char* format, uint32_t bytes, uint32_t elapsed)
{
    if (!g_usb.logging)
        return;
    // A transfer within one tick counts as one millisecond.
    const uint64_t rate = (uint64_t(bytes) / std::max<uint32_t>(elapsed, 1) * 1000) >> 10;
    char text[64];
    std::snprintf(text, sizeof text, format, int(rate));
    AppendLog(text);
}

// Answers only 0 or 1, so RunPhase makes a single attempt with it; ReceiveImagePhase does its own
// repeating.
int DataInPrimitive(uint8_t* data, uint32_t length)
{
    const uint32_t start = Now();
    if (!BulkTransfer(Direction::In, length, data))
        return 0;
    LogRate("\r\nPV8630_BulkRequest rate = %d K/S", length, Now() - start);
    return 1;
}

}  // namespace

void AppendLog(const char* text)
{
    AppendHexLog(text, nullptr, 0);
}

void AppendHexLog(const char* text, const uint8_t* bytes, uint32_t count)
{
    if (!g_usb.logging || g_usb.logFile.empty())
        return;
    // OPEN_EXISTING means the log file must already be there; without it the entry is dropped
    // silently. Opening and closing for each entry keeps no handle between calls.
    HANDLE file = CreateFileA(g_usb.logFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = text;
    for (uint32_t i = 0; i < count; ++i) {
        char hex[8];
        // Breaks the line before bytes 16, 32 and so on; leaving out i = 0 keeps the first bytes
        // on the line of the text.
        if (i != 0 && i % kBytesPerLogLine == 0)
            line += "\r\n";
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        line += hex;
    }
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
}

bool SendCommandPhase(const uint8_t* cdb, uint32_t length)
{
    // Logged before the phase runs, so a command that fails to go out still appears in the log.
    AppendHexLog("\r\nCommand:", cdb, length);
    return RunPhase([&] { return CommandOut(cdb, length); }, "Send command fail!");
}

bool SendDataPhase(const uint8_t* data, uint32_t length)
{
    AppendHexLog("\r\nSending Data:\r\n", data, length);
    return RunPhase(
        [&] {
            const uint32_t start = Now();
            // A failed bulk write answers 0, which ends the phase at once instead of using up its
            // 30 seconds.
            if (!BulkTransfer(Direction::Out, length, const_cast<uint8_t*>(data)))
                return 0;
            LogRate("\r\nBulkWrite rate = %d K/S", length, Now() - start);
            return 1;
        },
        "Send data fail!");
}

bool ReceiveStatusPhase(uint8_t* status, uint32_t length)
{
    const bool done = RunPhase([&] { return StatusIn(status, length); }, "Receive status fail!");
    // Stored only when a status really arrived. RunCommand's BUSY retry and AnswerOf both depend
    // on this value.
    if (done)
        g_usb.lastStatus = status[0];
    AppendHexLog("\r\nStatus:", status, done ? length : 0);
    return done;
}

bool ReceiveDataPhase(uint8_t* data, uint32_t length)
{
    const bool done = RunPhase([&] { return DataInPrimitive(data, length); }, "Receive data fail!");
    // After a failure the count is 0, so the buffer's undefined contents stay out of the log.
    AppendHexLog("\r\nReceived Data:\r\n", data, done ? length : 0);
    return done;
}

bool ReceiveImagePhase(uint8_t* data, uint32_t length)
{
    // A configured read length never reaches past the caller's buffer.
    uint32_t total = length;
    // Zero or a negative setting means the full length. A smaller one ends the read early, still
    // as a success, and leaves the rest of the buffer untouched.
    const int configured = ReadSetting("ReadLength", 0);
    if (configured > 0)
        total = std::min(uint32_t(configured), length);

    WaitCursor cursor;
    uint32_t done = 0;
    StartPhase(kFirstImageWindow);
    while (done < total) {
        const uint32_t remaining = total - done;
        // Each request asks for everything that remains, so one success completes the image. A
        // failure shows its box and is tried again until the current window has passed. A total of
        // 0 skips the loop and succeeds.
        if (DataInPrimitive(data + done, remaining) == 1) {
            done += remaining;
            StartPhase(kImageWindow);
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, "Request length=0x%x,received length=0x%x", remaining, 0u);
        ShowBox(text, kCaptionModule);
        if (Now() - g_usb.phaseStart > g_usb.phaseWindow)
            break;
    }
    if (done < total) {
        ShowBox("Receive image fail!", kCaptionModule);
        return false;
    }
    return true;
}
