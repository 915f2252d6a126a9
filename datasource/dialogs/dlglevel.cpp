/*
 * Edits the input highlight, midtone and shadow and the output range of each channel, by dragging
 * markers, by typing or from the histogram. The levels are the values handed in and out; pixel
 * positions, marker rectangles and the midtone's ratio are derived from them and must be kept in
 * step by each path that changes a level. The histograms should be set before the levels, because
 * the channel count decides which channel page 0 stands for. Markers need the strips that
 * SetupWindow computes, so levels set earlier are placed there. Changes end in NotifySamples, at
 * once after typing and after a short timer while dragging.
 */
#include "dlglevel.h"

#include "support/support.h"
#include "uwndview.h"
#include "views_ids.h"

#include <owl/validate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Edits by index: highlight, gamma, shadow, output highlight, output shadow;
// each edit's validation timer is 100 times its index plus one.
const int kEditIds[5] = {IDC_LEVEL_HIGHLIGHT, IDC_LEVEL_GAMMA, IDC_LEVEL_SHADOW, IDC_LEVEL_OUT_HIGHLIGHT,
                         IDC_LEVEL_OUT_SHADOW};
constexpr int kEditHighlight = 0, kEditGamma = 1, kEditShadow = 2, kEditOutHighlight = 3, kEditOutShadow = 4;
constexpr UINT kTextLimit = 255;
// Nine digits at most reach atoi, so its result fits an int: 999999999 is below 2147483647.
constexpr int kReadChars = 9;
constexpr COLORREF kTransparent = RGB(192, 192, 192);

int Round(double v)
{
    return int(v + 0.5);
}

// Lets the paint handler skip the histogram or the ramp when the update region's bounding
// rectangle does not reach it.
bool Touches(const PAINTSTRUCT& ps, const RECT& r)
{
    RECT both;
    return IntersectRect(&both, &ps.rcPaint, &r) != 0;
}

// Takes the rectangle by value, so the caller's own stays unchanged.
RECT Inflated(RECT r, int by)
{
    InflateRect(&r, by, by);
    return r;
}

std::string ReadEdit(HWND edit)
{
    // The extra character leaves room for the terminator, which GetWindowText counts in the size
    // it is given.
    char text[kReadChars + 1] = {};
    GetWindowTextA(edit, text, sizeof text);
    return text;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgLevel, UDialog)
    EV_WM_PAINT
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
    EV_BN_CLICKED(IDC_CHANNEL_MASTER, CmMaster)
    EV_BN_CLICKED(IDC_CHANNEL_RED, CmRed)
    EV_BN_CLICKED(IDC_CHANNEL_GREEN, CmGreen)
    EV_BN_CLICKED(IDC_CHANNEL_BLUE, CmBlue)
    EV_WM_SETCURSOR
    EV_EN_UPDATE(IDC_LEVEL_HIGHLIGHT, EnHighlight)
    EV_EN_UPDATE(IDC_LEVEL_GAMMA, EnGamma)
    EV_EN_UPDATE(IDC_LEVEL_SHADOW, EnShadow)
    EV_EN_UPDATE(IDC_LEVEL_OUT_HIGHLIGHT, EnOutHighlight)
    EV_EN_UPDATE(IDC_LEVEL_OUT_SHADOW, EnOutShadow)
    EV_BN_CLICKED(kIdAuto, AutoLevels)
    EV_WM_TIMER
END_RESPONSE_TABLE

UDlgLevel::UDlgLevel(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    // Five pages are kept though four can be shown: the fifth carries the channel this job does
    // not edit. The defaults are neutral, with gamma in hundredths, so 100 means 1.0.
    for (int i = 0; i < 5; ++i) {
        edits[i] = new TEdit(this, kEditIds[i], kTextLimit);
        highlight[i] = 255;
        shadow[i] = 0;
        gamma[i] = 100;
        outHighlight[i] = 255;
        outShadow[i] = 0;
    }
    barArea = new TStatic(this, IDC_RAMP_BAR_AREA);
    histogramArea = new TStatic(this, IDC_HISTOGRAM_AREA);
    autoButton = new TButton(this, kIdAuto);
    for (int i = 0; i < 4; ++i)
        channelButtons[i] = new TRadioButton(this, IDC_CHANNEL_MASTER + i);
}

