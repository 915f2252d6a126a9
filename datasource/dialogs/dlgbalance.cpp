/*
 * Lets the user shift one tone range at a time along three colour axes, by typing a number or by
 * dragging a thumb under a gradient track. The edit fields are the common route: a drag only
 * writes a number into its field, and the field's update handler clamps it, stores it in the
 * balance and moves the thumb. The enhancement dialog is told at once about typed values, but
 * during a drag only after a short pause. Thumbs are drawn by inversion, so the stored thumb
 * positions must match what is on the screen.
 */
#include "dlgbalance.h"

#include "enhance_page_util.h"

#include <owl/validate.h>

namespace {

constexpr int kSteps = 64;
// How long a drag must rest before the enhancement dialog is told of the new value.
constexpr UINT kDragPauseMs = 100;

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgBalance, UDialog)
    EV_BN_CLICKED(kIdBalanceShadow, SelectShadow)
    EV_BN_CLICKED(kIdBalanceMidtone, SelectMidtone)
    EV_BN_CLICKED(kIdBalanceHighlight, SelectHighlight)
    EV_EN_UPDATE(kIdBalanceEdit1, EnUpdateRow1)
    EV_EN_UPDATE(kIdBalanceEdit2, EnUpdateRow2)
    EV_EN_UPDATE(kIdBalanceEdit3, EnUpdateRow3)
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
    EV_WM_SETCURSOR
    EV_WM_TIMER
    EV_WM_PAINT
END_RESPONSE_TABLE

UDlgBalance::UDlgBalance(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    highlightChoice = new TRadioButton(this, kIdBalanceHighlight);
    midtoneChoice = new TRadioButton(this, kIdBalanceMidtone);
    shadowChoice = new TRadioButton(this, kIdBalanceShadow);
    // Track and edit ids alternate, so row r is found at the first id plus 2 * r: the tracks are
    // 3430, 3432 and 3434, the edits 3431, 3433 and 3435.
    for (int r = 0; r < 3; ++r) {
        tracks[r] = new TStatic(this, kIdBalanceTrack1 + 2 * r);
        edits[r] = new TEdit(this, kIdBalanceEdit1 + 2 * r, 255);
    }
}

void UDlgBalance::SetupWindow()
{
    // The base call comes first, because the control rectangles below are read through the window
    // handle.
    UDialog::SetupWindow();
    thumbPicture = enhance_page::FindPackedDib(IDB_BALANCE_THUMB);
    // The filter admits only digits and the minus sign; it does not check the range, which
    // EnUpdateValue enforces.
    for (TEdit* edit : edits)
        edit->SetValidator(new TFilterValidator("-0-9"));
    for (int r = 0; r < 3; ++r) {
        trackRects[r] = enhance_page::ControlRect(GetHandle(), kIdBalanceTrack1 + 2 * r);
        const TRect& t = trackRects[r];
        // The thumb zone is the strip of 15 pixels just below the track, one pixel wider than it.
        zones[r] = TRect(t.left, t.bottom + 1, t.right + 1, t.bottom + 16);
        // The middle of the zone is where ValueToPosition puts 0, so a thumb whose value is 0 is
        // already in place when ShowValues runs.
        thumbs[r] = TPoint(t.left + (t.right - t.left + 1) / 2, zones[r].top);
    }
    ShowValues();
}

void UDlgBalance::SetBalance(const int32_t values[9], int32_t newTone)
{
    // The tone runs fastest: index 5 is tone 5 % 3 = 2 on axis 5 / 3 = 1, the highlights on the
    // magenta-green axis.
    for (int i = 0; i < 9; ++i)
        balance.Value(i % 3, i / 3) = values[i];
    tone = newTone;
    // Without a window this does nothing; the stored values are then shown by SetupWindow.
    ShowValues();
    NotifyEnhanceDialog();
}

void UDlgBalance::GetBalance(int32_t values[9])
{
    for (int i = 0; i < 9; ++i)
        values[i] = balance.Value(i % 3, i / 3);
}

