/*
 * Builds the tool window from the geometry of a dialog template and turns what the user does into
 * commands. SetupWindow creates the controls and works out one window rectangle per control mode;
 * ApplyMode then shows, hides and resizes to match. Input passes through EvCommand, which adds the
 * slider or edit value and hands the command to the frame, or to the main frame services when
 * there is no frame. Values come back through the Set functions, which update edit and slider
 * together. SetChannelMode works from the change between the new mode and the one kept in
 * file-level state.
 */
#include "uwndcontrol.h"

#include "jobs/scan_job.h"
#include "local/dlgtemplate.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "menu_text.h"
#include "support/support.h"
#include "tool_frame.h"
#include "tooltip.h"
#include "uwndezview.h"
#include "velora_control.h"
#include "uwndpreview.h"
#include "views_ids.h"

#include <owl/validate.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTemplateId = 300;
constexpr int kIconId = 110;
constexpr int kUpperSeparatorId = 3013;
constexpr int kLowerSeparatorId = 3014;
constexpr int kImageMenuPosition = 3;
constexpr int kOptionItem = 1246;
constexpr int kUsmItem = 1487;
constexpr COLORREF kIconKey = RGB(192, 192, 192);

// The four mode tables run in parallel, and their index is the modeIndex that ApplyMode stores. A
// text id of 0 means there is no string to load: SetupWindow gives those buttons a fixed caption.
constexpr int kModeIds[] = {1940, 1941, 1942};
constexpr int kModeTexts[] = {24502, 0, 0};
constexpr int kModeTips[] = {24711, 24712, 20410};
constexpr int kModeTopics[] = {2001, 2002, 2003};
constexpr const char* kProcessorText = "Auto correction/vuzadado IPM";
constexpr const char* kMatchText = "Velora Match";

// Positions 0 to 3 equal kChannelMaster to kChannelBlue, so SetChannelMode uses the mode directly
// as a button index. The automatic button comes last, at kAutoIndex, and has no entry in the two
// ink tables.
constexpr int kChannelIds[] = {1960, 1961, 1962, 1963, 1950};
constexpr int kChannelTexts[] = {22057, 22058, 22059, 22060, 22062};
constexpr int kChannelTips[] = {20415, 20415, 20415, 20415, 20411};
constexpr int kChannelTopics[] = {2005, 2005, 2005, 2005, 2004};
constexpr COLORREF kChannelInk[] = {RGB(0, 0, 0), RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)};
constexpr COLORREF kChannelHoverInk[] = {RGB(100, 100, 100), RGB(255, 0, 0), RGB(0, 255, 0), RGB(50, 50, 255)};
constexpr int kAutoIndex = 4;

// The order is shared: position i is also the sub-menu number within the image menu, the offset
// from kPopupIcon and the index that CheckPopupItem and EnablePopup take. Moving one entry means
// moving all of these.
constexpr int kPopupIds[] = {1270, 1240, 1290, 1460, 1480, 1523};
constexpr int kPopupTips[] = {20400, 20401, 20402, 20405, 20406, 20407};
constexpr int kPopupTopics[] = {2006, 2007, 2008, 2009, 2010, 2011};

// Highlight, shadow, gamma.
constexpr int kEditIds[] = {3011, 3012, 3010};
constexpr int kSliderIds[] = {3001, 3002, 3000};
constexpr int kToneTips[] = {20412, 20413, 20414};
constexpr int kToneTopics[] = {2012, 2013, 2014};
enum { kHighlight = 0, kShadow = 1, kGamma = 2 };

constexpr int kPopupIcon = 501;
constexpr int kToneIcons[] = {515, 516, 517};
constexpr int kBrightnessIcon = 518;

// One panel per process: these outlive it.
int lastChannelMode = -1;
// Both are indexes into channelButtons. They differ only while SetChannelMode moves the check mark
// from one button to the next.
int checkedChannelButton = 0;
int currentChannelButton = 0;

UVeloraControl* Frame()
{
    return GetVeloraControl();
}

std::string Text(int id)
{
    return ULocal().Text(id);
}

// Longer text is cut to maxChars. The buffer holds 32 characters with the terminator, so maxChars
// must not exceed 31.
std::string EditText(const TEdit& edit, int maxChars)
{
    char text[32] = {};
    GetWindowTextA(edit.GetHandle(), text, maxChars + 1);
    return text;
}