// --- Mapping ---------------------------------------------------------------

int32_t UDlgLevel::XFromLevel(int32_t level, const RECT& strip)
{
    // The right edge is exclusive, so level 255 falls on the last pixel, right - 1. In a strip
    // from 10 to 266 the span is 255 and level 128 lands at 138.
    return strip.left + Round(double(strip.right - strip.left - 1) * level / 255);
}

int32_t UDlgLevel::LevelFromX(int32_t x, const RECT& strip)
{
    // The inverse of XFromLevel with the same span. An empty strip would divide by zero, so it
    // yields level 0. The result is not clamped; callers limit it to their own range.
    const int span = strip.right - strip.left - 1;
    if (span <= 0)
        return 0;
    return Round(double(x - strip.left) * 255 / span);
}

int32_t UDlgLevel::MidLevelFromGamma(int32_t gammaValue, int32_t shadowLevel, int32_t highlightLevel)
{
    // Rounded to a float (volatile: no wider register keeps the digits).
    const volatile float g = float(gammaValue * 0.01);
    // The midtone is the input level that gamma maps to half: with shadow 0 and highlight 255,
    // gamma 100 gives 127.5, rounded to 128, and gamma 200 gives 63.75, rounded to 64.
    const int mid = Round(std::pow(0.5, double(g)) * (highlightLevel - shadowLevel) + shadowLevel);
    return ClampInt(mid, shadowLevel, highlightLevel);
}

int32_t UDlgLevel::GammaFromMidLevel(int32_t mid, int32_t shadowLevel, int32_t highlightLevel)
{
    // A midtone at or below the shadow has no usable logarithm; the large start value then clamps
    // to the maximum, 1000. Otherwise the + 1 in the divisor makes the middle exact: level 128 of
    // 0 to 255 is 128 / 256, which gives 100.
    double d = 100.0;
    if (mid > shadowLevel)
        d = std::log(double(mid - shadowLevel) / (highlightLevel - shadowLevel + 1)) / std::log(0.5);
    return Round(100 * std::clamp(d, 0.1, 10.0));
}

int32_t UDlgLevel::ClampInt(int32_t v, int32_t low, int32_t high)
{
    // The upper bound is tested first. Unlike std::clamp this stays defined when low exceeds high,
    // which happens when the levels leave no room: 300 held between 256 and 255 gives 255.
    return v > high ? high : v < low ? low : v;
}

float UDlgLevel::ClampFloat(float v, float low, float high)
{
    return v > high ? high : v < low ? low : v;
}

RECT UDlgLevel::MarkerRect(int32_t x, int32_t top)
{
    // Ten pixels square with x in the middle; the right and bottom edges are exclusive for hit
    // tests.
    return {x - 5, top, x + 5, top + 10};
}

// --- Page protocol ---------------------------------------------------------

void UDlgLevel::SetHistograms(const UHistogram& master, const UHistogram& red, const UHistogram& green,
                              const UHistogram& blue)
{
    // Going back to page 0 keeps the shown channel valid when the count changes. SetLevels and
    // GetLevels read this count to pick their channel order.
    channelCount = 4;
    channel = 0;
    histograms[0].Assign(master);
    histograms[1].Assign(red);
    histograms[2].Assign(green);
    histograms[3].Assign(blue);
    EnableColourButtons();
}

void UDlgLevel::SetHistogram(const UHistogram& gray)
{
    channelCount = 1;
    channel = 0;
    histograms[0].Assign(gray);
    EnableColourButtons();
}

void UDlgLevel::EnableColourButtons()
{
    // The histograms may be set before the window exists; SetupWindow calls this again once the
    // buttons are there.
    if (!GetHandle())
        return;
    for (int i = 1; i < 4; ++i)
        channelButtons[i]->EnableWindow(channelCount == 4);
}

