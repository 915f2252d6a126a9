// Drives the file writer through its export, as the data source does.
#pragma once

#include "../gravout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Owns the loaded module. Copying is disabled because two owners would free it twice.
class WriterDll {
public:
    // A missing DLL and a missing export both leave proc_ null, so Ok() covers the two failures.
    explicit WriterDll(const char* name) : module_(LoadLibraryA(name))
    {
        if (module_)
            proc_ = reinterpret_cast<FileFormatProc>(GetProcAddress(module_, "FileFormat"));
    }
    ~WriterDll()
    {
        if (module_)
            FreeLibrary(module_);
    }
    WriterDll(const WriterDll&) = delete;
    WriterDll& operator=(const WriterDll&) = delete;

    bool Ok() const { return proc_ != nullptr; }
    HMODULE Module() const { return module_; }
    // Calls through proc_ without a test, so Ok() has to be true first.
    int operator()(uint32_t command, HFILE file, void* record) const { return proc_(command, file, record); }

private:
    HMODULE module_;
    FileFormatProc proc_ = nullptr;
};

// Full Windows path of a file in the working folder (the drive letter matters).
inline std::string FullPath(const std::string& name)
{
    char path[MAX_PATH];
    GetFullPathNameA(name.c_str(), MAX_PATH, path, nullptr);
    return path;
}

