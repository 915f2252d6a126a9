/*
 * Runs the enhancement dialog, which shows an original view beside two adjustable samples, with
 * tone and colour pages on tabs. SetupWindow copies the current job into three sample jobs, and
 * entry 0 is the copy that cancelling puts back. StorePages reads the pages into the current
 * sample's job and LoadPages fills the pages from one, so an edit runs through UpdateSamples,
 * which stores and then redraws. The samples have no windows of their own: DrawSample lends the
 * original's view other tables, draws through it and puts its state back. The ready flag holds
 * this path shut until set-up is done and while samples are being switched. With matchOnDraw set,
 * colour matching happens during drawing and the preview refresh waits for a timer.
 */
#include "dlgenhance.h"

#include "dlglevel.h"
#include "dlgscanstatus.h"
#include "helptopic.h"
#include "mainframe_services.h"
#include "preview_ids.h"
#include "utabcontrol.h"

#include "image/image.h"
#include "support/support.h"
#include "tone/lookup_table.h"

#include <algorithm>
#include <cmath>

namespace {

// In this control mode SourceImage passes true to GetPreviewImage for drawing, and CMYK and Lab
// jobs are matched on draw.
constexpr int kControlModeMatch = 1942;
// In this control mode CmOk compares the levels with the starting ones to decide whether
// AutoAdjust stays set.
constexpr int kControlModeFull = 1940;
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr int kTextProcessing = 21063;
constexpr int kCaptionKey = 22070;
constexpr int kTabHeight = 35;
// Used in place of kTabHeight when GetOsClass returns 0.
constexpr int kTabHeightWin32s = 30;
// Pixels above the tab control at which a moving pointer already ends a pick.
constexpr int kPickerMargin = 8;
// Help pages by tab position.
const int kHelpTopics[5] = {2024, 2025, 2028, 2026, 2027};
// The pages are made in the order levels, curves, balance, colour
// adjustment, neutralize.
const int kMakeOrder[5] = {UDlgEnhance::kTabLevels, UDlgEnhance::kTabCurves, UDlgEnhance::kTabBalance,
                           UDlgEnhance::kTabAdjust, UDlgEnhance::kTabNeutralize};

UDialogMainFrame& Frame()
{
    return MainFrameServices();
}

// The progress box of a long step, with a wait cursor.
struct ProcessingBox {
    // The box is a member, so the scope of the local ProcessingBox sets how long it lives. If
    // Create fails, the long step still runs with just the wait cursor.
    explicit ProcessingBox(TWindow* parent) : box(parent)
    {
        ::SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        // Both flags are set before Create, so they are in place when the window comes up.
        box.showProgressBar = 0;
        box.hideAbort = 1;
        if (box.Create()) {
            box.ShowStatus(1);
            box.SetTextById(kTextProcessing);
        }
    }
    UDlgScanStatus box;
};

void ClearAll(UHistogram (&h)[4])
{
    for (UHistogram& one : h)
        one.Clear();
}

// PtInRect leaves out the right and bottom edges: in a rectangle from 0 to 10, 9 is inside and 10
// is not.
bool InRect(const RECT& r, const TPoint& p)
{
    return PtInRect(&r, p) != 0;
}

// The job's frame is usable: a cut-out and a fitted view need a size.
bool HasFrameArea(const UScanJob& job)
{
    // The strict comparisons refuse inverted rectangles as well as empty ones.
    return job.ScanRect.right > job.ScanRect.left && job.ScanRect.bottom > job.ScanRect.top;
}

} // namespace

// Maps a menu command to the tab to open with; an unknown command falls back to the levels page.
int32_t EnhanceStartPage(int32_t command)
{
    switch (command) {
    case 1882: return UDlgEnhance::kTabLevels;
    case 1883: return UDlgEnhance::kTabCurves;
    case 1884: return UDlgEnhance::kTabBalance;
    case 1885: return UDlgEnhance::kTabAdjust;
    case 1886: return UDlgEnhance::kTabNeutralize;
    default: return UDlgEnhance::kTabLevels;
    }
}

// --- UWndSampleView --------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UWndSampleView, UWndView)
    EV_WM_LBUTTONDOWN
    EV_WM_LBUTTONUP
END_RESPONSE_TABLE

UWndSampleView::UWndSampleView(TWindow* parent) : UWndView(parent)
{
}

namespace {
// Passes 1 so that both samples are redrawn without touching the preview. The global dialog
// pointer is tested because a view may get mouse messages while no dialog is set.
void SamplesFollow()
{
    if (CurrentEnhanceDialog)
        CurrentEnhanceDialog->UpdateSamples(1);
}
} // namespace

void UWndSampleView::MouseMove(UINT keys, const TPoint& point)
{
    // The base class goes first in all three mouse handlers, so the samples are redrawn from the
    // viewport as the mouse left it.
    UWndView::MouseMove(keys, point);
    SamplesFollow();
}

void UWndSampleView::EvLButtonDown(UINT keys, const TPoint& point)
{
    UWndView::EvLButtonDown(keys, point);
    SamplesFollow();
}

void UWndSampleView::EvLButtonUp(UINT keys, const TPoint& point)
{
    UWndView::EvLButtonUp(keys, point);
    SamplesFollow();
}

// Draws the view's image into a rectangle of another window at this view's own scroll position.
// This is how the samples keep showing the same detail as the original.
void UWndSampleView::DrawInto(HDC dc, const RECT& d)
{
    TRect viewport;
    GetViewport(viewport);
    if (!DrawImage(dc, d.left, d.top, d.right, d.bottom, viewport.left, viewport.top))
        FillBackground(dc, TRect(d));
}

