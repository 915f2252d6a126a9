/*
 * Turns and resizes a raw image file into a second raw file while holding just part of either in
 * memory. The output is built in horizontal bands, and a band is split into tiles so that a tile
 * needs a limited range of source lines. For each tile the corners are mapped back to the source,
 * RawLineCache loads the lines between them, and SamplePixel fetches the pixels through
 * RotationMap. A band is written once its tiles are done, so the output grows from top to bottom.
 */
#include "engine/rotate_file.h"

#include "engine/engine_services.h"
#include "engine/engine_texts.h"
#include "image/file_handle.h"
#include "image/image.h"
#include "image/rotation_map.h"
#include "local/msgbox.h"
#include "support/support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kDiskBlock = 1024;
// In blocks of 1 KB, so the text changes after 10 MB of zeros.
constexpr int32_t kDiskBlocksBeforeSpaceText = 10240;
constexpr uint64_t kProbeStep = 1048576;

// Bytes a pixel from the header when the caller leaves it to the file.
int32_t BytesPerPixelFromHeader(const RawImageHeader& header)
{
    // Modes other than colour and gray give 0, which the caller reports as a read error.
    if (header.mode == kRawModeColor)
        return header.bitsPerSample > 8 ? 6 : 3;
    if (header.mode == kRawModeGray)
        return header.bitsPerSample > 8 ? 2 : 1;
    return 0;
}

// Claims the destination's space before any tile is computed, so a full disk
// fails early and leaves no file.
bool ClaimDiskSpace(const char* path, uint64_t needKb, UScanStatusBox& box)
{
    // A quick test of the reported free space before the slower writing of zeros.
    if (GetFreeDiskKb(path) < needKb) {
        box.ShowStatus(false);
        ShowError(kTextDiskLow);
        return false;
    }
    FileHandle file = CreateForWriting(path);
    if (!file.IsOpen()) {
        ShowErrorStr(kTextErrorOpenFile, path);
        return false;
    }
    static const uint8_t zeros[kDiskBlock] = {};
    for (uint64_t i = 0; i < needKb; ++i) {
        if (i == kDiskBlocksBeforeSpaceText)
            box.SetTextById(kTextCheckSpace);
        if (!WriteExactly(file.Get(), zeros, kDiskBlock)) {
            // The file has to be closed before it can be deleted.
            file.Close();
            DeleteFileA(path);
            box.ShowStatus(false);
            ShowError(kTextDiskLow);
            return false;
        }
    }
    return true;
}

// The largest movable block that can be had, up to the budget; 0 for none.
uint64_t ProbeMemoryBudget(uint64_t budget)
{
    // A block is requested and freed at once, so the answer is a size that was available, not a
    // reservation. Sizes beyond 32 bits are stepped over without a request. A budget of 2.5 MB is
    // tried as 2.5, 1.5 and 0.5 MB before giving 0.
    while (budget > 0) {
        if (budget <= 0xFFFFFFFFu) {
            HGLOBAL probe = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(budget));
            if (probe) {
                GlobalFree(probe);
                return budget;
            }
        }
        budget = budget > kProbeStep ? budget - kProbeStep : 0;
    }
    return 0;
}

// Output pixels are placed on the source by their centres: the output's
// centre on the source's, stepX and stepY source pixels apart. A turned point
// is rounded once, so quarter and half turns move whole pixels whatever the
// sizes.
struct RotationJob {
    int32_t srcW, srcH, bpp, w, h;
    double stepX, stepY;
    double offX, offY;
    bool bilinear;

    double SourceRow(int32_t y) const { return y * stepY + offY; }
    double SourceColumn(int32_t x) const { return x * stepX + offX; }
};

// Whole part towards minus infinity (no library call in the pixel loop).
int32_t Floor(double v)
{
    // The cast cuts towards zero, so negative fractions need one less: -0.3 is cut to 0 and
    // corrected to -1.
    const int32_t i = int32_t(v);
    return i - (double(i) > v ? 1 : 0);
}