class OutputFile {
public:
    // Replaces an existing file and shares it with nobody, so it cannot be opened again until
    // Close() or the destructor has run.
    explicit OutputFile(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE)
        : path_(path),
          handle_(CreateFileA(path.c_str(), access, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // HFILE is an int. Windows handles carry 32 significant bits, so narrowing loses nothing, and
    // INVALID_HANDLE_VALUE becomes -1.
    HFILE Hfile() const { return static_cast<HFILE>(reinterpret_cast<intptr_t>(handle_)); }
    void Close()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        // Marks the handle as gone, so that a test may close early and the destructor does not
        // close it a second time.
        handle_ = INVALID_HANDLE_VALUE;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    HANDLE handle_;
};

// Returns an empty vector for a missing file as well as for an empty one; a caller cannot tell the
// two apart.
inline Bytes ReadWholeFile(const std::string& path)
{
    Bytes bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    DWORD size = GetFileSize(h, nullptr), read = 0;
    bytes.resize(size);
    if (size)
        ReadFile(h, bytes.data(), size, &read, nullptr);
    CloseHandle(h);
    // Cuts the buffer to what was really read, so a failed or short read leaves no zero padding
    // behind.
    bytes.resize(read);
    return bytes;
}

inline void WriteWholeFile(const std::string& path, const Bytes& bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // With no bytes the write is skipped, but the file has already been created or truncated.
    if (!bytes.empty())
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// A movable global block of RGBQUAD entries, as the data source passes palettes.
class PaletteBlock {
public:
    explicit PaletteBlock(const std::vector<RGBQUAD>& entries)
    {
        // A movable block is known by a handle, not an address, so it has to be locked for the
        // copy. It is unlocked again afterwards, and whoever uses the palette locks it anew.
        block_ = GlobalAlloc(GMEM_MOVEABLE, entries.size() * sizeof(RGBQUAD));
        memcpy(GlobalLock(block_), entries.data(), entries.size() * sizeof(RGBQUAD));
        GlobalUnlock(block_);
    }
    ~PaletteBlock() { GlobalFree(block_); }
    PaletteBlock(const PaletteBlock&) = delete;
    PaletteBlock& operator=(const PaletteBlock&) = delete;
    uint32_t Handle() const { return uint32_t(reinterpret_cast<uintptr_t>(block_)); }

private:
    HGLOBAL block_;
};

inline std::vector<RGBQUAD> GrayRamp()
{
    std::vector<RGBQUAD> p(256);
    for (int i = 0; i < 256; ++i)
        p[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return p;
}

inline std::vector<RGBQUAD> BlackWhite()
{
    // Index 0 is black and 1 is white, so a set bit means white, as in the TIFF writer's "black is
    // zero".
    return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
}

// An arbitrary but fixed colour table.
inline std::vector<RGBQUAD> ColourTable()
{
    // The casts wrap at 256. RGBQUAD runs blue, green, red, so entry 100 is blue 155, green 700 -
    // 512 = 188 and red 311 - 256 = 55; three different channels make a swapped pair visible.
    std::vector<RGBQUAD> p(256);
    for (int i = 0; i < 256; ++i)
        p[i] = RGBQUAD{BYTE(255 - i), BYTE(i * 7), BYTE(i * 3 + 11), 0};
    return p;
}

// The test build's TIFF clock (GRAVTEST.DLL only).
inline bool FixTiffClock(const WriterDll& ff, const SYSTEMTIME& t)
{
    using SetClockProc = void(__stdcall*)(const SYSTEMTIME*);
    // A library without this export makes the function return false and change nothing.
    auto setClock = reinterpret_cast<SetClockProc>(GetProcAddress(ff.Module(), "FileFormatSetClock"));
    if (!setClock)
        return false;
    setClock(&t);
    return true;
}

// A private block record (commands 20-23): u16 length n, then n bytes.
inline Bytes PrivateBlockRecord(uint16_t n)
{
    Bytes record(2 + size_t(n));
    // Low byte first: a length of 300 (0x012C) is stored as 0x2C, 0x01.
    record[0] = uint8_t(n);
    record[1] = uint8_t(n >> 8);
    for (uint16_t i = 0; i < n; ++i)
        record[2 + i] = uint8_t(i * 7);
    return record;
}

struct ImageShape {
    uint16_t format;
    uint16_t type;
    uint16_t bitsPerSample;
    uint32_t width;
    uint32_t height;
    // Last and defaulted, so that shapes without a JPEG quality can leave it out.
    uint16_t quality = 0;
};

inline uint16_t ChannelsOf(uint16_t type)
{
    switch (type) {
    case kTypeRgb:
    case kTypeLab: return 3;
    case kTypeCmyk: return 4;
    // Bilevel, gray and indexed pixels have a single sample.
    default: return 1;
    }
}

inline ImageFileDescriptor MakeDescriptor(const ImageShape& s, const std::string& path)
{
    ImageFileDescriptor d{};
    // The descriptor starts zeroed and the last byte is never copied to, so the path stays
    // terminated; a longer one is cut. The palette fields stay zero until the caller sets them.
    strncpy(d.path, path.c_str(), sizeof d.path - 1);
    d.format = s.format;
    d.width = s.width;
    d.height = s.height;
    d.imageType = s.type;
    d.bitsPerSample = s.bitsPerSample;
    d.bitsPerPixel = uint16_t(s.bitsPerSample * ChannelsOf(s.type));
    // The two values differ, so exchanged axes show up in the output.
    d.xResolution = 300;
    d.yResolution = 200;
    d.jpegQuality = s.quality;
    return d;
}

inline void AttachPalette(ImageFileDescriptor& d, const PaletteBlock& palette, uint32_t entries)
{
    d.paletteEntries = entries;
    d.palette = palette.Handle();
}

inline uint32_t BytesPerLine(const ImageFileDescriptor& d)
{
    // Lines have no padding beyond the last byte. 45 bilevel pixels need (45 + 7) / 8 = 6 bytes,
    // and 45 RGB pixels of 16 bits need 48 * 45 / 8 = 270.
    uint64_t bits = uint64_t(d.bitsPerPixel) * d.width;
    return uint32_t(d.bitsPerSample == 1 ? (bits + 7) / 8 : bits / 8);
}

// Deterministic test pixels: a mix of ramps and a hashed texture.
inline Bytes TestPixels(const ImageFileDescriptor& d, uint32_t seed = 1)
{
    uint32_t bpl = BytesPerLine(d);
    Bytes bytes(size_t(bpl) * d.height);
    // Unsigned arithmetic wraps by definition, so the same seed and size give the same bytes on
    // every run.
    uint32_t state = seed * 2654435761u + 12345;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < bpl; ++x) {
            state = state * 1103515245u + 12345;
            uint8_t smooth = uint8_t((x * 3 + y * 5) / 2);
            // The high byte is taken because the low bits of such a generator repeat after short
            // periods. Shifted down by 3 it adds at most 31 to the ramp.
            uint8_t noise = uint8_t(state >> 24);
            bytes[size_t(y) * bpl + x] = uint8_t(smooth + (noise >> 3));
        }
    return bytes;
}

// Writes a whole image in blocks of blockLines lines (mode 0); 0 or the first failure.
inline int WriteImage(const WriterDll& ff, HFILE file, ImageFileDescriptor& d, const Bytes& pixels,
                      uint32_t blockLines)
{
    if (int r = ff(kCmdBegin, file, &d); r != 0)
        return r;
    uint32_t bpl = BytesPerLine(d);
    Bytes band;
    // blockLines must not be 0, or y would never advance. The last block may be shorter: 31 lines
    // in blocks of 7 go out as 7, 7, 7, 7 and 3.
    for (uint32_t y = 0; y < d.height; y += blockLines) {
        uint32_t lines = std::min(blockLines, d.height - y);
        // The writers may change the caller's buffer (TGA, PSD, Lab): hand them a copy.
        band.assign(pixels.begin() + size_t(y) * bpl, pixels.begin() + size_t(y + lines) * bpl);
        ImageFileBlock b{0, int32_t(y), lines * bpl, bpl, kModeNextLines, band.data()};
        if (int r = ff(kCmdWrite, file, &b); r != 0)
            return r;
    }
    // Reached only when every block was accepted; an earlier failure returns without sending
    // kCmdEnd.
    uint16_t end = 0;
    return ff(kCmdEnd, file, &end);
}
