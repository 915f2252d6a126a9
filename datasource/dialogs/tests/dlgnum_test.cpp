/*
 * Checks the dialog that edits a frame by numbers: position, size, unit and angle. Frames go in
 * and come out in 1/1200 inch, while the fields show them in the chosen unit. A test passes a
 * lambda to NumericFrame::Run, which opens the dialog, lets the lambda drive it, then copies the
 * frame and angle into the fixture for later checks. Pixel units follow the job's resolution, so
 * it has to be set before Run. The last test calls the circle's angle calculation directly,
 * without a window.
 */
#include "msgbox_capture.h"
#include "scan_settings_ids.h"
#include "scan_settings_owners.h"
#include "scan_settings_texts.h"

#include <cmath>

namespace {

using namespace scan_settings_test;

class NumericFrame : public ShippedTexts {
protected:
    void SetUp() override
    {
        ShippedTexts::SetUp();
        job.ResolutionID = 1306;  // custom: pixels of 1/1200 inch
        job.CustomResDPI = ValueTriple(1200, 300, 300);
        frame.job = &job;
    }
    // Runs the dialog with the fields the owner sets.
    int Run(const TRect& frameRect, const TRect& maxRect, int unit, float angle, const Driver& drive,
            UDlgNum** out = nullptr)
    {
        UDlgNum dialog(nullptr, 371);
        dialog.frameRect = frameRect;
        dialog.maxRect = maxRect;
        // The smallest frame is 120 units a side, a tenth of an inch, so an unturned width or
        // height of 100 is refused.
        dialog.minRect = TRect(0, 0, 120, 120);
        dialog.unitCode = unit;
        dialog.angle = angle;
        dialog.rotationEnabled = rotationEnabled;
        MessageBoxCapture refusals;  // a refusal never waits for a user
        const int result = RunModal(dialog, drive);
        // Read these before the dialog goes out of scope. After a cancel the frame is the opening
        // one, but the angle may still have changed.
        accepted = dialog.GetFrameRect();
        angleAfter = dialog.angle;
        return result;
    }
    TestMainFrame frame;
    UScanJob job;
    int rotationEnabled = 1;
    TRect accepted;
    float angleAfter = 0;
};

TEST_F(NumericFrame, ValidationOrderAndMessages)
{
    const TRect big(0, 0, 40000, 40000);
    const TRect bed(0, 0, 10200, 14040);
    // An edge may reach 32766 but not 32767, even in a larger area, and the horizontal check comes
    // first: 32767 by 32767 reports 21025, not 21024. Turning is about the centre: 2400 x 1200 at
    // 90 degrees spans 600 to 1800 across but -600 to 1800 down, so 21024; at 45 degrees it starts
    // near -73 across, so 21025. Fractions are cut from position and size before they are added:
    // 12.9 and 300.9 give a right edge of 312, not 313.
    const struct Case {
        const char* x;
        const char* y;
        const char* w;
        const char* h;
        const char* angle;
        TRect area;
        int message;  // 0: accepted
        TRect frame;
    } cases[] = {
        {"0", "0", "32766", "200", "0", big, 0, TRect(0, 0, 32766, 200)},
        {"1", "0", "32766", "200", "0", big, 21025, {}},
        {"0", "0", "200", "32766", "0", big, 0, TRect(0, 0, 200, 32766)},
        {"0", "1", "200", "32766", "0", big, 21024, {}},
        {"0", "0", "32767", "32767", "0", big, 21025, {}},
        {"0", "0", "10201", "200", "0", bed, 21025, {}},
        {"0", "13900", "200", "200", "0", bed, 21024, {}},
        // Fits unturned; its turned bounds leave the area.
        {"0", "0", "2400", "1200", "45", bed, 21025, {}},
        {"0", "0", "2400", "1200", "90", bed, 21024, {}},
        {"500", "500", "100", "200", "0", bed, 24541, {}},
        {"500", "500", "200", "100", "0", bed, 24542, {}},
        // Narrow itself, but its turned bounds are wide enough.
        {"500", "500", "100", "200", "90", bed, 0, TRect(500, 500, 600, 700)},
        // Empty fields count 0.
        {"", "", "200", "300", "", bed, 0, TRect(0, 0, 200, 300)},
        {"", "", "", "", "", bed, 24541, {}},
        {"12.9", "7.5", "300.9", "300.2", "0", bed, 0, TRect(12, 7, 312, 307)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + "," + c.y + " " + c.w + "x" + c.h + " @" + c.angle);
        MessageBoxCapture boxes;
        const int result = Run(TRect(100, 100, 1300, 1300), c.area, kUnitPixel, 0.0f, [&](HWND d) {
            Type(d, IDC_NUM_X, c.x);
            Type(d, IDC_NUM_Y, c.y);
            Type(d, IDC_NUM_WIDTH, c.w);
            Type(d, IDC_NUM_HEIGHT, c.h);
            Type(d, IDC_NUM_ANGLE, c.angle);
            Command(d, 22000);
            // A refused dialog is still visible and has to be cancelled to end the modal run; an
            // accepted one is already hidden.
            if (IsWindowVisible(d)) {
                EXPECT_EQ(Text(d, IDC_NUM_WIDTH), c.w);  // the fields stay as typed
                Command(d, 22001);
            }
        });
        if (c.message == 0) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(boxes.boxes().empty());
            EXPECT_EQ(accepted, c.frame);
        } else {
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_EQ(boxes.boxes()[0].text, Localised(c.message));
            EXPECT_EQ(boxes.boxes()[0].caption, Localised(21002));
            EXPECT_EQ(accepted, TRect(100, 100, 1300, 1300));
        }
    }
}

