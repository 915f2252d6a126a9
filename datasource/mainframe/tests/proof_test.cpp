// The proof command, the pipeline in the three control modes, the window's
// geometry, saving and closing.
#include "proof_fixture.h"
#include "file_dialog_driver.h"

#include <commctrl.h>

namespace {

using namespace proof_test;

struct PipelineCase {
    int scanMode;
    float rotation;
    int orientation;
};

class ProofPipeline : public ProofTest, public ::testing::WithParamInterface<PipelineCase> {};

// Full control: the frame cut, turned by its angle and orientation, and
// passed through the job's tables; the size is the frame's (exchanged for a
// quarter turn); no temporary file stays.
TEST_P(ProofPipeline, FullControlShowsTheFrameTurnedAndToned)
{
    const PipelineCase c = GetParam();
    job->ScanMode = c.scanMode;
    job->Rotation = c.rotation;
    job->FlipRotateID = c.orientation;
    job->Highlight.At(kChannelRed) = 200;
    job->Highlight.At(kChannelGray) = 180;
    job->Shadow.At(kChannelBlue) = 30;

    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    EXPECT_FALSE(ToolsEnabled());
    UWndProof* window = Proof();
    const float angle = std::fmod(c.rotation + 360.0f, 360.0f);
    EXPECT_FLOAT_EQ(window->angle, angle);
    ASSERT_NE(window->proofImage, nullptr);
    const RawImageHeader& h = window->proofImage->Header();
    const bool quarter = c.orientation == 1872 || c.orientation == 1874;
    EXPECT_EQ(h.bytesPerLine / 3, quarter ? 80 : 100);
    EXPECT_EQ(h.lines, quarter ? 100 : 80);
    EXPECT_FALSE(PathExists(UScanManager::GetScratchFilePath()));
    EXPECT_FALSE(PathExists(UScanManager::GetRotatedFilePath()));

    // The tables a gray job's proof uses: its gray levels on every channel.
    UScanJob toned(*job);
    if (toned.IsGray()) {
        toned.Highlight.At(kChannelMaster) = 255;
        toned.Shadow.At(kChannelMaster) = 0;
        toned.Gamma.At(kChannelMaster) = 100;
        for (int ch = 0; ch < 3; ++ch) {
            toned.Highlight.At(ch) = toned.Highlight.At(kChannelGray);
            toned.Shadow.At(ch) = toned.Shadow.At(kChannelGray);
            toned.Gamma.At(ch) = toned.Gamma.At(kChannelGray);
        }
    }
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    toned.BuildRgbTables(t[0], t[1], t[2], false);
    // A gray job's proof shows the scanner's gray, (38 R + 76 G + 14 B) / 128.
    auto grayed = [&](uint8_t* p) {
        if (toned.IsGray())
            p[0] = p[1] = p[2] = uint8_t((38 * p[0] + 76 * p[1] + 14 * p[2]) / 128);
    };
    const std::vector<uint8_t> bytes = Bytes(*window->proofImage);
    const int w = h.bytesPerLine / 3;
    if (c.rotation == 0.0f) {
        for (int y = 0; y < h.lines; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t p[3];
                Expected(100, 50, 100, 80, c.orientation, x, y, p);
                grayed(p);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(bytes[size_t(3 * (y * w + x) + k)], t[k].At(p[k])) << x << "," << y;
            }
        }
    } else {
        // Turned about the frame's centre: the centre pixel comes from near
        // the frame's centre in the preview.
        const uint8_t* centre = &bytes[size_t(3 * ((h.lines / 2) * w + w / 2))];
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy) {
            for (int dx = -2; dx <= 2 && !found; ++dx) {
                uint8_t p[3];
                Pattern(150 + dx, 90 + dy, p);
                grayed(p);
                found = centre[0] == t[0].At(p[0]) && centre[1] == t[1].At(p[1]) && centre[2] == t[2].At(p[2]);
            }
        }
        EXPECT_TRUE(found);
    }
    // The resample ran at the preview's resolution, unturned, as RGB.
    ASSERT_FALSE(proof.log.jobs.empty());
    const UScanningJob& resample = proof.log.jobs.back();
    EXPECT_EQ(resample.ScanMode, 1241);
    EXPECT_EQ(resample.FlipRotateID, 1871);
    EXPECT_EQ(resample.Rotation, 0.0f);
    EXPECT_EQ(resample.GetResolution(), kDpi);
    EXPECT_EQ(proof.log.endScans, 1);

    Proof()->CloseProof();
    EXPECT_TRUE(ToolsEnabled());
    EXPECT_FALSE(ProofShown());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProofPipeline,
                         ::testing::Values(PipelineCase{1241, 0.0f, 1871}, PipelineCase{1241, 0.0f, 1872},
                                           PipelineCase{1241, 0.0f, 1873}, PipelineCase{1243, 0.0f, 1874},
                                           PipelineCase{1243, 0.0f, 1871}, PipelineCase{1241, -30.0f, 1871},
                                           PipelineCase{1241, 45.0f, 1872}, PipelineCase{1243, 45.0f, 1873}));

