// The largest preview resolution for the preview area, and lowering the
// preview resolution to it.
#include "frame_fixture.h"

namespace {

class PreviewDpi : public MainFrameTest {};

TEST_F(PreviewDpi, LargestResolutionForTheAreaAndTheScanner)
{
    struct Case {
        TRect area;  // 1/1200 inch
        int opticalX, opticalY;
        int expected;
    } cases[] = {
        {{0, 0, 10200, 13200}, 1200, 1200, 300},  // 8.5 x 11 inches: 358 dpi, down to 300
        {{0, 0, 1200, 1200}, 1200, 1200, 1200},   // 1 square inch: 3464, the scanner's 1200
        {{0, 0, 1200, 1200}, 2400, 600, 600},     // the lower optical resolution wins
        {{0, 0, 2400, 1200}, 4800, 4800, 2400},   // 2449 rounded down to a multiple of 100
        {{0, 0, 0, 0}, 1200, 1200, 100},          // empty area
        {{100, 100, 100, 5000}, 1200, 1200, 100}, // no width
        {{0, 0, 10200, 14040}, 50, 50, 100},      // never below 100
    };
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    for (const Case& c : cases) {
        fake.scanner.optical = c.opticalX;
        fake.scanner.opticalY = c.opticalY;
        frame->previewRect = c.area;
        EXPECT_EQ(frame->GetMaxPreviewDpi(), c.expected) << c.area.right << "x" << c.area.bottom;
    }
}

TEST_F(PreviewDpi, ClampOnlyLowers)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->previewRect = TRect(0, 0, 10200, 13200);
    frame->previewDpi = 600;
    EXPECT_TRUE(frame->ClampPreviewDpi());
    EXPECT_EQ(frame->previewDpi, 300);
    frame->previewDpi = 150;
    EXPECT_FALSE(frame->ClampPreviewDpi());
    EXPECT_EQ(frame->previewDpi, 150);
}

} // namespace
