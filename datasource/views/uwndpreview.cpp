/*
 * Builds a frame window from a dialog template: SetupWindow reads each control's rectangle from
 * the template and creates the children, and Layout then keeps the bottom row on the client's
 * lower edge at each size change. Button commands flow out through EvCommand to the main frame
 * services, and the current job's state flows back in through SelectToolButton, UpdateJobButtons
 * and UpdateActionButtons. Those three return early until SetupWindow has filled the button
 * arrays. Static members remember what the buttons last showed, so an unchanged tool or invert
 * state costs no redraw.
 */
#include "uwndpreview.h"

#include "bindings/ipm_kit.h"
#include "dlgpreviewdpi.h"
#include "image/image.h"
#include "jobs/scan_job.h"
#include "local/dlgtemplate.h"
#include "local/local.h"
#include "local/msgseam.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "tooltip.h"
#include "ubutton.h"
#include "views_ids.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// The tool ids among these are matched in the response table against child ids, so they must equal
// the ids in kToolSpecs or the double clicks would reach no handler.
enum : int {
    kIdMenuTitle = 1000,
    kIdSeparator1 = 3013,
    kIdSeparator2 = 3014,
    kIdScalePanel = 3575,
    kIdPane = 3103,
    kIdDpiButton = 3104,
    kIdZoomSlider = 3105,
    kCmdToolNewFrame = 1821,
    kCmdToolZoom = 1822,
    kCmdZoomActual = 1827,
    kCmdExit = 1933,
    kIdProof = 1931,
    kIdPreview = 1930,
    kTextDpi = 20261,          // "PopResolutionDpi"
    kTipDpiButton = 24704,     // "TipPreviewDpi"
    kTipZoomSlider = 24705,    // "TipViewDpi"
    kTopicDpiButton = 2049,
    kTopicZoomSlider = 2050,
    // Pixels kept free at the bottom for the dpi button and the slider; the view ends this far
    // above the client's lower edge.
    kBottomBarHeight = 16,
    kMenuButtonGap = 6,
    // The slider's position goes to the view as a zoom value with no conversion, so this range is
    // in the view's own zoom unit.
    kZoomMin = 100,
    kZoomMax = 5000,
    kZoomTickGap = 100,
    // The two codes are sent as a pair to IpmKitCommand with the same KitArgs.
    kKitOpen = 1000,
    kKitClose = 1010,
};

constexpr char kKitMissingText[] = "Can not load ZEDUVE.DLL";
constexpr char kKitMissingCaption[] = "Error";

// One picture button: its id, pictures (normal, pressed, hover, disabled),
// caption, tip and help topic.
struct ButtonSpec {
    // Serves three uses at once: the item looked up in the template, the child window's id, and
    // the command that EvCommand dispatches.
    int id;
    int kind;
    int pictures[4];
    // Zero means a picture button: SetupWindow then sets no text, font or 3-D edge.
    int captionKey;
    int tipKey;
    int helpTopic;
};