void UDlgBalance::SelectTone(int32_t newTone)
{
    tone = newTone;
    ShowValues();
}

// Brings the radio buttons, fields and thumbs in line with the current tone. The tone must be set
// before the call, because the field writes come back through EnUpdateValue, which stores into
// whichever tone is current.
void UDlgBalance::ShowValues()
{
    if (!GetHandle())
        return;
    ::CheckRadioButton(GetHandle(), kIdBalanceShadow, kIdBalanceHighlight, kIdBalanceShadow + tone);
    // Read before writing: each write stores its own row's value.
    int32_t values[3];
    for (int r = 0; r < 3; ++r)
        values[r] = balance.Value(tone, r);
    for (int r = 0; r < 3; ++r)
        enhance_page::WriteNumber(*edits[r], values[r]);
    for (int r = 0; r < 3; ++r)
        MoveThumb(r + 1, values[r]);
}

// Takes a row counted from 1 and reads its field, whether the user typed the number or a drag
// wrote it. Out-of-range input is replaced in the field as well, so 250 becomes 100 in both the
// text and the balance.
void UDlgBalance::EnUpdateValue(int row)
{
    TEdit& edit = *edits[row - 1];
    int32_t value = enhance_page::ReadNumber(edit);
    if (value > 100) {
        value = 100;
        edit.SetText("100");
    } else if (value < -100) {
        value = -100;
        edit.SetText("-100");
    }
    balance.Value(tone, row - 1) = value;
    MoveThumb(row, value);
    // Each change in a drag restarts the timer, so a steady movement sends no notification until
    // it pauses for 100 ms.
    if (draggedRow) {
        KillTimer(kDragTimer);
        SetTimer(kDragTimer, kDragPauseMs);
    } else {
        NotifyEnhanceDialog();
    }
}

void UDlgBalance::EvTimer(UINT timerId)
{
    // Killing the timer makes it fire once per pause. It may still fire after the button is
    // released, which delivers the last value of the drag.
    KillTimer(timerId);
    if (timerId == kDragTimer)
        NotifyEnhanceDialog();
}

// Maps -100..100 linearly onto the zone's width: with left 10 and width 201, value 0 gives 201 *
// 0.5 + 10 = 110.5, cut to 110.
TPoint UDlgBalance::ValueToPosition(int row, int32_t value) const
{
    const TRect& zone = zones[row - 1];
    return TPoint(int(zone.Width() * ((value + 100) * 0.005) + zone.left), zone.top);
}

// Measures against the first zone for every row, so the three tracks must share their horizontal
// extent. Dividing by the width less one lets the last pixel reach 100: with left 10 and width
// 201, x = 210 gives 200 / 200 * 200 - 100 = 100.
int32_t UDlgBalance::PositionToValue(int x) const
{
    const TRect& zone = zones[0];
    return int32_t(double(x - zone.left) / (zone.Width() - 1) * 200 - 100);
}

// Inverting, so the same thumb drawn twice is gone.
void UDlgBalance::DrawThumb(HDC dc, const TPoint& at)
{
    if (!thumbPicture)
        return;
    const BITMAPINFOHEADER& h = thumbPicture->bmiHeader;
    const int w = h.biWidth;
    // A DIB stored top-down has a negative height, so the sign is dropped for the size.
    const int ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    ::StretchDIBits(dc, at.x - w / 2, at.y, w, ht, 0, 0, w, ht, enhance_page::DibBits(thumbPicture), thumbPicture,
                    DIB_RGB_COLORS, SRCINVERT);
}

// Inverts the thumb at its old place to remove it, then at the new one to show it. An unchanged
// position is skipped, and the position is recorded even when there is no window yet.
void UDlgBalance::MoveThumb(int row, int32_t value)
{
    const TPoint to = ValueToPosition(row, value);
    TPoint& thumb = thumbs[row - 1];
    if (GetHandle() && !(to == thumb)) {
        TClientDC dc(GetHandle());
        DrawThumb(dc, thumb);
        DrawThumb(dc, to);
    }
    thumb = to;
}