// Gives the image colour under a point in view coordinates, before the view's tables. On failure
// it returns false; where there is no image or the point is outside, colour is left white.
bool UWndSampleView::ColorAt(const TPoint& viewPoint, uint32_t& colour)
{
    colour = 0xFFFFFF;
    if (!image || !image->HasPixels())
        return false;
    const TPoint p = ViewToImage(viewPoint);
    // The image area's right and bottom edges are exclusive, so a point in the grey margin or just
    // past the frame gives no colour.
    if (p.x < imageArea.left || p.x >= imageArea.right || p.y < imageArea.top || p.y >= imageArea.bottom)
        return false;
    return image->GetPixelBlock(p.x, p.y, &colour, 1, 1, 0xFFFFFF);
}

// --- UDlgEnhance -----------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UDlgEnhance, UDialog)
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
    EV_WM_RBUTTONDOWN
    EV_WM_SETCURSOR
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdHistogram, CmHistogram)
    EV_BN_CLICKED(kIdReset, CmReset)
    EV_BN_CLICKED(kIdHelp, CmHelp)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_BN_CLICKED(IDC_ZOOM_IN, CmZoomIn)
    EV_BN_CLICKED(IDC_ZOOM_OUT, CmZoomOut)
    EV_BN_CLICKED(IDC_APPLY_TO_PREVIEW, CmApplyToPreview)
    EV_TCN_SELCHANGE(IDC_ENHANCE_TABS, TabSelChange)
    EV_WM_PAINT
    EV_WM_TIMER
    // Escape and the close box cancel as the Cancel button does.
    EV_COMMAND(IDCANCEL, CmCancel)
END_RESPONSE_TABLE

UDlgEnhance::UDlgEnhance(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), makePage(CreateEnhancePage)
{
    // The check box object is made before its window exists, and the parent window owns it, so
    // there is no delete here.
    applyCheckBox = new TCheckBox(this, IDC_APPLY_TO_PREVIEW);
}

UDlgEnhance::~UDlgEnhance()
{
    CloseHistogramDialog();
    // SetupWindow called SetupColorTransform for this dialog's job, so the frame is asked to
    // update its transform when the dialog goes.
    if (matchOnDraw)
        Frame().UpdateColorTransform();
}

void UDlgEnhance::CloseHistogramDialog()
{
    // Deleting null does nothing, and clearing the pointer makes repeated calls harmless;
    // CmHistogram calls this both before and after showing the dialog.
    delete histogramDialog;
    histogramDialog = nullptr;
}

