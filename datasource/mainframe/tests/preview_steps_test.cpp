// The preview scan's steps over a scripted engine: the job copy it queues,
// the band sizes it reads, and what happens to the old preview when the
// engine refuses the job or gives a geometry no image can be made of.
#include "colour_header.h"
#include "preview_host.h"
#include "frame_fixture.h"

#include "image/image.h"
#include "mainframe_services.h"
#include "skin_test.h"
#include "uwndpreviewview.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Runs the frame's preview scan, table update and image choice against an engine and a scanner
// that do what a test's script says. The factory registers itself when the fixture is built, so
// the frame opened in SetUp gets the scripted objects from it. These hold references to the script
// and lens state inside the factory, so a test can change the answers after the frame is open and
// read afterwards what was asked of the engine. The results are then checked in the frame's images
// and in the pane.
struct ScriptState {
    std::vector<UScanJob> added;
    std::vector<bool> previewFlags;
    bool prepareOk = true;
    int bitsPerSample = 8;
    int bytesPerLine = 300;
    int lines = 250;
    int xResolution = 100;
    int failBand = -1;  // index of the band that fails
    std::vector<uint32_t> bandSizes;
    int endJobs = 0;
    int endScans = 0;
};

// Answers from the script and records the calls. AddJob accepts every job; a refusal is scripted
// through prepareOk instead.
class ScriptedEngine : public FakeEngine {
public:
    ScriptedEngine(FakeEngineState& base, ScriptState& state) : FakeEngine(base), s(state) {}
    bool AddJob(const UScanJob& job, bool preview) override
    {
        s.added.push_back(job);
        s.previewFlags.push_back(preview);
        return true;
    }
    bool PrepareScan() override { return s.prepareOk; }
    int GetBitsPerSample() override { return s.bitsPerSample; }
    int GetBytesPerLine() override { return s.bytesPerLine; }
    int GetLineCount() override { return s.lines; }
    int GetXResolution() override { return s.xResolution; }
    bool ReadNextBand(void* buffer, uint32_t& size) override
    {
        // The number of bands delivered so far is the index of the one now asked for, so the
        // default -1 never matches. A failed band is not recorded, and a later scan in the same
        // test goes on counting unless bandSizes is cleared.
        if (int(s.bandSizes.size()) == s.failBand) {
            size = 0;
            return false;
        }
        // The fill value is taken before the band is recorded: band 0 is filled with 1, band 1
        // with 2, which lets a test tell from a line's bytes which band it came from.
        std::memset(buffer, int(s.bandSizes.size() + 1), size);
        s.bandSizes.push_back(size);
        return true;
    }
    void EndCurrentJob() override { ++s.endJobs; }
    void EndScan() override { ++s.endScans; }

private:
    ScriptState& s;
};

// Model 25: the high-power lens's scan area moves when the lens offset is
// read again at the first band.
struct LensState {
    bool offsetModel = false;
    bool ready = true;
    // Added at each update, not only once: with 120 the left edge goes from 3000 to 3120, and a
    // second update would take it to 3240.
    int shift = 0;  // of the high-power lens's left edge at the update
    TRect highPowerArea{3000, 0, 7200, 14040};
    int updates = 0;
};

// With offsetModel off, the model number and the ready state are those of the plain fake scanner;
// the high-power area comes from the lens state either way.
class LensScanner : public FakeScanner {
public:
    LensScanner(FakeScannerState& base, LensState& lens) : FakeScanner(base), lens(lens) {}
    int GetModelId() override { return lens.offsetModel ? 25 : FakeScanner::GetModelId(); }
    bool WaitReady(int source, int retries, bool busy) override
    {
        return lens.offsetModel ? lens.ready : FakeScanner::WaitReady(source, retries, busy);
    }
    TRect GetScanAreaIn1200(int source, bool alternativeLens) override
    {
        return alternativeLens ? lens.highPowerArea : FakeScanner::GetScanAreaIn1200(source, false);
    }
    bool UpdateLensOffset() override
    {
        ++lens.updates;
        // Both edges move together, so the area keeps its width. The result tells the caller
        // whether anything changed.
        lens.highPowerArea.left += lens.shift;
        lens.highPowerArea.right += lens.shift;
        return lens.shift != 0;
    }

private:
    LensState& lens;
};

