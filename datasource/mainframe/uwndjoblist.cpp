/*
 * Builds the job list window from the rectangles of a dialog template and keeps its thumbnails,
 * path, total and check marks in step with the jobs handed to it. SetupWindow creates the controls
 * and has to run before jobs are added, since AddJob does nothing while there is no strip. Each
 * thumbnail holds a job pointer and a one-based index; lookups go by the pointer, selection by the
 * index. Clicks leave through EvCommand to the main frame, and the window's state comes back
 * through SelectJob, RefreshJob and the setters.
 */
#include "uwndjoblist.h"

#include "bindings/ipm.h"
#include "job_name.h"
#include "jobs/job_manager.h"
#include "jobs/job_services.h"
#include "jobs/scan_job.h"
#include "local/dlgtemplate.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "tool_frame.h"
#include "tooltip.h"
#include "ubutton.h"
#include "uwndlist.h"
#include "uwndthumbnail.h"
#include "views_ids.h"

#include <cstdio>
#include <utility>

namespace {

// Template item that only supplies the box's rectangle; the button itself is created with the
// command id kScanToFile.
constexpr int kScanToFileItem = 3209;
constexpr int kSeparatorItems[3] = {3013, 3014, 3015};

constexpr int kTextMultiple = 22091;
constexpr int kTextBatch = 22092;
constexpr int kTextScanToFile = 22093;
constexpr int kTextTotalJobs = 22094;

constexpr int kTipJobRename = 24706;
constexpr int kTipJobDelete = 24707;
constexpr int kTipJobInfo = 24708;
constexpr int kTipJobDup = 24709;
constexpr int kTipMultipleScan = 24713;
constexpr int kTipBatchScan = 24714;

constexpr int kScanTypeKind = 9;
constexpr int kToggleKind = 3;
constexpr int kPushKind = 0;

constexpr int kRadioOff = 913;
constexpr int kRadioOn = 910;
constexpr int kBoxOff = 923;
constexpr int kBoxOn = 920;
constexpr int kBoxDisabled = 922;

struct JobButtonSpec {
    int id;
    int normalBitmap;
    int disabledBitmap;
    int tip;
    int32_t help;
};
// The order here is the order of jobButtons, and SetupWindow reads jobButtonCount rows, so table,
// array and count have to change together.
constexpr JobButtonSpec kJobButtons[4] = {
    {UWndJobList::kJobDuplicate, 630, 633, kTipJobDup, 2034},
    {UWndJobList::kJobFileOptions, 634, 637, kTipJobRename, 2035},
    {UWndJobList::kJobDelete, 642, 645, kTipJobDelete, 2036},
    {UWndJobList::kJobInfo, 638, 641, kTipJobInfo, 2037},
};

bool HostIsProcessingKit()
{
    return GetJobHost().GetHostKind() == kHostKindProcessingKit;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UWndJobList, TFrameWindow)
    EV_WM_KEYDOWN
END_RESPONSE_TABLE;

UWndJobList::UWndJobList(TWindow* parent, const char* caption)
    : TFrameWindow(parent, caption, nullptr, false, nullptr)
{
    // WS_CLIPCHILDREN keeps the tiled background from being painted over the child controls.
    Attr.Style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (GetOsClass() != 0)
        Attr.ExStyle |= WS_EX_DLGMODALFRAME;
}

UWndJobList::~UWndJobList() = default;

void UWndJobList::SetupWindow()
{
    TFrameWindow::SetupWindow();
    SetUpToolFrame(HWindow, kJobListIconId);

    UDialogTemplate layout;
    layout.LoadResource(kJobListTemplateId);
    // Looks up a control's place in the template. The rectangle starts at zero, so an id for which
    // nothing is filled in yields an empty one.
    auto itemRect = [&layout](int id) {
        RECT r{0, 0, 0, 0};
        layout.GetItemRect(id, r);
        return TRect(r.left, r.top, r.right, r.bottom);
    };
    UDialogMainFrame& frame = MainFrameServices();
    HFONT uiFont = frame.GetInterfaceFont();
    UTooltip* tooltip = frame.GetTooltip();
    ULocal local;
    // Registers a tooltip only when the main frame has one with a window handle. The temporary
    // text lives until AddTool returns, not longer.
    auto addTip = [&](HWND tool, int textId, int32_t helpTopic) {
        if (tooltip && tooltip->GetHandle())
            tooltip->AddTool(UToolInfo(HWindow, tool, local.Text(textId).c_str(), helpTopic));
    };

    // SetScanType relies on this order: index 0 is Multiple Scan, index 1 is Batch Scan.
    const struct {
        int id, text, tip;
        int32_t help;
    } scanTypes[2] = {{kMultipleScan, kTextMultiple, kTipMultipleScan, 2032}, {kBatchScan, kTextBatch, kTipBatchScan, 2033}};
    for (int i = 0; i < scanTypeCount; ++i) {
        const TRect r = itemRect(scanTypes[i].id);
        auto* button = new UButton(this, scanTypes[i].id, local.Text(scanTypes[i].text).c_str(), r.left, r.top,
                                   r.right, r.bottom, kScanTypeKind);
        button->edge3d = 0;
        button->normalBitmap = kRadioOff;
        button->pressedBitmap = kRadioOn;
        button->Create();
        button->SetFont(uiFont, true);
        addTip(*button, scanTypes[i].tip, scanTypes[i].help);
        scanTypeButtons[i] = button;
    }

    const TRect fileRect = itemRect(kScanToFileItem);
    scanToFileButton = new UButton(this, kScanToFile, local.Text(kTextScanToFile).c_str(), fileRect.left,
                                   fileRect.top, fileRect.right, fileRect.bottom, kToggleKind);
    scanToFileButton->edge3d = 0;
    scanToFileButton->normalBitmap = kBoxOff;
    scanToFileButton->pressedBitmap = kBoxOn;
    scanToFileButton->disabledBitmap = kBoxDisabled;
    scanToFileButton->Create();
    scanToFileButton->SetFont(uiFont, true);
    // In the processing kit the box is checked and then hidden, so the user cannot change it here.
    if (HostIsProcessingKit()) {
        scanToFileButton->SetCheck(1);
        scanToFileButton->ShowWindow(SW_HIDE);
    }

    // Both text lines are built alike, so the loop carries pointers to the members it fills.
    // UStatic takes a width and height, whereas UButton above takes the right and bottom edges.
    for (auto [text, id] : {std::pair{&pathText, int(kPathText)}, std::pair{&totalText, int(kTotalText)}}) {
        const TRect r = itemRect(id);
        *text = new UStatic(this, id, "", r.left, r.top, r.Width(), r.Height());
        (*text)->Create();
        (*text)->SetFont(uiFont, true);
    }

    for (int i = 0; i < jobButtonCount; ++i) {
        const JobButtonSpec& spec = kJobButtons[i];
        const TRect r = itemRect(spec.id);
        // The width is taken from the template height, which makes the button square: an item 60
        // wide and 24 high becomes 24 by 24.
        auto* button = new UButton(this, spec.id, "", r.left, r.top, r.left + r.Height(), r.bottom, kPushKind);
        button->normalBitmap = spec.normalBitmap;
        button->disabledBitmap = spec.disabledBitmap;
        button->Create();
        addTip(*button, spec.tip, spec.help);
        jobButtons[i] = button;
    }

    const TRect stripRect = itemRect(kStrip);
    strip = new UWndList(this, kStrip, "", stripRect.left, stripRect.top, stripRect.Width(), stripRect.Height());
    strip->Create();

    for (int i = 0; i < 3; ++i)
        separators[i] = itemRect(kSeparatorItems[i]);
}

// Draws the three separators saved by SetupWindow. Each uses just the left or top edge of its
// rectangle, so the template item's thickness has no effect.
void UWndJobList::Paint(TDC& dc, bool, TRect&)
{
    const TRect& vertical = separators[1];
    const TRect& horizontal = separators[0];
    const TRect& upper = separators[2];
    DrawEtchedLine(dc, vertical.left, vertical.top, vertical.left, vertical.bottom, true);
    DrawEtchedLine(dc, horizontal.left, horizontal.top, horizontal.right, horizontal.top, false);
    DrawEtchedLine(dc, upper.left, upper.top, upper.left, upper.bottom, true);
}

bool UWndJobList::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    // Returning true tells Windows that the background is done, so it is not erased again over the
    // texture.
    return true;
}