void UDlgLevel::SetLevels(const ChannelValues& h, const ChannelValues& s, const ChannelValues& g,
                          const ChannelValues& oh, const ChannelValues& os)
{
    // Page 1..3 are red, green, blue; page 0 the edited master or gray, page 4
    // the other one, carried.
    const int first = channelCount == 4 ? kChannelMaster : kChannelGray;
    // For a colour job page 0 holds the master and page 4 the gray values; for a gray job it is
    // the reverse.
    const int carried = channelCount == 4 ? kChannelGray : kChannelMaster;
    const int order[5] = {first, kChannelRed, kChannelGreen, kChannelBlue, carried};
    for (int page = 0; page < 5; ++page) {
        highlight[page] = h.At(order[page]);
        shadow[page] = s.At(order[page]);
        gamma[page] = g.At(order[page]);
        outHighlight[page] = oh.At(order[page]);
        outShadow[page] = os.At(order[page]);
    }
    // Without a window the strips are not known yet, so the markers are left to SetupWindow.
    if (!GetHandle())
        return;
    for (int c = 0; c < 4; ++c)
        PlaceMarkers(c);
    UpdateControls();
}

void UDlgLevel::GetLevels(ChannelValues& h, ChannelValues& s, ChannelValues& g, ChannelValues& oh,
                          ChannelValues& os)
{
    // Must be the same order as in SetLevels. The channel count may not change between the two
    // calls, or page 0 would be written back to the other channel.
    const int first = channelCount == 4 ? kChannelMaster : kChannelGray;
    const int carried = channelCount == 4 ? kChannelGray : kChannelMaster;
    const int order[5] = {first, kChannelRed, kChannelGreen, kChannelBlue, carried};
    for (int page = 0; page < 5; ++page) {
        h.At(order[page]) = highlight[page];
        s.At(order[page]) = shadow[page];
        g.At(order[page]) = gamma[page];
        oh.At(order[page]) = outHighlight[page];
        os.At(order[page]) = outShadow[page];
    }
}

// --- Markers ---------------------------------------------------------------

void UDlgLevel::PlaceMarkers(int32_t c)
{
    // Rebuilds every derived value of one channel from its levels. The ratio records where the
    // midtone lies between shadow and highlight, so that moving either end can carry it along: 0,
    // 128 and 255 give about 0.502.
    highlightX[c] = XFromLevel(highlight[c], inputStrip);
    shadowX[c] = XFromLevel(shadow[c], inputStrip);
    midLevel[c] = MidLevelFromGamma(gamma[c], shadow[c], highlight[c]);
    // A hand-edited job may hold a highlight not above its shadow.
    midRatio[c] = highlight[c] > shadow[c] ? float(midLevel[c] - shadow[c]) / (highlight[c] - shadow[c]) : 0.5f;
    midX[c] = XFromLevel(midLevel[c], inputStrip);
    outHighlightX[c] = XFromLevel(outHighlight[c], outputStrip);
    outShadowX[c] = XFromLevel(outShadow[c], outputStrip);
    UpdateMarkerRects(c);
}

void UDlgLevel::UpdateMarkerRects(int32_t c)
{
    // The first index is highlight, midtone, shadow, output highlight, output shadow. DrawMarkers
    // and HitMarker rely on this order.
    markerRects[0][c] = MarkerRect(highlightX[c], inputStrip.top);
    markerRects[1][c] = MarkerRect(midX[c], inputStrip.top);
    markerRects[2][c] = MarkerRect(shadowX[c], inputStrip.top);
    markerRects[3][c] = MarkerRect(outHighlightX[c], outputStrip.top);
    markerRects[4][c] = MarkerRect(outShadowX[c], outputStrip.top);
}

void UDlgLevel::InvalidateMarkers(int32_t c)
{
    for (auto& group : markerRects)
        InvalidateRect(group[c]);
}