class ScriptedFactory : public UMainFactory {
public:
    // Takes the place of the fake factory from here until the destructor puts that one back, so it
    // must exist before the frame is opened.
    explicit ScriptedFactory(FakeFactory& base) : base(base) { SetMainFactory(this); }
    ~ScriptedFactory() override { SetMainFactory(&base); }
    std::unique_ptr<UMainScanner> MakeScanner() override
    {
        return std::make_unique<LensScanner>(base.scanner, lens);
    }
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override
    {
        return std::make_unique<ScriptedEngine>(base.engine, script);
    }
    UMainDialogs& Dialogs() override { return base.Dialogs(); }

    ScriptState script;
    LensState lens;

private:
    FakeFactory& base;
};

// A frame on the scripted engine and scanner with a real preview window. The default script gives
// 250 lines at 100 dpi, which is read as bands of 100, 100 and 50 lines.
class PreviewSteps : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_TRUE(parent.Create());
        pane = new UWndPreviewView(&parent);
        ASSERT_TRUE(pane->Create());
        ASSERT_NE(MakePreviewWindowFor(frame, pane), nullptr);
        // 2 x 4 inches, starting 1 inch from the left and 2 from the top. The lens cases count
        // their shift from this left edge of 1200.
        frame->previewRect = TRect(1200, 2400, 3600, 7200);
        frame->previewDpi = 100;
    }
    void TearDown() override
    {
        // Taken away before the base class closes the frame, so that closing no longer reaches the
        // window made by the test. The frame is null when SetUp skipped or failed early.
        if (frame)
            frame->previewWindow = nullptr;
        MainFrameTest::TearDown();
    }
    // A preview as an earlier scan left it, shown by the pane.
    UImage* OldPreview()
    {
        const RawImageHeader header = ColourHeader(10, 10, 100);
        auto* image = new UImage();
        EXPECT_TRUE(image->Create(header));
        // The swap hands the frame the new image and returns the one it held, which the caller
        // must delete. The pane is only given a pointer to the frame's image.
        delete frame->SwapPreviewImage(image, false);
        pane->SetPreviewImage(image, 0);
        return image;
    }

    ScriptedFactory scripted{fake};
    // Refers into scripted, so it has to be declared after it.
    ScriptState& s = scripted.script;
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    skin_test::Parent parent;
    UWndPreviewView* pane = nullptr;
};

// The mode and job settings before the scan, then the original and lens expected in the queued
// copy.
struct CopyCase {
    int controlMode;
    int32_t original;
    int32_t lens;
    int32_t copiedOriginal;
    int32_t copiedLens;
};

void PrintTo(const CopyCase& k, std::ostream* os)
{
    *os << k.controlMode << " " << k.original << " " << k.lens;
}

class PreviewCopy : public PreviewSteps, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(PreviewCopy, IsAColourScanOfThePreviewArea)
{
    const CopyCase& k = GetParam();
    frame->operatorType = k.controlMode;
    job->Original = k.original;
    job->LensControl = k.lens;
    job->DocFocus = 7;
    job->ScanMode = kModeGray;
    // Gray and inverted on purpose: the copy must come out as plain RGB, while the focus value is
    // carried over unchanged.
    job->ImageInvert = 1;
    ASSERT_TRUE(frame->RunPreviewScan());
    ASSERT_EQ(s.added.size(), 1u);
    const UScanJob& copy = s.added[0];
    EXPECT_TRUE(s.previewFlags[0]);
    EXPECT_EQ(copy.Original, k.copiedOriginal);
    EXPECT_EQ(copy.LensControl, k.copiedLens);
    EXPECT_EQ(copy.DocFocus, 7);
    EXPECT_EQ(copy.ScanMode, kModeRgb);
    EXPECT_EQ(copy.ImageInvert, 0);
    EXPECT_EQ(copy.ScanRect, frame->previewRect);
    EXPECT_EQ(copy.ResolutionID, kResolutionCustom1);
    EXPECT_EQ(copy.CustomResDPI.At(0), 100);
    EXPECT_EQ(job->ScanMode, kModeGray);  // the job itself is left alone
    // The engine's job is ended once, after a scan that went well; the refused job below is
    // checked for the same.
    EXPECT_EQ(s.endJobs, 1);
}