bool UWndJobList::EvCommand(UINT id, HWND, UINT)
{
    UDialogMainFrame& frame = MainFrameServices();
    // The strip reports a selection, not a plain command, so its zero-based index travels along as
    // the value. With nothing selected, or no strip yet, nothing is dispatched.
    if (id == UINT(kStrip)) {
        const int index = strip ? strip->GetSelectedIndex() : -1;
        if (index >= 0)
            frame.DispatchValueCommand(kStrip, index);
        return false;
    }
    return frame.DispatchCommand(int32_t(id)) != 0;
}

void UWndJobList::EvKeyDown(UINT key, UINT, UINT)
{
    // The Delete key sends the same command as the delete button, so both take the same path
    // through the dispatcher.
    if (key == VK_DELETE)
        MainFrameServices().DispatchCommand(kJobDelete);
}

// Any value other than kBatchScan counts as Multiple Scan, so exactly one of the two buttons ends
// up checked. The null tests allow calls before SetupWindow.
void UWndJobList::SetScanType(int32_t scanType)
{
    if (scanTypeButtons[0])
        scanTypeButtons[0]->SetCheck(scanType != kBatchScan ? 1 : 0);
    if (scanTypeButtons[1])
        scanTypeButtons[1]->SetCheck(scanType == kBatchScan ? 1 : 0);
}

void UWndJobList::SetScanToFile(int32_t flag)
{
    if (scanToFileButton)
        scanToFileButton->SetCheck(flag ? 1 : 0);
}

