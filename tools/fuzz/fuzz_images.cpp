// The raw image reader, the TIFF strip reader and the histograms counted on
// what they read. An input is a reader choice, a frame and an angle, then
// the file's bytes; the file must be left as it was.
#include "fuzz.h"

#include <windows.h>

#include "image/image.h"
#include "image/tiff_image.h"
#include "local/msgbox.h"
#include "tone/histogram.h"
#include "tone/lookup_table.h"

#include <gravout.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using fuzz::Bytes;

enum Kind : uint8_t { kRawFile = 0, kTiffFile = 1, kHeaderInMemory = 2, kKinds = 3 };

// These limits bound the work by constants, whatever line count, line length or image size a
// header claims.
constexpr uint32_t kMaxLinesRead = 4096;
constexpr uint32_t kMaxLineBytes = 1u << 24;
constexpr uint64_t kMaxImageInMemory = 16u << 20;

std::string g_file;

// Answers OK at once through the message box hook, so an error box can't halt an unattended run.
int NoBox(HWND, const char*, const char*, UINT)
{
    return IDOK;
}

// Consumes 19 bytes: four 32-bit sides, a 16-bit angle and a sampling byte. Run takes exactly that
// many, and Parameters writes them. The counts are discarded; the calls are checked for heap
// damage only.
void CountHistograms(const UImage& image, fuzz::Reader& in)
{
    RECT frame;
    // The sides are taken unordered and may be negative, so inverted and empty frames reach the
    // histogram code.
    frame.left = LONG(in.U32());
    frame.top = LONG(in.U32());
    frame.right = LONG(in.U32());
    frame.bottom = LONG(in.U32());
    // The angle is in signed eighths of a degree: 240 is 30 degrees and -120 is -15.
    const double angle = int16_t(in.U16()) / 8.0;
    const bool sample = in.U8() & 1;
    ULookupTable identity(256);
    UHistogram red, green, blue, gray;
    image.HistogramsInFrame(red, green, blue, frame, angle, sample, identity, identity, identity);
    fuzz::CheckHeap("HistogramsInFrame");
    image.GrayHistogramInFrame(gray, frame, angle, sample, identity, identity, identity);
    fuzz::CheckHeap("GrayHistogramInFrame");
}

// A file the reader rejects is a normal outcome and simply ends the test. The reader object is
// destroyed on return, before Run reads the file back to compare it.
void ReadTiff()
{
    UTiffImage tiff(g_file.c_str());
    if (!tiff.ReadHeader() || !tiff.IsValid())
        return;
    fuzz::CheckHeap("UTiffImage::ReadHeader");
    const uint32_t bytes = std::min(tiff.BytesPerLine(), kMaxLineBytes);
    // Allocates at least one byte, so data() points at real storage even when a line has no bytes.
    Bytes line(bytes ? bytes : 1);
    for (uint32_t y = 0; y < std::min(tiff.Length(), kMaxLinesRead); ++y) {
        // Passes the buffer's capped size, not the file's line length, and stops at the first line
        // that fails.
        if (!tiff.ReadLines(int32_t(y), line.data(), bytes))
            break;
    }
    fuzz::CheckHeap("UTiffImage::ReadLines");
}

bool Run(const Bytes& input, std::string& why)
{
    fuzz::Reader in(input);
    const uint8_t kind = in.U8() % kKinds;
    // The parameters come before the file's bytes, so all that remains of the input is the file.
    const Bytes histogramParameters = in.Take(19);
    const Bytes file = in.Take(in.Left());
    fuzz::Reader parameters(histogramParameters);
    if (kind == kHeaderInMemory) {
        RawImageHeader header{};
        // A file shorter than the header leaves the remaining fields zero.
        std::memcpy(&header, file.data(), std::min(file.size(), sizeof header));
        // Nonpositive sides give size 0 and are skipped below. Both sides are widened before
        // multiplying, so the largest product, just under 2^62, fits.
        const uint64_t size = header.bytesPerLine > 0 && header.lines > 0
                                  ? uint64_t(header.bytesPerLine) * uint64_t(header.lines)
                                  : 0;
        UImage image;
        if (size == 0 || size > kMaxImageInMemory || !image.Create(header))
            return true;
        // The min keeps the start within the file when it is shorter than a header; pixels is then
        // empty.
        const Bytes pixels(file.begin() + std::min(file.size(), sizeof header), file.end());
        // The byte count comes from the input, not the header, so it can be smaller or larger than
        // the image.
        if (!pixels.empty())
            image.WriteLines(0, pixels.data(), uint32_t(pixels.size()));
        CountHistograms(image, parameters);
        return true;
    }
    if (!fuzz::WriteFileBytes(g_file, file)) {
        why = "cannot write the input file";
        return false;
    }
    if (kind == kRawFile) {
        UImage image;
        if (image.ReadRawFile(g_file.c_str(), true)) {
            fuzz::CheckHeap("UImage::ReadRawFile");
            CountHistograms(image, parameters);
        }
    } else {
        ReadTiff();
    }
    // The readers are out of scope by now. Comparing all the bytes also catches a change that
    // keeps the length.
    if (fuzz::ReadFileBytes(g_file) != file) {
        why = "the reader changed its file";
        return false;
    }
    return true;
}