// A decimal integer as the user typed it, saturated instead of overflowing;
// reading stops at the first character that is not a digit.
int ReadInteger(const std::string& text)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at one above INT_MAX keeps a long row of digits from overflowing and still lets
        // "-2147483648" come out as INT_MIN. Without the minus sign the same digits end as
        // INT_MAX. An empty text or a lone "-" gives 0.
        if (value > INT_MAX)
            value = INT_MAX + 1LL;
    }
    if (negative)
        value = -value;
    return int(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

// Setting the text would leave the caret at the start, so it is moved behind the last character,
// where typing goes on.
void SetEditText(TEdit& edit, const char* text)
{
    edit.SetText(text);
    const int length = int(std::strlen(text));
    edit.SetSelection(length, length);
}

// Searches depth first, the window itself before its children, and returns the first match. A null
// window gives null, so callers can pass a preview window that may not exist.
UWndEZView* FindImageView(TWindow* window)
{
    if (!window)
        return nullptr;
    if (auto* view = dynamic_cast<UWndEZView*>(window))
        return view;
    for (TWindow* child : window->GetChildren())
        if (UWndEZView* view = FindImageView(child))
            return view;
    return nullptr;
}

LRESULT Dispatch(int id)
{
    UVeloraControl* frame = Frame();
    return frame ? frame->DispatchCommand(id) : MainFrameServices().DispatchCommand(id);
}

LRESULT DispatchValue(int id, int value)
{
    UVeloraControl* frame = Frame();
    return frame ? frame->DispatchValueCommand(id, value) : MainFrameServices().DispatchValueCommand(id, value);
}

} // namespace

int ControlPanelLastChannelMode()
{
    return lastChannelMode;
}

// --- Pop-up fields -----------------------------------------------------------

std::string UWndModePopupMenu::GetDisplayText()
{
    if (IsOptionMode(shownItemId))
        return Text(LookupMenuTextId(int32_t(shownItemId)));
    return UWndPopupMenu::GetDisplayText();
}

// The base class is given only codes the menu lists, so an option code is swapped for the
// "Option..." item and put back afterwards. With 1250 shown, CheckItem(1248) first sets
// shownItemId to 1246, then calls the base with 1246; if that is the item shown afterwards,
// shownItemId becomes 1248 and the field is redrawn with the text of 1248.
bool UWndModePopupMenu::CheckItem(UINT code, UINT flags)
{
    if (!IsOptionMode(code) && !IsOptionMode(shownItemId))
        return UWndPopupMenu::CheckItem(code, flags);
    if (IsOptionMode(shownItemId))
        shownItemId = kOptionItem;
    UWndPopupMenu::CheckItem(IsOptionMode(code) ? kOptionItem : code, flags);
    if (shownItemId == kOptionItem) {
        shownItemId = code;
        if (GetHandle()) {
            Invalidate(true);
            UpdateWindow();
        }
    }
    return true;
}

bool UWndFilterPopupMenu::CheckItem(UINT code, UINT flags)
{
    // Presets 1490 to 1493 are all passed on as 1487. Unlike the scan-mode field, this one does
    // not remember which preset was meant.
    UWndPopupMenu::CheckItem(IsUsmPreset(code) ? kUsmItem : code, flags);
    return true;
}

// --- The panel ---------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UWndControl, TFrameWindow)
    EV_WM_SIZE
    EV_MESSAGE(WM_PALETTECHANGED, EvPaletteChanged)
    EV_MESSAGE(WM_QUERYNEWPALETTE, EvQueryNewPalette)
END_RESPONSE_TABLE

UWndControl::UWndControl(TWindow* parent, const char* caption) : TFrameWindow(parent, caption)
{
    Attr.Style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                 WS_MINIMIZEBOX;
    if (GetOsClass() != 0)
        Attr.ExStyle |= WS_EX_DLGMODALFRAME;
    // A panel built at a later enable starts from no channel mode, as its
    // controls do.
    lastChannelMode = -1;
    checkedChannelButton = 0;
    currentChannelButton = 0;
}

// Only the pointer arrays and the font are freed here. The controls are children of this window,
// and OWL deletes them with their parent.
UWndControl::~UWndControl()
{
    delete[] modeButtons;
    delete[] channelButtons;
    delete[] edits;
    delete[] popupButtons;
    delete[] sliders;
    delete channelFont;
}

