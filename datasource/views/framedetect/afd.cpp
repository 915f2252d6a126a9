/*
 * Shrinks a preview scan to a small in-memory DIB and runs the slide tray and frame holder
 * searches on it. The constructor builds the DIB and records whether that worked; each detection
 * method returns false if it did not, and otherwise passes a view of the DIB to its search along
 * with the preview, the job list and the scanner facts. Those facts are gathered beforehand from
 * the scanner and the current job.
 */
#include "afd.h"

#include "image/image.h"
#include "jobs/scan_job.h"
#include "scanner/scanner.h"
#include "frame_holder.h"
#include "reduced_count.h"
#include "slide_tray.h"
#include "support/support.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kPaletteEntries = 256;
// A reduction larger than this is not made (the preview's header is outside
// input when it comes from the cache file).
constexpr uint64_t kMaxReducedBytes = 256u << 20;
// The frame holder's detection is asked as for a transparency with no scan
// mode.
constexpr int32_t kNoScanMode = -999;

// Colour previews are read three bytes a pixel, everything else a byte a
// sample; previews this cannot read are refused.
bool IsReadablePreview(const UImage& image)
{
    // Both resolutions must be positive because the reduction factors are derived from them.
    const RawImageHeader& h = image.Header();
    if (!image.HasPixels() || h.xResolution <= 0 || h.yResolution <= 0 || h.lines <= 0 ||
        h.bytesPerLine <= 0 || h.mode == kRawModeLineArt)
        return false;
    if (image.IsColor())
        return h.mode == kRawModeColor && h.bitsPerSample <= 8 && image.PixelsPerLine() > 0;
    return image.PixelsPerLine() > 0;
}

}  // namespace

