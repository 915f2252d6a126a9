// Pop-up menu buttons on a test parent: the field and caption looks by
// pixels, the dropped owner-drawn copy through the window system's menu loop
// driven by posted keys, and the texts shown.
#include "local_texts.h"
#include "mainframe_services.h"
#include "skin_test.h"
#include "uwndpopupmenu.h"

namespace {

using namespace skin_test;

constexpr uint32_t kFieldInk = 0x1E1E1E;  // RGB(30, 30, 30)
constexpr uint32_t kArrow = 0x404040;
const char kLongText[] = "A long film type name that cannot fit";

class PopupMenus : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        SetCursorPos(1, 1);  // away from where the menus drop
        menu = CreatePopupMenu();
        AppendMenuA(menu, MF_STRING, 10, "Short");
        AppendMenuA(menu, MF_STRING, 11, kLongText);
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING | MF_GRAYED, 12, "Greyed");
    }
    void TearDown() override { DestroyMenu(menu); }
    UWndPopupMenu* Make(int captionMode, const char* title = "")
    {
        auto* button = new UWndPopupMenu(&parent, menu, captionMode);
        button->Attr.X = 20;
        button->Attr.Y = 20;
        button->Attr.W = 100;
        button->Attr.H = 20;
        button->SetWindowText(title);
        EXPECT_TRUE(button->Create());
        button->SetFont(TestFont(), true);
        return button;
    }
    Pixels Client(UWndPopupMenu& button)
    {
        return ReadClient(button.GetHandle(), button.GetClientRect());
    }
    int TextTop(UWndPopupMenu& button)
    {
        return (button.GetClientRect().Height() - TextSize(TestFont(), "Ag").cy) / 2;
    }
    HMENU menu = nullptr;
};

TEST_F(PopupMenus, FieldCutsALongTextToEightyPixelsEndingInDots)
{
    UWndPopupMenu* field = Make(0);
    field->CheckMenuItem(11, MF_BYCOMMAND | MF_CHECKED);
    ASSERT_EQ(field->GetClientRect().Width(), 96);  // inside the sunken edge
    Pixels pixels = Client(*field);
    // The text the rule leaves: cut from the end until it fits 96 - 16 = 80
    // pixels, its last three characters then dots.
    std::string expected = kLongText;
    while (TextSize(TestFont(), expected).cx > 80)
        expected.pop_back();
    ASSERT_GT(expected.size(), 3u);
    expected.replace(expected.size() - 3, 3, "...");
    EXPECT_EQ(pixels.Points(kFieldInk), TextInk(TestFont(), 8, TextTop(*field), expected));
    for (auto [x, y] : pixels.Points(kFieldInk))
        EXPECT_LT(x, 80);
    // The arrow in the square at the right end; white background.
    EXPECT_GT(pixels.Count(kArrow), 0);
    for (auto [x, y] : pixels.Points(kArrow))
        EXPECT_GE(x, 80);
    EXPECT_EQ(pixels.At(2, 1), Rgb(255, 255, 255));
}

TEST_F(PopupMenus, CaptionLookNeverCutsAndShowsNoArrow)
{
    UWndPopupMenu* caption = Make(1, kLongText);
    Pixels pixels = Client(*caption);
    // The whole text, as far as the window shows it: past the 80 pixels a
    // field would keep.
    std::set<std::pair<int, int>> shown;
    for (auto p : TextInk(TestFont(), 8, TextTop(*caption), kLongText))
        if (p.first < 100)
            shown.insert(p);
    EXPECT_EQ(pixels.Points(kFieldInk), shown);
    EXPECT_GT(shown.rbegin()->first, 90);
    EXPECT_EQ(pixels.Count(kArrow), 0);
    EXPECT_EQ(pixels.At(0, 0), Texture(20, 20));  // the parent's pattern continued
}

