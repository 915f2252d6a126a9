/*
 * Draws one cell of the job strip in layers: EvEraseBkgnd lays the texture and the frame picture,
 * two child labels show number and size, and Paint adds the cut of the preview and the outline.
 * SetupWindow takes the positions from a dialog template, and until it has run there are no
 * labels, no renderer and an empty imageArea. The renderer is fed an image, a scan mode and three
 * tables, then paints into this window's own DC. The job and the index are set from outside and
 * read afresh at each paint.
 */
#include "uwndthumbnail.h"

#include "job_strip_ids.h"
#include "image/image.h"
#include "jobs/job_services.h"
#include "jobs/scan_job.h"
#include "local/dlgtemplate.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "tone/lookup_table.h"
#include "uwndezview.h"
#include "views_ids.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr COLORREF kLightGray = RGB(192, 192, 192);
constexpr COLORREF kOutlineRed = RGB(255, 0, 0);
constexpr int kMaxLabelHeight = 9;

// Paint calls this every time, so an equal text is left alone; setting it again would repaint the
// label with each paint. A label that is null or has no window is skipped.
void SetLabel(TStatic* label, const std::string& text)
{
    if (label && label->GetHandle() && label->GetText() != text)
        label->SetText(text);
}

// Each table c becomes c[T[i]].
void PassThrough(const ULookupTable& first, ULookupTable& table)
{
    table.Assign(ComposeTables(first, table));
}

} // namespace

DEFINE_RESPONSE_TABLE1(UWndThumbnail, TWindow)
    EV_WM_LBUTTONDOWN
    EV_WM_ERASEBKGND
    EV_WM_LBUTTONDBLCLK
END_RESPONSE_TABLE;

UWndThumbnail::UWndThumbnail(TWindow* parent, const char* title, TModule* module) : TWindow(parent, title, module)
{
    // The labels repaint only with a new text or when the strip moves the thumbnail.
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    SetBkgndColor(kLightGray);
}

UWndThumbnail::~UWndThumbnail() = default;

void UWndThumbnail::GetWindowClass(WNDCLASSA& wndClass)
{
    TWindow::GetWindowClass(wndClass);
    // Windows sends WM_LBUTTONDBLCLK only to classes with this style; without it EvLButtonDblClk
    // would not run.
    wndClass.style |= CS_DBLCLKS;
}

void UWndThumbnail::SetupWindow()
{
    TWindow::SetupWindow();

    LOGFONTA font{};
    ULocal().GetDialogFont(font);
    // A negative height counts the character height, so the larger number is the smaller font: 11
    // gives max(-11, -9) = -9, while 8 stays at -8.
    font.lfHeight = std::max(-std::abs(font.lfHeight), LONG(-kMaxLabelHeight));
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    // A control uses the font handle it is given without copying it, so the font is kept in a
    // member.
    labelFont = std::make_unique<TFont>(font);

    TRect inner = GetClientRect();
    inner.left += marginX;
    inner.top += marginY;
    inner.right -= marginX;
    inner.bottom -= marginY;
    UDialogTemplate layout;
    layout.LoadResource(kThumbnailTemplateId);
    auto mapped = [&](int id) {
        // Starts empty, so an item the mapping leaves untouched yields an empty rectangle;
        // DrawJobImage skips an empty imageArea.
        RECT r{0, 0, 0, 0};
        layout.MapItemRect(id, r, inner);
        return TRect(r.left, r.top, r.right, r.bottom);
    };
    imageArea = mapped(kThumbnailImageItem);
    auto makeLabel = [&](int item) {
        const TRect r = mapped(item);
        auto* label = new TStatic(this, 0, "", r.left, r.top, r.Width(), r.Height());
        // The base SetupWindow has already created the children known to it, so a label added now
        // needs its own Create.
        label->Create();
        label->SetFont(*labelFont, true);
        return label;
    };
    indexLabel = makeLabel(kThumbnailIndexItem);
    sizeLabel = makeLabel(kThumbnailSizeItem);

    renderer = new UWndEZView(this);
    // The renderer gets no window from its parent's set-up; it serves as a drawing helper through
    // DrawFrameImage.
    renderer->EnableAutoCreate(false);
    renderer->backgroundColor = kLightGray;
    renderer->Attr.X = imageArea.left;
    renderer->Attr.Y = imageArea.top;
    renderer->Attr.W = imageArea.Width();
    renderer->Attr.H = imageArea.Height();
}

// A quarter turn keeps the centre and exchanges the sides. A ScanRect of (0, 0, 100, 40) gives
// left (0 + 100 + 0 - 40) / 2 = 30 and top (0 + 40 + 0 - 100) / 2 = -30, so the frame is (30, -30,
// 70, 70), still centred on (50, 20). Coordinates may thus turn negative.
TRect UWndThumbnail::FrameToDraw(const UScanJob& job)
{
    const RECT& f = job.ScanRect;
    if (!job.IsQuarterTurn())
        return TRect(f.left, f.top, f.right, f.bottom);
    const int left = (f.left + f.right + f.top - f.bottom) / 2;
    const int top = (f.top + f.bottom + f.left - f.right) / 2;
    return TRect(left, top, left + (f.bottom - f.top), top + (f.right - f.left));
}