void UDlgLevel::RepaintMarkers(int32_t c, const RECT (&before)[5])
{
    // The caller copies the old rectangles before it changes any position. A moved marker needs
    // both places redrawn, the old one to erase it and the new one to show it.
    UpdateMarkerRects(c);
    for (int m = 0; m < 5; ++m) {
        if (EqualRect(&before[m], &markerRects[m][c]))
            continue;
        InvalidateRect(before[m]);
        InvalidateRect(markerRects[m][c]);
    }
    // Painting at once keeps the marker with the pointer during a drag.
    UpdateWindow();
}

// --- Set-up and painting ---------------------------------------------------

void UDlgLevel::SetupWindow()
{
    TDialog::SetupWindow();
    std::fill(std::begin(editTimerPending), std::end(editTimerPending), 0);
    EnableColourButtons();
    // The rectangles come first: the paint helper and both strips are built from them, and the
    // markers from the strips.
    histogramRect = ControlClientRect(GetHandle(), IDC_HISTOGRAM_AREA);
    barRect = ControlClientRect(GetHandle(), IDC_RAMP_BAR_AREA);
    paintHelper = std::make_unique<UPaintHistAndBar>(histogramRect, barRect);
    // The strip is ten pixels high like the markers. Its right edge is one past the histogram's,
    // so level 255 lies exactly at histogramRect.right.
    inputStrip = {histogramRect.left, histogramRect.bottom + 5, histogramRect.right + 1, histogramRect.bottom + 15};
    outputStrip = {barRect.left, barRect.bottom + 1, barRect.right + 1, barRect.bottom + 11};
    for (int c = 0; c < 4; ++c)
        PlaceMarkers(c);
    // The filter admits digits, plus the point for gamma, so a minus sign cannot be typed.
    for (int i = 0; i < 5; ++i)
        edits[i]->SetValidator(new TFilterValidator(i == kEditGamma ? "0-9." : "0-9"));
    CheckRadioButton(GetHandle(), IDC_CHANNEL_MASTER, IDC_CHANNEL_BLUE, IDC_CHANNEL_MASTER);
    UpdateControls();
}

void UDlgLevel::SetEditInt(int edit, int32_t value)
{
    edits[edit]->SetText(std::to_string(value));
}

void UDlgLevel::SetEditGamma(int32_t value)
{
    char text[32];
    // One decimal is shown, but the stored value keeps its hundredths: 183 reads 1.8 and stays 183
    // until the edit is changed.
    std::snprintf(text, sizeof text, "%.1f", value * 0.01);
    edits[kEditGamma]->SetText(text);
}

void UDlgLevel::UpdateControls()
{
    if (!GetHandle())
        return;
    // The four radio buttons need consecutive ids in channel order, since the channel is added to
    // the first id.
    CheckRadioButton(GetHandle(), IDC_CHANNEL_MASTER, IDC_CHANNEL_BLUE, IDC_CHANNEL_MASTER + channel);
    SetEditInt(kEditHighlight, highlight[channel]);
    SetEditGamma(gamma[channel]);
    SetEditInt(kEditShadow, shadow[channel]);
    SetEditInt(kEditOutHighlight, outHighlight[channel]);
    SetEditInt(kEditOutShadow, outShadow[channel]);
    InvalidateRect(Inflated(histogramRect, 1));
    InvalidateRect(Inflated(barRect, 1));
    UpdateWindow();
}

void UDlgLevel::EvPaint()
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint have to frame all drawing; without them the update region stays
    // invalid and WM_PAINT keeps coming.
    HDC dc = BeginPaint(GetHandle(), &ps);
    RECT edge = Inflated(histogramRect, 3);
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    if (paintHelper && Touches(ps, histogramRect))
        paintHelper->PaintHistogram(dc, channel, histograms[channel]);
    if (paintHelper && Touches(ps, barRect))
        paintHelper->PaintBar(dc, channel);
    DrawMarkers(dc);
    EndPaint(GetHandle(), &ps);
}

