// Automatic levels of 12 jobs tiling a 300-dpi A4 colour preview (every
// other one turned by 30 degrees), against one plain pass that sums the
// preview's bytes, timed in the same run.
#include "bench_support.h"
#include "fake_main.h"
#include "velora_control.h"
#include "windows_files.h"

#include "image/image.h"
#include "jobs/job_manager.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Opens a main frame on a fake factory, gives it a preview and twelve jobs that tile the bed, then
// times three things in turn: a plain sum of the preview, levels for positive jobs and levels for
// negative jobs. The shortest time of the rounds is kept for each, so a disturbed round does not
// count. The ratios are printed for reading; the exit code depends on the computed levels, not on
// speed.
constexpr int kRounds = 5;

// The read lock is held for the whole pass. The count comes from bytesPerLine, so padding at line
// ends is summed too; a null data pointer gives 0.
uint64_t SumBytes(const UImage& image)
{
    UImage::ReadLock lock(image);
    const uint8_t* data = lock.Data();
    const size_t count = size_t(image.Header().bytesPerLine) * size_t(image.Header().lines);
    uint64_t sum = 0;
    for (size_t i = 0; data && i < count; ++i)
        sum += data[i];
    return sum;
}

} // namespace

int main()
{
    SavedFile local("velora40.loc"), settings("velora32.ini"), defaults("velora32d.ini");
    FakeFactory fake;
    VeloraLibraryAttach(GetModuleHandleA(nullptr));
    UVeloraControl* frame = GetVeloraControl();
    if (!frame || !frame->InitMainFrame()) {
        std::printf("the main frame did not open\n");
        return 1;
    }
    UImage* preview = A4Preview().release();
    if (!preview) {
        std::printf("no memory for the preview\n");
        return 1;
    }
    // The frame hands back the image it held before, which is deleted here. The raw preview
    // pointer is still read in the rounds below, so the frame must keep that image until then.
    delete frame->SwapPreviewImage(preview, false);
    UJobManager* jobs = frame->GetJobManager();
    // 3 x 4 tiles over 9920 x 14032 bed units.
    for (int i = 0; i < 12; ++i) {
        // The first tile uses the job that is already there; later ones write to whichever job is
        // current after the duplication.
        if (i > 0)
            jobs->DuplicateCurrent();
        UScanJob* job = jobs->GetCurrentJob();
        // Whole-number division gives tiles of 3306 x 3508, so job 5 spans x 6612 to 9918 and y
        // 3508 to 7016, and two units at the right edge stay uncovered.
        const LONG w = 9920 / 3, h = 14032 / 4;
        const LONG x = (i % 3) * w, y = (i / 3) * h;
        job->ScanRect = TRect(x, y, x + w, y + h);
        job->Rotation = i % 2 ? 30.0f : 0.0f;
        job->ScanMode = kModeRgb;
        job->Original = kOriginalFlatbed;
        job->AutoAdjust = 1;
    }
    frame->operatorType = kOperatorFull;

    auto timeLevels = [&](int& computed) {
        const double t0 = Now();
        // Reset per call, so after the rounds the counter holds the last round's result, at most
        // 12.
        computed = 0;
        for (int i = 0; i < jobs->Count(); ++i)
            computed += frame->AutoLevels(*jobs->JobAt(i)) ? 1 : 0;
        return Now() - t0;
    };
    auto setOriginal = [&](int32_t original) {
        for (int i = 0; i < jobs->Count(); ++i)
            jobs->JobAt(i)->Original = original;
    };
    double plain = 1e30, positive = 1e30, negative = 1e30;
    uint64_t sum = 0;
    int computedPositive = 0, computedNegative = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double t0 = Now();
        sum += SumBytes(*preview);
        plain = std::min(plain, Now() - t0);
        // Switching the originals happens outside the timed lambda, so its cost is not measured.
        setOriginal(kOriginalFlatbed);
        positive = std::min(positive, timeLevels(computedPositive));
        setOriginal(kOriginalNegativeDefault);
        negative = std::min(negative, timeLevels(computedNegative));
    }
    std::printf("one pass summing the preview's bytes: %.1f ms (sum %llu)\n", plain * 1000.0,
                static_cast<unsigned long long>(sum));
    std::printf("auto levels, 12 positive jobs (gray histogram, sampled; 6 turned 30 degrees): %.1f ms, "
                "ratio %.2f (goal at most 3)\n",
                positive * 1000.0, positive / plain);
    std::printf("auto levels, 12 negative jobs (three histograms, every pixel; 6 turned 30 degrees): %.1f ms, "
                "ratio %.2f (goal at most 3)\n",
                negative * 1000.0, negative / plain);
    const int computed = computedPositive + computedNegative;
    VeloraLibraryDetach();
    return computed == 24 ? 0 : 1;
}
