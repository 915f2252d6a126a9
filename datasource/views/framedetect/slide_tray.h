// The 35 mm slide-tray detectors.
#pragma once

#include "afd.h"
#include "frame_jobs.h"
#include "template_match.h"

#include <owl/geometry.h>

#include <cstdint>

// Declares the way from a reduced preview to slide jobs: a fit finds the anchors and the grid, the
// grid gives slots, and each occupied slot gets a frame. FindSlideTrayFrames and
// FindSlideTrayFramesAlt run the whole chain; the other functions are its steps.
class UImage;
class UJobManager;

DetectorTemplate SlideAnchorTemplate();
DetectorMask SlideAnchorMask();

// dx and dy lead from the anchor toward the first slot, before a fixed inset; gap is added to the
// row pitch when dx is negative, otherwise to the column pitch.
struct SlotGrid {
    int32_t anchorX, anchorY, dx, dy, gap, columns, rows;
};

// Where the tray lies: the two anchors found and the grid they select.
struct SlideTrayFit {
    DetectorPoint top{kNotFound, kNotFound};
    DetectorPoint bottom{kNotFound, kNotFound};
    SlotGrid grid{};
    bool found = false;
};

SlideTrayFit FitSlideTray(const ReducedImage& image, int32_t modelId, bool highPowerLens);
SlideTrayFit FitSlideTrayAlt(const ReducedImage& image, bool highPowerLens);
SlotGrid DefaultLayout(DetectorPoint top, DetectorPoint bottom);
SlotGrid AltRegularLayout(DetectorPoint top, DetectorPoint bottom, bool highPowerLens);

// Slot reference points of a grid, column by column.
struct SlotPoint {
    int32_t x, y;
};
std::vector<SlotPoint> SlotPoints(const SlotGrid& grid);
bool SlotIsOccupied(const ReducedImage& image, SlotPoint slot);
FrameCandidateList FindSlotFrames(const ReducedImage& image, const SlotGrid& grid);
TRect FitSlotFrame(SlotPoint slot, const ReducedImage& image);
uint32_t SumSlotRowBands(SlotPoint slot, const ReducedImage& image);
uint32_t SumSlotColumnBands(SlotPoint slot, const ReducedImage& image);
TRect AdjustSlotBox(SlotPoint slot, bool landscape, const ReducedImage& image);

inline constexpr int32_t kSlideTrayOriginal = 1276;

// Holds references, so the preview, jobs and facts must outlive it.
struct FrameDetectTarget {
    const UImage& preview;
    UJobManager& jobs;
    const AfdScannerFacts& facts;
};

// True only when CreateFrameJobs answers more than 0.
bool FindSlideTrayFrames(const ReducedImage& image, int32_t original, bool highPowerLens,
                         const FrameDetectTarget& target);
bool FindSlideTrayFramesAlt(const ReducedImage& image, int32_t original, bool highPowerLens,
                            const FrameDetectTarget& target);