void UDlgLevel::DrawMarkers(HDC dc)
{
    const int c = channel;
    // Later markers cover earlier ones where they overlap, so the highlight ends on top. HitMarker
    // tests in the opposite order and thus picks the one that is visible.
    DrawDibResourceInRect(dc, markerRects[2][c], IDB_MARKER_BLACK, true, kTransparent);
    DrawDibResourceInRect(dc, markerRects[1][c], IDB_MARKER_GREY, true, kTransparent);
    DrawDibResourceInRect(dc, markerRects[0][c], IDB_MARKER_WHITE, true, kTransparent);
    DrawDibResourceInRect(dc, markerRects[4][c], IDB_MARKER_BLACK, true, kTransparent);
    DrawDibResourceInRect(dc, markerRects[3][c], IDB_MARKER_WHITE, true, kTransparent);
}

void UDlgLevel::ChooseChannel(int32_t choice)
{
    // Page 0 exists for every job; with a gray job the count is 1 and the colour pages are
    // refused.
    if (choice != 0 && choice >= channelCount)
        return;
    if (choice != channel) {
        // Both sets are invalidated, the old channel's to erase its markers and the new one's to
        // draw them.
        InvalidateMarkers(channel);
        channel = choice;
        InvalidateMarkers(channel);
    }
    // Runs even if the channel is unchanged, which refreshes the edits and the checked button.
    UpdateControls();
}

// --- Dragging --------------------------------------------------------------

int32_t UDlgLevel::HitMarker(const TPoint& p) const
{
    const int c = channel;
    // Translates the first index of markerRects into the drag codes, entry by entry.
    const int32_t order[5] = {kHighlight, kMidtone, kShadow, kOutHighlight, kOutShadow};
    for (int m = 0; m < 5; ++m) {
        if (PtInRect(&markerRects[m][c], p))
            return order[m];
    }
    // A click beside the markers picks the nearest. Midtone and shadow must be strictly nearer
    // than both others; otherwise the highlight is taken.
    if (PtInRect(&inputStrip, p)) {
        const int toMid = std::abs(p.x - midX[c]);
        const int toHigh = std::abs(p.x - highlightX[c]);
        const int toShadow = std::abs(p.x - shadowX[c]);
        if (toMid < toHigh && toMid < toShadow)
            return kMidtone;
        if (toShadow < toMid && toShadow < toHigh)
            return kShadow;
        return kHighlight;
    }
    if (PtInRect(&outputStrip, p))
        return std::abs(p.x - outShadowX[c]) < std::abs(p.x - outHighlightX[c]) ? kOutShadow : kOutHighlight;
    return kNone;
}

void UDlgLevel::EvLButtonDown(UINT, const TPoint& point)
{
    const int32_t marker = HitMarker(point);
    if (marker == kNone)
        return;
    const int c = channel;
    dragMarker = marker;
    // Relies on the input markers' codes being no greater than kShadow and the output ones' being
    // greater.
    const bool input = marker <= kShadow;
    const int top = input ? inputStrip.top : outputStrip.top;
    int left = 0, right = 0;
    switch (marker) {
    // Each band has an exclusive right edge and stops short of the neighbouring markers. Highlight
    // and shadow keep two pixels apart, which leaves one for the midtone: with the shadow at 40
    // the highlight starts at 42.
    case kHighlight: left = shadowX[c] + 2, right = inputStrip.right; break;
    case kMidtone: left = shadowX[c] + 1, right = highlightX[c]; break;
    case kShadow: left = inputStrip.left, right = highlightX[c] - 1; break;
    case kOutHighlight: left = outShadowX[c] + 1, right = outputStrip.right; break;
    default: left = outputStrip.left, right = outHighlightX[c]; break;
    }
    // A band one pixel high lets the pointer move sideways only.
    dragClip = {left, top, right, top + 1};
    RECT screen = dragClip;
    // ClipCursor expects screen coordinates, while dragClip stays in client coordinates for
    // MoveMarker. The 2 converts both corners.
    MapWindowPoints(GetHandle(), nullptr, reinterpret_cast<POINT*>(&screen), 2);
    ClipCursor(&screen);
    // The marker jumps to the pointer on the press itself, before any movement.
    MoveMarker(point.x);
}

