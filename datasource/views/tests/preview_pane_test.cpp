// The preview pane in a window under the private display, over a test main
// frame that records the commands and applies the frame commands to its
// jobs. Gestures are posted as mouse messages; timers are sent, not waited
// for. The view shows 600 x 400 pixels at 100 dpi: a pixel is 12 units.
#include "colour_header.h"
#include "image_model.h"
#include "local_texts.h"
#include "tooltip.h"
#include "recording_frame.h"
#include "skin_test.h"
#include "ubutton.h"
#include "uwndpopupmenu.h"
#include "uwndpreviewview.h"
#include "uwndruler.h"

#include <cmath>
#include <string>

namespace {

// At 100 dpi the view spans 600 x 12 = 7200 by 400 x 12 = 4800 units, so a bed of that size fills
// it exactly at actual size. The expected command values below rest on these three constants
// together.
constexpr int kViewWidth = 600;
constexpr int kViewHeight = 400;
constexpr int kUnit = 12;  // 1/1200 inch per view pixel

using Cmd = UDispatchedCommand;

// The four numbers are edges in image units, not a corner and a size, so they compare directly
// with a job's ScanRect.
Cmd RectCmd(int id, int l, int t, int r, int b)
{
    return Cmd::Rect(id, TRect(l, t, r, b));
}
Cmd RecordCmd(int id, std::vector<int32_t> values)
{
    return Cmd::Record(id, values.data(), int(values.size()));
}
constexpr auto AngleCmd = Cmd::Angle;
constexpr auto ValueCmd = Cmd::Value;
constexpr auto PlainCmd = Cmd::Plain;

// The text serves the failure messages only; the comparison itself is done by Same. A kind without
// a payload falls to the default case and prints just its id.
std::string Describe(const Cmd& c)
{
    std::string s = std::to_string(c.id);
    switch (c.kind) {
    case Cmd::kRect:
        s += " rect(" + std::to_string(c.rect.left) + "," + std::to_string(c.rect.top) + "," +
             std::to_string(c.rect.right) + "," + std::to_string(c.rect.bottom) + ")";
        break;
    case Cmd::kAngle: s += " angle " + std::to_string(c.angle); break;
    case Cmd::kValue: s += " value " + std::to_string(c.value); break;
    case Cmd::kRecord:
        s += " record";
        for (int v : c.record)
            s += " " + std::to_string(v);
        break;
    default: break;
    }
    return s;
}

// GCC 12 reports a false overlap in the standard library's inlined string
// concatenation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string Describe(const std::vector<Cmd>& list)
{
    std::string s;
    for (const Cmd& c : list)
        s += "[" + Describe(c) + "] ";
    return s;
}
#pragma GCC diagnostic pop

// The order of the commands counts as well as their content. Comparing the sizes first also keeps
// want[i] within bounds when the pane sent more commands than expected.
bool Same(const std::vector<Cmd>& got, const std::vector<Cmd>& want)
{
    if (got.size() != want.size())
        return false;
    for (size_t i = 0; i < got.size(); ++i) {
        Cmd a = got[i], b = want[i];
        // Angles come out of trigonometry, so a difference below 0.05 degrees passes: the rotate
        // drag gives atan(100 / 250) = 21.801 against the table's 21.80. Overwriting the angle in
        // the local copy leaves the id and the kind to the exact comparison that follows, and the
        // recorded log unchanged.
        if (a.kind == Cmd::kAngle && b.kind == Cmd::kAngle && std::fabs(a.angle - b.angle) < 0.05f)
            a.angle = b.angle;
        if (!(a == b))
            return false;
    }
    return true;
}

// A uniform RGB image of the whole view's area at 100 dpi.
std::unique_ptr<UImage> UniformImage(int r, int g, int b, int width = kViewWidth, int height = kViewHeight)
{
    RawImageHeader h = ColourHeader(width, height, 100);
    auto image = std::make_unique<UImage>();
    if (!image->Create(h))
        return nullptr;
    // The buffer takes its length from the header's bytesPerLine, not from width x 3, and starts
    // zeroed, so bytes past the last pixel have a defined value.
    std::vector<uint8_t> line(size_t(h.bytesPerLine));
    for (int x = 0; x < width; ++x) {
        // Pixels are interleaved, three bytes each in the order red, green, blue; pixel 2 starts
        // at byte 6. One line is built once and written to every row.
        line[size_t(x) * 3] = uint8_t(r);
        line[size_t(x) * 3 + 1] = uint8_t(g);
        line[size_t(x) * 3 + 2] = uint8_t(b);
    }
    for (int y = 0; y < height; ++y)
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    return image;
}

// Builds a pane with known geometry before each test: one upright current job, a preview area, a
// white image and no running outline timer. Tests change the job or the frame's fields directly
// and then send messages to the pane, reading the results from the recording frame.
class PreviewPane : public skin_test::DisplayTest {
protected:
    void SetUp() override
    {
        // The parent has to hold the 600 x 400 view plus the ruler strips, placed 10 pixels in
        // from its corner.
        parent.Attr.W = 700;
        parent.Attr.H = 500;
        DisplayTest::SetUp();
        // A skip inside the base SetUp returns from that function only, so without this check the
        // pane would be created with no display to show it.
        if (IsSkipped())
            return;
        frame.bed = TRect(0, 0, kViewWidth * kUnit, kViewHeight * kUnit);
        frame.previewRect = TRect(600, 600, 6600, 4200);
        current = frame.AddJob(TRect(1200, 1200, 2400, 2400));
        pane = new UWndPreviewView(&parent);
        // The tests take the ruler strip's thickness from the system's scroll bar metric and use
        // it in both directions, so the view begins at (ruler, ruler) in the pane. Adding it to
        // the pane's size leaves exactly 600 x 400 for the view.
        ruler = GetSystemMetrics(SM_CXHSCROLL);
        pane->Attr.X = 10;
        pane->Attr.Y = 10;
        pane->Attr.W = kViewWidth + ruler;
        pane->Attr.H = kViewHeight + ruler;
        ASSERT_TRUE(pane->Create());
        // The timer belongs to the window, so it can be stopped only once Create has succeeded.
        // Left running, it could move the outline's pattern between two pixel reads; tests that
        // need a tick send WM_TIMER themselves.
        pane->KillTimer(kOutlineTimer);
        pane->SetDisplayDpi(100);
        pane->SetImageArea(frame.bed.left, frame.bed.top, frame.bed.right, frame.bed.bottom);
        image = UniformImage(255, 255, 255);
        // The fixture's unique_ptr keeps the image, and the pane works with the plain pointer, so
        // the image has to live as long as the pane may draw from it.
        pane->SetPreviewImage(image.get(), 0);
        pane->Invalidate(true);
        // UpdateWindow has the pending paint handled at once, so the first test step meets a drawn
        // view without a message loop.
        pane->UpdateWindow();
    }
    void TearDown() override
    {
        // The cursor's clip rectangle and the mouse capture lie outside the pane's own fields. A
        // gesture broken off by a failed assertion could leave either in force for the next test.
        ClipCursor(nullptr);
        ReleaseCapture();
    }
    // A view point for a pixel position inside the view rectangle.
    TPoint At(int x, int y) const { return TPoint(ruler + x, ruler + y); }
    // The message is sent, not queued, so the pane's handler has finished when this returns and
    // the log can be checked on the next line.
    void Mouse(UINT message, UINT keys, TPoint p)
    {
        pane->SendMessage(message, keys, MAKELPARAM(p.x, p.y));
    }