// The order is fixed: SelectToolButton finds an entry by subtracting 1820 from the command, so
// 1824 must stay at index 4, and kRotateIndex relies on 1826 being at index 6.
constexpr ButtonSpec kToolSpecs[] = {
    {1820, 9, {520, 521, 522, 523}, 0, 20473, 2015}, {1821, 9, {525, 526, 527, 528}, 0, 20431, 2016},
    {1822, 9, {530, 531, 532, 533}, 0, 20433, 2017}, {1823, 9, {540, 541, 542, 543}, 0, 20432, 2018},
    {1824, 9, {545, 546, 547, 548}, 0, 20434, 2019}, {1825, 9, {550, 551, 552, 553}, 0, 20435, 2020},
    {1826, 9, {560, 561, 562, 563}, 0, 24701, 2021},
};
// The order must agree with kFlipIndex, kInvertIndex and kEnhanceIndex.
constexpr ButtonSpec kJobSpecs[] = {
    {1870, 0, {555, 556, 557, 558}, 0, 20444, 2022},
    {1880, 0, {565, 570, 565, 568}, 0, 20445, 2023},
    {1881, 0, {590, 591, 592, 593}, 0, 24718, 2053},
};
// Text buttons without pictures. UpdateActionButtons takes entry 0 as 1930 and entry 1 as 1931, so
// new entries belong at the end.
constexpr ButtonSpec kActionSpecs[] = {
    {1930, 0, {}, 22012, 20420, 2029},
    {1931, 0, {}, 24504, 24700, 2030},
    {1932, 0, {}, 22013, 20421, 2031},
    {1933, 0, {}, 22015, 20422, 0},
};
constexpr int kToolCount = int(std::size(kToolSpecs));
constexpr int kJobCount = int(std::size(kJobSpecs));
constexpr int kActionCount = int(std::size(kActionSpecs));
constexpr int kRotateIndex = 6;
enum { kFlipIndex = 0, kInvertIndex = 1, kEnhanceIndex = 2 };

// The menu buttons: caption key of each pop-up of the main menu.
constexpr int kMenuCaptions[] = {20020, 20080, 20090, 24533, 24538};
// The pop-up at this position gets a UWndWindowMenu instead of a plain button.
constexpr int kWindowsMenuPosition = 4;

// The flip-and-rotate button's first picture for each orientation.
struct FlipPictures {
    int32_t orientation;
    int32_t picture;
};
// Each picture starts a run of three: orientation 1873 gives 970 normal, 971 pressed and 972
// hover.
constexpr FlipPictures kFlipPictures[] = {
    {1872, 960}, {1873, 970}, {1874, 980}, {1875, 990}, {1876, 1000}, {1877, 1010}, {1878, 1020},
};
constexpr int32_t kFlipPlain = 555;
constexpr int32_t kInvertNormal = 565;
constexpr int32_t kInvertInverted = 570;

// Id 0 stands for no text and gives an empty string without a lookup.
std::string Text(int id)
{
    return id ? ULocal().Text(id) : std::string();
}

TRect ItemRect(const UDialogTemplate& layout, int id)
{
    RECT r{};
    layout.GetItemRect(id, r);
    return TRect(r);
}

// Invalidate only marks the window; UpdateWindow makes it paint at once, so a changed picture or
// text shows before the caller goes on.
void Repaint(TWindow* window)
{
    if (window && window->GetHandle()) {
        window->Invalidate(true);
        window->UpdateWindow();
    }
}

} // namespace

int32_t UWndPreview::pressedToolIndex = -1;
int32_t UWndPreview::rotateEnabled = 1;
int32_t UWndPreview::invertShown = 0;

void UWndWindowMenu::DropBelow()
{
    MainFrameServices().UpdateWindowMenuChecks();
    UWndPopupMenu::DropBelow();
}

// Three tool buttons have double-click handlers of their own; EvCommand swallows the double clicks
// that match no entry here.
DEFINE_RESPONSE_TABLE1(UWndPreview, TFrameWindow)
    EV_WM_SIZE
    EV_CHILD_NOTIFY(kCmdToolZoom, BN_DOUBLECLICKED, EvZoomDoubleClicked)
    EV_CHILD_NOTIFY(kCmdToolRotate, BN_DOUBLECLICKED, EvRotateDoubleClicked)
    EV_CHILD_NOTIFY(kCmdToolNewFrame, BN_DOUBLECLICKED, EvNewFrameDoubleClicked)
    EV_MESSAGE(WM_GETMINMAXINFO, EvGetMinMaxInfo)
    EV_WM_HSCROLL
    EV_MESSAGE(WM_PALETTECHANGED, EvPaletteChanged)
    EV_MESSAGE(WM_QUERYNEWPALETTE, EvQueryNewPalette)
    EV_WM_KEYDOWN
    EV_MESSAGE(WM_SYSCOMMAND, EvSysCommand)
    EV_WM_ERASEBKGND