// A frame whose sides differ by an odd count is padded off centre; the half
// and both quarter turns still show the whole frame, nothing of the padding.
TEST_F(ProofTest, TurnsOfAnOddlyPaddedFrame)
{
    job->ScanRect = TRect(1200, 600, 2400, 1500);  // 100 x 75 pixels at (100, 50)
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job->BuildRgbTables(t[0], t[1], t[2], false);
    for (int orientation : {1872, 1873, 1874}) {
        job->FlipRotateID = orientation;
        ASSERT_EQ(frame->ShowProof(), 1);
        ASSERT_TRUE(ProofShown());
        const int w = orientation == 1873 ? 100 : 75, h = orientation == 1873 ? 75 : 100;
        const RawImageHeader& header = Proof()->proofImage->Header();
        ASSERT_EQ(header.bytesPerLine, 3 * w);
        ASSERT_EQ(header.lines, h);
        const std::vector<uint8_t> bytes = Bytes(*Proof()->proofImage);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t p[3];
                Expected(100, 50, 100, 75, orientation, x, y, p);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(bytes[size_t(3 * (y * w + x) + k)], t[k].At(p[k])) << orientation << " " << x << "," << y;
            }
        }
    }
}

// The proof window lives on the preview window: destroying the preview
// window takes the proof with it, and a proof on the next preview window
// starts afresh.
TEST_F(ProofTest, ProofGoesWithThePreviewWindow)
{
    for (int round = 0; round < 2; ++round) {
        auto* preview = new UWndPreview(frame, "Preview");
        ASSERT_TRUE(preview->Create());
        frame->previewWindow = preview;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(frame->ShowProof(), 1);
            ASSERT_TRUE(ProofShown());
            EXPECT_EQ(Proof()->GetParentO(), preview);
        }
        HWND proofHandle = Proof()->GetHandle();
        delete preview;
        frame->previewWindow = nullptr;
        EXPECT_EQ(frame->proofWindow, nullptr);
        EXPECT_FALSE(IsWindow(proofHandle));
    }
    EXPECT_FALSE(PathExists(UScanManager::GetScratchFilePath()));
    EXPECT_FALSE(PathExists(UScanManager::GetRotatedFilePath()));
}

TEST_F(ProofTest, LineArtGetsNoProof)
{
    job->ScanMode = 1244;
    EXPECT_EQ(frame->ShowProof(), 1);
    EXPECT_EQ(Proof(), nullptr);
}