    URecordingMainFrame frame;
    // Points at the first job in the frame's list and is valid only while that job stays there;
    // the gesture test fetches it again after deleting jobs.
    UScanJob* current = nullptr;
    UWndPreviewView* pane = nullptr;
    std::unique_ptr<UImage> image;
    int ruler = 0;
};

// --- Gestures -----------------------------------------------------------------

struct Step {
    UINT message;  // WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP; 0 takes the capture away
    UINT keys;
    int x, y;      // view pixels
};

// One row of the gesture table. The rows are filled by position, so a row that sets the angle must
// also spell out previewAfter and editable before it.
struct Gesture {
    const char* name;
    int32_t tool;
    std::vector<Step> steps;
    std::vector<Cmd> commands;
    // The default equals the area each case starts with, so a row that leaves it out also checks
    // that the gesture did not touch the preview area.
    TRect previewAfter{600, 600, 6600, 4200};
    int32_t editable = 1;
    float angle = 0.0f;
};

constexpr UINT kDown = WM_LBUTTONDOWN;
constexpr UINT kMove = WM_MOUSEMOVE;
constexpr UINT kUp = WM_LBUTTONUP;
// The held button and modifier keys travel in the message's key flags, so Shift and Ctrl drags
// need no real keyboard state.
constexpr UINT kDrag = MK_LBUTTON;
constexpr UINT kShift = MK_LBUTTON | MK_SHIFT;
constexpr UINT kCtrl = MK_LBUTTON | MK_CONTROL;

// The current frame is (1200, 1200)-(2400, 2400): view pixels 100 to 200;
// the preview area (600, 600)-(6600, 4200): pixels 50 to 550, 50 to 350.
const Gesture kGestures[] = {
    {"rubber band from empty bed, accepted at 120 x 120 inside the area",
     1820,
     {{kDown, MK_LBUTTON, 300, 250}, {kMove, kDrag, 309, 259}, {kMove, kDrag, 310, 260}, {kMove, kDrag, 320, 270},
      {kUp, 0, 320, 270}},
     {AngleCmd(1228, 0.0f), RectCmd(1226, 3600, 3000, 3720, 3120), RectCmd(1226, 3600, 3000, 3840, 3240),
      RectCmd(1227, 3600, 3000, 3840, 3240)}},
    {"8 pixels left of the left edge resizes it",
     1820,
     {{kDown, MK_LBUTTON, 92, 150}, {kMove, kDrag, 80, 150}, {kUp, 0, 80, 150}},
     {RectCmd(1226, 960, 1200, 2400, 2400), RectCmd(1227, 960, 1200, 2400, 2400)}},
    {"9 pixels left of the left edge starts a rubber band",
     1820,
     {{kDown, MK_LBUTTON, 91, 150}, {kMove, kDrag, 101, 160}, {kUp, 0, 101, 160}},
     {AngleCmd(1228, 0.0f), RectCmd(1226, 1092, 1800, 1212, 1920), RectCmd(1227, 1092, 1800, 1212, 1920)}},
    {"Shift on a corner keeps the proportions",
     1820,
     {{kDown, kShift, 200, 200}, {kMove, kShift, 230, 260}, {kUp, MK_SHIFT, 230, 260}},
     // ratio 1: the drag to (2760, 3120) keeps the narrower side, 1560
     {RectCmd(1226, 1200, 1200, 2760, 2760), RectCmd(1227, 1200, 1200, 2760, 2760)}},
    {"a Shift rubber band is square",
     1820,
     {{kDown, kShift, 400, 250}, {kMove, kShift, 420, 260}, {kUp, MK_SHIFT, 420, 260}},
     {AngleCmd(1228, 0.0f), RectCmd(1226, 4800, 3000, 5040, 3240), RectCmd(1227, 4800, 3000, 5040, 3240)}},
    {"a frame moved past the left edge stays there at its size",
     1820,
     {{kDown, MK_LBUTTON, 150, 150}, {kMove, kDrag, 40, 150}, {kUp, 0, 40, 150}},
     {RectCmd(1226, 0, 1200, 1200, 2400), RectCmd(1227, 0, 1200, 1200, 2400)}},
    {"the new-frame tool makes a job only beyond 120 x 120, then selects the move tool",
     1821,
     {{kDown, MK_LBUTTON, 300, 200}, {kMove, kDrag, 310, 210}, {kMove, kDrag, 311, 211}, {kMove, kDrag, 320, 220},
      {kUp, 0, 320, 220}},
     {RectCmd(1221, 3600, 2400, 3732, 2532), RectCmd(1226, 3600, 2400, 3840, 2640),
      RectCmd(1227, 3600, 2400, 3840, 2640), PlainCmd(1820)}},
    {"the new-frame tool releasing a small band only selects the move tool",
     1821,
     {{kDown, MK_LBUTTON, 300, 200}, {kMove, kDrag, 310, 210}, {kUp, 0, 310, 210}},
     {PlainCmd(1820)}},
    {"a preview-area edge drag is stored, then 1227 and 1019",
     1820,
     {{kDown, MK_LBUTTON, 550, 300}, {kMove, kDrag, 500, 300}, {kUp, 0, 500, 300}},
     {RectCmd(1227, 1200, 1200, 2400, 2400), ValueCmd(1019, 0)},
     {600, 600, 6000, 4200}},
    {"the preview area stays while it is not editable",
     1820,
     {{kDown, MK_LBUTTON, 550, 300}, {kMove, kDrag, 500, 300}, {kUp, 0, 500, 300}},
     {RectCmd(1227, 1200, 1200, 2400, 2400)},
     {600, 600, 6600, 4200},
     0},
    {"rotate tool: a drag outside the frame turns it",
     1826,
     {{kDown, MK_LBUTTON, 400, 150}, {kMove, kDrag, 400, 250}, {kUp, 0, 400, 250}},
     // the drag turns (250, 0) into (250, 100) about the frame's centre
     {AngleCmd(1228, 21.80f), AngleCmd(1229, 21.80f)}},
    {"the select tool moves a turned frame",
     1820,
     {{kDown, MK_LBUTTON, 150, 150}, {kMove, kDrag, 160, 155}, {kUp, 0, 160, 155}},
     {RectCmd(1226, 1320, 1260, 2520, 2460), RectCmd(1227, 1320, 1260, 2520, 2460)},
     {600, 600, 6600, 4200},
     1,
     30.0f},
    {"a drag that loses the mouse ends as its release",
     1820,
     {{kDown, MK_LBUTTON, 92, 150}, {kMove, kDrag, 80, 150}, {0, 0, 0, 0}},
     {RectCmd(1226, 960, 1200, 2400, 2400), RectCmd(1227, 960, 1200, 2400, 2400)}},
};

TEST_F(PreviewPane, GesturesSendTheirCommands)
{
    for (const Gesture& g : kGestures) {
        // All cases share one window and one frame, so what an earlier gesture changed is put back
        // here: the job's rectangle and angle, the preview area, the tool and the log.
        current->ScanRect = TRect(1200, 1200, 2400, 2400);
        current->Rotation = g.angle;
        frame.previewRect = TRect(600, 600, 6600, 4200);
        frame.currentTool = g.tool;
        frame.log.clear();
        pane->previewAreaEditable = g.editable;
        // Steps are in view pixels and the expected commands in units. In the first case the press
        // at (300, 250) is (3600, 3000); the move to 309 makes a band 108 units wide and sends
        // nothing, and the move to 310 reaches 120 and sends the first 1226.
        for (const Step& s : g.steps) {
            if (s.message == 0) {
                // Giving the capture to another window takes it from the pane without any button
                // message. The drag must then finish with the same 1227 command as a release
                // would. The helper window ends with this block, before the next step runs.
                TWindow other(&parent);
                ASSERT_TRUE(other.Create());
                SetCapture(other.GetHandle());
                ReleaseCapture();
                continue;
            }
            Mouse(s.message, s.keys, At(s.x, s.y));
        }
        // An expectation rather than an assertion, so one failing gesture is reported by name and
        // the remaining cases still run.
        EXPECT_TRUE(Same(frame.log, g.commands)) << g.name << "\n got " << Describe(frame.log) << "\nwant "
                                                 << Describe(g.commands);
        EXPECT_EQ(frame.previewRect, g.previewAfter) << g.name;
        // Both drag states must be back at 0 however the gesture ended; otherwise the next case
        // would start in the middle of a drag.
        EXPECT_EQ(pane->dragging, 0) << g.name;
        EXPECT_EQ(pane->keepAspect, 0) << g.name;
        // Only the first job of the list stays for the next case.
        while (frame.jobs.Count() > 1) {
            // DeleteCurrent acts on the current job, so the job at index 1 is made current first.
            // Repeating this until one is left removes jobs made by the new-frame tool and spares
            // the first.
            frame.jobs.SetCurrent(frame.jobs.JobAt(1));
            frame.jobs.DeleteCurrent();
        }
        current = frame.jobs.JobAt(0);
    }
}

TEST_F(PreviewPane, ZoomDragsZoomByTheMarquee)
{
    frame.currentTool = 1822;
    // A 100 x 50 marquee fits 6 times across the 600 pixel view and 8 times down its 400, and the
    // smaller factor gives a zoom of 600. The 4 x 4 drag is not fitted in this way and gives 150.
    const struct {
        int x0, y0, x1, y1;
        int32_t zoom;
    } cases[] = {{300, 200, 304, 204, 150}, {200, 100, 300, 150, 600}};
    for (auto c : cases) {
        // Starts both cases from the same zoom; otherwise the second marquee would be measured in
        // a view already at 150.
        pane->ZoomActualSize();
        Mouse(kDown, MK_LBUTTON, At(c.x0, c.y0));
        Mouse(kMove, kDrag, At(c.x1, c.y1));
        Mouse(kUp, 0, At(c.x1, c.y1));
        EXPECT_EQ(pane->GetZoom(), c.zoom) << c.x1 - c.x0 << " x " << c.y1 - c.y0;
    }
    // Zooming stays within the pane: it changes the view and dispatches no command to the main
    // frame.
    EXPECT_TRUE(frame.log.empty()) << Describe(frame.log);
}

TEST_F(PreviewPane, CtrlClickStepsThroughOverlappingFramesNeverTheCurrentOne)
{
    // Of the three jobs added, the second lies away from the clicked point and must be skipped.
    // The third is turned by 45 degrees about its centre, which is the clicked point (2100, 2100),
    // so it holds the point at any angle.
    frame.AddJob(TRect(1800, 1800, 3000, 3000));
    frame.AddJob(TRect(0, 0, 600, 600));
    frame.AddJob(TRect(2000, 2000, 2200, 2200), 45.0f);
    // (2100, 2100) lies in jobs 0 (current), 1 and 3.
    const TPoint p = At(175, 175);
    // Each click goes on from the job chosen by the one before: from 0 to 1, past 2 to 3, then
    // round to 0 and on to 1 again.
    for (int expected : {1, 3, 0, 1}) {
        frame.log.clear();
        Mouse(kDown, kCtrl, p);
        Mouse(kUp, MK_CONTROL, p);
        EXPECT_TRUE(Same(frame.log, {ValueCmd(3200, expected)})) << Describe(frame.log);
        EXPECT_EQ(pane->selectClick, 0);
    }
}

TEST_F(PreviewPane, PickersSendTheLevelsOfThePickedPixel)
{
    image = UniformImage(200, 150, 100);
    pane->SetPreviewImage(image.get(), 0);
    // Five distinct values show which ones the pick replaces. For a colour job the first three
    // become the pixel's red, green and blue, while 255 and 245 must come back unchanged in the
    // command.
    current->Highlight.values[0] = 250;
    current->Highlight.values[1] = 240;
    current->Highlight.values[2] = 230;
    current->Highlight.values[3] = 255;
    current->Highlight.values[4] = 245;
    frame.currentTool = 1824;
    Mouse(kDown, MK_LBUTTON, At(300, 200));
    // While held, the view shows the thresholds at the picked pixel.
    EXPECT_EQ(pane->redTable.At(200), 0);
    // The threshold includes the picked level: red 200 maps to 0 and 201 to 255. Green and blue
    // are split the same way at 150 and 100.
    EXPECT_EQ(pane->redTable.At(201), 255);
    EXPECT_EQ(pane->greenTable.At(150), 0);
    EXPECT_EQ(pane->blueTable.At(101), 255);
    Mouse(kUp, 0, At(300, 200));
    EXPECT_TRUE(Same(frame.log, {RecordCmd(3001, {200, 150, 100, 255, 245})})) << Describe(frame.log);

    // A gray job's shadow takes the pixel's gray as the scanner sees it:
    // (38 x 200 + 76 x 150 + 14 x 100) / 128 = 159.
    frame.log.clear();
    current->ScanMode = kModeGray;
    // With 5 to 9 as the old levels, a gray pick must keep the first four and replace the last, 9,
    // by the pixel's gray of 159.
    for (int i = 0; i < 5; ++i)
        current->Shadow.values[i] = 5 + i;
    frame.currentTool = 1825;
    Mouse(kDown, MK_LBUTTON, At(300, 200));
    // For a gray job the table is split at the computed gray, not at the pixel's red of 200.
    EXPECT_EQ(pane->redTable.At(159), 0);
    EXPECT_EQ(pane->redTable.At(160), 255);
    Mouse(kUp, 0, At(300, 200));
    EXPECT_TRUE(Same(frame.log, {RecordCmd(3002, {5, 6, 7, 8, 159})})) << Describe(frame.log);

    // Released outside the view: nothing sent, the tables of the press return.
    frame.log.clear();
    // A falling ramp can be mistaken neither for an identity table nor for a threshold, so finding
    // it again proves that the tables from before the press were restored.
    ULookupTable ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp.At(i) = 255 - i;
    pane->SetTables(ramp, ramp, ramp, 1);
    Mouse(kDown, MK_LBUTTON, At(300, 200));
    // This point is not shifted by At, so it lies in the ruler strip: inside the pane's window but
    // outside the view.
    Mouse(kUp, 0, TPoint(2, 2));
    EXPECT_TRUE(frame.log.empty()) << Describe(frame.log);
    // At these indexes the ramp holds 255, 155, 104 and 0, while a threshold at gray 159 would
    // hold 0, 0, 0 and 255, so every sample tells the two apart.
    for (int i : {0, 100, 151, 255})
        EXPECT_EQ(pane->redTable.At(i), 255 - i);
}

// --- Cursors ------------------------------------------------------------------

TEST(PreviewCursors, FrameAndTurnedCursorsByHitCode)
{
    // System cursors are shared, so loading the same id again yields the same handle and handles
    // can be compared directly.
    const auto sys = [](LPCSTR id) { return LoadCursorA(nullptr, id); };
    // Indexed by hit code, with 0 for no hit. Codes four apart are opposite sides or corners of
    // the frame and share a cursor, as 1 and 5 do.
    const LPCSTR frameCursors[] = {IDC_ARROW, IDC_SIZEWE, IDC_SIZENWSE, IDC_SIZENS, IDC_SIZENESW,
                                   IDC_SIZEWE, IDC_SIZENWSE, IDC_SIZENS, IDC_SIZENESW};
    for (int hit = 0; hit <= 8; ++hit)
        EXPECT_EQ(UWndPreviewView::FrameCursor(hit), sys(frameCursors[hit])) << hit;
    EXPECT_EQ(UWndPreviewView::FrameCursor(9), ViewCursor(211));
    EXPECT_EQ(UWndPreviewView::TurnedCursor(9, 30.0f), ViewCursor(211));
    // With a turned frame, a miss shows cursor 210 instead of the arrow that FrameCursor gives for
    // the same code.
    EXPECT_EQ(UWndPreviewView::TurnedCursor(0, 30.0f), ViewCursor(210));
    // The right edge turned by 30, 50 and 100 degrees; the top edge by 45 and -45.
    const struct {
        // The expected cursors move on one hit code for each full 45 degrees, wrapping within 1 to
        // 8. Code 5 at 30 degrees stays 5, at 50 it acts as 6 and at 100 as 7; code 3 at -45 goes
        // back to 2, and code 8 at 90 wraps to 2.
        int hit;
        float angle;
        LPCSTR cursor;
    } turned[] = {{5, 30.0f, IDC_SIZEWE},    {5, 50.0f, IDC_SIZENWSE}, {5, 100.0f, IDC_SIZENS},
                  {3, 45.0f, IDC_SIZENESW},  {3, -45.0f, IDC_SIZENWSE}, {2, 0.0f, IDC_SIZENWSE},
                  {8, 90.0f, IDC_SIZENWSE},  {7, 359.0f, IDC_SIZENWSE}};
    for (auto t : turned)
        EXPECT_EQ(UWndPreviewView::TurnedCursor(t.hit, t.angle), sys(t.cursor)) << t.hit << " " << t.angle;
    // The picker and turning cursors are resources with their hot spots.
    const struct {
        int id;
        DWORD x, y;
    } spots[] = {{204, 7, 24}, {205, 7, 24}, {210, 15, 15}, {211, 15, 15}};
    for (auto s : spots) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(ViewCursor(s.id), &info)) << s.id;
        EXPECT_EQ(info.xHotspot, s.x) << s.id;
        EXPECT_EQ(info.yHotspot, s.y) << s.id;
        // GetIconInfo hands out new bitmaps that the caller must delete. A monochrome cursor has
        // no colour bitmap, hence the test before the second deletion.
        DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
    }
}