void UDlgEnhance::SetApplyToPreview(int32_t on)
{
    // The flag is kept even while the check box has no window. SetupWindow calls this again with
    // the stored value to bring the box into line.
    applyToPreview = on;
    if (applyCheckBox->GetHandle())
        applyCheckBox->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

// The page accessors return null when the page is missing or is a plain blank dialog that lacks
// the interface, so callers test the result before using it.
UEnhanceLevelPage* UDlgEnhance::LevelPage() const
{
    return dynamic_cast<UEnhanceLevelPage*>(pages[kTabLevels]);
}
UEnhanceCurvePage* UDlgEnhance::CurvePage() const
{
    return dynamic_cast<UEnhanceCurvePage*>(pages[kTabCurves]);
}
UEnhanceBalancePage* UDlgEnhance::BalancePage() const
{
    return dynamic_cast<UEnhanceBalancePage*>(pages[kTabBalance]);
}
// The adjustment and neutralize tabs share one interface, hence the tab argument. It indexes pages
// directly and must be a valid tab.
UEnhanceAdjustPage* UDlgEnhance::AdjustPage(int tab) const
{
    return dynamic_cast<UEnhanceAdjustPage*>(pages[tab]);
}
// A second interface on the neutralize page, whose hue, saturation and lightness are reached
// through AdjustPage.
UEnhanceNeutralizePicker* UDlgEnhance::Picker() const
{
    return dynamic_cast<UEnhanceNeutralizePicker*>(pages[kTabNeutralize]);
}

// Chooses the preview variant. Drawing asks for the matched one throughout match mode, but
// histograms ask for the unmatched one when matchOnDraw is set, because ComputeHistograms then
// adds the base tables itself. Callers must handle null.
UImage* UDlgEnhance::SourceImage(bool forHistograms) const
{
    const bool matchMode = Frame().GetControlMode() == kControlModeMatch;
    return Frame().GetPreviewImage(forHistograms ? matchMode && !matchOnDraw : matchMode);
}

// Puts the job's inversion and the scanner's default gamma in front of table, changing it in
// place. With inversion and a gamma of 1.0, base[0] is 255, so the new entry 0 is the old
// table[255].
void UDlgEnhance::ComposeMatchBase(const UScanJob& job, ULookupTable& table) const
{
    ULookupTable base(256);
    if (job.IsImageInvert())
        base.Invert();
    const float gamma = Frame().GetScannerDefaultGamma(0);
    if (gamma != 1.0f) {
        ULookupTable curve(256);
        curve.SetGamma(gamma);
        base.ComposeWith(curve);
    }
    // table after base: t[i] = table[base[i]]
    ULookupTable composed = ComposeTables(base, table);
    table.Assign(composed);
}

// --- Set-up ----------------------------------------------------------------

void UDlgEnhance::SetupWindow()
{
    UDialog::SetupWindow();
    UScanJob* job = Frame().GetCurrentJob();
    static UScanJob noJob;
    if (!job)
        job = &noJob;

    // Tabs on the placeholder.
    const RECT tabArea = ControlClientRect(GetHandle(), IDC_TAB_AREA);
    // The tab control must have its window first, since it is the parent of the pages created
    // further down.
    tabs = new UTabControl(this, IDC_ENHANCE_TABS, tabArea.left, tabArea.top, tabArea.right - tabArea.left,
                           tabArea.bottom - tabArea.top);
    tabs->Attr.Style = WS_CHILD | WS_TABSTOP | TCS_FIXEDWIDTH | WS_CLIPSIBLINGS;
    tabs->Create();
    tabs->ShowWindow(SW_SHOW);
    SetApplyToPreview(applyToPreview);

    // Pages, each made without a module on the tab control.
    for (int tab : kMakeOrder)
        pages[tab] = tab == kTabLevels ? new UDlgLevel(tabs) : makePage(tab, tabs);
    for (int tab = 0; tab < pageCount; ++tab) {
        // The page factory may return null. A blank dialog fills the slot, so the loops and tab
        // changes below can use each entry untested.
        if (!pages[tab])
            pages[tab] = new UDialog(tabs, IDD_ENHANCE_BLANK_PAGE);
    }

    // Jobs without colour get the grey bitmaps on the three colour tabs, which TabSelChange also
    // refuses to open for them.
    const bool colourBitmaps = job->IsColor() && job->ScanMode != kModeGrayToCmykBw;
    const int32_t bitmaps[5] = {IDB_TAB_LEVELS, IDB_TAB_CURVES,
                                colourBitmaps ? IDB_TAB_NEUTRALIZE : IDB_TAB_NEUTRALIZE_GREY,
                                colourBitmaps ? IDB_TAB_ADJUST : IDB_TAB_ADJUST_GREY,
                                colourBitmaps ? IDB_TAB_BALANCE : IDB_TAB_BALANCE_GREY};
    std::copy(std::begin(bitmaps), std::end(bitmaps), tabs->tabBitmaps);
    zoomInButton = new TButton(this, IDC_ZOOM_IN);
    zoomOutButton = new TButton(this, IDC_ZOOM_OUT);
    CreateChildren();

    // A local object, so the progress box stays until SetupWindow returns.
    ProcessingBox progress(this);

    sampleCount = 3;
    // Decides for the whole dialog between one grey channel and master plus red, green and blue:
    // which curves are exchanged, which levels are reset and which tabs open.
    singleChannel = job->IsGray() || job->ScanMode == kModeGrayToCmykBw;
    const int controlMode = Frame().GetControlMode();
    // Must be settled before CutOutFrame and the histograms, since both read matchOnDraw to choose
    // their image.
    if (controlMode == kControlModeMatch && (job->IsCmyk() || job->IsLab())) {
        matchOnDraw = 1;
        Frame().SetupColorTransform(*job, true);
    }

    CutOutFrame(*job);

    // All three samples start equal. The rectangles come from consecutive control ids, so the ids
    // of the sample areas must stay in sequence.
    for (int i = 0; i < 3; ++i) {
        sampleJobs[i] = *job;
        sampleRects[i] = ControlClientRect(GetHandle(), IDC_SAMPLE_AREA_0 + i);
    }

    // The Original's view, fitted to its area at zoom 100.
    sampleView = new UWndSampleView(this);
    const RECT& area = sampleRects[0];
    sampleView->Attr.Style = WS_CHILD;
    sampleView->Attr.X = area.left;
    sampleView->Attr.Y = area.top;
    sampleView->Attr.W = area.right - area.left;
    sampleView->Attr.H = area.bottom - area.top;
    sampleView->Create();
    sampleView->backgroundColor = kLightGrey;
    ULookupTable red(256), green(256), blue(256);
    // When matching on draw, the original keeps its tables as constructed.
    if (!matchOnDraw)
        Frame().BuildDisplayTables(*job, red, green, blue, true, true, false);
    sampleView->SetTables(red, green, blue);
    sampleView->SetImage(image, 0);
    sampleView->SetScanMode(job->ScanMode);
    int32_t dpi = 30;
    if (imageArea.Width() > 0 && imageArea.Height() > 0) {
        // Dividing by 1200.0 turns frame units into inches, and the smaller resolution makes the
        // whole frame fit. For a 200 by 150 pixel area and a 2400 by 2400 frame, the two are 100
        // and 75, so 75 is used.
        dpi = std::min(int32_t((area.right - area.left) / (imageArea.Width() / 1200.0)),
                       int32_t((area.bottom - area.top) / (imageArea.Height() / 1200.0)));
    }
    // The conversion to int drops fractions, so a very large frame could give 0; the view gets at
    // least 1.
    sampleView->SetDisplayDpi(std::max(1, dpi));
    sampleView->SetImageArea(imageArea.left, imageArea.top, imageArea.right, imageArea.bottom);
    sampleView->ShowWindow(SW_SHOW);

    // Tab items and pages.
    const TRect tabWindow = tabs->GetWindowRect();
    const int osClass = GetOsClass();
    // A fifth of the control's width less a small allowance keeps the five tabs in one row: 500
    // pixels give 99 each, or 96 when the class is 0.
    const int tabWidth = tabWindow.Width() / 5 - (osClass == 0 ? 4 : 1);
    tabs->SetItemSize(TSize(tabWidth, osClass == 0 ? kTabHeightWin32s : kTabHeight));
    for (int i = 0; i < pageCount; ++i)
        tabs->Add("");
    TRect display(0, 0, tabWindow.Width(), tabWindow.Height());
    // With false, AdjustRect turns the control's window rectangle into the area left for the pages
    // below the tabs.
    tabs->AdjustRect(false, display);
    // The pages are created hidden in the same place, so changing tabs later only hides one and
    // shows another.
    for (UDialog* page : pages) {
        page->Create();
        page->ShowWindow(SW_HIDE);
        page->SetWindowPos(nullptr, display, SWP_NOACTIVATE | SWP_NOZORDER);
    }
    // The tabs from kTabNeutralize on are for colour only, so a single-channel job that asks for
    // one starts on the levels page.
    if (singleChannel && startPage >= kTabNeutralize)
        startPage = kTabLevels;
    startPage = std::clamp(startPage, 0, pageCount - 1);
    tabs->SetSel(startPage);
    pages[startPage]->ShowWindow(SW_SHOW);
    if (zoom <= zoomMin)
        zoomOutButton->EnableWindow(false);

    // The levels page's histograms.
    UHistogram histograms[4];
    // True asks for histograms without the job's own tone settings, so the levels page shows what
    // its settings will act on.
    ComputeHistograms(*job, true, histograms);
    if (UEnhanceLevelPage* levels = LevelPage()) {
        if (singleChannel)
            levels->SetHistogram(histograms[0]);
        else
            levels->SetHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    }

    // The pages are filled while ready is still 0, so an UpdateSamples call arriving meanwhile
    // returns at once instead of storing half-filled pages.
    LoadPages(*job);
    SetLocalizedCaption(kCaptionKey);
    CenterOnScreen();
    ready = 1;
    UpdateSamples(0);
}

// Sets image and imageArea for the view. The pointer is borrowed, either from the frame's preview
// or from frameImage, so it must be renewed whenever frameImage is replaced.
void UDlgEnhance::CutOutFrame(const UScanJob& job)
{
    // The image: the preview, cut out to a turned frame or for matching.
    const TRect frame = job.ScanRect;
    const bool hasFrame = HasFrameArea(job);
    // Image is pointed at the preview before the old cut-outs are released, so it is not left
    // pointing at a deleted one.
    image = SourceImage(false);
    imageArea = frame;
    frameImage.reset();
    unmatchedFrameImage.reset();
    // An upright frame without matching needs no copy: the preview is shown directly and imageArea
    // picks out the frame. If the cut-out fails, the same pair stays in use.
    if (image && hasFrame && (matchOnDraw || job.Rotation != 0.0f || job.FlipRotateID != kOrientNone)) {
        frameImage =
            image->CropRotated(frame.left, frame.top, frame.right, frame.bottom, job.Rotation, job.FlipRotateID);
        if (frameImage) {
            image = frameImage.get();
            imageArea = TRect(0, 0, frame.Width(), frame.Height());
            // A quarter turn swaps the sides: a frame 300 wide and 200 high becomes an area of 200
            // by 300.
            if (IsQuarterTurnOrientation(job.FlipRotateID))
                imageArea = TRect(0, 0, frame.Height(), frame.Width());
        }
        if (matchOnDraw) {
            // DrawSample matches after applying a sample's settings, so it needs an unmatched
            // cut-out of the same frame beside the one shown as the original.
            if (UImage* unmatched = Frame().GetPreviewImage(false))
                unmatchedFrameImage = unmatched->CropRotated(frame.left, frame.top, frame.right, frame.bottom,
                                                             job.Rotation, job.FlipRotateID);
        }
    }
    // Without a frame area nothing is shown: the view keeps its background.
    if (!hasFrame)
        image = nullptr;
}

// Fills out[0] with the grey or overall histogram and out[1] to out[3] with red, green and blue.
// With forPage the job's tone tables are left out; otherwise they are applied. The histograms are
// cleared first, so a missing image or empty frame leaves them empty.
void UDlgEnhance::ComputeHistograms(const UScanJob& job, bool forPage, UHistogram (&out)[4])
{
    ClearAll(out);
    UImage* source = SourceImage(true);
    const bool single = job.IsGray() || job.ScanMode == kModeGrayToCmykBw;
    if (!source || !source->HasPixels() || !HasFrameArea(job))
        return;
    const RECT frame = job.ScanRect;
    const double angle = job.Rotation;
    const bool matchMode = Frame().GetControlMode() == kControlModeMatch;
    if (single) {
        ULookupTable table(256);
        bool smooth = false;
        if (forPage) {
            if (job.IsImageInvert())
                table.Invert();
        } else {
            job.BuildGrayTable(table, job.IsImageInvert());
            // A table that stretches or squeezes levels leaves gaps and spikes: one that doubles
            // them puts nothing on odd levels. Smoothing hides this, while identity and inverse
            // only keep or mirror the counts and need none.
            smooth = !table.IsIdentityOrInverse();
        }
        source->GrayHistogramInFrame(out[0], frame, angle, false, table, table, table);
        if (smooth)
            out[0].Smooth();
        return;
    }
    ULookupTable red(256), green(256), blue(256);
    bool smooth[3] = {false, false, false};
    if (forPage) {
        bool gammaComposed = false;
        // No channel settings are involved here, so one base table is built and copied to green
        // and blue.
        if (matchOnDraw) {
            ComposeMatchBase(job, red);
            gammaComposed = Frame().GetScannerDefaultGamma(0) != 1.0f;
            green.Assign(red);
            blue.Assign(red);
        }
        // ComposeMatchBase has already put the inversion into the tables when matching on draw;
        // testing matchMode keeps it from being applied twice.
        if (job.IsImageInvert() && !matchMode) {
            red.Invert();
            green.Invert();
            blue.Invert();
        }
        std::fill(std::begin(smooth), std::end(smooth), gammaComposed);
    } else {
        job.BuildRgbTables(red, green, blue, job.IsImageInvert() && !matchMode);
        // The job's tables are built first because ComposeMatchBase puts the base in front of an
        // existing table.
        if (matchOnDraw) {
            ComposeMatchBase(job, red);
            ComposeMatchBase(job, green);
            ComposeMatchBase(job, blue);
        }
        smooth[0] = !red.IsIdentityOrInverse();
        smooth[1] = !green.IsIdentityOrInverse();
        smooth[2] = !blue.IsIdentityOrInverse();
    }
    // The overall histogram is the last of the four outputs but goes to out[0], the slot the
    // single-channel path also uses.
    source->AllHistogramsInFrame(out[1], out[2], out[3], out[0], frame, angle, false, red, green, blue);
    for (int c = 0; c < 3; ++c) {
        if (smooth[c])
            out[c + 1].Smooth();
    }
    // The overall histogram draws on all three channels, so one remapped channel is enough to need
    // smoothing.
    if (smooth[0] || smooth[1] || smooth[2])
        out[0].Smooth();
}

// --- Page protocol ---------------------------------------------------------

void UDlgEnhance::LoadPages(const UScanJob& job)
{
    // Pages that lack the interface are skipped, here and in StorePages, so the job's values for
    // them survive a load and store unchanged.
    if (UEnhanceLevelPage* levels = LevelPage())
        levels->SetLevels(job.Highlight, job.Shadow, job.Gamma, job.OutHighlight, job.OutShadow);
    if (UEnhanceCurvePage* curves = CurvePage()) {
        if (singleChannel)
            curves->SetCurve(job.MasterCurve);
        else
            curves->SetCurves(job.MasterCurve, job.RedCurve, job.GreenCurve, job.BlueCurve);
    }
    if (UEnhanceBalancePage* balance = BalancePage()) {
        int32_t values[9];
        // The page takes a flat array with tone running fastest: tone 2 on axis 1 is entry 2 + 3 *
        // 1 = 5. StorePages must unpack it the same way.
        for (int tone = 0; tone < 3; ++tone)
            for (int axis = 0; axis < 3; ++axis)
                values[tone + 3 * axis] = job.Balance.Value(tone, axis);
        balance->SetBalance(values, 1);
    }
    if (UEnhanceAdjustPage* adjust = AdjustPage(kTabAdjust))
        adjust->SetValues(job.Adjust.hue, job.Adjust.saturation, job.Adjust.lightness);
    if (UEnhanceAdjustPage* neutralize = AdjustPage(kTabNeutralize))
        neutralize->SetValues(job.Neutralize.hue, job.Neutralize.saturation, job.Neutralize.lightness);
}

// The counterpart of LoadPages. For a single channel it writes just the master curve and leaves
// the job's red, green and blue curves alone.
void UDlgEnhance::StorePages(UScanJob& job)
{
    if (UEnhanceLevelPage* levels = LevelPage())
        levels->GetLevels(job.Highlight, job.Shadow, job.Gamma, job.OutHighlight, job.OutShadow);
    if (UEnhanceCurvePage* curves = CurvePage()) {
        if (singleChannel)
            curves->GetCurve(job.MasterCurve);
        else
            curves->GetCurves(job.MasterCurve, job.RedCurve, job.GreenCurve, job.BlueCurve);
    }
    if (UEnhanceBalancePage* balance = BalancePage()) {
        int32_t values[9];
        balance->GetBalance(values);
        for (int tone = 0; tone < 3; ++tone)
            for (int axis = 0; axis < 3; ++axis)
                job.Balance.Value(tone, axis) = values[tone + 3 * axis];
    }
    if (UEnhanceAdjustPage* adjust = AdjustPage(kTabAdjust))
        adjust->GetValues(job.Adjust.hue, job.Adjust.saturation, job.Adjust.lightness);
    if (UEnhanceAdjustPage* neutralize = AdjustPage(kTabNeutralize))
        neutralize->GetValues(job.Neutralize.hue, job.Neutralize.saturation, job.Neutralize.lightness);
}

// Stores the pages, then redraws. Zero means a setting changed: the current sample is redrawn and
// may go on to the preview. Non-zero means the view moved: both samples are redrawn and the
// preview is left alone.
void UDlgEnhance::UpdateSamples(int32_t allSamples)
{
    if (!ready)
        return;
    StorePages(sampleJobs[currentSample]);
    if (allSamples == 0) {
        RedrawSample(currentSample, applyToPreview != 0);
        return;
    }
    RedrawSample(1, false);
    RedrawSample(2, false);
}

// Draws outside of painting, straight on the dialog's device context, so a change shows at once
// without invalidating the window.
void UDlgEnhance::RedrawSample(int index, bool apply)
{
    HDC dc = GetDC(GetHandle());
    DrawSample(dc, index, apply);
    ReleaseDC(GetHandle(), dc);
}

// --- Drawing ---------------------------------------------------------------

void UDlgEnhance::DrawSample(HDC dc, int index, bool apply)
{
    // Index 0 is refused because the original is a child window that paints itself; the samples
    // need that view to draw through.
    if (index <= 0 || index >= sampleCount || !sampleView)
        return;
    // The view's tables are kept here and restored below, or the original would take on the
    // sample's look at its next paint.
    ULookupTable keptRed(256), keptGreen(256), keptBlue(256);
    sampleView->GetTables(keptRed, keptGreen, keptBlue);
    const UScanJob& job = sampleJobs[index];
    ULookupTable red(256), green(256), blue(256);
    Frame().BuildDisplayTables(job, red, green, blue, true, true, false);
    if (matchOnDraw) {
        sampleView->SetColorMatch(1, &sampleJobs[index]);
        UImage* unmatched = unmatchedFrameImage ? unmatchedFrameImage.get() : Frame().GetPreviewImage(false);
        // An empty frame gets a null image, so the sample shows background as the original does.
        sampleView->SetImage(HasFrameArea(job) ? unmatched : nullptr, 0);
        ComposeMatchBase(job, red);
        ComposeMatchBase(job, green);
        ComposeMatchBase(job, blue);
    }
    sampleView->SetTables(red, green, blue);
    sampleView->DrawInto(dc, sampleRects[index]);
    if (matchOnDraw) {
        sampleView->SetColorMatch(0, nullptr);
        sampleView->SetImage(image, 0);
    }
    sampleView->SetTables(keptRed, keptGreen, keptBlue);
    // Callers pass apply only when index is the current sample, so the job copied below is the one
    // just drawn.
    if (!apply)
        return;
    if (UScanJob* current = Frame().GetCurrentJob())
        *current = sampleJobs[currentSample];
    RefreshPreview();
}

void UDlgEnhance::RefreshPreview()
{
    // The matched refresh is put off, so a run of quick edits leads to one refresh after the last
    // of them.
    if (matchOnDraw) {
        RestartPreviewTimer();
        return;
    }
    Frame().UpdatePreviewTables();
    Frame().UpdatePreviewImage(false);
    Frame().RefreshJob(Frame().GetCurrentJob(), false, false);
}

// Draws the sunken edge just outside the sample and, if selected, a red outline on it. Calling it
// with selected false paints the edge over the old red line, which SelectSample relies on.
void UDlgEnhance::DrawSampleFrame(HDC dc, const RECT& rect, bool selected)
{
    RECT r = rect;
    InflateRect(&r, 2, 2);
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_SOFT);
    if (!selected)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The null brush keeps Rectangle from filling the sample that has just been drawn.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    // The old pen goes back first, since a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void UDlgEnhance::EvPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetHandle(), &ps);
    // For index 0 DrawSample returns at once, so the original gets just its frame here.
    for (int i = 0; i < sampleCount; ++i) {
        DrawSample(dc, i, false);
        DrawSampleFrame(dc, sampleRects[i], i == currentSample);
    }
    EndPaint(GetHandle(), &ps);
}

