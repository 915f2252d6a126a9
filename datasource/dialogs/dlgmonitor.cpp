/*
 * Keeps three channel gammas in step across scroll bars, edits and swatches. Typing, scrolling,
 * the default button and the keep-same box all end in SetGamma, which clamps, stores, rewrites the
 * controls whose value differs and invalidates the swatches for EvPaint. While sameGamma is set, a
 * typed or scrolled value goes to all three channels. Gammas are floats inside and whole
 * hundredths on the bars and in SetGammas and GetGammas.
 */
#include "dlgmonitor.h"

#include "support/support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCaptionKey = 22260;
constexpr int kKeepSameBox = 22261;
constexpr float kMinGamma = 0.1f;
constexpr float kMaxGamma = 10.0f;
constexpr float kDefaultGamma = 1.7f;
constexpr int kStripeWidth = 16;
constexpr char kGammaFormat[] = "%4.2f";

int Hundredths(float value)
{
    // Adding 0.5 before the truncating cast rounds to the nearest hundredth for values from 0 up:
    // 1.704 gives 170, 1.706 gives 171.
    return static_cast<int>(value * 100 + 0.5);
}

// Text that is not a number reads as 0.
float ReadNumber(const std::string& text)
{
    return static_cast<float>(std::atof(text.c_str()));
}

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgMonitor, UDialog)
    EV_EN_UPDATE(IDC_GAMMA_EDIT_RED, EnUpdateRed)
    EV_EN_UPDATE(IDC_GAMMA_EDIT_RED + 1, EnUpdateGreen)
    EV_EN_UPDATE(IDC_GAMMA_EDIT_RED + 2, EnUpdateBlue)
    EV_BN_CLICKED(kIdDefault, CmDefault)
    EV_BN_CLICKED(kKeepSameBox, CmKeepSame)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgMonitor::UDlgMonitor(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    // The loop index is added to the red ids, so the red, green and blue controls need consecutive
    // resource ids in that order.
    for (int i = 0; i < 3; ++i) {
        scrollBars[i] = new TScrollBar(this, IDC_GAMMA_SCROLL_RED + i);
        edits[i] = new TEdit(this, IDC_GAMMA_EDIT_RED + i);
        edits[i]->SetValidator(new TFilterValidator("0-9."));
    }
    for (int i = 0; i < 4; ++i)
        swatchAreas[i] = new TStatic(this, IDC_SWATCH_RED + i);
    keepSameBox = new TCheckBox(this, kKeepSameBox);
}

void UDlgMonitor::SetGammas(int32_t red, int32_t green, int32_t blue)
{
    // Stored unclamped; the range is enforced when SetupWindow passes these values through
    // SetGamma.
    gammas[0] = red * 0.01f;
    gammas[1] = green * 0.01f;
    gammas[2] = blue * 0.01f;
}

void UDlgMonitor::GetGammas(int32_t& red, int32_t& green, int32_t& blue) const
{
    red = Hundredths(gammas[0]);
    green = Hundredths(gammas[1]);
    blue = Hundredths(gammas[2]);
}

int UDlgMonitor::GammaLevel(float g)
{
    // Keeps the division below away from zero; 0 is also the limit of the formula as g falls
    // towards 0.
    if (g <= 0.000001f)
        return 0;
    // Computes 255 * 0.5^(1/g), truncated: gamma 1.0 gives 127, 1.7 gives 169 and 10.0 gives 237.
    const int level = static_cast<int>(std::exp(std::log(0.5) / g) * 255);
    return level < 0 ? 0 : level > 255 ? 255 : level;
}

void UDlgMonitor::SetupWindow()
{
    UDialog::SetupWindow();
    for (int i = 0; i < 3; ++i) {
        // The range, 10 to 1000, has to be set before SetGamma moves the thumb, because a scroll
        // bar confines its position to its range.
        scrollBars[i]->SetRange(Hundredths(kMinGamma), Hundredths(kMaxGamma));
        scrollBars[i]->LineMagnitude = 1;
        scrollBars[i]->PageMagnitude = 10;
        SetGamma(i, gammas[i]);
    }
    keepSameBox->SetCheck(sameGamma ? BST_CHECKED : BST_UNCHECKED);
    SetLocalizedCaption(kCaptionKey);
}

void UDlgMonitor::SetGamma(int channel, float gamma)
{
    if (gamma > kMaxGamma)
        gamma = kMaxGamma;
    if (gamma < kMinGamma)
        gamma = kMinGamma;
    gammas[channel] = gamma;
    const int hundredths = Hundredths(gamma);
    // Without a window only the stored value changes.
    if (!GetHandle())
        return;

    TEdit& edit = *edits[channel];
    // Compared in hundredths, so text that already means this value stays as typed: "1.7" is not
    // turned into "1.70" under the user's caret. A clamped entry differs and is rewritten, "12"
    // becoming "10.00".
    if (Hundredths(ReadNumber(edit.GetText().substr(0, 15))) != hundredths) {
        char text[32];
        std::snprintf(text, sizeof text, kGammaFormat, gamma);
        // Unmodified first: the edit's update notice must not read as typing.
        edit.ClearModify();
        edit.SetText(text);
        // Setting the text puts the caret at the start; moving it to the end lets typing continue
        // there.
        const int end = static_cast<int>(edit.GetText().size());
        edit.SetSelection(end, end);
    }
    if (scrollBars[channel]->GetPosition() != hundredths)
        scrollBars[channel]->SetPosition(hundredths);
    // Row 3 shows the mean of the three gammas, so it changes with whichever channel does.
    RedrawSwatch(channel);
    RedrawSwatch(3);
}

