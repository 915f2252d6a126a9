/*
 * Checks how a whole scan job is stored in one INI section and read back. One test fixes the
 * complete text of a default job, others write a job with changed settings and compare what
 * returns, and the rest read handwritten sections with gaps, bad values or an old version. Reading
 * first judges the version: a missing or old one leaves the job as it was, with a message if the
 * caller asks for it. After that, values are taken key by key or group by group, and the job gets
 * a free file name in its folder.
 */
#include "jobs/scan_job.h"

#include "ini_fixture.h"
#include "job_test_services.h"
#include "local.h"
#include "msgbox_capture.h"
#include "tone/lookup_table.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The texts below spell this section name out as [JobSection], so the two must change together.
constexpr char kSection[] = "JobSection";

// Builds one line per word from prefix, word and value: CustomResDPI, Custom1 and 50 give
// CustomResDPICustom1=50. The loop follows words and steps through values without checking its
// end, so values must be at least as long.
std::string Keys(const char* prefix, std::initializer_list<const char*> words,
                 std::initializer_list<int> values)
{
    std::string text;
    auto v = values.begin();
    for (const char* w : words)
        text += std::string(prefix) + w + "=" + std::to_string(*v++) + "\r\n";
    return text;
}

// Gives the five channels the same value, in the order in which the job writes them. One bad value
// thus makes the whole group bad.
std::string ChannelKeys(const char* prefix, int value)
{
    return Keys(prefix, {"Red", "Green", "Blue", "Master", "Gray"},
                {value, value, value, value, value});
}

// A straight curve is stored as two points, (0, 0) and (255, 255), not as an empty list.
std::string IdentityCurveKeys(const char* prefix)
{
    const std::string p = prefix;
    return p + "Num=2\r\n" + p + "0X=0\r\n" + p + "0Y=0\r\n" + p + "1X=255\r\n" + p +
           "1Y=255\r\n";
}

// The form in which a profile without an index is stored: the four keys are present, with nothing
// after the equals sign.
std::string EmptyProfileKeys(const char* prefix)
{
    const std::string p = prefix;
    return p + "Manufacture=\r\n" + p + "Model=\r\n" + p + "Setting=\r\n" + p + "Description=\r\n";
}

TEST(JobSection, NewJobWritesTheFullKeyList)
{
    TempIniFile ini;
    UScanJob job;
    // Fixes the folder, so the JobPath line in the expected text is known.
    job.JobPath = "C:\\scans\\";
    job.WriteSection(ini.path(), kSection);

    // The whole file is compared, so a key that is added, renamed or moved fails here. These lines
    // also document the default of each stored setting.
    std::string expected = "[JobSection]\r\nJobVersion=1.000000\r\n"
                           "AutoAdjust=0\r\nImageInvert=0\r\nMoreBitsScan=0\r\nScanToFile=0\r\n"
                           "AutoLampDensity=1\r\nDocFocus=1\r\nContrast=128\r\nBrightness=0\r\n"
                           "Original=1271\r\nScanMode=1241\r\nResolutionID=1302\r\n"
                           "DescreenID=1461\r\nFilterID=1481\r\nUsmWeight=50\r\n"
                           "FlipRotateID=1871\r\nFileFormatID=1\r\nJPEGOoptionID=0\r\n"
                           "ActiveChannel=3\r\nCalLampDensity=0\r\nScanLampDensity=0\r\n"
                           "LensControl=1061\r\nRotation=0.000000\r\n";
    expected += Keys("ScanRect", {"Left", "Top", "Right", "Bottom"}, {1200, 1200, 3600, 3600});
    expected += ChannelKeys("Highlight", 255) + ChannelKeys("Shadow", 0) +
                ChannelKeys("Gamma", 100) + ChannelKeys("OutHighlight", 255) +
                ChannelKeys("OutShadow", 0);
    expected += Keys("CustomResDPI", {"Custom1", "Custom2", "Custom3"}, {50, 100, 200});
    expected += Keys("CustomDescreenLpi", {"Custom1", "Custom2", "Custom3"}, {85, 130, 175});
    expected += "JobName=vesk0.tif\r\nJobPath=C:\\scans\\\r\n";
    expected += EmptyProfileKeys("RGBPrinterProfile") + EmptyProfileKeys("CMYKPrinterProfile");
    expected += "AdjustHue=0\r\nAdjustSat=0\r\nAdjustLight=100\r\n"
                "NeutralizeHue=0\r\nNeutralizeSat=0\r\nNeutralizeLight=100\r\n";
    // The tone is the outer loop: Cyan0, Magenta0 and Yellow0 come before Cyan1.
    for (int tone = 0; tone < 3; ++tone)
        for (const char* axis : {"Cyan", "Magenta", "Yellow"})
            expected += std::string("Balance") + axis + std::to_string(tone) + "=0\r\n";
    expected += IdentityCurveKeys("MasterCurve") + IdentityCurveKeys("RedCurve") +
                IdentityCurveKeys("GreenCurve") + IdentityCurveKeys("BlueCurve");
    expected += "ScaleLocked=1\r\nScaleWidth=100.000000\r\nScaleHeight=100.000000\r\n"
                "ScaleUnit=6\r\nScaleXMaster=1\r\n";
    EXPECT_EQ(ini.Read(), expected);
}