END_RESPONSE_TABLE

// A window made at a later enable step starts with fresh buttons, so the
// shared button states start afresh with it.
UWndPreview::UWndPreview(TWindow* parent, const char* caption) : TFrameWindow(parent, caption)
{
    // Clipping the children keeps the tiled background of EvEraseBkgnd from being painted over
    // them.
    Attr.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CLIPCHILDREN |
                 WS_CLIPSIBLINGS | WS_VISIBLE;
    SetBkgndColor(RGB(192, 192, 192));
    pressedToolIndex = -1;
    rotateEnabled = 1;
    invertShown = 0;
}

UWndPreview::~UWndPreview()
{
    // Only the arrays of pointers are freed here. The buttons are children of this window, and an
    // OWL parent deletes its children itself.
    delete[] toolButtons;
    delete[] jobButtons;
    delete[] actionButtons;
    // The panel is a child window: it leaves the child list when deleted.
    delete scalePanel;
    scalePanel = nullptr;
}

// Registers the tip under this window's handle, so it may be called only once the window exists.
// Without a tooltip window the control simply gets no tip.
void UWndPreview::AddTip(HWND tool, int textId, int helpTopic)
{
    UTooltip* tooltip = MainFrameServices().GetTooltip();
    if (tooltip && tooltip->GetHandle())
        tooltip->AddTool(UToolInfo(HWindow, tool, Text(textId).c_str(), helpTopic));
}

// Creates the window straight away, so the caller can set text, set the font and pass the handle
// to AddTip.
UButton* UWndPreview::MakeButton(int id, const TRect& rect, int kind)
{
    auto* button = new UButton(this, id, "", rect.left, rect.top, rect.right, rect.bottom, kind);
    button->Create();
    return button;
}