// A turned box beyond the preview area, or beyond what the image covers,
// shows the message and makes no window.
TEST_F(ProofTest, ABoxTheImageDoesNotCoverGivesTheMessage)
{
    job->ScanRect = TRect(3000, 2200, 4700, 3500);  // inside the preview area unturned
    job->Rotation = 45.0f;
    EXPECT_EQ(frame->ShowProof(), 0);
    EXPECT_EQ(Proof(), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Preview insufficient");
    EXPECT_TRUE(ToolsEnabled());

    // The image covers 4 x 3 inches but the preview area grew since.
    frame->previewRect = TRect(0, 0, 9600, 9600);
    job->ScanRect = TRect(3600, 2400, 5000, 3500);
    job->Rotation = 0.0f;
    EXPECT_EQ(frame->ShowProof(), 0);
    EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(ProofTest, AFailingResampleClosesTheWindowWithTheError)
{
    proof.log.failResample = true;
    EXPECT_EQ(frame->ShowProof(), 1);
    EXPECT_FALSE(ProofShown());
    EXPECT_TRUE(ToolsEnabled());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Error");
    EXPECT_EQ(proof.log.endScans, 1);
    EXPECT_FALSE(PathExists(UScanManager::GetScratchFilePath()));
}

// Colour matching: an RGB job's proof comes from the matched copy; a CMYK
// job's from the plain preview, matched at the end, which fails without a
// colour session and closes the window.
TEST_F(ProofTest, ColourMatchingTakesTheMatchedCopyForRgb)
{
    frame->operatorType = 1942;
    frame->matchedPreviewImage = MakePreview(true).release();
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    EXPECT_EQ(Proof()->sourceImage, frame->matchedPreviewImage);
    EXPECT_EQ(Proof()->matchOutput, 0);
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job->BuildRgbTables(t[0], t[1], t[2], false);
    const std::vector<uint8_t> bytes = Bytes(*Proof()->proofImage);
    uint8_t p[3];
    Pattern(100, 50, p);
    EXPECT_EQ(bytes[0], t[0].At(p[0] ^ 0xFF));
    EXPECT_EQ(bytes[1], t[1].At(p[1] ^ 0xFF));

    job->ScanMode = 1242;
    Boxes().clear();
    EXPECT_EQ(frame->ShowProof(), 1);
    EXPECT_FALSE(ProofShown());
    EXPECT_TRUE(ToolsEnabled());
}

// Geometry on the 1280 x 1024 screen: the box is 1024 x 819.
TEST_F(ProofTest, WindowFillsFourFifthsOfTheScreenOrWidensForTheButtons)
{
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    const int boxW = screenW * 4 / 5, boxH = screenH * 4 / 5;
    struct Case {
        TRect frame;
        bool wide;
    } cases[] = {{TRect(0, 0, 4800, 1200), true}, {TRect(0, 0, 1200, 3600), false}};
    for (const Case& c : cases) {
        job->ScanRect = c.frame;
        ASSERT_EQ(frame->ShowProof(), 1);
        ASSERT_TRUE(ProofShown());
        const TRect r = Proof()->imageRect;
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 40);
        if (c.wide)
            EXPECT_NEAR(r.Width(), boxW, boxW / 50);
        else
            EXPECT_NEAR(r.Height(), boxH, boxH / 50);
        EXPECT_LE(r.Width(), boxW);
        EXPECT_LE(r.Height(), boxH);
    }

    // A proof under one inch shows.
    job->ScanRect = TRect(1200, 1200, 1320, 1320);  // 10 x 10 pixels
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    EXPECT_EQ(Proof()->proofExtent, TRect(0, 0, 120, 120));
    EXPECT_GT(Proof()->imageRect.Width(), 0);

    // A thin one widens to the button row, the image centred in it.
    job->ScanRect = TRect(1200, 0, 1320, 3600);  // 10 x 300 pixels
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    const TRect thin = Proof()->imageRect;
    const int dpi = std::min(120 * boxH / 3600 * 10, boxH / 3);  // display pixels per inch
    const int width = 120 * dpi / 1200;
    EXPECT_EQ(thin.Width(), width);
    EXPECT_EQ(thin.Height(), 3600 * dpi / 1200);
    const int grow = 249 - (width + 25);
    EXPECT_EQ(thin.left, 10 + grow / 2);
    RECT window;
    GetWindowRect(Proof()->GetHandle(), &window);
    EXPECT_EQ(window.right - window.left, 249);
}

// The save dialog offers the formats the job's mode allows, starts on the
// job's format, opens in the last proof's folder, and hands the resampled
// image, turned by the engine, to the file writer.
TEST_F(ProofTest, SaveOffersTheAllowedFormatsAndWritesTheResampledImage)
{
    job->FlipRotateID = 1872;
    job->JobPath = "C:\\out";
    job->JobName = "card.tif";
    job->FileFormatID = 1;
    job->JPEGOoptionID = 9;
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    UWndProof* window = Proof();

    // Cancel by default: nothing written.
    window->SaveProofImage();
    ASSERT_EQ(proof.save.requests.size(), 1u);
    const UFileOptionRequest& first = proof.save.requests[0];
    EXPECT_EQ(first.filter, "Bitmap (*.BMP)|*.bmp|TIFF (*.TIF)|*.tif|PCX (*.PCX)|*.pcx|Photoshop 2.5 (*.PSD)|*.psd|"
                            "Targa (*.TGA)|*.tga|JPEG (*.JPG)|*.jpg|");
    EXPECT_EQ(first.filterIndex, 2);
    EXPECT_EQ(first.initialFolder, "C:\\out\\");
    EXPECT_EQ(first.fileName, "card.tif");
    EXPECT_EQ(first.defaultExtension, "BMP");
    EXPECT_EQ(first.jpegQuality, 5);
    EXPECT_TRUE(proof.log.files.empty());

    // JPEG at quality 2 into another folder.
    proof.save.ok = true;
    proof.save.path = "C:\\proofs\\card.jpg";
    proof.save.filterIndex = 6;
    proof.save.quality = 2;
    window->SaveProofImage();
    ASSERT_EQ(proof.log.files.size(), 1u);
    EXPECT_EQ(proof.log.files[0], "C:\\proofs\\card.jpg");
    const UScanningJob& written = proof.log.jobs.back();
    EXPECT_EQ(written.FileFormatID, 5);
    EXPECT_EQ(written.JPEGOoptionID, 2);
    EXPECT_EQ(written.FlipRotateID, 1872);
    EXPECT_EQ(written.ScanToFile, 1);
    EXPECT_EQ(written.GetResolution(), kDpi);
    // The unturned resampled frame, toned.
    ASSERT_TRUE(proof.log.written[0]->HasPixels());
    EXPECT_EQ(proof.log.written[0]->Header().bytesPerLine, 300);
    EXPECT_EQ(proof.log.written[0]->Header().lines, 80);
    EXPECT_EQ(UWndProof::lastProofFolder, "C:\\proofs\\");
    EXPECT_FALSE(PathExists(UScanManager::GetScratchFilePath()));

    // A failed write shows the error and keeps the window.
    proof.log.failWrite = true;
    window->SaveProofImage();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Error");
    EXPECT_TRUE(ProofShown());

    // The next proof, of another job, opens in the last proof's folder.
    window->CloseProof();
    job->JobPath = "D:\\elsewhere\\";
    ASSERT_EQ(frame->ShowProof(), 1);
    Proof()->SaveProofImage();
    EXPECT_EQ(proof.save.requests.back().initialFolder, "C:\\proofs\\");
}

// Save from the proof window reaches the file-option dialog the data source
// ships: the type picked, the quality clicked and the name typed on the
// keyboard reach the file writer.
TEST_F(ProofTest, SaveButtonRunsTheShippedFileOptionDialog)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    SetMainFactory(nullptr);
    proof.save.shipped = &GetMainFactory().Dialogs();
    SetMainFactory(&proof);
    job->FileFormatID = 0;
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string target = std::string(temp) + "proof_keys.jpg";
    constexpr int kJpegType = 5, kQualityGroup = 22271, kFirstQuality = 3530;
    auto clickSave = [&] {
        HWND save = Proof()->saveButton->GetHandle();
        PostMessageA(Proof()->GetHandle(), WM_COMMAND, MAKEWPARAM(kProofSaveId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(save));
        for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    };
    {
        FileDialogDriver driver(kQualityGroup, [&](const FileDialogWindows& w) {
            w.ChooseType(kJpegType);
            w.Click(kFirstQuality + 3);
            // The name field's own edit, inside the combo box where the system has one.
            HWND name = w.FileNameControl();
            if (HWND inner = reinterpret_cast<HWND>(SendMessageA(name, CBEM_GETEDITCONTROL, 0, 0)))
                name = inner;
            SendMessageA(name, EM_SETSEL, 0, -1);
            SendMessageA(name, WM_CHAR, VK_BACK, 0);
            for (char c : target)
                SendMessageA(name, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
            PostMessageA(name, WM_KEYDOWN, VK_RETURN, 0);
            PostMessageA(name, WM_KEYUP, VK_RETURN, 0);
        });
        clickSave();
        EXPECT_TRUE(driver.Ran());
    }
    ASSERT_EQ(proof.log.files.size(), 1u);
    EXPECT_EQ(proof.log.files[0], target);
    const UScanningJob& written = proof.log.jobs.back();
    EXPECT_EQ(written.FileFormatID, 5);
    EXPECT_EQ(written.JPEGOoptionID, 4);

    // Cancel in the shipped dialog writes nothing.
    {
        FileDialogDriver driver(kQualityGroup, [](const FileDialogWindows& w) { w.PressCancel(); });
        clickSave();
        EXPECT_TRUE(driver.Ran());
    }
    EXPECT_EQ(proof.log.files.size(), 1u);
    EXPECT_TRUE(ProofShown());
}

TEST_F(ProofTest, SaveFilterFollowsTheScanMode)
{
    struct Case {
        int mode;
        std::vector<int> formats;
    } cases[] = {{1254, {0, 1, 2, 3, 4, 5}}, {1242, {1, 3}}, {1258, {1, 3}}, {1247, {0, 1, 2, 3, 4}}};
    const char* filters[6] = {"Bitmap (*.BMP)|*.bmp|", "TIFF (*.TIF)|*.tif|", "PCX (*.PCX)|*.pcx|",
                              "Photoshop 2.5 (*.PSD)|*.psd|", "Targa (*.TGA)|*.tga|", "JPEG (*.JPG)|*.jpg|"};
    for (const Case& c : cases) {
        job->ScanMode = c.mode;
        job->FileFormatID = 5;
        ASSERT_EQ(frame->ShowProof(), 1);
        ASSERT_TRUE(ProofShown()) << c.mode;
        Proof()->SaveProofImage();
        std::string expected;
        for (int f : c.formats)
            expected += filters[f];
        EXPECT_EQ(proof.save.requests.back().filter, expected) << c.mode;
        const bool hasJpeg = std::find(c.formats.begin(), c.formats.end(), 5) != c.formats.end();
        EXPECT_EQ(proof.save.requests.back().filterIndex, hasJpeg ? int(c.formats.size()) : 1) << c.mode;
    }
}

TEST(FileFormats, AllowedByScanModeAndMoreBits)
{
    struct Case {
        int mode;
        const char* without;  // allowed formats 0..5 as '1' or '0'
        const char* with;
    } cases[] = {
        {1241, "111111", "010100"}, {1257, "111111", "010100"}, {1254, "111111", "111111"},
        {1242, "010100", "010100"}, {1256, "010100", "010100"}, {1244, "111100", "111100"},
        {1253, "111100", "111100"}, {1247, "111110", "111110"}, {1258, "010100", "010000"},
        {1245, "000000", "000000"}, {1240, "000000", "000000"}, {1259, "000000", "000000"},
    };
    for (const Case& c : cases) {
        for (int f = 0; f < 6; ++f) {
            EXPECT_EQ(IsFileFormatAllowed(c.mode, f, false), c.without[f] == '1') << c.mode << " " << f;
            EXPECT_EQ(IsFileFormatAllowed(c.mode, f, true), c.with[f] == '1') << c.mode << " " << f;
        }
        EXPECT_FALSE(IsFileFormatAllowed(c.mode, 6, false));
    }
}

// Repeated proofs replace the window; the window going with its parent
// clears the main frame's pointer.
TEST_F(ProofTest, RepeatedProofsLeaveOneWindow)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(frame->ShowProof(), 1);
        ASSERT_TRUE(ProofShown());
    }
    HWND last = Proof()->GetHandle();
    delete Proof();
    EXPECT_EQ(frame->proofWindow, nullptr);
    EXPECT_FALSE(IsWindow(last));
    EXPECT_FALSE(PathExists(UScanManager::GetScratchFilePath()));
    EXPECT_FALSE(PathExists(UScanManager::GetRotatedFilePath()));
}