void UWndControl::AddTip(HWND tool, int textId, int helpTopic)
{
    UVeloraControl* frame = Frame();
    if (frame && frame->tooltip && frame->tooltip->GetHandle())
        frame->tooltip->AddTool(UToolInfo(HWindow, tool, Text(textId).c_str(), helpTopic));
}

void UWndControl::SetupWindow()
{
    TFrameWindow::SetupWindow();
    SetUpToolFrame(HWindow, kIconId);
    UVeloraControl* frame = Frame();
    HFONT uiFont = frame ? frame->uiFont : nullptr;

    // The template supplies positions only; each control is created by hand below. UButton is
    // given right and bottom edges, while TEdit and UHSlider are given width and height.
    UDialogTemplate layout;
    layout.LoadResource(kTemplateId);
    const auto rectOf = [&](int id) {
        RECT r{};
        layout.GetItemRect(id, r);
        return TRect(r);
    };

    modeButtons = new UButton*[kModeCount];
    for (int i = 0; i < kModeCount; ++i) {
        const TRect r = rectOf(kModeIds[i]);
        const std::string text = kModeTexts[i] ? Text(kModeTexts[i]) : std::string();
        auto* button = new UButton(this, kModeIds[i], text.c_str(), r.left, r.top, r.right, r.bottom, 9);
        button->Create();
        button->SetFont(uiFont, true);
        button->normalBitmap = 913;
        button->pressedBitmap = 910;
        button->edge3d = 0;
        AddTip(button->GetHandle(), kModeTips[i], kModeTopics[i]);
        modeButtons[i] = button;
    }
    modeButtons[1]->SetWindowText(kProcessorText);
    modeButtons[2]->SetWindowText(kMatchText);
    // Below or above host level 3 only the middle button, mode 1941, stays visible. Without a
    // frame all three remain.
    if (frame && frame->processorHostLevel != 3) {
        modeButtons[0]->ShowWindow(SW_HIDE);
        modeButtons[2]->ShowWindow(SW_HIDE);
    }

    LOGFONTA font{};
    ULocal().GetDialogFont(font);
    font.lfHeight = -11;
    font.lfWidth = 0;
    font.lfWeight = 800;
    channelFont = new TFont(font);
    // When GDI cannot make the font the pointer is reset to null, and the channel buttons below
    // keep the font they were created with.
    if (!channelFont->GetHandle()) {
        delete channelFont;
        channelFont = nullptr;
    }

    channelButtons = new UButton*[kChannelButtonCount];
    for (int i = 0; i < kChannelButtonCount; ++i) {
        const TRect r = rectOf(kChannelIds[i]);
        const std::string text = Text(kChannelTexts[i]);
        const bool isAuto = i == kAutoIndex;
        auto* button =
            new UButton(this, kChannelIds[i], text.c_str(), r.left, r.top, r.right, r.bottom, isAuto ? 3 : 9);
        button->Create();
        if (isAuto) {
            button->edge3d = 0;
            button->normalBitmap = 923;
            button->pressedBitmap = 920;
            button->SetFont(uiFont, true);
        } else {
            button->edge3d = 1;
            button->textColor = kChannelInk[i];
            button->hoverTextColor = kChannelHoverInk[i];
            if (channelFont)
                button->SetFont(*channelFont, true);
        }
        button->SetWindowText(text.c_str());
        AddTip(button->GetHandle(), kChannelTips[i], kChannelTopics[i]);
        channelButtons[i] = button;
    }

    popupButtons = new UWndPopupMenu*[kPopupCount]();
    // The fields borrow sub-menus of the frame's main menu. If there is no main menu they are
    // still created, with a null menu, so popupButtons has no gaps.
    HMENU image = frame && frame->mainMenu ? GetSubMenu(frame->mainMenu, kImageMenuPosition) : nullptr;
    for (int i = 0; i < kPopupCount; ++i) {
        HMENU menu = image ? GetSubMenu(image, i) : nullptr;
        UWndPopupMenu* button;
        if (kPopupIds[i] == 1240)
            button = new UWndModePopupMenu(this, menu, 0);
        else if (kPopupIds[i] == 1480)
            button = new UWndFilterPopupMenu(this, menu, 0);
        else
            button = new UWndPopupMenu(this, menu, 0);
        const TRect r = rectOf(kPopupIds[i]);
        button->Attr.X = r.left;
        button->Attr.Y = r.top;
        button->Attr.W = r.Width();
        button->Attr.H = r.Height();
        button->Create();
        button->SetFont(uiFont, true);
        AddTip(button->GetHandle(), kPopupTips[i], kPopupTopics[i]);
        popupButtons[i] = button;
    }

    edits = new TEdit*[kEditCount];
    for (int i = 0; i < kEditCount; ++i) {
        const TRect r = rectOf(kEditIds[i]);
        auto* edit = new TEdit(this, kEditIds[i], "edit", r.left, r.top, r.Width(), r.Height(), 0, false);
        edit->Attr.Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT;
        edit->Attr.ExStyle |= WS_EX_CLIENTEDGE;
        edit->Create();
        edit->SetFont(uiFont, true);
        AddTip(edit->GetHandle(), kToneTips[i], kToneTopics[i]);
        // The filter limits which characters can be typed, not the value; EvCommand applies the
        // upper limits. Only gamma takes a decimal point. The edit owns its validator.
        edit->SetValidator(new TFilterValidator(i == kGamma ? "0-9." : "0-9"));
        edits[i] = edit;
    }

    sliders = new UHSlider*[kSliderCount];
    for (int i = 0; i < kSliderCount; ++i) {
        const TRect r = rectOf(kSliderIds[i]);
        auto* slider = new UHSlider(this, kSliderIds[i], r.left, r.top, r.Width(), r.Height(), 1, 20, 22, IDB_THUMB,
                                    IDB_LEFT_END, IDB_RIGHT_END, IDC_CURSOR_SLIDER);
        slider->Create();
        if (i != kGamma) {
            slider->SetEndOrder(0);
            slider->SetBitmaps(IDB_THUMB, IDB_LEFT_END, IDB_RIGHT_END, IDC_CURSOR_SLIDER);
        }
        slider->SetRange(0, 255);
        slider->LineMagnitude = 1;
        slider->PageMagnitude = 10;
        AddTip(slider->GetHandle(), kToneTips[i], kToneTopics[i]);
        sliders[i] = slider;
    }
    // Gamma travels as an integer in hundredths, so the slider runs from 0.10 to 10.00. This
    // replaces the 0 to 255 range the loop gave to all three sliders.
    sliders[kGamma]->SetRange(10, 1000);

    upperSeparator = rectOf(kUpperSeparatorId);
    lowerSeparator = rectOf(kLowerSeparatorId);

    // The layouts come from the restored rectangle: the panel may be made
    // minimised.
    WINDOWPLACEMENT placement{};
    // Windows rejects the structure unless its length is filled in first.
    placement.length = sizeof(placement);
    GetWindowPlacement(HWindow, &placement);
    fullLayout = TRect(placement.rcNormalPosition);
    // Adjusting an empty rectangle yields the frame's thickness, with a negative top. For a window
    // top of 100 and an edge of -26 the client area starts at 126, and a separator bottom of 200
    // puts the bottom of processorLayout at 326.
    RECT frameEdges{0, 0, 0, 0};
    AdjustWindowRectEx(&frameEdges, Attr.Style, FALSE, Attr.ExStyle);
    const int clientTop = fullLayout.top - frameEdges.top;
    processorLayout = fullLayout;
    processorLayout.bottom = clientTop + lowerSeparator.bottom;
    colorMatchingLayout = fullLayout;
    colorMatchingLayout.bottom = clientTop + rectOf(kPopupIds[5]).bottom + 10;
}