void UDlgBalance::WriteDragValue(int x)
{
    enhance_page::WriteNumber(*edits[draggedRow - 1], PositionToValue(x));
}

void UDlgBalance::EvLButtonDown(UINT, TPoint point)
{
    DefaultProcessing();
    for (int r = 1; r <= 3; ++r) {
        if (!zones[r - 1].Contains(point))
            continue;
        // Set before the first value is written, so that EnUpdateValue already treats the click as
        // part of a drag.
        draggedRow = r;
        const TRect& first = zones[0];
        // The cursor is confined to a line one pixel high across the zone, which keeps the mouse
        // over the window and x within the range that maps to -100..100. EvLButtonUp lifts the
        // confinement.
        TPoint a(first.left, zones[r - 1].top), b(first.right, zones[r - 1].top + 1);
        ClientToScreen(a);
        ClientToScreen(b);
        RECT clip{a.x, a.y, b.x, b.y};
        ::ClipCursor(&clip);
        WriteDragValue(point.x);
        return;
    }
}

void UDlgBalance::EvMouseMove(UINT, TPoint point)
{
    DefaultProcessing();
    if (draggedRow)
        WriteDragValue(point.x);
}

void UDlgBalance::EvLButtonUp(UINT, TPoint)
{
    DefaultProcessing();
    if (draggedRow) {
        draggedRow = 0;
        ::ClipCursor(nullptr);
    }
}

bool UDlgBalance::EvSetCursor(HWND, UINT, UINT)
{
    TPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(point);
    for (const TRect& zone : zones) {
        if (zone.Contains(point)) {
            ::SetCursor(enhance_page::PickCursor());
            return true;
        }
    }
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    // Returning true keeps the default handling from replacing the cursor just set.
    return true;
}

void UDlgBalance::EvPaint()
{
    TPaintDC dc(GetHandle());
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
    const TRect& first = trackRects[0];
    const double s = first.Width() / double(kSteps);
    for (int r = 0; r < 3; ++r) {
        const int shift = r == 0 ? 0 : 1;
        double x = first.left;
        // Runs to 64 inclusive, where 4 * 64 = 256 is capped at 255 to give the pure end colour.
        // The position is kept as a double so that rounding does not add up: a width of 200 gives
        // steps of 3.125 pixels.
        for (int c = 0; c <= kSteps; ++c) {
            const int d = 4 * c < 255 ? 4 * c : 255;
            const COLORREF colour = r == 0   ? RGB(d, 255 - d, 255 - d)
                                    : r == 1 ? RGB(255 - d, d, 255 - d)
                                             : RGB(255 - d, 255 - d, d);
            int right = int(x + s);
            if (right > first.right + 1)
                right = first.right + 1;
            const TRect step(int(x) - shift, trackRects[r].top, right, trackRects[r].top + first.Height());
            HBRUSH brush = ::CreateSolidBrush(colour);
            ::FillRect(dc, &step, brush);
            ::DeleteObject(brush);
            x += s;
        }
    }
    ::SelectObject(dc, oldPen);
    // The zones are cleared first: the thumbs are inverted onto them, and a
    // repaint without erasing would take them away.
    HBRUSH background = ::CreateSolidBrush(GetBkgndColor() == CLR_INVALID ? ::GetSysColor(COLOR_BTNFACE)
                                                                           : GetBkgndColor());
    // A thumb is centred on its position and sticks out by half its width at either end of the
    // zone, so the cleared area is widened by that much.
    const int half = thumbPicture ? thumbPicture->bmiHeader.biWidth / 2 + 1 : 0;
    for (const TRect& zone : zones) {
        const TRect cleared = zone.InflatedBy(half, 0);
        ::FillRect(dc, &cleared, background);
    }
    ::DeleteObject(background);
    for (const TPoint& thumb : thumbs)
        DrawThumb(dc, thumb);
}
