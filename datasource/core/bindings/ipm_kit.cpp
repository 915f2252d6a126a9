#include "ipm_kit.h"

#include "ipm_paths.h"
#include "ipm_record.h"
#include "support/support.h"

#include <owl/module.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace zeduve;

namespace {

constexpr char kKitMessageFile[] = "data\\vuzadado.mes";
constexpr char kKitSettingsFolder[] = "data\\modules";
constexpr char kDefaultMessageFile[] = "binupref\\vuzadado.mes";
constexpr char kDefaultSettingsFolder[] = "binupref\\factoset";

struct KitLibrary {
    explicit KitLibrary(const std::string& path) : module(path.c_str()), entry(module, kKitEntryName) {}
    TModule module;
    TModuleProcOf<EntryPointFn> entry;
};

struct KitBinding {
    std::unique_ptr<KitLibrary> library;
    EntryPointFn entry = nullptr;
    int useCount = 0;
    bool loaded = false;
    int openAnswer = 0;
    KitCommandBlock block{};
    // The open's paths, kept while the kit may look at them.
    std::string messageFile;
    std::string settingsFolder;
};

KitBinding& Kit()
{
    static KitBinding kit;
    return kit;
}

// The block keeps the kit's context word between commands; the record and
// image addresses of a command point into its caller's frame and are
// cleared after the call so no later command hands them on.
int CallKit()
{
    KitBinding& kit = Kit();
    const int result = kit.entry(&kit.block) & 0xFFFF;
    kit.block.params = nullptr;
    kit.block.source = nullptr;
    kit.block.destination = nullptr;
    return result;
}

// Largest image the binding hands on: the correction's buffer adds 1024
// bytes to it and must stay a positive 32-bit size.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFu - 1024u;

// The caller's geometry must lie inside its own byte count, since the crop
// and the correction write that many bytes back.
bool ArgsDescribeTheirPixels(const KitArgs& args)
{
    if (!args.pixels || args.pixelsPerLine <= 0 || args.lines <= 0 || args.bytesPerPixel == 0 ||
        args.byteCount <= 0 || uint64_t(args.byteCount) > kMaxImageBytes)
        return false;
    const uint64_t need = uint64_t(args.pixelsPerLine) * uint64_t(args.lines) * args.bytesPerPixel;
    return need <= uint64_t(args.byteCount);
}

KitImage SourceImage(const KitArgs& args)
{
    KitImage image{};
    image.bytesPerPixel = image.bytesPerPixel2 = args.bytesPerPixel;
    image.lines = static_cast<uint32_t>(args.lines);
    image.pixelsPerLine = static_cast<uint32_t>(args.pixelsPerLine);
    image.pixels = args.pixels;
    image.byteCount = static_cast<uint32_t>(args.byteCount);
    return image;
}

void ResolveKitPaths(KitBinding& kit)
{
    std::string path = ReadIpmPath();
    if (path != kIpmNone) {
        // The folder that holds IPM.EXE, whatever the file is called.
        std::string folder = WithBackslash(FolderOfPath(path));
        kit.messageFile = folder + kKitMessageFile;
        kit.settingsFolder = folder + kKitSettingsFolder;
        return;
    }
    kit.messageFile = WindowsDir() + kDefaultMessageFile;
    kit.settingsFolder = WindowsDir() + kDefaultSettingsFolder;
}

int OpenKit()
{
    KitBinding& kit = Kit();
    ++kit.useCount;
    if (kit.loaded)
        return kit.openAnswer;
    auto library = std::make_unique<KitLibrary>(WindowsDir() + kKitFileName);
    if (!library->module.IsLoaded())
        return kIpmKitUnavailable;
    EntryPointFn entry = library->entry.Get();
    if (!entry)
        return kIpmKitUnavailable;
    kit.library = std::move(library);
    kit.entry = entry;
    kit.openAnswer = 0;
    kit.loaded = true;

    ResolveKitPaths(kit);
    IpmKitOpenParams params{};
    params.messageFile = kit.messageFile.c_str();
    params.settingsFolder = kit.settingsFolder.c_str();
    kit.block = KitCommandBlock{};
    kit.block.command = kKitOpen;
    kit.block.params = &params;
    return CallKit();
}

int CloseKit()
{
    KitBinding& kit = Kit();
    --kit.useCount;
    if (kit.useCount >= 0 || !kit.loaded)
        return 0;
    kit.loaded = false;
    kit.block.command = kKitClose;
    kit.block.params = nullptr;
    int result = CallKit();
    kit.entry = nullptr;
    kit.library.reset();
    return result;
}

// Asks the kit for the turned image's size; dest gets its geometry.
int AskOutputSize(KitArgs& args, KitImage& source, KitImage& dest, KitSizeParams& params)
{
    KitBinding& kit = Kit();
    source = SourceImage(args);
    dest = KitImage{};
    params = KitSizeParams{args.angle * 0.001f, 0};
    kit.block.command = kKitOutputSize;
    kit.block.params = &params;
    kit.block.source = &source;
    kit.block.destination = &dest;
    return CallKit();
}

int OutputSize(KitArgs& args)
{
    KitImage source, dest;
    KitSizeParams params;
    int result = AskOutputSize(args, source, dest, params);
    args.pixelsPerLine = static_cast<int32_t>(dest.pixelsPerLine);
    args.lines = static_cast<int32_t>(dest.lines);
    return result;
}

// Copies the centre of the turned image over the caller's image. Where the
// turned image is narrower or shorter than the caller's (a quarter turn of
// a wide image), the uncovered bytes become 0, as the kit's buffer starts.
void CropCentre(const KitImage& source, const KitImage& dest, uint32_t destBytes)
{
    const int64_t bpp = source.bytesPerPixel;
    const int64_t s = bpp * source.pixelsPerLine;
    const int64_t d = int64_t(dest.bytesPerPixel) * dest.pixelsPerLine;
    const int64_t x0 = (int64_t(dest.pixelsPerLine) - source.pixelsPerLine) / 2;
    const int64_t y0 = (int64_t(dest.lines) - source.lines) / 2;
    for (int64_t i = 0; i < source.lines; ++i) {
        uint8_t* to = source.pixels + i * s;
        std::memset(to, 0, static_cast<size_t>(s));
        const int64_t row = y0 + i;
        if (row < 0 || row >= dest.lines)
            continue;
        // Bytes [from, from + s) of the turned row, limited to that row and
        // to the buffer the kit was given.
        const int64_t rowStart = row * d;
        const int64_t from = rowStart + x0 * bpp;
        const int64_t lo = std::max(from, rowStart);
        const int64_t hi = std::min({from + s, rowStart + d, int64_t(destBytes)});
        if (hi > lo)
            std::memcpy(to + (lo - from), dest.pixels + lo, static_cast<size_t>(hi - lo));
    }
}

int Rotate(KitArgs& args)
{
    KitBinding& kit = Kit();
    KitImage source, dest;
    KitSizeParams sizeParams;
    int result = AskOutputSize(args, source, dest, sizeParams);
    if (result != 0)
        return result;
    const uint32_t bufferSize = sizeParams.bufferSize;
    if (bufferSize == 0)
        return kIpmKitUnavailable;
    UMemory buffer(bufferSize, GHND);
    if (!buffer.Data())
        return kIpmKitUnavailable;
    dest.bytesPerPixel = dest.bytesPerPixel2 = source.bytesPerPixel;
    dest.pixels = static_cast<uint8_t*>(buffer.Data());
    dest.byteCount = bufferSize;

    KitRotateParams params{args.angle * 0.001f};
    kit.block.command = kKitRotate;
    kit.block.params = &params;
    kit.block.source = &source;
    kit.block.destination = &dest;
    result = CallKit();
    // A failed turn leaves the caller's image as it was.
    if (result == 0)
        CropCentre(source, dest, bufferSize);
    return result;
}

int Correct(KitArgs& args)
{
    KitBinding& kit = Kit();
    char record[kIpmScannerRecordSize];
    BuildIpmScannerRecord(record);
    KitImage source = SourceImage(args);
    const uint32_t byteCount = source.byteCount;
    UMemory buffer(byteCount + 1024u, GHND);
    if (!buffer.Data())
        return kIpmKitUnavailable;
    KitImage dest = source;
    dest.pixels = static_cast<uint8_t*>(buffer.Data());

    KitCorrectParams params{};
    params.settingName = record;
    params.word1 = args.word1;
    params.word2 = args.word2;
    params.toneTables = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args.toneTables));
    params.flag = static_cast<uint32_t>(args.flag);
    kit.block.command = kKitCorrect;
    kit.block.params = &params;
    kit.block.source = &source;
    kit.block.destination = &dest;
    int result = CallKit();
    // Only a successful correction replaces the pixels; the user's image
    // must survive a kit that fails.
    if (result == 0)
        std::memcpy(args.pixels, dest.pixels, byteCount);
    return result;
}

