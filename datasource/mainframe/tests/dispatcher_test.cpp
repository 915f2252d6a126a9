// The main frame's commands on a loaded frame: which ids are handled and what
// they change, the level commands and their deferred checks, the record
// commands' clamps, automatic levels on synthetic previews and the allowed
// file formats.
#include "colour_header.h"
#include "frame_fixture.h"

#include "dlgnotice.h"

#include "image/image.h"
#include "jobs/job_manager.h"
#include "tone/histogram.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The answer given to each message box until a test changes it. It and the list of texts are
// globals because the hook is a plain function, so SetUp resets both.
int g_boxAnswer = IDOK;
std::vector<std::string> g_boxes;

int AnsweringBox(HWND, const char* text, const char*, UINT)
{
    // A std::string cannot be built from a null pointer, so a box without text is recorded as an
    // empty entry and still counted.
    g_boxes.push_back(text ? text : "");
    return g_boxAnswer;
}

// Message boxes are answered by AnsweringBox, so a test sets g_boxAnswer before a command and
// afterwards counts g_boxes to learn whether the user was asked.
class Dispatcher : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // The hook is in place before the frame opens, so a box shown during opening cannot wait
        // for a user.
        SetMessageBoxHook(AnsweringBox);
        g_boxAnswer = IDOK;
        g_boxes.clear();
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
    }
    // A WM_TIMER as the frame window receives it.
    void Fire(UINT id)
    {
        // Goes through the window where there is one, so the message routing is tested too;
        // without a window the handler is called directly and the effect is the same.
        if (frame->GetHandle())
            SendMessageA(frame->GetHandle(), WM_TIMER, id, 0);
        else
            frame->EvTimer(id);
    }
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
};

// prepare and check get the job that was current before the command. When a command changes the
// current job, check therefore still holds the earlier one and can compare the two.
struct PlainCase {
    const char* name;
    int32_t id;
    std::function<void(UVeloraControl&, UScanJob&)> prepare;
    LRESULT result;
    std::function<void(UVeloraControl&, UScanJob&)> check;
};

TEST_F(Dispatcher, PlainCommandsReachTheirHandlers)
{
    auto none = [](UVeloraControl&, UScanJob&) {};
    const std::vector<PlainCase> cases = {
        {"preview size A6 centred on the bed", 1011, none, 1,
         [](UVeloraControl& f, UScanJob&) {
             EXPECT_EQ(f.previewSizeId, 1011);
             EXPECT_EQ(f.previewRect, TRect(3300, 0, 6900, 6000));
         }},
        {"unit", 1033, none, 1, [](UVeloraControl& f, UScanJob&) { EXPECT_EQ(f.viewUnit, 1033); }},
        {"descreen", 1463, none, 1, [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.DescreenID, 1463); }},
        {"filter", 1483, none, 1, [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.FilterID, 1483); }},
        {"tool", 1822, none, 1, [](UVeloraControl& f, UScanJob&) { EXPECT_EQ(f.currentTool, 1822); }},
        {"resolution", 1300, none, 1, [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.ResolutionID, 1300); }},
        {"invert", 1880, [](UVeloraControl&, UScanJob& j) { j.ImageInvert = 0; }, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.ImageInvert, 1); }},
        {"auto box", 1950, [](UVeloraControl&, UScanJob& j) { j.AutoAdjust = 0; }, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.AutoAdjust, 1); }},
        {"red channel", 1961, none, 1, [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.ActiveChannel, 0); }},
        {"master channel", 1960, [](UVeloraControl&, UScanJob& j) { j.ActiveChannel = 2; }, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.ActiveChannel, 3); }},
        {"batch scan", 1971, none, 1, [](UVeloraControl& f, UScanJob&) { EXPECT_EQ(f.scanType, 1971); }},
        {"ruler", 1233, [](UVeloraControl& f, UScanJob&) { f.showRuler = 0; }, 1,
         [](UVeloraControl& f, UScanJob&) { EXPECT_EQ(f.showRuler, 1); }},
        {"no printer profile", 1522, none, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.RGBPrinterProfile.GetIndex(), -1); }},
        {"default CMYK profile in CMYK", 1521, [](UVeloraControl&, UScanJob& j) { j.ScanMode = kModeCmyk; }, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.CMYKPrinterProfile.GetIndex(), -2); }},
        {"gray mode", 1243, none, 1, [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.ScanMode, kModeGray); }},
        {"current mode again", 1241, [](UVeloraControl&, UScanJob& j) { j.ScanMode = kModeRgb; }, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.ScanMode, kModeRgb); }},
        {"current original again", 1271, none, 1,
         [](UVeloraControl&, UScanJob& j) { EXPECT_EQ(j.Original, kOriginalFlatbed); }},
        {"current control mode again", 1940, none, 1,
         [](UVeloraControl& f, UScanJob&) { EXPECT_EQ(f.operatorType, kOperatorFull); }},
        {"duplicate", 1223, none, 1,
         [](UVeloraControl& f, UScanJob& j) {
             // The copy becomes current, so the job passed in is no longer the one in front.
             EXPECT_EQ(f.GetJobManager()->Count(), 2);
             EXPECT_NE(f.GetCurrentJob(), &j);
         }},
        {"delete with one job", 1222, none, 1,
         [](UVeloraControl& f, UScanJob& j) {
             // The last job cannot be deleted: the command answers 1 as handled but leaves the job
             // in place, so the frame is not left without a current job.
             EXPECT_EQ(f.GetJobManager()->Count(), 1);
             EXPECT_EQ(f.GetCurrentJob(), &j);
         }},
        {"unknown id", 9999, none, 0, none},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes copies made by an earlier case. The job pointer is fetched again afterwards,
        // because the one held so far may have been among those deleted.
        while (frame->GetJobManager()->Count() > 1)
            frame->GetJobManager()->DeleteCurrent();
        job = frame->GetCurrentJob();
        c.prepare(*frame, *job);
        EXPECT_EQ(frame->DispatchCommand(c.id), c.result);
        c.check(*frame, *job);
    }
}

