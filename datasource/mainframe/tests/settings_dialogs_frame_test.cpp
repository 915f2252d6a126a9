// The monitor gamma, preferences and preview size dialogs on the real main
// frame's settings, each run as its command runs it: the settings copied in,
// the dialog worked as a user would, the values copied back only after OK.
#include "dlgmonitor.h"
#include "dlgpref.h"
#include "dlgpreview.h"
#include "frame_fixture.h"
#include "modal_driver.h"

#include "tone/lookup_table.h"

namespace {

using namespace dialog_user;

// The tests play the part of the frame's commands: they copy settings into a dialog, let Run work
// its controls, and copy the values back only when the result is IDOK. Run also checks that the
// steps were executed, since a dialog that closed early could otherwise return a plausible result.
class SettingsDialogsOnFrame : public MainFrameTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes before the skip because its TearDown runs for a skipped test as
        // well.
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    template <class Dialog>
    int Run(Dialog& dialog, const ModalDriver::Steps& steps)
    {
        bool ran = false;
        const int result = RunModal(dialog, steps, ran);
        EXPECT_TRUE(ran);
        return result;
    }
    // The monitor gamma command's protocol.
    bool EditMonitorGamma(UVeloraControl& frame, const ModalDriver::Steps& steps)
    {
        UDlgMonitor dialog(&frame);
        dialog.SetHelpTopic(2057, "", 0);
        // Only channels 0 to 2 pass through the dialog. The master and gray gammas are never
        // handed to it and must come out unchanged.
        dialog.SetGammas(frame.monitorGamma.At(0), frame.monitorGamma.At(1), frame.monitorGamma.At(2));
        dialog.sameGamma = frame.sameMonitorGamma;
        // Leaving here on any result but IDOK is what protects the frame: nothing has been written
        // to it so far.
        if (Run(dialog, steps) != IDOK)
            return false;
        dialog.GetGammas(frame.monitorGamma.At(0), frame.monitorGamma.At(1), frame.monitorGamma.At(2));
        frame.sameMonitorGamma = dialog.sameGamma;
        return true;
    }
};

// A job whose own tone tables are the identity.
UScanJob PlainColourJob()
{
    // Gammas are stored in hundredths, so 100 means 1.0. With full range and no inversion, any
    // change in the display tables comes from the monitor gamma alone.
    UScanJob job;
    job.ScanMode = kModeRgb;
    job.Highlight.Fill(255);
    job.Shadow.Fill(0);
    job.Gamma.Fill(100);
    job.ImageInvert = 0;
    return job;
}

TEST_F(SettingsDialogsOnFrame, MonitorGammasShownReachTheDisplayTables)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Two unusual values in the channels the dialog does not edit, so that overwriting them would
    // show.
    frame->monitorGamma.At(kChannelMaster) = 111;
    frame->monitorGamma.At(kChannelGray) = 222;
    std::string shown[3];
    bool keepSame = true;
    ASSERT_TRUE(EditMonitorGamma(*frame, [&](HWND d) {
        // The box for one shared gamma is cleared first, so that the three fields can hold
        // different values.
        Click(d, 22261);
        Type(d, IDC_GAMMA_EDIT_RED, "1", true);
        Type(d, IDC_GAMMA_EDIT_RED + 1, "1.7", true);
        Type(d, IDC_GAMMA_EDIT_RED + 2, "2.2", true);
        // The texts are read before OK, while the dialog's controls still exist.
        for (int i = 0; i < 3; ++i)
            shown[i] = Text(d, IDC_GAMMA_EDIT_RED + i);
        keepSame = Checked(d, 22261);
        Click(d, kIdOk);
    }));
    EXPECT_EQ(shown[0], "1");
    EXPECT_EQ(frame->monitorGamma.At(kChannelRed), 100);
    EXPECT_EQ(frame->monitorGamma.At(kChannelGreen), 170);
    EXPECT_EQ(frame->monitorGamma.At(kChannelBlue), 220);
    EXPECT_EQ(frame->monitorGamma.At(kChannelMaster), 111);
    EXPECT_EQ(frame->monitorGamma.At(kChannelGray), 222);
    EXPECT_FALSE(keepSame);
    EXPECT_EQ(frame->sameMonitorGamma, 0);

    // Half intensity on the display tables comes out at each gamma's level.
    const UScanJob job = PlainColourJob();
    ULookupTable red(256), green(256), blue(256);
    // The first build leaves the monitor gamma out, and 127 stays 127. This proves the job's own
    // tables are neutral before the second build turns the gamma on.
    frame->BuildDisplayTables(job, red, green, blue, false, false, false);
    ASSERT_EQ(red.At(127), 127);
    ASSERT_EQ(blue.At(127), 127);
    frame->BuildDisplayTables(job, red, green, blue, true, false, false);
    EXPECT_EQ(red.At(127), UDlgMonitor::GammaLevel(1.0f));
    EXPECT_EQ(green.At(127), UDlgMonitor::GammaLevel(1.7f));
    EXPECT_EQ(blue.At(127), UDlgMonitor::GammaLevel(2.2f));
    // Worked by hand: 255 * (127 / 255)^(1 / 2.2) is about 185.7, which rounds to 186. The fixed
    // number keeps the test from relying on GammaLevel alone.
    EXPECT_EQ(blue.At(127), 186);
}

