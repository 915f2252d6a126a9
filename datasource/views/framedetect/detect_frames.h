// The detector choice after a preview: which detector the current job's
// original calls for, and whether it found frames.
#pragma once

#include "detect_facts.h"

#include <cstdint>

class UImage;
class UJobManager;

enum class FrameDetectResult {
    NoDetector,  // this original has none (or there is no preview)
    Found,       // jobs made, the job list replaced
    NotFound,    // the jobs are as they were; the caller warns
};

FrameDetectResult DetectFramesAfterPreview(int32_t original, const UImage* preview,
                                           UJobManager& jobs, const AfdScannerFacts& facts,
                                           int32_t controlMode);
