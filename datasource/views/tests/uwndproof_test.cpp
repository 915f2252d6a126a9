// The proof window's enhancement command on a recording main frame: the
// command goes to the dispatcher; Cancel keeps the proof, OK reprocesses it
// with the job's new levels.
#include "image/image.h"
#include "image_model.h"
#include "recording_frame.h"
#include "tone/lookup_table.h"
#include "engine/scan_manager.h"
#include "ubutton.h"
#include "uwndproof.h"

#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

// Answers the enhancement command as the test says, changing the job's
// levels first as the dialog would; resamples at 100 % by copying.
class ProofFrame : public URecordingMainFrame {
public:
    LRESULT Dispatch(const UDispatchedCommand& command) override
    {
        URecordingMainFrame::Dispatch(command);
        if (command.id == kProofEnhanceId && answer)
            GetCurrentJob()->Highlight.At(0) = 128;
        return answer;
    }
    bool RunScanningJob(const UScanningJob& job, const std::string& path, bool toImageFile) override
    {
        return !toImageFile && CopyFileA(job.sourcePath.c_str(), path.c_str(), FALSE);
    }
    void EnableToolWindows(bool enable) override { toolsEnabled.push_back(enable); }

    LRESULT answer = 0;
    std::vector<bool> toolsEnabled;
};

std::vector<uint8_t> Bytes(const UImage& image)
{
    std::vector<uint8_t> bytes(size_t(image.Header().bytesPerLine) * size_t(image.Header().lines));
    image.ReadLines(0, bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

TEST(ProofWindow, EnhancementReprocessesOnlyAfterOk)
{
    ProofFrame main;
    UScanJob* job = main.AddJob(TRect(1200, 1200, 2400, 2400));
    std::unique_ptr<UImage> preview = image_model::MakeImage(300, 300, 100, 0, 0);
    auto* window = new UWndProof(nullptr, "Proof");
    window->frame = window->cropBounds = job->ScanRect;
    window->SetSourceImage(preview.get());
    ASSERT_TRUE(window->Create());
    window->UpdateProof();
    ASSERT_NE(window->proofImage, nullptr);
    const UImage* first = window->proofImage;
    const std::vector<uint8_t> before = Bytes(*first);

    SendMessageA(window->GetHandle(), WM_COMMAND, kProofEnhanceId, 0);
    ASSERT_EQ(main.log.size(), 1u);
    EXPECT_EQ(main.log[0], UDispatchedCommand::Plain(kProofEnhanceId));
    EXPECT_EQ(window->proofImage, first);
    EXPECT_EQ(main.toolsEnabled, std::vector<bool>{false});
    EXPECT_TRUE(IsWindowEnabled(window->GetHandle()));

    main.answer = 1;
    SendMessageA(window->GetHandle(), WM_COMMAND, kProofEnhanceId, 0);
    ASSERT_NE(window->proofImage, nullptr);
    ULookupTable red(256), green(256), blue(256);
    job->BuildRgbTables(red, green, blue, false);
    const std::vector<uint8_t> after = Bytes(*window->proofImage);
    ASSERT_EQ(after.size(), before.size());
    uint8_t r, g, b;
    image_model::SourcePixel(100, 100, r, g, b);
    EXPECT_EQ(after[0], red.At(r));
    EXPECT_NE(after[0], before[0]);

    // Close (clicked) gives the tool windows back; the object stays
    // without a window.
    SendMessageA(window->closeButton->GetHandle(), BM_CLICK, 0, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(main.toolsEnabled.back(), true);
    EXPECT_EQ(window->GetHandle(), nullptr);
    EXPECT_EQ(window->proofImage, nullptr);
    delete window;
    EXPECT_EQ(GetFileAttributesA(UScanManager::GetScratchFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