// Builds the mark, ten 32-bit fields and a patterned body of bytesPerLine * lines bytes. The seeds
// use it both as a file and as a header in memory.
Bytes RawFile(int32_t mode, int32_t bytesPerLine, int32_t lines, int32_t xResolution, int32_t yResolution)
{
    fuzz::Writer w;
    w.Put({'V', 'E', 'S', 'K'}).U32(mode).U32(0).U32(8).U32(1200).U32(12).U32(24);
    w.U32(bytesPerLine).U32(lines).U32(xResolution).U32(yResolution);
    for (int32_t i = 0; i < bytesPerLine * lines; ++i)
        w.U8(i * 13 + i / 7);
    return w.bytes;
}

// Frame (base units), angle (eighths of a degree), no sampling.
Bytes Parameters(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b, int16_t eighths)
{
    fuzz::Writer w;
    // After the kind byte come the 19 bytes CountHistograms reads, in its order; the closing 0
    // turns sampling off.
    w.U8(kind).U32(l).U32(t).U32(r).U32(b).U16(uint16_t(eighths)).U8(0);
    return w.bytes;
}

// A TIFF as the file writer makes it.
Bytes WriterTiff(uint16_t type, uint16_t bits, uint32_t width, uint32_t height)
{
    HMODULE library = LoadLibraryA("GRAVOUT.DLL");
    auto fileFormat = library ? reinterpret_cast<FileFormatProc>(GetProcAddress(library, "FileFormat")) : nullptr;
    // Without the library the result is empty, so the seed shrinks to its parameters and the run
    // goes on.
    if (!fileFormat)
        return {};
    const std::string path = fuzz::TempPath("seed.tif");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const HFILE hfile = HFILE(reinterpret_cast<intptr_t>(file));
    ImageFileDescriptor d{};
    GetFullPathNameA(path.c_str(), sizeof d.path, d.path, nullptr);
    d.format = kFormatTiff;
    d.imageType = type;
    d.width = width;
    d.height = height;
    d.bitsPerSample = bits;
    d.bitsPerPixel = uint16_t(bits * (type == kTypeRgb ? 3 : 1));
    d.xResolution = d.yResolution = 300;
    // Sized for whole-byte depths: a 7 x 3 gray image at 16 bits takes 2 * 7 * 3 = 42 bytes.
    Bytes pixels(size_t(d.bitsPerPixel / 8) * width * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 5);
    // One block holds the whole image; for the 9 x 5 RGB seed it is 135 bytes at 27 per line.
    ImageFileBlock b{0, 0, uint32_t(pixels.size()), uint32_t(pixels.size() / height), kModeNextLines, pixels.data()};
    uint16_t end = 0;
    fileFormat(kCmdBegin, hfile, &d);
    fileFormat(kCmdWrite, hfile, &b);
    fileFormat(kCmdEnd, hfile, &end);
    // Must come before the read below, as the file was opened without sharing.
    CloseHandle(file);
    FreeLibrary(library);
    Bytes bytes = fuzz::ReadFileBytes(path);
    DeleteFileA(path.c_str());
    return bytes;
}

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    // Joins the parameters and the file in the order Run takes them apart.
    auto add = [&](const Bytes& head, const Bytes& file) {
        Bytes input = head;
        input.insert(input.end(), file.begin(), file.end());
        seeds.push_back(input);
    };
    add(Parameters(kRawFile, 0, 0, 1200, 1200, 0), RawFile(2, 16, 9, 300, 300));
    add(Parameters(kRawFile, 100, 50, 900, 700, 240), RawFile(6, 30, 8, 150, 300));
    add(Parameters(kHeaderInMemory, 0, 0, 2400, 2400, -120), RawFile(6, 60, 20, 600, 600));
    // The frame is zero because the TIFF path doesn't count histograms, but its bytes must be
    // there or Run would take the start of the TIFF as parameters.
    add(Parameters(kTiffFile, 0, 0, 0, 0, 0), WriterTiff(kTypeGray, 8, 17, 11));
    add(Parameters(kTiffFile, 0, 0, 0, 0, 0), WriterTiff(kTypeRgb, 8, 9, 5));
    add(Parameters(kTiffFile, 0, 0, 0, 0, 0), WriterTiff(kTypeGray, 16, 7, 3));
    // Fixed fault: a resolution of 0x7FFFFFFF and a turned frame, from a
    // file and straight from a header.
    add(Parameters(kRawFile, 0, 0, 1200, 1200, 240), RawFile(2, 20, 10, 0x7FFFFFFF, 300));
    add(Parameters(kHeaderInMemory, 0, 0, 1200, 1200, 240), RawFile(2, 20, 10, 300, 0x7FFFFFFF));
    return seeds;
}

void SetUp()
{
    // Installed before the inputs run, so the readers' error boxes go to NoBox.
    SetMessageBoxHook(NoBox);
    g_file = fuzz::TempPath("image.bin");
}

void TearDown()
{
    DeleteFileA(g_file.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"images", Seeds, Run, SetUp, TearDown};
    target.slowMs = 5000;
    return fuzz::Main(target, argc, argv);
}