void UDlgEnhance::SelectSample(int index)
{
    // With ready at 0, page changes caused by LoadPages cannot start a store and redraw in the
    // middle of the switch.
    ready = 0;
    // The old sample's settings must be saved before currentSample changes, or they would be lost
    // when the pages are loaded for the new one.
    StorePages(sampleJobs[currentSample]);
    HDC dc = GetDC(GetHandle());
    DrawSampleFrame(dc, sampleRects[currentSample], false);
    currentSample = index;
    LoadPages(sampleJobs[currentSample]);
    DrawSampleFrame(dc, sampleRects[currentSample], true);
    DrawSample(dc, index, applyToPreview != 0);
    ReleaseDC(GetHandle(), dc);
    ready = 1;
}

void UDlgEnhance::RestartPreviewTimer()
{
    // Each call starts the wait afresh, so the timer fires kPreviewTimerMs after the last change.
    KillTimer(kPreviewTimer);
    SetTimer(kPreviewTimer, kPreviewTimerMs);
}

void UDlgEnhance::EvTimer(UINT id)
{
    // Stops a second refresh from starting if another timer message is handled while one is
    // running.
    if (timerBusy)
        return;
    // The timer is stopped before the work, so each start leads to a single refresh.
    KillTimer(id);
    if (id != kPreviewTimer)
        return;
    timerBusy = 1;
    if (Frame().GetControlMode() == kControlModeMatch)
        Frame().ApplyColorMatchToPreview(false);
    Frame().UpdatePreviewTables();
    Frame().UpdatePreviewImage(false);
    Frame().RefreshJob(Frame().GetCurrentJob(), false, false);
    timerBusy = 0;
}