// The base call must come first, since the children need this window's handle. The view is created
// before the slider, which is why ShowZoom has to cope with a missing slider.
void UWndPreview::SetupWindow()
{
    TFrameWindow::SetupWindow();
    if (HICON icon = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(kPreviewIcon))) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    UDialogMainFrame& frame = MainFrameServices();
    HFONT font = frame.GetInterfaceFont();
    UDialogTemplate layout;
    layout.LoadResource(kPreviewTemplate);
    const TRect title = ItemRect(layout, kIdMenuTitle);

    // The menu buttons, each as wide as its caption.
    if (HMENU mainMenu = frame.GetMainMenu()) {
        // The left edge of the next menu button. It advances only after a button was made, so a
        // missing pop-up leaves no hole: from 10, a caption 40 wide puts the next button at 10 +
        // 40 + 6 = 56.
        int x = title.left;
        for (int position = 0; position < int(std::size(kMenuCaptions)); ++position) {
            HMENU popup = GetSubMenu(mainMenu, position);
            if (!popup)
                continue;
            UWndPopupMenu* button = position == kWindowsMenuPosition ? new UWndWindowMenu(this, popup, 1)
                                                                       : new UWndPopupMenu(this, popup, 1);
            button->Attr.X = x;
            button->Attr.Y = title.top;
            // A placeholder width: CaptionWidth is asked only after the font and the text are set,
            // and MoveWindow then applies the real width.
            button->Attr.W = 1;
            button->Attr.H = title.Height();
            button->Create();
            button->SetFont(font, true);
            button->SetWindowText(Text(kMenuCaptions[position]).c_str());
            const int width = button->CaptionWidth();
            button->MoveWindow(TRect(x, title.top, x + width, title.bottom), true);
            x += width + kMenuButtonGap;
        }
    }

    // Replaces the 100 by 100 default that EvGetMinMaxInfo would otherwise report.
    const SIZE smallest = frame.GetDefaultPreviewSize();
    minTrackSize = TSize(smallest.cx, smallest.cy);

    const TRect panel = ItemRect(layout, kIdScalePanel);
    scalePanel = new UWndScale(this);
    scalePanel->Attr.X = panel.left;
    scalePanel->Attr.Y = panel.top;
    scalePanel->Attr.W = panel.Width();
    scalePanel->Attr.H = panel.Height();
    scalePanel->Create();
    scalePanel->SetUnit(frame.GetScaleUnit());

    struct Group {
        const ButtonSpec* specs;
        int count;
        // References to the window's own members, so one loop fills all three arrays and their
        // counts.
        UButton**& buttons;
        int32_t& buttonCount;
    };
    for (const Group& group : {Group{kToolSpecs, kToolCount, toolButtons, toolButtonCount},
                               Group{kJobSpecs, kJobCount, jobButtons, jobButtonCount},
                               Group{kActionSpecs, kActionCount, actionButtons, actionButtonCount}}) {
        group.buttonCount = group.count;
        group.buttons = new UButton*[group.count];
        for (int i = 0; i < group.count; ++i) {
            const ButtonSpec& spec = group.specs[i];
            UButton* button = MakeButton(spec.id, ItemRect(layout, spec.id), spec.kind);
            button->normalBitmap = spec.pictures[0];
            button->pressedBitmap = spec.pictures[1];
            button->hoverBitmap = spec.pictures[2];
            button->disabledBitmap = spec.pictures[3];
            if (spec.captionKey) {
                button->edge3d = 1;
                button->SetWindowText(Text(spec.captionKey).c_str());
                button->SetFont(font, true);
            }
            AddTip(button->GetHandle(), spec.tipKey, spec.helpTopic);
            group.buttons[i] = button;
        }
    }

    const TRect client = GetClientRect();
    // With a client 400 high the bar starts at 384, and the view created below fills the space
    // from the pane's top down to there.
    const int barTop = client.bottom - kBottomBarHeight;
    const TRect pane = ItemRect(layout, kIdPane);
    viewOrigin = TPoint(pane.left, pane.top);
    view = new UWndPreviewView(this);
    view->Attr.Id = kIdPane;
    view->Attr.X = pane.left;
    view->Attr.Y = pane.top;
    view->Attr.W = client.right - pane.left;
    view->Attr.H = barTop - pane.top;
    view->Create();

    const TRect dpi = ItemRect(layout, kIdDpiButton);
    // The left and right edges come from the template, but the vertical place comes from the
    // client's bottom.
    dpiButton = MakeButton(kIdDpiButton, TRect(dpi.left, barTop, dpi.right, client.bottom), 0);
    dpiButton->edge3d = 1;
    dpiButton->SetFont(font, true);
    AddTip(dpiButton->GetHandle(), kTipDpiButton, kTopicDpiButton);
    SetDpiButtonText(frame.GetPreviewDpi());

    const TRect zoom = ItemRect(layout, kIdZoomSlider);
    zoomSlider = new THSlider(this, kIdZoomSlider, zoom.left, barTop, client.right - zoom.left, kBottomBarHeight);
    zoomSlider->Create();
    zoomSlider->SetRange(kZoomMin, kZoomMax);
    zoomSlider->SetRuler(kZoomTickGap, false);
    zoomSlider->SetPosition(kZoomMin);
    AddTip(zoomSlider->GetHandle(), kTipZoomSlider, kTopicZoomSlider);

    separators[0] = ItemRect(layout, kIdSeparator1);
    separators[1] = ItemRect(layout, kIdSeparator2);
    // Has no effect while the window is not yet visible; the later size messages then do the work.
    Layout(client.Size());
}

void UWndPreview::EvSize(UINT sizeType, TSize size)
{
    TFrameWindow::EvSize(sizeType, size);
    Layout(size);
}