// The nearest whole pixel; a point halfway between two takes the lower, as a
// centred crop of an odd excess keeps its left and top.
int32_t Nearest(double v)
{
    // 2.5 gives 2 and 2.6 gives 3.
    return -Floor(0.5 - v);
}

// Writes one output pixel of bpp bytes. Positions well outside the source become 255 in each byte,
// while those just over the edge repeat the edge pixel, so rounding does not leave a blank rim.
void SamplePixel(const RotationJob& job, const RotationMap& map, RawLineCache& cache, double sx,
                 double sy, uint8_t* out)
{
    const int32_t bpp = job.bpp;
    double xr, yr;
    map.MapPosition(sx, sy, xr, yr);
    if (job.bilinear) {
        int32_t X = Floor(xr);
        int32_t Y = Floor(yr);
        const float u = float(xr - X);
        const float v = float(yr - Y);
        // Blending needs the pixel to the right and the one below as well. With u at 0.25 and v at
        // 0, values of 100 and 200 give 125.
        if (X >= 0 && X + 1 < job.srcW && Y >= 0 && Y + 1 < job.srcH) {
            // Two rows are in use at once but Row has a single spare buffer, so at least one of
            // them must be in the loaded window. The window margin in the tile loop sees to that.
            const uint8_t* row0 = cache.Row(Y);
            const uint8_t* row1 = cache.Row(Y + 1);
            const uint8_t* p00 = row0 + X * bpp;
            const uint8_t* p10 = p00 + bpp;
            const uint8_t* p01 = row1 + X * bpp;
            const uint8_t* p11 = p01 + bpp;
            for (int32_t b = 0; b < bpp; ++b)
                out[b] = uint8_t(int32_t((p00[b] * (1 - u) + p10[b] * u) * (1 - v) +
                                         (p01[b] * (1 - u) + p11[b] * u) * v + 0.5f));
            return;
        }
        // A floor of -1 is still within one pixel of the edge and is raised to 0 below.
        if (X < -1 || X >= job.srcW || Y < -1 || Y >= job.srcH) {
            std::memset(out, 255, bpp);
            return;
        }
        X = std::max(X, 0);
        Y = std::max(Y, 0);
        std::memcpy(out, cache.Row(Y) + X * bpp, bpp);
        return;
    }
    int32_t X = Nearest(xr);
    int32_t Y = Nearest(yr);
    if (X < -1 || X > job.srcW || Y < -1 || Y > job.srcH) {
        std::memset(out, 255, bpp);
        return;
    }
    X = std::clamp(X, 0, job.srcW - 1);
    Y = std::clamp(Y, 0, job.srcH - 1);
    std::memcpy(out, cache.Row(Y) + X * bpp, bpp);
}

}  // namespace

RawLineCache::RawLineCache(HANDLE f, int32_t bytes, int32_t count, int32_t rows)
    : file(f), rowBytes(bytes), lines(count), spare(size_t(bytes))
{
    Allocate(rows);
}

// Drops whatever lines were held; -1 marks a place without a line. rowOf points into block, so the
// two have to be rebuilt together.
void RawLineCache::Allocate(int32_t rows)
{
    capacity = rows;
    block.assign(size_t(rows) * size_t(rowBytes), 0);
    lineOf.assign(size_t(rows), -1);
    rowOf.resize(size_t(rows));
    for (int32_t i = 0; i < rows; ++i)
        rowOf[size_t(i)] = block.data() + size_t(i) * size_t(rowBytes);
    first = 0;
}

bool RawLineCache::ReadRawLine(int32_t line, uint8_t* row)
{
    ++reads;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(sizeof(RawImageHeader)) + LONGLONG(line) * rowBytes;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return false;
    return ReadExactly(file, row, DWORD(rowBytes));
}

