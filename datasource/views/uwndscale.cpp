/*
 * Runs a panel with two linked size fields, a unit menu and a lock. The scale record keeps both
 * sides in one unit of its own, while displayUnit decides how ShowValue converts them for the
 * fields. Typing goes through Edited, which passes a value within Range to SetSide; one outside it
 * waits for a timer and is then clamped. SetSide updates the record, adjusts the other side and
 * has SendScale dispatch the result. SetupWindow must finish and set ready before fields are read
 * or shown.
 */
#include "uwndscale.h"

#include "local/dlgtemplate.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "ubutton.h"
#include "uwndpopupmenu.h"
#include "views_ids.h"

#include <owl/validate.h>

#include <algorithm>
#include <cstdlib>

namespace {

enum : int {
    kIdUnitButton = 3570,
    kIdWidthEdit = 3571,
    kIdHeightEdit = 3572,
    kIdLockButton = 3573,
    kIdWidthLogo = 3576,
    kIdHeightLogo = 3577,
    kPictureWidth = 807,
    kPictureHeight = 808,
    kPictureLocked = 874,
    kPictureUnlocked = 875,
    kRecordCommand = 1229,
    kEditChars = 6,
    kReadChars = 63,
};

struct UnitPair {
    int32_t command;
    int32_t unit;
};
constexpr UnitPair kUnits[] = {
    {kCmdScaleInch, kUnitInch},   {kCmdScaleCm, kUnitCm},       {kCmdScaleMm, kUnitMm},
    {kCmdScalePixel, kUnitPixel}, {kCmdScalePica, kUnitPica},   {kCmdScalePoint, kUnitPoint},
    {kCmdScalePercent, kUnitPercent},
};

// The reference is the frame's side in inches, as Reference returns it, and must belong to the
// same side as the value.
float Convert(int32_t from, float value, float reference, int32_t resolution, int32_t to)
{
    return UUnitXfer(from, value, reference, uint32_t(resolution)).GetValueIn(to);
}

} // namespace

int32_t ScaleUnitOfCommand(int32_t command)
{
    for (const UnitPair& p : kUnits)
        if (p.command == command)
            return p.unit;
    return -1;
}

int32_t ScaleCommandOfUnit(int32_t unit)
{
    for (const UnitPair& p : kUnits)
        if (p.unit == unit)
            return p.command;
    return -1;
}

DEFINE_RESPONSE_TABLE1(UWndScale, TFrameWindow)
    EV_EN_UPDATE(kIdWidthEdit, EvWidthUpdate)
    EV_EN_UPDATE(kIdHeightEdit, EvHeightUpdate)
    EV_BN_CLICKED(kIdLockButton, EvLockClicked)
    EV_WM_TIMER
    EV_WM_ERASEBKGND
END_RESPONSE_TABLE

UWndScale::UWndScale(TWindow* parent) : TFrameWindow(parent, nullptr)
{
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
}

UWndScale::~UWndScale()
{
    delete scale;
    delete scaleUnitMenu;
}