// Builds a job whose settings differ from the defaults, so a key that is not written or not read
// shows up as a default in the comparison. The red and green curves and the CMYK profile stay as
// they are in a new job.
UScanJob ChangedJob(const std::string& folder)
{
    UScanJob job;
    job.AutoAdjust = 1;
    job.ImageInvert = 1;
    job.MoreBitsScan = 1;
    job.ScanToFile = 1;
    job.AutoLampDensity = 0;
    job.DocFocus = 0;
    job.pixelFlavor = 0;
    job.Contrast = 90;
    job.Brightness = -40;
    job.Original = 2134;
    job.ScanMode = kModeGray;
    job.ResolutionID = 1307;
    job.DescreenID = 1468;
    job.FilterID = 1487;
    job.UsmWeight = 170;
    job.FlipRotateID = 1877;
    job.FileFormatID = 5;
    job.JPEGOoptionID = 80;
    job.ActiveChannel = 1;
    job.CalLampDensity = 12;
    job.ScanLampDensity = -30;
    job.LensControl = kLensLowPower;
    job.Rotation = 12.5f;
    job.ScanRect = TRect(10, 20, 3000, 4000);
    // The groups use ranges that do not overlap, such as 200 to 204 for Highlight and 236 to 240
    // for OutHighlight, and each channel has its own value. Mixed up groups or channels therefore
    // cannot compare equal.
    for (int c = 0; c < 5; ++c) {
        job.Highlight.At(c) = 200 + c;
        job.Shadow.At(c) = 10 + c;
        job.Gamma.At(c) = 80 + c;
        job.OutHighlight.At(c) = 240 - c;
        job.OutShadow.At(c) = 5 + c;
    }
    job.CustomResDPI.Set(111, 222, 333);
    job.CustomDescreenLpi.Set(60, 70, 80);
    job.JobName = "scan7.tif";
    // Reading looks in this folder for used names, so the tests pass a temporary one whose
    // contents they control.
    job.JobPath = folder;
    job.RGBPrinterProfile.SetManufacturer("Maker");
    job.RGBPrinterProfile.SetModel("Inkjet");
    job.RGBPrinterProfile.SetSetting("Glossy");
    job.RGBPrinterProfile.SetDescription("Inkjet glossy");
    // Without an index other than -1 the four texts would be written empty and lost.
    job.RGBPrinterProfile.SetIndex(4);
    job.Adjust.Set(30, 40, 90);
    job.Neutralize.Set(-20, 10, 110);
    // Single cells away from the diagonal, so swapping tone and axis would be noticed. This one is
    // stored as BalanceYellow1.
    job.Balance.Value(1, 2) = -35;
    job.Balance.Value(2, 0) = 12;
    job.MasterCurve.AddPoint(64, 90, true);
    job.BlueCurve.AddPoint(128, 100, true);
    job.BlueCurve.AddPoint(200, 230, true);
    job.Scale.locked = 0;
    // This width, the height of 80.5 and the rotation of 12.5 are exact in binary and fit in six
    // decimals, so they return without rounding and can be compared for equality.
    job.Scale.width = 150.25f;
    job.Scale.height = 80.5f;
    job.Scale.unit = kUnitMm;
    job.Scale.heightLeads = 1;
    return job;
}

