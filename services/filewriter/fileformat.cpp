// FileFormat: the command protocol, the dispatch to the format writers and the
// raw temporary file that takes blocks out of order.
#include "writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr char kTempFileName[] = "\\VESKTEMP.000";
constexpr uint32_t kReplayBufferMin = 30720;

// Only kIdle is ever tested: commands 2 and 3 then answer kFfNotBegun.
enum Sequence { kIdle = 0, kBegun = 1, kWriting = 2 };

// The raw temporary file in the Windows folder; deleted when closed.
class TempFile {
public:
    ~TempFile() { CloseAndDelete(); }
    bool Create()
    {
        CloseAndDelete();
        if (!Path())
            return false;
        // Opened for reading too, since ReplayTempFile reads the image back through the same
        // handle.
        handle_ = CreateFileA(path_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }
    // Does nothing when no file is open, so it can be called on any path. The handle is closed
    // first because the file was opened without sharing.
    void CloseAndDelete()
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        DeleteFileA(path_);
    }
    HANDLE Get() const { return handle_; }

private:
    bool Path()
    {
        // A result of MAX_PATH or more means the path did not fit. Below that, path_ has room for
        // the name and its null after n characters.
        UINT n = GetWindowsDirectoryA(path_, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return false;
        strcpy(path_ + n, kTempFileName);
        return true;
    }
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    char path_[MAX_PATH + sizeof kTempFileName] = {};
};

// These tables are indexed by FileFormatCode, so their order must follow that enum. The checks
// have no raw entry, and ImageFits returns before indexing for it.
constexpr BeginWriter kBeginWriters[] = {BmpBegin, TiffBegin, PcxBegin, PsdBegin, TgaBegin, JpegBegin, RawBegin};
constexpr BlockWriter kBlockWriters[] = {BmpWrite, TiffWrite, PcxWrite, PsdWrite, TgaWrite, JpegWrite, RawWrite};
constexpr EndWriter kEndWriters[] = {BmpEnd, TiffEnd, PcxEnd, PsdEnd, TgaEnd, JpegEnd, RawEnd};
constexpr ImageCheck kImageChecks[] = {BmpImageFits, TiffImageFits, PcxImageFits,
                                       PsdImageFits, TgaImageFits,  JpegImageFits};
static_assert(std::size(kImageChecks) == kFormatRaw);

struct Library {
    ImageFileDescriptor kept{};       // the caller's descriptor as received
    ImageFileDescriptor image{};      // what the active writer sees
    uint32_t bytesPerLine = 0;
    Sequence sequence = kIdle;
    // kFormatRaw while blocks go to the temporary file, then the real format during the replay.
    uint16_t activeFormat = 0;
    bool useTemp = false;
    TempFile tempFile;
    uint16_t realFormat = 0;
    bool narrow = false;              // 16-bit samples written as their high bytes
    LockedBuffer narrowed;
    char description[128] = {};
    // Owned here: freed when a slot is replaced and at every command 3.
    HGLOBAL privateBlocks[kPrivateSlots] = {};
};
Library gLib;

HANDLE AsHandle(HFILE file)
{
    // HFILE is a signed int, so widening it through intptr_t turns HFILE_ERROR (-1) into
    // INVALID_HANDLE_VALUE, which FileFormatBegin tests for.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
}

// BMP, PCX, TGA and JPEG store 8-bit samples only.
bool StoresEightBitOnly(uint16_t format)
{
    return format == kFormatBmp || format == kFormatPcx || format == kFormatTga || format == kFormatJpeg;
}

bool Narrowed(const ImageFileDescriptor& d)
{
    return StoresEightBitOnly(d.format) && d.bitsPerSample == 16;
}

// The image as the format's writers see it: 16-bit samples narrowed to
// their high bytes where the format stores 8-bit samples only.
ImageFileDescriptor WrittenImage(const ImageFileDescriptor& d)
{
    ImageFileDescriptor image = d;
    if (Narrowed(d)) {
        image.bitsPerSample = 8;
        // 48-bit RGB becomes 24, and 16-bit gray becomes 8.
        image.bitsPerPixel /= 2;
    }
    return image;
}

// The state is filled in before the format's begin function runs, because writers read it through
// ActiveImage and ActiveBytesPerLine. A failed begin returns to kIdle, so later blocks are
// refused.
int BeginFormat(HANDLE file, const ImageFileDescriptor& d)
{
    gLib.kept = d;
    gLib.image = WrittenImage(d);
    gLib.activeFormat = d.format;
    gLib.narrow = Narrowed(d);
    // Every format's checks keep a line within 32 bits.
    gLib.bytesPerLine = uint32_t(ImageBytesPerLine(gLib.image));
    gLib.sequence = kBegun;
    int result = kBeginWriters[d.format](file, gLib.image);
    if (result != kFfOk)
        gLib.sequence = kIdle;
    return result;
}

// Little-endian 16-bit samples: keep the high byte of each.
int WriteNarrowed(HANDLE file, const ImageFileBlock& b)
{
    uint32_t n = b.byteCount / 2;
    // A block without a whole sample counts as success and never reaches the writer.
    if (n == 0 || !gLib.narrowed.Reserve(n))
        return n ? kFfNoMemory : kFfOk;
    uint8_t* high = gLib.narrowed.Data();
    // The sample 0x1234 lies in memory as 34 12, so the odd index picks 12. The output has its own
    // buffer, leaving the caller's data unchanged.
    for (uint32_t i = 0; i < n; ++i)
        high[i] = b.data[2 * i + 1];
    ImageFileBlock narrowed = b;
    narrowed.byteCount = n;
    narrowed.bytesPerLine = b.bytesPerLine / 2;
    narrowed.data = high;
    return kBlockWriters[gLib.activeFormat](file, narrowed);
}

int WriteFormat(HANDLE file, const ImageFileBlock& b)
{
    gLib.sequence = kWriting;
    if (gLib.narrow)
        return WriteNarrowed(file, b);
    return kBlockWriters[gLib.activeFormat](file, b);
}

// Goes idle whatever the writer answers, so a file cannot be ended twice.
int EndFormat(HANDLE file, uint16_t value)
{
    int result = kEndWriters[gLib.activeFormat](file, value);
    gLib.sequence = kIdle;
    gLib.narrowed.Free();
    return result;
}

void ClearPrivateBlocks()
{
    for (HGLOBAL& block : gLib.privateBlocks) {
        if (block)
            GlobalFree(block);
        block = nullptr;
    }
}

// The caller's format, with bits per pixel that fit the image type; the
// raw temporary file holds whatever its real format accepts.
int ImageFits(const ImageFileDescriptor& d)
{
    if (d.format >= kFormatRaw)
        return kFfOk;
    if (!PixelBitsFit(d))
        return kFfBadImageType;
    // Limits are judged on the narrowed image, since that is what reaches the file.
    return kImageChecks[d.format](WrittenImage(d));
}

int FileFormatBegin(HANDLE file, const ImageFileDescriptor* d)
{
    if (file == INVALID_HANDLE_VALUE)
        return kFfBadHandle;
    if (!d)
        return kFfNoDescriptor;
    // Checked before BeginFormat, so a rejected descriptor leaves the state as it was.
    if (int fits = ImageFits(*d); fits != kFfOk)
        return fits;
    return BeginFormat(file, *d);
}

int CommandBegin(HFILE callerFile, ImageFileDescriptor* d)
{
    WaitCursorStart();
    if (!d)
        return callerFile == HFILE_ERROR ? kFfBadHandle : kFfNoDescriptor;
    // Raw is internal: a caller reaches it only through useTempFile.
    if (d->format >= kFormatRaw)
        return kFfBadFormat;
    // A file abandoned without command 3 leaves its temporary file behind.
    gLib.tempFile.CloseAndDelete();
    gLib.sequence = kIdle;
    gLib.useTemp = d->useTempFile != 0;
    HANDLE file = AsHandle(callerFile);
    if (gLib.useTemp) {
        // The real format's limits hold before any block reaches the temporary file.
        if (int fits = ImageFits(*d); fits != kFfOk)
            return fits;
        // Saved first, because the next line overwrites the format in the caller's record, and the
        // copy BeginFormat keeps then says kFormatRaw.
        gLib.realFormat = d->format;
        d->format = kFormatRaw;
        if (!gLib.tempFile.Create())
            return kFfHeaderWrite;
        file = gLib.tempFile.Get();
    }
    int result = FileFormatBegin(file, d);
    if (result != kFfOk)
        gLib.tempFile.CloseAndDelete();
    return result;
}

int CommandWrite(HFILE callerFile, const ImageFileBlock* b)
{
    if (gLib.sequence == kIdle)
        return kFfNotBegun;
    if (!b)
        return kFfNoDescriptor;
    // With a temporary file the caller's handle stays unused until the replay at command 3.
    HANDLE file = gLib.useTemp ? gLib.tempFile.Get() : AsHandle(callerFile);
    return WriteFormat(file, *b);
}

// Reads the finished raw image back and writes it in the real format.
int ReplayTempFile(HANDLE file, uint16_t value)
{
    HANDLE temp = gLib.tempFile.Get();
    // The raw writer must finish before its file is read. Early returns here leave the cleanup to
    // CommandEnd.
    int result = EndFormat(temp, value);
    if (result != kFfOk)
        return result;
    // Starts from the descriptor as received, because the raw file holds samples that were not
    // narrowed; BeginFormat sets up narrowing again for the real format.
    ImageFileDescriptor d = gLib.kept;
    d.format = gLib.realFormat;
    d.useTempFile = 0;
    if (!SeekTo(temp, 0))
        return kFfDataWrite;
    // The real format's checks at command 1 keep a line within 32 bits.
    uint32_t lineBytes = uint32_t(ImageRawLineBytes(d));
    if (lineBytes == 0)
        return kFfDataWrite;
    // Room for one line at least, otherwise for as many whole lines as fit. Lines of 900 bytes go
    // 34 at a time, so a height of 100 is replayed as 34, 34 and 32.
    uint32_t size = std::max(lineBytes, kReplayBufferMin);
    LockedBuffer replay;
    if (!replay.Reserve(size))
        return kFfNoMemory;
    uint8_t* buffer = replay.Data();
    result = FileFormatBegin(file, &d);
    if (result == kFfOk) {
        uint32_t piece = size / lineBytes;
        for (uint32_t line = 0; line < d.height && result == kFfOk; line += piece) {
            uint32_t lines = std::min(piece, d.height - line);
            DWORD bytes = lines * lineBytes, read = 0;
            WaitCursorStep();
            if (!ReadFile(temp, buffer, bytes, &read, nullptr) || read != bytes) {
                result = kFfDataWrite;
                break;
            }
            ImageFileBlock b{0, int32_t(line), bytes, lineBytes, kModeNextLines, buffer};
            result = WriteFormat(file, b);
        }
        // Runs even after a failed block, so that the writer can release what it holds (BmpEnd
        // frees its rows). The first error is the one reported.
        int endResult = EndFormat(file, value);
        if (result == kFfOk)
            result = endResult;
    }
    return result;
}

int CommandEnd(HFILE callerFile, const uint16_t* record)
{
    uint16_t value = record ? *record : 0;
    int result;
    if (gLib.sequence == kIdle) {
        result = kFfNotBegun;
    } else if (gLib.useTemp) {
        result = ReplayTempFile(AsHandle(callerFile), value);
        // Repeated here because ReplayTempFile can return from several points; each must leave the
        // library idle and the temporary file deleted.
        gLib.sequence = kIdle;
        gLib.useTemp = false;
        gLib.tempFile.CloseAndDelete();
        WaitCursorStop();
    } else {
        result = EndFormat(AsHandle(callerFile), value);
    }
    ClearPrivateBlocks();
    return result;
}

int CommandDescription(const char* text)
{
    // Clearing first leaves no tail of a longer earlier text, and copying at most 127 characters
    // keeps the last byte zero. A null text just clears it.
    memset(gLib.description, 0, sizeof gLib.description);
    if (text)
        strncpy(gLib.description, text, sizeof gLib.description - 1);
    return kFfOk;
}

// The record is a 16-bit byte count followed by that many bytes, and the count is stored too: 10
// bytes of data take a block of 12. The old block goes first, so a null record or a zero count
// empties the slot.
int CommandPrivateBlock(int slot, const uint8_t* record)
{
    HGLOBAL& kept = gLib.privateBlocks[slot];
    if (kept)
        GlobalFree(kept);
    kept = nullptr;
    uint16_t n = 0;
    if (record)
        memcpy(&n, record, 2);
    if (n == 0)
        return kFfOk;
    // Kept unlocked, as a movable block of its own.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, uint32_t(n) + 2);
    void* copy = block ? GlobalLock(block) : nullptr;
    if (!copy) {
        if (block)
            GlobalFree(block);
        return kFfNoMemory;
    }
    memcpy(copy, record, uint32_t(n) + 2);
    GlobalUnlock(block);
    kept = block;
    return kFfOk;
}

int Dispatch(uint32_t command, HFILE file, void* record)
{
    switch (command) {
    case kCmdBegin:
        return CommandBegin(file, static_cast<ImageFileDescriptor*>(record));
    case kCmdWrite:
        return CommandWrite(file, static_cast<const ImageFileBlock*>(record));
    case kCmdEnd:
        return CommandEnd(file, static_cast<const uint16_t*>(record));
    case kCmdDescription:
        return CommandDescription(static_cast<const char*>(record));
    default:
        // Commands 21 and 22 have no names of their own; 20 to 23 map to slots 0 to 3.
        if (command >= kCmdPrivateBlock20 && command <= kCmdPrivateBlock23)
            return CommandPrivateBlock(int(command - kCmdPrivateBlock20), static_cast<const uint8_t*>(record));
        return kFfBadCommand;
    }
}

} // namespace

// Refers to live state: the next BeginFormat changes what it shows, including the one inside a
// replay.
const ImageFileDescriptor& ActiveImage()
{
    return gLib.image;
}

// Counted after narrowing, so it matches the blocks the writers receive.
uint32_t ActiveBytesPerLine()
{
    return gLib.bytesPerLine;
}

const char* DescriptionText()
{
    return gLib.description;
}

// The library still owns the handle, which is null for an empty slot and no longer valid after
// command 3.
HGLOBAL PrivateBlock(int slot)
{
    return gLib.privateBlocks[slot];
}

extern "C" int __stdcall FileFormat(uint32_t command, HFILE file, void* record)
{
    int result = Dispatch(command, file, record);
    // Covers every failing path, so CommandBegin can start the wait cursor first and return early
    // on an error.
    if (result != kFfOk)
        WaitCursorStop();
    return result;
}