TEST_F(SettingsDialogsOnFrame, CancelGivesTheOwnerNothingNew)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    const ChannelValues before = frame->monitorGamma;
    EXPECT_FALSE(EditMonitorGamma(*frame, [](HWND d) {
        Click(d, 22261);
        Type(d, IDC_GAMMA_EDIT_RED, "3", true);
        // The default button changes the dialog's values once more before Cancel, so neither typed
        // nor default gammas may reach the frame.
        Click(d, kIdDefault);
        Click(d, kIdCancel);
    }));
    for (int channel = 0; channel < 5; ++channel)
        EXPECT_EQ(frame->monitorGamma.At(channel), before.At(channel)) << channel;
    EXPECT_EQ(frame->sameMonitorGamma, 1);

    // Nothing is copied back in this part, so the setting could change only if the dialog wrote
    // straight to its owner.
    frame->keepPreviewImage = 1;
    UDlgPref pref(frame);
    pref.keepPreview = frame->keepPreviewImage;
    EXPECT_EQ(Run(pref, [](HWND d) {
        Click(d, 22212);
        Click(d, kIdCancel);
    }), IDCANCEL);
    EXPECT_EQ(frame->keepPreviewImage, 1);
}

TEST_F(SettingsDialogsOnFrame, PreferencesReadBackAsShown)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // An out-of-range value shows as the 22216 choice, and OK turns it into 0. The 5 does not
    // survive the round trip, even though the user never touches that setting.
    frame->scanQuality = 5;  // neither quality (0) nor speed (1)
    frame->keepPreviewImage = 0;
    frame->keepCurrentSetting = 1;
    frame->enableTip = 1;
    UDlgPref dialog(frame);
    dialog.SetHelpTopic(2054, "", 0);
    dialog.keepPreview = frame->keepPreviewImage;
    dialog.keepSetting = frame->keepCurrentSetting;
    dialog.enableTip = frame->enableTip;
    dialog.scanQuality = frame->scanQuality;
    bool shown[4] = {};
    ASSERT_EQ(Run(dialog, [&](HWND d) {
        EXPECT_TRUE(Checked(d, 22216));
        Click(d, 22212);
        Click(d, 24532);
        shown[0] = Checked(d, 22212);
        shown[1] = Checked(d, 22213);
        shown[2] = Checked(d, 24532);
        shown[3] = Checked(d, 22217);
        Click(d, kIdOk);
    }), IDOK);
    frame->keepPreviewImage = dialog.keepPreview;
    frame->keepCurrentSetting = dialog.keepSetting;
    frame->enableTip = dialog.enableTip;
    frame->scanQuality = dialog.scanQuality;
    EXPECT_EQ(frame->keepPreviewImage, shown[0] ? 1 : 0);
    EXPECT_EQ(frame->keepCurrentSetting, shown[1] ? 1 : 0);
    EXPECT_EQ(frame->enableTip, shown[2] ? 1 : 0);
    EXPECT_EQ(frame->scanQuality, shown[3] ? 1 : 0);
    EXPECT_EQ(frame->scanQuality, 0);
}

TEST_F(SettingsDialogsOnFrame, PreviewSizeAndAlignmentReadBackAsShown)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->viewUnit = kUnitCommandMm;
    // Sizes are in 1200ths of an inch: 3600 is 3 inches, or 76.20 mm, and 4800 is 4 inches, or
    // 101.60 mm.
    frame->previewRect = TRect(0, 0, 3600, 4800);
    frame->previewAlignId = 22222;
    UDlgPreview dialog(frame);
    dialog.size[0] = frame->previewRect.Width();
    dialog.size[1] = frame->previewRect.Height();
    dialog.maxSize[0] = 10200;
    dialog.maxSize[1] = 14040;
    dialog.minSize[0] = dialog.minSize[1] = 120;
    dialog.unitCommand = frame->viewUnit;
    dialog.resolution = 300;
    dialog.alignment = frame->previewAlignId;
    std::string width, height;
    ASSERT_EQ(Run(dialog, [&](HWND d) {
        EXPECT_EQ(Text(d, IDC_PREVIEW_WIDTH), "76.20");
        Type(d, IDC_PREVIEW_WIDTH, "127", true);
        // A typed width is taken over on a timer, which the test fires itself instead of waiting.
        // The text then reads 127.00, and 127 mm is 5 inches, or 6000 units, within the limits of
        // 120 and 10200.
        Timer(d, UDlgFrameSize::kWidthTimer);
        Click(d, 22224);
        width = Text(d, IDC_PREVIEW_WIDTH);
        height = Text(d, IDC_PREVIEW_HEIGHT);
        Click(d, kIdOk);
    }), IDOK);
    EXPECT_EQ(width, "127.00");
    EXPECT_EQ(height, "101.60");
    EXPECT_EQ(dialog.size[0], 6000);
    EXPECT_EQ(dialog.size[1], 4800);
    EXPECT_EQ(dialog.alignment, 22224);
}

} // namespace