// --- Drawing ------------------------------------------------------------------

uint32_t PixelAt(UWndPreviewView* pane, TPoint p)
{
    // Reads a single pixel from the window on each call, so the result reflects what is drawn now;
    // the coordinates are those of the pane's client area.
    return skin_test::ReadClient(pane->GetHandle(), RECT{p.x, p.y, p.x + 1, p.y + 1}).At(p.x, p.y);
}

// Colours here are written with red in the high byte, the reverse of a COLORREF, where 0x0000FF
// would be red.
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;

TEST_F(PreviewPane, OutlineCrawlsInBlueAndYellow)
{
    // The top edge from (100, 100) to (200, 100), counted from the first corner.
    const auto topEdge = [&] {
        std::string s;
        for (int x = 100; x < 130; ++x) {
            const uint32_t c = PixelAt(pane, At(x, 100));
            // A 'w' marks bare image and '?' a colour that belongs to neither the outline nor the
            // image, so a failing comparison shows what went wrong and where.
            s += c == kBlue ? 'B' : c == kYellow ? 'Y' : c == kWhite ? 'w' : '?';
        }
        return s;
    };
    const auto pattern = [](int phase) {
        std::string s;
        // The pattern repeats every 6 pixels, four blue and then two yellow. Phase 0 reads BBBBYY
        // and phase 2 starts two pixels further in, as BBYYBB.
        for (int i = 0; i < 30; ++i)
            s += (phase + i) % 6 <= 3 ? 'B' : 'Y';
        return s;
    };
    // The first two ticks are expected to show the same phase and the third to move on by two
    // pixels, so the number of ticks sent matters to every check after this.
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    EXPECT_EQ(topEdge(), pattern(0));
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    EXPECT_EQ(topEdge(), pattern(0));
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    EXPECT_EQ(topEdge(), pattern(2));
    // The edges run on through the corners: the right edge starts where the top one ends.
    EXPECT_EQ(PixelAt(pane, At(200, 100)), (2 + 100) % 6 <= 3 ? kBlue : kYellow);
    // A paint clears the record; the next tick draws the same pattern again.
    pane->Invalidate(false);
    // The paint has to be handled before the next tick is sent, since it is the paint that removes
    // the drawn outline.
    pane->UpdateWindow();
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    EXPECT_EQ(topEdge(), pattern(2));

    // Erasing brings back the image beneath, which is white throughout, so traces of the outline
    // on the top or right edge would show.
    pane->EraseFrameOutline();
    EXPECT_EQ(topEdge(), std::string(30, 'w'));
    EXPECT_EQ(PixelAt(pane, At(200, 150)), kWhite);

    // A turned frame's outline starts at its turned first corner.
    current->Rotation = 30.0f;
    pane->SendMessage(WM_TIMER, kOutlineTimer, 0);
    TPoint corners[4];
    // The expected corners are worked out in view pixels with the job's angle. They are only
    // checked for not being white, because the phase decides whether a corner is blue or yellow.
    URotateRect(TRect(At(100, 100).x, At(100, 100).y, At(200, 200).x, At(200, 200).y), 30.0f, 0.0f).GetCorners(corners);
    for (const TPoint& c : corners)
        EXPECT_NE(PixelAt(pane, c), kWhite) << c.x << "," << c.y;
    // Turned by 30 degrees about its centre, the square no longer reaches its old corner, so any
    // colour there would come from an upright outline.
    EXPECT_EQ(PixelAt(pane, At(100, 100)), kWhite);
}

