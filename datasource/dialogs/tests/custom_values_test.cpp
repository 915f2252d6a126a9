/*
 * Checks how the dialogs for custom descreen, custom resolution, unsharp masking and scan mode
 * limit typed values and what they store in a UScanJob. A test fills a job and passes it with a
 * lambda to an owner function; the lambda types, clicks and sends command 22000 while the dialog
 * is open, and the job is read afterwards. Typed text is left alone until a timer message rewrites
 * it, whereas the stored value is limited without waiting for that. Two tests use the dialog
 * objects without a job.
 */
#include "msgbox_capture.h"
#include "scan_settings_ids.h"
#include "scan_settings_owners.h"
#include "scan_settings_texts.h"

namespace {

using namespace scan_settings_test;

class CustomValues : public ShippedTexts {};

// Sends the timer message directly, so a test need not wait for a real timer; SendMessageA returns
// after the dialog has handled it. In the dialogs with three edits, 100 belongs to the first and
// 101 to the second.
void Timer(HWND dialog, UINT id)
{
    SendMessageA(dialog, WM_TIMER, id, 0);
}

TEST_F(CustomValues, DescreenClampsAtOnceAndShowsTheClampAfterItsTimer)
{
    UScanJob job;
    job.DescreenID = 1467;
    job.CustomDescreenLpi = ValueTriple(60, 120, 200);
    EXPECT_TRUE(EditCustomDescreen(job, [](HWND d) {
        EXPECT_EQ(Text(d, IDC_DSCN_RANGE), "35..400 lpi");
        Type(d, IDC_DSCN_EDIT1, "30");
        EXPECT_EQ(Text(d, IDC_DSCN_EDIT1), "30");
        Timer(d, 101);  // another edit's timer changes nothing here
        EXPECT_EQ(Text(d, IDC_DSCN_EDIT1), "30");
        Timer(d, 100);
        EXPECT_EQ(Text(d, IDC_DSCN_EDIT1), "35");
        // No timer is sent for this edit or the next, so the 400 stored for both shows that the
        // limit does not depend on the timer.
        Type(d, IDC_DSCN_EDIT1 + 1, "4000");
        EXPECT_TRUE(Checked(d, IDC_DSCN_RADIO1 + 1));
        EXPECT_FALSE(Checked(d, IDC_DSCN_RADIO1));
        // Only five characters count: 400000 reads as 40000.
        Type(d, IDC_DSCN_EDIT1 + 2, "400000");
        Command(d, 22000);
    }));
    // Typing in the third edit selected its button, so the code is 1467 + 2 = 1469.
    EXPECT_EQ(job.DescreenID, 1469);
    EXPECT_EQ(job.CustomDescreenLpi.values[0], 35);
    EXPECT_EQ(job.CustomDescreenLpi.values[1], 400);
    EXPECT_EQ(job.CustomDescreenLpi.values[2], 400);
}

TEST_F(CustomValues, DescreenValueBelowTheRangeOpensEmptyAndRefusesOk)
{
    MessageBoxCapture boxes;
    UScanJob job;
    job.DescreenID = 1461;  // no descreen: the first value is chosen
    job.CustomDescreenLpi = ValueTriple(20, 120, 200);
    EXPECT_TRUE(EditCustomDescreen(job, [&](HWND d) {
        EXPECT_EQ(Text(d, IDC_DSCN_EDIT1), "");
        EXPECT_TRUE(Checked(d, IDC_DSCN_RADIO1));
        Command(d, 22000);
        // The assertion guards the index into the captured boxes. The refusal leaves the dialog
        // open, so the lambda can type 90 and send the command again.
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, Localised(21027));
        EXPECT_EQ(boxes.boxes()[0].caption, Localised(21001));
        EXPECT_TRUE(boxes.boxes()[0].flags & MB_ICONWARNING);
        Type(d, IDC_DSCN_EDIT1, "90");
        Command(d, 22000);
    }));
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(job.DescreenID, 1467);
    EXPECT_EQ(job.CustomDescreenLpi.values[0], 90);
}

TEST_F(CustomValues, ResolutionSnapsBackAndRefusesValuesAboveTheMaximum)
{
    MessageBoxCapture boxes;
    UScanJob job;
    job.ResolutionID = 1308;
    job.CustomResDPI = ValueTriple(100, 2400, 300);
    EXPECT_TRUE(EditCustomResolution(job, 1200, [&](HWND d) {
        EXPECT_EQ(Text(d, IDC_CUSDPI_RANGE), "1200 dpi");
        EXPECT_EQ(Text(d, IDC_CUSDPI_EDIT1 + 1), "2400");
        // 1308 selects the third value (1306 + 2), whose 300 is valid; the refusal that follows
        // comes from the unselected 2400, so an unselected field can block the dialog too.
        EXPECT_TRUE(Checked(d, IDC_CUSDPI_RADIO1 + 2));
        Command(d, 22000);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, Localised(21026));
        Type(d, IDC_CUSDPI_EDIT1 + 1, "0");
        EXPECT_EQ(Text(d, IDC_CUSDPI_EDIT1 + 1), "0");
        Timer(d, 101);
        EXPECT_EQ(Text(d, IDC_CUSDPI_EDIT1 + 1), "1");
        // The timer keeps firing until the next typed change stops it.
        SetDlgItemTextA(d, IDC_CUSDPI_EDIT1 + 1, "");
        Timer(d, 101);
        EXPECT_EQ(Text(d, IDC_CUSDPI_EDIT1 + 1), "1");
        Command(d, 22000);
    }));
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(job.ResolutionID, 1307);
    EXPECT_EQ(job.CustomResDPI.values[1], 1);
}

