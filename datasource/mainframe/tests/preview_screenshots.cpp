// Pictures of the preview after a real-path preview scan, plain and colour
// matched, and of the colour set-up's progress box, written as BMP files into
// the working folder. The shown pixels are checked against the simulator's
// pattern (plain) and the matched copy; preview_colour_check.py compares the
// matched copy with LittleCMS's transicc.
#include "preview_scan_fixture.h"

#include "color_setup_fixture.h"
#include "screen_capture.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace {

using namespace preview_test;

// 3 x 4 inches at 50 dpi, shown at 50 dpi: one screen pixel a preview pixel.
const TRect kArea(600, 1200, 4200, 6000);
constexpr int kDpi = 50;

class PreviewPictures : public PreviewScan {
protected:
    void SetUp() override
    {
        PreviewScan::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        NeutralTables();
        Area(kArea, kDpi, kDpi);
    }
    // Display tables that change nothing.
    void NeutralTables()
    {
        job->Highlight.Fill(255);
        job->Shadow.Fill(0);
        job->Gamma.Fill(100);
        job->AutoAdjust = 0;
        job->ImageInvert = 0;
        frame->monitorGamma.Fill(100);
    }
    // The screen pixel that shows preview pixel (x, y), 0x00RRGGBB.
    uint32_t Shown(const screen_capture::Capture& capture, int x, int y)
    {
        const TPoint v = pane->ImageToView(TPoint(kArea.left + x * 1200 / kDpi, kArea.top + y * 1200 / kDpi));
        return capture.AtClient(v.x, v.y);
    }
    static uint32_t Rgb(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
    // Compares shown pixels on a grid with the expected colours.
    template <typename Expected>
    void CheckGrid(const screen_capture::Capture& capture, Expected expected)
    {
        int wrong = 0;
        for (int y = 5; y < 200 && wrong < 5; y += 23)
            for (int x = 5; x < 150 && wrong < 5; x += 17)
                if (Shown(capture, x, y) != expected(x, y))
                    ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << Shown(capture, x, y)
                                  << " want " << expected(x, y) << (++wrong, "");
    }
    static bool WriteBytes(const char* name, const UImage& image)
    {
        const RawImageHeader& h = image.Header();
        std::vector<uint8_t> bytes(size_t(h.bytesPerLine) * size_t(h.lines));
        return image.ReadLines(0, bytes.data(), uint32_t(bytes.size())) &&
               qextest::WriteFileBytes(name, bytes);
    }
};

TEST_F(PreviewPictures, PlainPreviewShowsThePattern)
{
    ASSERT_TRUE(frame->RunPreviewScan());
    frame->UpdatePreviewTables();
    frame->UpdatePreviewImage(true);
    const screen_capture::Capture capture = screen_capture::CaptureWindow(parent.GetHandle());
    ASSERT_TRUE(screen_capture::WriteBmp(capture, "preview_plain.bmp"));
    const int x0 = kArea.left * kDpi / 1200, y0 = kArea.top * kDpi / 1200;
    CheckGrid(capture, [&](int x, int y) {
        uint8_t p[3];
        for (unsigned c = 0; c < 3; ++c)
            p[c] = uint8_t(sim::PatternSample(uint32_t(x0 + x), uint32_t(y0 + y), c, 8));
        return Rgb(p);
    });
}

TEST_F(PreviewPictures, ColourMatchedPreviewShowsTheMatchedCopy)
{
    color_setup::LibraryFiles library;
    color_setup::ProfileFolder profiles;
    color_setup::ForgetSetup();
    ASSERT_TRUE(library.Install());
    ASSERT_TRUE(profiles.Fill(color_setup::BaseProfiles(frame->Scanner().GetDisplayName())));

    // The set-up's progress box as it shows the counted profiles.
    {
        std::unique_ptr<UMainStatusBox> box = GetMainFactory().Dialogs().ShowStatus(frame->GetHandle(), 21058);
        box->ShowBar(true);
        box->SetProgress(40);
        HWND shown = FindShownStatusBox();
        ASSERT_NE(shown, nullptr);
        SetWindowPos(shown, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        const screen_capture::Capture capture = screen_capture::CaptureWindow(shown);
        ASSERT_TRUE(screen_capture::WriteBmp(capture, "color_setup_box.bmp"));
    }

    ASSERT_TRUE(frame->InitColorManagement());
    EXPECT_TRUE(Boxes().empty());
    frame->operatorType = kOperatorColorMatch;
    job->ScanMode = kModeRgb;
    job->RGBPrinterProfile.SetIndex(-1);  // matched to the monitor
    ASSERT_TRUE(frame->RunPreviewScan());
    // As the Preview command runs them.
    ASSERT_TRUE(frame->ApplyColorMatchToPreview(true));
    frame->UpdatePreviewTables();
    frame->UpdatePreviewImage(true);
    UImage* plain = frame->GetPreviewImage(false);
    UImage* matched = frame->GetPreviewImage(true);
    ASSERT_NE(matched, nullptr);
    EXPECT_EQ(pane->image, matched);
    EXPECT_EQ(pane->secondImage, plain);
    ASSERT_TRUE(WriteBytes("preview.bin", *plain));
    ASSERT_TRUE(WriteBytes("matched.bin", *matched));
    char gamma[32];
    std::snprintf(gamma, sizeof gamma, "%.2f\n", frame->Scanner().GetDefaultGamma(0));
    std::ofstream("gamma.txt") << gamma;

    const screen_capture::Capture capture = screen_capture::CaptureWindow(parent.GetHandle());
    ASSERT_TRUE(screen_capture::WriteBmp(capture, "preview_matched.bmp"));
    const int bytesPerLine = matched->Header().bytesPerLine;
    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0);
    CheckGrid(capture, [&](int x, int y) {
        matched->ReadLines(y, line.data(), uint32_t(line.size()));
        return Rgb(&line[size_t(x) * 3]);
    });

    // Back in plain mode the plain preview shows.
    frame->operatorType = kOperatorFull;
    frame->UpdatePreviewImage(true);
    EXPECT_EQ(pane->image, plain);
    EXPECT_EQ(pane->secondImage, nullptr);
    frame->colorMatch->Close();
    color_setup::ForgetSetup();
}

// A kept preview returns at the next enable: the preview written to the cache
// as the Preview command leaves it, the data source unloaded, then enabled
// with its real windows; the pane shows the pattern, whose channels always
// differ by 85 levels (with neutral tables).
TEST_F(PreviewPictures, KeptPreviewReturnsAtTheNextEnable)
{
    ASSERT_TRUE(frame->RunPreviewScan());
    ASSERT_TRUE(frame->previewImage->WriteRawFile(frame->GetPreviewCacheFile().c_str(), false));
    frame->previewWindow = nullptr;
    VeloraLibraryDetach();
    frame = nullptr;

    OpenMainFrame();
    ASSERT_FALSE(HasFatalFailure());
    frame->keepPreviewImage = 1;
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    ASSERT_NE(frame->previewImage, nullptr);
    ASSERT_TRUE(frame->previewImage->HasPixels());
    ExpectPattern(*frame->previewImage, kArea, kDpi, frame->previewImage->Header().lines);
    UWndPreviewView* shown = frame->GetPreviewPane();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->image, frame->previewImage);

    job = frame->GetCurrentJob();
    NeutralTables();
    frame->UpdatePreviewTables();
    frame->UpdatePreviewImage(true);
    skin_test::Pump();
    const screen_capture::Capture capture = screen_capture::CaptureWindow(shown->GetHandle());
    ASSERT_TRUE(screen_capture::WriteBmp(capture, "preview_kept.bmp"));
    // The pane scrolls and zooms as it likes: count the pattern's pixels
    // over its whole client area (the empty pane, rulers and frame have none).
    RECT client{};
    GetClientRect(shown->GetHandle(), &client);
    int pattern = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const uint32_t p = capture.AtClient(x, y);
            const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (((g - r) & 0xFF) == 85 && ((b - g) & 0xFF) == 85) {
                ++pattern;
                colours.insert(p);
            }
        }
    EXPECT_GT(pattern, client.right * client.bottom / 20);
    EXPECT_GT(colours.size(), 20u);
}

}  // namespace
