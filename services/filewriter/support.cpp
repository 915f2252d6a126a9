// Operations the format writers share: file I/O, locked global blocks, the
// free-space check and the animated wait cursor.
#include "writer.h"

#include <ctime>

// Gives the format writers their size arithmetic, file access, temporary memory, palette output
// and wait cursor. WriteAll goes through WriteChunk, which steps the cursor first, so the
// animation advances with the writes and needs no timer. WritePaletteBytes joins a locked view of
// the caller's palette with a LockedBuffer and sends the result out in one write. The cursor lives
// in one global state shared by its start, step and stop calls.
uint32_t ImageChannels(const ImageFileDescriptor& d)
{
    return d.bitsPerSample ? d.bitsPerPixel / d.bitsPerSample : 0;
}

// Packed size, with a partial byte rounded up for 1-bit samples and down otherwise. 10 pixels of
// 36 bits take 45 bytes.
uint64_t ImageBytesPerLine(const ImageFileDescriptor& d)
{
    uint64_t bits = uint64_t(d.bitsPerPixel) * d.width;
    return d.bitsPerSample == 1 ? (bits + 7) / 8 : bits / 8;
}

// Here a sample takes whole bytes: 10 pixels of three 12-bit samples need 60 bytes, not the packed
// 45.
uint64_t ImageRawLineBytes(const ImageFileDescriptor& d)
{
    if (d.bitsPerSample == 1)
        return (uint64_t(d.width) + 7) / 8;
    return uint64_t(ImageChannels(d)) * d.width * ((d.bitsPerSample + 7) / 8);
}

bool PixelBitsFit(const ImageFileDescriptor& d)
{
    uint32_t samples = 0;
    switch (d.imageType) {
    case kTypeBilevel:
        return d.bitsPerPixel == 1 && d.bitsPerSample == 1;
    case kTypeIndexed:
        return d.bitsPerPixel == 8 && d.bitsPerSample == 8;
    case kTypeGray: samples = 1; break;
    case kTypeRgb:
    case kTypeLab: samples = 3; break;
    case kTypeCmyk: samples = 4; break;
    default: return false;
    }
    return (d.bitsPerSample == 8 || d.bitsPerSample == 16) && d.bitsPerPixel == samples * d.bitsPerSample;
}

// Compares against what is left instead of adding, so large values can't wrap. With 100 lines and
// first 90, a count of 10 passes and 11 fails.
bool RectangleInside(int64_t first, uint64_t count, uint64_t x, uint64_t width, uint32_t lines, uint64_t lineBytes)
{
    return first >= 0 && uint64_t(first) <= lines && count <= lines - uint64_t(first) && x <= lineBytes &&
           width <= lineBytes - x;
}

DWORD WriteChunk(HANDLE file, const void* data, DWORD n)
{
    WaitCursorStep();
    DWORD written = 0;
    if (!WriteFile(file, data, n, &written, nullptr))
        return 0;
    return written;
}

// A short write counts as failure and isn't retried; bytes already written stay in the file.
bool WriteAll(HANDLE file, const void* data, DWORD n)
{
    return WriteChunk(file, data, n) == n;
}

// Windows allows a position past the end, and a later write extends the file. That lets a block go
// into a later PSD plane before the earlier ones are complete.
bool SeekTo(HANDLE file, uint64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(offset);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

bool SeekToEnd(HANDLE file)
{
    LARGE_INTEGER zero{};
    return SetFilePointerEx(file, zero, nullptr, FILE_END) != 0;
}

// Moving by zero from the current position reports it without changing it.
uint64_t FilePosition(HANDLE file)
{
    LARGE_INTEGER zero{}, at{};
    SetFilePointerEx(file, zero, &at, FILE_CURRENT);
    return uint64_t(at.QuadPart);
}

bool LockedBuffer::Reserve(uint64_t size)
{
    // A block that is large enough is reused with its old contents; only a fresh allocation starts
    // zeroed.
    if (size <= size_ && data_)
        return true;
    // Growing doesn't copy: old contents are lost and pointers taken from Data() before become
    // invalid.
    Free();
    if (size == 0 || size > 0x7FFFFFFF)
        return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(size));
    if (!block)
        return false;
    data_ = static_cast<uint8_t*>(GlobalLock(block));
    if (!data_) {
        GlobalFree(block);
        return false;
    }
    block_ = block;
    size_ = size;
    return true;
}

