// The frame holder: film frames found from the corner marks of its
// windows, in seven size classes, turned with the holder.
#pragma once

#include "afd.h"
#include "frame_jobs.h"
#include "template_match.h"

#include <owl/geometry.h>

#include <cstdint>
#include <vector>

class UImage;

struct HolderMark {
    int32_t x, y;  // left column and bottom row of the matching window
    int32_t used;
    int32_t score;
};
using HolderMarkList = std::vector<HolderMark>;

struct MarkPoint {
    int32_t x, y;
};

struct MarkGroup {
    MarkPoint centre, second, best;
    MarkPoint reference[7];  // P0..P6
    float direction;         // radians
    int32_t used;
};
using MarkGroupList = std::vector<MarkGroup>;

DetectorTemplate HolderMarkTemplate();
DetectorMask HolderMarkMask();
PixelClassifier HolderClassifier(int32_t original, int32_t mode);

struct HolderClass {
    float distance;   // Dk, reduced pixels between the two groups
    float radius;     // Rk
    float halfWidth;  // 1/1200 inch
    float halfHeight;
    float side;       // sk
};
const HolderClass& HolderClassOf(int k);
inline constexpr int kHolderClasses = 7;
int32_t HolderPositionCorrection(bool xTable, int32_t position);

HolderMarkList FindHolderMarks(const ReducedImage& image, int32_t original, PixelClassifier classifier);
// False when a listed mark lies closer than 4: that mark takes the higher
// score and keeps its place.
bool IsNewMark(HolderMarkList& marks, MarkPoint at, int32_t score);
int CountMarksAbove(const HolderMarkList& marks, int32_t threshold);
int DropMarksBelow(HolderMarkList& marks, int32_t threshold);
// The threshold rule: raise while more than 100 marks reach it, step back
// once when fewer than 54 are left; the marks below it are dropped.
int32_t ApplyMarkThreshold(HolderMarkList& marks);

int32_t MarkDistance(MarkPoint a, MarkPoint b);
int32_t MarkCloseness(MarkPoint a, MarkPoint b);
bool IsCornerAngle(MarkPoint centre, MarkPoint p, MarkPoint q);
float DirectionAngle(MarkPoint from, MarkPoint to);
MarkGroupList GroupMarks(HolderMarkList& marks);
void SetGroupReferencePoints(MarkGroupList& groups);
int32_t PairCost(const MarkGroup& s, const MarkGroup& t, int k);
FrameCandidateList PairMarkGroups(MarkGroupList& groups);
void PlaceHolderFrames(FrameCandidateList& candidates);
TRect ContentSquare(const FrameCandidate& candidate);
bool IsCandidateBlank(const UImage& preview, const TRect& square);
float FrameAngleDegrees(const FrameCandidate& candidate);

bool FindFrameHolderFrames(const ReducedImage& image, int32_t original, int32_t mode,
                           const UImage& preview, UJobManager& jobs, const AfdScannerFacts& facts);
