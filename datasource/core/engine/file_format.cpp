/*
 * Calls the file-format library, loading it on first use, and builds the three "BINU" blocks that
 * describe a processor job. Each builder fills global memory through BlockWriter and keeps the
 * handle in a slot of its own. KeptBinuBlock hands that handle out by command number, and it stays
 * valid until the same block is built again or FreeBinuBlocks runs. The binding and the slots are
 * shared by the whole process without locking.
 */
#include "engine/file_format.h"

#include "support/support.h"

#include <owl/module.h>

#include <cstring>
#include <memory>

namespace {

using FileFormatFn = int(__stdcall*)(uint32_t command, HFILE file, void* record);

// The order of the members matters: proc is initialised from module, so module must be declared
// first.
struct FileFormatBinding {
    TModule module{GetFileFormatPath().c_str()};
    TModuleProcOf<FileFormatFn> proc{module, kFileFormatExport};
};

std::unique_ptr<FileFormatBinding>& Binding()
{
    static std::unique_ptr<FileFormatBinding> binding;
    return binding;
}

// Loads the library when no binding exists, which includes the first call after a release.
FileFormatBinding& GetBinding()
{
    auto& binding = Binding();
    if (!binding)
        binding = std::make_unique<FileFormatBinding>();
    return *binding;
}

// Blocks are big-endian inside, apart from their leading length.
class BlockWriter {
public:
    // Writing starts two bytes in, leaving room for the length that Finish fills in. The writer
    // checks no bounds, so the size given to BuildBlock must cover everything its fill function
    // writes.
    explicit BlockWriter(uint8_t* start) : begin(start), p(start + 2) {}
    void Byte(uint8_t v) { *p++ = v; }
    void Bytes(const void* data, size_t n)
    {
        std::memcpy(p, data, n);
        p += n;
    }
    void Be16(uint16_t v)
    {
        Byte(uint8_t(v >> 8));
        Byte(uint8_t(v));
    }
    // Scaled values are rounded to single precision first; the x87 unit
    // would otherwise carry 1.0 as 0.99999998 and write 00 00 FF FF.
    void Fixed(float v)
    {
        volatile float single = v;
        auto bytes = FloatToFixed1616(single);
        Bytes(bytes.data(), bytes.size());
    }
    void Tag() { Bytes("BINU", 4); }
    // Writes the little-endian length of what follows it; answers the total.
    int Finish()
    {
        // The stored length leaves out its own two bytes: with 55 bytes of content the block
        // starts 37 00 and the result is 57.
        uint16_t length = uint16_t(p - begin - 2);
        begin[0] = uint8_t(length);
        begin[1] = uint8_t(length >> 8);
        return int(p - begin);
    }

private:
    uint8_t* begin;
    uint8_t* p;
};

struct KeptBlock {
    HGLOBAL handle = nullptr;
    void Free()
    {
        if (handle)
            GlobalFree(handle);
        // Clearing the handle makes a repeated Free harmless.
        handle = nullptr;
    }
};

KeptBlock keptBlocks[3];  // commands 20, 21, 22

// Frees the slot's old block before allocating, so a failure returns 0 and leaves the slot empty,
// and a handle fetched earlier is no longer valid. On success it returns the bytes written, not
// the larger size allocated.
template <typename Fill>
int BuildBlock(int slot, SIZE_T bytes, Fill fill)
{
    KeptBlock& kept = keptBlocks[slot];
    kept.Free();
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!handle)
        return 0;
    auto* data = static_cast<uint8_t*>(GlobalLock(handle));
    if (!data) {
        GlobalFree(handle);
        return 0;
    }
    BlockWriter writer(data);
    fill(writer);
    int length = writer.Finish();
    GlobalUnlock(handle);
    kept.handle = handle;
    return length;
}

constexpr uint8_t kLayout1Tail[53] = {
    1,   1,   2,   57, 48,  0,   1,   0,   108, 102, 103, 0,   161, 153, 154, 0,   90, 0,
    0,   0,   45,  0,  0,   0,   171, 172, 205, 0,   171, 76,  205, 0,   180, 153, 154, 0,
    191, 128, 0,   1,  0,   0,   2,   2,   0,   120, 0,   0,   0,   0,   0,   0,   0};

void IdentityRamp(BlockWriter& w)
{
    for (int i = 0; i < 256; ++i)
        w.Byte(uint8_t(i));
}

}  // namespace

std::string GetFileFormatPath() { return WindowsDir() + kFileFormatLibrary; }

// Asking also loads the library if that has not happened yet.
bool IsFileFormatLoaded() { return GetBinding().module.IsLoaded(); }

int CallFileFormat(int command, int file, void* record)
{
    FileFormatFn fn = GetBinding().proc.Get();
    // Without the export the result is -1, and the record is left untouched.
    if (!fn)
        return -1;
    return fn(uint32_t(command), HFILE(file), record);
}

void ReleaseFileFormatLibrary() { Binding().reset(); }

