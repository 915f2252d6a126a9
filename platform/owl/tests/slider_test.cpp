#include <owl/framewin.h>
#include <owl/slider.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records the scroll notifications it gets and routes them on.
struct ScrollParent : TFrameWindow {
    ScrollParent() : TFrameWindow(nullptr, "Slider") { Attr.X = Attr.Y = 0; Attr.W = 400; Attr.H = 120; }
    void EvHScroll(UINT code, int thumbPos, HWND control) override
    {
        senders.push_back(control);
        TFrameWindow::EvHScroll(code, thumbPos, control);
    }
    std::vector<HWND> senders;
};

TEST(SliderTest, KeepsRangeRulerAndPositionAndTellsItsParentAsAScrollBar)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto* parent = new ScrollParent;
    auto* slider = new THSlider(parent, 3105, 10, 10, 300, 24);
    auto* snapping = new THSlider(parent, 3106, 10, 50, 300, 24);
    // Set before the window exists, the values reach the control at creation.
    slider->SetRange(100, 5000);
    slider->SetRuler(100, false);
    slider->SetPosition(100);
    ASSERT_TRUE(parent->Create());
    EXPECT_STREQ(slider->GetClassName(), TRACKBAR_CLASSA);
    int min = 0, max = 0;
    slider->GetRange(min, max);
    EXPECT_EQ(min, 100);
    EXPECT_EQ(max, 5000);
    EXPECT_EQ(slider->GetPosition(), 100);
    slider->SetPosition(99999);
    EXPECT_EQ(slider->GetPosition(), 5000);
    slider->SetPosition(100);

    // A key moves the thumb one unit; without snapping it stays there.
    slider->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(slider->GetPosition(), 101);
    ASSERT_FALSE(parent->senders.empty());
    EXPECT_EQ(parent->senders.front(), slider->GetHandle());

    // A snapping slider goes to the nearest tick when the move ends.
    snapping->SetRange(0, 1000);
    snapping->SetRuler(100, true);
    snapping->SetPosition(400);
    snapping->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(snapping->GetPosition(), 400);
    snapping->SetPosition(460);
    snapping->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(snapping->GetPosition(), 500);
    delete parent;
}

} // namespace
