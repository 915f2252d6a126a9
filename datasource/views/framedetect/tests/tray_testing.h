// Generated holder scenes as previews, and the job list detection works on.
#pragma once

#include "colour_header.h"
#include "afd.h"
#include "detect_facts.h"
#include "image/image.h"
#include "jobs/job_manager.h"

#include <sim/holders.h>

#include <memory>
#include <string>
#include <vector>

namespace tray_testing {

// The scene's whole area at dpi, colour or gray (the green channel), origin
// at the scene's place on the bed.
std::unique_ptr<UImage> MakePreview(const sim::holders::HolderScene& scene, int dpi,
                                    bool gray = false);

// The header of an 8-bit colour preview, origin 0.
using ::ColourHeader;

// A job list holding one current job for a slide tray, writing into a folder
// that does not exist, so file names are numbered from the jobs alone.
struct TrayJobs {
    explicit TrayJobs(bool highPowerLens = false);
    UJobManager jobs;
    std::vector<std::string> Names() const;
};

inline constexpr char kFirstJobName[] = "SLIDE01.TIF";

// Facts of a scanner whose transparency area (both lenses) is the rectangle.
AfdScannerFacts FactsFor(int modelId, const sim::holders::BedRect& area, bool highPowerLens);

// The film windows the jobs should frame: the window less the inset of 24.
struct FrameCheck {
    int slides = 0;         // film windows drawn
    int framed = 0;         // found once, within the tolerance
    int emptySlots = 0;
    int emptyClear = 0;     // empty slots without a job
    int strayJobs = 0;      // jobs that frame no film window
    std::string detail;
    bool AllRight() const
    {
        return framed == slides && emptyClear == emptySlots && strayJobs == 0;
    }
};
// Jobs against the scene's truth, in order: job i must frame film window i,
// less the inset on every side.
FrameCheck CheckFrames(const sim::holders::HolderScene& scene, const UJobManager& jobs, int dpi,
                       int32_t inset = 24);
// A job list as CheckFrames reads it after a failed detection: the one job
// it started with.
bool Untouched(const UJobManager& jobs);

}  // namespace tray_testing

namespace tray_testing {

// A reduced image made by hand: a packed bottom-up DIB of 24 or 8 bits,
// every byte 0, written in detector coordinates (top row y = 1).
class HandDib {
public:
    HandDib(int width, int height, int bitsPerPixel);
    ReducedImage View() const { return ReducedImage::Of(Header()); }
    const BITMAPINFOHEADER* Header() const
    {
        return reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
    }
    void Set(int x, int y, uint8_t value);   // every byte of the pixel
    void SetByte(int x, int y, int byte, uint8_t value);
    void Fill(int left, int top, int right, int bottom, uint8_t value);  // ends excluded
    // A bright anchor hole: the template's 5 x 5 disc centred on (x, y).
    void Anchor(int x, int y);

private:
    uint8_t* Pixel(int x, int y);
    std::vector<uint8_t> block;
    int width, height, bytes, stride;
};

}  // namespace tray_testing