// --- Zoom, tabs, check box -------------------------------------------------

void UDlgEnhance::EnableZoomButtons(int32_t newZoom)
{
    // Takes the target zoom because zoom itself is not updated until the stepped redraw has
    // finished.
    zoomOutButton->EnableWindow(newZoom > zoomMin);
    zoomInButton->EnableWindow(newZoom < zoomMax);
}

void UDlgEnhance::CmZoomIn()
{
    if (zoom >= zoomMax)
        return;
    const int32_t newZoom = zoom + zoomStep;
    EnableZoomButtons(newZoom);
    lastZoomSteps.clear();
    // Zooms in small steps for a smooth effect. From 100 with a step of 50 it shows 110, 120, 130,
    // 140 and 150; the min keeps the last one from passing the target.
    for (int32_t z = zoom; z < newZoom;) {
        z = std::min(z + zoomStep / 5, newZoom);
        lastZoomSteps.push_back(z);
        sampleView->ZoomAtCenter(z);
        RedrawSample(1, false);
        RedrawSample(2, false);
    }
    zoom = newZoom;
}

void UDlgEnhance::CmZoomOut()
{
    if (zoom <= zoomMin)
        return;
    const int32_t newZoom = zoom - zoomStep;
    EnableZoomButtons(newZoom);
    lastZoomSteps.clear();
    // Unlike zooming in, this begins with the current zoom: from 150 with a step of 50 it shows
    // 150, 140, 130, 120, 110 and 100.
    for (int32_t z = zoom; z >= newZoom; z -= zoomStep / 5) {
        lastZoomSteps.push_back(z);
        sampleView->ZoomAtCenter(z);
        RedrawSample(1, false);
        RedrawSample(2, false);
    }
    zoom = newZoom;
}