bool RawLineCache::Load(int32_t wantFirst, int32_t wantLast)
{
    if (wantLast < 0 || wantFirst >= lines)
        return true;
    wantFirst = std::max(wantFirst, 0);
    wantLast = std::min(wantLast, lines - 1);
    int32_t count = wantLast - wantFirst + 1;
    if (count > capacity)
        Allocate(count);  // a tile's window never overruns the cache

    // Rows already held keep their bytes; only their places in the table move.
    std::vector<int32_t> newLine(size_t(capacity), -1);
    std::vector<uint8_t*> newRow(size_t(capacity), nullptr);
    std::vector<bool> used(size_t(capacity), false);
    for (int32_t i = 0; i < capacity; ++i) {
        int32_t line = lineOf[size_t(i)];
        if (line >= wantFirst && line <= wantLast) {
            newLine[size_t(line - wantFirst)] = line;
            newRow[size_t(line - wantFirst)] = rowOf[size_t(i)];
            used[size_t(i)] = true;
        }
    }
    // Hands the unused rows to the places still empty, so that each row buffer stays in the table
    // exactly once and no two lines share memory.
    int32_t freeIndex = 0;
    for (int32_t i = 0; i < capacity; ++i) {
        if (newRow[size_t(i)])
            continue;
        while (used[size_t(freeIndex)])
            ++freeIndex;
        newRow[size_t(i)] = rowOf[size_t(freeIndex)];
        used[size_t(freeIndex)] = true;
    }
    lineOf.swap(newLine);
    rowOf.swap(newRow);
    first = wantFirst;
    bool ok = true;
    for (int32_t line = wantLast; line >= wantFirst; --line) {
        size_t index = size_t(line - wantFirst);
        if (lineOf[index] == line)
            continue;
        if (!ReadRawLine(line, rowOf[index]))
            ok = false;
        lineOf[index] = line;
    }
    return ok;
}

// The line must lie within the image. A line outside the window is read into the spare row, or
// becomes 255 if that fails. The pointer holds until the next Load, or until another line needs
// the spare row.
const uint8_t* RawLineCache::Row(int32_t line)
{
    int32_t index = line - first;
    if (index >= 0 && index < capacity && lineOf[size_t(index)] == line)
        return rowOf[size_t(index)];
    if (spareLine != line) {
        if (!ReadRawLine(line, spare.data()))
            std::memset(spare.data(), 255, spare.size());
        spareLine = line;
    }
    return spare.data();
}

