/*
 * Plots the histogram of one channel with a colour ramp and reports its statistics, and the share
 * of the counts up to a level or in a dragged range. The current channel selects what painting,
 * statistics and mouse readings use, and ChooseChannel refreshes the display after a change.
 * SetupWindow fixes the rectangles on which the plot and the mouse mapping both depend. The
 * dragged band is kept in selection and drawn by inversion, so EvPaint and the mouse handlers must
 * agree on whether it is on screen.
 */
#include "dlghistogram.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kNoSelection = -999;
const COLORREF kChannelColours[4] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

RECT Inflated(RECT r, int by)
{
    InflateRect(&r, by, by);
    return r;
}

bool UpdateTouches(HRGN update, const RECT& r)
{
    // A null region counts as touched, so a failed region creation leads to a full paint.
    return !update || RectInRegion(update, &r);
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string FormatInt(const char* format, int value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

RECT ControlClientRect(HWND dialog, int id)
{
    RECT r{};
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// --- UPaintHistAndBar ------------------------------------------------------

UPaintHistAndBar::UPaintHistAndBar(const RECT& histogramRect, const RECT& barRect)
    : histogramRect(histogramRect), barRect(barRect)
{
}

// Returns pixels per count. A few very high bins would flatten the rest, so when the fourth
// largest count is at most half the highest, it fills the height and PaintHistogram cuts off the
// taller bars. At height 100, a highest of 1000 and a fourth of 200 give 0.5, and the 1000 bar is
// capped at 100; 1000 and 800 give 0.095, so the highest reaches 95.
double UPaintHistAndBar::Scale(const UHistogram& histogram, int32_t height)
{
    const uint32_t highest = histogram.MaxCount();
    if (highest == 0)
        return 0.0;
    const uint32_t fourth = histogram.NthLargestCount(4);
    if (fourth == 0 || fourth > highest / 2)
        return 0.95 * height / highest;
    return double(height) / fourth;
}

void UPaintHistAndBar::PaintHistogram(HDC dc, int32_t channel, const UHistogram& histogram) const
{
    if (histogram.MaxCount() == 0)
        return;
    const RECT& r = histogramRect;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w < 2 || h <= 0)
        return;
    const double s = Scale(histogram, h);
    HPEN pen = CreatePen(PS_SOLID, 1, kChannelColours[std::clamp(channel, 0, 3)]);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    for (int i = 0; i < w; ++i) {
        const int x = r.left + i;
        // Spreads the 256 bins over the width: with w = 511, column 255 gives 127.5 and rounds to
        // bin 128. A width under 256 skips some bins. The division is why w must be at least 2.
        const int bin = int(i * 255.0 / (w - 1) + 0.5);
        const int length = std::min(int(histogram.Bin(bin) * s + 0.5), h);
        MoveToEx(dc, x, r.bottom, nullptr);
        LineTo(dc, x, r.bottom - length);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void UPaintHistAndBar::PaintBar(HDC dc, int32_t channel) const
{
    const RECT& r = barRect;
    const float step = float(r.right - r.left) / 64;
    float p = float(r.left);
    for (int i = 0; i <= 64; ++i) {
        // Each patch starts where the previous step ended, rounded down, and reaches one pixel
        // further, which leaves no gaps when the step is fractional. The last patch has 4 * 64 =
        // 256 capped to 255 and covers just the right edge.
        const int x0 = int(p);
        p = std::min(p + step, float(r.right));
        const int x1 = int(p) + 1;
        const int c = std::min(4 * i, 255);
        COLORREF colour = RGB(c, c, c);
        switch (channel) {
        case 1: colour = RGB(c, 0, 0); break;
        case 2: colour = RGB(0, c, 0); break;
        case 3: colour = RGB(0, 0, c); break;
        default: break;
        }
        HBRUSH brush = CreateSolidBrush(colour);
        const RECT patch{x0, r.top, x1, r.bottom + 1};
        FillRect(dc, &patch, brush);
        DeleteObject(brush);
    }
}

// --- UDlgHistogram ---------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgHistogram, UDialog)
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONDOWN
    EV_WM_LBUTTONUP
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_WM_PAINT
    EV_WM_SETCURSOR
    EV_BN_CLICKED(IDC_CHANNEL_MASTER, CmMaster)
    EV_BN_CLICKED(IDC_CHANNEL_RED, CmRed)
    EV_BN_CLICKED(IDC_CHANNEL_GREEN, CmGreen)
    EV_BN_CLICKED(IDC_CHANNEL_BLUE, CmBlue)
END_RESPONSE_TABLE

UDlgHistogram::UDlgHistogram(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    for (int i = 0; i < 4; ++i)
        channelButtons[i] = new TRadioButton(this, IDC_CHANNEL_MASTER + i);
    histogramArea = new TStatic(this, IDC_HISTOGRAM_AREA);
    barArea = new TStatic(this, IDC_RAMP_BAR_AREA);
    meanText = new TStatic(this, IDC_HIST_MEAN);
    stdDevText = new TStatic(this, IDC_HIST_STDDEV);
    medianText = new TStatic(this, IDC_HIST_MEDIAN);
    levelText = new TStatic(this, IDC_HIST_LEVEL);
    percentText = new TStatic(this, IDC_HIST_PERCENT);
    okButton = new TButton(this, kIdOk);
}

void UDlgHistogram::SetHistograms(const UHistogram& master, const UHistogram& red, const UHistogram& green,
                                  const UHistogram& blue)
{
    channelCount = 4;
    histograms[0].Assign(master);
    histograms[1].Assign(red);
    histograms[2].Assign(green);
    histograms[3].Assign(blue);
    EnableColourButtons();
}

void UDlgHistogram::SetHistogram(const UHistogram& gray)
{
    channelCount = 1;
    histograms[0].Assign(gray);
    EnableColourButtons();
}

void UDlgHistogram::EnableColourButtons()
{
    // Without a window there is nothing to enable; SetupWindow calls this again once the controls
    // exist.
    if (!GetHandle())
        return;
    for (int i = 1; i < 4; ++i)
        channelButtons[i]->EnableWindow(channelCount == 4);
}

void UDlgHistogram::SetupWindow()
{
    UDialog::SetupWindow();
    CheckRadioButton(GetHandle(), IDC_CHANNEL_MASTER, IDC_CHANNEL_BLUE, IDC_CHANNEL_MASTER);
    EnableColourButtons();
    histogramRect = ControlClientRect(GetHandle(), IDC_HISTOGRAM_AREA);
    // PaintHistogram and LevelAt both subtract one from this width, so a column and the mouse over
    // it refer to the same level.
    ++histogramRect.right;
    ++histogramRect.bottom;
    barRect = ControlClientRect(GetHandle(), IDC_RAMP_BAR_AREA);
    // Top and bottom stay fixed and only left and right follow the drag. The extra row takes in
    // the line where the bars start.
    selection = {kNoSelection, histogramRect.top, 0, histogramRect.bottom + 1};
    paintHelper = std::make_unique<UPaintHistAndBar>(histogramRect, barRect);
    ShowStatistics();
}

void UDlgHistogram::ShowStatistics()
{
    UHistogram& h = histograms[channel];
    meanText->SetText(Format("%.1f", h.Mean()));
    stdDevText->SetText(Format("%.1f", h.StdDev()));
    medianText->SetText(FormatInt("%d", h.Median()));
}

void UDlgHistogram::ChooseChannel(int32_t choice)
{
    // Single-channel data accepts only channel 0; choosing the current channel again still
    // refreshes the display.
    if (choice >= channelCount && choice != 0)
        return;
    if (choice != channel) {
        channel = choice;
        CheckRadioButton(GetHandle(), IDC_CHANNEL_MASTER, IDC_CHANNEL_BLUE, IDC_CHANNEL_MASTER + channel);
    }
    ShowStatistics();
    InvalidateRect(Inflated(histogramRect, 1));
    InvalidateRect(Inflated(barRect, 1));
    UpdateWindow();
}

void UDlgHistogram::EvPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetHandle(), &ps);
    HRGN update = CreateRectRgnIndirect(&ps.rcPaint);
    RECT edge = Inflated(histogramRect, 2);
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    if (paintHelper && UpdateTouches(update, histogramRect))
        paintHelper->PaintHistogram(dc, channel, histograms[channel]);
    if (paintHelper && UpdateTouches(update, barRect))
        paintHelper->PaintBar(dc, channel);
    // The repainted area has lost its inversion, so the band is inverted again; clipping to the
    // update region leaves the rest of it alone.
    if (selection.left != kNoSelection)
        InvertRect(dc, &selection);
    DeleteObject(update);
    EndPaint(GetHandle(), &ps);
}

int32_t UDlgHistogram::LevelAt(int x) const
{
    const int w = histogramRect.right - histogramRect.left - 1;
    if (w <= 0)
        return 0;
    // The clamp matters on button release, where the point is not checked against the plot. With w
    // = 256, offset 128 gives 127.5 and so level 128.
    return std::clamp(int((x - histogramRect.left) * 255.0 / w + 0.5), 0, 255);
}

// Level and Percent for one level (range false: the share up to it) or a
// range of levels.
void UDlgHistogram::ShowShare(int32_t lower, int32_t higher, bool range)
{
    UHistogram& h = histograms[channel];
    const uint32_t total = h.Total();
    uint32_t count = h.Cumulative(higher);
    // Cumulative counts include their own level, so 10 to 20 is Cumulative(20) less Cumulative(9),
    // with both ends counted. At lower = 0 there is nothing to subtract.
    if (range && lower > 0)
        count -= h.Cumulative(lower - 1);
    levelText->SetText(range ? FormatInt("%d", lower) + " -> " + FormatInt("%d", higher) : FormatInt("%d", higher));
    percentText->SetText(total == 0 ? std::string("0") : Format("%.2f%%", double(count) / total * 100.0));
}

// Inverting twice restores the pixels, so the same call shows and hides the band.
void UDlgHistogram::InvertSelection()
{
    if (selection.left == kNoSelection)
        return;
    HDC dc = GetDC(GetHandle());
    InvertRect(dc, &selection);
    ReleaseDC(GetHandle(), dc);
}

void UDlgHistogram::EvMouseMove(UINT, const TPoint& point)
{
    if (!PtInRect(&histogramRect, point)) {
        levelText->SetText("");
        percentText->SetText("");
        return;
    }
    const int32_t level = LevelAt(point.x);
    if (!dragging) {
        ShowShare(0, level, false);
        return;
    }
    // The old band has to be removed while selection still holds its edges. On the first move of a
    // drag there is none and this call does nothing.
    InvertSelection();
    ShowShare(std::min(dragStartLevel, level), std::max(dragStartLevel, level), true);
    selection.left = std::min<int>(dragStartX, point.x);
    selection.right = std::max<int>(dragStartX, point.x) + 1;
    InvertSelection();
}

void UDlgHistogram::EvLButtonDown(UINT, const TPoint& point)
{
    if (!PtInRect(&histogramRect, point))
        return;
    dragging = 1;
    dragStartLevel = LevelAt(point.x);
    dragStartX = point.x;
    dragClip = histogramRect;
    // ClipCursor takes screen coordinates, hence the mapping; it holds the pointer within the plot
    // during a drag.
    MapWindowPoints(GetHandle(), nullptr, reinterpret_cast<POINT*>(&dragClip), 2);
    ClipCursor(&dragClip);
}

void UDlgHistogram::EvLButtonUp(UINT, const TPoint& point)
{
    if (!dragging)
        return;
    ClipCursor(nullptr);
    dragging = 0;
    ShowShare(0, LevelAt(point.x), false);
    // Must come before the marker is set: InvertSelection does nothing without a band, and the
    // inverted area would stay on screen.
    InvertSelection();
    selection.left = kNoSelection;
}

bool UDlgHistogram::EvSetCursor(HWND, UINT hitTest, UINT)
{
    if (hitTest != HTCLIENT)
        return DefaultProcessing() != 0;
    POINT p;
    GetCursorPos(&p);
    ::ScreenToClient(GetHandle(), &p);
    ::SetCursor(LoadCursorA(nullptr, PtInRect(&histogramRect, p) ? IDC_CROSS : IDC_ARROW));
    // Returning true keeps default processing from setting another cursor.
    return true;
}
