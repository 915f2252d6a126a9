// The file writer's commands, descriptors and blocks through FileFormat.
// An input is a descriptor followed by commands; every command is checked
// for heap damage and for files growing past what the image can hold.
#include "fuzz.h"

#include <windows.h>

#include <gravout.h>

#include <algorithm>
#include <cstring>

namespace {

using fuzz::Bytes;

// Caps a block's byte count at 8 MiB, since RunProgram allocates a buffer of that size for each
// block.
constexpr uint32_t kMaxBlockBytes = 8u << 20;
// Images whose blocks could make files of this size are only begun.
constexpr uint64_t kMaxWrittenImage = 64ull << 20;
// Headers, palettes, tags and private blocks take less than this.
constexpr uint64_t kHeaderSlack = 1u << 20;

// Set once by SetUp, which ends the process if the entry point is missing, so RunProgram calls it
// unchecked.
FileFormatProc g_fileFormat = nullptr;
HGLOBAL g_palette = nullptr;
std::string g_output;

// Block commands take values 0 to 4, so five of every eight operation bytes write pixels; 12 % 8 =
// 4, for example, is a block.
enum Op : uint8_t { kOpBlock = 0, kOpEnd = 5, kOpDescription = 6, kOpPrivate = 7, kOpCount = 8 };

uint32_t Channels(uint16_t type)
{
    return type == kTypeRgb || type == kTypeLab ? 3 : type == kTypeCmyk ? 4 : 1;
}

// The image's bytes as the library counts them, by the larger of its two
// line formulas (the depth need not follow from the type).
uint64_t RawImageBytes(const ImageFileDescriptor& d)
{
    // Guards the division against a zero sample depth; 24 bits per pixel over 8 per sample gives 3
    // channels.
    const uint64_t channels = d.bitsPerSample ? d.bitsPerPixel / d.bitsPerSample : 0;
    // One-bit lines round up to whole bytes, so 13 pixels take 2; an 8-bit RGB line of 13 pixels
    // takes 3 * 13 * 1 = 39.
    const uint64_t raw = d.bitsPerSample == 1 ? (uint64_t(d.width) + 7) / 8
                                              : channels * d.width * ((d.bitsPerSample + 7) / 8);
    const uint64_t packed = (uint64_t(d.bitsPerPixel) * d.width + 7) / 8;
    return std::max(raw, packed) * d.height;
}

// Returns 0 when the file is missing, so an absent file passes the growth check. It asks by path
// and needs no handle, as RunProgram holds the output open without sharing.
uint64_t FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Must name the file the library itself uses: with another path FileSize would return 0 and the
// temporary file's growth would go unnoticed.
std::string TemporaryFile()
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\VESKTEMP.000";
}

// The order of reads here is the input format. Program's constructor writes the same fields in the
// same order, so a change to one needs the same change in the other.
ImageFileDescriptor ReadDescriptor(fuzz::Reader& in)
{
    ImageFileDescriptor d{};
    std::strcpy(d.path, g_output.c_str());
    d.format = in.U8() % 7;
    d.imageType = in.U8() % 8;
    const uint8_t bits = in.U8();
    // Bytes below 0xF0 pick depth 1, 8 or 16 by their remainder; 0xF0 to 0xFF keep their low five
    // bits and give the depths 16 to 31.
    d.bitsPerSample = bits < 0xF0 ? (bits % 3 == 0 ? 1 : bits % 3 == 1 ? 8 : 16) : bits & 0x1F;
    d.bitsPerPixel = uint16_t(d.bitsPerSample * Channels(d.imageType));
    if (in.U8() & 1)   // a depth that does not follow from the type
        d.bitsPerPixel = in.U16();
    d.width = in.U16();
    d.height = in.U16();
    // The 16-bit sides have been consumed by now, so an input with wide sides still carries them
    // before this marker.
    if (in.U8() == 0xFF) {   // sides beyond 16 bits
        d.width = in.U32();
        d.height = in.U32();
    }
    d.xResolution = in.U16();
    d.yResolution = in.U16();
    d.useTempFile = in.U8() & 1;
    d.jpegQuality = in.U8();
    const uint8_t palette = in.U8();
    // The top bit takes a free count from the input; otherwise bit 0 picks 2 or 256. Bit 1 decides
    // separately whether the palette handle is passed.
    d.paletteEntries = palette & 0x80 ? in.U16() : (palette & 1 ? 2 : 256);
    d.palette = palette & 2 ? uint32_t(reinterpret_cast<uintptr_t>(g_palette)) : 0;
    return d;
}