void LockedBuffer::Free()
{
    if (!block_)
        return;
    GlobalUnlock(block_);
    GlobalFree(block_);
    block_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

// A negative mark means no leading byte. PCX passes 12, so 256 entries make 1 + 768 = 769 bytes.
// The fourth RGBQUAD byte is dropped.
int WritePaletteBytes(HANDLE file, const ImageFileDescriptor& d, PaletteLayout layout, int mark)
{
    PaletteView palette(d);
    uint32_t n = palette.Count();
    uint32_t lead = mark < 0 ? 0 : 1;
    LockedBuffer bytes;
    if (!palette.Ok() || !bytes.Reserve(lead + 3ull * n))
        return kFfNoMemory;
    uint8_t* p = bytes.Data();
    if (lead)
        *p++ = uint8_t(mark);
    for (uint32_t i = 0; i < n; ++i) {
        const RGBQUAD& e = palette[i];
        switch (layout) {
        case PaletteLayout::Bgr:
            p[3 * i] = e.rgbBlue, p[3 * i + 1] = e.rgbGreen, p[3 * i + 2] = e.rgbRed;
            break;
        case PaletteLayout::Rgb:
            p[3 * i] = e.rgbRed, p[3 * i + 1] = e.rgbGreen, p[3 * i + 2] = e.rgbBlue;
            break;
        // With 256 entries, red fills bytes 0 to 255, green starts at 256 and blue at 512.
        case PaletteLayout::Planes:
            p[i] = e.rgbRed, p[n + i] = e.rgbGreen, p[2 * n + i] = e.rgbBlue;
            break;
        }
    }
    return WriteAll(file, bytes.Data(), lead + 3 * n) ? kFfOk : kFfDataWrite;
}

// The root comes from the path's first character, so the path has to begin with a drive letter. If
// five queries fail, free space counts as 0 and a nonzero need reports a full disk.
int CheckDiskSpace(const ImageFileDescriptor& d, uint64_t bytesNeeded)
{
    const char root[4] = {d.path[0], ':', '\\', 0};
    uint64_t freeBytes = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
        if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
            // 64-bit: the product passes 4 GB on today's drives.
            freeBytes = uint64_t(freeClusters) * sectorsPerCluster * bytesPerSector;
            break;
        }
    }
    return bytesNeeded > freeBytes ? kFfDiskFull : kFfOk;
}

PaletteView::PaletteView(const ImageFileDescriptor& d)
{
    count_ = d.paletteEntries & 0xFFFF;
    block_ = reinterpret_cast<HGLOBAL>(uintptr_t(d.palette));
    if (count_ == 0 || !block_)
        return;
    // Checked before locking so that an index below the count stays inside the block; 256 entries
    // need 1024 bytes.
    if (GlobalSize(block_) < SIZE_T(count_) * sizeof(RGBQUAD))
        return;
    entries_ = static_cast<const RGBQUAD*>(GlobalLock(block_));
}

// Unlocks without freeing, as the handle came from the descriptor.
PaletteView::~PaletteView()
{
    if (entries_)
        GlobalUnlock(block_);
}

namespace {

constexpr int kFirstCursorId = 757;
constexpr int kCursorFrames = 6;

enum WaitCursorState { kCursorStopped, kCursorStarted, kCursorRunning };

struct WaitCursor {
    WaitCursorState state = kCursorStopped;
    HCURSOR frames[kCursorFrames] = {};
    HCURSOR previous = nullptr;
    int nextFrame = 0;
    time_t lastChange = 0;
};
WaitCursor gCursor;

// Looks the module up by an address in this code, so the cursors load from the DLL holding it, not
// from the program's EXE. The reference count stays unchanged, so nothing has to be released.
HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

// A frame that failed to load leaves the cursor as it is, but its turn still passes.
void ShowNextFrame()
{
    HCURSOR frame = gCursor.frames[gCursor.nextFrame];
    gCursor.nextFrame = (gCursor.nextFrame + 1) % kCursorFrames;
    gCursor.lastChange = time(nullptr);
    if (frame)
        SetCursor(frame);
}

} // namespace

void WaitCursorStart()
{
    // A second start would overwrite the saved cursor with an animation frame and lose the loaded
    // handles.
    if (gCursor.state != kCursorStopped)
        return;
    HMODULE module = ThisModule();
    // Loaded without LR_SHARED, so WaitCursorStop has to destroy these handles.
    for (int i = 0; i < kCursorFrames; ++i)
        gCursor.frames[i] = static_cast<HCURSOR>(
            LoadImageA(module, MAKEINTRESOURCEA(kFirstCursorId + i), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
    // Has to be read before the first frame replaces it.
    gCursor.previous = GetCursor();
    ShowNextFrame();
    gCursor.state = kCursorStarted;
}

void WaitCursorStep()
{
    if (gCursor.state == kCursorStopped)
        return;
    gCursor.state = kCursorRunning;
    // time() counts whole seconds, so many small writes within one second change the frame at most
    // once.
    if (time(nullptr) - gCursor.lastChange >= 1)
        ShowNextFrame();
}

void WaitCursorStop()
{
    if (gCursor.state == kCursorStopped)
        return;
    for (HCURSOR& frame : gCursor.frames) {
        if (frame)
            DestroyCursor(frame);
        frame = nullptr;
    }
    SetCursor(gCursor.previous);
    gCursor.state = kCursorStopped;
}