TEST_F(PopupMenus, DisabledFieldShowsTextureEtchedTextAndNoArrow)
{
    UWndPopupMenu* field = Make(0);
    field->CheckMenuItem(10, MF_BYCOMMAND | MF_CHECKED);
    field->EnableWindow(false);
    field->Invalidate();
    field->UpdateWindow();
    Pixels pixels = Client(*field);
    const auto ink = TextInk(TestFont(), 8, TextTop(*field), "Short");
    EXPECT_EQ(pixels.Points(Rgb(100, 100, 100)), ink);
    EXPECT_GT(pixels.Count(Rgb(220, 220, 220)), 0);
    EXPECT_EQ(pixels.Count(kFieldInk), 0);
    EXPECT_EQ(pixels.Count(kArrow), 0);
    EXPECT_EQ(pixels.At(90, 2), Texture(90, 2));  // tiled from the client origin
}

TEST_F(PopupMenus, ChosenCommandReachesTheParent)
{
    UWndPopupMenu* field = Make(0);
    parent.handledCommand = 10;
    // The menu loop reads the keys: the first item, then Enter.
    field->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    field->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(field->TrackPopup(30, 50));
    Pump();
    ASSERT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(parent.commands[0].id, 10u);
    // The copy is owner-drawn with one string per item that has text.
    EXPECT_EQ(field->itemTexts.size(), 3u);
    EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND) & MF_OWNERDRAW, 0u);  // the original is untouched
    // The parent's answer comes back.
    EXPECT_TRUE(field->EvCommand(10, nullptr, 0));
    EXPECT_FALSE(field->EvCommand(11, nullptr, 0));
}

TEST_F(PopupMenus, ArrowFollowsThePointerAndIsNormalAfterADrop)
{
    UWndPopupMenu* field = Make(0);
    const TRect arrowSquare(80, 0, 96, 16);
    field->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(50, 10));
    EXPECT_EQ(field->hover, 1);
    EXPECT_EQ(GetCapture(), field->GetHandle());
    Pixels hover = ReadClient(field->GetHandle(), arrowSquare);
    EXPECT_GT(hover.Count(Rgb(0, 0, 128)), 0);
    EXPECT_EQ(hover.Count(kArrow), 0);

    // A press drops the menu below the button; Escape closes it unchosen.
    field->PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    field->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 10));
    EXPECT_EQ(field->hover, 0);
    EXPECT_EQ(field->itemTexts.size(), 3u);
    Pixels after = ReadClient(field->GetHandle(), arrowSquare);
    EXPECT_GT(after.Count(kArrow), 0);
    EXPECT_EQ(after.Count(Rgb(0, 0, 128)), 0);
    Pump();
    EXPECT_TRUE(parent.commands.empty());

    field->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(150, 10));
    EXPECT_EQ(field->hover, 0);
    EXPECT_NE(GetCapture(), field->GetHandle());
}

