/*
 * Checks how scan facts become a fixed-size scanner record, how factory preset files are named,
 * read and applied to a job, and how the installer asks before it starts. Preset builds a file
 * byte by byte, ReadFactoryPresetFile applies it through the IpmPresetJob interface, and FakeJob
 * keeps what arrived for comparison. LoadFactoryPreset adds the steps around that: it finds the
 * file from the scanner facts and the job, and resets the job if there is none. The facts source,
 * the text table and the message box hook are replaced for single tests, and the facts source and
 * the hook are put back by hand.
 */
#include "bindings/ipm_preset.h"
#include "bindings/ipm_record.h"
#include "ipm_testing.h"
#include "msgbox_capture.h"
#include "support/support.h"
#include "tone/curve.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ipmtest;

namespace {

// --- Scanner record --------------------------------------------------------

IpmScanFacts Facts(int mode, bool negative, bool transmissive, int model, bool sVariant,
                   const char* firmware, int32_t optical, int32_t outX, int32_t outY)
{
    // The lens fields keep the defaults of IpmScanFacts; a case that needs them sets them
    // afterwards.
    IpmScanFacts f;
    f.scanMode = mode;
    f.negative = negative;
    f.transmissive = transmissive;
    f.modelId = model;
    f.sVariant = sVariant;
    f.firmware = firmware;
    f.opticalResolution = optical;
    f.outputResolutionX = outX;
    f.outputResolutionY = outY;
    return f;
}

// The record's class compares the larger output resolution with the optical one, f. Classes 1 to 4
// reach up to f/8, f/4, f/2 and f, class 5 up to 1.5 f, and class 6 lies above. With f = 1200, an
// output of 150 is still class 1, 151 is class 2 and 601 is class 4.
TEST(IpmScannerRecord, GoldenRecords)
{
    // With the high-power lens in use, 4000 replaces the optical 1000. The firmware field has room
    // for four characters, so "1.234567" ends up as "1.23".
    IpmScanFacts twoLenses = Facts(1999, true, true, 4, false, "1.234567", 1000, 6001, 300);
    twoLenses.hasTwoLenses = true;
    twoLenses.highPowerLens = true;
    twoLenses.altOpticalResolution = 4000;
    // The same scanner on its normal lens goes back to f = 1000. Both outputs, 251 and 300, lie
    // above 250 and below 500, hence class 3.
    IpmScanFacts normalLens = twoLenses;
    normalLens.scanMode = 1256;
    normalLens.highPowerLens = false;
    normalLens.outputResolutionX = 251;  // f / 4 = 250

    struct Row {
        IpmScanFacts facts;
        const char* text;  // 38 characters, then 10 zero bytes
    };
    const Row rows[] = {
        // Output resolution equal to the optical one: class 4.
        {Facts(1241, false, false, 15, false, "1.20", 1200, 1200, 600),
         "2 R VESK     Nuvra 5800S      1.20 [4]"},
        // Just above it: class 5; a two-character firmware leaves 32 and 33 blank.
        {Facts(1255, false, true, 9, true, "V2", 2700, 300, 2701),
         "7 T VESK     SuperWelko S-58S V2   [5]"},
        {Facts(1244, false, false, 9, false, "1.00", 2700, 100, 100),
         "2 R VESK     SuperWelko S-58  1.00 [1]"},
        // Unknown mode: blank; negative before transmissive; unlisted model;
        // the high-power lens's resolution: 6001 > trunc(4000 x 1.5).
        {twoLenses, "  N VESK     Jarvo Wend 8000  1.23 [6]"},
        {normalLens, "5 N VESK     Jarvo Wend 8000  1.23 [3]"},
        {Facts(1243, false, false, 34, false, "", 1200, 150, 151),
         "1 R VESK     JarvoWend 8500XL      [2]"},
        {Facts(1242, false, false, 34, false, "", 1200, 150, 150),
         "6 R VESK     JarvoWend 8500XL      [1]"},
        {Facts(1254, false, false, 31, false, "2.1", 1200, 601, 1),
         "3 R VESK     Quivel D-52L     2.1  [4]"},
    };
    for (const Row& row : rows) {
        // Guards the table itself: the string built below takes 38 characters and would read past
        // the end of a shorter text.
        ASSERT_EQ(std::string(row.text).size(), 38u) << row.text;
        std::string expected(row.text, 38);
        expected.append(10, '\0');
        char record[kIpmScannerRecordSize];
        // Filled with a letter first, so that a byte the builder leaves unwritten shows up, also
        // among the ten zeros at the end.
        std::memset(record, 'x', sizeof record);
        BuildIpmScannerRecord(row.facts, record);
        EXPECT_EQ(std::string(record, sizeof record), expected) << row.text;
    }
}

// This overload takes no facts and gets them from the source. 1200 out of 2400 is exactly half,
// which still counts as class 3.
TEST(IpmScannerRecord, BuiltForTheCurrentJobAndScanner)
{
    SetIpmScanFactsSource([](IpmScanFacts& f) {
        f = Facts(1243, false, true, 20, false, "3.05", 2400, 1200, 1200);
        return true;
    });
    char record[kIpmScannerRecordSize];
    BuildIpmScannerRecord(record);
    EXPECT_EQ(std::string(record, 38), "1 T VESK     Nuvra 3700       3.05 [3]");
    // No fixture cleans up here, so the test removes its source itself.
    SetIpmScanFactsSource(nullptr);
}

// --- Factory presets -------------------------------------------------------

// A job that keeps what a preset sets.
class FakeJob : public IpmPresetJob {
public:
    int GetScanMode() const override { return mode; }
    void SetScanMode(int m) override
    {
        mode = m;
        ++modeSets;
    }
    bool IsNegative() const override { return negative; }
    bool IsTransmissive() const override { return transmissive; }
    // Decides where a preset's curves go: the first curve of a colour job is the master and the
    // next one red, while a gray job sends them all to the master.
    bool IsColor() const override { return mode == 1241 || mode == 1242 || mode == 1254 || mode == 1255; }
    void SetBrightness(int32_t v) override { brightness = v; }
    void SetAutoAdjust(int32_t v) override { autoAdjust = v; }
    void SetHighlight(int32_t v, int c) override { highlight.At(c) = v; }
    void SetShadow(int32_t v, int c) override { shadow.At(c) = v; }
    void SetGamma(int32_t v, int c) override { gamma.At(c) = v; }
    void SetImageInvert(int32_t v) override { invert = v; }
    // Hands out a reference, so the reader's edits land directly in this job's curves.
    UCurve& GetCurve(int c) override { return curves[c]; }
    void SetOutHighlight(int32_t v, int c) override { outHighlight.At(c) = v; }
    void SetOutShadow(int32_t v, int c) override { outShadow.At(c) = v; }
    // Keeps the argument of each call, so a test sees both how often the job was reset and in
    // which way.
    void SetDefaults(bool full) override { defaults.push_back(full); }

