/*
 * Turns candidates into scan jobs copied from the current one. Slide-tray candidates are converted
 * to bed units, clipped, refined against the preview and checked for a plausible change of area;
 * frame-holder candidates are only moved by the preview's origin, clipped and given their angle.
 * Rejected candidates are skipped, and the old job list survives unless at least one is accepted.
 */
#include "frame_jobs.h"

#include "afd.h"
#include "frame_holder.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "jobs/scan_job.h"
#include "refine_edges.h"

#include <cmath>
#include <memory>

namespace {

constexpr int32_t kSlideShrink = 30;
constexpr double kSlideTrayAreaChange = 0.5;
constexpr double kSlideTrayAltAreaChange = 0.3;

bool IsAllZero(const TRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Empty or inside out: such a rectangle has no frame to scan, although an
// inverted one has a positive area.
bool IsUsable(const TRect& r) { return r.left < r.right && r.top < r.bottom; }

// An area of 1,000,000 with limit 0.3 must end strictly between 700,000 and 1,300,000. The test
// for less than 1 also keeps the division from meeting zero.
bool AreaKept(const TRect& before, const TRect& after, double limit)
{
    const int64_t area = RectArea(before);
    if (area < 1)
        return false;
    return std::fabs(double(RectArea(after) - area)) / double(area) < limit;
}

// The frame of one slide-tray candidate; false when it is rejected.
bool SlideTrayFrame(const TRect& candidate, FrameJobVariant variant, const TRect& area,
                    int32_t originX, int32_t originY, PreviewBrightness& preview, TRect& frame)
{
    TRect c = DetectorRectToBed(candidate, originX, originY);
    ClipToArea(c, area);
    if (variant == FrameJobVariant::SlideTray) {
        c.left += kSlideShrink;
        c.top += kSlideShrink;
        c.right -= kSlideShrink;
        c.bottom -= kSlideShrink;
        ClipToArea(c, area);
    }
    // Shrinking or clipping can turn a small or outlying rectangle inside out, so this is tested
    // before the edges are refined and again after.
    if (!IsUsable(c))
        return false;
    TRect r = RefineFrameEdges(c, preview, kRefineInset, area);
    if (variant == FrameJobVariant::SlideTray)
        ClipToArea(r, area);
    if (!IsUsable(r))
        return false;
    const double limit =
        variant == FrameJobVariant::SlideTray ? kSlideTrayAreaChange : kSlideTrayAltAreaChange;
    if (!AreaKept(c, r, limit))
        return false;
    frame = r;
    return true;
}

}  // namespace

// A rectangle wholly outside the area comes out inverted, not empty, which is why callers follow
// up with IsUsable.
void ClipToArea(TRect& rect, const TRect& area)
{
    if (IsAllZero(rect) || IsAllZero(area)) {
        rect = TRect();
        return;
    }
    rect.left = std::max(rect.left, area.left);
    rect.top = std::max(rect.top, area.top);
    rect.right = std::min(rect.right, area.right);
    rect.bottom = std::min(rect.bottom, area.bottom);
}

// A value of 14 becomes 600 before the origin is added; the product is formed in 64 bits.
TRect DetectorRectToBed(const TRect& rect, int32_t originX, int32_t originY)
{
    auto bed = [](LONG v) { return LONG(int64_t(v) * 1200 / kReducedDpi); };
    return {bed(rect.left) + originX, bed(rect.top) + originY, bed(rect.right) + originX,
            bed(rect.bottom) + originY};
}

int64_t RectArea(const TRect& rect)
{
    return int64_t(rect.right - rect.left) * int64_t(rect.bottom - rect.top);
}

int CreateFrameJobs(const FrameCandidateList& candidates, const UImage& preview,
                    FrameJobVariant variant, UJobManager& jobs, const AfdScannerFacts& facts)
{
    if (candidates.empty() || !jobs.GetCurrentJob())
        return 0;
    // A copy, so the settings outlast the DeleteAll below. Orientation and rotation are cleared so
    // that new jobs don't inherit the old turn.
    UScanJob model(*jobs.GetCurrentJob());
    model.FlipRotateID = kOrientNone;
    model.Rotation = 0.0f;
    const TRect area = facts.ScanAreaFor(model);
    const int32_t originX = preview.Header().originX;
    const int32_t originY = preview.Header().originY;
    PreviewBrightness brightness(preview, facts.modelId == 25);

    int made = 0;
    for (const FrameCandidate& candidate : candidates) {
        TRect frame;
        float angle = 0.0f;
        if (variant == FrameJobVariant::FrameHolder) {
            frame = candidate.rect.OffsetBy(originX, originY);
            ClipToArea(frame, area);
            if (!IsUsable(frame))
                continue;
            angle = FrameAngleDegrees(candidate);
        } else if (!SlideTrayFrame(candidate.rect, variant, area, originX, originY, brightness,
                                   frame)) {
            continue;
        }
        auto job = std::make_unique<UScanJob>(model);
        // Waits for the first accepted frame, so a run without one leaves the jobs untouched.
        if (made == 0)
            jobs.DeleteAll();
        job->ScanRect = frame;
        job->Rotation = angle;
        // Ownership passes to the job manager here.
        jobs.AddJob(job.release());
        ++made;
    }
    return made;
}
