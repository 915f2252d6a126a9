/*
 * Edits a master, a red, a green and a blue tone curve on a square graph with the mouse, and loads
 * and saves them as curve files. One channel is shown at a time, and the mouse handlers change
 * only that channel's curve. The curve is drawn by inversion, so each change follows the same
 * order: DrawCurve(false) erases with the old table and points, the curve is altered, and
 * DrawCurve(true) rebuilds the table and draws again. Altering the curve before the erasing call
 * would leave remnants on the graph. Edits by mouse or from a loaded file end by notifying the
 * enhancement dialog.
 */
#include "dlgcurve.h"

#include "enhance_page_util.h"
#include "msgbox.h"

#include <owl/opensave.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Counted in curve levels, not in pixels.
constexpr int kHitTolerance = 6;
// Counted in pixels around the graph.
constexpr int kActiveMargin = 20;
constexpr char kCurveFilter[] = "Curve Files (*.ACV)|*.ACV|";
constexpr int kMsgErrorOpenFile = 21006;
constexpr int kMsgErrorWriteFile = 21007;
constexpr int kMsgErrorReadFile = 21008;

// The colour of one level in a channel's input bar: shades of red, green or blue for channels 1 to
// 3, and grey for the master.
COLORREF ChannelColor(int32_t channel, int level)
{
    switch (channel) {
    case 1:
        return RGB(level, 0, 0);
    case 2:
        return RGB(0, level, 0);
    case 3:
        return RGB(0, 0, level);
    default:
        return RGB(level, level, level);
    }
}

int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgCurve, UDialog)
    EV_BN_CLICKED(kIdLoad, CmLoad)
    EV_BN_CLICKED(kIdSave, CmSave)
    EV_BN_CLICKED(kIdCurveMaster, SelectMaster)
    EV_BN_CLICKED(kIdCurveRed, SelectRed)
    EV_BN_CLICKED(kIdCurveGreen, SelectGreen)
    EV_BN_CLICKED(kIdCurveBlue, SelectBlue)
    EV_WM_PAINT
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
END_RESPONSE_TABLE

UDlgCurve::UDlgCurve(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    inputText = new TStatic(this, kIdCurveInputLevel);
    outputText = new TStatic(this, kIdCurveOutputLevel);
    blueChoice = new TRadioButton(this, kIdCurveBlue);
    greenChoice = new TRadioButton(this, kIdCurveGreen);
    masterChoice = new TRadioButton(this, kIdCurveMaster);
    redChoice = new TRadioButton(this, kIdCurveRed);
    loadButton = new TButton(this, kIdLoad);
    saveButton = new TButton(this, kIdSave);
}

void UDlgCurve::SetupWindow()
{
    UDialog::SetupWindow();
    // Covers a SetCurve call made before the window existed, when the buttons could not yet be
    // disabled.
    if (!fourCurves) {
        redChoice->EnableWindow(false);
        greenChoice->EnableWindow(false);
        blueChoice->EnableWindow(false);
    }
    masterChoice->Check();
    checkedChannel = kIdCurveMaster;
    dragging = 0;

    barRect = enhance_page::ControlRect(GetHandle(), kIdCurveInputBar);
    graphRect = enhance_page::ControlRect(GetHandle(), kIdCurveGraph);
    // Cuts the longer side so that the graph is square: 200 by 180 becomes 180 by 180. DrawCurve
    // depends on this, as it uses the width for the vertical scale too.
    if (graphRect.Height() < graphRect.Width())
        graphRect.right = graphRect.left + graphRect.Height();
    else
        graphRect.bottom = graphRect.top + graphRect.Width();

    levelCount = curves[0].Range();
    fourCurves = 1;
    overCurve = 0;
    dragging = 0;
    // All four tables are built before SelectChannel, whose first step draws from the current
    // channel's table without rebuilding it.
    for (int i = 0; i < 4; ++i)
        curves[i].BuildTable(displayTables[i]);
    SelectChannel(checkedChannel - kIdCurveMaster);
}

// Replaces all four curves between an erase and a redraw. Before the window exists the drawing
// calls return at once and only the curves are stored.
void UDlgCurve::SetCurves(const UCurve& master, const UCurve& red, const UCurve& green, const UCurve& blue)
{
    fourCurves = 1;
    DrawCurve(false);
    curves[0] = master;
    curves[1] = red;
    curves[2] = green;
    curves[3] = blue;
    DrawCurve(true);
    NotifyEnhanceDialog();
}