    int mode = 1241;
    int modeSets = 0;
    bool negative = false, transmissive = false;
    // -999 means that the setter was not called; no preset in these tests carries that value.
    int32_t brightness = -999, autoAdjust = -999, invert = -999;
    ChannelValues highlight, shadow, gamma, outHighlight, outShadow;
    UCurve curves[4];
    std::vector<bool> defaults;
};

std::vector<int32_t> Values(int32_t r, int32_t g, int32_t b, int32_t m, int32_t gray)
{
    return {r, g, b, m, gray};
}

std::vector<int32_t> Of(const ChannelValues& v)
{
    return std::vector<int32_t>(std::begin(v.values), std::end(v.values));
}

// Preset bytes, written big-endian.
struct Preset {
    // The header is 128 bytes for version 3 and 124 for the others. The curve count sits in its
    // last two bytes, at 126 or 122.
    explicit Preset(int version) : bytes(version == 3 ? 128 : 124, 0)
    {
        Put16(0, int16_t(version));
        countAt = version == 3 ? 126 : 122;
    }
    // A write past the end grows the buffer, which is how Curves() appends its point counts. The
    // high byte comes first: 300 is stored as 01 2C.
    void Put16(size_t at, int16_t v)
    {
        if (bytes.size() < at + 2)
            bytes.resize(at + 2);
        bytes[at] = uint8_t(uint16_t(v) >> 8);
        bytes[at + 1] = uint8_t(v);
    }
    // High half first, so 0x00010002 becomes 00 01 00 02.
    void Put32(size_t at, int32_t v)
    {
        Put16(at, int16_t(uint32_t(v) >> 16));
        Put16(at + 2, int16_t(v));
    }
    // Header values: brightness, AutoAdjust, levels r, g, b, master, invert.
    void Header(int16_t brightness, int32_t autoAdjust, std::vector<int16_t> hi,
                std::vector<int16_t> lo, std::vector<int16_t> gammas, int16_t invert)
    {
        Put16(28, brightness);
        Put32(30, autoAdjust);
        // Each list must hold four values. They are stored as three runs of four 16-bit numbers,
        // so the blue highlight (c = 2) lies at 38 and the blue shadow at 46.
        for (size_t c = 0; c < 4; ++c) {
            Put16(34 + 2 * c, hi[c]);
            Put16(42 + 2 * c, lo[c]);
            Put16(50 + 2 * c, gammas[c]);
        }
        Put16(64, invert);
    }
    // Curves of (output, input) pairs.
    void Curves(const std::vector<std::vector<std::pair<uint8_t, uint8_t>>>& curves)
    {
        // The count goes into the header, but the curves are appended at the current end, so this
        // must run before Tail(). A curve is a 16-bit point count and two bytes per point: (200,
        // 100), (40, 30) is stored as 00 02 C8 64 28 1E.
        Put16(countAt, int16_t(curves.size()));
        for (const auto& curve : curves) {
            Put16(bytes.size(), int16_t(curve.size()));
            for (auto [out, in] : curve) {
                bytes.push_back(out);
                bytes.push_back(in);
            }
        }
    }
    // A tail of the given size with values at its offsets.
    void Tail(size_t size, const std::vector<std::pair<size_t, int16_t>>& values)
    {
        // Offsets count from the start of the tail, because the length of the curves before it
        // varies.
        size_t start = bytes.size();
        bytes.resize(start + size);
        for (auto [off, v] : values)
            Put16(start + off, v);
    }
    bool Write(const std::string& path) const
    {
        // Built from a range and not from a C string, since the zero bytes have to reach the file.
        return WriteFileText(path, std::string(bytes.begin(), bytes.end()));
    }