// Compares the settings that must survive storage. JobName, pixelFlavor and the profile index are
// left out because reading does not bring them back as written. The checks do not stop at the
// first difference, so one run reports them all.
void ExpectSameSettings(const UScanJob& a, const UScanJob& b)
{
    // Pointers to members let one loop compare the integer fields. A new stored integer setting
    // has to be added here by hand to be covered.
    const int32_t UScanJob::*ints[] = {
        &UScanJob::AutoAdjust,   &UScanJob::ImageInvert,    &UScanJob::MoreBitsScan,
        &UScanJob::ScanToFile,   &UScanJob::AutoLampDensity, &UScanJob::DocFocus,
        &UScanJob::Contrast,     &UScanJob::Brightness,     &UScanJob::Original,
        &UScanJob::ScanMode,     &UScanJob::ResolutionID,   &UScanJob::DescreenID,
        &UScanJob::FilterID,     &UScanJob::UsmWeight,      &UScanJob::FlipRotateID,
        &UScanJob::FileFormatID, &UScanJob::JPEGOoptionID,  &UScanJob::ActiveChannel,
        &UScanJob::CalLampDensity, &UScanJob::ScanLampDensity, &UScanJob::LensControl,
    };
    for (auto field : ints)
        EXPECT_EQ(a.*field, b.*field);
    EXPECT_EQ(a.Rotation, b.Rotation);
    EXPECT_EQ(a.ScanRect, b.ScanRect);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(a.Highlight.At(c), b.Highlight.At(c));
        EXPECT_EQ(a.Shadow.At(c), b.Shadow.At(c));
        EXPECT_EQ(a.Gamma.At(c), b.Gamma.At(c));
        EXPECT_EQ(a.OutHighlight.At(c), b.OutHighlight.At(c));
        EXPECT_EQ(a.OutShadow.At(c), b.OutShadow.At(c));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.CustomResDPI.At(i), b.CustomResDPI.At(i));
        EXPECT_EQ(a.CustomDescreenLpi.At(i), b.CustomDescreenLpi.At(i));
    }
    EXPECT_EQ(a.JobPath, b.JobPath);
    // Compares the characters, since the two jobs return different pointers.
    EXPECT_STREQ(a.RGBPrinterProfile.GetDescription(), b.RGBPrinterProfile.GetDescription());
    EXPECT_STREQ(a.RGBPrinterProfile.GetSetting(), b.RGBPrinterProfile.GetSetting());
    EXPECT_EQ(a.Adjust, b.Adjust);
    EXPECT_EQ(a.Neutralize, b.Neutralize);
    EXPECT_EQ(a.Balance, b.Balance);
    EXPECT_EQ(a.MasterCurve, b.MasterCurve);
    EXPECT_EQ(a.RedCurve, b.RedCurve);
    EXPECT_EQ(a.GreenCurve, b.GreenCurve);
    EXPECT_EQ(a.BlueCurve, b.BlueCurve);
    EXPECT_EQ(a.Scale, b.Scale);
}

TEST(JobSection, ReadingBackGivesTheSameSettings)
{
    TempFolder folder;
    TempIniFile ini;
    const UScanJob written = ChangedJob(folder.path());
    written.WriteSection(ini.path(), kSection);

    UScanJob read;
    // The last argument asks for messages about a bad section. With false the reader stays silent.
    read.ReadSection(ini.path(), kSection, false);
    ExpectSameSettings(read, written);
    // The stored name was scan7.tif. Reading starts at 1 and the folder is empty, so 1 is free.
    EXPECT_EQ(read.JobName, "scan1.tif");                 // renumbered
    EXPECT_EQ(read.RGBPrinterProfile.GetIndex(), -1);     // found again from the menus
    EXPECT_EQ(read.pixelFlavor, 1);                       // not stored
    // This profile had no index, so its texts were written empty, and a group with empty texts is
    // not taken.
    EXPECT_EQ(read.CMYKPrinterProfile.GetDescription()[0], '\0');
}

TEST(JobSection, JobListFileRoundTrips)
{
    TempFolder folder;
    TempIniFile ini;
    // The middle job is a plain default between two changed ones, so settings that leak from one
    // section into the next would show.
    UScanJob jobs[3] = {ChangedJob(folder.path()), UScanJob(), ChangedJob(folder.path())};
    jobs[1].JobPath = folder.path();
    jobs[1].ScanMode = kModeLineart;
    jobs[2].ScanRect = TRect(500, 600, 700, 800);
    jobs[2].JobName = "photo.jpeg";
    // The count goes into its own section, JobListInfo, apart from the numbered job sections.
    ASSERT_TRUE(WriteJobCount(ini.path(), 3));
    for (int i = 0; i < 3; ++i)
        jobs[i].WriteSection(ini.path(), JobSectionName(i).c_str());
    EXPECT_NE(ini.Read().find("[JobListInfo]\r\nJobCount=3\r\n"), std::string::npos);
    EXPECT_NE(ini.Read().find("[JobSection2]\r\n"), std::string::npos);

    ASSERT_EQ(ReadJobCount(ini.path()), 3);
    // Reading creates no files, so each name starts again at 1.
    const char* names[3] = {"scan1.tif", "vesk1.tif", "photo1.jpeg"};
    for (int i = 0; i < 3; ++i) {
        UScanJob back;
        back.ReadSection(ini.path(), JobSectionName(i).c_str(), true);
        ExpectSameSettings(back, jobs[i]);
        EXPECT_EQ(back.JobName, names[i]);
    }

    TempIniFile empty;
    // A file without a count gives 0, which a caller can use directly as the number of sections to
    // read.
    EXPECT_EQ(ReadJobCount(empty.path()), 0);
}

