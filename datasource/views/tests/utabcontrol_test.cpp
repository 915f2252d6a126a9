// The tab control with pictures on its tabs, by pixels: each picture centred
// on its tab, the selected tab's two pixels lower, and tabs without one (no
// id, or past the tenth tab) showing only the control's own drawing.
#include "skin_test.h"
#include "utabcontrol.h"

#include <owl/tabctrl.h>

#include <algorithm>
#include <climits>

namespace {

using namespace skin_test;

constexpr int kTabWidth = 30;
constexpr int kTabHeight = 24;
constexpr int kPicture = 16;  // the test pictures' size

class TabBitmaps : public DisplayTest {
protected:
    UTabControl* Make(int tabs)
    {
        auto* tab = new UTabControl(&parent, 500, 10, 10, 400, 120);
        tab->Attr.Style |= TCS_FIXEDWIDTH;
        EXPECT_TRUE(tab->Create());
        tab->SetItemSize(TSize(kTabWidth, kTabHeight));
        for (int i = 0; i < tabs; ++i)
            EXPECT_EQ(tab->Add(""), i);
        return tab;
    }
    static Pixels Shown(UTabControl& tab)
    {
        tab.Invalidate(true);
        tab.UpdateWindow();
        Pump();
        return ReadClient(tab.GetHandle(), tab.GetClientRect());
    }
    // The bounding box of the picture's colour inside an area; empty when
    // the colour is not there.
    static RECT Box(const Pixels& pixels, const RECT& area)
    {
        RECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (auto [x, y] : pixels.Points(kNormalColour)) {
            if (x < area.left || x >= area.right || y < area.top || y >= area.bottom)
                continue;
            box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                   std::max<LONG>(box.bottom, y + 1)};
        }
        return box.left == INT_MAX ? RECT{} : box;
    }
    // Where a picture sits on a tab: centred in its item rectangle, moved
    // down on the selected tab.
    static RECT Expected(UTabControl& tab, int index, bool selected)
    {
        TRect item;
        EXPECT_TRUE(tab.GetItemRect(index, item));
        const int left = item.left + (item.Width() - kPicture) / 2;
        const int top = item.top + (item.Height() - kPicture) / 2 + (selected ? 2 : 0);
        return {left, top, left + kPicture, top + kPicture};
    }
    static RECT Around(UTabControl& tab, int index)
    {
        TRect item;
        tab.GetItemRect(index, item);
        return {item.left, item.top - 4, item.right, item.bottom + 6};
    }
};

TEST_F(TabBitmaps, AllMinusOneAfterConstruction)
{
    UTabControl tab(&parent, 1, 0, 0, 10, 10);
    for (int32_t id : tab.tabBitmaps)
        EXPECT_EQ(id, -1);
}

TEST_F(TabBitmaps, NoTabsNoPictures)
{
    UTabControl* tab = Make(0);
    for (int32_t& id : tab->tabBitmaps)
        id = kNormal;
    EXPECT_EQ(tab->GetCount(), 0);
    EXPECT_EQ(Shown(*tab).Count(kNormalColour), 0);
}

TEST_F(TabBitmaps, PicturesCentredSelectedOneTwoPixelsLower)
{
    UTabControl* tab = Make(12);
    for (int32_t& id : tab->tabBitmaps)
        id = kNormal;
    tab->tabBitmaps[1] = -1;
    struct Case {
        int selected;
    };
    for (Case c : {Case{0}, Case{2}}) {
        SCOPED_TRACE(c.selected);
        tab->SetSel(c.selected);
        ASSERT_EQ(tab->GetSel(), c.selected);
        const Pixels pixels = Shown(*tab);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const RECT box = Box(pixels, Around(*tab, i));
            if (i == 1 || i >= 10) {
                EXPECT_TRUE(IsRectEmpty(&box)) << "a tab without a picture";
                continue;
            }
            const RECT want = Expected(*tab, i, i == c.selected);
            EXPECT_EQ(box.left, want.left);
            EXPECT_EQ(box.top, want.top);
            EXPECT_EQ(box.right, want.right);
            EXPECT_EQ(box.bottom, want.bottom);
        }
        // The same picture, selected and not: two pixels apart in height.
        const int other = c.selected == 0 ? 2 : 0;
        EXPECT_EQ(Box(pixels, Around(*tab, c.selected)).top, Box(pixels, Around(*tab, other)).top + 2);
        // The picture's transparent hole shows the control's drawing.
        const RECT on = Expected(*tab, 3, false);
        EXPECT_NE(pixels.At(on.left + 7, on.top + 7), kNormalColour);
    }
}

// A parent that counts the tab control's selection changes.
class TabOwner : public TWindow {
public:
    TabOwner() : TWindow(nullptr, "tab owner")
    {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.X = 40;
        Attr.Y = 300;
        Attr.W = 300;
        Attr.H = 100;
    }
    int changes = 0;
    void Changed() { ++changes; }
    DECLARE_RESPONSE_TABLE(TabOwner);
};

DEFINE_RESPONSE_TABLE1(TabOwner, TWindow)
    EV_TCN_SELCHANGE(500, Changed)
END_RESPONSE_TABLE

TEST_F(TabBitmaps, AClickSelectsATabAndTellsTheParent)
{
    TabOwner owner;
    auto* tab = new TTabControl(&owner, 500, 0, 0, 280, 80);
    ASSERT_TRUE(owner.Create());
    for (const char* text : {"One", "Two", "Three"})
        tab->Add(text);
    EXPECT_EQ(tab->GetCount(), 3);
    EXPECT_EQ(tab->GetSel(), 0);
    TRect item;
    ASSERT_TRUE(tab->GetItemRect(1, item));
    EXPECT_FALSE(tab->GetItemRect(3, item));
    ASSERT_TRUE(tab->GetItemRect(1, item));
    const LPARAM at = MAKELPARAM(item.left + 5, item.top + 5);
    tab->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    tab->SendMessage(WM_LBUTTONUP, 0, at);
    Pump();
    EXPECT_EQ(tab->GetSel(), 1);
    EXPECT_EQ(owner.changes, 1);
    // A selection set by the program is not announced.
    tab->SetSel(2);
    EXPECT_EQ(owner.changes, 1);
}

} // namespace