    std::vector<uint8_t> bytes;
    size_t countAt;
};

// Takes input, then output, the reverse of the order in the file: the pair {200, 100} is found as
// x = 100, y = 200.
bool HasPoint(const UCurve& curve, int x, int y)
{
    for (int i = 0; i < curve.PointCount(); ++i)
        if (curve.GetPoint(i).x == x && curve.GetPoint(i).y == y)
            return true;
    return false;
}

class IpmPresetTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return folder_.Path() + "\\" + name; }
    bool Read(const Preset& preset, FakeJob& job)
    {
        const std::string path = PathOf("preset.dat");
        // A non-fatal check, because a fatal one cannot be used in a function that returns a
        // value. Successive calls write to the same file name.
        EXPECT_TRUE(preset.Write(path));
        return ReadFactoryPresetFile(path.c_str(), job);
    }
    ScratchFolder folder_{"ipmpreset"};
};

TEST_F(IpmPresetTest, ShortFormAppliesClampedHeaderCurvesAndTail)
{
    Preset preset(1);
    // Highlights are held to 1..255, and a shadow ends at least one below its highlight: red 200
    // meets highlight 1 and becomes 0, master 400 meets 255 and becomes 254. Gamma is held to
    // 1..1000. The fourth value of each list serves both master and gray.
    preset.Header(150, 0x00010002, {0, 120, 250, 300}, {200, 10, -5, 400}, {0, 180, 2000, 90}, 1);
    preset.Curves({{{200, 100}, {40, 30}}, {{10, 20}}});
    // Offsets 24 and 26 hold the master's output highlight and shadow, 28 to 32 the highlights of
    // red, green and blue, 34 to 38 their shadows. Unlike the header's shadows, these are not held
    // below their highlight: green ends with highlight 1 and shadow 254.
    preset.Tail(72, {{24, 300}, {26, 255}, {28, 240}, {30, 0}, {32, 250}, {34, 5}, {36, 300}, {38, 7}});
    FakeJob job;
    EXPECT_TRUE(Read(preset, job));
    EXPECT_EQ(job.brightness, 100);
    EXPECT_EQ(job.autoAdjust, 0x00010002);
    EXPECT_EQ(Of(job.highlight), Values(1, 120, 250, 255, 255));
    // Shadows stay below their channel's new highlight.
    EXPECT_EQ(Of(job.shadow), Values(0, 10, 0, 254, 254));
    EXPECT_EQ(Of(job.gamma), Values(1, 180, 1000, 90, 90));
    EXPECT_EQ(job.invert, 1);
    EXPECT_EQ(Of(job.outHighlight), Values(240, 1, 250, 255, 255));
    EXPECT_EQ(Of(job.outShadow), Values(5, 254, 7, 254, 254));
    // A colour job: the first curve is the master, the second the red one.
    EXPECT_EQ(job.curves[kChannelMaster].PointCount(), 4);
    // A curve counts two points more than the preset gave it, so two points make 4 and one makes
    // 3.
    EXPECT_TRUE(HasPoint(job.curves[kChannelMaster], 100, 200));
    EXPECT_TRUE(HasPoint(job.curves[kChannelMaster], 30, 40));
    EXPECT_EQ(job.curves[kChannelRed].PointCount(), 3);
    EXPECT_TRUE(HasPoint(job.curves[kChannelRed], 20, 10));
    EXPECT_TRUE(job.curves[kChannelGreen].IsIdentity());
}