// Keeps the dpi button's left edge and size, stretches the slider to the right edge and gives the
// view what remains. With a client of 600 by 400 and a button 16 high, the bottom row spans 384 to
// 400 and the view ends at 384. Size messages that come before the view exists are ignored.
void UWndPreview::Layout(TSize client)
{
    if (!IsWindowVisible() || !view)
        return;
    const int bottom = client.cy;
    if (dpiButton) {
        // GetWindowRect gives screen coordinates, so the corner is converted to client coordinates
        // before it is used for the move.
        const TRect r = dpiButton->GetWindowRect();
        TPoint topLeft(r.left, r.top);
        ScreenToClient(topLeft);
        dpiButton->MoveWindow(TRect(topLeft.x, bottom - r.Height(), topLeft.x + r.Width(), bottom), true);
    }
    if (zoomSlider) {
        const TRect r = zoomSlider->GetWindowRect();
        TPoint topLeft(r.left, r.top);
        ScreenToClient(topLeft);
        zoomSlider->MoveWindow(TRect(topLeft.x, bottom - r.Height(), client.cx, bottom), true);
    }
    const int paneBottom = dpiButton ? bottom - dpiButton->GetWindowRect().Height() : bottom;
    view->MoveWindow(TRect(viewOrigin.x, viewOrigin.y, client.cx, paneBottom), true);
}

void UWndPreview::Paint(TDC& dc, bool erase, TRect& rect)
{
    TFrameWindow::Paint(dc, erase, rect);
    const TRect client = GetClientRect();
    // Only the top of each template rectangle is used; the line itself always runs across the
    // whole client width.
    for (const TRect& separator : separators)
        DrawEtchedLine(dc, 0, separator.top, client.right, separator.top, false);
}

bool UWndPreview::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    // Tells Windows that the background is done, so it isn't erased a second time.
    return true;
}

LRESULT UWndPreview::EvGetMinMaxInfo(WPARAM, LPARAM info)
{
    // The default handling goes first and fills in the structure; only the minimum size is then
    // replaced.
    DefaultProcessing();
    reinterpret_cast<MINMAXINFO*>(info)->ptMinTrackSize = POINT{minTrackSize.cx, minTrackSize.cy};
    return 0;
}

LRESULT UWndPreview::EvPaletteChanged(WPARAM changer, LPARAM)
{
    // The message's first parameter is the window that changed the palette. The view needs it
    // because a window that answers its own change by realizing again could go on without end.
    if (view)
        view->PaletteChanged(reinterpret_cast<HWND>(changer));
    return 0;
}

LRESULT UWndPreview::EvQueryNewPalette(WPARAM, LPARAM)
{
    return view && view->RealizeViewPalette() ? TRUE : FALSE;
}

void UWndPreview::EvKeyDown(UINT key, UINT repeatCount, UINT flags)
{
    if (view)
        view->EvKeyDown(key, repeatCount, flags);
}

LRESULT UWndPreview::EvSysCommand(WPARAM command, LPARAM key)
{
    // Windows uses the low four bits of the command itself, so they are masked off. The range
    // check keeps the key valid for tolower.
    if ((command & 0xFFF0) == SC_KEYMENU && key > 0 && key < 256) {
        const char letter = char(std::tolower(int(key)));
        for (TWindow* child : GetChildren()) {
            auto* menu = dynamic_cast<UWndPopupMenu*>(child);
            // Only caption buttons that belong to this window count. A letter that matches none,
            // such as the space of Alt+Space, goes on to the default handling.
            if (menu && menu->captionMode && menu->GetParentO() == this && menu->Mnemonic() == letter) {
                menu->DropBelow();
                return 0;
            }
        }
    }
    return DefaultProcessing();
}

void UWndPreview::EvZoomDoubleClicked()
{
    MainFrameServices().DispatchCommand(kCmdZoomActual);
}

