// Menus, borders, owner-drawn menu items and a control of its own window class.
#include <owl/controls.h>
#include <owl/framewin.h>
#include <owl/menu.h>
#include <owl/uiborder.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Builds four items: "First" (10), a separator, a greyed and checked "Second" (11), and "More",
// which opens a submenu. The submenu's handle is handed out so that tests can tell a shared
// submenu from a copied one.
HMENU SampleMenu(HMENU& sub)
{
    HMENU menu = CreatePopupMenu();
    sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING | MF_CHECKED, 21, "Inner");
    AppendMenuA(menu, MF_STRING, 10, "First");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED | MF_CHECKED, 11, "Second");
    // From here on sub belongs to menu and is destroyed with it, so callers must not destroy it
    // themselves.
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
    return menu;
}

TEST(MenuTest, DeepCopyCopiesItemsStatesAndSubMenus)
{
    HMENU sub = nullptr;
    TPopupMenu source(SampleMenu(sub), true);
    TPopupMenu copy;
    ASSERT_TRUE(TMenu::DeepCopy(copy, source));
    ASSERT_EQ(copy.GetMenuItemCount(), 4);
    EXPECT_EQ(copy.GetMenuItemID(0), 10u);
    // The separator was added with id 0 and keeps its place in the copy.
    EXPECT_EQ(copy.GetMenuItemID(1), 0u);
    EXPECT_EQ(copy.GetMenuString(0, MF_BYPOSITION), "First");
    // The mask drops the other state bits, so only the greyed and checked marks are compared.
    EXPECT_EQ(copy.GetMenuState(11, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), UINT(MF_GRAYED | MF_CHECKED));
    HMENU copiedSub = copy.GetSubMenu(3);
    ASSERT_NE(copiedSub, nullptr);
    // A different handle shows that the submenu was copied too. A shared one would be destroyed
    // along with either menu.
    EXPECT_NE(copiedSub, sub);
    TMenu inner(copiedSub);
    EXPECT_EQ(inner.GetMenuString(0, MF_BYPOSITION), "Inner");
    EXPECT_TRUE(inner.GetMenuState(21, MF_BYCOMMAND) & MF_CHECKED);
    // The copy is its own: changing it leaves the source alone.
    copy.CheckMenuItem(10, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_FALSE(source.GetMenuState(10, MF_BYCOMMAND) & MF_CHECKED);
    // The last argument limits the length, so "First" is cut to three characters.
    EXPECT_EQ(copy.GetMenuString(0, MF_BYPOSITION, 3), "Fir");
}

TEST(MenuTest, OwnerDrawKeepsIdStateAndSubMenu)
{
    HMENU sub = nullptr;
    TPopupMenu menu(SampleMenu(sub), true);
    // Static, so the pointer given to the items stays good for as long as the menu exists.
    static const char data[] = "x";
    // Goes by position, as the separator and the submenu item have no useful id. Each item must
    // keep what it had besides its text.
    for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        ASSERT_TRUE(menu.ModifyToOwnerDraw(i, data));
    EXPECT_EQ(menu.GetMenuItemID(2), 11u);
    UINT state = menu.GetMenuState(2, MF_BYPOSITION);
    EXPECT_TRUE(state & MF_OWNERDRAW);
    EXPECT_EQ(state & (MF_GRAYED | MF_CHECKED), UINT(MF_GRAYED | MF_CHECKED));
    // Here the same handle is expected, unlike in a deep copy: the item is changed in place.
    EXPECT_EQ(menu.GetSubMenu(3), sub);
    // An unknown id gives -1, seen here as an unsigned value.
    EXPECT_EQ(menu.CheckMenuItem(99, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
}

class DisplayTest : public testing::Test {
protected:
    // Only the tests that show or paint something use this fixture; those that handle menus alone
    // run without a display.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
};

// Answers owner-draw requests of the menu items it owns.
struct MenuOwner : TFrameWindow {
    MenuOwner() : TFrameWindow(nullptr, "owner") {}
    void MeasureItem(MEASUREITEMSTRUCT& info) override
    {
        ++measured;
        // The system asks for the size before it draws, since an owner-drawn item has no text to
        // measure.
        info.itemWidth = 50;
        info.itemHeight = 20;
    }
    // The comparison adds 1 for a menu item and 0 for another kind of control.
    void DrawItem(DRAWITEMSTRUCT& info) override { drawn += info.CtlType == ODT_MENU; }
    int measured = 0;
    int drawn = 0;
};

TEST_F(DisplayTest, OwnerDrawnMenuItemsAreAnsweredByTheirOwner)
{
    MenuOwner owner;
    ASSERT_TRUE(owner.Create());
    owner.ShowWindow(SW_SHOWNOACTIVATE);
    TPopupMenu menu;
    // A single owner-drawn item is enough to make the system ask the owner for both its size and
    // its picture.
    menu.AppendMenu(MF_OWNERDRAW, 5, nullptr);
    // The menu loop takes the posted key and closes the menu again.
    owner.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    owner.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    // A popup menu's owner should be the foreground window, or the menu may not close as expected.
    SetForegroundWindow(owner);
    // Returns only once the menu is closed, so the Escape keys have to be in the queue beforehand.
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, 10, 10, owner);
    // How often the system measures and draws is its own affair, so only "at least once" is
    // checked.
    EXPECT_GT(owner.measured, 0);
    EXPECT_GT(owner.drawn, 0);
}

// Overrides the class name and the class details together: a control with a name of its own needs
// a window class registered under it.
struct OwnClassControl : TControl {
    OwnClassControl(TWindow* parent) : TControl(parent, 7, nullptr, 0, 0, 20, 20) {}
    const char* GetClassName() override { return "OwlTestOwnClass"; }
    void GetWindowClass(WNDCLASSA& wndClass) override
    {
        // The base fills in the whole structure first; called after the cursor is set, it could
        // overwrite it.
        TControl::GetWindowClass(wndClass);
        wndClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32649));  // the hand
    }
};