void UWndScale::SetupWindow()
{
    TFrameWindow::SetupWindow();
    // The template supplies positions alone; the controls themselves are created below.
    UDialogTemplate layout;
    layout.LoadResource(kScaleTemplate);
    const TRect client = GetClientRect();
    const auto rectOf = [&](int id) {
        RECT r{};
        layout.MapItemRect(id, r, client);
        return TRect(r);
    };
    const TRect lockRect = rectOf(kIdLockButton);
    widthLogoRect = rectOf(kIdWidthLogo);
    heightLogoRect = rectOf(kIdHeightLogo);

    UDialogMainFrame& frame = MainFrameServices();
    HFONT font = frame.GetInterfaceFont();
    scaleUnitMenu = new TMenu(LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(kScaleUnitMenu)), true);
    frame.LocalizeMenu(scaleUnitMenu->GetHandle());

    for (bool height : {false, true}) {
        const TRect r = rectOf(height ? kIdHeightEdit : kIdWidthEdit);
        auto* edit = new TEdit(this, height ? kIdHeightEdit : kIdWidthEdit, "100", r.left, r.top, r.Width(),
                               r.Height(), kEditChars);
        // The styles have to be settled before Create, which makes the window from Attr.
        edit->Attr.Style &= ~(ES_AUTOHSCROLL | WS_BORDER);
        edit->Attr.ExStyle |= WS_EX_CLIENTEDGE;
        edit->SetValidator(new TFilterValidator("0-9."));
        edit->Create();
        edit->SetFont(font, true);
        (height ? heightEdit : widthEdit) = edit;
    }

    const TRect unitRect = rectOf(kIdUnitButton);
    scaleUnitButton = new UWndPopupMenu(this, GetSubMenu(scaleUnitMenu->GetHandle(), 0), 0);
    scaleUnitButton->Attr.Id = kIdUnitButton;
    scaleUnitButton->Attr.X = unitRect.left;
    scaleUnitButton->Attr.Y = unitRect.top;
    scaleUnitButton->Attr.W = unitRect.Width();
    scaleUnitButton->Attr.H = unitRect.Height();
    scaleUnitButton->Create();
    scaleUnitButton->SetFont(font, true);

    lockButton = new UButton(this, kIdLockButton, "", lockRect.left, lockRect.top, lockRect.right, lockRect.bottom, 3);
    lockButton->edge3d = 0;
    lockButton->normalBitmap = kPictureUnlocked;
    lockButton->pressedBitmap = kPictureLocked;
    lockButton->Create();

    if (const int32_t highest = frame.GetMaxResolution(); highest > 0)
        maxResolution = highest;
    minResolution = 1;
    // A record given to SetScale before the window existed is kept.
    if (!scale)
        scale = new UScale();
    // Starts the display in the record's own unit. ready is still 0, so the ShowValue calls inside
    // SetUnit do nothing, and both fields are filled below once it is set.
    SetUnit(ScaleCommandOfUnit(scale->unit));
    ready = 1;
    ShowValue(false);
    ShowValue(true);
    lockButton->SetCheck(scale->locked ? 1 : 0);
}

void UWndScale::Paint(TDC& dc, bool, TRect&)
{
    if (!ready)
        return;
    DrawDibResourceInRect(dc, widthLogoRect, kPictureWidth, false, kSkinTransparentColor);
    DrawDibResourceInRect(dc, heightLogoRect, kPictureHeight, false, kSkinTransparentColor);
}

bool UWndScale::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}

bool UWndScale::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    if (TFrameWindow::EvCommand(id, hWndCtl, notifyCode))
        return true;
    if (ScaleUnitOfCommand(int32_t(id)) < 0)
        return false;
    // Changes the display alone: the record keeps its unit until a side is edited, and nothing is
    // sent.
    SetUnit(int32_t(id));
    return true;
}

void UWndScale::SetScale(const UScale& record)
{
    if (!scale)
        scale = new UScale();
    *scale = record;
    // Before setup the record is just stored; SetupWindow shows it later.
    if (!ready)
        return;
    ShowValue(false);
    ShowValue(true);
    lockButton->SetCheck(scale->locked ? 1 : 0);
}

void UWndScale::SetResolution(int32_t dpi)
{
    // Values arriving before setup are dropped, not stored. Keeping resolution above 0 protects
    // the divisions in Range.
    if (!ready || dpi <= 0 || dpi == resolution)
        return;
    resolution = dpi;
    ShowValue(false);
    ShowValue(true);
}

void UWndScale::SetFrameSize(int32_t width, int32_t height)
{
    // Both sides stay above 0 because SetSide divides by them when the lock is on.
    if (!ready || width <= 0 || height <= 0 || (width == frameWidth && height == frameHeight))
        return;
    frameWidth = width;
    frameHeight = height;
    ShowValue(false);
    ShowValue(true);
}

void UWndScale::SetUnit(int32_t command)
{
    const int32_t unit = ScaleUnitOfCommand(command);
    if (unit < 0)
        return;
    if (scaleUnitButton) {
        for (const UnitPair& p : kUnits)
            scaleUnitButton->CheckMenuItem(UINT(p.command), MF_BYCOMMAND | MF_UNCHECKED);
        scaleUnitButton->CheckMenuItem(UINT(command), MF_BYCOMMAND | MF_CHECKED);
    }
    displayUnit = unit;
    ShowValue(false);
    ShowValue(true);
}

int32_t UWndScale::GetUnitCommand() const
{
    return ScaleCommandOfUnit(displayUnit);
}

void UWndScale::ShowValue(bool height)
{
    if (!ready || !scale || !Edit(height))
        return;
    const float value = Convert(scale->unit, height ? scale->height : scale->width, Reference(height), resolution,
                                displayUnit);
    Edit(height)->SetText(FormatUnitValue(value, displayUnit));
}