uint32_t DibColorCount(const BITMAPINFOHEADER* dib)
{
    // A zero biClrUsed stands for the full palette of the bit depth, so 8 bits give 256 entries
    // and 24 bits give none.
    if (dib->biClrUsed != 0)
        return dib->biClrUsed;
    switch (dib->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

const uint8_t* DibBits(const BITMAPINFOHEADER* dib)
{
    return reinterpret_cast<const uint8_t*>(dib) + dib->biSize + DibColorCount(dib) * sizeof(RGBQUAD);
}

uint8_t* DibBits(BITMAPINFOHEADER* dib)
{
    return reinterpret_cast<uint8_t*>(dib) + dib->biSize + DibColorCount(dib) * sizeof(RGBQUAD);
}

ReducedImage ReducedImage::Of(const BITMAPINFOHEADER* dib)
{
    ReducedImage r;
    if (!dib)
        return r;
    // The view only borrows the pixels, so it is valid no longer than the DIB's memory block.
    r.bits = DibBits(dib);
    r.width = dib->biWidth;
    r.height = dib->biHeight;
    r.bytesPerPixel = dib->biBitCount / 8;
    // DIB rows are padded to a multiple of four bytes: 101 pixels of 3 bytes take 303, rounded up
    // to 304.
    r.stride = (r.width * r.bytesPerPixel + 3) & ~3;
    return r;
}

UAfd::UAfd(const UImage* image, UJobManager& jobList, const AfdScannerFacts& scannerFacts)
    : preview(image),
      highPowerLens(scannerFacts.HighPowerLens()),
      ready(0),
      jobs(jobList),
      facts(scannerFacts)
{
    // A null or unreadable image leaves ready false, which keeps the detection methods from
    // dereferencing preview. The image is kept by pointer and must outlive this object.
    ready = BuildReducedImage(image, kReducedDpi, kReducedDpi);
}

UAfd::~UAfd() = default;

const BITMAPINFOHEADER* UAfd::Dib() const
{
    return reducedImage ? static_cast<const BITMAPINFOHEADER*>(reducedImage->Data()) : nullptr;
}

bool UAfd::BuildReducedImage(const UImage* image, int targetXDpi, int targetYDpi)
{
    // The old reduction is dropped first and the new one stored only when complete, so after any
    // failure Dib returns null.
    reducedImage.reset();
    if (!image || !IsReadablePreview(*image))
        return false;
    const RawImageHeader& h = image->Header();
    const int32_t pixels = image->PixelsPerLine();
    const int32_t lines = h.lines;
    // A preview already coarser than the target keeps a factor of 1 and is never enlarged. From
    // 300 dpi to a target of 100 the factor is 3.
    const float fx = h.xResolution < targetXDpi ? 1.0f : float(h.xResolution) / float(targetXDpi);
    const float fy = h.yResolution < targetYDpi ? 1.0f : float(h.yResolution) / float(targetYDpi);
    const int32_t width = ReducedCount(pixels, h.xResolution, targetXDpi);
    const int32_t height = ReducedCount(lines, h.yResolution, targetYDpi);
    const bool colour = image->IsColor();
    const int32_t bytesPerPixel = colour ? 3 : 1;
    // Sizes are computed in 64 bits so that large dimensions cannot wrap before the limit check; a
    // total that passes it also fits the DWORD casts below.
    const uint64_t stride = (uint64_t(width) * uint64_t(bytesPerPixel) + 3) & ~uint64_t(3);
    const uint64_t palette = colour ? 0 : kPaletteEntries * sizeof(RGBQUAD);
    const uint64_t bytes = sizeof(BITMAPINFOHEADER) + palette + stride * uint64_t(height);
    if (width <= 0 || height <= 0 || bytes > kMaxReducedBytes)
        return false;

    auto block = std::make_unique<UMemory>(DWORD(bytes), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!block->Data())
        return false;
    std::vector<uint8_t> line;
    try {
        // The line length comes from the preview's header, so a failed allocation is turned into a
        // plain refusal.
        line.resize(size_t(h.bytesPerLine));
    } catch (...) {
        return false;
    }

    auto* dib = static_cast<BITMAPINFOHEADER*>(block->Data());
    dib->biSize = sizeof(BITMAPINFOHEADER);
    dib->biWidth = width;
    dib->biHeight = height;
    dib->biPlanes = 1;
    dib->biBitCount = WORD(bytesPerPixel * 8);
    dib->biCompression = BI_RGB;
    dib->biSizeImage = DWORD(stride * uint64_t(height));
    dib->biXPelsPerMeter = kReducedPelsPerMetre;
    dib->biYPelsPerMeter = kReducedPelsPerMetre;
    dib->biClrUsed = colour ? 0 : kPaletteEntries;
    if (!colour)
        FillGrayRgbQuads(reinterpret_cast<RGBQUAD*>(dib + 1));

    // DibBits works from biSize, biClrUsed and biBitCount, so the header must be filled in by now.
    // For gray the pixels start at 40 + 256 * 4 = 1064 bytes.
    uint8_t* bits = DibBits(dib);
    for (int32_t i = 0; i < height; ++i) {
        int32_t source = lines - 1 - int32_t(float(i) * fy + 0.5f);
        if (source < 0)
            source = 0;
        if (!image->ReadLines(source, line.data(), uint32_t(h.bytesPerLine)))
            return false;
        uint8_t* row = bits + size_t(i) * size_t(stride);
        for (int32_t x = 0; x < width; ++x) {
            // Picks the nearest source pixel without averaging. Rounding can step past the end: x
            // = 3 at a factor of 2.5 gives 8, which a line of 8 pixels limits to 7.
            int32_t p = int32_t(float(x) * fx + 0.5f);
            if (p > pixels - 1)
                p = pixels - 1;
            const uint8_t* s = line.data() + size_t(p) * size_t(bytesPerPixel);
            uint8_t* d = row + size_t(x) * size_t(bytesPerPixel);
            if (colour) {
                // The preview holds red first and a 24-bit DIB holds blue first, so the outer two
                // bytes are swapped.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            } else {
                d[0] = s[0];
            }
        }
    }
    reducedImage = std::move(block);
    return true;
}

bool UAfd::DetectSlideTray()
{
    if (!ready)
        return false;
    return FindSlideTrayFrames(ReducedImage::Of(Dib()), kSlideTrayOriginal, highPowerLens != 0,
                               {*preview, jobs, facts});
}

bool UAfd::DetectSlideTrayAlt()
{
    if (!ready)
        return false;
    return FindSlideTrayFramesAlt(ReducedImage::Of(Dib()), kSlideTrayOriginal, highPowerLens != 0,
                                  {*preview, jobs, facts});
}

bool UAfd::DetectFrameHolder()
{
    if (!ready)
        return false;
    return FindFrameHolderFrames(ReducedImage::Of(Dib()), kOriginalTransmissive, kNoScanMode,
                                 *preview, jobs, facts);
}

RECT AfdScannerFacts::ScanAreaFor(const UScanJob& job) const
{
    // The second area applies only if the scanner has the alternative lens and the job asks for
    // it; a high power job on a scanner without that lens gets the first.
    return transparencyArea[hasAlternativeLens && job.IsHighPowerLens() ? 1 : 0];
}

AfdScannerFacts ReadScannerFacts(UScanner& scanner, const UScanJob& currentJob)
{
    AfdScannerFacts facts;
    facts.modelId = scanner.GetModelId();
    facts.hasAlternativeLens = scanner.HasAlternativeLens();
    facts.highPowerLensInUse = currentJob.IsHighPowerLens();
    facts.hasAltSlideTray = scanner.HasAltSlideTray();
    // Both areas are read whatever the current job uses, so ScanAreaFor can answer for other jobs
    // without going back to the scanner.
    facts.transparencyArea[0] = scanner.GetScanAreaIn1200(kSourceTransparency, false);
    facts.transparencyArea[1] = scanner.GetScanAreaIn1200(kSourceTransparency, true);
    facts.baseResolution = scanner.GetBaseResolution();
    return facts;
}
