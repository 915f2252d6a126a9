/*
 * Picks the detector for an original and turns its yes or no into a result. The slide tray and the
 * frame holder are searched through a UAfd that lives for that one call, while strip originals go
 * through DetectStrips, which has a second layout for one model. Originals outside these cases
 * answer NoDetector, so the caller can tell them from a search that found nothing.
 */
#include "detect_frames.h"

#include "afd.h"
#include "image/image.h"
#include "jobs/job_services.h"
#include "jobs/scan_job.h"
#include "strip_holder.h"

namespace {

constexpr int32_t kStripRowModel = 34;

// The column layout, then on the model with marks in a row that layout.
bool DetectStrips(const UImage& preview, bool negative, UJobManager& jobs,
                  const AfdScannerFacts& facts)
{
    // A hit ends the search, so the second layout runs only where the first found nothing.
    if (DetectStripFrames(preview, negative, jobs, facts))
        return true;
    return facts.modelId == kStripRowModel && DetectStripFramesAlt(preview, negative, jobs, facts);
}

}  // namespace

FrameDetectResult DetectFramesAfterPreview(int32_t original, const UImage* preview,
                                           UJobManager& jobs, const AfdScannerFacts& facts,
                                           int32_t controlMode)
{
    // Must come first, as the strip cases dereference the preview.
    if (!preview)
        return FrameDetectResult::NoDetector;
    switch (original) {
    case kOriginalSlideTray: {
        UAfd afd(preview, jobs, facts);
        const bool found = facts.hasAltSlideTray ? afd.DetectSlideTrayAlt() : afd.DetectSlideTray();
        return found ? FrameDetectResult::Found : FrameDetectResult::NotFound;
    }
    case kOriginalFrameHolder: {
        UAfd afd(preview, jobs, facts);
        return afd.DetectFrameHolder() ? FrameDetectResult::Found : FrameDetectResult::NotFound;
    }
    case kOriginalStripHolder:
        return DetectStrips(*preview, false, jobs, facts) ? FrameDetectResult::Found
                                                          : FrameDetectResult::NotFound;
    default:
        if (!IsNegativeHolderOriginal(original))
            return FrameDetectResult::NoDetector;
        return DetectStrips(*preview, controlMode == kControlFull, jobs, facts)
                   ? FrameDetectResult::Found
                   : FrameDetectResult::NotFound;
    }
}