// Scaling by p percent samples at resolution * p / 100 dpi, which must lie
// between the lowest and the highest resolution.
void UWndScale::Range(bool height, float& low, float& high) const
{
    const float reference = Reference(height);
    // With resolutions from 1 to 600 and a current one of 200, the limits are 0.5 and 300 percent
    // before conversion.
    low = Convert(kUnitPercent, 100.0f * float(minResolution) / float(resolution), reference, resolution,
                  displayUnit);
    high = Convert(kUnitPercent, 100.0f * float(maxResolution) / float(resolution), reference, resolution,
                   displayUnit);
}

float UWndScale::ReadEdit(bool height) const
{
    char text[kReadChars + 1] = {};
    ::GetWindowTextA(Edit(height)->GetHandle(), text, sizeof text);
    // An empty field reads as 0, and 1.2.3, which the character filter lets through, as 1.2.
    return float(std::strtod(text, nullptr));
}

void UWndScale::Edited(bool height)
{
    // ShowValue's SetText also raises update notifications; the modified test keeps them from
    // coming back as user input.
    if (!ready || !Edit(height)->IsModified())
        return;
    const float value = ReadEdit(height);
    float low = 0, high = 0;
    Range(height, low, high);
    if (value < low || value > high) {
        // The number may be half typed, so it is left alone for 1700 ms, and each further
        // keystroke out of range restarts the wait. A valid value typed meanwhile is sent at once
        // and again when the timer fires.
        SetTimer(height ? kScaleHeightTimer : kScaleWidthTimer, kScaleSnapBackMs);
        return;
    }
    SetSide(height, value, displayUnit);
}

void UWndScale::SetSide(bool height, float value, int32_t unit)
{
    // Both sides share one unit, so the old one is needed to convert the side that was not edited.
    const int32_t oldUnit = scale->unit;
    scale->heightLeads = height ? 1 : 0;
    (height ? scale->height : scale->width) = value;
    scale->unit = unit;
    float& other = height ? scale->width : scale->height;
    // Locked, the other side follows the frame: for 2400 by 1200, a width of 4 gives a height of
    // 1200 * 4 / 2400 = 2, while percentages are simply equal. Unlocked, it keeps its size and is
    // converted if the unit changed.
    if (scale->locked) {
        if (unit == kUnitPercent)
            other = value;
        else
            other = height ? float(frameWidth) * value / float(frameHeight)
                           : float(frameHeight) * value / float(frameWidth);
        ShowValue(!height);
    } else if (unit != oldUnit) {
        other = Convert(oldUnit, other, Reference(!height), resolution, unit);
        ShowValue(!height);
    }
    SendScale();
}

void UWndScale::SendScale()
{
    // The record travels as five 32-bit words, its floats as raw bits, so a field added to UScale
    // must stop the build here.
    static_assert(sizeof(UScale) == 5 * sizeof(int32_t));
    MainFrameServices().DispatchRecordCommand(kRecordCommand, reinterpret_cast<const int32_t*>(scale), 5);
}

void UWndScale::EvTimer(UINT timerId)
{
    if (timerId != kScaleWidthTimer && timerId != kScaleHeightTimer)
        return;
    const bool height = timerId == kScaleHeightTimer;
    // Windows timers repeat until they are killed.
    KillTimer(timerId);
    if (!ready)
        return;
    const float typed = ReadEdit(height);
    float low = 0, high = 0;
    Range(height, low, high);
    const float clamped = std::clamp(typed, low, high);
    SetSide(height, clamped, displayUnit);
    // The text is rewritten only if clamping changed it: at 100 dpi with a maximum of 300, 500
    // percent becomes 300.
    if (clamped != typed)
        ShowValue(height);
}

void UWndScale::EvLockClicked()
{
    if (!ready)
        return;
    if (scale->locked) {
        scale->locked = 0;
    } else {
        // The flag must be set first, because SetSide then derives the other side from the one
        // edited last.
        scale->locked = 1;
        const bool height = scale->heightLeads != 0;
        SetSide(height, ReadEdit(height), displayUnit);
    }
    lockButton->SetCheck(scale->locked ? 1 : 0);
    // Unlocking leaves both sizes as they are, and this call is what reports it.
    SendScale();
}
