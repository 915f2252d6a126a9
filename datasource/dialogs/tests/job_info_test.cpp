// The job information dialog: the three columns of a line-art, a gray and a
// colour job, written out as the shown texts.
#include "dlgjob.h"
#include "jobs/job_services.h"
#include "local_texts.h"
#include "mainframe_services.h"
#include "modal_driver.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace dialog_user;

// Each word and code text names its key, so the columns can be written out.
const char kTexts[] =
    "AutoSetupProfileNone Nothing\n"
    "MsgJobStatusDisable Off\n"
    "MsgJobStatusApplied On\n"
    "DlgTextWidth W\n"
    "DlgTextHeight H\n"
    "DlgTextChannelMaster m\n"
    "DlgTextChannelRed r\n"
    "DlgTextChannelGreen g\n"
    "DlgTextChannelBlue b\n"
    "MenuSettingUnitInch in\n"
    "PopResolutionDpi dpi\n"
    "DlgJobInfo Job probe\n"
    "DlgJobInfoBrightness Bright:\n"
    "PopScanModeRGB Colour\n"
    "PopScanModeGRAY Gray\n"
    "PopScanModeLineart Line art\n"
    "PopOriginalReflective Reflective\n"
    "PopOriginalNegative Negative\n"
    "PopOriginalNegativeAgfa Agfa\n"
    "NegativeHolder Holder\n"
    "NoHolder [no holder]\n"
    "PopDescreenArtPrint Art print\n"
    "DlgCustomDescreen Custom descreen\n"
    "PopFilterUnsharpMaskMedium USM medium\n"
    "DlgCustomUSM Custom USM\n";

// The scanner's bed, 8.5 x 11.7 inch, and the host's control mode.
class Scanner : public UJobScanner {
public:
    // Lengths are in 1/1200 inch: 10200 / 1200 = 8.5 and 14040 / 1200 = 11.7. Tests change
    // moreBits before they show a job.
    bool IsDriverLoaded() override { return true; }
    bool HasAlternativeLens() override { return false; }
    bool SupportsMoreBits() override { return moreBits; }
    int GetOpticalResolutionX(bool) override { return 1200; }
    TRect GetScanAreaIn1200(int, bool) override { return TRect(0, 0, 10200, 14040); }
    // The neutral levels: full range and a gamma of 1.0, held in hundredths.
    void GetDefaultLevels(int, int& highlight, int& shadow, int& gamma100) override
    {
        highlight = 255;
        shadow = 0;
        gamma100 = 100;
    }
    int GetDefaultLineartBrightness() override { return 0; }
    // The identity curve, so the scanner adds no change of its own to a tone value.
    int GetToneCurveValue(int level, int) override { return level; }
    bool moreBits = true;
};

// The host's control mode is a plain field, so each test can set it before the dialog runs. The
// other answers are empty or neutral.
class Host : public UJobHost {
public:
    int GetHostKind() override { return 0; }
    int GetControlMode() override { return mode; }
    std::string GetProcessorOutputFolder() override { return {}; }
    void LoadFactoryPreset(UScanJob&, bool) override {}
    HMENU GetRgbPrinterProfileMenu() override { return nullptr; }
    HMENU GetCmykPrinterProfileMenu() override { return nullptr; }
    int mode = kControlFull;
};

class Frame : public UDialogMainFrame {
public:
    bool UsesFilmHolder() override { return filmHolder; }
    bool filmHolder = false;
};

// Gray has a channel of its own beside the master. Colour jobs show master, red, green and blue,
// gray jobs the gray value alone, so the tests give the unused channels different numbers to
// expose a mix-up.
void SetLevels(ChannelValues& values, int red, int green, int blue, int master, int gray)
{
    values.values[kChannelRed] = red;
    values.values[kChannelGreen] = green;
    values.values[kChannelBlue] = blue;
    values.values[kChannelMaster] = master;
    values.values[kChannelGray] = gray;
}

