// The proof of an A4 frame from a 150-dpi preview (about 6.5 MB RGB), in
// full control and without a window: the crop, pad and centre-cut copies
// against a plain copy of the same bytes, and the unturned build against the
// engine's scan of the same raw file (KEMRA32.DLL over the ASPI stand-in),
// all in the same run; then the build with a quarter turn and its share
// spent turning raw files.
#include "bench_clock.h"
#include "engine/rotate_file.h"
#include "engine/scan_manager.h"
#include "engine_testing.h"
#include "facade_scanner_testing.h"
#include "image/image.h"
#include "image_model.h"
#include "proof_engine_frame.h"
#include "uwndproof.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

VESK_ASPI_TEST_PROGRAM();

namespace {

// The best of a few runs.
double Best(const std::function<void()>& run, int times = 5)
{
    double best = 1e9;
    for (int i = 0; i < times; ++i) {
        const double start = Now();
        run();
        best = std::min(best, Now() - start);
    }
    return best;
}

// The 1/1200-inch frame of an A4 page.
const TRect kA4(0, 0, 9924, 14028);

// Time spent in RotateRawImageFile, counted by the turn calls of the build.
double TurnSeconds(UWndProof& proof, const UImage& image, int code)
{
    std::unique_ptr<UImage> square(proof.PadToSquare(image));
    UImage* turned = square.release();
    const double start = Now();
    proof.TurnByOrientation(turned, code);
    const double seconds = Now() - start;
    delete turned;
    return seconds;
}

} // namespace

int main()
{
    FacadeWithSimulator simulator;
    if (!simulator.Ok()) {
        std::printf("proof bench: driver not opened, error %d\n", simulator.Facade().ErrorRecord().errorCode);
        return 1;
    }
    FakeMainControl control;
    TestScanner jobScanner;
    ProofEngineFrame main;
    UScanJob* job = main.AddJob(kA4);
    // A bed of 8.5 x 11.7 inches at 150 dpi.
    std::unique_ptr<UImage> preview = image_model::MakeImage(1275, 1755, 150, 0, 0);
    UWndProof proof(nullptr, "Proof");
    proof.frame = proof.cropBounds = kA4;
    proof.SetSourceImage(preview.get());

    // Crop, against a plain copy of the bytes it makes.
    std::unique_ptr<UImage> crop(proof.CropFrame());
    if (!crop)
        return 1;
    const double mb = double(crop->Header().bytesPerLine) * crop->Header().lines / 1048576.0;
    const double cropSeconds = Best([&] { delete proof.CropFrame(); });
    const double copySeconds = Best([&] { UImage copy; copy.CopyFrom(*crop); });
    // Pad to the square, against a plain copy of the square.
    std::unique_ptr<UImage> square(proof.PadToSquare(*crop));
    const double padSeconds = Best([&] { delete proof.PadToSquare(*crop); });
    const double squareCopySeconds = Best([&] { UImage copy; copy.CopyFrom(*square); });
    // The frame-sized centre of a larger box (a turned frame's crop box).
    proof.cropBounds = TRect(0, 0, 9924 + 600, 14028 + 600);
    proof.frame = TRect(300, 300, 9924 + 300, 14028 + 300);
    std::unique_ptr<UImage> box(proof.CropRect(proof.cropBounds));
    const double cutSeconds = Best([&] { delete proof.CutFrameCentre(*box); });
    std::printf("proof A4 150 dpi (%.1f MB): crop %.3f s = %.2f x a plain copy (%.3f s); pad to square %.3f s = "
                "%.2f x a copy of the square (%.3f s); centre cut %.3f s = %.2f x a plain copy\n",
                mb, cropSeconds, cropSeconds / copySeconds, copySeconds, padSeconds, padSeconds / squareCopySeconds,
                squareCopySeconds, cutSeconds, cutSeconds / copySeconds);

    // The unturned build against the engine's scan of the same raw file.
    proof.frame = proof.cropBounds = kA4;
    const double buildSeconds = Best([&] { proof.MakeProofImage(); }, 3);
    UScanningJob scan(*job);
    const std::string scratch = UScanManager::GetScratchFilePath();
    const std::string rotated = UScanManager::GetRotatedFilePath();
    const double scanSeconds = Best(
        [&] {
            crop->WriteRawFile(scratch.c_str(), false);
            scan.SetSourceFile(scratch, kReaderDriver);
            scan.ScanRect = proof.cropExtent;
            scan.SetCustomResolution(150);
            main.manager.AddJob(new UScanningJob(scan), true);
            main.manager.ScanToRawTempFile(rotated);
            main.manager.EndScan();
        },
        3);
    double resampleSeconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        UImage* image = proof.CropFrame();
        const double start = Now();
        proof.Resample(image);
        resampleSeconds = std::min(resampleSeconds, Now() - start);
        delete image;
    }
    const double tablesSeconds = Best([&] { delete proof.ApplyJobTables(*crop); });
    std::printf("proof build, angle 0, no orientation: %.3f s = %.2f x the engine's scan of the same raw file "
                "(%.3f s); the resample step %.3f s, the tone step %.3f s\n",
                buildSeconds, buildSeconds / scanSeconds, scanSeconds, resampleSeconds, tablesSeconds);

    // With a quarter turn: the share spent turning raw files.
    proof.orientation = 1872;
    const double turnedSeconds = Best([&] { proof.MakeProofImage(); }, 3);
    const double turnSeconds = TurnSeconds(proof, *crop, 1872);
    std::printf("proof build with orientation 1872: %.3f s = %.2f x the unturned build; turning the raw file "
                "%.3f s, %.0f %% of it\n",
                turnedSeconds, turnedSeconds / buildSeconds, turnSeconds, turnSeconds * 100.0 / turnedSeconds);
    return 0;
}