TEST_F(PreviewPane, FramesAreaAndLensAreaPaint)
{
    // Two other jobs with one frame and angle: one black rectangle.
    frame.AddJob(TRect(3600, 1200, 4800, 2400));
    frame.AddJob(TRect(3600, 1200, 4800, 2400));
    // In view pixels this is 100 to 500 across and 250 to 370 down, clear of the job frames and of
    // the row where the preview area's edge is sampled.
    pane->lensArea = TRect(1200, 3000, 6000, 4440);
    pane->Invalidate(true);
    pane->UpdateWindow();
    for (int x : {300, 350, 400})
        EXPECT_EQ(PixelAt(pane, At(x, 100)), kBlack) << x;
    // The middle of the frame stays white: other jobs are outlined, not filled.
    EXPECT_EQ(PixelAt(pane, At(350, 150)), kWhite);
    // The preview area: red, 2 pixels wide, at its left edge (pixel 50).
    int red = 0;
    // Counting red across nine pixels checks the line's width without fixing on which side of
    // pixel 50 the second pixel falls.
    for (int x = 46; x <= 54; ++x)
        red += PixelAt(pane, At(x, 200)) == kRed;
    EXPECT_EQ(red, 2);
    // The lens area's bottom edge (pixel row 370) is dashed red.
    int dashes = 0, gaps = 0;
    // The 400 samples must show both colours in quantity. The limits are loose, so the exact
    // length of the dashes is not tested.
    for (int x = 100; x < 500; ++x) {
        const uint32_t c = PixelAt(pane, At(x, 370));
        dashes += c == kRed;
        gaps += c == kWhite;
    }
    EXPECT_GT(dashes, 100);
    EXPECT_GT(gaps, 50);
    // The current frame is only drawn by the outline.
    EXPECT_EQ(PixelAt(pane, At(150, 100)), kWhite);
}