void UDlgEnhance::TabSelChange()
{
    const int sel = tabs->GetSel();
    // For a single channel the selection goes back to the page still showing. startPage holds the
    // open page throughout, not just the first one.
    if (singleChannel && sel >= kTabNeutralize) {
        tabs->SetSel(startPage);
        return;
    }
    if (sel < 0 || sel >= pageCount)
        return;
    pages[startPage]->ShowWindow(SW_HIDE);
    startPage = sel;
    pages[startPage]->ShowWindow(SW_SHOW);
}

void UDlgEnhance::CmApplyToPreview()
{
    // Switching on copies the current sample to the frame's job; switching off puts back the job
    // as it was at opening. The preview is refreshed either way, and the sample keeps its
    // settings.
    SetApplyToPreview(!applyToPreview);
    UScanJob* current = Frame().GetCurrentJob();
    if (applyToPreview) {
        StorePages(sampleJobs[currentSample]);
        if (current)
            *current = sampleJobs[currentSample];
    } else if (current) {
        *current = sampleJobs[0];
    }
    RefreshPreview();
}

// --- Buttons ---------------------------------------------------------------

void UDlgEnhance::CmReset()
{
    // Resets just the page that is open; the UpdateSamples call at the end stores the new values
    // in the current sample.
    switch (startPage) {
    case kTabLevels:
        if (UEnhanceLevelPage* levels = LevelPage()) {
            ChannelValues h, s, g, oh, os;
            // The present values are read first, so channels outside the list below are handed
            // back unchanged.
            levels->GetLevels(h, s, g, oh, os);
            const int colour[4] = {kChannelRed, kChannelGreen, kChannelBlue, kChannelMaster};
            const int gray[1] = {kChannelGray};
            const int* channels = singleChannel ? gray : colour;
            for (int i = 0; i < (singleChannel ? 1 : 4); ++i) {
                h.At(channels[i]) = 255, s.At(channels[i]) = 0, g.At(channels[i]) = 100;
                oh.At(channels[i]) = 255, os.At(channels[i]) = 0;
            }
            levels->SetLevels(h, s, g, oh, os);
        }
        break;
    case kTabCurves:
        if (UEnhanceCurvePage* curves = CurvePage()) {
            const UCurve identity;
            if (singleChannel)
                curves->SetCurve(identity);
            else
                curves->SetCurves(identity, identity, identity, identity);
        }
        break;
    case kTabBalance:
        if (UEnhanceBalancePage* balance = BalancePage()) {
            const int32_t zeros[9] = {};
            balance->SetBalance(zeros, 1);
        }
        break;
    default:
        // Adjustment and neutralize are both handled here, since AdjustPage serves either tab.
        if (UEnhanceAdjustPage* adjust = AdjustPage(startPage)) {
            const UAdjust2 defaults;
            adjust->SetValues(defaults.hue, defaults.saturation, defaults.lightness);
        }
        break;
    }
    UpdateSamples(0);
}