TEST_F(IpmPresetTest, LongFormTailSetsColoursAndNeutralMaster)
{
    Preset preset(3);
    preset.Header(-20, 0, {255, 255, 255, 255}, {0, 0, 0, 0}, {100, 100, 100, 100}, 0);
    // A gray job's four curves all go to the master: the last one stays.
    preset.Curves({{{10, 50}}, {{20, 60}}, {{30, 70}}, {{90, 80}, {95, 85}}});
    // In the long form the master's values, 17 and 18 here, are not taken over: master and gray
    // get the neutral 255 and 0, while the three colours are read from the same offsets as in the
    // short form.
    preset.Tail(75, {{24, 17}, {26, 18}, {28, 200}, {30, 201}, {32, 202}, {34, 3}, {36, 4}, {38, 5}});
    FakeJob job;
    job.mode = 1243;
    EXPECT_TRUE(Read(preset, job));
    EXPECT_EQ(job.brightness, -20);
    EXPECT_EQ(job.curves[kChannelMaster].PointCount(), 4);
    // Each curve replaces the one before it. Only the two points of the fourth are left, with the
    // curve's own two.
    EXPECT_TRUE(HasPoint(job.curves[kChannelMaster], 80, 90));
    EXPECT_TRUE(HasPoint(job.curves[kChannelMaster], 85, 95));
    EXPECT_TRUE(job.curves[kChannelRed].IsIdentity());
    EXPECT_EQ(Of(job.outHighlight), Values(200, 201, 202, 255, 255));
    EXPECT_EQ(Of(job.outShadow), Values(3, 4, 5, 0, 0));
    // Reading a file leaves the scan mode alone.
    EXPECT_EQ(job.modeSets, 0);
}