TEST_F(CustomValues, SelectionCodesAreClamped)
{
    const struct {
        int32_t code;
        int32_t descreen;
        int32_t resolution;
    } cases[] = {{1400, 1467, 1306}, {1468, 1468, 1306}, {1307, 1467, 1307}, {1500, 1469, 1306}};
    // Codes outside a dialog's three still return 1 but are replaced. Descreen goes to the nearer
    // end (1400 gives 1467, 1500 gives 1469), while resolution falls back to its first code 1306
    // even for 1500, which lies above 1308.
    for (const auto& c : cases) {
        UDlgDscn descreen(nullptr, 340);
        EXPECT_EQ(descreen.SetSelected(c.code), 1);
        EXPECT_EQ(descreen.GetSelected(), c.descreen) << c.code;
        UDlgCusDPI resolution(nullptr, 341);
        EXPECT_EQ(resolution.SetSelected(c.code), 1);
        EXPECT_EQ(resolution.GetSelected(), c.resolution) << c.code;
    }
}

TEST_F(CustomValues, UnsharpMaskingWeightFromTheEditAndTheReleasedThumb)
{
    UScanJob job;
    job.FilterID = 1493;
    job.UsmWeight = 50;
    EXPECT_TRUE(EditUnsharpMask(job, [](HWND d) {
        Type(d, IDC_USM_EDIT, "250");
        EXPECT_EQ(GetScrollPos(GetDlgItem(d, IDC_USM_SCROLL), SB_CTL), 200);
        Command(d, 22000);
    }));
    EXPECT_EQ(job.UsmWeight, 200);

    job.UsmWeight = 50;
    EXPECT_TRUE(EditUnsharpMask(job, [](HWND d) {
        HWND bar = GetDlgItem(d, IDC_USM_SCROLL);
        // Tracking the thumb changes no text; the position takes effect when the thumb is
        // released. Page up then takes 10 off, 130 to 120.
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 120), reinterpret_cast<LPARAM>(bar));
        EXPECT_EQ(Text(d, IDC_USM_EDIT), "50");
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 130), reinterpret_cast<LPARAM>(bar));
        EXPECT_EQ(Text(d, IDC_USM_EDIT), "130");
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_PAGEUP, 0), reinterpret_cast<LPARAM>(bar));
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
        EXPECT_EQ(Text(d, IDC_USM_EDIT), "120");
        Command(d, 22000);
    }));
    EXPECT_EQ(job.UsmWeight, 120);

    // A preset keeps the typed weight in the dialog; the owner stores none.
    job.UsmWeight = 50;
    EXPECT_TRUE(EditUnsharpMask(job, [](HWND d) {
        Type(d, IDC_USM_EDIT, "90");
        Click(d, IDC_USM_HIGH);
        EXPECT_FALSE(Enabled(d, IDC_USM_SCROLL));
        EXPECT_EQ(Text(d, IDC_USM_EDIT), "90");
        Command(d, 22000);
    }));
    EXPECT_EQ(job.FilterID, 1490);
    EXPECT_EQ(job.UsmWeight, 50);
}

TEST_F(CustomValues, UnsharpMaskingSnapsBackAfterItsTimer)
{
    UScanJob job;
    job.FilterID = 1493;
    EXPECT_TRUE(EditUnsharpMask(job, [](HWND d) {
        Type(d, IDC_USM_EDIT, "0");
        EXPECT_EQ(Text(d, IDC_USM_EDIT), "0");
        Timer(d, 100);
        EXPECT_EQ(Text(d, IDC_USM_EDIT), "1");
        Command(d, 22000);
    }));
    EXPECT_EQ(job.UsmWeight, 1);
}

TEST_F(CustomValues, ScanModeCodesOutsideTheSpecialOnesAreRefused)
{
    UDlgColorMode dialog(nullptr, 343);
    // A refused code leaves the mode as it was, here the initial 1247.
    EXPECT_EQ(dialog.SetMode(1241), 0);
    EXPECT_EQ(dialog.GetMode(), 1247);
    EXPECT_EQ(dialog.SetMode(1254), 0);
    EXPECT_EQ(dialog.SetMode(1253), 1);
    EXPECT_EQ(dialog.GetMode(), 1253);
    EXPECT_EQ(RunModal(dialog, [](HWND d) {
        // The button's offset from the first is 1253 - 1247 = 6.
        EXPECT_TRUE(Checked(d, IDC_MODE_FIRST + 6));
        Click(d, IDC_MODE_FIRST);  // no job: nothing refuses 256 colours
        EXPECT_TRUE(Checked(d, IDC_MODE_FIRST));
        Command(d, 22000);
    }), IDOK);
    EXPECT_EQ(dialog.GetMode(), 1247);
}

} // namespace