TEST_F(Dispatcher, DeleteLeavesTheNeighbourCurrent)
{
    frame->DispatchCommand(1223);
    // The copy is current after duplicating, so the delete below removes the copy and the first
    // job must come back.
    UScanJob* copy = frame->GetCurrentJob();
    ASSERT_NE(copy, job);
    EXPECT_EQ(frame->DispatchCommand(1222), 1);
    EXPECT_EQ(frame->GetJobManager()->Count(), 1);
    EXPECT_EQ(frame->GetCurrentJob(), job);
}

TEST_F(Dispatcher, OriginalNeedsTheTransparencyUnit)
{
    fake.scanner.transparencyUnit = false;
    // Without the unit the command is refused with 0, one box is shown and the job keeps its
    // original.
    EXPECT_EQ(frame->DispatchCommand(kOriginalTransmissive), 0);
    EXPECT_EQ(job->Original, kOriginalFlatbed);
    EXPECT_EQ(g_boxes.size(), 1u);

    // One job: the holder's preview area is the transparency area.
    fake.scanner.transparencyUnit = true;
    // With a single job the change goes through without the reset warning, so the flag need not be
    // touched here.
    EXPECT_EQ(frame->DispatchCommand(kOriginalStripHolder), 1);
    EXPECT_EQ(job->Original, kOriginalStripHolder);
    EXPECT_EQ(frame->previewSizeId, 1018);
    EXPECT_EQ(frame->previewRect, fake.scanner.transparencyArea);

    // Several jobs: after the reset warning (not shown again) every job
    // changes, and the preview area is recomputed for the whole scan area
    // placed at top 0 (1200..10800 tall 9600 gives top 1200, bottom 9600).
    frame->DispatchCommand(1223);
    const int32_t showAgain = UDlgMessage::ShowAgain;
    // Suppresses the real warning dialog, which would otherwise wait for an answer. The flag is
    // static, so its old value is put back below.
    UDlgMessage::ShowAgain = 0;
    EXPECT_EQ(frame->DispatchCommand(kOriginalFrameHolder), 1);
    for (int i = 0; i < frame->GetJobManager()->Count(); ++i)
        EXPECT_EQ(frame->GetJobManager()->JobAt(i)->Original, kOriginalFrameHolder);
    EXPECT_EQ(frame->previewRect, TRect(1200, 1200, 7200, 9600));
    UDlgMessage::ShowAgain = showAgain;
}