// Supplies message texts of its own and captures the message boxes, so a test can tell which
// message appeared and how often. The texts live in state shared by all ULocal objects, which is
// why they are cleared both before loading and after the test.
class SectionMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        loc.Write("SettingOutOfDate old\nSettingInvalid bad\nMsgError Error\n");
        ULocal::Clear();
        // The object is a temporary, but the loaded texts outlive it. If loading fails, the
        // assertion keeps the test body from running.
        ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, loc.path()));
    }
    void TearDown() override { ULocal::Clear(); }

    TempIniFile loc;
    TempIniFile ini;
    MessageBoxCapture boxes;
};

TEST_F(SectionMessages, MissingOrOldVersionChangesNothing)
{
    // A missing or empty version is reported as invalid. 0.9 is too old, and so is the word new,
    // which converts to 0. ScanMode=1243 is there to prove that nothing behind a refused version
    // is read.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[JobSection]\r\nScanMode=1243\r\n", "bad"},
        {"[JobSection]\r\nJobVersion=\r\nScanMode=1243\r\n", "bad"},
        {"[JobSection]\r\nJobVersion=0.9\r\nScanMode=1243\r\n", "old"},
        {"[JobSection]\r\nJobVersion=new\r\nScanMode=1243\r\n", "old"},
    };
    for (const Case& c : cases) {
        ini.Write(c.text);
        EXPECT_TRUE(UScanJob::IsSectionOutdated(ini.path(), kSection)) << c.text;
        UScanJob quiet;
        quiet.ReadSection(ini.path(), kSection, false);
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(quiet.ScanMode, kModeRgb);
        // The name is not renumbered either, as a section that is refused leaves the job alone
        // completely.
        EXPECT_EQ(quiet.JobName, "vesk0.tif");

        UScanJob loud;
        loud.ReadSection(ini.path(), kSection, true);
        ASSERT_EQ(boxes.boxes().size(), 1u) << c.text;
        EXPECT_EQ(boxes.boxes()[0].text, c.message);
        EXPECT_EQ(loud.ScanMode, kModeRgb);
        // The captured list lives as long as the test, so it is emptied to let the next case count
        // from zero.
        boxes.clear();
    }
    // A version above 1.0 is accepted, so the check sets a lower limit and does not ask for
    // equality.
    ini.Write("[JobSection]\r\nJobVersion=1.5\r\n");
    EXPECT_FALSE(UScanJob::IsSectionOutdated(ini.path(), kSection));
}

TEST(JobSection, OnlyVersionAndModeGiveADefaultJobRenumbered)
{
    TempIniFile ini;
    TempFolder folder;
    ini.Write("[JobSection]\r\nJobVersion=1.0\r\nScanMode=1243\r\nJobPath=" + folder.path() +
              "\r\n");
    UScanJob job;
    job.ReadSection(ini.path(), kSection, false);
    EXPECT_EQ(job.ScanMode, kModeGray);
    // Without a JobName key the job's own vesk0.tif is the base for the new number.
    EXPECT_EQ(job.JobName, "vesk1.tif");
    EXPECT_EQ(job.ScanRect, TRect(1200, 1200, 3600, 3600));
    EXPECT_EQ(job.Highlight.At(kChannelGray), 255);

    // With 1 and 2 on disk, the same section now leads to number 3.
    folder.Touch("vesk1.tif");
    folder.Touch("vesk2.tif");
    UScanJob next;
    next.ReadSection(ini.path(), kSection, false);
    EXPECT_EQ(next.JobName, "vesk3.tif");
}

