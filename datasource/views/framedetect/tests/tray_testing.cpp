/*
 * Builds the inputs for frame detection tests and judges the jobs that come out. A generated scene
 * is rendered into a preview, which goes to the detector with a one-job list and a set of scanner
 * facts; the resulting list is then compared with the scene's film windows and empty slots. Scene
 * and job positions are in 1/1200 inch, preview positions in pixels. Tests that need exact pixel
 * values use a hand-filled bottom-up bitmap instead.
 */
#include "tray_testing.h"

#include "jobs/scan_job.h"

#include <cstdlib>
#include <sstream>

namespace tray_testing {

using sim::holders::BedRect;
using sim::holders::HolderScene;

// Returns null if the image cannot be created. The header must be complete before Create, since
// the line buffer is sized from it too.
std::unique_ptr<UImage> MakePreview(const HolderScene& scene, int dpi, bool gray)
{
    const int width = scene.PixelWidth(dpi);
    const int height = scene.PixelHeight(dpi);
    RawImageHeader header = ColourHeader(width, height, dpi);
    header.originX = scene.Area().left;
    header.originY = scene.Area().top;
    if (gray) {
        header.mode = kRawModeGray;
        header.bytesPerLine = width;
    }
    auto image = std::make_unique<UImage>();
    if (!image->Create(header))
        return nullptr;
    // The scene renders three bytes per pixel even for a gray preview, which then keeps only the
    // green byte.
    std::vector<uint8_t> rgb(size_t(width) * 3);
    std::vector<uint8_t> line(size_t(header.bytesPerLine));
    for (int y = 0; y < height; ++y) {
        scene.Render(dpi, scene.Area().left, scene.Area().top, width, y, 1, rgb.data());
        if (gray)
            for (int x = 0; x < width; ++x)
                line[size_t(x)] = rgb[size_t(x) * 3 + 1];
        else
            line = rgb;
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    }
    return image;
}

TrayJobs::TrayJobs(bool highPowerLens)
{
    auto job = std::make_unique<UScanJob>();
    job->Original = kOriginalSlideTray;
    job->JobPath = "C:\\vesk-no-such-folder\\";
    job->JobName = kFirstJobName;
    job->LensControl = highPowerLens ? kLensHighPower : kLensAuto;
    // Untouched compares against this same rectangle, so change both together.
    job->ScanRect = TRect(100, 200, 300, 400);
    // The manager receives the raw pointer; the unique_ptr gives it up here.
    jobs.AddJob(job.release());
}

std::vector<std::string> TrayJobs::Names() const
{
    std::vector<std::string> names;
    for (int i = 0; i < jobs.Count(); ++i)
        names.push_back(jobs.JobAt(i)->JobName);
    return names;
}

// Both areas start equal; a test that needs a lens offset changes the second one afterwards.
AfdScannerFacts FactsFor(int modelId, const BedRect& area, bool highPowerLens)
{
    AfdScannerFacts facts;
    facts.modelId = modelId;
    facts.hasAlternativeLens = highPowerLens;
    facts.highPowerLensInUse = highPowerLens;
    facts.hasAltSlideTray = modelId >= 31 && modelId <= 34;
    facts.transparencyArea[0] = {area.left, area.top, area.right, area.bottom};
    facts.transparencyArea[1] = facts.transparencyArea[0];
    return facts;
}

namespace {

// The inset shrinks the window on all four sides, and a difference equal to the tolerance still
// passes.
bool Within(const TRect& frame, const BedRect& window, int32_t tolerance, int32_t inset)
{
    return std::abs(frame.left - (window.left + inset)) <= tolerance &&
           std::abs(frame.top - (window.top + inset)) <= tolerance &&
           std::abs(frame.right - (window.right - inset)) <= tolerance &&
           std::abs(frame.bottom - (window.bottom - inset)) <= tolerance;
}

// Edges that only touch do not overlap.
bool Overlaps(const TRect& frame, const BedRect& r)
{
    return frame.left < r.right && r.left < frame.right && frame.top < r.bottom &&
           r.top < frame.bottom;
}

}  // namespace

bool Untouched(const UJobManager& jobs)
{
    return jobs.Count() == 1 && jobs.JobAt(0)->ScanRect == TRect(100, 200, 300, 400);
}

// A window counts as framed only if exactly one job fits it and that job has the window's index.
// An extra job early in the list therefore puts all later windows out of order.
FrameCheck CheckFrames(const HolderScene& scene, const UJobManager& jobs, int dpi, int32_t inset)
{
    // Two preview pixels in 1/1200 inch: 24 at 100 dpi, 8 at 300.
    const int32_t tolerance = 2 * 1200 / dpi;
    const std::vector<BedRect> windows = scene.FilmWindows();
    const std::vector<BedRect> empty = scene.EmptySlots();
    FrameCheck check;
    check.slides = int(windows.size());
    check.emptySlots = int(empty.size());
    std::ostringstream detail;
    std::vector<int> uses(windows.size(), 0);
    for (int i = 0; i < jobs.Count(); ++i) {
        const TRect frame = jobs.JobAt(i)->ScanRect;
        bool matched = false;
        for (size_t w = 0; w < windows.size(); ++w) {
            if (Within(frame, windows[w], tolerance, inset)) {
                ++uses[w];
                matched = true;
                if (int(w) != i)
                    detail << "job " << i << " frames window " << w << " out of order; ";
            }
        }
        if (!matched) {
            ++check.strayJobs;
            detail << "job " << i << " (" << frame.left << "," << frame.top << ","
                   << frame.right << "," << frame.bottom << ") frames no window; ";
        }
    }
    for (size_t w = 0; w < windows.size(); ++w) {
        // The count is tested first, so JobAt is not asked for a job beyond the list.
        const bool inOrder = int(w) < jobs.Count() && Within(jobs.JobAt(int(w))->ScanRect, windows[w], tolerance, inset);
        if (uses[w] == 1 && inOrder)
            ++check.framed;
        else
            detail << "window " << w << " (" << windows[w].left + inset << "," << windows[w].top + inset
                   << "," << windows[w].right - inset << "," << windows[w].bottom - inset << ") used "
                   << uses[w] << "; ";
    }
    for (const BedRect& slot : empty) {
        bool hit = false;
        for (int i = 0; i < jobs.Count(); ++i)
            hit = hit || Overlaps(jobs.JobAt(i)->ScanRect, slot);
        // No tolerance here: a job reaching one unit into an empty slot spoils it.
        check.emptyClear += hit ? 0 : 1;
    }
    check.detail = detail.str();
    return check;
}

}  // namespace tray_testing