// Any mode other than 1941 and 1942 is treated as full control, index 0. The tone controls belong
// to index 0 and the sixth pop-up field to index 2. Needs the controls that SetupWindow creates.
void UWndControl::ApplyMode(int controlMode)
{
    const int index = controlMode == 1941 ? 1 : controlMode == 1942 ? 2 : 0;
    for (int i = 0; i < kModeCount; ++i)
        modeButtons[i]->SetCheck(0);
    modeButtons[index]->SetCheck(1);
    modeIndex = index;

    const int tone = index == 0 ? SW_SHOWNA : SW_HIDE;
    for (int i = 0; i < kChannelButtonCount; ++i)
        channelButtons[i]->ShowWindow(tone);
    for (int i = 0; i < kSliderCount; ++i)
        sliders[i]->ShowWindow(tone);
    for (int i = 0; i < kEditCount; ++i)
        edits[i]->ShowWindow(tone);
    popupButtons[5]->ShowWindow(index == 2 ? SW_SHOWNA : SW_HIDE);

    const TRect& target = index == 1 ? processorLayout : index == 2 ? colorMatchingLayout : fullLayout;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(HWindow, &placement);
    TRect normal(placement.rcNormalPosition);
    // The three layouts differ only in height, so comparing heights is enough. This return also
    // ends the recursion: resizing below sends WM_SIZE, EvSize calls ApplyMode again, and by then
    // the height matches.
    if (normal.Height() == target.Height())
        return;
    // A minimised panel must stay minimised. Only its restored rectangle is changed, and the new
    // size shows when the user restores it.
    if (IsIconic(HWindow)) {
        placement.rcNormalPosition.right = normal.left + target.Width();
        placement.rcNormalPosition.bottom = normal.top + target.Height();
        placement.showCmd = SW_SHOWMINNOACTIVE;
        SetWindowPlacement(HWindow, &placement);
        return;
    }
    const TRect now = GetWindowRect();
    ::SetWindowPos(HWindow, nullptr, now.left, now.top, target.Width(), target.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate(true);
    UpdateWindow();
}

void UWndControl::CheckPopupItem(int index, UINT commandId)
{
    if (index >= 0 && index < kPopupCount)
        popupButtons[index]->CheckItem(commandId, MF_BYCOMMAND | MF_CHECKED);
}

void UWndControl::EnablePopup(int index, bool enable)
{
    if (index < 0 || index >= kPopupCount)
        return;
    popupButtons[index]->EnableWindow(enable);
    popupButtons[index]->Invalidate(true);
    popupButtons[index]->UpdateWindow();
}

void UWndControl::SetAutoState(int flag)
{
    channelButtons[kAutoIndex]->SetCheck(flag ? 1 : 0);
}

// Acts on the transition from the last mode to the new one, so repeating a mode does nothing. The
// last mode starts at -1, which counts as neither a gray nor a lineart job. Modes outside 0 to 5
// change no buttons or slider colours but are still remembered.
void UWndControl::SetChannelMode(int m)
{
    const int last = lastChannelMode;
    if (m == last)
        return;
    UHSlider& highlight = *sliders[kHighlight];
    UHSlider& shadow = *sliders[kShadow];
    // Line art has one tone value, a brightness from -100 to 100, which borrows the highlight edit
    // and slider. The validator therefore has to accept a minus sign, and shadow and gamma are
    // disabled. The next branch undoes all of this on leaving.
    if (m == kLineartJob) {
        edits[kHighlight]->SetValidator(new TFilterValidator("-0-9"));
        edits[kShadow]->EnableWindow(false);
        edits[kGamma]->EnableWindow(false);
        highlight.SetRange(-100, 100);
        shadow.EnableWindow(false);
        sliders[kGamma]->EnableWindow(false);
    } else if (last == kLineartJob) {
        edits[kHighlight]->SetValidator(new TFilterValidator("0-9"));
        edits[kShadow]->EnableWindow(true);
        edits[kGamma]->EnableWindow(true);
        highlight.SetRange(0, 255);
        shadow.EnableWindow(true);
        sliders[kGamma]->EnableWindow(true);
    }
    const auto plainEnds = [&](UHSlider& slider) {
        slider.SetEndOrder(0);
        slider.SetBitmaps(IDB_THUMB, IDB_LEFT_END, IDB_RIGHT_END, IDC_CURSOR_SLIDER);
    };
    if (m >= kChannelMaster && m <= kChannelBlue) {
        if (last == kGrayJob || last == kLineartJob) {
            for (int i = 0; i < 4; ++i)
                channelButtons[i]->ShowWindow(SW_SHOWNA);
            plainEnds(highlight);
            plainEnds(shadow);
        }
        currentChannelButton = m;
        // The old button is unchecked by hand. Going from master to green unchecks button 0 and
        // checks button 2. Gray and lineart jobs leave checkedChannelButton alone, so the right
        // button is still found when a colour channel returns.
        if (currentChannelButton != checkedChannelButton) {
            channelButtons[checkedChannelButton]->SetCheck(0);
            checkedChannelButton = currentChannelButton;
        }
        channelButtons[currentChannelButton]->SetCheck(1);
        const int colour = m == kChannelRed ? 0 : m == kChannelGreen ? 1 : m == kChannelBlue ? 2 : 4;
        for (int i = 0; i < kSliderCount; ++i)
            sliders[i]->SetChannel(colour);
    } else if (m == kGrayJob || m == kLineartJob) {
        if (last != kGrayJob && last != kLineartJob)
            for (int i = 0; i < 4; ++i)
                channelButtons[i]->ShowWindow(SW_HIDE);
        if (m == kGrayJob) {
            plainEnds(highlight);
            plainEnds(shadow);
        } else {
            highlight.SetEndOrder(1);
            shadow.SetEndOrder(1);
            // A new end order brings the live pictures back; the disabled
            // shadow slider keeps showing its disabled ones.
            if (!shadow.IsWindowEnabled())
                shadow.SetBitmaps(IDB_THUMB_OFF, IDB_LEFT_END_OFF, IDB_RIGHT_END_OFF, IDC_CURSOR_SLIDER);
        }
        for (int i = 0; i < kSliderCount; ++i)
            sliders[i]->SetChannel(4);
    }
    // Paint draws one brightness icon for line art and three tone icons otherwise, so the lower
    // part is redrawn only when that choice flips. Paint asks the current job and not this mode,
    // so the frame's current job has to be the new one already.
    if ((last == kLineartJob) != (m == kLineartJob) && HWindow) {
        TRect below = GetClientRect();
        below.top = upperSeparator.bottom;
        InvalidateRect(below, true);
        UpdateWindow();
    }
    lastChannelMode = m;
}

// The edit is rewritten only if its text differs, so a value that comes back from the user's own
// typing does not move the caret. "007" differs from "7" and is replaced. The slider is set in
// either case.
void UWndControl::ShowValue(TEdit& edit, UHSlider& slider, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (EditText(edit, 7) != text)
        SetEditText(edit, text);
    slider.SetPosition(value);
}

void UWndControl::SetHighlightValue(int value)
{
    ShowValue(*edits[kHighlight], *sliders[kHighlight], value);
}

void UWndControl::SetShadowValue(int value)
{
    ShowValue(*edits[kShadow], *sliders[kShadow], value);
}

// The value is in hundredths. Comparing numbers instead of text leaves a half-typed entry alone:
// "1.5" already means 150 and is not turned into "1.50" under the user's hands.
void UWndControl::SetGammaValue(int value)
{
    // Compared as a number first: a long entry times 100 does not fit an int.
    const double shown = std::strtod(EditText(*edits[kGamma], 15).c_str(), nullptr) * 100.0;
    const bool same = shown >= double(INT_MIN) && shown < double(INT_MAX) + 1.0 && int(shown) == value;
    if (!same) {
        char text[32];
        std::snprintf(text, sizeof text, "%4.2f", value * 0.01);
        SetEditText(*edits[kGamma], text);
    }
    sliders[kGamma]->SetPosition(value);
}

// Sliders and edits are matched by id and sent with their value; all other ids go out as plain
// commands. The result is true in each case, so the dispatcher's own answer has to be read from
// lastResult.
bool UWndControl::EvCommand(UINT id, HWND, UINT)
{
    lastResult = 0;
    for (int i = 0; i < kSliderCount; ++i) {
        if (int(id) == kSliderIds[i]) {
            lastResult = DispatchValue(int(id), sliders[i]->GetPosition());
            return true;
        }
    }
    for (int i = 0; i < kEditCount; ++i) {
        if (int(id) != kEditIds[i])
            continue;
        TEdit& edit = *edits[i];
        // An edit without the modified mark counts as handled, but nothing is dispatched and
        // lastResult stays 0.
        if (!edit.IsModified())
            return true;
        const std::string text = EditText(edit, 15);
        int value;
        if (i == kGamma) {
            // "2.5" becomes 250. "12" becomes 1200, which is over the limit, so the field is
            // rewritten to "10.0" and 1000 is sent.
            const double scaled = std::strtod(text.c_str(), nullptr) * 100.0;
            if (scaled > 1000.0) {
                SetEditText(edit, "10.0");
                value = 1000;
            } else {
                value = scaled < double(INT_MIN) ? INT_MIN : int(scaled);
            }
        } else {
            // "300" is rewritten to "255" and sent as 255. Negative numbers, which the line art
            // filter allows, pass through unchanged.
            value = ReadInteger(text);
            if (value > 255) {
                SetEditText(edit, "255");
                value = 255;
            }
        }
        lastResult = DispatchValue(int(id), value);
        return true;
    }
    lastResult = Dispatch(int(id));
    return true;
}

void UWndControl::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    TFrameWindow::EvHScroll(scrollCode, thumbPos, hWndCtl);
    // Child controls report scrolling with their own handle, which leads back to the command id.
    // The panel's own scrolling has no such handle and is not turned into a command.
    if (hWndCtl && hWndCtl != HWindow)
        EvCommand(UINT(GetDlgCtrlID(hWndCtl)), hWndCtl, scrollCode);
}