// --- Rulers and readouts ------------------------------------------------------

TEST_F(PreviewPane, RulerMarkersFollowTheMouseAndTheDraggedFrame)
{
    // Without a drag, the first marker of each ruler follows the mouse, 300 x 12 = 3600 across and
    // 200 x 12 = 2400 down, and -1 stands for no second marker.
    Mouse(kMove, 0, At(300, 200));
    EXPECT_EQ(pane->hRuler->markers[0], 3600);
    EXPECT_EQ(pane->hRuler->markers[1], -1);
    EXPECT_EQ(pane->vRuler->markers[0], 2400);
    frame.currentTool = 1820;
    Mouse(kDown, MK_LBUTTON, At(150, 150));
    // The frame moves by 10 and 20 pixels, which is 120 and 240 units. The markers now show its
    // edges instead of the mouse: 1200 + 120 and 2400 + 120 across, 1200 + 240 and 2400 + 240
    // down.
    Mouse(kMove, kDrag, At(160, 170));
    EXPECT_EQ(pane->hRuler->markers[0], 1320);
    EXPECT_EQ(pane->hRuler->markers[1], 2520);
    EXPECT_EQ(pane->vRuler->markers[0], 1440);
    EXPECT_EQ(pane->vRuler->markers[1], 2640);
    Mouse(kUp, 0, At(160, 170));
}

