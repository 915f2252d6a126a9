// Deferred level checks and redraws on the frame window's timers, and the
// automatic levels of a job from the preview.
#include "velora_control.h"

#include "uwndjoblist.h"
#include "uwndpreviewview.h"

#include "image/image.h"
#include "jobs/job_manager.h"
#include "tone/histogram.h"
#include "tone/lookup_table.h"

#include <algorithm>

namespace {

// Channel values hold the three colours at 0 to 2, then the master and the gray channel.
constexpr int kGrayChannel = 4;
constexpr int kMasterChannel = 3;

// Filling the table in the constructor lets AutoLevels keep it as a static constant that is built
// once. The table member is initialised before the constructor body runs.
struct Identity {
    Identity()
    {
        table.SetIdentity();
    }
    ULookupTable table{256};
};

// Shadow and highlight points of a histogram, kept apart by at least one.
void LevelPoints(UHistogram& histogram, int32_t& shadow, int32_t& highlight)
{
    // Points that meet or cross are pulled apart by moving one of them: 200 and 200 become 199 and
    // 200, while shadow 5 with highlight 0 becomes 5 and 6.
    shadow = histogram.ShadowPoint();
    highlight = histogram.HighlightPoint();
    if (shadow >= highlight) {
        if (highlight <= 0)
            highlight = shadow + 1;
        else
            shadow = highlight - 1;
    }
    // The pair stays a valid level range.
    highlight = std::clamp(highlight, 1, 255);
    // The highlight is clamped first because it sets the shadow's upper limit; being at least 1,
    // it keeps that limit from going below 0. Shadow 255 with highlight 0 first gives 256, then
    // 255, and the shadow ends at 254.
    shadow = std::clamp(shadow, 0, highlight - 1);
}

int32_t TruncatedGamma(UHistogram& histogram, int32_t shadow, int32_t highlight)
{
    // Gamma is kept in hundredths and cut, not rounded: 1.279 becomes 127.
    return int32_t(histogram.AutoGamma(shadow, highlight) * 100.0f);
}

} // namespace

// Brings the edited value back into range some time after the edit. Cases that break go on to the
// shared refresh at the end; the frame timer and unknown timers return before it.
void UVeloraControl::OnLevelTimer(UINT timerId)
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    const int channel = LevelChannel(*job);
    switch (timerId) {
    case kTimerHighlight:
        if (job->IsLineart()) {
            job->Brightness = std::clamp(job->Brightness, -100, 100);
        }
        else {
            const int32_t s = job->Shadow.At(channel);
            int32_t h = job->Highlight.At(channel);
            // The highlight yields to the shadow here, and in the shadow case it is the other way
            // round, so the value just edited is the one that moves. With shadow 40, a highlight
            // of 30 becomes 41.
            if (h < s + 1)
                h = s + 1;
            else if (h > 255)
                h = 255;
            job->SetHighlight(h, channel);
        }
        break;
    case kTimerShadow: {
        int32_t s = job->Shadow.At(channel);
        if (s < 0)
            s = 0;
        else if (s > job->Highlight.At(channel) - 1)
            s = job->Highlight.At(channel) - 1;
        job->SetShadow(s, channel);
        break;
    }
    case kTimerGamma:
        job->SetGamma(std::clamp(job->Gamma.At(channel), 10, 1000), channel);
        break;
    case kTimerLevels:
        // The preview is matched only in colour match mode, and the thumbnails are redrawn only if
        // that succeeded; the controls are refreshed either way.
        if (operatorType == kOperatorColorMatch && ApplyColorMatchToPreview(false))
            RedrawAllThumbnails();
        break;
    case kTimerFrame:
        // This call does its own refresh when it sets levels, so the case returns instead of
        // breaking. The outline is drawn even when no levels were set.
        AutoLevelsAndRefresh(false);
        if (UWndPreviewView* pane = GetPreviewPane())
            pane->DrawFrameOutline(job->ScanRect, job->Rotation);
        return;
    default:
        return;
    }
    RefreshControls(true);
    RefreshLevelViews();
    if (jobListWindow)
        jobListWindow->RefreshJob(job, job->ScanToFile != 0, false);
}