// The icon goes in the margin left of the control, reaching 5 pixels above and below it. A control
// at client position x 40, y 50 to 70 gives the rectangle 2, 45, 42, 75.
TRect UWndControl::IconRect(const TWindow& control) const
{
    TRect r = control.GetWindowRect();
    TPoint topLeft(r.left, r.top);
    TPoint bottomRight(r.right, r.bottom);
    ScreenToClient(topLeft);
    ScreenToClient(bottomRight);
    return TRect(GetClientRect().left + 2, topLeft.y - 5, topLeft.x + 2, bottomRight.y + 5);
}

void UWndControl::Paint(TDC& dc, bool, TRect&)
{
    DrawEtchedLine(dc, upperSeparator.left, upperSeparator.top, upperSeparator.right, upperSeparator.top, false);
    for (int i = 0; i < kPopupCount; ++i) {
        if (i == 5 && modeIndex != 2)
            continue;
        DrawDibResourceInRect(dc, IconRect(*popupButtons[i]), kPopupIcon + i, false, kIconKey);
    }
    UVeloraControl* frame = Frame();
    const int controlMode = frame ? frame->operatorType : 1940;
    if (controlMode == 1940) {
        DrawEtchedLine(dc, lowerSeparator.left, lowerSeparator.top, lowerSeparator.right, lowerSeparator.top, false);
        UScanJob* job = frame ? frame->GetCurrentJob() : nullptr;
        // In line art the highlight slider stands for brightness, so it gets that icon and the two
        // disabled sliders get none.
        if (job && job->IsLineart()) {
            DrawDibResourceInRect(dc, IconRect(*sliders[kHighlight]), kBrightnessIcon, false, kIconKey);
        } else {
            for (int i = 0; i < kSliderCount; ++i)
                DrawDibResourceInRect(dc, IconRect(*sliders[i]), kToneIcons[i], false, kIconKey);
        }
    } else if (controlMode == 1942) {
        DrawDibResourceInRect(dc, IconRect(*popupButtons[5]), kPopupIcon + 5, false, kIconKey);
    }
}