namespace tray_testing {

// Rows are padded to four bytes: 10 pixels of 24 bits take 30 bytes and a stride of 32. The block
// starts zeroed, so a new bitmap is black.
HandDib::HandDib(int w, int h, int bitsPerPixel)
    : width(w), height(h), bytes(bitsPerPixel / 8), stride((w * (bitsPerPixel / 8) + 3) & ~3)
{
    // An 8-bit bitmap carries 256 palette entries of four bytes between header and pixels.
    const size_t palette = bytes == 1 ? 1024 : 0;
    block.assign(40 + palette + size_t(stride) * size_t(h), 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    header->biSize = 40;
    header->biWidth = w;
    header->biHeight = h;
    header->biPlanes = 1;
    header->biBitCount = WORD(bitsPerPixel);
    header->biClrUsed = bytes == 1 ? 256 : 0;
}

// Rows count from 1 at the top to height at the bottom, which is stored first. Row 0 would lie
// past the block, so a full fill runs from 1 to height + 1.
uint8_t* HandDib::Pixel(int x, int y)
{
    const size_t palette = bytes == 1 ? 1024 : 0;
    return block.data() + 40 + palette + size_t(height - y) * size_t(stride) + size_t(x) * size_t(bytes);
}

void HandDib::Set(int x, int y, uint8_t value)
{
    for (int b = 0; b < bytes; ++b)
        Pixel(x, y)[b] = value;
}

void HandDib::SetByte(int x, int y, int byte, uint8_t value) { Pixel(x, y)[byte] = value; }

void HandDib::Fill(int left, int top, int right, int bottom, uint8_t value)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            Set(x, y, value);
}

void HandDib::Anchor(int x, int y)
{
    // The sum reaches 4 only at the corners, so 21 of the 25 pixels are set.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (std::abs(dx) + std::abs(dy) < 4)
                Set(x + dx, y + dy, 255);
}

}  // namespace tray_testing