TEST(JobSection, ReadNamesTakeLowestFreeNumber)
{
    TempFolder folder;
    TempIniFile ini;
    // A name read from a section restarts at 1, unlike in the job manager, which counts on from
    // the number it finds: scan012.tif becomes scan001.tif and keeps its three digits. If the
    // stored name is absent or empty, the name the job already holds is used, and if that is empty
    // too the result is VESK01.
    struct Case {
        const char* stored;  // null: no JobName key
        const char* held;    // the job's name before reading
        const char* existing;
        const char* result;
    } cases[] = {
        {"scan012.tif", "", nullptr, "scan001.tif"},
        {"scan012.tif", "", "scan001.tif", "scan002.tif"},
        {"vesk5.tif", "", nullptr, "vesk1.tif"},
        {"photo.jpeg", "", nullptr, "photo1.jpeg"},
        {"", "kept4.bmp", nullptr, "kept1.bmp"},
        {nullptr, "", nullptr, "VESK01"},
        {"noext", "", nullptr, "noext1"},
    };
    for (const Case& c : cases) {
        std::string text = "[JobSection]\r\nJobVersion=1.000000\r\nJobPath=" + folder.path() + "\r\n";
        // Null leaves the key out altogether, while an empty string writes JobName= with no value.
        if (c.stored)
            text += std::string("JobName=") + c.stored + "\r\n";
        ini.Write(text);
        if (c.existing)
            folder.Touch(c.existing);
        UScanJob job;
        job.JobName = c.held;
        job.ReadSection(ini.path(), kSection, false);
        EXPECT_EQ(job.JobName, c.result) << (c.stored ? c.stored : "(none)");
        // The folder serves all the cases, so the file is removed to start the next one with an
        // empty folder.
        if (c.existing)
            DeleteFileA((folder.path() + c.existing).c_str());
    }
}

TEST(JobSection, IncompleteGroupsAndGuardedValuesKeepFields)
{
    TempIniFile ini;
    // Highlight has one of its five keys and ScanRectLeft holds the value that counts as missing.
    // Shadow 300, Gamma 0 and OutShadow -1 are out of range, while OutHighlight 250 is within it.
    ini.Write("[JobSection]\r\nJobVersion=1.0\r\n"
              "HighlightRed=200\r\n"
              "ScanRectLeft=-32766\r\nScanRectTop=5\r\nScanRectRight=6\r\nScanRectBottom=7\r\n" +
              ChannelKeys("Shadow", 300) + ChannelKeys("Gamma", 0) + ChannelKeys("OutShadow", -1) +
              ChannelKeys("OutHighlight", 250) +
              Keys("CustomResDPI", {"Custom1", "Custom2", "Custom3"}, {100, 0, 300}) +
              Keys("CustomDescreenLpi", {"Custom1", "Custom2", "Custom3"}, {0, -5, 9}) +
              "ScaleLocked=1\r\nScaleWidth=0\r\nScaleHeight=50\r\nScaleUnit=6\r\n"
              "ScaleXMaster=1\r\n"
              "ScanMode=9999\r\nOriginal=4242\r\nContrast=-32766\r\n");
    UScanJob job;
    job.ReadSection(ini.path(), kSection, false);
    EXPECT_EQ(job.Highlight.At(kChannelRed), 255);
    EXPECT_EQ(job.ScanRect, TRect(1200, 1200, 3600, 3600));
    EXPECT_EQ(job.Shadow.At(kChannelRed), 0);
    EXPECT_EQ(job.Gamma.At(kChannelMaster), 100);
    EXPECT_EQ(job.OutShadow.At(kChannelGray), 0);
    EXPECT_EQ(job.OutHighlight.At(kChannelGray), 250);  // a valid group is taken
    // Here the file says 0, which makes the whole group fail, so the defaults 50, 100, 200 remain.
    EXPECT_EQ(job.CustomResDPI.At(1), 100);
    EXPECT_EQ(job.CustomDescreenLpi.At(1), -5);  // not limited
    // The stored width of 0 leaves the job unscaled, although a height of 50 stands beside it.
    EXPECT_FALSE(job.Scale.IsScaled());
    EXPECT_EQ(job.ScanMode, 9999);  // codes outside the tables are taken
    EXPECT_EQ(job.Original, 4242);
    // The value -32766 counts as a missing key, so the default contrast stays.
    EXPECT_EQ(job.Contrast, 128);
}