// Sets the master curve alone and disables the colour channel buttons; the other three curves keep
// their contents.
void UDlgCurve::SetCurve(const UCurve& master)
{
    fourCurves = 0;
    DrawCurve(false);
    curves[0] = master;
    DrawCurve(true);
    if (GetHandle()) {
        redChoice->EnableWindow(false);
        greenChoice->EnableWindow(false);
        blueChoice->EnableWindow(false);
    }
    NotifyEnhanceDialog();
}

void UDlgCurve::GetCurves(UCurve& master, UCurve& red, UCurve& green, UCurve& blue)
{
    master = curves[0];
    red = curves[1];
    green = curves[2];
    blue = curves[3];
}

void UDlgCurve::GetCurve(UCurve& master)
{
    master = curves[0];
}

// Reads into copies, so a file that cannot be opened or is bad leaves the dialog's curves as they
// were. It does not notify the enhancement dialog; CmLoad does that on success.
CurveFileRead UDlgCurve::LoadCurveFile(const std::string& path)
{
    UCurve read[kCurveFileCurves];
    for (int i = 0; i < kCurveFileCurves; ++i)
        read[i] = curves[i];
    int count = 0;
    const CurveFileRead result = ReadCurveFile(path, read, count);
    if (result == CurveFileRead::Ok)
        AfterLoad(read, count);
    return result;
}

// Takes over only the first count curves. Just the shown channel's table is rebuilt here; those of
// the other channels follow when SelectChannel draws them.
void UDlgCurve::AfterLoad(const UCurve* read, int count)
{
    DrawCurve(false);
    for (int i = 0; i < count; ++i)
        curves[i] = read[i];
    DrawCurve(true);
}

bool UDlgCurve::SaveCurveFile(const std::string& path)
{
    return WriteCurveFile(path, curves);
}

void UDlgCurve::CmLoad()
{
    TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, kCurveFilter, "", "*");
    TFileOpenDialog dialog(this, data, 0);
    // A cancelled dialog ends here without a message or a change.
    if (dialog.Execute() != IDOK)
        return;
    switch (LoadCurveFile(data.FileName)) {
    case CurveFileRead::Ok:
        NotifyEnhanceDialog();
        break;
    case CurveFileRead::CannotOpen:
        ShowErrorStr(kMsgErrorOpenFile, data.FileName.c_str());
        break;
    case CurveFileRead::Bad:
        ShowErrorStr(kMsgErrorReadFile, data.FileName.c_str());
        break;
    }
}

void UDlgCurve::CmSave()
{
    TOpenSaveDialog::TData data(OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kCurveFilter, "", "*");
    TFileSaveDialog dialog(this, data, 0);
    if (dialog.Execute() != IDOK)
        return;
    if (!SaveCurveFile(data.FileName))
        ShowErrorStr(kMsgErrorWriteFile, data.FileName.c_str());
}

// Switches the shown curve; numbers outside 0..3 are ignored. The old curve has to be erased while
// channel still names it, and the final draw rebuilds the new channel's table, which may be out of
// date after a load.
void UDlgCurve::SelectChannel(int32_t n)
{
    if (n < 0 || n > 3)
        return;
    DrawCurve(false);
    channel = n;
    checkedChannel = kIdCurveMaster + n;
    if (GetHandle()) {
        TClientDC dc(GetHandle());
        DrawInputBar(dc);
    }
    DrawCurve(true);
}

// Converts a client point to an input level (x) and an output level (y) by letting GDI map the
// graph onto levelCount units, with the negative height turning y upwards. On a graph 128 pixels
// wide with 256 levels, a point 64 pixels right of the origin gives 128. Clamping makes points in
// the margin count as the nearest edge level.
TPoint UDlgCurve::PointToLevels(const TPoint& point) const
{
    TPoint p = point;
    if (HDC dc = ::GetDC(GetHandle())) {
        ::SetMapMode(dc, MM_ANISOTROPIC);
        ::SetViewportOrgEx(dc, graphRect.left - 1, graphRect.bottom - 1, nullptr);
        ::SetWindowExtEx(dc, levelCount, levelCount, nullptr);
        ::SetViewportExtEx(dc, graphRect.Width(), -graphRect.Height(), nullptr);
        ::DPtoLP(dc, &p, 1);
        ::ReleaseDC(GetHandle(), dc);
    }
    return TPoint(Clamp255(p.x), Clamp255(p.y));
}