void UWndPreview::EvRotateDoubleClicked()
{
    // Sends angle 0 as a finished change, the same command the view sends when a rotation drag
    // ends.
    MainFrameServices().DispatchAngleCommand(kCmdAngleDone, 0.0f);
}

void UWndPreview::EvNewFrameDoubleClicked()
{
    // Sent here without a rectangle, whereas the view's drag sends the same command with one. The
    // move tool is chosen afterwards, so it works on the new frame.
    MainFrameServices().DispatchCommand(kCmdNewFrame);
    MainFrameServices().DispatchCommand(kCmdToolMove);
}

// The base class goes first, so response table entries win. Leftover double clicks stop here, so
// they don't run the button's command again; the dpi button is handled locally and the rest is
// dispatched.
bool UWndPreview::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    if (TFrameWindow::EvCommand(id, hWndCtl, notifyCode))
        return true;
    if (notifyCode == BN_DOUBLECLICKED)
        return true;
    if (id == kIdDpiButton) {
        OpenDpiDialog();
        return true;
    }
    MainFrameServices().DispatchCommand(int32_t(id));
    return true;
}

void UWndPreview::OpenDpiDialog()
{
    UDialogMainFrame& frame = MainFrameServices();
    UDlgPreviewDPI dialog(dpiButton);
    // The dialog opens with the resolution in use, and leaving it by anything but OK changes
    // nothing.
    dialog.dpi = frame.GetPreviewDpi();
    if (dialog.Execute() != IDOK)
        return;
    const int dpi = dialog.GetValue();
    frame.SetPreviewDpi(dpi);
    char text[32];
    std::snprintf(text, sizeof text, "%d dpi", dpi);
    dpiButton->SetWindowText(text);
    Repaint(dpiButton);
}

void UWndPreview::CloseWindow(int)
{
    MainFrameServices().DispatchCommand(kCmdExit);
}

void UWndPreview::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    TFrameWindow::EvHScroll(scrollCode, thumbPos, hWndCtl);
    // Scroll messages of other controls end here after the base class has seen them.
    if (!zoomSlider || !view || hWndCtl != zoomSlider->GetHandle())
        return;
    const int32_t zoom = zoomSlider->GetPosition();
    // Stops the echo: a zoom change in the view moves the slider through ShowZoom, and equal
    // values must not start another zoom.
    if (zoom == view->GetZoom())
        return;
    if (UScanJob* job = MainFrameServices().GetCurrentJob()) {
        // Zooms about the middle of the job's frame: edges 1200 and 3600 give 2400. The point is
        // in image units, which the last argument marks; ZoomToolUp passes false with a view
        // point.
        const TRect& r = job->ScanRect;
        view->ZoomAbout(zoom, r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2, true);
    } else {
        view->ZoomAtCenter(zoom);
    }
}

void UWndPreview::ShowZoom(int32_t zoom)
{
    if (zoomSlider)
        zoomSlider->SetPosition(zoom);
}

void UWndPreview::SelectToolButton(int32_t tool)
{
    if (!toolButtons)
        return;
    // 1823 gives index 3; 1820 and values outside the range give index 0.
    const int index = tool >= 1821 && tool <= 1826 ? tool - 1820 : 0;
    UScanJob* job = MainFrameServices().GetCurrentJob();
    // Checked before the early return below, because the job can change to or from line art while
    // the tool stays the same.
    const int32_t rotate = job && job->IsLineart() ? 0 : 1;
    if (rotate != rotateEnabled) {
        toolButtons[kRotateIndex]->EnableWindow(rotate != 0);
        rotateEnabled = rotate;
    }
    if (index == pressedToolIndex)
        return;
    // Skips the initial -1, when no button is pressed yet.
    if (pressedToolIndex >= 0 && pressedToolIndex < toolButtonCount)
        toolButtons[pressedToolIndex]->Uncheck();
    toolButtons[index]->Check();
    pressedToolIndex = index;
}