void UDlgEnhance::CmHelp()
{
    OpenHelpTopic(kHelpTopics[std::clamp(startPage, 0, 4)]);
}

void UDlgEnhance::CmHistogram()
{
    UHistogram histograms[4];
    {
        // The inner block ends the progress box before the histogram dialog is shown and waits for
        // the user.
        ProcessingBox progress(this);
        CloseHistogramDialog();
        histogramDialog = new UDlgHistogram(this, IDD_HISTOGRAM);
        // False applies the current sample's settings, so these histograms show the result rather
        // than the input.
        ComputeHistograms(sampleJobs[currentSample], false, histograms);
        if (singleChannel)
            histogramDialog->SetHistogram(histograms[0]);
        else
            histogramDialog->SetHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    }
    histogramDialog->Execute();
    CloseHistogramDialog();
}

void UDlgEnhance::CmOk()
{
    UScanJob& chosen = sampleJobs[currentSample];
    // If ready is 0 the pages may not hold this sample's values, so they are not stored.
    if (ready)
        StorePages(chosen);
    if (Frame().GetControlMode() == kControlModeFull) {
        const UScanJob& start = sampleJobs[0];
        const int colour[4] = {kChannelRed, kChannelGreen, kChannelBlue, kChannelMaster};
        const int gray[1] = {kChannelGray};
        const int* channels = singleChannel ? gray : colour;
        bool changed = false;
        for (int i = 0; i < (singleChannel ? 1 : 4); ++i) {
            const int c = channels[i];
            // Input highlight, shadow and gamma are compared with the job at opening; a difference
            // in one channel is enough to turn AutoAdjust off.
            changed |= chosen.Highlight.At(c) != start.Highlight.At(c) || chosen.Shadow.At(c) != start.Shadow.At(c) ||
                       chosen.Gamma.At(c) != start.Gamma.At(c);
        }
        if (changed)
            chosen.AutoAdjust = 0;
    }
    // Copied after the AutoAdjust decision so that the frame's job receives it too.
    if (UScanJob* current = Frame().GetCurrentJob())
        *current = chosen;
    if (!applyToPreview)
        Frame().RefreshControls(true);
    // A pending refresh is dropped so that it does not run after the dialog has closed.
    KillTimer(kPreviewTimer);
    CloseWindow(IDOK);
}

void UDlgEnhance::CmCancel()
{
    // Undoes whatever live preview has written to the frame's job during the session.
    if (UScanJob* current = Frame().GetCurrentJob())
        *current = sampleJobs[0];
    KillTimer(kPreviewTimer);
    CloseWindow(IDCANCEL);
}

// --- Picking ---------------------------------------------------------------