bool UWndControl::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}

void UWndControl::EvSize(UINT sizeType, TSize size)
{
    TFrameWindow::EvSize(sizeType, size);
    // modeButtons is null until SetupWindow fills it, and size messages can arrive before that.
    // Restoring a minimised panel also comes through here and applies the frame's current mode.
    if (sizeType == SIZE_RESTORED && modeButtons) {
        UVeloraControl* frame = Frame();
        ApplyMode(frame ? frame->operatorType : 1940);
    }
}

LRESULT UWndControl::EvPaletteChanged(WPARAM changer, LPARAM)
{
    UVeloraControl* frame = Frame();
    // The view needs to know which window changed the palette, so the handle from the message is
    // passed on.
    if (UWndEZView* view = FindImageView(frame ? frame->previewWindow : nullptr))
        view->PaletteChanged(reinterpret_cast<HWND>(changer));
    return 0;
}

LRESULT UWndControl::EvQueryNewPalette(WPARAM, LPARAM)
{
    UVeloraControl* frame = Frame();
    UWndEZView* view = FindImageView(frame ? frame->previewWindow : nullptr);
    // TRUE tells Windows that a palette was realized; with no view, or a view that realized none,
    // the answer is FALSE.
    return view && view->RealizeViewPalette() ? TRUE : FALSE;
}