TEST_F(Dispatcher, LabAsksForAFileAndCancelRestores)
{
    job->ScanMode = kModeRgb;
    job->ScanToFile = 0;
    // CIE Lab can only go to a file, so choosing it while file output is off raises a question.
    // Cancel must undo both halves, the mode and the file setting, though the command still
    // answers 1.
    g_boxAnswer = IDCANCEL;
    EXPECT_EQ(frame->DispatchCommand(kModeLab), 1);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(job->ScanMode, kModeRgb);
    EXPECT_EQ(job->ScanToFile, 0);

    g_boxAnswer = IDOK;
    // The folder does not exist, so the output name cannot be taken already and no overwrite
    // question adds to the boxes.
    job->JobPath = "C:\\no-such-folder-for-lab\\";
    job->JobName = "lab01.tif";
    job->FileFormatID = 1;
    EXPECT_EQ(frame->DispatchCommand(kModeLab), 1);
    EXPECT_EQ(job->ScanMode, kModeLab);
    EXPECT_EQ(job->ScanToFile, 1);

    // The box cannot be cleared in CIE Lab.
    g_boxes.clear();
    // The command normally toggles the setting. In this mode it explains itself with one box and
    // leaves the setting on.
    EXPECT_EQ(frame->DispatchCommand(2046), 1);
    EXPECT_EQ(job->ScanToFile, 1);
    EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(Dispatcher, ScanModeSideEffects)
{
    // sRGB needs its profile.
    job->ScanMode = kModeRgb;
    // The flag is static and shared by all frames, so it is saved before being switched off and
    // restored after the check.
    const bool srgb = UVeloraControl::SrgbAvailable;
    UVeloraControl::SrgbAvailable = false;
    // Answers 1 although the mode is kept: the command was handled, and the user was told by one
    // box.
    EXPECT_EQ(frame->DispatchCommand(kModeSrgb), 1);
    EXPECT_EQ(job->ScanMode, kModeRgb);
    EXPECT_EQ(g_boxes.size(), 1u);
    UVeloraControl::SrgbAvailable = srgb;

    // Line art clears the turn and the rotate tool.
    job->Rotation = 30.0f;
    job->FlipRotateID = 1873;
    frame->currentTool = 1826;
    EXPECT_EQ(frame->DispatchCommand(kModeLineart), 1);
    EXPECT_EQ(job->ScanMode, kModeLineart);
    EXPECT_FLOAT_EQ(job->Rotation, 0.0f);
    EXPECT_EQ(job->FlipRotateID, 1871);
    EXPECT_EQ(frame->currentTool, 1820);
}

TEST_F(Dispatcher, ProcessorModeNeedsTheProcessor)
{
    // Not installed: the installer is offered (declined) and the mode stays.
    g_boxAnswer = IDCANCEL;
    // A null value removes the entry, so the processor counts as not installed whatever the
    // machine had before.
    WriteProfileStringA("vuzadado", "ipm_path", nullptr);
    EXPECT_EQ(frame->DispatchCommand(kOperatorProcessor), 1);
    EXPECT_EQ(frame->operatorType, kOperatorFull);
    EXPECT_EQ(g_boxes.size(), 1u);

    // Installed: the mode changes and file jobs are kept to TIF.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string program = std::string(temp) + "ipmmode" + std::to_string(GetCurrentProcessId()) + ".exe";
    // The temporary stream is closed at the end of this statement, so the file is there when the
    // command looks for it. Two bytes are enough, as the program is not started here.
    std::ofstream(program, std::ios::binary) << "MZ";
    WriteProfileStringA("vuzadado", "ipm_path", program.c_str());
    job->ScanToFile = 1;
    // Format 5 is JPG; switching to the processor must turn it into 1, which is TIF.
    job->FileFormatID = 5;
    EXPECT_EQ(frame->DispatchCommand(kOperatorProcessor), 1);
    EXPECT_EQ(frame->operatorType, kOperatorProcessor);
    EXPECT_EQ(job->FileFormatID, 1);
    EXPECT_EQ(frame->DispatchCommand(kOperatorFull), 1);
    EXPECT_EQ(frame->operatorType, kOperatorFull);
    // The entry is removed along with the file it names, so later tests again find no processor.
    WriteProfileStringA("vuzadado", "ipm_path", nullptr);
    DeleteFileA(program.c_str());
}

TEST_F(Dispatcher, ScanToFileSwitchesOnForAFreeName)
{
    job->ScanMode = kModeRgb;
    job->ScanToFile = 0;
    // A folder that does not exist guarantees a free name, so the switch needs no question. The
    // second command then shows that the same id also switches it off.
    job->JobPath = "C:\\no-such-folder-for-files\\";
    job->JobName = "free01.tif";
    job->FileFormatID = 1;
    EXPECT_EQ(frame->DispatchCommand(2046), 1);
    EXPECT_EQ(job->ScanToFile, 1);
    EXPECT_EQ(frame->DispatchCommand(2046), 1);
    EXPECT_EQ(job->ScanToFile, 0);
    EXPECT_TRUE(g_boxes.empty());
}

// The timer is part of the case because a typed value is stored first and corrected later; 0 means
// the value must already be right when the command returns.
struct ValueCase {
    const char* name;
    int32_t mode;
    int32_t id;
    int32_t value;
    UINT timer;  // 0: none fired
    int32_t highlight, shadow, gamma;  // expected on the gray channel afterwards
};

TEST_F(Dispatcher, LevelValuesAndTheirDeferredChecks)
{
    // Ids 3000 to 3002 are the sliders and 3010 to 3012 the typed fields. Highlight and shadow
    // stay at least one apart: a typed highlight of 20 over a shadow of 50 ends as 51, and a
    // shadow slider at the highlight's 200 ends as 199. The slider is corrected at once, the typed
    // value when its timer fires.
    const std::vector<ValueCase> cases = {
        {"gamma slider", kModeGray, 3000, 180, 0, 200, 50, 180},
        {"gamma typed 5 becomes 10", kModeGray, 3010, 5, 102, 200, 50, 10},
        {"gamma typed 1500 becomes 1000", kModeGray, 3010, 1500, 102, 200, 50, 1000},
        {"highlight slider", kModeGray, 3001, 220, 0, 220, 50, 100},
        {"highlight typed below its shadow", kModeGray, 3011, 20, 100, 51, 50, 100},
        {"highlight typed 300 becomes 255", kModeGray, 3011, 300, 100, 255, 50, 100},
        {"shadow equal to highlight", kModeGray, 3002, 200, 0, 200, 199, 100},
        {"shadow typed below 0", kModeGray, 3012, -5, 101, 200, 0, 100},
        {"shadow typed in range", kModeGray, 3012, 30, 0, 200, 30, 100},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        job->ScanMode = c.mode;
        // Set before each case so that the check below shows that a level changed by hand switches
        // the automatic adjustment off.
        job->AutoAdjust = 1;
        // All three levels are set again for each case, because the expected row also covers the
        // two levels the command must not touch.
        job->Highlight.At(4) = 200;
        job->Shadow.At(4) = 50;
        job->Gamma.At(4) = 100;
        EXPECT_EQ(frame->DispatchValueCommand(c.id, c.value), 1);
        EXPECT_EQ(job->AutoAdjust, 0);
        if (c.timer)
            Fire(c.timer);
        EXPECT_EQ(job->Highlight.At(4), c.highlight);
        EXPECT_EQ(job->Shadow.At(4), c.shadow);
        EXPECT_EQ(job->Gamma.At(4), c.gamma);
    }
}

TEST_F(Dispatcher, GammaTypedOutOfRangeHoldsUntilItsTimer)
{
    job->ScanMode = kModeGray;
    EXPECT_EQ(frame->DispatchValueCommand(3010, 5), 1);
    // The raw 5 is stored as typed, so a number still being entered, such as 50, is not replaced
    // after its first digit. The correction to 10 waits for the timer.
    EXPECT_EQ(job->Gamma.At(4), 5);
    Fire(102);
    EXPECT_EQ(job->Gamma.At(4), 10);
}

TEST_F(Dispatcher, LineArtBrightnessIsClampedByItsTimer)
{
    job->ScanMode = kModeLineart;
    // The same id that types the highlight in gray mode sets the brightness in line art.
    EXPECT_EQ(frame->DispatchValueCommand(3011, 40), 1);
    EXPECT_EQ(job->Brightness, 40);
    // The upper limit of 100 is applied by the timer and not by the command, so 250 stands until
    // then.
    EXPECT_EQ(frame->DispatchValueCommand(3011, 250), 1);
    EXPECT_EQ(job->Brightness, 250);
    Fire(100);
    EXPECT_EQ(job->Brightness, 100);
}

TEST_F(Dispatcher, JobSelectionIgnoresIndicesOutsideTheList)
{
    frame->DispatchCommand(1223);
    UScanJob* second = frame->GetCurrentJob();
    // Two jobs allow the indices 0 and 1. One below and one above that range are answered with 1
    // but leave the selection alone, so a stale index from the list does no harm.
    EXPECT_EQ(frame->DispatchValueCommand(3200, -1), 1);
    EXPECT_EQ(frame->GetCurrentJob(), second);
    EXPECT_EQ(frame->DispatchValueCommand(3200, 2), 1);
    EXPECT_EQ(frame->GetCurrentJob(), second);
    EXPECT_EQ(frame->DispatchValueCommand(3200, 0), 1);
    EXPECT_EQ(frame->GetCurrentJob(), job);
    // An id this dispatcher does not know is answered with 0, unlike a known id with a value out
    // of range.
    EXPECT_EQ(frame->DispatchValueCommand(3005, 1), 0);
    frame->previewSizeId = 1012;
    EXPECT_EQ(frame->DispatchValueCommand(1019, 0), 1);
    EXPECT_EQ(frame->previewSizeId, 1019);
}

TEST_F(Dispatcher, RectAngleAndRecordCommands)
{
    const TRect rect(1200, 1200, 4800, 6000);
    EXPECT_EQ(frame->DispatchRectCommand(1226, rect), 1);
    EXPECT_EQ(job->ScanRect, rect);
    EXPECT_EQ(frame->DispatchAngleCommand(1228, 12.5f), 1);
    EXPECT_FLOAT_EQ(job->Rotation, 12.5f);
    EXPECT_EQ(frame->DispatchAngleCommand(1229, 30.0f), 1);
    EXPECT_FLOAT_EQ(job->Rotation, 30.0f);
    // This command makes a new job from the rectangle and selects it. The new job starts upright,
    // although the job that was current had been turned to 30 degrees.
    EXPECT_EQ(frame->DispatchRectCommand(1221, TRect(0, 0, 1200, 1200)), 1);
    EXPECT_EQ(frame->GetJobManager()->Count(), 2);
    EXPECT_EQ(frame->GetCurrentJob()->ScanRect, TRect(0, 0, 1200, 1200));
    EXPECT_FLOAT_EQ(frame->GetCurrentJob()->Rotation, 0.0f);
    EXPECT_EQ(frame->DispatchRectCommand(1999, rect), 0);
    EXPECT_EQ(frame->DispatchAngleCommand(1999, 1.0f), 0);

    UScale scale;
    scale.width = 50.0f;
    scale.height = 50.0f;
    // The record command takes an int32_t pointer for every kind of record, so the scale is passed
    // by address and the id decides how it is read. The same id sets a rotation when it comes
    // through DispatchAngleCommand.
    EXPECT_EQ(frame->DispatchRecordCommand(1229, reinterpret_cast<const int32_t*>(&scale), 5), 1);
    EXPECT_EQ(frame->GetCurrentJob()->Scale, scale);
    // A null record is refused with 0 before anything is read from it.
    EXPECT_EQ(frame->DispatchRecordCommand(3001, nullptr, 5), 0);
}

TEST_F(Dispatcher, PickedLevelsAreClampedAndKeptApart)
{
    job->Shadow.Fill(0);
    job->Shadow.At(1) = 255;
    job->Shadow.At(2) = 100;
    // Each value is first brought into 0..255 and must then lie above its shadow. Against a shadow
    // of 100, 90 becomes 101. Against a shadow of 255 there is no room above, so the highlight
    // becomes 255 and the shadow gives way to 254.
    const int32_t highlights[5] = {300, 200, 90, -4, 128};
    EXPECT_EQ(frame->DispatchRecordCommand(3001, highlights, 5), 1);
    EXPECT_EQ(job->Highlight.At(0), 255);
    EXPECT_EQ(job->Highlight.At(1), 255);
    EXPECT_EQ(job->Shadow.At(1), 254);
    EXPECT_EQ(job->Highlight.At(2), 101);
    EXPECT_EQ(job->Highlight.At(3), 1);
    EXPECT_EQ(job->Highlight.At(4), 128);

    job->Highlight.Fill(200);
    job->Highlight.At(0) = 0;
    // The mirror case: a shadow of 200 or 400 under a highlight of 200 becomes 199. Under a
    // highlight of 0 there is no room below, so the highlight moves up to 1 and the shadow becomes
    // 0.
    const int32_t shadows[5] = {10, 200, -20, 400, 199};
    EXPECT_EQ(frame->DispatchRecordCommand(3002, shadows, 5), 1);
    EXPECT_EQ(job->Highlight.At(0), 1);
    EXPECT_EQ(job->Shadow.At(0), 0);
    EXPECT_EQ(job->Shadow.At(1), 199);
    EXPECT_EQ(job->Shadow.At(2), 0);
    EXPECT_EQ(job->Shadow.At(3), 199);
    EXPECT_EQ(job->Shadow.At(4), 199);
}

TEST_F(Dispatcher, AltPreviewLoopEndsAtAFailedPreview)
{
    // The fake engine's preview fails at once.
    frame->keyDown = [](int key) { return key == VK_MENU; };
    EXPECT_EQ(frame->DispatchCommand(1930), 1);
    EXPECT_EQ(frame->previewTaken, 0);
    // The same command without Alt sets previewTaken, so the 0 above belongs to the Alt path.
    frame->keyDown = [](int) { return false; };
    EXPECT_EQ(frame->DispatchCommand(1930), 1);
    EXPECT_EQ(frame->previewTaken, 1);
}

TEST_F(Dispatcher, ExitWritesAKeptPreviewToTheCache)
{
    const std::string cache = frame->GetPreviewCacheFile();
    // A cache file from an earlier run would make the first check fail.
    DeleteFileA(cache.c_str());
    const RawImageHeader header = ColourHeader(10, 10, 100);
    auto* image = new UImage();
    ASSERT_TRUE(image->Create(header));
    delete frame->SwapPreviewImage(image, false);

    // The image and the keep setting are both there, so the missing previewTaken alone must
    // prevent the cache from being written.
    frame->previewTaken = 0;
    frame->keepPreviewImage = 1;
    EXPECT_EQ(frame->DispatchCommand(1933), 1);
    EXPECT_EQ(GetFileAttributesA(cache.c_str()), INVALID_FILE_ATTRIBUTES);

    frame->previewTaken = 1;
    EXPECT_EQ(frame->DispatchCommand(1933), 1);
    EXPECT_NE(GetFileAttributesA(cache.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_FALSE(fake.dialogState.statusTexts.empty());
    EXPECT_EQ(fake.dialogState.statusTexts.back(), 24547);
    // Reading the file back shows that it holds a usable image and not merely that a file was
    // created.
    UImage back;
    EXPECT_TRUE(back.ReadRawFile(cache.c_str(), false));
    EXPECT_EQ(back.Header().lines, 10);
    DeleteFileA(cache.c_str());
}

// --- Automatic levels ------------------------------------------------------

// A 100 x 100 pixel colour preview at 100 dpi: 1200 x 1200 bed units.
std::unique_ptr<UImage> MakePreview(const std::function<void(int x, int y, uint8_t* rgb)>& pixel)
{
    const RawImageHeader header = ColourHeader(100, 100, 100);
    auto image = std::make_unique<UImage>();
    if (!image->Create(header))
        return nullptr;
    // One row is 100 pixels of three bytes. The buffer is reused for each row, so the pixel
    // function has to set all three bytes every time.
    std::vector<uint8_t> line(300);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x)
            pixel(x, y, &line[size_t(x) * 3]);
        image->WriteLines(y, line.data(), 300);
    }
    return image;
}

// Builds the histogram the frame is expected to collect, and repeated levels add up. The expected
// levels then come from the same UHistogram methods, so these tests check which pixels and
// channels are counted and how the results are stored, not the level formulas themselves.
UHistogram HistogramOf(const std::vector<std::pair<int, uint32_t>>& bins)
{
    UHistogram h;
    for (const auto& [level, count] : bins)
        h.Bin(level) += count;
    return h;
}

class AutoLevelsTest : public Dispatcher {
protected:
    void Use(std::unique_ptr<UImage> image)
    {
        // An assertion in a helper leaves only the helper, so a failed image is reported here and
        // the calling test goes on.
        ASSERT_NE(image, nullptr);
        // release gives the image to the frame, and the one it replaces comes back to be deleted.
        delete frame->SwapPreviewImage(image.release(), false);
        // The frame covers the whole preview, so all 10000 pixels are counted, and AutoAdjust is
        // on because AutoLevels refuses a job without it.
        job->ScanRect = TRect(0, 0, 1200, 1200);
        job->Rotation = 0.0f;
        job->AutoAdjust = 1;
    }
};

TEST_F(AutoLevelsTest, LineArtOfOneLevelFollowsItsOtsuThreshold)
{
    for (int level : {0, 90, 200}) {
        SCOPED_TRACE(level);
        Use(MakePreview([&](int, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(level); }));
        job->ScanMode = kModeLineart;
        ASSERT_TRUE(frame->AutoLevels(*job));
        UHistogram h = HistogramOf({{level, 10000}});
        // The threshold is mapped onto a brightness of 100 down to -100, and lower thresholds come
        // out brighter. A threshold of 90 would give 165 * 200 / 255 = 129 in whole numbers, so a
        // brightness of 29.
        EXPECT_EQ(job->Brightness, (255 - h.OtsuThreshold()) * 200 / 255 - 100);
    }
}

TEST_F(AutoLevelsTest, GrayFromGreenReadsTheGreenChannel)
{
    // Left half green 40, right half green 220; red and blue elsewhere.
    Use(MakePreview([](int x, int, uint8_t* p) {
        // Red and blue are constant at the two extremes, so mixing either into the gray would
        // shift the result away from the green levels.
        p[0] = 255;
        p[1] = x < 50 ? 40 : 220;
        p[2] = 0;
    }));
    job->ScanMode = kModeGrayGreen;
    ASSERT_TRUE(frame->AutoLevels(*job));
    UHistogram h = HistogramOf({{40, 5000}, {220, 5000}});
    EXPECT_EQ(job->Highlight.At(4), h.HighlightPoint());
    EXPECT_EQ(job->Shadow.At(4), h.ShadowPoint());
    // In this mode the gamma is taken over the full range 0..255 and cut to whole hundredths.
    EXPECT_EQ(job->Gamma.At(4), int32_t(h.AutoGamma(0, 255) * 100.0f));
}

TEST_F(AutoLevelsTest, NegativeColourTakesEachChannel)
{
    Use(MakePreview([](int x, int, uint8_t* p) {
        // The three channels have different levels, so a shared or swapped histogram gives wrong
        // points.
        p[0] = x < 50 ? 10 : 100;
        p[1] = x < 50 ? 60 : 160;
        p[2] = x < 50 ? 120 : 240;
    }));
    job->ScanMode = kModeRgb;
    job->Original = kOriginalNegativeDefault;
    ASSERT_TRUE(frame->AutoLevels(*job));
    const int lows[3] = {10, 60, 120};
    const int highs[3] = {100, 160, 240};
    for (int c = 0; c < 3; ++c) {
        UHistogram h = HistogramOf({{lows[c], 5000}, {highs[c], 5000}});
        EXPECT_EQ(job->Highlight.At(c), h.HighlightPoint()) << c;
        EXPECT_EQ(job->Shadow.At(c), h.ShadowPoint()) << c;
        // For a negative the channels are stretched separately and the gamma stays neutral at 100,
        // which is 1.0.
        EXPECT_EQ(job->Gamma.At(c), 100);
    }
    // The master channel keeps its full range, so it adds no second correction on top of the
    // three.
    EXPECT_EQ(job->Highlight.At(3), 255);
    EXPECT_EQ(job->Shadow.At(3), 0);
}

TEST_F(AutoLevelsTest, PositiveColourSharesTheGrayLevels)
{
    // The pixels are gray, so the expected histogram is the same however the channels are
    // weighted.
    Use(MakePreview([](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x < 50 ? 30 : 210); }));
    job->ScanMode = kModeRgb;
    job->Original = kOriginalFlatbed;
    ASSERT_TRUE(frame->AutoLevels(*job));
    UHistogram h = HistogramOf({{30, 5000}, {210, 5000}});
    const int32_t s = h.ShadowPoint(), hi = h.HighlightPoint();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(job->Highlight.At(c), hi);
        EXPECT_EQ(job->Shadow.At(c), s);
        // Here the gamma is measured between the shadow and the highlight just found, unlike the
        // gray case, which uses the full range.
        EXPECT_EQ(job->Gamma.At(c), int32_t(h.AutoGamma(s, hi) * 100.0f));
    }
}