bool UVeloraControl::AutoLevels(UScanJob& job)
{
    // Every return of false, here and below, comes before the first write to the job, so a job
    // that cannot be measured keeps its levels.
    if (operatorType != kOperatorFull || !job.AutoAdjust || !previewImage || !previewImage->HasPixels())
        return false;
    static const Identity identity;
    const ULookupTable& id = identity.table;
    const RECT frame = job.ScanRect;
    const double angle = job.Rotation;
    const int32_t mode = job.ScanMode;

    if (job.IsColor()) {
        if (job.IsNegative()) {
            UHistogram rgb[3];
            if (!previewImage->HistogramsInFrame(rgb[0], rgb[1], rgb[2], frame, angle, false, id, id, id) ||
                rgb[0].Total() == 0)
                return false;
            // A negative gets separate points for each colour at neutral gamma; other colour jobs
            // share one set taken from the gray histogram.
            for (int c = 0; c < 3; ++c) {
                int32_t s, h;
                LevelPoints(rgb[c], s, h);
                job.Highlight.At(c) = h;
                job.Shadow.At(c) = s;
                job.Gamma.At(c) = 100;
            }
        }
        else {
            UHistogram gray;
            if (!previewImage->GrayHistogramInFrame(gray, frame, angle, true, id, id, id) || gray.Total() == 0)
                return false;
            int32_t s, h;
            LevelPoints(gray, s, h);
            const int32_t gamma = TruncatedGamma(gray, s, h);
            for (int c = 0; c < 3; ++c) {
                job.Highlight.At(c) = h;
                job.Shadow.At(c) = s;
                job.Gamma.At(c) = gamma;
            }
        }
        // The master channel is made neutral so that its old levels do not act on top of the new
        // ones.
        job.Highlight.At(kMasterChannel) = 255;
        job.Shadow.At(kMasterChannel) = 0;
        job.Gamma.At(kMasterChannel) = 100;
        return true;
    }

    // One channel: the gray histogram, or one colour of the three.
    int colour = -1;
    if (mode == kModeGrayRed || mode == kModeLineartRed)
        colour = 0;
    else if (mode == kModeGrayGreen || mode == kModeLineartGreen)
        colour = 1;
    else if (mode == kModeGrayBlue || mode == kModeLineartBlue)
        colour = 2;
    // The range test relies on the three single-colour gray modes having consecutive values.
    const bool grayMode = mode == kModeGray || (mode >= kModeGrayRed && mode <= kModeGrayBlue);
    if (!grayMode && !job.IsLineart())
        return false;

    UHistogram single;
    if (colour < 0) {
        if (!previewImage->GrayHistogramInFrame(single, frame, angle, true, id, id, id))
            return false;
    }
    else {
        UHistogram rgb[3];
        if (!previewImage->HistogramsInFrame(rgb[0], rgb[1], rgb[2], frame, angle, true, id, id, id))
            return false;
        single.Assign(rgb[colour]);
    }
    if (single.Total() == 0)
        return false;
    if (grayMode) {
        int32_t s, h;
        LevelPoints(single, s, h);
        job.Highlight.At(kGrayChannel) = h;
        job.Shadow.At(kGrayChannel) = s;
        job.Gamma.At(kGrayChannel) = TruncatedGamma(single, 0, 255);
        return true;
    }
    const int32_t threshold = single.OtsuThreshold();
    // Maps the threshold 0..255 onto brightness 100..-100. Multiplying first keeps the precision
    // in whole numbers: 127 gives 128 * 200 / 255 = 100, so brightness 0.
    job.Brightness = (255 - threshold) * 200 / 255 - 100;
    return true;
}

void UVeloraControl::AutoLevelsAndRefresh(bool all)
{
    if (!jobManager)
        return;
    UScanJob* current = GetCurrentJob();
    if (!all) {
        if (!current || !AutoLevels(*current))
            return;
    }
    else {
        for (int i = 0; i < jobManager->Count(); ++i) {
            UScanJob* job = jobManager->JobAt(i);
            AutoLevels(*job);
            // The other jobs' rows are refreshed whether or not their levels changed. The current
            // job is left to the two refresh calls at the end.
            if (job != current && jobListWindow)
                jobListWindow->RefreshJob(job, job->ScanToFile != 0, false);
        }
    }
    RefreshControls(true);
    RefreshLevelViews();
}
