// The job list window under the private display over a test main frame that
// records what the window dispatches: its layout, its commands, the Delete
// key, the jobs' thumbnails as jobs are added, removed and selected, and the
// current job's output path.
#include "image_model.h"
#include "job_test_services.h"
#include "job_list_window.h"
#include "jobs/job_manager.h"
#include "local_texts.h"
#include "recording_frame.h"
#include "skin_test.h"
#include "tooltip.h"
#include "ubutton.h"
#include "uwndjoblist.h"
#include "uwndlist.h"
#include "uwndthumbnail.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using skin_test::Pump;

// Tests the job list window by sending it messages and reading its controls, while the recording
// frame supplies the jobs and logs each command the window dispatches. A test adds its jobs and
// sets the host kind or tooltip first, then calls Make(), which builds the window from that state.
// From there it clicks, selects or calls the window directly, and compares captions, thumbnails or
// frame.log. The captions and tips expected below come from this text table, which LocalTextsFile
// puts in place for the fixture's lifetime.
constexpr char kTexts[] =
    "DlgJobMultiple          Multiple Scan\n"
    "DlgJobBatch             Batch Scan\n"
    "DlgJobScanToFile        Scan To File\n"
    "DlgJobTotalJobs         Jobs in the list:\n"
    "TipJobRename            Options\n"
    "TipJobDelete            Delete\n"
    "TipJobInfo              Info\n"
    "TipJobDup               Duplicate\n"
    "TipMultipleScan         Multiple\n"
    "TipBatchScan            Batch\n";

class JobListWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        SetCursorPos(0, 0);
        // The host kind for all tests but the processing kit one, which sets 1 before Make(); with
        // 4 the Scan To File box is visible.
        host.hostKind = 4;
    }
    // Closes the window while the frame and the jobs it was built on still exist.
    void TearDown() override { window.reset(); }

    // The window at the template's client size, made once the test has set
    // the host kind; the jobs are those of the test main frame.
    UWndJobList& Make()
    {
        window = ShowJobList(frame.jobs);
        EXPECT_NE(window, nullptr);
        // Handles the messages left over from showing the window, so that the checks see it
        // settled.
        Pump();
        return *window;
    }
    UScanJob* AddJob(const char* path, const char* name, bool toFile)
    {
        UScanJob* job = frame.AddJob(TRect(600, 600, 2400, 1800));
        job->JobPath = path;
        job->JobName = name;
        job->ScanToFile = toFile ? 1 : 0;
        return job;
    }
    static TRect PlaceIn(const TWindow& parent, HWND child)
    {
        RECT r;
        GetWindowRect(child, &r);
        // A null source means screen coordinates. The count of 2 converts both corners, as a RECT
        // is laid out like two points.
        MapWindowPoints(nullptr, parent.GetHandle(), reinterpret_cast<POINT*>(&r), 2);
        return TRect(r.left, r.top, r.right, r.bottom);
    }
    // Sent rather than posted, so the click has been handled when this returns. The button-up
    // carries no MK_LBUTTON, because the button is no longer down by then.
    static void Click(HWND control)
    {
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }
    // Usable only after Make(), and only for an id the window really has.
    std::string Text(int id) const { return window->ChildWithId(id)->GetWindowText(); }

    LocalTextsFile texts{kTexts};
    TestHost host;
    URecordingMainFrame frame;
    std::unique_ptr<UWndJobList> window;
};