TEST_F(AutoLevelsTest, OneLevelGrayKeepsShadowBelowHighlight)
{
    // With all pixels at one end of the scale both points would fall on the same level, and at 0
    // or 255 one of them has no room to move outwards. The result must still be in range and at
    // least one apart.
    for (int level : {0, 255}) {
        SCOPED_TRACE(level);
        Use(MakePreview([&](int, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(level); }));
        job->ScanMode = kModeGray;
        ASSERT_TRUE(frame->AutoLevels(*job));
        EXPECT_LT(job->Shadow.At(4), job->Highlight.At(4));
        EXPECT_GE(job->Shadow.At(4), 0);
        EXPECT_LE(job->Highlight.At(4), 255);
    }
}

TEST_F(AutoLevelsTest, RefusedCasesLeaveTheJob)
{
    Use(MakePreview([](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 77; }));
    job->ScanMode = kModeGray;
    // An unusual value marks the job: if a refused call wrote levels after all, 201 would be gone
    // at the end.
    job->Highlight.At(4) = 201;
    frame->operatorType = kOperatorColorMatch;
    EXPECT_FALSE(frame->AutoLevels(*job));
    // Each condition is put back before the next is tried, so each refusal has a single cause.
    frame->operatorType = kOperatorFull;
    job->AutoAdjust = 0;
    EXPECT_FALSE(frame->AutoLevels(*job));
    job->AutoAdjust = 1;
    job->ScanRect = TRect(6000, 6000, 7200, 7200);  // beside the preview
    EXPECT_FALSE(frame->AutoLevels(*job));
    job->ScanRect = TRect(0, 0, 1200, 1200);
    job->ScanMode = kModeColorToGray;
    EXPECT_FALSE(frame->AutoLevels(*job));
    EXPECT_EQ(job->Highlight.At(4), 201);
}