// The reader applies each part as soon as it has it and does not roll back. A failure therefore
// returns false, but the job keeps the header, and any curve, that came before it.
TEST_F(IpmPresetTest, DamagedFilesKeepWhatWasAppliedBeforeTheDamage)
{
    struct Row {
        const char* name;
        Preset preset;
        bool headerApplied;
        bool firstCurveApplied;
    };
    std::vector<Row> rows;
    {
        // Version 3, exactly 128 bytes, no curves, no tail.
        Preset p(3);
        p.Header(30, 0, {200, 200, 200, 200}, {1, 1, 1, 1}, {100, 100, 100, 100}, 0);
        rows.push_back({"header only", p, true, false});
    }
    {
        Preset p(1);
        p.Header(30, 0, {200, 200, 200, 200}, {1, 1, 1, 1}, {100, 100, 100, 100}, 0);
        p.Curves({{{1, 2}}, {}, {}, {}, {}});
        rows.push_back({"five curves", p, true, false});
    }
    {
        Preset p(1);
        p.Header(30, 0, {200, 200, 200, 200}, {1, 1, 1, 1}, {100, 100, 100, 100}, 0);
        std::vector<std::pair<uint8_t, uint8_t>> many;
        for (int i = 0; i < 26; ++i)
            many.push_back({uint8_t(i + 1), uint8_t(i + 1)});
        // The first curve is valid and the tail complete, so the number of points in the second
        // curve is the only reason to stop.
        p.Curves({{{200, 100}}, many});
        p.Tail(72, {});
        rows.push_back({"26 points", p, true, true});
    }
    {
        Preset p(1);
        p.Header(30, 0, {200, 200, 200, 200}, {1, 1, 1, 1}, {100, 100, 100, 100}, 0);
        p.Curves({{{200, 100}}, {{1, 1}, {2, 2}}});
        p.bytes.resize(p.bytes.size() - 1);  // the file ends inside the points
        rows.push_back({"points cut", p, true, true});
    }
    {
        Preset p(1);
        p.Header(30, 0, {200, 200, 200, 200}, {1, 1, 1, 1}, {100, 100, 100, 100}, 0);
        p.Curves({{{200, 100}}});
        // One byte less than the 72 that a version 1 file needs after its curves.
        p.Tail(71, {});
        rows.push_back({"tail cut", p, true, true});
    }
    {
        Preset p(3);
        p.Header(30, 0, {200, 200, 200, 200}, {1, 1, 1, 1}, {100, 100, 100, 100}, 0);
        // One byte short of the version 3 header, so not even the brightness is applied.
        p.bytes.resize(127);
        rows.push_back({"short header", p, false, false});
    }
    for (const Row& row : rows) {
        // A new job for each row, so that values from an earlier file cannot pass for this one's.
        FakeJob job;
        EXPECT_FALSE(Read(row.preset, job)) << row.name;
        EXPECT_EQ(job.brightness, row.headerApplied ? 30 : -999) << row.name;
        EXPECT_EQ(HasPoint(job.curves[kChannelMaster], 100, 200), row.firstCurveApplied) << row.name;
        EXPECT_EQ(job.outHighlight.At(kChannelMaster), 0) << row.name;  // no tail
    }
    // A file that cannot be opened leaves the job as it was; resetting it is left to
    // LoadFactoryPreset.
    FakeJob job;
    EXPECT_FALSE(ReadFactoryPresetFile(PathOf("missing.dat").c_str(), job));
    EXPECT_EQ(job.brightness, -999);
}

// A name joins the model, a letter for the mode and one for the light path. Negative wins over
// transmissive, as in the scanner record, so the third row ends in N. Different models can share a
// name part: 7 and 35 both give JW80.
TEST(IpmPresetNames, ModelColourClassAndLightPath)
{
    struct Row {
        int mode;
        bool negative, transmissive;
        int model;
        bool sVariant;
        const char* name;
    };
    const Row rows[] = {
        {1241, false, false, 15, false, "N58S_C_R.DAT"},
        {1255, false, true, 25, false, "JW6K_C_T.DAT"},
        {1256, true, true, 9, true, "S58S_G_N.DAT"},
        {1243, false, false, 9, false, "S58_G_R.DAT"},
        {1244, false, true, 0, false, "260_L_T.DAT"},
        {1242, false, false, 3, false, "5800_C_R.DAT"},
        {1254, false, false, 2, false, "5820_C_R.DAT"},
        {1247, false, false, 7, false, "JW80_L_R.DAT"},
        {1243, true, false, 35, false, "JW80_G_N.DAT"},
    };
    for (const Row& row : rows) {
        FakeJob job;
        job.mode = row.mode;
        job.negative = row.negative;
        job.transmissive = row.transmissive;
        EXPECT_EQ(FactoryPresetFileName(job, row.model, row.sVariant), row.name);
    }
}

class IpmPresetLoadTest : public IpmPresetTest {
protected:
    void SetUp() override
    {
        // Presets are looked up in data\modules beside this path, so the scratch folder stands in
        // for the program folder.
        std::string exe = folder_.Path() + "\\IPM.EXE";
        ASSERT_TRUE(WriteFileText(exe, "placeholder"));
        ipmPath_.Set(exe.c_str());
        modules_ = folder_.MakeFolder("data\\modules");
        SetIpmScanFactsSource([](IpmScanFacts& f) {
            // Model 15 makes the file names start with N58S; the other facts stay as they were
            // passed in.
            f.modelId = 15;
            return true;
        });
    }
    void TearDown() override { SetIpmScanFactsSource(nullptr); }