// The margin lets a drag overshoot the graph a little, so the levels at its edges stay easy to
// reach.
bool UDlgCurve::InActiveArea(const TPoint& point) const
{
    return graphRect.InflatedBy(kActiveMargin, kActiveMargin).Contains(point);
}

void UDlgCurve::DrawCurve(bool rebuild)
{
    if (!GetHandle())
        return;
    TClientDC dc(GetHandle());
    DrawCurve(dc, rebuild);
}

// Drawn by inverting, so that the same curve drawn twice is gone again.
void UDlgCurve::DrawCurve(HDC dc, bool rebuild)
{
    UCurve& curve = curves[channel];
    ULookupTable& table = displayTables[channel];
    if (rebuild)
        curve.BuildTable(table);
    const int width = graphRect.Width();
    if (width < 2)
        return;
    std::vector<int32_t> t(width);
    // The results serve as pixel heights above the bottom edge, one for each column of the graph.
    table.ResampleTo(t.data(), width, width);
    std::vector<POINT> line(width);
    for (int i = 0; i < width; ++i)
        line[i] = {graphRect.left + i, graphRect.bottom - 1 - t[i]};

    // With a black pen and brush this mode inverts the pixels beneath, for the line and the point
    // marks alike.
    const int oldRop = ::SetROP2(dc, R2_NOTXORPEN);
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
    ::Polyline(dc, line.data(), width);
    std::vector<POINT> marks(curve.PointCount());
    // The marks come from the curve's present points, not from the saved table, so an erase must
    // run before points are added, moved or removed.
    if (curve.SampleTableAtPoints(t.data(), width, marks.data())) {
        for (const POINT& m : marks) {
            const int x = graphRect.left + m.x;
            const int y = graphRect.bottom - 1 - m.y;
            ::Rectangle(dc, x - 1, y - 1, x + 3, y + 3);
        }
    }
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::SetROP2(dc, oldRop);
}

void UDlgCurve::DrawInputBar(HDC dc)
{
    const int width = barRect.Width();
    for (int i = 0; i < width; ++i) {
        // Spreads 256 levels over the bar: at a width of 128, column 64 shows level 128.
        int level = int(256.0 / width * i);
        if (level > 255)
            level = 255;
        // Each column needs its own pen, which is deselected again before it is deleted.
        HPEN pen = ::CreatePen(PS_SOLID, 1, ChannelColor(channel, level));
        HGDIOBJ old = ::SelectObject(dc, pen);
        ::MoveToEx(dc, barRect.left + i, barRect.top, nullptr);
        ::LineTo(dc, barRect.left + i, barRect.bottom);
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
    }
}

void UDlgCurve::DrawGrid(HDC dc)
{
    // Dotted pens work only at a width of one pixel.
    HPEN pen = ::CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, pen);
    // Three lines each way split the graph into quarters: a width of 258 puts them 64, 128 and 192
    // pixels from the left.
    const int sx = (graphRect.Width() - 2) / 4;
    const int sy = (graphRect.Height() - 2) / 4;
    for (int k = 1; k <= 3; ++k) {
        ::MoveToEx(dc, graphRect.left + k * sx, graphRect.top, nullptr);
        ::LineTo(dc, graphRect.left + k * sx, graphRect.bottom);
        ::MoveToEx(dc, graphRect.left, graphRect.top + k * sy, nullptr);
        ::LineTo(dc, graphRect.right, graphRect.top + k * sy);
    }
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