TEST_F(PreviewPane, PositionReadoutFromTheMiddleOfTheArea)
{
    pane->SetRulerUnit(1032, 100);
    const struct {
        TRect area;
    } cases[] = {{TRect(0, 0, 7200, 4800)}, {TRect(1200, 0, 6000, 4800)}};
    // Across, positions count from the middle of the area, and down from its top. Both areas have
    // their middle at 3600, but the second starts at 1200, so its left edge must be taken into
    // account. Down, 2400 units are 2 inches, or 5.08 in this unit.
    for (auto c : cases) {
        pane->SetImageArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        frame.positions.clear();
        // The point is converted through the pane after the area has changed, so the test does not
        // depend on where the new area lies in the view.
        const TPoint middle = pane->ImageToView(TPoint((c.area.left + c.area.right) / 2, 2400));
        Mouse(kMove, 0, middle);
        ASSERT_EQ(frame.positions.size(), 1u);
        EXPECT_NEAR(frame.positions[0].x, 0.0f, 1e-4) << c.area.left;
        EXPECT_NEAR(frame.positions[0].y, 2400 * 2.54f / 1200, 1e-4);
        EXPECT_FALSE(frame.positions[0].whole);
    }
    // Pixel unit: whole numbers.
    pane->SetRulerUnit(1034, 300);
    frame.positions.clear();
    // The second area still applies, with its middle at 1200 + 2400. At 300 dpi a pixel is 4
    // units, so 120 units right of the middle reads 30 and 1212 units down reads 303.
    Mouse(kMove, 0, pane->ImageToView(TPoint(1200 + 2400 + 120, 1212)));
    ASSERT_FALSE(frame.positions.empty());
    EXPECT_EQ(frame.positions.back().x, 30.0f);
    EXPECT_EQ(frame.positions.back().y, 303.0f);
    EXPECT_TRUE(frame.positions.back().whole);
}

