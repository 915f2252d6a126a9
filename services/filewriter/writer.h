// Internal to GRAVOUT.DLL: the format writers and the operations they share.
#pragma once

#include "gravout.h"

#include <cstdint>

// Bytes per line of the caller's image, fixed at command 1; 64-bit, as the
// width and bits come from the caller.
uint64_t ImageBytesPerLine(const ImageFileDescriptor& d);
// Samples per pixel (bits per pixel / bits per sample); 0 when undefined.
uint32_t ImageChannels(const ImageFileDescriptor& d);
// Line length of the raw temporary file and the PSD planes: whole bytes per sample.
uint64_t ImageRawLineBytes(const ImageFileDescriptor& d);
// Bits per pixel and per sample as the image type defines them: 1 and 1 for
// bilevel, 8 for indexed colour, else 8 or 16 bits a sample times the type's
// samples.
bool PixelBitsFit(const ImageFileDescriptor& d);

// Shared operations.
DWORD WriteChunk(HANDLE file, const void* data, DWORD n);
bool WriteAll(HANDLE file, const void* data, DWORD n);
bool SeekTo(HANDLE file, uint64_t offset);
bool SeekToEnd(HANDLE file);
uint64_t FilePosition(HANDLE file);
int CheckDiskSpace(const ImageFileDescriptor& d, uint64_t bytesNeeded);

// A zero-filled movable global block, locked while it is owned.
class LockedBuffer {
public:
    LockedBuffer() = default;
    ~LockedBuffer() { Free(); }
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;

    // Makes room for at least size bytes; a new block starts zero-filled.
    // False (and nothing held) when it cannot be allocated.
    bool Reserve(uint64_t size);
    void Free();
    uint8_t* Data() const { return data_; }
    template <typename T> T* As() const { return reinterpret_cast<T*>(data_); }

private:
    HGLOBAL block_ = nullptr;
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

// Writes 3 bytes per palette entry, after an optional mark byte (< 0: none):
// 0, -11 when the palette or the copy is missing, -30 for a short write.
enum class PaletteLayout { Bgr, Rgb, Planes };
int WritePaletteBytes(HANDLE file, const ImageFileDescriptor& d, PaletteLayout layout, int mark);

// Locked view of the descriptor's palette block; empty when there is none.
class PaletteView {
public:
    explicit PaletteView(const ImageFileDescriptor& d);
    ~PaletteView();
    PaletteView(const PaletteView&) = delete;
    PaletteView& operator=(const PaletteView&) = delete;
    bool Ok() const { return entries_ != nullptr; }
    uint32_t Count() const { return count_; }
    const RGBQUAD& operator[](uint32_t i) const { return entries_[i]; }

private:
    HGLOBAL block_ = nullptr;
    const RGBQUAD* entries_ = nullptr;
    uint32_t count_ = 0;
};

void WaitCursorStart();
void WaitCursorStep();
void WaitCursorStop();

// Description text (command 13) and private blocks (commands 20-23) kept by the library.
const char* DescriptionText();            // 128 bytes
// Kept block of command 20 + slot: u16 length n, then n bytes; null when empty.
HGLOBAL PrivateBlock(int slot);
constexpr int kPrivateSlots = 4;

// The image the active writer works on (the library's copy, with 16-bit
// samples already narrowed for the 8-bit-only formats) and its bytes per line.
const ImageFileDescriptor& ActiveImage();
uint32_t ActiveBytesPerLine();

using BeginWriter = int (*)(HANDLE file, const ImageFileDescriptor& d);
using BlockWriter = int (*)(HANDLE file, const ImageFileBlock& b);
using EndWriter = int (*)(HANDLE file, uint16_t value);

int BmpBegin(HANDLE file, const ImageFileDescriptor& d);
int BmpWrite(HANDLE file, const ImageFileBlock& b);
int BmpEnd(HANDLE file, uint16_t value);
int TiffBegin(HANDLE file, const ImageFileDescriptor& d);
int TiffWrite(HANDLE file, const ImageFileBlock& b);
int TiffEnd(HANDLE file, uint16_t value);
int PcxBegin(HANDLE file, const ImageFileDescriptor& d);
int PcxWrite(HANDLE file, const ImageFileBlock& b);
int PcxEnd(HANDLE file, uint16_t value);
int PsdBegin(HANDLE file, const ImageFileDescriptor& d);
int PsdWrite(HANDLE file, const ImageFileBlock& b);
int PsdEnd(HANDLE file, uint16_t value);
int TgaBegin(HANDLE file, const ImageFileDescriptor& d);
int TgaWrite(HANDLE file, const ImageFileBlock& b);
int TgaEnd(HANDLE file, uint16_t value);
int JpegBegin(HANDLE file, const ImageFileDescriptor& d);
int JpegWrite(HANDLE file, const ImageFileBlock& b);
int JpegEnd(HANDLE file, uint16_t value);
int RawBegin(HANDLE file, const ImageFileDescriptor& d);
int RawWrite(HANDLE file, const ImageFileBlock& b);
int RawEnd(HANDLE file, uint16_t value);

// A block's lines and bytes inside an image area of `lines` lines of
// `lineBytes` bytes: a rectangle of `count` lines of `width` bytes at line
// `first`, byte `x`.
bool RectangleInside(int64_t first, uint64_t count, uint64_t x, uint64_t width, uint32_t lines, uint64_t lineBytes);

// Each format's image types and size limits: 0, or the code that refuses
// the image. Checked at command 1 for the real format, before the file is
// touched, even when the image goes through the temporary file first.
using ImageCheck = int (*)(const ImageFileDescriptor& d);
int BmpImageFits(const ImageFileDescriptor& d);
int TiffImageFits(const ImageFileDescriptor& d);
int PcxImageFits(const ImageFileDescriptor& d);
int PsdImageFits(const ImageFileDescriptor& d);
int TgaImageFits(const ImageFileDescriptor& d);
int JpegImageFits(const ImageFileDescriptor& d);

// The TIFF block writer places blocks after a data start that TGA shares.
void TiffSetImageArea(const ImageFileDescriptor& d, uint64_t dataStart);

// Processor paths: SSE2 and SSSE3 code runs where these answer true.
// Tests lower the level (0: plain code, 1: SSE2 at most, 2: all) to
// compare the paths.
bool HasSse2();
bool HasSsse3();
void SetSimdLevel(int level);

// The clock behind the TIFF DateTime tag; tests fix it.
void SetTiffClock(const SYSTEMTIME* fixed);