TEST_F(PopupMenus, ItemDrawingKeepsTheSecondOfTwoAmpersands)
{
    UWndPopupMenu* field = Make(0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 24);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const char text[] = "A&&B";
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = 10;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = reinterpret_cast<HWND>(menu);
    item.hDC = memory;
    item.rcItem = {0, 0, 200, 24};
    item.itemData = reinterpret_cast<ULONG_PTR>(text);
    field->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    Pixels plain = Read(memory, TRect(0, 0, 200, 24));
    const int check = GetSystemMetrics(SM_CXMENUCHECK);
    const SIZE extent = TextSize(TestFont(), "A&B");
    EXPECT_EQ(plain.Points(0), TextInk(TestFont(), check, (24 - extent.cy) / 2, "A&B"));
    EXPECT_EQ(plain.At(1, 1), Rgb(192, 192, 192));

    // Selected: navy with white text; checked: the check picture at the left.
    item.itemState = ODS_SELECTED | ODS_CHECKED;
    field->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    Pixels selected = Read(memory, TRect(0, 0, 200, 24));
    EXPECT_EQ(selected.At(1, 1), Rgb(0, 0, 128));
    EXPECT_EQ(selected.Points(Rgb(255, 255, 255)), TextInk(TestFont(), check, (24 - extent.cy) / 2, "A&B"));
    EXPECT_GT(selected.Count(0), 0);  // the black check mark

    // Greyed, not selected: white, then gray one pixel up left.
    item.itemState = ODS_GRAYED;
    field->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    Pixels greyed = Read(memory, TRect(0, 0, 200, 24));
    EXPECT_EQ(greyed.Points(Rgb(128, 128, 128)), TextInk(TestFont(), check - 1, (24 - extent.cy) / 2 - 1, "A&B"));

    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST_F(PopupMenus, CheckingByPositionShowsThatItemAndUnchecksThePrevious)
{
    UWndPopupMenu* field = Make(0);
    field->CheckMenuItem(1, MF_BYPOSITION | MF_CHECKED);
    EXPECT_EQ(field->shownItemId, 11u);
    EXPECT_TRUE(GetMenuState(menu, 11, MF_BYCOMMAND) & MF_CHECKED);
    field->CheckMenuItem(10, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_EQ(field->shownItemId, 10u);
    EXPECT_FALSE(GetMenuState(menu, 11, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(field->GetDisplayText(), "Short");
    // Unchecking the shown item keeps its text in the field.
    EXPECT_TRUE(field->CheckItem(10, MF_BYCOMMAND | MF_UNCHECKED));
    EXPECT_FALSE(GetMenuState(menu, 10, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(field->GetDisplayText(), "Short");
}

TEST_F(PopupMenus, SeparatorsMeasureFourPixelsTaller)
{
    UWndPopupMenu* field = Make(0);
    const char text[] = "x";
    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = 10;
    item.itemData = reinterpret_cast<ULONG_PTR>(text);
    field->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item));
    MEASUREITEMSTRUCT separator{};
    separator.CtlType = ODT_MENU;
    field->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&separator));
    EXPECT_EQ(separator.itemHeight, item.itemHeight + 4);
    // No item narrower than the field less one check-mark width.
    EXPECT_EQ(int(item.itemWidth), 96 - GetSystemMetrics(SM_CXMENUCHECK));
}

class FilmHolderFrame : public UDialogMainFrame {
public:
    bool UsesFilmHolder() override { return filmHolder; }
    bool filmHolder = false;
};

TEST_F(PopupMenus, NegativeFilmTextsAreComposed)
{
    // NegativeHolder has no text: it counts as empty.
    LocalTextsFile texts("PopOriginalNegative     Negative\nNoHolder                (no holder)\n");
    ASSERT_TRUE(texts.Loaded());
    AppendMenuA(menu, MF_STRING, 1281, "Kodak");
    AppendMenuA(menu, MF_STRING, 1285, "Fuji");
    AppendMenuA(menu, MF_STRING, 2131, "Gold");
    AppendMenuA(menu, MF_STRING, 2136, "Agfa");
    AppendMenuA(menu, MF_STRING, 1282, "Slide");
    FilmHolderFrame frame;
    UDialogMainFrame* previous = SetDialogMainFrame(&frame);
    UWndPopupMenu* field = Make(0);
    EXPECT_EQ(field->GetDisplayText(), "");
    const struct {
        UINT id;
        bool filmHolder;
        const char* shown;
    } cases[] = {
        {1281, false, "Negative-Kodak"}, {1281, true, "Negative-Kodak(no holder)"}, {1285, false, "Negative-Fuji"},
        {2131, true, "Gold-"},           {2136, false, "Agfa-"},                    {1282, true, "Slide"},
    };
    for (auto c : cases) {
        frame.filmHolder = c.filmHolder;
        field->CheckMenuItem(c.id, MF_BYCOMMAND | MF_CHECKED);
        EXPECT_EQ(field->GetDisplayText(), c.shown) << c.id;
    }
    SetDialogMainFrame(previous);
    // Without a main frame no film holder is used.
    field->CheckMenuItem(1281, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_EQ(field->GetDisplayText(), "Negative-Kodak");

    UWndPopupMenu* caption = Make(1, "Window");
    caption->CheckMenuItem(1281, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_EQ(caption->GetDisplayText(), "Window");
}

TEST_F(PopupMenus, PointerOverTheButtonIsTheHand)
{
    UWndPopupMenu* field = Make(0);
    ASSERT_NE(PopupCursor(), nullptr);
    field->SendMessage(WM_SETCURSOR, WPARAM(field->GetHandle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), PopupCursor());
    EXPECT_EQ(HFONT(field->SendMessage(WM_GETFONT)), TestFont());
    EXPECT_EQ(HBRUSH(field->SendMessage(WM_CTLCOLORSTATIC)), HBRUSH(GetStockObject(LTGRAY_BRUSH)));
}

} // namespace