int UDlgEnhance::SampleAt(const TPoint& point) const
{
    // Starts at 1 because the original cannot be chosen; 0 therefore means that no sample was hit.
    for (int i = 1; i < sampleCount; ++i) {
        if (InRect(sampleRects[i], point))
            return i;
    }
    return 0;
}

void UDlgEnhance::StartPicker()
{
    UEnhanceNeutralizePicker* picker = Picker();
    if (!picker)
        return;
    const RECT& r = sampleRects[currentSample];
    // The pointer is moved onto the sample because EvMouseMove ends a pick near the tab control,
    // where the user has just been working.
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(GetHandle(), &centre);
    SetCursorPos(centre.x, centre.y);
    picking = 1;
    picked = 0;
    savedPickColor = picker->GetPickedColor();
    ::SetCursor(ViewCursor(IDC_CURSOR_HIGHLIGHT));
    if (UEnhanceAdjustPage* neutralize = AdjustPage(kTabNeutralize)) {
        // The old values are saved for EndPicking and the page is set to defaults, so the user
        // picks from a sample without neutralizing.
        neutralize->GetValues(savedPickValues.hue, savedPickValues.saturation, savedPickValues.lightness);
        const UAdjust2 defaults;
        neutralize->SetValues(defaults.hue, defaults.saturation, defaults.lightness);
    }
    UpdateSamples(0);
}

bool UDlgEnhance::ReadPick(const TPoint& point)
{
    UEnhanceNeutralizePicker* picker = Picker();
    if (!picker || !sampleView)
        return false;
    const RECT& r = sampleRects[currentSample];
    uint32_t colour = 0;
    // Both samples are drawn with the view's scroll position, so an offset from the sample's
    // corner is also a valid point in the view.
    if (!sampleView->ColorAt(TPoint(point.x - r.left, point.y - r.top), colour))
        return false;
    UScanJob& job = sampleJobs[currentSample];
    // Neutralizing is cleared so that the tables hold the other settings and the picked colour
    // does not depend on an earlier pick.
    job.Neutralize = UAdjust2();
    ULookupTable tables[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job.BuildRgbTables(tables[0], tables[1], tables[2], false);
    if (Frame().GetControlMode() != kControlModeMatch) {
        for (int c = 0; c < 3; ++c)
            Frame().ApplyMonitorGamma(c, tables[c]);
    }
    // Red is in the low byte, then green, then blue: 0x204060 gives red 0x60, green 0x40 and blue
    // 0x20, each passed through its own table.
    const int red = tables[0].At(colour & 0xFF) & 0xFF;
    const int green = tables[1].At((colour >> 8) & 0xFF) & 0xFF;
    const int blue = tables[2].At((colour >> 16) & 0xFF) & 0xFF;
    picker->SetPickedColor(uint32_t(RGB(red, green, blue)));
    return true;
}

// Ends a pick. With restore the colour and values saved by StartPicker come back, colour first so
// that the exact values have the last word; without it the new colour stays.
void UDlgEnhance::EndPicking(bool restore)
{
    if (restore) {
        if (UEnhanceNeutralizePicker* picker = Picker())
            picker->SetPickedColor(savedPickColor);
        // Many triples share a colour (hue 10, saturation 20 comes back as
        // hue 11): the page gets the very triple it had.
        if (UEnhanceAdjustPage* neutralize = AdjustPage(kTabNeutralize)) {
            UAdjust2 shown;
            neutralize->GetValues(shown.hue, shown.saturation, shown.lightness);
            if (!(shown == savedPickValues)) {
                neutralize->SetValues(savedPickValues.hue, savedPickValues.saturation, savedPickValues.lightness);
                UpdateSamples(0);
            }
        }
    }
    pickButtonDown = 0;
    picking = 0;
}

void UDlgEnhance::EvLButtonDown(UINT, const TPoint& point)
{
    const int index = SampleAt(point);
    // During a pick a click on the other sample does not switch, so the saved values still belong
    // to the current sample when the pick ends.
    if (index && index != currentSample && !picking) {
        SelectSample(index);
        return;
    }
    if (index && startPage == kTabNeutralize && picking) {
        pickButtonDown = 1;
        if (ReadPick(point))
            picked = 1;
        return;
    }
    // A click outside both samples gives up the pick.
    if (!index && picking)
        EndPicking(true);
}

void UDlgEnhance::EvMouseMove(UINT, const TPoint& point)
{
    if (!picking)
        return;
    POINT screen = point;
    ::ClientToScreen(GetHandle(), &screen);
    const TRect tabWindow = tabs->GetWindowRect();
    // Screen y grows downwards, so this means close to the tabs or below. With their top at 400, y
    // 392 goes on picking and 393 ends it.
    if (screen.y > tabWindow.top - kPickerMargin) {
        EndPicking(true);
        return;
    }
    // Dragging with the button down keeps reading colours, so the picker follows the pointer
    // inside the sample.
    if (pickButtonDown && InRect(sampleRects[currentSample], point))
        ReadPick(point);
}

void UDlgEnhance::EvLButtonUp(UINT, const TPoint& point)
{
    if (!pickButtonDown)
        return;
    // The pick is kept only if the button is released over the current sample and the press had
    // read a colour; otherwise the old values return.
    EndPicking(!InRect(sampleRects[currentSample], point) || !picked);
}

void UDlgEnhance::EvRButtonDown(UINT, const TPoint&)
{
    if (picking)
        EndPicking(true);
}

bool UDlgEnhance::EvSetCursor(HWND, UINT, UINT)
{
    if (!picking)
        return DefaultProcessing() != 0;
    ::SetCursor(ViewCursor(IDC_CURSOR_HIGHLIGHT));
    // Returning true stops further handling, which would otherwise put the ordinary cursor back.
    return true;
}