TEST_F(PreviewPane, PixelReadoutAfterTheTimer)
{
    image = UniformImage(200, 100, 50, 100, 100);
    pane->SetPreviewImage(image.get(), 0);
    frame.gridColumns = 3;
    frame.gridRows = 3;
    // The job is set to line art while the view is set to RGB further down; the readout has to
    // follow the job's mode.
    current->ScanMode = kModeLineart;
    // The picker tables invert; the view's display tables stay identity.
    ULookupTable invert(256);
    for (int i = 0; i < 256; ++i)
        invert.At(i) = 255 - i;
    pane->SetTables(invert, invert, invert, 0);
    pane->SetScanMode(kModeRgb);
    // The image covers 0-1188 units; the block around its last full pixel
    // (98, 98) has cells beyond the image.
    pane->ShowPixelInfo(98 * kUnit, 98 * kUnit);
    ASSERT_EQ(frame.micro.size(), 9u);
    // The top left cell of the 3 x 3 block shows the image's own colour; through the inverting
    // tables it would be (55, 155, 205). The bottom right cell lies beyond the image and is white.
    EXPECT_EQ(frame.micro[0], RGB(200, 100, 50));
    EXPECT_EQ(frame.micro[8], RGB(255, 255, 255));
    // Line art: the raw (200, 100, 50) is black by its green component.
    ASSERT_EQ(frame.pixelValues.size(), 6u);
    EXPECT_EQ(frame.pixelValues[0], 0);
    EXPECT_EQ(frame.pixelValues[1], 0);
    EXPECT_EQ(frame.pixelValues[2], 0);
    // The last three values are the pixel after the picker tables: 255 - 200 = 55 for red and 255
    // - 50 = 205 for blue.
    EXPECT_EQ(frame.pixelValues[3], 55);
    EXPECT_EQ(frame.pixelValues[5], 205);

    // The timer brings the readout at the cursor.
    frame.pixelValues.clear();
    pane->SendMessage(WM_TIMER, kPixelInfoTimer, 0);
    // Only the number of values is checked, because the test does not place the cursor and the
    // values depend on what lies under it.
    EXPECT_EQ(frame.pixelValues.size(), 6u);
}

// --- Layout -------------------------------------------------------------------

TEST_F(PreviewPane, SizeFitsTheAreaAndRulersTakeTheirPlace)
{
    const TRect view = pane->GetViewRect();
    EXPECT_EQ(view, TRect(ruler, ruler, ruler + kViewWidth, ruler + kViewHeight));
    // Each size differs from the last one handled.
    const struct {
        int cx, cy;
        TRect area;
        int32_t dpi;
    } cases[] = {
        {ruler + 300, ruler + 400, TRect(0, 0, 7200, 4800), 50},    // 300 / 6 inch, 400 / 4
        {ruler + 900, ruler + 300, TRect(0, 0, 7200, 4800), 75},    // 300 / 4 inch
        {ruler + 5, ruler + 5, TRect(0, 0, 7200, 4800), 1},         // too small: the floor
        {ruler + 333, ruler + 222, TRect(0, 0, 0, 0), 1},           // no area: resolution kept
    };
    // The area is set first because the size message fits the view to it. The message is sent
    // without resizing the window, so the size comes from its parameters, rulers included. Five
    // pixels over 6 inches would round down to 0, so 1 is the floor; an empty area offers nothing
    // to divide by and keeps that 1.
    for (auto c : cases) {
        pane->SetImageArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        pane->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.cx, c.cy));
        EXPECT_EQ(pane->GetDisplayDpi(), c.dpi) << c.cx << " x " << c.cy;
    }
    pane->ShowRulers(0);
    EXPECT_EQ(pane->GetViewRect(), pane->GetClientRect());
    EXPECT_FALSE(IsWindowVisible(pane->hRuler->GetHandle()));
    EXPECT_FALSE(IsWindowVisible(pane->unitButton->GetHandle()));
    pane->ShowRulers(1);
    EXPECT_TRUE(IsWindowVisible(pane->vRuler->GetHandle()));
    // The unit button sits in the corner between the rulers.
    RECT button;
    GetWindowRect(pane->unitButton->GetHandle(), &button);
    // GetWindowRect answers in screen coordinates. The rectangle is mapped as two points into the
    // pane's client area, so the check does not depend on where the window stands.
    MapWindowPoints(HWND_DESKTOP, pane->GetHandle(), reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(TRect(button), TRect(0, 0, 12, 12));
}

// The window holding the pane hears of every zoom.
class ZoomOwner : public skin_test::Parent, public UPreviewOwner {
public:
    std::vector<int32_t> zooms;
    // The pane is given this object only as its parent window, and reports through the second
    // base. Keeping all values lets the test tolerate reports made while the pane is being
    // created.
    void ShowZoom(int32_t zoom) override { zooms.push_back(zoom); }
};

TEST(PreviewOwner, HearsTheZoom)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    URecordingMainFrame frame;
    frame.bed = TRect(0, 0, 7200, 4800);
    ZoomOwner owner;
    auto* pane = new UWndPreviewView(&owner);
    pane->Attr.W = 300;
    pane->Attr.H = 200;
    // Creating the owner creates the pane along with it, so the pane's size is set before this and
    // its timer can be stopped after it.
    ASSERT_TRUE(owner.Create());
    pane->KillTimer(kOutlineTimer);
    pane->ZoomAtCenter(300);
    // Calling back on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(owner.zooms.empty());
    EXPECT_EQ(owner.zooms.back(), 300);
}