// Copies of the dialog's texts, taken while its window exists, since the controls are gone once
// Execute returns.
struct Shown {
    std::string name, inputOutput, tone, enhancement, brightnessLabel, caption;
};

// The fixture owns the scanner, host and frame and registers plain pointers to them. TearDown has
// to withdraw these before the members are destroyed.
class JobInfo : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        SetJobScanner(&scanner);
        SetJobHost(&host);
        previousFrame = SetDialogMainFrame(&frame);
    }
    // GoogleTest also calls this after a skip in SetUp. previousFrame is then still null, so null
    // is what gets installed.
    void TearDown() override
    {
        SetJobScanner(nullptr);
        SetJobHost(nullptr);
        SetDialogMainFrame(previousFrame);
    }
    // The owner's side: a copy of the job in, run once.
    Shown Show(const UScanJob& job)
    {
        Shown shown;
        UDlgJob dialog(nullptr);
        dialog.SetJob(job);
        // The driver must exist before Execute, which does not return until the dialog closes. Its
        // callback reads the texts first and then clicks OK, because the click ends the dialog.
        ModalDriver driver([&](HWND d) {
            shown.name = Text(d, IDC_JOB_NAME);
            shown.inputOutput = Text(d, IDC_JOB_INPUT_OUTPUT);
            shown.tone = Text(d, IDC_JOB_PARAMETERS);
            shown.enhancement = Text(d, IDC_JOB_PARAMETERS2);
            shown.brightnessLabel = Text(d, 22114);
            char caption[64] = {};
            GetWindowTextA(d, caption, sizeof caption);
            shown.caption = caption;
            Click(d, kIdOk);
        });
        EXPECT_EQ(dialog.Execute(), IDOK);
        // Shows that the callback ran; otherwise the texts would merely be empty.
        EXPECT_TRUE(driver.Ran());
        return shown;
    }
    // A colour job on a negative film: every tone and enhancement line set.
    static UScanJob ColourJob()
    {
        UScanJob job;
        job.JobName = "slide07.tif";
        job.ScanMode = kModeRgb;
        job.Original = 1283;
        job.ResolutionID = 1299;
        job.ScanRect = TRect(1200, 2400, 4800, 6000);
        // Highlight, shadow and gamma differ in each channel, so every number in the tone column
        // can be traced to one field. Gamma is in hundredths: 150 is shown as 1.5.
        SetLevels(job.Highlight, 240, 230, 220, 250, 200);
        SetLevels(job.Shadow, 10, 15, 20, 5, 1);
        SetLevels(job.Gamma, 150, 200, 250, 100, 120);
        job.AutoAdjust = 1;
        job.DescreenID = 1468;
        job.FilterID = 1493;
        job.FlipRotateID = 1873;
        job.Rotation = 12.5f;
        job.ImageInvert = 1;
        job.MoreBitsScan = 0;
        job.Balance.Value(1, 0) = 10;
        return job;
    }

    LocalTextsFile texts{kTexts};
    Scanner scanner;
    Host host;
    Frame frame;
    UDialogMainFrame* previousFrame = nullptr;
};

