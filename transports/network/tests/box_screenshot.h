// A user who looks at the first message box of this process before closing
// it: its pixels are taken from the screen, kept and saved as a PNG file.
#pragma once

#include <windows.h>

#include "screen_capture.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct BoxPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;   // 0x00RRGGBB, top row first
    std::string text;
    std::string caption;
};

// Passing an earlier result as crc continues it, because the inversion on entry undoes the one on
// return: Crc32 of b started from Crc32 of a equals that of a and b joined.
inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction turns the low bit into a mask of all ones or all zeros, so the
        // polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// RGB, 8 bits, no filter, the image data in stored (uncompressed) deflate blocks.
inline bool WritePng(const BoxPicture& picture, const std::string& path)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < picture.height; ++y) {
        // Each row starts with its filter type, 0 for none, so a picture of 2 by 1 pixels gives 7
        // bytes.
        raw.push_back(0);
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.pixels[size_t(y) * picture.width + x];
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
        }
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The
    // second condition lets empty data through once, as the stream needs a final block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(uint8_t(n));
        zlib.push_back(uint8_t(n >> 8));
        // The length is followed by its complement, both low byte first; a decoder rejects the
        // block if they disagree.
        zlib.push_back(uint8_t(~n));
        zlib.push_back(uint8_t(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (last)
            break;
    }
    // Adler-32 runs over the unpacked bytes, not the blocks, and is stored high byte first, unlike
    // the lengths above.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib.push_back(uint8_t(adler >> shift));

    // Binary mode matters: text mode would expand each 0x0A byte on Windows and ruin the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto be32 = [&out](uint32_t v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out.write(bytes, 4);
    };
    // The length counts the data alone, while the CRC covers the type and the data.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(uint32_t(data.size()));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        out.write(reinterpret_cast<const char*>(typed.data()), std::streamsize(typed.size()));
        be32(Crc32(typed.data(), typed.size()));
    };
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(reinterpret_cast<const char*>(signature), 8);
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(uint32_t(picture.width) >> (24 - 8 * i));
        header[4 + i] = uint8_t(uint32_t(picture.height) >> (24 - 8 * i));
    }
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    chunk("IHDR", header);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    // Stream errors stick, so a failed open or an earlier failed write still shows here.
    return bool(out);
}

class BoxShooter {
public:
    BoxShooter() : worker([this] { Run(); }) {}
    ~BoxShooter()
    {
        // The worker uses the members until it ends, so it is joined before they go; it may first
        // finish a 20 ms sleep.
        stop = true;
        worker.join();
    }
    BoxShooter(const BoxShooter&) = delete;
    BoxShooter& operator=(const BoxShooter&) = delete;

    // Valid once the box was closed.
    const BoxPicture& Picture() const { return picture; }
    bool Taken() const { return taken; }

private:
    void Run()
    {
        while (!stop && !taken) {
            EnumWindows(Look, reinterpret_cast<LPARAM>(this));
            Sleep(20);
        }
    }
    static BOOL CALLBACK Look(HWND window, LPARAM self)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char cls[32] = {};
        GetClassNameA(window, cls, sizeof cls);
        // "#32770" is the class of all standard dialogs; the control 0xFFFF, a message box's text,
        // tells a box from the others. TRUE goes on to the next window.
        if (process != GetCurrentProcessId() || std::string(cls) != "#32770" || !IsWindowVisible(window) ||
            !GetDlgItem(window, 0xFFFF))
            return TRUE;
        auto* shooter = reinterpret_cast<BoxShooter*>(self);
        // The picture has to be complete before the box is told to close, and taken is set last,
        // so whoever sees it true can read the picture while the worker writes no more.
        shooter->Capture(window);
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        shooter->taken = true;
        return FALSE;
    }
    // Read once the box's own thread has painted it, above the other windows
    // of the shared display.
    void Capture(HWND window)
    {
        // The box's thread answers these text queries, so it must be handling messages. Text
        // beyond 511 characters is cut.
        char text[512] = {};
        GetWindowTextA(GetDlgItem(window, 0xFFFF), text, sizeof text);
        picture.text = text;
        GetWindowTextA(window, text, sizeof text);
        picture.caption = text;
        screen_capture::Capture shot = screen_capture::CaptureWindow(window);
        picture.width = shot.width;
        picture.height = shot.height;
        picture.pixels = std::move(shot.pixels);
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> taken{false};
    BoxPicture picture;
    // Declared last so that the flags and the picture exist before the thread starts using them.
    std::thread worker;
};