// Brings the invert, flip and enhance buttons in line with the current job; without a job they
// stay as they are.
void UWndPreview::UpdateJobButtons()
{
    UScanJob* job = MainFrameServices().GetCurrentJob();
    if (!job || !jobButtons)
        return;
    UButton* invert = jobButtons[kInvertIndex];
    const int32_t inverted = job->IsImageInvert() ? 1 : 0;
    if (inverted != invertShown) {
        invertShown = inverted;
        // The pressed picture is that of the opposite state, so holding the button down previews
        // what the click will bring.
        invert->normalBitmap = invert->hoverBitmap = inverted ? kInvertInverted : kInvertNormal;
        invert->pressedBitmap = inverted ? kInvertNormal : kInvertInverted;
        Repaint(invert);
    }

    UButton* flip = jobButtons[kFlipIndex];
    if (job->IsLineart()) {
        flip->ShowWindow(SW_HIDE);
    } else {
        // An orientation that is not in the table keeps the plain picture.
        int32_t base = kFlipPlain;
        for (const FlipPictures& p : kFlipPictures)
            if (p.orientation == job->FlipRotateID)
                base = p.picture;
        flip->normalBitmap = base;
        flip->pressedBitmap = base + 1;
        flip->hoverBitmap = base + 2;
        flip->ShowWindow(SW_SHOW);
        Repaint(flip);
    }

    // The third button shows only in control mode 1940, and not for line art.
    const bool enhance = !job->IsLineart() && MainFrameServices().GetControlMode() == 1940;
    jobButtons[kEnhanceIndex]->ShowWindow(enhance ? SW_SHOW : SW_HIDE);
}

void UWndPreview::UpdateActionButtons()
{
    if (!actionButtons)
        return;
    UDialogMainFrame& frame = MainFrameServices();
    const int mode = frame.GetControlMode();
    UImage* image = frame.GetPreviewImage(mode == 1942);
    UScanJob* job = frame.GetCurrentJob();
    UButton* preview = actionButtons[0];
    UButton* proof = actionButtons[1];
    // Proof needs a preview image with pixels and a current job that isn't line art, outside
    // network mode.
    bool allowed = image && image->HasPixels() && job && !job->IsLineart() && !frame.IsNetworkMode();
    if (allowed && mode == 1941) {
        // A failed open counts as a use too, so every open is closed again.
        KitArgs args{};
        const int status = IpmKitCommand(kKitOpen, &args);
        IpmKitCommand(kKitClose, &args);
        if (status != 0) {
            allowed = false;
            // The button still being enabled means that this failure is new. Once it is disabled
            // below, further updates stay silent instead of showing the message each time.
            if (proof->IsWindowEnabled()) {
                MessageBeep(UINT(-1));
                ShowMessageBox(GetFocus(), kKitMissingText, kKitMissingCaption, MB_OK);
            }
        }
    }
    proof->EnableWindow(allowed);
    const int model = frame.GetScannerModelId();
    // With the feeder on these two models both buttons go off, whatever was worked out for proof
    // above.
    if (job && job->IsAdf() && (model == 20 || model == 29)) {
        preview->EnableWindow(false);
        proof->EnableWindow(false);
    } else {
        preview->EnableWindow(true);
    }
}

// Sets the action buttons all alike; the next UpdateActionButtons works out preview and proof
// afresh.
void UWndPreview::EnableButtons(bool enable)
{
    for (int i = 0; i < actionButtonCount; ++i)
        actionButtons[i]->EnableWindow(enable);
}

void UWndPreview::SetDpiButtonText(int32_t dpi)
{
    if (!dpiButton)
        return;
    char text[64];
    // A longer text is cut to fit the buffer by snprintf, which also ends the string.
    std::snprintf(text, sizeof text, "%d %s", int(dpi), Text(kTextDpi).c_str());
    dpiButton->SetWindowText(text);
    Repaint(dpiButton);
}