TEST_F(AutoLevelsTest, FrameTimerRunsTheCurrentJobsLevels)
{
    Use(MakePreview([](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 90; }));
    job->ScanMode = kModeLineart;
    // 55 marks the brightness as not yet refreshed.
    job->Brightness = 55;
    EXPECT_EQ(frame->DispatchRectCommand(1226, TRect(0, 0, 600, 600)), 1);
    EXPECT_EQ(job->Brightness, 55);
    Fire(106);
    // A count of 1 is enough, because the threshold of a single level does not depend on how many
    // pixels have it.
    UHistogram h = HistogramOf({{90, 1}});
    EXPECT_EQ(job->Brightness, (255 - h.OtsuThreshold()) * 200 / 255 - 100);
}

// Frame moves in a row only store the frame; the one timer after them takes
// the levels of the last frame, not of any frame on the way.
TEST_F(AutoLevelsTest, BurstOfFrameMovesRefreshesOnceAtItsTimer)
{
    Use(MakePreview([](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x < 50 ? 40 : 200); }));
    job->ScanMode = kModeLineart;
    job->Brightness = 55;
    // The left half of the preview ends at 600. The first frame therefore sees only level 40, the
    // second both levels and the last only 200, so the result tells which frame was measured.
    const TRect moves[] = {TRect(0, 0, 600, 600), TRect(300, 0, 900, 600), TRect(600, 600, 1200, 1200)};
    for (const TRect& r : moves) {
        EXPECT_EQ(frame->DispatchRectCommand(1226, r), 1);
        EXPECT_EQ(job->ScanRect.left, r.left);
        EXPECT_EQ(job->Brightness, 55) << "no refresh before the timer";
    }
    Fire(106);
    const int32_t expected = (255 - HistogramOf({{200, 1}}).OtsuThreshold()) * 200 / 255 - 100;
    // If the expected brightness happened to be the marker 55, the next check would pass without
    // any refresh.
    ASSERT_NE(expected, 55);
    EXPECT_EQ(job->Brightness, expected);
    EXPECT_EQ(job->ScanRect.right, 1200);
    EXPECT_EQ(job->ScanRect.bottom, 1200);
}