void UDlgLevel::EvMouseMove(UINT, const TPoint& point)
{
    if (dragMarker != kNone)
        MoveMarker(point.x);
}

void UDlgLevel::EvLButtonUp(UINT, const TPoint&)
{
    if (dragMarker == kNone)
        return;
    dragMarker = kNone;
    // The confinement holds for the whole screen, so it has to be lifted when the drag ends.
    ClipCursor(nullptr);
}

void UDlgLevel::MoveMarker(int32_t x)
{
    const int c = channel;
    // The pointer is confined to the band; a message from elsewhere is held
    // to it the same way.
    x = std::clamp<int32_t>(x, dragClip.left, std::max<int32_t>(dragClip.left, dragClip.right - 1));
    // Taken before the positions change, for RepaintMarkers to compare with.
    RECT before[5];
    for (int m = 0; m < 5; ++m)
        before[m] = markerRects[m][c];
    switch (dragMarker) {
    case kHighlight:
        highlightX[c] = ClampInt(x, shadowX[c] + 2, inputStrip.right - 1);
        // A gap of two levels leaves room for a midtone strictly between shadow and highlight.
        highlight[c] = ClampInt(LevelFromX(x, inputStrip), shadow[c] + 2, 255);
        SetEditInt(kEditHighlight, highlight[c]);
        // The midtone keeps its share of the distance and gamma stays as it is: with the shadow at
        // 20, a ratio of 0.5 and the highlight moved to 220, it goes to 120.
        midX[c] = Round((x - shadowX[c]) * double(midRatio[c])) + shadowX[c];
        midLevel[c] = LevelFromX(midX[c], inputStrip);
        break;
    case kMidtone:
        midX[c] = ClampInt(x, shadowX[c] + 1, highlightX[c] - 1);
        midLevel[c] = ClampInt(LevelFromX(x, inputStrip), shadow[c] + 1, highlight[c] - 1);
        midRatio[c] = float(midLevel[c] - shadow[c]) / std::max(1, highlight[c] - shadow[c]);
        // The ends of the band stand for the limits of gamma, because the levels alone may not
        // reach them: midtone 1 between 0 and 255 computes to 1 / 256, a gamma of 800 and not
        // 1000.
        if (x <= dragClip.left)
            gamma[c] = 1000;
        else if (x >= dragClip.right - 1)
            gamma[c] = 10;
        else
            gamma[c] = ClampInt(GammaFromMidLevel(midLevel[c], shadow[c], highlight[c]), 10, 1000);
        SetEditGamma(gamma[c]);
        break;
    case kShadow:
        // Needs no clamp of its own, since x was already held to the band, which ends before the
        // highlight.
        shadowX[c] = x;
        shadow[c] = ClampInt(LevelFromX(x, inputStrip), 0, highlight[c] - 2);
        SetEditInt(kEditShadow, shadow[c]);
        midX[c] = Round((highlightX[c] - x) * double(midRatio[c])) + x;
        midLevel[c] = LevelFromX(midX[c], inputStrip);
        break;
    case kOutHighlight:
        outHighlightX[c] = ClampInt(x, outShadowX[c] + 1, outputStrip.right - 1);
        // One level of distance is enough here, as no midtone lies between the output markers.
        outHighlight[c] = ClampInt(LevelFromX(outHighlightX[c], outputStrip), outShadow[c] + 1, 255);
        SetEditInt(kEditOutHighlight, outHighlight[c]);
        break;
    case kOutShadow:
        outShadowX[c] = x;
        outShadow[c] = ClampInt(LevelFromX(x, outputStrip), 0, outHighlight[c] - 1);
        SetEditInt(kEditOutShadow, outShadow[c]);
        break;
    default: return;
    }
    RepaintMarkers(c, before);
    // Each movement restarts the timer, so the samples are updated once the marker has rested for
    // the interval, not at every pixel.
    KillTimer(kSampleTimer);
    SetTimer(kSampleTimer, kSampleTimerMs);
}