TEST_F(DisplayTest, ControlOfItsOwnClassHasItsClassCursor)
{
    TFrameWindow frame(nullptr, "frame");
    auto* control = new OwnClassControl(&frame);
    ASSERT_TRUE(frame.Create());
    char name[64] = {};
    GetClassNameA(control->GetHandle(), name, sizeof name);
    EXPECT_STREQ(name, "OwlTestOwnClass");
    // Loading a system cursor gives a shared handle, so loading it again yields the same value to
    // compare with.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(control->GetHandle(), GCLP_HCURSOR)),
              LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)));
    // The handle must lead back to the C++ object, which message dispatch depends on.
    EXPECT_EQ(TWindow::GetWindowPtr(control->GetHandle()), control);
}

TEST_F(DisplayTest, ButtonBordersAreTwoPixelsInsideTheFrame)
{
    TScreenDC screen;
    TMemoryDC memory(screen);
    TBitmap bitmap(screen, 10, 10);
    memory.SelectObject(bitmap);
    TRect all(0, 0, 10, 10);
    // An odd colour that the border is not expected to use, so a changed pixel means the border
    // was painted there.
    const COLORREF fill = RGB(1, 2, 3);
    for (TUIBorder::TStyle style : {TUIBorder::ButtonUp, TUIBorder::ButtonDn}) {
        // Refilled on each pass, so that one style's pixels cannot pass for the next one's.
        memory.FillRect(all, TBrush(fill));
        TUIBorder(all, style).Paint(memory);
        // Pixels 0 and 1 are the border's two rows, 2 is the first that must stay untouched, and 9
        // is the opposite edge.
        EXPECT_NE(GetPixel(memory, 0, 0), fill);
        EXPECT_NE(GetPixel(memory, 1, 1), fill);
        EXPECT_EQ(GetPixel(memory, 2, 2), fill);
        EXPECT_NE(GetPixel(memory, 9, 9), fill);
    }
    // Raised (style 6 as callers store it): light top-left; sunken: dark top-left.
    memory.FillRect(all, TBrush(fill));
    TUIBorder(all, TUIBorder::TStyle(6)).Paint(memory);
    COLORREF upCorner = GetPixel(memory, 1, 1);
    // Painted over the raised border without a refill; this works because the sunken style writes
    // the pixel at (1, 1) itself.
    TUIBorder(all, TUIBorder::ButtonDn).Paint(memory);
    COLORREF downCorner = GetPixel(memory, 1, 1);
    // One colour channel is enough to tell the light edge from the dark one.
    EXPECT_GT(GetRValue(upCorner), GetRValue(downCorner));
}

} // namespace