void UWndThumbnail::Paint(TDC& dc, bool erase, TRect& rect)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", int(index));
    SetLabel(indexLabel, number);
    if (job)
        SetLabel(sizeLabel, job->FormatImageSize());
    DrawJobImage(dc);
    DrawOutline(dc);
}

void UWndThumbnail::DrawJobImage(HDC dc)
{
    UDialogMainFrame& frame = MainFrameServices();
    const int mode = frame.GetControlMode();
    const bool matching = mode == kControlColorMatch;
    UImage* image = frame.GetPreviewImage(matching);
    if (!job || !renderer || imageArea.IsEmpty() || !image || !image->HasPixels())
        return;
    bool matched = matching;
    if (matching) {
        // The matched copy holds the current job's colour settings only.
        UScanJob* current = frame.GetCurrentJob();
        // With no current job to compare with, the plain preview is used as well.
        if (!current || frame.JobColorSettingsDiffer(*job, *current)) {
            image = frame.GetPreviewImage(false);
            matched = false;
        }
    }
    renderer->SetImage(image, 0);
    renderer->SetScanMode(job->ScanMode);

    ULookupTable red(256), green(256), blue(256);
    frame.BuildDisplayTables(*job, red, green, blue, true, true, false);
    if (matching && matched) {
        // For these jobs the matched copy is shown as it is, so identity tables replace the ones
        // just built.
        if (job->IsCmyk() || job->IsLab()) {
            red.SetIdentity();
            green.SetIdentity();
            blue.SetIdentity();
        }
    }
    else if (matching) {
        // The plain preview stands in for the matched copy, so the job's inversion and the
        // scanner's default gamma go in front of the display tables. A gamma of 1 changes nothing
        // and is left out.
        ULookupTable first(256);
        if (job->IsImageInvert())
            first.Invert();
        const float gamma = frame.GetScannerDefaultGamma(0);
        if (gamma != 1.0f) {
            ULookupTable curve(256);
            curve.SetGamma(gamma);
            first.ComposeWith(curve);
        }
        PassThrough(first, red);
        PassThrough(first, green);
        PassThrough(first, blue);
    }
    renderer->SetTables(red, green, blue);
    const TRect f = FrameToDraw(*job);
    renderer->DrawFrameImage(dc, imageArea.left, imageArea.top, imageArea.right, imageArea.bottom, f.left, f.top,
                             f.right, f.bottom, job->Rotation, job->FlipRotateID);
}

// An unselected thumbnail gets its outline in the background's gray, which wipes out an earlier
// red one without a repaint.
void UWndThumbnail::DrawOutline(HDC dc)
{
    TRect r = GetClientRect();
    r.left += marginX - 2;
    // Rectangle leaves out its right edge: with marginX 4 and a client 100 wide, r runs from 2 to
    // 97 and the last column drawn is 96.
    r.right -= marginX - 2 + 1;
    r.top += marginY;
    r.bottom -= marginY;
    HPEN pen = CreatePen(PS_SOLID, 1, selected ? kOutlineRed : kLightGray);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    // The pen must be out of the DC before DeleteObject, which fails on a selected pen.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void UWndThumbnail::SetSelected(int32_t flag)
{
    // Kept even without a window, so the first Paint shows the right colour.
    selected = flag;
    if (!HWindow)
        return;
    HDC dc = GetDC(HWindow);
    DrawOutline(dc);
    ReleaseDC(HWindow, dc);
}

bool UWndThumbnail::EvEraseBkgnd(HDC dc)
{
    const TRect client = GetClientRect();
    // The texture continues the strip's: its origin is our place in the strip.
    POINT origin{0, 0};
    if (Parent && Parent->GetHandle())
        MapWindowPoints(HWindow, Parent->GetHandle(), &origin, 1);
    TileBitmapResource(dc, client, IDB_TEXTURE, origin.x, origin.y);
    const RECT inner{client.left + marginX, client.top + marginY, client.right - marginX, client.bottom - marginY};
    DrawDibResourceInRect(dc, inner, kThumbnailFrameBitmap, true, kLightGray);
    return true;
}

// The selection is not changed here; the parent gets the click in its own coordinates. A click at
// (5, 7) in a thumbnail placed at (0, 120) arrives there as (5, 127).
void UWndThumbnail::EvLButtonDown(UINT keys, TPoint point)
{
    DefaultProcessing();
    if (!Parent || !IsWindow(Parent->GetHandle()))
        return;
    MapWindowPoints(HWindow, Parent->GetHandle(), &point, 1);
    Parent->SendMessage(WM_LBUTTONDOWN, keys, MAKELPARAM(point.x, point.y));
}

void UWndThumbnail::EvLButtonDblClk(UINT keys, TPoint point)
{
    if (!job)
        return;
    MainFrameServices().DispatchCommand(job->ScanToFile ? kCmdJobFileOptions : kCmdJobInfo);
}
