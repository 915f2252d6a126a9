// An A4 preview at 150 dpi from the simulated scanner through the main frame
// (no preview window), against the engine's own band loop for the same job
// copy; and the rebuild of its colour-matched copy against the colour
// library's transform of the same bytes alone. Best of five runs each, taken in
// turns in the same process; MB/s and ratios.
#include "bench_clock.h"
#include "facade_scanner_testing.h"

#include "color_setup_fixture.h"
#include "image/image.h"
#include "velora_control.h"
#include "windows_files.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// Measures what the main frame adds to the bare work: whole preview scans against reading the same
// bands straight from the engine, then rebuilds of the matched copy against the colour transform
// alone. Each run is a lambda that reports success; BestInTurns alternates the two and hands back
// their shortest times. The second pair works on the image left by the first pair's preview runs,
// so it is skipped once a scan has failed.
VESK_ASPI_TEST_PROGRAM();

namespace {

// A failed run counts as -1e30 seconds. std::min keeps that value through the remaining runs, so
// one failure in five leaves a best time below zero, which main tests for.
double Timed(const std::function<bool()>& run)
{
    const double start = Now();
    return run() ? Now() - start : -1e30;
}

// Best of five of each, taken in turns so that both see the same machine.
void BestInTurns(const std::function<bool()>& a, const std::function<bool()>& b, double& bestA, double& bestB)
{
    bestA = bestB = 1e30;
    for (int i = 0; i < 5; ++i) {
        bestA = std::min(bestA, Timed(a));
        bestB = std::min(bestB, Timed(b));
    }
}

// The engine alone: the preview's job copy read band by band into one buffer.
bool EngineLoop(UVeloraControl& frame)
{
    // A copy, so that the settings below do not reach the frame's current job.
    UScanJob copy(*frame.GetCurrentJob());
    copy.SetDefaults(false);
    copy.LensControl = kLensLowPower;
    copy.ScanMode = kModeRgb;
    copy.ScanRect = frame.previewRect;
    copy.SetCustomResolution(frame.previewDpi);
    UMainScanEngine& engine = *frame.GetScanManager();
    engine.EndScan();
    if (!engine.AddJob(copy, true) || !engine.PrepareScan())
        return false;
    const int bytesPerLine = engine.GetBytesPerLine();
    const int lines = engine.GetLineCount();
    // An inch of lines or as many as fit in 2 MiB, whichever is less, but at least one. With 3720
    // bytes a line at 150 dpi the block would hold 563 lines, so a band has 150.
    const int perBand = std::max(1, std::min(engine.GetXResolution(), 0x200000 / bytesPerLine));
    std::vector<uint8_t> buffer(size_t(bytesPerLine) * size_t(perBand));
    bool ok = true;
    for (int done = 0; ok && done < lines;) {
        const int count = std::min(perBand, lines - done);
        // Passed by reference, so it is set afresh for each band.
        uint32_t size = uint32_t(count * bytesPerLine);
        ok = engine.ReadNextBand(buffer.data(), size);
        done += count;
    }
    engine.EndCurrentJob();
    engine.EndScan();
    return ok;
}

}  // namespace

int main()
{
    FacadeWithSimulator simulator;
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    if (!simulator.Ok() || !wine_test::InstallFromProgramFolder("velora40.loc", local.path)) {
        std::printf("preview bench: scanner not opened\n");
        return 1;
    }
    DeleteFileA(settings.path.c_str());
    VeloraLibraryAttach(GetModuleHandleA(nullptr));
    UVeloraControl* frame = GetVeloraControl();
    if (!frame || !frame->InitMainFrame()) {
        std::printf("preview bench: main frame not opened\n");
        VeloraLibraryDetach();
        return 1;
    }
    frame->previewRect = TRect(0, 0, 9924, 14028);  // A4
    frame->previewDpi = 150;
    int status = 0;

    double engine = 0, preview = 0;
    // The preview runs second in each turn, so the image fetched next is the one its last run
    // made.
    BestInTurns([&] { return EngineLoop(*frame); }, [&] { return frame->RunPreviewScan(); }, engine, preview);
    UImage* image = frame->GetPreviewImage(false);
    if (engine <= 0 || preview <= 0 || !image) {
        std::printf("preview bench: a scan failed\n");
        status = 1;
    } else {
        const RawImageHeader& h = image->Header();
        const double mb = double(h.bytesPerLine) * h.lines / 1048576.0;
        // Going over the limit changes only the printed word, not the exit status: 0.525 s against
        // 0.500 s is a ratio of 1.05 and prints ok.
        std::printf("preview A4 150 dpi: %.1f MB; RunPreviewScan %.3f s (%.1f MB/s), engine band loop %.3f s "
                    "(%.1f MB/s); ratio %.3f (limit 1.1) %s\n",
                    mb, preview, mb / preview, engine, mb / engine, preview / engine,
                    preview <= 1.1 * engine ? "ok" : "OVER");
    }

    color_setup::LibraryFiles library;
    color_setup::ProfileFolder profiles;
    // The status is tested first because the block reads image, which is known to be non-null only
    // after good scans. The library and the profiles are put in place before the colour set-up
    // runs.
    if (status == 0 && library.Install() && profiles.Fill(color_setup::BaseProfiles(frame->Scanner().GetDisplayName())) &&
        frame->InitColorManagement()) {
        frame->operatorType = kOperatorColorMatch;
        frame->GetCurrentJob()->RGBPrinterProfile.SetIndex(-1);
        const RawImageHeader& h = image->Header();
        std::vector<uint8_t> bytes(size_t(h.bytesPerLine) * size_t(h.lines));
        image->ReadLines(0, bytes.data(), uint32_t(bytes.size()));
        std::vector<uint8_t> work(bytes.size());
        double rebuild = 0, transform = 0;
        BestInTurns([&] { return frame->ApplyColorMatchToPreview(true); },
                    [&] {
                        // The transform writes over its input, so each run starts again from the
                        // plain bytes. This copy is part of the measured time.
                        work = bytes;
                        return frame->colorMatch->CreateTransform(0, frame->reflectiveInputProfile.GetIndex(),
                                                                  frame->monitorProfile.GetIndex(), -1, -1) &&
                               frame->colorMatch->ApplyTransform(uint32_t(work.size()), 1, 1, 1, 1, work.data(),
                                                                 work.data());
                    },
                    rebuild, transform);
        const double mb = double(bytes.size()) / 1048576.0;
        if (rebuild <= 0 || transform <= 0) {
            std::printf("preview bench: colour matching failed\n");
            status = 1;
        } else {
            std::printf("matched preview rebuild %.3f s (%.1f MB/s), transform alone %.3f s (%.1f MB/s); "
                        "ratio %.3f (limit 1.2) %s\n",
                        rebuild, mb / rebuild, transform, mb / transform, rebuild / transform,
                        rebuild <= 1.2 * transform ? "ok" : "OVER");
        }
        frame->colorMatch->Close();
    } else if (status == 0) {
        std::printf("preview bench: colour management not set up\n");
        status = 1;
    }
    VeloraLibraryDetach();
    return status;
}