    IpmPathSetting ipmPath_{nullptr};
    std::string modules_;
};

TEST_F(IpmPresetLoadTest, LoadsTheScannersPresetAndKeepsTheScanMode)
{
    Preset preset(1);
    preset.Header(42, 0, {250, 250, 250, 250}, {3, 3, 3, 3}, {100, 100, 100, 100}, 0);
    // No curves at all is valid: the count is 0 and the tail follows the header directly.
    preset.Curves({});
    preset.Tail(72, {{24, 255}});
    // The name has to match what the job and scanner give: N58S for model 15, C for mode 1241 and
    // N for the negative set below.
    ASSERT_TRUE(preset.Write(modules_ + "\\N58S_C_N.DAT"));
    FakeJob job;
    job.negative = true;
    MessageBoxCapture boxes;
    EXPECT_TRUE(LoadFactoryPreset(job, true));
    EXPECT_EQ(job.brightness, 42);
    EXPECT_EQ(job.mode, 1241);
    // A preset that loads does not reset the job first.
    EXPECT_TRUE(job.defaults.empty());
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(IpmPresetLoadTest, AMissingPresetResetsTheJobAndReportsOnlyWhenAsked)
{
    // The box text is looked up by its key, so the table has to be loaded before the call that
    // reports.
    LocalTexts texts("MsgBinuDataNotFound no preset\n");
    ASSERT_TRUE(texts.Loaded());
    MessageBoxCapture boxes;
    FakeJob job;
    EXPECT_FALSE(LoadFactoryPreset(job, false));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(LoadFactoryPreset(job, true));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "no preset");
    // Both calls reset the job, the silent one too; the flag decides only about the message.
    EXPECT_EQ(job.defaults, (std::vector<bool>{false, false}));
    EXPECT_EQ(job.brightness, -999);
}

// --- Installer -------------------------------------------------------------

struct InstallBoxes {
    // Static, because the hook is a plain function with no object to keep its state in. Tests that
    // use it have to clear or set both lists themselves.
    static inline std::vector<CapturedBox> boxes;
    static inline std::vector<int> answers;
    static int Answer(HWND, const char* text, const char* caption, UINT flags)
    {
        boxes.push_back({text, caption, flags});
        // With no answer left the box is cancelled, so an unexpected question neither waits for a
        // user nor starts an installation.
        if (answers.empty())
            return IDCANCEL;
        int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

TEST(IpmInstall, AsksFirstAndLooksForACdDrive)
{
    LocalTexts texts("MsgWarning warning\nPromptBinuInstall install?\nNoCDROM no drive\n");
    ASSERT_TRUE(texts.Loaded());
    MessageBoxHook previous = SetMessageBoxHook(InstallBoxes::Answer);

    // Cancelling the first question must end the call, so one box is expected and no drive is
    // looked for.
    InstallBoxes::answers = {IDCANCEL};
    EXPECT_FALSE(InstallIpmFromCd());
    ASSERT_EQ(InstallBoxes::boxes.size(), 1u);
    EXPECT_EQ(InstallBoxes::boxes[0].text, "install?");
    EXPECT_EQ(InstallBoxes::boxes[0].caption, "warning");
    // The low four bits hold the button set; the mask leaves out the icon and other flags.
    EXPECT_EQ(InstallBoxes::boxes[0].flags & 0xF, UINT(MB_OKCANCEL));

    // What happens after OK depends on the machine, so the second half runs only where none of the
    // letters A to Z is a CD drive. With a drive present, the installer would go further than this
    // test can control.
    bool hasCd = false;
    for (char d = 'A'; d <= 'Z'; ++d)
        hasCd = hasCd || GetDriveTypeA((std::string(1, d) + ":\\").c_str()) == DRIVE_CDROM;
    if (!hasCd) {
        InstallBoxes::boxes.clear();
        // One answer for the question; the "no drive" box that follows gets the default cancel.
        InstallBoxes::answers = {IDOK};
        EXPECT_FALSE(InstallIpmFromCd());
        ASSERT_EQ(InstallBoxes::boxes.size(), 2u);
        EXPECT_EQ(InstallBoxes::boxes[1].text, "no drive");
    }
    // Puts back the hook found at the start, so later tests do not receive these answers.
    SetMessageBoxHook(previous);
}

}  // namespace