// Returns false with a reason in why when a check fails. Heap damage is checked after each library
// call, under that command's number, so a finding points at the call before it.
bool RunProgram(const Bytes& input, std::string& why)
{
    fuzz::Reader in(input);
    DeleteFileA(g_output.c_str());
    HANDLE file = CreateFileA(g_output.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot create the output file";
        return false;
    }
    const HFILE hfile = HFILE(reinterpret_cast<intptr_t>(file));
    ImageFileDescriptor d = ReadDescriptor(in);
    // The library gets a writable pointer to d, so the limits below are computed from this
    // untouched copy.
    const ImageFileDescriptor asked = d;
    const bool large = RawImageBytes(asked) > kMaxWrittenImage;
    const int begun = g_fileFormat(kCmdBegin, hfile, &d);
    fuzz::CheckHeap("command 1");
    bool ok = true;
    // A begin result of 0 counts as accepted. PSD sides end at 30000 pixels, and TIFF offsets are
    // 32 bits wide.
    if (begun == 0 && ((asked.format == kFormatPsd && (asked.width > 30000 || asked.height > 30000)) ||
                       (asked.format == kFormatTiff && RawImageBytes(asked) > 0xFFFFFFFFull))) {
        why = "began an image its format cannot hold";
        ok = false;
    }
    // Allows twice the raw size plus 1 MiB: a 13 x 7 RGB image at 8 bits has 273 raw bytes and may
    // reach 1,049,122.
    const uint64_t fileLimit = RawImageBytes(asked) * 2 + kHeaderSlack;
    // A refused begin doesn't stop the loop: the commands are then sent for an image that was
    // never begun.
    while (ok && !large && !in.AtEnd()) {
        const uint8_t op = in.U8() % kOpCount;
        if (op < kOpEnd) {
            ImageFileBlock b{};
            // Modes 0 to 2 are used as drawn; a 3 is replaced by a whole byte, so modes out of
            // range are tried too.
            b.mode = int32_t(in.U8() % 4);
            if (b.mode == 3)
                b.mode = int32_t(in.U8());
            // Read as signed, so 0xFFFF becomes -1 and blocks can start left of the image.
            b.xOffset = int16_t(in.U16());
            b.firstLine = int32_t(in.U32());
            b.byteCount = std::min(in.U32(), kMaxBlockBytes);
            b.bytesPerLine = in.U32();
            Bytes data(b.byteCount);
            // The pixels are generated, not read from the input, so a block of megabytes costs
            // only 16 or 17 input bytes.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i * 7 + 3);
            b.data = data.data();
            g_fileFormat(kCmdWrite, hfile, &b);
            fuzz::CheckHeap("command 2");
        } else if (op == kOpEnd) {
            uint16_t value = in.U16();
            g_fileFormat(kCmdEnd, hfile, &value);
            fuzz::CheckHeap("command 3");
        } else if (op == kOpDescription) {
            const Bytes text = in.Take(in.U8());
            char record[200] = {};
            // Copies at most 199 bytes into the zeroed record, so the text stays terminated even
            // for a length of 255.
            std::memcpy(record, text.data(), std::min<size_t>(text.size(), sizeof record - 1));
            g_fileFormat(kCmdDescription, hfile, record);
            fuzz::CheckHeap("command 13");
        } else {
            const uint32_t slot = in.U8() % 4;
            const uint16_t n = in.U16() % 600;
            // A private block is a 16-bit length followed by that many bytes, allocated exactly;
            // with n at most 599 it is 601 bytes at the largest.
            Bytes record(2 + size_t(n));
            std::memcpy(record.data(), &n, 2);
            for (size_t i = 2; i < record.size(); ++i)
                record[i] = uint8_t(i);
            g_fileFormat(kCmdPrivateBlock20 + slot, hfile, record.data());
            fuzz::CheckHeap("command 20-23");
        }
        // The temporary file is this image's only when its begin made it.
        const uint64_t written = FileSize(g_output);
        const uint64_t temporary = asked.useTempFile && begun == 0 ? FileSize(TemporaryFile()) : 0;
        if (written > fileLimit || temporary > RawImageBytes(asked)) {
            why = "a file grew past the image: " + std::to_string(written) + " / " + std::to_string(temporary) +
                  " bytes";
            ok = false;
        }
    }
    CloseHandle(file);
    DeleteFileA(g_output.c_str());
    return ok;
}

