#include "engine_testing.h"

#include "engine/file_format.h"

#include <algorithm>

// Each line holds a key, a space and the text shown for it. With the two equal, a test can compare
// a captured message box with the key itself.
const char kEngineTexts[] =
    "MsgErrorOpenFile MsgErrorOpenFile\n"
    "MsgErrorWriteFile MsgErrorWriteFile\n"
    "MsgErrorReadFile MsgErrorReadFile\n"
    "MsgWidthOutOfRange MsgWidthOutOfRange\n"
    "MsgScanAreaTooSmall MsgScanAreaTooSmall\n"
    "MsgNoSpaceToSave MsgNoSpaceToSave\n"
    "MsgErrorMatchCommand MsgErrorMatchCommand\n"
    "MsgFileNotFound MsgFileNotFound\n"
    "MemoryLow MemoryLow\n"
    "DiskLow DiskLow\n";

// Packs composition 0 at eight pixels a byte, rounded up, stores one sample a pixel for 2 and
// three for the rest. At eight bits, 100 pixels take 13, 100 or 300 bytes.
int32_t FakeScanner::BytesFor(const UdImageSizeRequest& r, int32_t pixels)
{
    const int32_t sampleBytes = r.bitsPerSample > 8 ? 2 : 1;
    if (r.composition == 0)
        return (pixels + 7) / 8;
    if (r.composition == 2)
        return pixels * sampleBytes;
    return pixels * 3 * sampleBytes;
}

void FakeScanner::WindowSize(const UdImageSizeRequest& r, int32_t& bytesPerLine, int32_t& lines)
{
    bytesPerLine = BytesFor(r, Pixels(r.left, r.right, r.xResolution));
    lines = Pixels(r.top, r.bottom, r.yResolution);
}

bool FakeScanner::GetImageSize(UdImageSizeRequest* r, int32_t& bytesPerLine, int32_t& lines)
{
    WindowSize(*r, bytesPerLine, lines);
    // Without a scripted answer the limit is lifted, so a short image from an earlier query does
    // not cut the next one.
    imageLines = INT32_MAX;
    if (!scriptedLines.empty()) {
        // The scripted count is both the answer and the point where ReadData stops. The bytes per
        // line still follow the window.
        lines = imageLines = scriptedLines.front();
        scriptedLines.pop_front();
    }
    return true;
}

bool FakeScanner::SetScanParameters(UdParameterRequest* request)
{
    ++setParameterCalls;
    const UdScanParameters& p = *request->parameters;
    scanning = UdImageSizeRequest{};
    scanning.composition = p.composition;
    scanning.bitsPerSample = p.bitsPerSample;
    scanning.xResolution = p.xResolution;
    scanning.yResolution = p.yResolution;
    scanning.left = p.left;
    scanning.top = p.top;
    scanning.right = p.right;
    scanning.bottom = p.bottom;
    // Cleared even when no table comes, so gammaSent shows the latest call and not an earlier
    // scan's table.
    gammaSent.clear();
    if (request->gammaTable) {
        auto* bytes = reinterpret_cast<const uint8_t*>(request->gammaTable);
        gammaSent.assign(bytes, bytes + GammaTableBytes(*request->gammaTable));
    }
    return true;
}

bool FakeScanner::StartScan()
{
    line = 0;
    return !failStart;
}