// Answers 1 on success and 0 otherwise. A nonzero abortable lets the user cancel; it comes back 0
// after success or a failed write to the output, and stays set after a cancel. The error returns
// before the output is opened leave it as it was passed.
int RotateRawImageFileScaled(const char* sourcePath, const char* destinationPath, int32_t w,
                             int32_t h, float angle, int32_t orientation, int32_t bpp,
                             int& abortable, bool bilinear, float s, float fx, float fy)
{
    // The factors are given for the frame before its orientation, and a quarter turn exchanges the
    // output's axes.
    if (IsQuarterTurn(orientation))
        std::swap(fx, fy);

    RawImageHeader header{};
    {
        FileHandle source = OpenForReading(sourcePath);
        if (!source.IsOpen()) {
            ShowErrorStr(kTextErrorOpenFile, sourcePath);
            return 0;
        }
        if (!ReadExactly(source.Get(), &header, sizeof(header))) {
            ShowErrorStr(kTextErrorReadFile, sourcePath);
            return 0;
        }
    }
    // Pixels of one bit share bytes, whereas the sampling below addresses whole bytes.
    if (header.bitsPerSample == 1) {
        ShowErrorStr(kTextErrorReadFile, sourcePath);
        return 0;
    }
    if (bpp == 0)
        bpp = BytesPerPixelFromHeader(header);
    if (bpp <= 0 || w <= 0 || h <= 0 || header.bytesPerLine <= 0 || header.lines <= 0) {
        ShowErrorStr(kTextErrorReadFile, sourcePath);
        return 0;
    }
    RotationJob job{};
    job.srcH = header.lines;
    job.srcW = header.bytesPerLine / bpp;
    job.bpp = bpp;
    job.w = w;
    job.h = h;
    // Source pixels per output pixel: a source scanned at 0.501 for a wanted 0.5 gives 1.002.
    job.stepX = double(s) / fx;
    job.stepY = double(s) / fy;
    job.bilinear = bilinear;
    // Puts the two centres on each other. With 4 source and 2 output columns the step is 2 and the
    // offset 0.5, so the columns fall on 0.5 and 2.5, evenly around 1.5.
    job.offX = (job.srcW - w * job.stepX + job.stepX - 1) * 0.5;
    job.offY = (job.srcH - h * job.stepY + job.stepY - 1) * 0.5;

    std::unique_ptr<UScanStatusBox> box = GetMainControl().CreateStatusBox(abortable == 0);
    box->ShowStatus(true);
    box->SetTextById(kTextJobInfoRotate);

    // Ten percent above the picture's size: 2480 x 3508 pixels of 3 bytes need about 28,036 KB.
    const uint64_t needKb =
        uint64_t((double(bpp) * double(h) * double(w) + sizeof(RawImageHeader)) * 1.1 / 1024);
    if (!ClaimDiskSpace(destinationPath, needKb, *box))
        return 0;

    const uint64_t srcRowBytes = uint64_t(bpp) * uint64_t(job.srcW);
    const uint64_t dstRowBytes = uint64_t(bpp) * uint64_t(w);
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof(memory);
    GlobalMemoryStatus(&memory);
    // Never less than two lines of the band need, or a small source (a line
    // of pixels, an output larger than the source) could not be turned at all.
    const double lineNeed = double(srcRowBytes) * 1.6 * fy / s + double(dstRowBytes);
    uint64_t budget = std::min<uint64_t>(
        memory.dwTotalPhys / 2, uint64_t(std::max(double(srcRowBytes) * job.srcH * 1.4,
                                                  std::ceil(2 * lineNeed))));
    budget = ProbeMemoryBudget(budget);
    if (budget == 0) {
        box->ShowStatus(false);
        ShowError(kTextMemoryLow);
        return 0;
    }
    int64_t bandLines = int64_t(double(budget) / lineNeed);
    if (bandLines < 2) {
        box->ShowStatus(false);
        ShowError(kTextMemoryLow);
        return 0;
    }
    int32_t tileWidth;
    // If the whole height fits, one tile covers the picture. Otherwise tiles are about square,
    // because a wide, flat tile would cross far more source lines once turned.
    if (bandLines > h) {
        bandLines = h;
        tileWidth = w;
    } else {
        tileWidth = int32_t(std::min<int64_t>(bandLines, w));
    }
    // A square turned by 45 degrees is 1.42 times as high as its side, and 1.5 covers that with
    // some margin: a tile of 1000 lines without scaling gets 1500 rows. Load enlarges the cache if
    // a window still needs more.
    double rows = 1.5 * std::max(double(bandLines) * s / fx, double(tileWidth) * s / fy);
    if (!bilinear)
        rows += 2;
    int32_t cacheRows = int32_t(std::min<double>(std::ceil(rows), job.srcH));

    std::vector<uint8_t> band;
    try {
        // Holds full output rows, so the tiles of a band are filled in side by side before it is
        // written.
        band.assign(size_t(uint64_t(bandLines) * dstRowBytes), 0);
    } catch (...) {
        box->ShowStatus(false);
        ShowError(kTextMemoryLow);
        return 0;
    }

    FileHandle source = OpenForReading(sourcePath);
    FileHandle destination(source.IsOpen()
                               ? CreateFileA(destinationPath, GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                               : INVALID_HANDLE_VALUE);
    int result = 0;
    bool failed = false;
    if (!source.IsOpen() || !destination.IsOpen()) {
        ShowErrorStr(kTextErrorOpenFile, source.IsOpen() ? destinationPath : sourcePath);
        failed = true;
    } else if (!WriteExactly(destination.Get(), &header, sizeof(header))) {
        ShowErrorStr(kTextErrorWriteFile, destinationPath);
        failed = true;
    }
    if (!failed) {
        RawLineCache cache(source.Get(), int32_t(srcRowBytes), job.srcH, cacheRows);
        RotationMap map(job.srcW, job.srcH, angle, orientation);
        // Rounded up: a width of 2500 in tiles of 1000 makes three, the last 500 wide.
        const int32_t tilesX = (w + tileWidth - 1) / tileWidth;
        const int32_t tilesY = int32_t((h + bandLines - 1) / bandLines);
        // One step is one output row within one tile.
        const uint32_t totalSteps = uint32_t(h) * uint32_t(tilesX);
        uint32_t step = 1;
        result = 1;
        for (int32_t ty = 0; ty < tilesY && result; ++ty) {
            const int32_t y0 = int32_t(ty * bandLines);
            const int32_t bandRows = ty == tilesY - 1 ? h - y0 : int32_t(bandLines);
            const double sy0 = job.SourceRow(y0);
            const double sy1 = job.SourceRow(y0 + bandRows - 1);
            for (int32_t tx = 0; tx < tilesX && result; ++tx) {
                const int32_t x0 = tx * tileWidth;
                const int32_t cols = tx == tilesX - 1 ? w - x0 : tileWidth;
                const double sx0 = job.SourceColumn(x0);
                const double sx1 = job.SourceColumn(x0 + cols - 1);
                int32_t minY = INT32_MAX, maxY = INT32_MIN;
                const double cx[4] = {sx0, sx1, sx0, sx1};
                const double cy[4] = {sy0, sy0, sy1, sy1};
                // Turning and scaling keep straight lines straight, so the highest and lowest
                // source lines of a tile are found at its corners.
                for (int i = 0; i < 4; ++i) {
                    double X, Y;
                    map.MapPosition(cx[i], cy[i], X, Y);
                    minY = std::min(minY, Nearest(Y));
                    maxY = std::max(maxY, Nearest(Y));
                }
                // Blending uses the line at or above the position and the one after it, not the
                // nearest, so the window grows by one at both ends.
                if (bilinear) {
                    --minY;
                    ++maxY;
                }
                // Done before the sampling, as Row would otherwise read line by line through its
                // spare buffer.
                cache.Load(minY, maxY);
                for (int32_t r = 0; r < bandRows; ++r) {
                    // Messages are pumped once per output row of a tile, so a cancel takes effect
                    // without waiting for the band.
                    if (abortable && box->PumpMessages()) {
                        result = 0;
                        break;
                    }
                    box->SetProgress(int(uint32_t(uint64_t(step) * 100 / totalSteps)), true);
                    ++step;
                    const double sy = job.SourceRow(y0 + r);
                    // Row r of the band, moved right to the column where this tile starts.
                    uint8_t* out = band.data() + size_t(r) * dstRowBytes + size_t(x0) * bpp;
                    for (int32_t c = 0; c < cols; ++c, out += bpp)
                        SamplePixel(job, map, cache, job.SourceColumn(x0 + c), sy, out);
                }
            }
            if (!result)
                break;  // user abort: the flag stays set
            if (!WriteExactly(destination.Get(), band.data(), DWORD(uint64_t(bandRows) * dstRowBytes))) {
                box->ShowStatus(false);
                ShowErrorStr(kTextErrorWriteFile, destinationPath);
                result = 0;
                abortable = 0;
            }
        }
        if (result)
            abortable = 0;
    } else {
        abortable = 0;
    }
    return result;
}

int RotateRawImageFile(const char* sourcePath, const char* destinationPath, int32_t width,
                       int32_t height, float angle, int32_t orientation, int32_t bytesPerPixel,
                       int& abortable, bool bilinear)
{
    // With the three scales at 1 the step is one source pixel, so the picture is turned without
    // resizing.
    return RotateRawImageFileScaled(sourcePath, destinationPath, width, height, angle,
                                    orientation, bytesPerPixel, abortable, bilinear, 1.0f, 1.0f,
                                    1.0f);
}