TEST_F(NumericFrame, UnitsFollowTheJobsResolution)
{
    job.ResolutionID = 1307;  // 300 dpi
    // At 300 dpi a pixel is 4 frame units: 1200 / 4 = 300 and 2400 / 4 = 600. The typed 600
    // becomes 2400 units, so the right edge is 1200 + 2400 = 3600.
    EXPECT_EQ(Run(TRect(1200, 0, 2400, 2400), TRect(0, 0, 10200, 14040), kUnitPixel, 0.0f, [this](HWND d) {
        EXPECT_EQ(Text(d, IDC_NUM_X), "300");
        EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "600");
        EXPECT_EQ(Text(d, IDC_NUM_UNIT_FIRST + 2), Localised(20064));
        Type(d, IDC_NUM_WIDTH, "600");
        Command(d, 22000);
    }), IDOK);
    EXPECT_EQ(accepted, TRect(1200, 0, 3600, 2400));

    // The 1200-unit frame is one inch: 2.54 cm, 25.4 mm, 6 picas or 72 points. Percent and the
    // unlisted code 9 fall back to inches. Accepting unchanged text has to return the same frame,
    // without rounding drift.
    const struct {
        int unit;
        const char* width;
        int label;
    } units[] = {{kUnitInch, "1.000", 20061}, {kUnitCm, "2.540", 20062}, {kUnitMm, "25.400", 20063},
                 {kUnitPica, "6", 20065},     {kUnitPoint, "72", 20066},  {kUnitPercent, "1.000", 20061},
                 {9, "1.000", 20061}};
    for (const auto& u : units) {
        EXPECT_EQ(Run(TRect(0, 0, 1200, 1200), TRect(0, 0, 10200, 14040), u.unit, 0.0f, [&](HWND d) {
            EXPECT_EQ(Text(d, IDC_NUM_WIDTH), u.width) << u.unit;
            EXPECT_EQ(Text(d, IDC_NUM_UNIT_FIRST), Localised(u.label)) << u.unit;
            Command(d, 22000);
        }), IDOK);
        EXPECT_EQ(accepted, TRect(0, 0, 1200, 1200)) << u.unit;
    }
}

TEST_F(NumericFrame, AngleIsNormalisedAtOpeningOnly)
{
    // Opening wraps the angle into one turn: -90 + 360 = 270 and 725 - 720 = 5. A typed 400 is
    // kept as it is, and it reaches the angle field although the dialog is cancelled.
    const struct {
        float opened;
        const char* shown;
        const char* typed;
        float returned;
    } cases[] = {{-90.0f, "270.00", nullptr, 270.0f}, {725.0f, "5.00", nullptr, 5.0f}, {10.0f, "10.00", "400", 400.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(Run(TRect(0, 0, 1200, 1200), TRect(0, 0, 10200, 14040), kUnitInch, c.opened, [&](HWND d) {
            EXPECT_EQ(Text(d, IDC_NUM_ANGLE), c.shown);
            if (c.typed)
                Type(d, IDC_NUM_ANGLE, c.typed);
            Command(d, 22001);
        }), IDCANCEL);
        EXPECT_FLOAT_EQ(angleAfter, c.returned);
    }
}

// A client point of the circle from its own 1000 x 1000 units.
POINT CirclePoint(HWND d, int x, int y)
{
    RECT place;
    GetWindowRect(GetDlgItem(d, IDC_NUM_CIRCLE), &place);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&place), 2);
    // The width scales both axes, so the control has to be square; with 200 pixels, x = 900 lands
    // 180 pixels from its left edge.
    const int side = place.right - place.left;
    return {place.left + x * side / 1000, place.top + y * side / 1000};
}