TEST_F(ProofKitTest, KitCorrectsWithTheJobsTables)
{
    for (int mode : {1241, 1243, 1254}) {
        job->ScanMode = mode;
        job->Highlight.At(kChannelGreen) = 220;
        job->Highlight.At(kChannelGray) = 190;
        InstallKit(7);
        ASSERT_EQ(frame->ShowProof(), 1);
        ASSERT_TRUE(ProofShown()) << mode;
        const RawImageHeader& h = Proof()->proofImage->Header();
        ASSERT_EQ(h.bytesPerLine, 300);
        ASSERT_EQ(h.lines, 80);
        ULookupTable preset[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
        PresetTables(preset);
        ULookupTable tables[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
        ULookupTable gray(256);
        for (int k = 0; k < 3; ++k)
            job->BuildChannelTable(k, tables[k], false);
        job->BuildChannelTable(kChannelGray, gray, false);
        const std::vector<uint8_t> bytes = Bytes(*Proof()->proofImage);
        for (int y = 0; y < 80; y += 7) {
            for (int x = 0; x < 100; x += 9) {
                uint8_t p[3];
                Pattern(100 + x, 50 + y, p);
                int rgb[3], q[3];
                for (int k = 0; k < 3; ++k) {
                    q[k] = preset[k].At(p[k]);
                    rgb[k] = tables[k].At(std::min(q[k] + 7, 255)) & 0xFF;
                }
                // The scanner's gray of the pixel: 38, 76 and 14 of 128.
                const int weighted = (38 * q[0] + 76 * q[1] + 14 * q[2]) / 128;
                for (int k = 0; k < 3; ++k) {
                    int v = rgb[k];
                    if (mode == 1243)  // the weighted gray, the gray table, back to RGB
                        v = gray.At(std::min(weighted + 7, 255)) & 0xFF;
                    else if (mode == 1254)  // packed gray by the kit, back to RGB
                        v = (rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100;
                    ASSERT_EQ(bytes[size_t(3 * (y * 100 + x) + k)], v) << mode << " " << x << "," << y << " " << k;
                }
            }
        }
        Proof()->CloseProof();
    }
    // Save is kept for RGB, but not for a CMYK job.
    job->ScanMode = 1242;
    InstallKit(7);
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    EXPECT_FALSE(IsWindowEnabled(Proof()->saveButton->GetHandle()));
}

TEST_F(ProofKitTest, KitTurnsAnAngledFrame)
{
    InstallKit(0);
    job->Rotation = 45.0f;
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    const RawImageHeader& h = Proof()->proofImage->Header();
    EXPECT_EQ(h.bytesPerLine, 300);
    EXPECT_EQ(h.lines, 80);
    // Turned about the box's centre: the corners of the frame reach beyond
    // the unturned frame, so the proof differs from the straight cut.
    const std::vector<uint8_t> bytes = Bytes(*Proof()->proofImage);
    ULookupTable preset[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    PresetTables(preset);
    ULookupTable tables[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    for (int k = 0; k < 3; ++k)
        job->BuildChannelTable(k, tables[k], false);
    int same = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            uint8_t p[3];
            Pattern(100 + x, 50 + y, p);
            same += bytes[size_t(3 * (y * 100 + x))] == (tables[0].At(preset[0].At(p[0])) & 0xFF) &&
                    bytes[size_t(3 * (y * 100 + x) + 1)] == (tables[1].At(preset[1].At(p[1])) & 0xFF);
        }
    }
    EXPECT_LT(same, 8000 / 4);
}

// Without the kit the turned proof fails with the error: the window closes,
// the tool windows come back and the kit's use count is as before (one
// open and two closes unload it again).
TEST_F(ProofKitTest, NoKitFailsTheBuild)
{
    job->Rotation = 45.0f;
    EXPECT_EQ(frame->ShowProof(), 1);
    EXPECT_FALSE(ProofShown());
    EXPECT_TRUE(ToolsEnabled());
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "Error");

    InstallKit(0);
    ASSERT_EQ(IpmKitCommand(1000, nullptr), 0);
    IpmKitCommand(1010, nullptr);
    EXPECT_TRUE(KitLoaded());
    IpmKitCommand(1010, nullptr);
    EXPECT_FALSE(KitLoaded());
}

} // namespace
