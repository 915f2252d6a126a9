#include "detect_frames.h"

#include "afd.h"
#include "image/image.h"
#include "jobs/scan_job.h"

FrameDetectResult DetectFramesAfterPreview(int32_t original, const UImage* preview,
                                           UJobManager& jobs, const AfdScannerFacts& facts,
                                           int32_t controlMode)
{
    if (!preview)
        return FrameDetectResult::NoDetector;
    switch (original) {
    case kOriginalSlideTray: {
        UAfd afd(preview, jobs, facts);
        const bool found = facts.hasAltSlideTray ? afd.DetectSlideTrayAlt() : afd.DetectSlideTray();
        return found ? FrameDetectResult::Found : FrameDetectResult::NotFound;
    }
    default:
        return FrameDetectResult::NoDetector;
    }
}
