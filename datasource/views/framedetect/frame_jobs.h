// Frame candidates and the step that turns them into scan jobs.
#pragma once

#include "detect_facts.h"

#include <owl/geometry.h>

#include <cstdint>
#include <vector>

class UImage;
class UJobManager;

struct FrameCandidate {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // mark-group centres (frame holder)
    int32_t kind = 0;                        // frame-holder size class
    TRect rect;                              // detector coordinates or 1/1200 inch
    float angle = 0.0f;                      // radians
};
// In detector order; the jobs follow it.
using FrameCandidateList = std::vector<FrameCandidate>;

enum class FrameJobVariant {
    SlideTray,      // default slide-tray detector
    SlideTrayAlt,   // slide trays of models 31-34
    FrameHolder,    // rect already on the bed, turned by the candidate's angle
};

// Clipping to the scan area as the framework's rectangles do it: larger
// left and top, smaller right and bottom, all zeros when either is all
// zeros; not normalised.
void ClipToArea(TRect& rect, const TRect& area);
// Detector coordinates to the bed: each value x 1200 / 28, then moved by
// the preview's origin.
TRect DetectorRectToBed(const TRect& rect, int32_t originX, int32_t originY);
int64_t RectArea(const TRect& rect);

// Makes one job per accepted candidate; the job list is emptied at the first
// one. Answers the number of jobs made.
int CreateFrameJobs(const FrameCandidateList& candidates, const UImage& preview,
                    FrameJobVariant variant, UJobManager& jobs, const AfdScannerFacts& facts);