bool UDlgLevel::EvSetCursor(HWND, UINT hitTest, UINT)
{
    if (hitTest != HTCLIENT)
        return DefaultProcessing() != 0;
    // WM_SETCURSOR carries no pointer position, so it is fetched and converted to client
    // coordinates.
    POINT p;
    GetCursorPos(&p);
    ::ScreenToClient(GetHandle(), &p);
    // During a drag the slider cursor stays wherever the pointer is; otherwise it appears over the
    // two strips alone. Returning true keeps the default cursor from replacing it.
    if (dragMarker == kNone && !PtInRect(&inputStrip, p) && !PtInRect(&outputStrip, p))
        return DefaultProcessing() != 0;
    ::SetCursor(ViewCursor(IDC_CURSOR_SLIDER));
    return true;
}

// --- Typing ----------------------------------------------------------------

void UDlgLevel::EditTyped(int edit)
{
    // The update notification also comes when code sets the text. The modified flag lets the
    // user's typing through and keeps SetEditInt and SetEditGamma from starting another round.
    if (!edits[edit]->IsModified())
        return;
    const std::string text = ReadEdit(edits[edit]->GetHandle());
    const UINT timer = UINT(100 * (edit + 1));
    KillTimer(timer);
    // Each keystroke restarts the wait, so the text is corrected only after a pause. With the
    // shadow at 100, a typed "2" sets the highlight to 102 at once but stays in the edit, so that
    // "255" can be finished.
    SetTimer(timer, kValidateMs);
    editTimerPending[edit] = 1;
    const int c = channel;
    const int value = std::atoi(text.c_str());
    RECT before[5];
    for (int m = 0; m < 5; ++m)
        before[m] = markerRects[m][c];
    switch (edit) {
    case kEditHighlight:
        highlight[c] = ClampInt(value, shadow[c] + 2, 255);
        highlightX[c] = XFromLevel(highlight[c], inputStrip);
        midX[c] = Round((highlightX[c] - shadowX[c]) * double(midRatio[c])) + shadowX[c];
        break;
    case kEditGamma: {
        const float v = float(std::atof(text.c_str()));
        // Rounding to a float before the cut to an integer matters: 1.8 as a float is slightly
        // below 1.8, and its product would be cut to 179 where the rounded one gives 180.
        const volatile float product = float(v * 100.0);
        gamma[c] = int32_t(ClampFloat(product, 10.0f, 1000.0f));
        // Level and position are both kept strictly between the neighbours, so the midtone marker
        // never sits on top of an end.
        midLevel[c] = ClampInt(MidLevelFromGamma(gamma[c], shadow[c], highlight[c]), shadow[c] + 1, highlight[c] - 1);
        midX[c] = ClampInt(XFromLevel(midLevel[c], inputStrip), shadowX[c] + 1, highlightX[c] - 1);
        midRatio[c] = float(midLevel[c] - shadow[c]) / std::max(1, highlight[c] - shadow[c]);
        break;
    }
    case kEditShadow:
        shadow[c] = ClampInt(value, 0, highlight[c] - 2);
        shadowX[c] = XFromLevel(shadow[c], inputStrip);
        midX[c] = Round((highlightX[c] - shadowX[c]) * double(midRatio[c])) + shadowX[c];
        break;
    case kEditOutHighlight:
        outHighlight[c] = ClampInt(value, outShadow[c] + 1, 255);
        outHighlightX[c] = XFromLevel(outHighlight[c], outputStrip);
        break;
    default:
        outShadow[c] = ClampInt(value, 0, outHighlight[c] - 1);
        outShadowX[c] = XFromLevel(outShadow[c], outputStrip);
        break;
    }
    RepaintMarkers(c, before);
    // Typing updates the samples directly, without the timer that dragging uses.
    NotifySamples();
}