void Mouse(HWND d, UINT msg, POINT p)
{
    // Moves carry the left-button flag even after the release, so a later move that changes
    // nothing shows that the drag itself has ended.
    SendMessageA(d, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
}

TEST_F(NumericFrame, DraggingInTheCircleSetsTheAngle)
{
    EXPECT_EQ(Run(TRect(0, 0, 1200, 1200), TRect(0, 0, 10200, 14040), kUnitInch, 30.0f, [](HWND d) {
        RECT place;
        GetWindowRect(GetDlgItem(d, IDC_NUM_CIRCLE), &place);
        // With an odd side the middle falls between pixels: 101 * 500 / 1000 gives 50, not 50.5,
        // and the press could then have a direction and change the 30 degrees.
        ASSERT_EQ((place.right - place.left) % 2, 0) << "the centre must be a whole pixel";
        const POINT centre = CirclePoint(d, 500, 500);
        Mouse(d, WM_LBUTTONDOWN, centre);
        EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "30.00");
        const struct {
            int x, y;
            const char* angle;
        } moves[] = {{500, 900, "90.00"}, {500, 100, "270.00"}, {100, 500, "180.00"}, {900, 500, "0.00"}};
        for (const auto& m : moves) {
            Mouse(d, WM_MOUSEMOVE, CirclePoint(d, m.x, m.y));
            EXPECT_EQ(Text(d, IDC_NUM_ANGLE), m.angle);
        }
        Mouse(d, WM_MOUSEMOVE, centre);
        EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "0.00");
        Mouse(d, WM_LBUTTONUP, centre);
        Mouse(d, WM_MOUSEMOVE, CirclePoint(d, 500, 900));
        EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "0.00");
        // A press outside the circle starts no drag.
        Mouse(d, WM_LBUTTONDOWN, CirclePoint(d, 30, 30));
        // The press at (30, 30) lies inside the control's square but about 665 units from the
        // centre, beyond the radius of 500.
        Mouse(d, WM_MOUSEMOVE, CirclePoint(d, 500, 900));
        EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "0.00");
        Command(d, 22000);
    }), IDOK);
    EXPECT_FLOAT_EQ(angleAfter, 0.0f);
}

TEST_F(NumericFrame, WithoutRotationTheCircleIsInert)
{
    rotationEnabled = 0;
    EXPECT_EQ(Run(TRect(2400, 2400, 3600, 3600), TRect(0, 0, 10200, 14040), kUnitInch, 30.0f, [](HWND d) {
        EXPECT_FALSE(Enabled(d, IDC_NUM_ANGLE));
        Mouse(d, WM_LBUTTONDOWN, CirclePoint(d, 500, 500));
        Mouse(d, WM_MOUSEMOVE, CirclePoint(d, 500, 900));
        EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "30.00");
        Command(d, 22000);
    }), IDOK);
    EXPECT_FLOAT_EQ(angleAfter, 30.0f);
}

TEST_F(NumericFrame, AspectLockKeepsTheOpeningProportion)
{
    EXPECT_EQ(Run(TRect(0, 0, 2400, 1200), TRect(0, 0, 10200, 14040), kUnitInch, 0.0f, [](HWND d) {
        Type(d, IDC_NUM_HEIGHT, "3");
        Command(d, IDC_NUM_LOCK);
        // Locking recomputes the height from the width: 2 inches wide at the opening 2:1 gives 1,
        // replacing the typed 3. While locked, a change in one field rewrites the other.
        EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "1.000");
        Type(d, IDC_NUM_WIDTH, "3");
        EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "1.500");
        Type(d, IDC_NUM_HEIGHT, "2");
        EXPECT_EQ(Text(d, IDC_NUM_WIDTH), "4.000");
        Command(d, IDC_NUM_LOCK);  // off: no field changes
        Type(d, IDC_NUM_WIDTH, "5");
        EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "2");
        Command(d, 22000);
    }), IDOK);
    EXPECT_EQ(accepted, TRect(0, 0, 6000, 2400));

    // A frame without height has no proportion: the lock changes no field.
    EXPECT_EQ(Run(TRect(0, 0, 2400, 0), TRect(0, 0, 10200, 14040), kUnitInch, 0.0f, [](HWND d) {
        Command(d, IDC_NUM_LOCK);
        Type(d, IDC_NUM_WIDTH, "3");
        EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "0.000");
        Command(d, 22001);
    }), IDCANCEL);
}

TEST(CircleAngle, ClockwiseFromThreeOClock)
{
    // The end point lies on the rim, 500 from the centre. Its offset is cut towards zero before
    // the centre is added: at 45 degrees 353.55 becomes 353, giving 853 on one side and 147 on the
    // other.
    const struct {
        TPoint p;
        float angle;
        TPoint end;
    } cases[] = {
        {{900, 500}, 0.0f, {1000, 500}},  {{500, 900}, 90.0f, {500, 1000}}, {{100, 500}, 180.0f, {0, 500}},
        {{500, 100}, 270.0f, {500, 0}},   {{600, 600}, 45.0f, {853, 853}},  {{400, 400}, 225.0f, {147, 147}},
        {{600, 400}, 315.0f, {853, 147}},
    };
    for (const auto& c : cases) {
        float angle = -1;
        TPoint end;
        ASSERT_TRUE(CircleAngleOf(c.p, angle, end));
        EXPECT_NEAR(angle, c.angle, 0.01f) << c.p.x << "," << c.p.y;
        EXPECT_EQ(end, c.end) << c.p.x << "," << c.p.y;
    }
    float angle = 12.0f;
    TPoint end;
    // The centre has no direction, so the call returns false and leaves the angle untouched.
    EXPECT_FALSE(CircleAngleOf(TPoint(500, 500), angle, end));
    EXPECT_EQ(angle, 12.0f);
}

} // namespace