// Linear search by job address; the job itself is not read. Returns null when the strip does not
// exist or holds no thumbnail for the job.
UWndThumbnail* UWndJobList::FindThumbnail(const UScanJob* job) const
{
    if (!strip)
        return nullptr;
    for (int i = 0; i < strip->GetCount(); ++i) {
        UWndThumbnail* thumbnail = strip->GetItem(i);
        if (thumbnail && thumbnail->job == job)
            return thumbnail;
    }
    return nullptr;
}

void UWndJobList::AddJob(UScanJob* job)
{
    if (!strip)
        return;
    TRect square = strip->GetThumbnailArea();
    // Thumbnails are as wide as the strip's area is high.
    square.right = square.left + square.Height();
    auto* thumbnail = new UWndThumbnail(strip);
    // The thumbnail is created parked just outside the top left corner. With an area at left 4,
    // top 4 and height 80 it is placed at -80, -80 and measures 80 by 80, so it ends where the
    // client area begins.
    thumbnail->Attr.X = square.left - square.right;
    thumbnail->Attr.Y = square.top - square.bottom;
    thumbnail->Attr.W = square.Width();
    thumbnail->Attr.H = square.Height();
    thumbnail->Create();
    thumbnail->job = job;
    // Taken before Add, so the first thumbnail gets index 1.
    thumbnail->index = strip->GetCount() + 1;
    strip->Add(thumbnail);
    ShowTotal(strip->GetCount());
}

// Appends without emptying the strip, so reloading needs a Clear first or the jobs appear twice.
void UWndJobList::LoadJobs(UJobManager& jobs)
{
    for (int i = 0; i < jobs.Count(); ++i)
        AddJob(jobs.JobAt(i));
    SelectJob(jobs.GetCurrentJob());
}

void UWndJobList::RemoveJob(UScanJob* job)
{
    if (UWndThumbnail* thumbnail = FindThumbnail(job)) {
        strip->Remove(thumbnail);
        // Closes the gap in the numbering, which SelectJob depends on: after removing 2 from 1, 2,
        // 3 the old 3 becomes 2. The repaint shows the change, while the path line is left alone.
        for (int i = 0; i < strip->GetCount(); ++i) {
            UWndThumbnail* remaining = strip->GetItem(i);
            remaining->index = i + 1;
            RefreshJob(remaining->job, false, false);
        }
    }
    ShowTotal(strip ? strip->GetCount() : 0);
}

void UWndJobList::Clear()
{
    if (strip)
        strip->Clear();
}

void UWndJobList::SelectJob(UScanJob* job)
{
    UWndThumbnail* thumbnail = FindThumbnail(job);
    if (!thumbnail)
        return;
    // The strip counts from zero, the thumbnail from one.
    strip->SelectItem(thumbnail->index - 1);
    RefreshJob(job, true, false);
}

// Repaints one job's thumbnail and, with showPath, rewrites the path line, total and Scan To File
// box. Those are shared by the whole window, so showPath belongs to the selected job only. A job
// without a thumbnail changes nothing.
void UWndJobList::RefreshJob(UScanJob* job, bool showPath, bool erase)
{
    UWndThumbnail* thumbnail = job ? FindThumbnail(job) : nullptr;
    if (!thumbnail)
        return;
    // A parked thumbnail shows nothing; it is repainted when it comes into view.
    if (strip->IsInView(thumbnail)) {
        thumbnail->Invalidate(erase);
        thumbnail->UpdateWindow();
    }
    if (!showPath)
        return;
    std::string path = job->JobPath;
    // Ensures one separator before the file name: C:\scans becomes C:\scans\, and a path already
    // ending in a backslash stays as it is.
    if (path.empty() || path.back() != '\\')
        path += '\\';
    if (job->ScanToFile) {
        path += GetJobFileName(*job, !HostIsProcessingKit());
        ShowPath(path);
    }
    else {
        ShowPath("");
    }
    ShowTotal(strip->GetCount());
    SetScanToFile(job->ScanToFile);
}

void UWndJobList::RefreshAll(bool erase)
{
    if (!strip)
        return;
    const int selected = strip->GetSelectedIndex();
    for (int i = 0; i < strip->GetCount(); ++i) {
        // Only the selected job may write the path line; with a selection of -1 no job does.
        if (UWndThumbnail* thumbnail = strip->GetItem(i))
            RefreshJob(thumbnail->job, i == selected, erase);
    }
}

void UWndJobList::ShowPath(const std::string& text)
{
    if (!pathText)
        return;
    std::string shown = text;
    HDC dc = GetDC(HWindow);
    // Works on a copy, which is shortened to the width of the path control; the caller's text
    // stays whole.
    FitPathToWidth(dc, pathText->GetClientRect().Width(), shown);
    ReleaseDC(HWindow, dc);
    // Unchanged text is not set again, which spares a needless repaint.
    if (pathText->GetText() != shown)
        pathText->SetText(shown.c_str());
}

void UWndJobList::ShowTotal(int count)
{
    if (!totalText)
        return;
    char line[256];
    std::snprintf(line, sizeof line, "%s %d", ULocal().Text(kTextTotalJobs).c_str(), count);
    if (totalText->GetText() != line)
        totalText->SetText(line);
}