void UDlgCurve::EvPaint()
{
    TPaintDC dc(GetHandle());
    // The white ground has to be laid first, since inverting the curve over its own earlier image
    // would remove it.
    TRect white = graphRect.InflatedBy(1, 1);
    ::FillRect(dc, &white, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    DrawCurve(dc, true);
    DrawInputBar(dc);
    DrawGrid(dc);
    TRect border = graphRect.InflatedBy(3, 3);
    ::DrawEdge(dc, &border, EDGE_SUNKEN, BF_RECT);
}

void UDlgCurve::ShowLevels(const TPoint& levels)
{
    char text[16];
    // The unsigned format relies on PointToLevels having clamped both levels to 0..255.
    std::snprintf(text, sizeof text, "%u", unsigned(levels.x));
    inputText->SetText(text);
    std::snprintf(text, sizeof text, "%u", unsigned(levels.y));
    outputText->SetText(text);
}

void UDlgCurve::EvLButtonDown(UINT, TPoint point)
{
    DefaultProcessing();
    // Levels are never negative, so -1 marks a channel with no point placed by this press.
    for (POINT& p : lastPlaced)
        p = {-1, -1};
    if (!InActiveArea(point))
        return;
    // Capturing the mouse keeps the moves coming when the pointer leaves the window, so
    // EvMouseMove can notice a point being dragged out.
    if (!dragging)
        ::SetCapture(GetHandle());
    const TPoint levels = PointToLevels(point);
    draggingFirst = draggingLast = 0;
    DrawCurve(false);
    UCurve& curve = curves[channel];
    // The end points are tried first, so a press within 6 levels of one moves it instead of adding
    // a new point beside it.
    if (curve.HitFirst(levels.x, levels.y, kHitTolerance)) {
        curve.SetFirst(levels.x, levels.y);
        draggingFirst = 1;
    } else if (curve.HitLast(levels.x, levels.y, kHitTolerance)) {
        curve.SetLast(levels.x, levels.y);
        draggingLast = 1;
    } else {
        curve.AddPoint(levels.x, levels.y, false);
        // Remembered because EvMouseMove finds the dragged point again by its levels.
        lastPlaced[channel] = levels;
    }
    DrawCurve(true);
    dragging = 1;
    NotifyEnhanceDialog();
}

// Follows the pointer: it picks the cursor, shows the levels and, during a drag, moves the end
// point or placed point. Dragging a placed point out of the active area removes it and ends the
// drag, so moving back in does not pick it up again.
void UDlgCurve::EvMouseMove(UINT, TPoint point)
{
    DefaultProcessing();
    const TPoint levels = PointToLevels(point);
    if (!InActiveArea(point)) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
        if (dragging) {
            DrawCurve(false);
            curves[channel].RemovePoint(lastPlaced[channel]);
            DrawCurve(true);
            lastPlaced[channel] = {-1, -1};
            dragging = draggingFirst = draggingLast = 0;
            NotifyEnhanceDialog();
            ::ReleaseCapture();
        }
        return;
    }
    if (dragging)
        ::SetCursor(enhance_page::PickCursor());
    const ULookupTable& table = displayTables[channel];
    overCurve = 0;
    // Looks for a table entry within 6 levels of the pointer in both directions; at input level
    // 100 only the entries 94 to 106 can match.
    for (int32_t i = 0; i < levelCount && i < table.Count(); ++i) {
        if (std::abs(i - levels.x) <= kHitTolerance && std::abs(table.At(i) - levels.y) <= kHitTolerance) {
            overCurve = 1;
            break;
        }
    }
    if (!dragging)
        ::SetCursor(overCurve ? enhance_page::PickCursor() : ::LoadCursorA(nullptr, IDC_CROSS));
    ShowLevels(levels);
    if (!dragging)
        return;
    DrawCurve(false);
    UCurve& curve = curves[channel];
    if (draggingLast) {
        curve.SetLast(levels.x, levels.y);
    } else if (draggingFirst) {
        curve.SetFirst(levels.x, levels.y);
    } else {
        // A placed point is moved by taking it out at its last levels and adding it at the new
        // ones. This is why lastPlaced is updated after each move; with a stale value the old
        // point would stay behind.
        curve.RemovePoint(lastPlaced[channel]);
        curve.AddPoint(levels.x, levels.y, false);
    }
    DrawCurve(true);
    lastPlaced[channel] = levels;
    NotifyEnhanceDialog();
}

// The curve already holds the final position, so only the drag state and the capture are ended.
// The flags for the end points are reset by the next press.
void UDlgCurve::EvLButtonUp(UINT, TPoint)
{
    DefaultProcessing();
    if (dragging) {
        dragging = 0;
        ::ReleaseCapture();
        ::SetCursor(::LoadCursorA(nullptr, IDC_CROSS));
    }
}