// The unit button and the rulers carry their tips; the rulers' lead to help.
TEST(PreviewTips, RulersAndUnitButtonHaveTheirTips)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // Each line holds a key, a space and the tip's text. The file is loaded before the pane is
    // built, so the pane finds these texts when it looks up its tips.
    LocalTextsFile texts("TipRulerUnit Unit of the rulers\nTipRulerX Across\nTipRulerY Down\n");
    ASSERT_TRUE(texts.Loaded());
    URecordingMainFrame frame;
    frame.bed = TRect(0, 0, 7200, 4800);
    skin_test::Parent parent;
    // The tooltip is in place before the pane is built, so that the pane can enter its button and
    // rulers in it.
    frame.tooltip = new UTooltip(&parent);
    auto* pane = new UWndPreviewView(&parent);
    pane->Attr.W = 300;
    pane->Attr.H = 200;
    ASSERT_TRUE(parent.Create());
    pane->KillTimer(kOutlineTimer);
    const struct {
        HWND tool;
        const char* text;
        int32_t topic;
    } cases[] = {{pane->unitButton->GetHandle(), "Unit of the rulers", 0},
                 {pane->hRuler->GetHandle(), "Across", 2042},
                 {pane->vRuler->GetHandle(), "Down", 2042}};
    for (auto c : cases) {
        // A mouse move is made up by hand, with the client position in the message and the
        // matching screen position in pt, as a message loop would pass it on. The tool is then
        // pending, so its text can be read without waiting for the tip to appear.
        MSG msg{c.tool, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), 0, {}};
        POINT screen{3, 3};
        ClientToScreen(c.tool, &screen);
        msg.pt = screen;
        frame.tooltip->RelayEvent(msg);
        ASSERT_NE(frame.tooltip->PendingTool(), nullptr) << c.text;
        EXPECT_EQ(frame.tooltip->PendingTool()->text, c.text);
        EXPECT_EQ(frame.tooltip->PendingTool()->helpTopic, c.topic);
    }
}

// --- Menus --------------------------------------------------------------------

TEST_F(PreviewPane, MenusDispatchTheChosenItem)
{
    frame.mainMenu = MainMenuLike();
    // A right click drops the Windows menu; the second item is chosen.
    pane->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    pane->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    pane->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
    Mouse(WM_RBUTTONDOWN, MK_RBUTTON, At(300, 200));
    // Handles whatever is still queued, so the chosen command has reached the log before it is
    // read.
    skin_test::Pump();
    EXPECT_EQ(frame.menuChecks, 1);
    ASSERT_NE(pane->contextMenu, nullptr);
    EXPECT_NE(pane->contextMenu->itemTexts.size(), 0u);
    EXPECT_TRUE(Same(frame.log, {PlainCmd(2075)})) << Describe(frame.log);

    // The unit button drops the Unit menu; the third unit is chosen.
    frame.log.clear();
    for (int i = 0; i < 3; ++i)
        pane->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    pane->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
    // This is the notification a click on the button sends to its parent, so the menu drops
    // without any mouse movement.
    pane->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdUnitButton, BN_CLICKED), LPARAM(pane->unitButton->GetHandle()));
    skin_test::Pump();
    EXPECT_TRUE(Same(frame.log, {PlainCmd(1033)})) << Describe(frame.log);
    // The zoom tool's right button only sets its cursor.
    frame.log.clear();
    frame.currentTool = 1822;
    Mouse(WM_RBUTTONDOWN, MK_RBUTTON, At(300, 200));
    // The count is still 1, so neither the unit button's menu nor this click added to it: no
    // context menu was dropped.
    EXPECT_EQ(frame.menuChecks, 1);
    // The menu was made for this test and is attached to no window that would free it, so it is
    // destroyed by hand.
    DestroyMenu(frame.mainMenu);
}

TEST_F(PreviewPane, CursorOverTheRightEdgeOfATurnedFrame)
{
    frame.currentTool = 1820;
    // The right edge's middle of the frame (100..200 pixels) turned about its centre.
    const struct {
        float angle;
        LPCSTR cursor;
    } cases[] = {{30.0f, IDC_SIZEWE}, {50.0f, IDC_SIZENWSE}, {100.0f, IDC_SIZENS}, {0.0f, IDC_SIZEWE}};
    for (auto c : cases) {
        current->Rotation = c.angle;
        const double a = c.angle * 3.14159265 / 180.0;
        // The middle of the right edge lies 50 pixels from the frame's centre at (150, 150). At 30
        // degrees the offset is (43, 25), giving (193, 175); y grows downwards, so a positive
        // angle turns clockwise on the screen.
        TPoint p(At(150, 150).x + int(std::lround(50 * std::cos(a))), At(150, 150).y + int(std::lround(50 * std::sin(a))));
        pane->ClientToScreen(p);
        // WM_SETCURSOR carries no position, so the real cursor has to be moved to the edge, in
        // screen coordinates, before the message is sent.
        SetCursorPos(p.x, p.y);
        pane->SendMessage(WM_SETCURSOR, WPARAM(pane->GetHandle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, c.cursor)) << c.angle;
    }
    // Moves the cursor away from the pane, so that later tests do not start with it resting on a
    // frame.
    SetCursorPos(0, 0);
}

} // namespace
