// The tooltip's decisions from relayed mouse messages.
#include "tooltip.h"

#include <owl/framewin.h>

#include <gtest/gtest.h>

namespace {

// Feeds hand-built mouse messages to UTooltip::RelayEvent and reads the outcome from PendingTool
// and ShownTool, so no pointer has to move and no delay has to pass. The frame is created first
// because both static windows need its handle as their parent. Only one of them is registered as a
// tool; the other gives the pointer somewhere to go that has no tip.
class Tooltip : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame.Attr.Style = WS_OVERLAPPEDWINDOW;
        ASSERT_TRUE(frame.Create());
        tool = CreateWindowA("STATIC", "tool", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, frame.GetHandle(), nullptr,
                             nullptr, nullptr);
        other = CreateWindowA("STATIC", "other", WS_CHILD | WS_VISIBLE, 100, 10, 50, 20, frame.GetHandle(), nullptr,
                              nullptr, nullptr);
        ASSERT_TRUE(tip->GetHandle());
        tip->AddTool(UToolInfo(frame.GetHandle(), tool, "Press to scan", 0));
    }
    // Takes client coordinates of the window. They go into lParam as they are and into pt as
    // screen coordinates, the two forms a queued mouse message carries.
    MSG Mouse(HWND window, UINT kind, int x, int y)
    {
        MSG msg{window, kind, 0, MAKELPARAM(x, y), 0, {}};
        POINT screen{x, y};
        ClientToScreen(window, &screen);
        msg.pt = screen;
        return msg;
    }

    TFrameWindow frame{nullptr, "frame"};
    UTooltip* tip = new UTooltip(&frame);  // a child: the frame deletes it
    HWND tool = nullptr;
    HWND other = nullptr;
};

TEST_F(Tooltip, MouseOverAToolMakesItPendingAndLeavingDropsIt)
{
    tip->RelayEvent(Mouse(tool, WM_MOUSEMOVE, 5, 5));
    ASSERT_NE(tip->PendingTool(), nullptr);
    EXPECT_EQ(tip->PendingTool()->tool, tool);
    tip->RelayEvent(Mouse(other, WM_MOUSEMOVE, 5, 5));
    EXPECT_EQ(tip->PendingTool(), nullptr);
    EXPECT_EQ(tip->ShownTool(), nullptr);
}

TEST_F(Tooltip, InactiveTooltipIgnoresEverything)
{
    tip->Activate(false);
    tip->RelayEvent(Mouse(tool, WM_MOUSEMOVE, 5, 5));
    EXPECT_EQ(tip->PendingTool(), nullptr);
    tip->Activate(true);
    // The tip is active again, so here it is the kind of message that must keep the tool from
    // becoming pending.
    tip->RelayEvent(Mouse(tool, WM_KEYDOWN, 5, 5));
    EXPECT_EQ(tip->PendingTool(), nullptr);
}

TEST_F(Tooltip, DelayIsKept)
{
    EXPECT_EQ(tip->GetDelayTime(), 500u);
    tip->SetDelayTime(1000);
    EXPECT_EQ(tip->GetDelayTime(), 1000u);
}

} // namespace