bool FakeScanner::ReadData(void* buffer, uint32_t& count)
{
    int32_t bytesPerLine, lines;
    WindowSize(scanning, bytesPerLine, lines);
    // The window may promise more lines than the image delivers: 60 against a last scripted answer
    // of 53 ends the data at 53.
    lines = std::min(lines, imageLines);
    const int32_t pixels = Pixels(scanning.left, scanning.right, scanning.xResolution);
    if (zeroLines) {
        count = 0;
        return true;
    }
    // Only whole lines are given: 2399 bytes at 300 a line make 7. After the last line this is 0,
    // and the call succeeds with a count of 0.
    const int32_t want = std::min<int32_t>(int32_t(count) / bytesPerLine, lines - line);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < want; ++i, ++line) {
        uint8_t* row = out + size_t(i) * bytesPerLine;
        if (scanning.composition == 0) {
            // The bits are only ever set below, so the row must start at zero; this also leaves
            // the unused bits of the last byte at 0. The leftmost pixel is the top bit: pixel 9 is
            // 0x40 of byte 1.
            std::fill(row, row + bytesPerLine, 0);
            for (int32_t x = 0; x < pixels; ++x)
                if (PatternSample(x, line, 0) & 0x80)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
        } else {
            const int channels = scanning.composition == 6 ? 3 : 1;
            for (int32_t x = 0; x < pixels; ++x)
                for (int c = 0; c < channels; ++c)
                    row[x * channels + c] = PatternSample(x, line, c);
        }
    }
    count = uint32_t(std::max(want, 0) * bytesPerLine);
    return true;
}

bool FakeMainControl::ApplyColorTransform(uint32_t bytesPerLine, int lines, int, int outKind, int,
                                          void* input, void* output)
{
    if (outKind != 4) {
        if (input != output)
            std::copy_n(static_cast<uint8_t*>(input), size_t(bytesPerLine) * lines,
                        static_cast<uint8_t*>(output));
        return true;
    }
    // Forward through one buffer: each pixel reads its RGB before any CMYK
    // written ahead of it could reach it.
    auto* in = static_cast<uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    // bytesPerLine measures the RGB input. 300 bytes over 7 lines are 700 pixels, for which the
    // output needs 2800 bytes.
    const size_t pixels = size_t(bytesPerLine) / 3 * size_t(lines);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t r = in[i * 3], g = in[i * 3 + 1], b = in[i * 3 + 2];
        out[i * 4] = uint8_t(255 - r);
        out[i * 4 + 1] = uint8_t(255 - g);
        out[i * 4 + 2] = uint8_t(255 - b);
        out[i * 4 + 3] = 0;
    }
    return true;
}

UScanJob MakeJob(int32_t mode, const RECT& frame, int32_t dpi)
{
    UScanJob job;
    job.ScanMode = mode;
    job.ScanRect = TRect(frame.left, frame.top, frame.right, frame.bottom);
    job.SetCustomResolution(dpi);
    return job;
}

std::vector<uint8_t> ExpectedRgb(int w, int h)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.push_back(PatternSample(x, y, c));
    return out;
}

std::string BuildFolder()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe);
    // The + 1 keeps the backslash. A path without one gives npos, which wraps to 0 and leaves an
    // empty folder.
    folder.resize(folder.find_last_of('\\') + 1);
    return folder;
}

FileWriterInWindowsFolder::FileWriterInWindowsFolder(const char* buildFile)
{
    // Windows does not let the file of a loaded DLL be overwritten or deleted, so the library is
    // released before the copy here and before the deletion in the destructor.
    ReleaseFileFormatLibrary();
    CopyFileA((BuildFolder() + buildFile).c_str(), GetFileFormatPath().c_str(), FALSE);
}

FileWriterInWindowsFolder::~FileWriterInWindowsFolder()
{
    ReleaseFileFormatLibrary();
    DeleteFileA(GetFileFormatPath().c_str());
}

std::string TempFilePath(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id keeps test programs running side by side apart; within one process the same
    // name gives the same path.
    return std::string(folder) + std::to_string(GetCurrentProcessId()) + name;
}

std::vector<uint8_t> DeliverImage(UScanManager& manager, uint32_t bandBytes)
{
    std::vector<uint8_t> image, band(bandBytes);
    while (manager.GetCurrentJob()) {
        // Set anew for each band, since the call takes the room in the buffer and leaves the bytes
        // filled, which may be fewer for the last band.
        uint32_t size = bandBytes;
        if (!manager.ReadNextBand(band.data(), size))
            break;
        image.insert(image.end(), band.begin(), band.begin() + size);
        if (manager.State() == 0)
            break;
    }
    return image;
}