void UDlgLevel::ValidateEdit(int edit)
{
    const int c = channel;
    const std::string text = ReadEdit(edits[edit]->GetHandle());
    const int value = std::atoi(text.c_str());
    // Rewrites the text only when it is out of range; EditTyped has already limited the level
    // itself. An empty edit reads as 0, so an empty highlight becomes the lowest value allowed.
    auto correct = [&](int low, int high) {
        if (value > high)
            SetEditInt(edit, high);
        else if (value < low)
            SetEditInt(edit, low);
    };
    switch (edit) {
    case kEditHighlight: correct(shadow[c] + 2, 255); break;
    case kEditShadow: correct(0, highlight[c] - 2); break;
    case kEditOutHighlight: correct(outShadow[c] + 1, 255); break;
    case kEditOutShadow: correct(0, outHighlight[c] - 1); break;
    default: {
        float v = float(std::atof(text.c_str()));
        if (v > 10.0f) {
            edits[kEditGamma]->SetText("10.0");
            v = 10.0f;
        } else if (v < 0.1f) {
            edits[kEditGamma]->SetText("0.1");
            v = 0.1f;
        }
        gamma[c] = int32_t(double(v) * 100.0);
        midLevel[c] = MidLevelFromGamma(gamma[c], shadow[c] + 1, highlight[c] - 1);
        midRatio[c] = float(midLevel[c] - shadow[c]) / std::max(1, highlight[c] - shadow[c]);
        break;
    }
    }
}

void UDlgLevel::EvTimer(UINT id)
{
    // Windows timers repeat, so each is stopped when it fires and acts once.
    KillTimer(id);
    if (id == kSampleTimer) {
        NotifySamples();
        return;
    }
    // Reverses the numbering used in EditTyped: 300 / 100 - 1 is 2, the shadow. Ids that are no
    // multiple of 100 or lie outside the five edits are ignored.
    const int edit = int(id / 100) - 1;
    if (id % 100 != 0 || edit < 0 || edit > 4)
        return;
    editTimerPending[edit] = 0;
    ValidateEdit(edit);
}

void UDlgLevel::NotifySamples()
{
    // The page can be used without an enhancement dialog; there are no samples to update then.
    if (CurrentEnhanceDialog)
        CurrentEnhanceDialog->UpdateSamples(0);
}

// --- Auto ------------------------------------------------------------------

void UDlgLevel::AutoLevels()
{
    UHistogram& h = histograms[channel];
    int32_t hi = h.HighlightPoint();
    int32_t sh = h.ShadowPoint();
    // Forces the highlight above the shadow: 40 and 60 become highlight 40 and shadow 39, and 0
    // and 0 become highlight 1 and shadow 0.
    if (hi <= sh) {
        if (hi > 0)
            sh = hi - 1;
        else
            hi = sh + 1;
    }
    // AutoGamma's factor is turned into hundredths and held to the range of the edit, 0.1 to 10.0.
    const int32_t g = ClampInt(int32_t(h.AutoGamma(sh, hi) * 100), 10, 1000);
    // A colour page changes itself alone. Page 0 covers all pages of the job, using the values
    // found in its own histogram.
    int first = channel, last = channel;
    if (channel == 0)
        last = channelCount - 1;
    for (int c = first; c <= last; ++c) {
        if (channel == 0 && c == 0 && channelCount == 4) {
            // In a colour job the master is set to neutral and red, green and blue take the found
            // values, so the correction is not applied twice.
            highlight[0] = 255, shadow[0] = 0, gamma[0] = 100;
            PlaceMarkers(0);
            continue;
        }
        highlight[c] = hi, shadow[c] = sh, gamma[c] = g;
        highlightX[c] = XFromLevel(hi, inputStrip);
        shadowX[c] = XFromLevel(sh, inputStrip);
        midLevel[c] = ClampInt(MidLevelFromGamma(g, sh, hi), sh + 1, hi - 1);
        midRatio[c] = float(midLevel[c] - sh) / std::max(1, hi - sh);
        midX[c] = Round((highlightX[c] - shadowX[c]) * double(midRatio[c])) + shadowX[c];
        UpdateMarkerRects(c);
    }
    // Markers reach five pixels beyond their position, so the strip is widened by six to cover
    // those at its ends. The output markers have not moved and need no repainting.
    InvalidateRect(Inflated(inputStrip, 6));
    UpdateControls();
    NotifySamples();
}