std::array<uint8_t, 4> FloatToFixed1616(float value)
{
    // The whole part is cut off towards zero and the rest becomes 65536ths, both high byte first:
    // 72.25 gives 00 48 40 00.
    int32_t whole = int32_t(value);
    int32_t fraction = int32_t((value - float(whole)) * 65536.0f);
    return {uint8_t(uint16_t(whole) >> 8), uint8_t(whole), uint8_t(uint16_t(fraction) >> 8),
            uint8_t(fraction)};
}

int BuildBinuNameBlock(const ProcessorJobRecord& r, bool hostIsProcessor)
{
    return BuildBlock(0, 1000, [&](BlockWriter& w) {
        // The path is stored with its length in front and without a terminator, and the search for
        // its end stays inside the field.
        size_t n = strnlen(r.outputPath, sizeof(r.outputPath) - 1);
        w.Tag();
        w.Byte(1);
        w.Byte(1);
        w.Byte(1);
        w.Be16(uint16_t(n));
        w.Bytes(r.outputPath, n);
        // For a processor host, 255 takes the place of the layout code and the block ends after
        // the four bytes that follow, without a layout tail.
        w.Byte(hostIsProcessor ? 255 : r.layoutCode);
        const uint8_t dpi[4] = {0, 0, 72, 0};
        w.Bytes(dpi, 4);
        if (hostIsProcessor)
            return;
        switch (r.layoutCode) {
        case 1: w.Bytes(kLayout1Tail, sizeof(kLayout1Tail)); break;
        case 4: w.Byte(50); break;
        case 5:
            w.Byte(0);
            w.Byte(r.channels == 3 ? 24 : 8);
            break;
        default:
            w.Byte(1);
            w.Byte(0);
            w.Byte(0);
            break;
        }
    });
}

int BuildBinuToneBlock(const ProcessorJobRecord& r)
{
    return BuildBlock(1, 2000, [&](BlockWriter& w) {
        // One 256-byte table per channel, so 768 for three channels. The length written below adds
        // 4 for the two flag words in front of the tables: 772 is stored as 03 04.
        uint16_t tableBytes = r.channels == 3 ? 768 : 256;
        w.Tag();
        w.Byte(1);
        w.Byte(1);
        w.Byte(r.colourCode);
        w.Byte('0');
        w.Bytes(r.scannerRecord, sizeof(r.scannerRecord));
        w.Be16(uint16_t(tableBytes + 4));
        w.Be16(r.tableFlags[0]);
        w.Be16(r.tableFlags[1]);
        // Missing tables are written as zeros of the same size, so the fields after them keep
        // their offsets.
        if (r.toneTables)
            w.Bytes(r.toneTables, tableBytes);
        else
            for (int i = 0; i < tableBytes; ++i)
                w.Byte(0);
        w.Byte(0);
        w.Byte(0);
        w.Byte(0);
        // Curve points count in thousandths: 1000 becomes 1.0, written as 00 01 00 00.
        w.Fixed(r.curvePoints[0] * 0.001f);
        w.Fixed(r.curvePoints[1] * 0.001f);
        w.Byte(1);
        IdentityRamp(w);
        w.Fixed(r.curvePoints[2] * 0.001f);
        w.Fixed(r.curvePoints[3] * 0.001f);
        w.Byte(1);
        IdentityRamp(w);
    });
}

int BuildBinuGeometryBlock(const ProcessorJobRecord& r)
{
    return BuildBlock(2, 100, [&](BlockWriter& w) {
        w.Tag();
        w.Byte(1);
        w.Byte(2);
        w.Byte(r.mirrorX);
        w.Byte(r.mirrorY);
        // Zoom is a percentage, so 150 becomes 1.5, written as 00 01 80 00; the angle below is in
        // thousandths.
        w.Fixed(r.zoomX * 0.01f);
        w.Fixed(r.zoomY * 0.01f);
        w.Fixed(r.reserved[0] * 0.001f);
        w.Fixed(r.reserved[1] * 0.001f);
        w.Fixed(r.angle * 0.001f);
        w.Fixed(float(r.cropLeft));
        w.Fixed(float(r.cropTop));
        // The block holds the crop as origin and size: left 100 and right 350 give a width of 250.
        w.Fixed(float(r.cropRight - r.cropLeft));
        w.Fixed(float(r.cropBottom - r.cropTop));
        w.Byte(6);
        w.Fixed(float(r.xResolution));
        w.Fixed(float(r.yResolution));
        w.Byte(0);
        w.Byte(1);
    });
}

// Maps commands 20 to 22 to slots 0 to 2. The result is null for other commands and for a block
// not built; the handle still belongs to this module, so callers must not free it.
HGLOBAL KeptBinuBlock(int command)
{
    if (command < 20 || command > 22)
        return nullptr;
    return keptBlocks[command - 20].handle;
}

void FreeBinuBlocks()
{
    for (KeptBlock& kept : keptBlocks)
        kept.Free();
}