TEST_F(JobListWindow, ControlsSitOnTheTemplatesRectangles)
{
    AddJob("C:\\scans", "a.tif", false);
    UWndJobList& w = Make();
    EXPECT_EQ(w.GetClientRect(), TRect(0, 0, 377, 163));
    const struct {
        int id;
        TRect place;
    } cases[] = {
        {1970, TRect(52, 3, 222, 15)},    {1971, TRect(52, 18, 222, 30)},   {3200, TRect(52, 38, 372, 148)},
        {1223, TRect(5, 9, 41, 45)},      {1224, TRect(5, 45, 41, 81)},     {1225, TRect(5, 81, 41, 117)},
        {1222, TRect(5, 117, 41, 153)},   {3202, TRect(52, 149, 372, 163)}, {3208, TRect(244, 3, 364, 15)},
        {2046, TRect(244, 18, 364, 30)},
    };
    for (const auto& c : cases) {
        TWindow* child = w.ChildWithId(c.id);
        ASSERT_NE(child, nullptr) << c.id;
        EXPECT_EQ(PlaceIn(w, child->GetHandle()), c.place) << c.id;
    }
    // Each separator is two pixels thick, here rows 33 and 34. Right and bottom edges are
    // exclusive, and this one runs to 378, one past the client width of 377.
    EXPECT_EQ(w.separators[0], TRect(48, 33, 378, 35));
    EXPECT_EQ(w.separators[1], TRect(47, 0, 49, 163));
    EXPECT_EQ(w.separators[2], TRect(232, 0, 234, 34));
    EXPECT_EQ(Text(1970), "Multiple Scan");
    EXPECT_EQ(Text(2046), "Scan To File");
    const DWORD style = DWORD(GetWindowLongA(w.GetHandle(), GWL_STYLE));
    // Masks out all but three style bits and expects a minimise box alone: no maximise box and no
    // sizing border.
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), DWORD(WS_MINIMIZEBOX));
    HMENU system = GetSystemMenu(w.GetHandle(), FALSE);
    for (UINT item : {SC_CLOSE, SC_MAXIMIZE, SC_SIZE, SC_MOVE})
        EXPECT_TRUE(GetMenuState(system, item, MF_BYCOMMAND) & MF_GRAYED) << item;
}

TEST_F(JobListWindow, ButtonsCarryTheirTipsAndHelpTopicsAndTheWindowItsIcon)
{
    skin_test::Parent owner;
    ASSERT_TRUE(owner.Create());
    // The tooltip has to be in the frame before Make(), so that the controls can register their
    // tips while the window is being built.
    frame.tooltip = new UTooltip(&owner);
    frame.tooltip->Create();
    AddJob("", "a.tif", false);
    UWndJobList& w = Make();
    const struct {
        int id;
        const char* text;
        int32_t topic;
    } cases[] = {{1970, "Multiple", 2032}, {1971, "Batch", 2033}, {1223, "Duplicate", 2034},
                 {1224, "Options", 2035},  {1222, "Delete", 2036}, {1225, "Info", 2037}};
    // The tool the tooltip would show for the mouse resting on a control.
    auto tipOver = [&](int id) {
        const HWND tool = w.ChildWithId(id)->GetHandle();
        MSG msg{tool, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), 0, {}};
        // The message holds the point twice: client coordinates in its parameter and, after the
        // conversion, screen coordinates in pt.
        msg.pt = {3, 3};
        ClientToScreen(tool, &msg.pt);
        frame.tooltip->RelayEvent(msg);
        return frame.tooltip->PendingTool();
    };
    for (const auto& c : cases) {
        const UToolInfo* tip = tipOver(c.id);
        ASSERT_NE(tip, nullptr) << c.id;
        EXPECT_EQ(tip->text, c.text);
        EXPECT_EQ(tip->helpTopic, c.topic);
    }
    // Neither the Scan To File box nor the strip has a tip.
    for (int id : {2046, 3200})
        EXPECT_EQ(tipOver(id), nullptr) << id;
    EXPECT_NE(w.SendMessage(WM_GETICON, ICON_BIG, 0), 0);
    // The owner is local and goes away at the end of this body, before TearDown runs. So the frame
    // drops its tooltip pointer and the window is closed here, while the owner still exists.
    frame.tooltip = nullptr;
    window.reset();
}