TEST(JobSection, ProcessingKitHostForcesFileOutputAndPlainNegatives)
{
    TestHost host;
    // The kind has to be set before ReadSection, which adapts the values to the host while it
    // reads: the stored 0 and 1285 come out as 1 and 1281.
    host.hostKind = kHostKindProcessingKit;
    TempIniFile ini;
    ini.Write("[JobSection]\r\nJobVersion=1.0\r\nScanToFile=0\r\nOriginal=1285\r\n");
    UScanJob job;
    job.ReadSection(ini.path(), kSection, false);
    EXPECT_EQ(job.ScanToFile, 1);
    EXPECT_EQ(job.Original, 1281);

    // The same file under another kind of host gives the stored values unchanged, so the
    // adaptation belongs to the reading and not to the file.
    host.hostKind = 4;
    UScanJob other;
    other.ReadSection(ini.path(), kSection, false);
    EXPECT_EQ(other.ScanToFile, 0);
    EXPECT_EQ(other.Original, 1285);
}

TEST(JobSection, BadFilesLoadWithoutHarmAndStayUnchanged)
{
    // Mixes broken lines, a repeated key and a repeated section with numbers beyond the 32-bit
    // range, nan, a curve that announces 2147483647 points but holds two, and a name of 400
    // letters. The space after \x02 matters, since a hex digit there would become part of the
    // escape.
    const std::string garbage =
        "\x01\x02 not an ini line\r\n=novalue\r\n[JobSection\r\n]]]\r\n"
        "[JobSection]\r\nJobVersion=1.0\r\nJobVersion=0.1\r\n"
        "HighlightRed=99999999999\r\nHighlightGreen=-99999999999\r\nHighlightBlue=1\r\n"
        "HighlightMaster=1\r\nHighlightGray=1\r\n" +
        ChannelKeys("Gamma", 2147483647) +
        "ScanRectLeft=-2147483648\r\nScanRectTop=-2147483648\r\nScanRectRight=2147483647\r\n"
        "ScanRectBottom=2147483647\r\nRotation=1e38\r\nBrightness=2147483647\r\n"
        "ResolutionID=1306\r\n" +
        Keys("CustomResDPI", {"Custom1", "Custom2", "Custom3"}, {2147483647, 1, 1}) +
        "MasterCurveNum=2147483647\r\nMasterCurve0X=0\r\nMasterCurve0Y=999\r\n"
        "MasterCurve1X=5000\r\nMasterCurve1Y=-7\r\n"
        "AdjustHue=1e300\r\nAdjustSat=-1e300\r\nAdjustLight=nan\r\n"
        "ScaleLocked=1\r\nScaleWidth=3e38\r\nScaleHeight=3e38\r\nScaleUnit=77\r\nScaleXMaster=1\r\n"
        "JobName=" + std::string(400, 'n') + ".tif\r\n"
        "[JobSection]\r\nJobVersion=garbage\r\nScanMode=1244\r\n"
        "[JobListInfo]\r\nJobCount=-5\r\n";
    const std::string missingVersion = "[JobSection]\r\nScanMode=1243\r\n";
    // The first text passes the version check and reaches the value readers. The second is turned
    // away at the version and leaves a default job.
    for (const std::string& text : {garbage, missingVersion}) {
        TempIniFile ini;
        ini.Write(text);
        MessageBoxCapture boxes;
        UScanJob job;
        job.ReadSection(ini.path(), kSection, true);
        // Reading must not repair or rewrite the file, however bad its contents are.
        EXPECT_EQ(ini.Read(), text);

        // Whatever was taken, the job still estimates and builds its tables.
        job.EstimateImageBytes();
        job.GetOutputResolutionX();
        // The size passed in also bounds the results checked below: 256 entries hold values from 0
        // to 255, and 4096 entries hold values from 0 to 4095.
        ULookupTable red(256), green(256), blue(256), gray(4096), line(256);
        job.BuildRgbTables(red, green, blue, false);
        job.BuildGrayTable(gray, true);
        job.BuildThresholdTable(line, false);
        // Uses fatal assertions, so one bad table stops the test at its first wrong entry instead
        // of reporting hundreds.
        for (int i = 0; i < 256; ++i) {
            ASSERT_GE(red.At(i), 0);
            ASSERT_LT(red.At(i), 256);
            ASSERT_GE(line.At(i), 0);
            ASSERT_LT(line.At(i), 256);
        }
        for (int i = 0; i < 4096; ++i) {
            ASSERT_GE(gray.At(i), 0);
            ASSERT_LT(gray.At(i), 4096);
        }
        // The first text stores -5 and the second has no count. A loop from 0 up to the count runs
        // zero times for both.
        EXPECT_LE(ReadJobCount(ini.path()), 0);
    }
}

}  // namespace