void UDlgMonitor::EnUpdateGamma(int channel)
{
    if (!edits[channel]->IsModified())
        return;
    const float value = ReadNumber(edits[channel]->GetText());
    if (sameGamma) {
        for (int i = 0; i < 3; ++i)
            SetGamma(i, value);
    } else {
        SetGamma(channel, value);
    }
}

void UDlgMonitor::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    UDialog::EvHScroll(scrollCode, thumbPos, hWndCtl);
    for (int i = 0; i < 3; ++i) {
        if (scrollBars[i]->GetHandle() != hWndCtl)
            continue;
        // Read from the bar after the base handler has run, instead of from thumbPos.
        const float value = scrollBars[i]->GetPosition() * 0.01f;
        if (sameGamma) {
            for (int j = 0; j < 3; ++j)
                SetGamma(j, value);
        } else {
            SetGamma(i, value);
        }
    }
}

void UDlgMonitor::CmDefault()
{
    for (int i = 0; i < 3; ++i)
        SetGamma(i, kDefaultGamma);
    sameGamma = 1;
    keepSameBox->SetCheck(BST_CHECKED);
}

void UDlgMonitor::CmKeepSame()
{
    sameGamma = !sameGamma;
    keepSameBox->SetCheck(sameGamma ? BST_CHECKED : BST_UNCHECKED);
    // Red wins when the channels are joined: 1.70, 2.00, 2.20 becomes 1.70 throughout. Separating
    // them changes no value.
    if (sameGamma) {
        SetGamma(2, gammas[0]);
        SetGamma(1, gammas[0]);
    }
}

void UDlgMonitor::RedrawSwatch(int row)
{
    HWND area = swatchAreas[row]->GetHandle();
    if (!area)
        return;
    RECT rect;
    ::GetWindowRect(area, &rect);
    ::MapWindowPoints(nullptr, GetHandle(), reinterpret_cast<POINT*>(&rect), 2);
    ::InvalidateRect(GetHandle(), &rect, FALSE);
}

// Stripes as wide as the pattern, alternating the checkerboard and the solid
// level; a pair starts every 32 pixels while its start lies left of the
// area's right edge - 16, so the last solid stripe may end past the edge.
void UDlgMonitor::DrawSwatch(TDC& dc, int row)
{
    static const int patterns[4] = {IDB_GAMMA_PATTERN_RED, IDB_GAMMA_PATTERN_GREEN, IDB_GAMMA_PATTERN_BLUE,
                                    IDB_GAMMA_PATTERN_WHITE};
    // Gammas 1.0, 2.0 and 3.0 average to 2.0, which gives the white row level 180.
    const float gamma = row < 3 ? gammas[row] : (gammas[0] + gammas[1] + gammas[2]) * (1.0f / 3);
    const int level = GammaLevel(gamma);
    const COLORREF solid = row == 0   ? RGB(level, 0, 0)
                           : row == 1 ? RGB(0, level, 0)
                           : row == 2 ? RGB(0, 0, level)
                                      : RGB(level, level, level);
    RECT area;
    ::GetWindowRect(swatchAreas[row]->GetHandle(), &area);
    ::MapWindowPoints(nullptr, GetHandle(), reinterpret_cast<POINT*>(&area), 2);

    HBITMAP bitmap = ::LoadBitmapA(ResourceModule(), MAKEINTRESOURCEA(patterns[row]));
    // If the bitmap cannot be loaded, the checkerboard stripes are skipped and the solid ones are
    // still drawn.
    HBRUSH patternBrush = bitmap ? ::CreatePatternBrush(bitmap) : nullptr;
    TBrush solidBrush{TColor(solid)};
    // In an area 50 pixels wide, pairs start at 0 and 32, and the second solid stripe runs from 48
    // to 64.
    for (int x = area.left; x < area.right - kStripeWidth; x += 2 * kStripeWidth) {
        TRect checker(x, area.top, x + kStripeWidth, area.bottom);
        TRect solidStripe(x + kStripeWidth, area.top, x + 2 * kStripeWidth, area.bottom);
        if (patternBrush)
            ::FillRect(dc, &checker, patternBrush);
        dc.FillRect(solidStripe, solidBrush);
    }
    if (patternBrush)
        ::DeleteObject(patternBrush);
    if (bitmap)
        ::DeleteObject(bitmap);
}

void UDlgMonitor::EvPaint()
{
    TPaintDC dc(GetHandle());
    for (int row = 0; row < 4; ++row)
        DrawSwatch(dc, row);
}