TEST_F(JobListWindow, EveryClickBecomesACommandForTheDispatcher)
{
    AddJob("", "a.tif", true);
    AddJob("", "b.tif", false);
    UWndJobList& w = Make();
    for (int id : {1970, 1971, 2046, 1223, 1224, 1222, 1225})
        Click(w.ChildWithId(id)->GetHandle());
    // Delete acts like a click on 1222, while the letter A does nothing. Seven clicks and two keys
    // thus make eight commands, with 1222 logged twice.
    w.SendMessage(WM_KEYDOWN, VK_DELETE, 0);
    w.SendMessage(WM_KEYDOWN, 'A', 0);
    UDispatchLog expected;
    for (int id : {1970, 1971, 2046, 1223, 1224, 1222, 1225, 1222})
        expected.push_back(UDispatchedCommand::Plain(id));
    EXPECT_EQ(frame.log, expected);

    // The strip: a click on another thumbnail once, nothing for the
    // selected one; a double click on a file job asks for its options.
    frame.log.clear();
    UWndThumbnail* second = w.strip->GetItem(1);
    // The first press selects the thumbnail and logs its zero-based index 1; the second finds it
    // already selected and logs nothing.
    second->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    second->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    // The first job scans to a file, so its double click logs 1224. It does not move the
    // selection: the current job is still the second one afterwards.
    w.strip->GetItem(0)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(30, 30));
    EXPECT_EQ(frame.log, (UDispatchLog{UDispatchedCommand::Value(3200, 1), UDispatchedCommand::Plain(1224)}));
    EXPECT_EQ(frame.jobs.GetCurrentJob(), frame.jobs.JobAt(1));

    // A notification without a selection sends nothing.
    frame.log.clear();
    // Removing the selected thumbnail leaves the strip without a selection, which is the state the
    // direct EvCommand call needs.
    w.strip->Remove(w.strip->GetItem(1));
    w.EvCommand(3200, w.strip->GetHandle(), 1);
    EXPECT_TRUE(frame.log.empty());
}

TEST_F(JobListWindow, ScanTypeAndScanToFileFollowThePrograms)
{
    AddJob("", "a.tif", false);
    UWndJobList& w = Make();
    const struct {
        int scanType;
        bool multiple, batch;
    } cases[] = {{1970, true, false}, {1971, false, true}, {0, true, false}, {1972, true, false}};
    // Only 1971 checks the batch button. 0 and 1972 are neither of the two buttons' ids and end up
    // as multiple scan.
    for (const auto& c : cases) {
        w.SetScanType(c.scanType);
        EXPECT_EQ(w.scanTypeButtons[0]->IsChecked(), c.multiple) << c.scanType;
        EXPECT_EQ(w.scanTypeButtons[1]->IsChecked(), c.batch) << c.scanType;
    }
    w.SetScanToFile(1);
    EXPECT_TRUE(w.scanToFileButton->IsChecked());
    w.SetScanToFile(0);
    EXPECT_FALSE(w.scanToFileButton->IsChecked());
    EXPECT_TRUE(w.scanToFileButton->IsWindowVisible());
}

TEST_F(JobListWindow, RemovingAJobRenumbersTheRestAndCountsThem)
{
    UScanJob* first = AddJob("", "a.tif", false);
    UScanJob* second = AddJob("", "b.tif", false);
    UScanJob* third = AddJob("", "c.tif", false);
    UWndJobList& w = Make();
    EXPECT_EQ(Text(3208), "Jobs in the list: 3");
    w.RemoveJob(second);
    EXPECT_EQ(w.FindThumbnail(second), nullptr);
    ASSERT_NE(w.FindThumbnail(third), nullptr);
    // A thumbnail's index counts from 1 and closes the gap: the third job's drops from 3 to 2, and
    // the label follows. The strip's own selected index, checked further down, counts from 0.
    EXPECT_EQ(w.FindThumbnail(third)->index, 2);
    EXPECT_EQ(w.FindThumbnail(third)->GetIndexLabel()->GetText(), "2");
    EXPECT_EQ(Text(3208), "Jobs in the list: 2");
    w.SelectJob(third);
    EXPECT_FALSE(w.FindThumbnail(first)->IsSelected());
    EXPECT_TRUE(w.FindThumbnail(third)->IsSelected());

    // A job without a thumbnail only updates the total.
    UScanJob stranger;
    // None of these three calls may disturb the list: two thumbnails remain and the third job, at
    // position 1, stays selected.
    w.RemoveJob(&stranger);
    w.RefreshJob(&stranger, true, true);
    w.SelectJob(&stranger);
    EXPECT_EQ(w.strip->GetCount(), 2);
    EXPECT_EQ(w.strip->GetSelectedIndex(), 1);

    w.Clear();
    EXPECT_EQ(w.strip->GetCount(), 0);
    w.AddJob(first);
    // The total counts thumbnails and not the manager's jobs: the frame still holds three jobs,
    // but after Clear() only one has been added back.
    EXPECT_EQ(Text(3208), "Jobs in the list: 1");
}