// Builds a program: the descriptor, then its commands.
struct Program {
    fuzz::Writer w;
    Program(uint8_t format, uint8_t type, uint8_t bits, uint32_t width, uint32_t height, bool temp)
    {
        // Writes 0, 1 or 2 so that the reader's remainder gives 1, 8 or 16 bits; the final 0 keeps
        // the pixel depth derived from the type.
        w.U8(format).U8(type).U8(bits == 1 ? 0 : bits == 8 ? 1 : 2).U8(0);
        const bool wide = width > 0xFFFF || height > 0xFFFF;
        w.U16(wide ? 0 : width).U16(wide ? 0 : height).U8(wide ? 0xFF : 0);
        if (wide)
            w.U32(width).U32(height);
        // The palette byte 2 has bit 1 set and bit 0 clear: 256 entries, with the palette handle.
        w.U16(300).U16(300).U8(temp).U8(3).U8(2);
    }
    Program& Block(int32_t mode, int32_t x, uint32_t firstLine, uint32_t bytes, uint32_t bytesPerLine)
    {
        w.U8(kOpBlock).U8(mode).U16(uint32_t(x)).U32(firstLine).U32(bytes).U32(bytesPerLine);
        return *this;
    }
    Program& End()
    {
        w.U8(kOpEnd).U16(0);
        return *this;
    }
};

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    struct Shape {
        uint8_t format, type, bits;
    } shapes[] = {{kFormatBmp, kTypeRgb, 8},   {kFormatTiff, kTypeGray, 16}, {kFormatTiff, kTypeLab, 8},
                  {kFormatTiff, kTypeCmyk, 8}, {kFormatPcx, kTypeIndexed, 8}, {kFormatPsd, kTypeRgb, 8},
                  {kFormatPsd, kTypeBilevel, 1}, {kFormatTga, kTypeRgb, 8}, {kFormatJpeg, kTypeGray, 8},
                  {kFormatBmp, kTypeBilevel, 1}};
    for (const Shape& s : shapes) {
        for (bool temp : {false, true}) {
            const uint32_t w = 13, h = 7;
            const uint32_t bpl = s.bits == 1 ? 2 : w * Channels(s.type) * (s.bits / 8);
            Program p(s.format, s.type, s.bits, w, h, temp);
            // The three blocks cover all 7 lines: 0 to 2 in sequence, 3 and 4 by line number, then
            // 5 and 6 as a half-width rectangle.
            p.Block(kModeNextLines, 0, 0, 3 * bpl, bpl).Block(kModeLinesAt, 0, 3, 2 * bpl, bpl);
            p.Block(kModeRectangle, 2, 5, 2 * (bpl / 2), bpl / 2).End();
            seeds.push_back(p.w.bytes);
        }
    }
    // Fixed faults: a block at line 1000000 of a 10 x 10 TIFF; 6.96 million
    // one-byte rectangles of a 12 x 123 Lab TIFF; a PSD larger than the
    // format's sides through the temporary file.
    seeds.push_back(Program(kFormatTiff, kTypeGray, 8, 10, 10, false).Block(kModeLinesAt, 0, 1000000, 10, 10).End().w.bytes);
    // The 6,960,000 bytes stay below kMaxBlockBytes; a lower cap would shrink this block and
    // weaken the seed.
    seeds.push_back(Program(kFormatTiff, kTypeLab, 8, 12, 123, false).Block(kModeRectangle, 0, 0, 6960000, 1).End().w.bytes);
    // About 42.8 billion raw bytes, far above kMaxWrittenImage, so only the begin runs and the End
    // is not sent.
    seeds.push_back(Program(kFormatPsd, kTypeRgb, 8, 118827, 120062, true).End().w.bytes);
    return seeds;
}

void SetUp()
{
    HMODULE library = LoadLibraryA("GRAVOUT.DLL");
    g_fileFormat = library ? reinterpret_cast<FileFormatProc>(GetProcAddress(library, "FileFormat")) : nullptr;
    if (!g_fileFormat) {
        std::printf("GRAVOUT.DLL not found\n");
        ExitProcess(2);
    }
    g_palette = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256 * sizeof(RGBQUAD));
    char path[MAX_PATH];
    // Makes the path absolute, as it is also handed to the library in the descriptor.
    GetFullPathNameA(fuzz::TempPath("writer.img").c_str(), MAX_PATH, path, nullptr);
    g_output = path;
}

// RunProgram deletes only the output file after each input, so a temporary file left by an
// unfinished image goes here.
void TearDown()
{
    DeleteFileA(g_output.c_str());
    DeleteFileA(TemporaryFile().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"filewriter", Seeds, RunProgram, SetUp, TearDown};
    target.slowMs = 5000;
    return fuzz::Main(target, argc, argv);
}