TEST_F(JobInfo, ColourJobOnANegativeFilm)
{
    host.mode = kControlColorMatch;
    const Shown shown = Show(ColourJob());
    EXPECT_EQ(shown.caption, "Job probe");
    EXPECT_EQ(shown.name, "slide07");
    // The size is 3 inch at 300 dpi in both directions with 3 bytes a pixel: 900 * 900 * 3 =
    // 2430000 bytes, or 2.3MB. The corners are the rectangle divided by 1200.
    EXPECT_EQ(shown.inputOutput,
              "Colour\n"
              "Negative-Agfa\n"
              "300 dpi\n"
              "W = 100.0%, H = 100.0%\n"
              "LT=(1.00, 2.00), RB=(4.00, 5.00) in\n"
              "W = 3.00, H = 3.00 in\n"
              "2.3MB");
    // The third row is the midtone and fits shadow + (highlight - shadow) * 0.5^gamma, rounded.
    // Red gives 10 + 230 * 0.5^1.5 = 91, green 15 + 215 * 0.25 = 69, and the master (250 + 5) / 2
    // = 127.5, shown as 128. The empty row is the brightness, which has a value in the line-art
    // job.
    EXPECT_EQ(shown.tone,
              "On\n"
              "m=250, r=240, g=230, b=220\n"
              "m=128, r= 91, g= 69, b= 55\n"
              "m=  5, r= 10, g= 15, b= 20\n"
              "m=1.0, r=1.5, g=2.0, b=2.5\n"
              "\n"
              "Custom descreen\n"
              "Custom USM\n");
    EXPECT_EQ(shown.enhancement,
              "On\n"
              "12.500\n"
              "On\n"
              "Nothing\n"
              "On\n"
              "Nothing\n"
              "Nothing\n"
              "On\n");
    EXPECT_EQ(shown.brightnessLabel, "");
}

TEST_F(JobInfo, FilmHolderScannersMarkTransparenciesWithoutHolder)
{
    frame.filmHolder = true;
    // The mark follows the film originals 1283 and 1272, but not 2133, which already names the
    // holder, nor the reflective 1271. The code 1278 appears as its bare number.
    const struct {
        int32_t original;
        const char* shown;
    } cases[] = {{1283, "Negative-Agfa[no holder]"}, {1272, "[no holder]"}, {2133, "Holder-Agfa"},
                 {1271, "Reflective"}, {1278, "1278"}};
    for (const auto& c : cases) {
        UScanJob job = ColourJob();
        job.Original = c.original;
        const std::string column = Show(job).inputOutput;
        // "Colour" and its line break take positions 0 to 6, so the search from 7 finds the end of
        // the second row and the comparison covers exactly two rows.
        EXPECT_EQ(column.substr(0, column.find('\n', 7) + 1), std::string("Colour\n") + c.shown + "\n") << c.original;
    }
}

TEST_F(JobInfo, GrayJobWithCurveAndExactlyOneMegabyte)
{
    UScanJob job;
    job.JobName = "page.jpeg";
    job.ScanMode = kModeGray;
    job.Original = 1271;
    job.ResolutionID = 1302;
    job.ScanRect = TRect(0, 0, 12288, 12288);  // 10.24 inch at 100 dpi: 1048576 bytes
    SetLevels(job.Highlight, 255, 255, 255, 255, 240);
    SetLevels(job.Shadow, 0, 0, 0, 0, 12);
    SetLevels(job.Gamma, 100, 100, 100, 100, 180);
    job.DescreenID = 1462;
    job.FilterID = 1491;
    job.FlipRotateID = 1871;
    job.Rotation = 0;
    // One added point is enough for the curve's row in the enhancement column to read On.
    job.MasterCurve.AddPoint(100, 140, true);
    scanner.moreBits = false;
    const Shown shown = Show(job);
    // The four-letter extension stays, while the other jobs lose their ".tif" and ".c".
    EXPECT_EQ(shown.name, "page.jpeg");
    // The shown frame is cut to the bed, so the right edge reads 8.50 and not 10.24. The size
    // still comes from the whole frame: 1024 * 1024 pixels of one byte.
    EXPECT_EQ(shown.inputOutput,
              "Gray\n"
              "Reflective\n"
              "100 dpi\n"
              "W = 100.0%, H = 100.0%\n"
              "LT=(0.00, 0.00), RB=(8.50, 10.24) in\n"
              "W = 8.50, H = 10.24 in\n"
              "1.0MB");
    // A single gray value takes the place of the four channels. Its midtone is 12 + 228 * 0.5^1.8
    // = 77.
    EXPECT_EQ(shown.tone,
              "Nothing\n"
              "240\n"
              " 77\n"
              " 12\n"
              "1.8\n"
              "\n"
              "Art print\n"
              "USM medium\n");
    EXPECT_EQ(shown.enhancement,
              "Nothing\n"
              "0.000\n"
              "Nothing\n"
              "On\n"
              "Off\n"
              "Off\n"
              "Off\n"
              "Nothing\n");
    EXPECT_EQ(shown.brightnessLabel, "");

    // At 100 dpi a pixel is 12 units, so the size is 10800 * 13981 / 144 = 1048575. 13981 is no
    // multiple of 12, so rounding the height to whole pixels first would give 1048500. One byte
    // below a megabyte still counts as kilobytes and rounds up to 1024.0KB.
    job.ScanRect = TRect(0, 0, 10800, 13981);  // 1048575 bytes
    EXPECT_EQ(Show(job).inputOutput.substr(Show(job).inputOutput.rfind('\n') + 1), "1024.0KB");
}