// An automatic lens becomes the low-power one, while an explicit choice stays. In mode 1941 a
// negative is scanned as transmissive, but the slide tray is kept.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewCopy,
                         ::testing::Values(CopyCase{1940, kOriginalFlatbed, kLensHighPower, kOriginalFlatbed, kLensHighPower},
                                           CopyCase{1940, kOriginalFlatbed, kLensAuto, kOriginalFlatbed, kLensLowPower},
                                           CopyCase{1940, kOriginalNegative, kLensLowPower, kOriginalNegative, kLensLowPower},
                                           CopyCase{1941, kOriginalNegative, kLensAuto, kOriginalTransmissive, kLensLowPower},
                                           CopyCase{1941, kOriginalSlideTray, kLensAuto, kOriginalSlideTray, kLensLowPower}));

struct BandCase {
    const char* name;
    bool network;
    int bytesPerLine;
    int lines;
    int xResolution;
    std::vector<int> bandLines;
};

void PrintTo(const BandCase& k, std::ostream* os)
{
    *os << k.name;
}

class PreviewBands : public PreviewSteps, public ::testing::WithParamInterface<BandCase> {};

// A band has the smaller of an inch of lines and what one block holds. In InchBands the local
// block would take 699 lines of 3000 bytes, so the inch of 300 decides and 700 lines split into
// 300, 300 and 100.
TEST_P(PreviewBands, AreAtMostAnInchAndOneReadBlock)
{
    const BandCase& k = GetParam();
    frame->networkMode = k.network ? 1 : 0;
    s.bytesPerLine = k.bytesPerLine;
    s.lines = k.lines;
    s.xResolution = k.xResolution;
    ASSERT_TRUE(frame->RunPreviewScan());
    // Asserted, not just expected, because the loop below indexes bandSizes by the expected count.
    ASSERT_EQ(s.bandSizes.size(), k.bandLines.size());
    for (size_t i = 0; i < k.bandLines.size(); ++i)
        EXPECT_EQ(s.bandSizes[i], uint32_t(k.bandLines[i] * k.bytesPerLine)) << i;
    // Each band went to its lines: band n holds the byte n + 1.
    UImage* image = frame->GetPreviewImage(false);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> line(size_t(k.bytesPerLine));
    int at = 0;
    for (size_t i = 0; i < k.bandLines.size(); ++i) {
        ASSERT_TRUE(image->ReadLines(at + k.bandLines[i] - 1, line.data(), uint32_t(line.size())));
        EXPECT_EQ(line[0], uint8_t(i + 1));
        at += k.bandLines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewBands,
    ::testing::Values(BandCase{"InchBands", false, 3000, 700, 300, {300, 300, 100}},
                      // 0xFFFF / 3000 = 21 lines over the network
                      BandCase{"NetworkBlock", true, 3000, 50, 300, {21, 21, 8}},
                      // 0x200000 / 30000 = 69 lines
                      BandCase{"LocalBlock", false, 30000, 100, 300, {69, 31}},
                      // a line longer than the block still makes one-line bands
                      BandCase{"LineOverBlock", true, 70000, 3, 300, {1, 1, 1}}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewSteps, RefusedJobKeepsTheOldPreviewAndDeletesTheCache)
{
    UImage* old = OldPreview();
    const std::string cache = frame->GetPreviewCacheFile();
    std::ofstream(cache) << "old";
    // The job is queued but cannot be prepared, so the scan stops before the old image is
    // replaced. The cache file goes all the same.
    s.prepareOk = false;
    EXPECT_FALSE(frame->RunPreviewScan());
    EXPECT_EQ(frame->GetPreviewImage(false), old);
    EXPECT_EQ(pane->image, old);
    EXPECT_EQ(GetFileAttributesA(cache.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(s.endJobs, 1);
}

TEST_F(PreviewSteps, ImageThatCannotBeMadeLeavesThePaneEmpty)
{
    OldPreview();
    // Preparing succeeds here, so the old preview is already given up when the image with no lines
    // cannot be made, and no band is read.
    s.lines = 0;
    EXPECT_FALSE(frame->RunPreviewScan());
    EXPECT_EQ(frame->GetPreviewImage(false), nullptr);
    EXPECT_EQ(pane->image, nullptr);
    EXPECT_TRUE(s.bandSizes.empty());
}

TEST_F(PreviewSteps, FailedBandPastAnInchKeepsWhatArrived)
{
    s.bytesPerLine = 300;
    s.lines = 400;
    s.xResolution = 100;
    // Bands 0 and 1 arrive, 200 lines or two inches, and the image is kept.
    s.failBand = 2;
    EXPECT_FALSE(frame->RunPreviewScan());
    UImage* image = frame->GetPreviewImage(false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pane->image, image);
    // Cleared so that the second scan's bands count from 0 again. Now only band 0 arrives: exactly
    // one inch is not enough, and the image kept by the first scan is gone too.
    s.bandSizes.clear();
    s.failBand = 1;
    EXPECT_FALSE(frame->RunPreviewScan());
    EXPECT_EQ(frame->GetPreviewImage(false), nullptr);
    EXPECT_EQ(pane->image, nullptr);
}

TEST_F(PreviewSteps, WithoutAPreviewWindowTheImageIsMade)
{
    frame->previewWindow = nullptr;
    ASSERT_TRUE(frame->RunPreviewScan());
    ASSERT_NE(frame->GetPreviewImage(false), nullptr);
    EXPECT_EQ(frame->GetPreviewImage(false)->Header().lines, s.lines);
}

// The picker's table carries the inversion but not the monitor gamma; the display table carries
// both.
struct TablesCase {
    const char* name;
    int controlMode;
    int32_t scanMode;
    int32_t invert;
    int (*picker)(int);   // the picker's table
    int (*display)(int);  // the display table
};

void PrintTo(const TablesCase& k, std::ostream* os)
{
    *os << k.name;
}

int Same(int v)
{
    return v;
}
int Inverted(int v)
{
    return 255 - v;
}
// Monitor gamma 2.0: 255 x (v / 255)^(1 / 2).
int Gamma2(int v)
{
    // Adding 0.5 rounds to the nearest level: 64 gives 127.75 and so 128.
    return int(255.0 * std::sqrt(v / 255.0) + 0.5);
}
int InvertedGamma2(int v)
{
    // Inverted first, then corrected: 191 becomes 64 and then 128. The other order would give 255
    // - 221 = 34.
    return Gamma2(255 - v);
}

class PreviewTables : public PreviewSteps, public ::testing::WithParamInterface<TablesCase> {};

TEST_P(PreviewTables, FollowTheModeTheJobAndTheMonitorGamma)
{
    const TablesCase& k = GetParam();
    frame->operatorType = k.controlMode;
    job->ScanMode = k.scanMode;
    job->ImageInvert = k.invert;
    // Neutral adjustments, so that only the inversion and the monitor gamma, where 200 stands for
    // 2.0, can change the tables.
    job->AutoAdjust = 0;
    job->Highlight.Fill(255);
    job->Shadow.Fill(0);
    job->Gamma.Fill(100);
    frame->monitorGamma.Fill(200);
    frame->UpdatePreviewTables();
    for (int v : {0, 1, 64, 128, 200, 254, 255}) {
        EXPECT_EQ(pane->pickerRedTable.At(v), k.picker(v)) << v;
        EXPECT_EQ(pane->pickerBlueTable.At(v), k.picker(v)) << v;
        // One level of tolerance for rounding in the gamma curve; the picker's values must match
        // exactly.
        EXPECT_NEAR(pane->redTable.At(v), k.display(v), 1) << v;
        EXPECT_NEAR(pane->greenTable.At(v), k.display(v), 1) << v;
    }
}

// Both matched cases set the inversion as well, to show that it is ignored in mode 1942.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewTables,
    ::testing::Values(TablesCase{"Plain", 1940, kModeRgb, 0, Same, Gamma2},
                      TablesCase{"PlainInverted", 1940, kModeRgb, 1, Inverted, InvertedGamma2},
                      TablesCase{"MatchedRgbNeitherInvertsNorGamma", 1942, kModeRgb, 1, Same, Same},
                      TablesCase{"MatchedCmykIdentity", 1942, kModeCmyk, 1, Same, Same}),
    [](const ::testing::TestParamInfo<TablesCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewSteps, PaneShowsTheMatchedCopyOnlyInColourMatching)
{
    ASSERT_TRUE(frame->RunPreviewScan());
    UImage* plain = frame->GetPreviewImage(false);
    auto* matched = new UImage();
    ASSERT_TRUE(matched->CopyFrom(*plain));
    frame->SwapPreviewImage(matched, true);
    frame->operatorType = 1942;
    GetDialogMainFrame()->UpdatePreviewImage(false);
    EXPECT_EQ(pane->image, matched);
    EXPECT_EQ(pane->secondImage, plain);
    // Back to the plain image before the matched copy is deleted below, so the pane does not hold
    // a pointer to a deleted image.
    frame->operatorType = 1940;
    GetDialogMainFrame()->UpdatePreviewImage(false);
    EXPECT_EQ(pane->image, plain);
    EXPECT_EQ(pane->secondImage, nullptr);
    // Without a matched copy only a forced update empties the pane.
    delete frame->SwapPreviewImage(nullptr, true);
    frame->operatorType = 1942;
    frame->UpdatePreviewImage(false);
    EXPECT_EQ(pane->image, plain);
    frame->UpdatePreviewImage(true);
    EXPECT_EQ(pane->image, nullptr);
}

// The shift is how far the scanner moves the high-power area; originShift is how far the preview's
// origin must follow.
struct LensCase {
    const char* name;
    int32_t lens;
    int shift;
    bool ready;
    bool result;
    int32_t originShift;
};

void PrintTo(const LensCase& k, std::ostream* os)
{
    *os << k.name;
}

class PreviewLensOffset : public PreviewSteps, public ::testing::WithParamInterface<LensCase> {};

TEST_P(PreviewLensOffset, MovesTheHighPowerPreviewByTheChangedEdge)
{
    const LensCase& k = GetParam();
    // Set after the frame is open; the scanner reads the lens state at each call, so the scan sees
    // the new values.
    scripted.lens.offsetModel = true;
    scripted.lens.shift = k.shift;
    scripted.lens.ready = k.ready;
    job->LensControl = k.lens;
    EXPECT_EQ(frame->RunPreviewScan(), k.result);
    if (!k.result) {
        EXPECT_EQ(scripted.lens.updates, 0);
        EXPECT_EQ(frame->GetPreviewImage(false), nullptr);  // nothing of the first inch
        return;
    }
    EXPECT_EQ(scripted.lens.updates, 1);  // on the first band only
    ASSERT_NE(frame->GetPreviewImage(false), nullptr);
    // With the high-power lens and a shift of 120 the origin becomes 1320.
    EXPECT_EQ(frame->GetPreviewImage(false)->Header().originX, 1200 + k.originShift);
    // The pane gets the moved high-power area even when the low-power lens was used and the origin
    // stayed.
    if (k.shift != 0) {
        EXPECT_EQ(pane->lensArea, scripted.lens.highPowerArea);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewLensOffset,
    ::testing::Values(LensCase{"HighPowerMoved", kLensHighPower, 120, true, true, 120},
                      LensCase{"HighPowerUnchanged", kLensHighPower, 0, true, true, 0},
                      LensCase{"NormalLensStays", kLensLowPower, 120, true, true, 0},
                      LensCase{"NotReady", kLensHighPower, 120, false, false, 0}),
    [](const ::testing::TestParamInfo<LensCase>& info) { return std::string(info.param.name); });

}  // namespace
