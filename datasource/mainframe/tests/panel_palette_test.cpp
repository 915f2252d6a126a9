// The control panel on a 256-colour palette screen: run by palette_screen.py
// on a display of its own at 8 bits; skipped elsewhere. The palette messages
// the panel gets are answered by the preview window's image view.
#include "uwndpreview.h"
#include "control_panel_fixture.h"
#include "image_model.h"
#include "skin_test.h"
#include "uwndezview.h"

namespace {

using namespace image_model;

bool PaletteScreen()
{
    HDC screen = GetDC(nullptr);
    const bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0 &&
                         GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) == 8;
    ReleaseDC(nullptr, screen);
    return palette;
}

// The view's palette as never realised: the next realisation maps all its
// entries anew.
void UnrealizeViewPalette(UWndEZView& view)
{
    HDC dc = GetDC(view.GetHandle());
    view.SelectViewPalette(dc);
    UnrealizeObject(GetCurrentObject(dc, OBJ_PAL));
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    ReleaseDC(view.GetHandle(), dc);
}

class PanelPalette : public ControlPanel {
protected:
    void SetUp() override
    {
        ControlPanel::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!PaletteScreen())
            GTEST_SKIP() << "no 8-bit palette screen";
    }
};

TEST_F(PanelPalette, PaletteMessagesReachThePreviewPane)
{
    Make();
    // Without a preview window nothing realises a palette.
    EXPECT_EQ(panel->SendMessage(WM_QUERYNEWPALETTE), 0);

    // A preview window whose pane is replaced by a plain image view.
    UWndPreview preview(nullptr, "preview");
    ASSERT_TRUE(preview.Create());
    delete preview.view;
    preview.view = nullptr;
    preview.ShowWindow(SW_SHOWNOACTIVATE);
    Tables tables;
    std::unique_ptr<UImage> image = MakeImage(60, 40, 100, 1200, 600);
    UWndEZView* view = MakeImageWindow(preview, image.get(), tables, RGB(255, 255, 255));
    ASSERT_NE(view, nullptr);
    view->SetScanMode(kModeRgb);
    frame->previewWindow = &preview;
    ValidateRect(view->GetHandle(), nullptr);
    // The window's own pane has painted with the same palette as it was made.
    UnrealizeViewPalette(*view);

    // The view's palette realised for the panel: its entries are mapped and
    // the view repaints; a second time nothing changes.
    EXPECT_NE(panel->SendMessage(WM_QUERYNEWPALETTE), 0);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(view->GetHandle(), &update, FALSE));
    ValidateRect(view->GetHandle(), nullptr);
    EXPECT_EQ(panel->SendMessage(WM_QUERYNEWPALETTE), 0);

    frame->previewWindow = nullptr;
}

} // namespace

namespace {

TEST_F(PanelPalette, PreviewWindowPassesPaletteMessagesToItsPane)
{
    Make();
    std::unique_ptr<UImage> image = MakeImage(60, 40, 100, 1200, 600);
    Tables tables;
    UWndPreview preview(nullptr, "preview");
    preview.Attr.X = preview.Attr.Y = 0;
    preview.Attr.W = 380;
    preview.Attr.H = 520;
    ASSERT_TRUE(preview.Create());
    preview.ShowWindow(SW_SHOWNOACTIVATE);
    UWndEZView* pane = preview.view;
    pane->SetImage(image.get(), 0);
    pane->SetTables(tables.red, tables.green, tables.blue);
    // The gray palette: the other test has realised the dithered one.
    pane->SetScanMode(kModeGray);
    pane->SetImageArea(1200, 600, 2400, 1200);
    ValidateRect(pane->GetHandle(), nullptr);

    EXPECT_NE(preview.SendMessage(WM_QUERYNEWPALETTE), 0);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(pane->GetHandle(), &update, FALSE));
    ValidateRect(pane->GetHandle(), nullptr);
    EXPECT_EQ(preview.SendMessage(WM_QUERYNEWPALETTE), 0);
    pane->SetImage(nullptr, 0);
}

} // namespace