// --- File formats ----------------------------------------------------------

TEST(FileFormats, AllowedByModeAndMoreBits)
{
    struct Case {
        int mode;
        bool moreBits;
        unsigned mask;  // bit n: format n (0 BMP, 1 TIF, 2 PCX, 3 PSD, 4 TGA, 5 JPG)
    };
    // Read the masks by bits: 0x0A is TIF and PSD, 0x02 is TIF alone, 0x0F leaves out TGA and JPG,
    // 0x1F leaves out JPG only, and 0 means the mode has no file format at all.
    const Case cases[] = {
        {1241, false, 0x3F}, {1241, true, 0x0A}, {1243, true, 0x0A}, {1254, true, 0x3F}, {1242, false, 0x0A},
        {1255, false, 0x0A}, {1244, false, 0x0F}, {1253, true, 0x0F},  {1247, false, 0x1F}, {1258, false, 0x0A},
        {1258, true, 0x02},  {1245, false, 0},    {1246, false, 0},    {1300, false, 0},    {1257, true, 0x0A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UVeloraControl::AllowedFormatMask(c.mode, c.moreBits), c.mask) << c.mode << " " << c.moreBits;
}

TEST_F(Dispatcher, FileOptionsRefuseAModeWithoutFormats)
{
    // The format mask of this mode is 0, so there is nothing to choose from and the call returns
    // false.
    job->ScanMode = 1245;
    EXPECT_FALSE(frame->EditFileOutputOptions(frame, *job));
}

TEST_F(Dispatcher, OutputExistsForAnotherFileJobOnly)
{
    // The folder does not exist, so a match can only come from the other job and not from a file
    // on disk.
    job->JobPath = "C:\\no-such-folder-x";
    job->JobName = "same.tif";
    job->ScanToFile = 1;
    frame->DispatchCommand(1223);
    UScanJob* copy = frame->GetCurrentJob();
    copy->JobName = "SAME.TIF";
    // The copy names the same file in different case and with a trailing backslash, so the
    // comparison must ignore both.
    copy->JobPath = "c:\\No-Such-Folder-X\\";
    copy->ScanToFile = 0;
    // The copy does not write a file yet, so it does not count. The job's own identical name must
    // not count either, or this would already be true.
    EXPECT_FALSE(frame->JobOutputExists(*job));
    copy->ScanToFile = 1;
    EXPECT_TRUE(frame->JobOutputExists(*job));
}

} // namespace