TEST_F(JobInfo, LineartJobWithItsFrameOutsideTheScanArea)
{
    UScanJob job;
    job.JobName = "ab.c";
    job.ScanMode = kModeLineart;
    job.Original = 2133;
    job.ResolutionID = 1299;
    // The frame lies wholly outside the 10200 by 14040 bed, so its shown corners and sides
    // collapse to zero.
    job.ScanRect = TRect(20000, 20000, 21200, 21200);
    job.Brightness = 35;
    job.FlipRotateID = 1878;
    job.MoreBitsScan = 1;
    job.ImageInvert = 1;
    job.DescreenID = 1468;
    host.mode = kControlProcessor;
    const Shown shown = Show(job);
    EXPECT_EQ(shown.name, "ab");
    // The size still follows the one-inch frame: 300 * 300 pixels at one bit each are 11250 bytes,
    // or 11.0KB.
    EXPECT_EQ(shown.inputOutput,
              "Line art\n"
              "Holder-Agfa\n"
              "300 dpi\n"
              "W = 100.0%, H = 100.0%\n"
              "LT=(0.00, 0.00), RB=(0.00, 0.00) in\n"
              "W = 0.00, H = 0.00 in\n"
              "11.0KB");
    // Off marks a row that does not apply to this job, Nothing one that applies but is unset. The
    // descreen row is Off although DescreenID is set, and the inversion is treated alike in the
    // next column.
    EXPECT_EQ(shown.tone, "Nothing\nOff\nOff\nOff\nOff\n35\nOff\nOff\n");
    EXPECT_EQ(shown.enhancement, "On\n0.000\nOff\nOff\nOff\nOff\nOff\nNothing\n");
    EXPECT_EQ(shown.brightnessLabel, "Bright:");
}

TEST_F(JobInfo, WordsWithoutTextShowTheirEnglishDefault)
{
    // This file takes the place of the fixture's texts while it lives. It names one scan mode, so
    // the other words come from the dialog's own defaults.
    LocalTextsFile bare{"PopScanModeRGB Colour\n"};
    UScanJob job = ColourJob();
    job.AutoAdjust = 0;
    job.Original = 1271;
    const Shown shown = Show(job);
    EXPECT_EQ(shown.caption, "Job Information");
    // The original and the dpi unit have no default: the first leaves an empty row, the second a
    // trailing space after 300.
    EXPECT_EQ(shown.inputOutput,
              "Colour\n"
              "\n"
              "300 \n"
              "Width = 100.0%, Height = 100.0%\n"
              "LT=(1.00, 2.00), RB=(4.00, 5.00) inch\n"
              "Width = 3.00, Height = 3.00 inch\n"
              "2.3MB");
    // "None" and its line break fill positions 0 to 4, so the search from 6 ends at the close of
    // the second row.
    EXPECT_EQ(shown.tone.substr(0, shown.tone.find('\n', 6)), "None\nM=250, R=240, G=230, B=220");
    EXPECT_EQ(shown.enhancement.substr(0, 9), "Applied\n1");
}

} // namespace