TEST_F(JobListWindow, PathShowsTheFolderAndFileOfTheSelectedJob)
{
    const std::string longFolder = "C:\\one\\two\\three\\four\\five\\six\\seven\\eight\\nine\\ten\\eleven\\twelve\\"
                                   "thirteen\\fourteen\\fifteen\\sixteen\\seventeen\\eighteen";
    const struct {
        const char* path;
        const char* name;
        bool toFile;
        std::string shown;
    } cases[] = {
        {"C:\\scans", "page.tif", true, "C:\\scans\\page.tif"},
        {"C:\\scans\\", "page.tif", true, "C:\\scans\\page.tif"},
        {"", "page.tif", true, "\\page.tif"},
        {"C:\\scans", "page.tif", false, ""},
    };
    for (const auto& c : cases)
        AddJob(c.path, c.name, c.toFile);
    AddJob(longFolder.c_str(), "last.tif", true);
    UWndJobList& w = Make();
    for (int i = 0; i < 4; ++i) {
        w.SelectJob(frame.jobs.JobAt(i));
        EXPECT_EQ(Text(3202), cases[i].shown) << i;
        EXPECT_EQ(w.scanToFileButton->IsChecked(), cases[i].toFile) << i;
    }
    w.SelectJob(frame.jobs.JobAt(4));
    const std::string shortened = Text(3202);
    // A path too long for the label loses its middle. The drive stays in front, and the last nine
    // characters are still the backslash and the whole file name.
    EXPECT_NE(shortened.find("\\..."), std::string::npos) << shortened;
    EXPECT_EQ(shortened.substr(0, 3), "C:\\");
    EXPECT_EQ(shortened.substr(shortened.size() - 9), "\\last.tif");
    // Compared with the folder alone, so the text must be shorter even before the file name is
    // counted.
    EXPECT_LT(shortened.size(), longFolder.size());
}

TEST_F(JobListWindow, WithTheProcessingKitAsHostNamesLoseTheirExtension)
{
    host.hostKind = 1;
    AddJob("C:\\scans", "page.tif", true);
    AddJob("C:\\scans", "notes.jpeg", true);
    UWndJobList& w = Make();
    // With this host the box keeps its checked state but is hidden.
    EXPECT_TRUE(w.scanToFileButton->IsChecked());
    EXPECT_FALSE(w.scanToFileButton->IsWindowVisible());
    EXPECT_EQ(Text(3202), "C:\\scans\\page");
    w.SelectJob(frame.jobs.JobAt(1));
    // Only the three-letter extension is dropped here: "page.tif" is shown as "page", while
    // "notes.jpeg" stays whole.
    EXPECT_EQ(Text(3202), "C:\\scans\\notes.jpeg");
}

TEST_F(JobListWindow, RefreshingRepaintsThumbnailsAndShowsTheSelectedPath)
{
    UScanJob* first = AddJob("C:\\a", "one.tif", true);
    UScanJob* second = AddJob("C:\\b", "two.tif", true);
    UWndJobList& w = Make();
    ASSERT_TRUE(w.strip->SelectItem(1));
    // Bigger frames: every size label is out of date until the repaint.
    for (UScanJob* job : {first, second})
        job->ScanRect = TRect(0, 0, 12000, 12000);
    // Changing a job's rectangle does not touch its thumbnail; the size label keeps the old text
    // until something refreshes it.
    EXPECT_NE(w.FindThumbnail(first)->GetSizeLabel()->GetText(), first->FormatImageSize());
    w.RefreshAll(false);
    for (UScanJob* job : {first, second})
        EXPECT_EQ(w.FindThumbnail(job)->GetSizeLabel()->GetText(), job->FormatImageSize());
    EXPECT_EQ(Text(3202), "C:\\b\\two.tif");

    first->ScanRect = TRect(0, 0, 1200, 1200);
    w.RefreshJob(first, false, true);
    EXPECT_EQ(w.FindThumbnail(first)->GetSizeLabel()->GetText(), first->FormatImageSize());
    // Refreshing the first job updates its label but leaves the path alone, because the second job
    // is the selected one.
    EXPECT_EQ(Text(3202), "C:\\b\\two.tif");
}

} // namespace
