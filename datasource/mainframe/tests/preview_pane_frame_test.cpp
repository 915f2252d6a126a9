// The preview pane over the real main frame on the fake scanner: the pane
// shows the flatbed area and the jobs' frames, stores the preview area it
// drags, and its other gestures reach the dispatcher's entry points.
#include "frame_fixture.h"
#include "jobs/job_manager.h"
#include "mainframe_services.h"
#include "skin_test.h"
#include "uwndpreviewview.h"

namespace {

constexpr int kUnit = 30;  // 1/1200 inch per view pixel at 40 dpi

class PreviewPaneOnFrame : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        previousLog = SetDispatchLog(&log);
    }
    void TearDown() override
    {
        SetDispatchLog(previousLog);
        ClipCursor(nullptr);
        MainFrameTest::TearDown();
    }
    TPoint At(int x, int y) const { return TPoint(ruler + x, ruler + y); }
    void Mouse(UINT message, UINT keys, TPoint p) { pane->SendMessage(message, keys, MAKELPARAM(p.x, p.y)); }

    UDispatchLog log;
    UDispatchLog* previousLog = nullptr;
    UWndPreviewView* pane = nullptr;
    int ruler = 0;
};

TEST_F(PreviewPaneOnFrame, ShowsTheBedAndTheFramesAndSendsItsCommands)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* current = frame->GetCurrentJob();
    ASSERT_NE(current, nullptr);
    current->ScanRect = TRect(1200, 1200, 3000, 3000);
    current->Rotation = 0.0f;
    auto* other = new UScanJob(*current);
    other->ScanRect = TRect(4500, 4500, 6000, 6000);
    frame->GetJobManager()->AddJob(other);
    frame->GetJobManager()->SetCurrent(current);
    frame->previewRect = TRect(600, 600, 9000, 12000);
    frame->currentTool = 1820;

    skin_test::Parent parent;
    parent.Attr.W = 420;
    parent.Attr.H = 540;
    ASSERT_TRUE(parent.Create());
    parent.ShowWindow(SW_SHOWNOACTIVATE);
    pane = new UWndPreviewView(&parent);
    ruler = pane->rulerSize;
    pane->Attr.X = 0;
    pane->Attr.Y = 0;
    pane->Attr.W = 340 + ruler;
    pane->Attr.H = 468 + ruler;
    ASSERT_TRUE(pane->Create());
    pane->KillTimer(kOutlineTimer);
    EXPECT_EQ(pane->imageArea, FakeScannerState().area);
    pane->SetDisplayDpi(40);
    pane->Invalidate(true);
    pane->UpdateWindow();

    // The other job's frame is a black rectangle on the empty bed.
    const auto pixel = [&](TPoint p) {
        return skin_test::ReadClient(pane->GetHandle(), RECT{p.x, p.y, p.x + 1, p.y + 1}).At(p.x, p.y);
    };
    EXPECT_EQ(pixel(At(170, 150)), 0x000000u);
    EXPECT_EQ(pixel(At(170, 160)), 0xFFFFFFu);

    // The preview area's right edge (pixel 300) dragged to 270 is stored.
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, At(300, 200));
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, At(270, 200));
    Mouse(WM_LBUTTONUP, 0, At(270, 200));
    EXPECT_EQ(frame->previewRect, TRect(600, 600, 270 * kUnit, 12000));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].id, 1227);
    EXPECT_EQ(log[0].rect, TRect(1200, 1200, 3000, 3000));
    EXPECT_EQ(log[1].id, 1019);
    EXPECT_EQ(log[1].kind, UDispatchedCommand::kValue);

    // A rubber band reaches the entry points, which leave the job alone.
    log.clear();
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, At(200, 300));
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, At(210, 310));
    Mouse(WM_LBUTTONUP, 0, At(210, 310));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].id, 1228);
    EXPECT_EQ(log[0].kind, UDispatchedCommand::kAngle);
    EXPECT_EQ(log[1].id, 1226);
    EXPECT_EQ(log[1].rect, TRect(200 * kUnit, 300 * kUnit, 210 * kUnit, 310 * kUnit));
    EXPECT_EQ(log[2].id, 1227);
    EXPECT_EQ(current->ScanRect, TRect(1200, 1200, 3000, 3000));
}

} // namespace