// The kit's geometry of a locked raw image.
bool ArgsForImage(const RawImageHeader& header, HGLOBAL image, uint8_t* pixels, KitArgs& args)
{
    args = KitArgs{};
    const int bpp = header.mode == 6 || header.mode == 5 ? 3 : 1;
    if (header.bytesPerLine <= 0 || header.lines <= 0)
        return false;
    const uint64_t bytes = uint64_t(header.bytesPerLine) * uint64_t(header.lines);
    if (bytes > kMaxImageBytes || bytes > GlobalSize(image))
        return false;
    args.pixelsPerLine = header.bytesPerLine / bpp;
    args.lines = header.lines;
    args.byteCount = static_cast<int32_t>(bytes);
    args.bytesPerPixel = static_cast<uint16_t>(bpp);
    args.pixels = pixels;
    return true;
}

class LockedImage {
public:
    explicit LockedImage(HGLOBAL image) : handle(image), data(static_cast<uint8_t*>(GlobalLock(image))) {}
    ~LockedImage()
    {
        if (data)
            GlobalUnlock(handle);
    }
    LockedImage(const LockedImage&) = delete;
    LockedImage& operator=(const LockedImage&) = delete;
    uint8_t* Data() const { return data; }

private:
    HGLOBAL handle;
    uint8_t* data;
};

}  // namespace

