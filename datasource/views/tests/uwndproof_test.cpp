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
        if (!toImageFile)
            return CopyFileA(job.sourcePath.c_str(), path.c_str(), FALSE);
        written.push_back(job);
        writtenImage = std::make_unique<UImage>();
        return writtenImage->ReadRawFile(job.sourcePath.c_str(), false);
    }
    void EnableToolWindows(bool enable) override { toolsEnabled.push_back(enable); }
    int GetControlMode() override { return controlMode; }
    UImage* GetPreviewImage(bool matched) override { return matched ? nullptr : plainPreview; }
    // Matching stands in as the complement of every byte.
    bool ColorMatchImage(UImage& image, const UScanJob* job, bool) override
    {
        matchedModes.push_back(job->ScanMode);
        std::vector<uint8_t> bytes(size_t(image.Header().bytesPerLine) * size_t(image.Header().lines));
        image.ReadLines(0, bytes.data(), uint32_t(bytes.size()));
        for (uint8_t& b : bytes)
            b = uint8_t(255 - b);
        return image.WriteLines(0, bytes.data(), uint32_t(bytes.size()));
    }
    bool AskFileOptions(HWND, UFileOptionRequest& request) override
    {
        request.path = "C:\\proofs\\card.tif";
        request.filterIndex = 1;
        return true;
    }

    LRESULT answer = 0;
    int controlMode = 1940;
    UImage* plainPreview = nullptr;
    std::vector<bool> toolsEnabled;
    std::vector<int32_t> matchedModes;
    std::vector<UScanningJob> written;
    std::unique_ptr<UImage> writtenImage;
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

// Colour matching of a CMYK job: the proof is cut from the plain preview,
// toned by the default tables, then matched; saving cuts the plain preview
// again and lets the engine match it.
TEST(ProofWindow, CmykProofIsMatchedAfterTheToneStep)
{
    ProofFrame main;
    main.controlMode = 1942;
    UScanJob* job = main.AddJob(TRect(1200, 1200, 2400, 2400), 0.0f, 1242);
    job->Highlight.At(kChannelRed) = 150;
    job->FlipRotateID = 1873;
    std::unique_ptr<UImage> preview = image_model::MakeImage(300, 300, 100, 0, 0);
    main.plainPreview = preview.get();
    auto* window = new UWndProof(nullptr, "Proof");
    window->frame = window->cropBounds = job->ScanRect;
    window->matchOutput = 1;
    window->orientation = job->FlipRotateID;
    window->SetSourceImage(preview.get());
    ASSERT_TRUE(window->Create());
    window->UpdateProof();
    ASSERT_NE(window->proofImage, nullptr);
    EXPECT_EQ(main.matchedModes, std::vector<int32_t>{1242});

    UScanJob plain(*job);
    plain.SetDefaults(false);
    plain.ResetLevels();
    ULookupTable p[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    plain.BuildRgbTables(p[0], p[1], p[2], false);
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job->BuildRgbTables(t[0], t[1], t[2], false);
    const std::vector<uint8_t> bytes = Bytes(*window->proofImage);
    uint8_t rgb[3];
    // A half turn: the first pixel is the frame's last.
    image_model::SourcePixel(199, 199, rgb[0], rgb[1], rgb[2]);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(bytes[size_t(k)], 255 - t[k].At(p[k].At(rgb[k]))) << k;

    window->SaveProofImage();
    ASSERT_EQ(main.written.size(), 1u);
    EXPECT_EQ(main.written[0].colorMatch, 1);
    EXPECT_EQ(main.written[0].FlipRotateID, 1873);
    EXPECT_EQ(main.written[0].Highlight.At(kChannelRed), 150);  // the engine tones and matches
    // The plain cut, unturned and untoned.
    const std::vector<uint8_t> saved = Bytes(*main.writtenImage);
    image_model::SourcePixel(100, 100, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(saved[0], rgb[0]);
    EXPECT_EQ(saved[1], rgb[1]);
    delete window;
}

} // namespace
