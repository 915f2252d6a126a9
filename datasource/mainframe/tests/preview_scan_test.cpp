// The preview scan on the real path: the image is the simulator's pattern of
// the preview area, and an abort keeps it only past one inch.
#include "preview_scan_fixture.h"

#include "ubutton.h"

namespace {

using namespace preview_test;

TEST_F(PreviewScan, ImageIsThePatternOfThePreviewArea)
{
    // 2 x 3.5 inches from (0.5, 0.25) inch at 100 dpi: four bands of at most an inch.
    const TRect rect(600, 300, 3000, 4500);
    Area(rect, 100, 50);
    job->ScanMode = kModeGray;  // the preview is colour whatever the job
    ASSERT_TRUE(frame->RunPreviewScan());
    UImage* image = frame->GetPreviewImage(false);
    ASSERT_NE(image, nullptr);
    const RawImageHeader& h = image->Header();
    EXPECT_EQ(std::string(h.signature, 4), "VESK");
    EXPECT_EQ(h.mode, kRawModeColor);
    EXPECT_EQ(h.bitsPerSample, 8);
    EXPECT_EQ(h.originUnits, 1200);
    EXPECT_EQ(h.originX, 600);
    EXPECT_EQ(h.originY, 300);
    EXPECT_EQ(h.xResolution, 100);
    EXPECT_EQ(h.yResolution, 100);
    EXPECT_EQ(h.bytesPerLine, 200 * 3);
    EXPECT_EQ(h.lines, 350);
    ExpectPattern(*image, rect, 100, 350);
    EXPECT_EQ(pane->image, image);
    EXPECT_EQ(job->ScanMode, kModeGray);
    EXPECT_FALSE(CacheExists());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PreviewScan, ResolutionAboveTheLargestIsLowered)
{
    const TRect rect(0, 0, 2400, 2400);
    Area(rect, 100, 50);
    frame->previewDpi = 100000;  // only a damaged settings file holds this
    const int highest = frame->GetMaxPreviewDpi();
    ASSERT_TRUE(frame->RunPreviewScan());
    EXPECT_EQ(frame->previewDpi, highest);
    EXPECT_EQ(frame->GetPreviewImage(false)->Header().xResolution, highest);
    // The preview window's resolution button shows the lowered value.
    char text[64] = {};
    GetWindowTextA(frame->previewWindow->dpiButton->GetHandle(), text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, std::to_string(highest).size() + 1), std::to_string(highest) + " ") << text;
}

struct AbortCase {
    const char* name;
    TRect rect;
    int dpi;
    int abortAtLines;  // lines arrived when Abort is clicked
    int keptLines;     // 0: no preview afterwards
};

void PrintTo(const AbortCase& k, std::ostream* os)
{
    *os << k.name;
}

class PreviewAbort : public PreviewScan, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(PreviewAbort, AtMostAnInchLeavesNothingMoreIsKept)
{
    const AbortCase& k = GetParam();
    Area(k.rect, k.dpi, 20);
    pane->abortAtLines = k.abortAtLines;
    EXPECT_FALSE(frame->RunPreviewScan());
    EXPECT_TRUE(pane->clicked);
    UImage* image = frame->GetPreviewImage(false);
    if (k.keptLines == 0) {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(pane->image, nullptr);
    } else {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(pane->image, image);
        ExpectPattern(*image, k.rect, k.dpi, k.keptLines);
        std::vector<uint8_t> line(size_t(image->Header().bytesPerLine));
        ASSERT_TRUE(image->ReadLines(k.keptLines, line.data(), uint32_t(line.size())));
        EXPECT_EQ(line, std::vector<uint8_t>(line.size(), 255)) << "nothing past the abort";
    }
    EXPECT_FALSE(CacheExists());
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewAbort,
    ::testing::Values(
        // 2330 pixels of 3 bytes a line at 600 dpi: the read block holds
        // 300 lines, so the bands are half an inch.
        AbortCase{"HalfInch", TRect(0, 0, 4661, 2400), 600, 300, 0},
        AbortCase{"OneInch", TRect(0, 0, 2400, 4800), 100, 100, 0},
        AbortCase{"TwoInches", TRect(0, 0, 2400, 4800), 100, 200, 200}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

}  // namespace