int IpmKitCommand(uint16_t command, KitArgs* args)
{
    KitBinding& kit = Kit();
    switch (command) {
    case kKitOpen:
        return OpenKit();
    case kKitClose:
        return CloseKit();
    case kKitPassOn:
        if (!kit.loaded)
            return kIpmKitUnavailable;
        kit.block.command = kKitPassOn;
        return CallKit();
    default:
        break;
    }
    if (!kit.loaded || !args)
        return kIpmKitUnavailable;
    if (command != kKitOutputSize && !ArgsDescribeTheirPixels(*args))
        return kIpmKitUnavailable;
    switch (command) {
    case kKitOutputSize:
        return OutputSize(*args);
    case kKitCorrect:
        return Correct(*args);
    case kKitRotate:
        return Rotate(*args);
    default:
        return kIpmKitUnavailable;
    }
}

int IpmRotateImage(HGLOBAL image, const RawImageHeader* header, float angle1000, RECT*)
{
    if (!image || !header)
        return 1;
    LockedImage locked(image);
    KitArgs args;
    if (!locked.Data() || !ArgsForImage(*header, image, locked.Data(), args))
        return 1;
    args.angle = angle1000;
    IpmKitCommand(kKitRotate, &args);
    return 1;
}

bool IpmCorrectImage(HGLOBAL image, const RawImageHeader* header, void* toneTables, int flag)
{
    if (!image || !header)
        return false;
    LockedImage locked(image);
    KitArgs args;
    if (!locked.Data() || !ArgsForImage(*header, image, locked.Data(), args))
        return false;
    args.toneTables = toneTables;
    args.flag = flag;
    return IpmKitCommand(kKitCorrect, &args) == 0;
}

int IpmKitUseCount()
{
    return Kit().useCount;
}
