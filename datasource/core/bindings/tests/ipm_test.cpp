/*
 * Checks how UIpm finds an image-processing program and its folders, queries a host through a
 * callback, starts the program and waits for its result. IpmTest supplies a scratch program
 * folder, a win.ini entry that can name it, and a recording status box in place of the real one.
 * IpmProgramTest adds a runnable program, which must be closed before the folder is deleted.
 * RecordingBox and HostAnswers keep their records in static members, because the tested code
 * reaches them through a factory and a callback function, so the records outlive the objects and
 * calls that made them.
 */
#include "bindings/ipm.h"
#include "image/tiff_image.h"
#include "ipm_testing.h"
#include "ipm_tiff.h"
#include "msgbox_capture.h"
#include "support/support.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ipmtest;

namespace {

// A key is the full text of its line in curparam.txt, the leading ## included, and the value
// stands on the line below it.
constexpr char kDestinationKey[] = "## Destination folder";
constexpr char kSetAsideKey[] =
    "## Folder where to move dst file it SHOULD BE on the same volume as dst folder";

// Used where a folder is expected back in lower case, as GetOutputFolder gives it unless the host
// named the folder.
std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values other than EOF, and a signed char
    // is negative for codes above 127.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A progress box that records what it is told; its abort flag is raised at
// the given pump call and then stays up, as the real box's does.
class RecordingBox : public IpmStatusBox {
public:
    // Static, since Launch gets its box through the factory and the test has no hold on that
    // object.
    static inline std::vector<std::string> calls;
    // Zero means no abort; 3 makes the first two pumps of a box answer false and the third and
    // later ones true.
    static inline int abortAtPump = 0;

    RecordingBox(bool bar, bool hideAbort)
    {
        // Both flags are written as digits, so a box with a bar and a hidden Abort button leaves
        // "create 11".
        calls.push_back("create " + std::to_string(bar) + std::to_string(hideAbort));
    }
    void ShowStatus(bool show) override
    {
        shown = show;
        calls.push_back(show ? "show" : "hide");
    }
    bool IsShown() const override { return shown; }
    void SetText(const char* text) override { calls.push_back(std::string("text ") + text); }
    void SetTextById(int id) override { calls.push_back("textid " + std::to_string(id)); }
    void SetProgress(int percent, bool showText) override
    {
        // Progress is kept per box and left out of calls, so the number of progress steps cannot
        // disturb a check on the order of calls.
        lastProgress = percent;
        EXPECT_FALSE(showText);
    }
    void BringToTop() override {}
    bool PumpMessages() override
    {
        ++pumps;
        aborted = aborted || (abortAtPump > 0 && pumps >= abortAtPump);
        return aborted;
    }

    bool shown = false;
    bool aborted = false;
    int pumps = 0;
    // -1 tells that no progress was set yet, as 0 is a possible percentage.
    int lastProgress = -1;
};

// The caller owns the box; what it recorded in calls stays readable after the box is gone.
std::unique_ptr<IpmStatusBox> MakeRecordingBox(bool bar, bool hideAbort)
{
    return std::make_unique<RecordingBox>(bar, hideAbort);
}

// A test starts without a program path in win.ini, because ipmPath_ is built with null, which
// deletes the key. A test that needs a program calls Install.
class IpmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static members still hold the values of the test before, so they are reset before the
        // factory can build a box.
        RecordingBox::calls.clear();
        RecordingBox::abortAtPump = 0;
        SetIpmStatusBoxFactory(MakeRecordingBox);
    }
    void TearDown() override
    {
        // Both hooks are set outside the fixture object and would otherwise still point at this
        // test's functions in the next one.
        SetIpmStatusBoxFactory(nullptr);
        SetIpmHostKindQuery(nullptr);
    }
    // A program folder with a placeholder IPM.EXE, named in win.ini.
    std::string Install(const char* fileName = "IPM.EXE")
    {
        // An existing file is enough for IsInstalled; its content is plain text, so Launch cannot
        // start it.
        std::string exe = folder_.Path() + "\\" + fileName;
        EXPECT_TRUE(WriteFileText(exe, "placeholder"));
        ipmPath_.Set(exe.c_str());
        return exe;
    }
    void WriteParams(const std::string& text)
    {
        // MakeFolder tolerates a folder that exists already and WriteFileText replaces the file,
        // so a table test can call this once per row.
        folder_.MakeFolder("data");
        ASSERT_TRUE(WriteFileText(folder_.Path() + "\\data\\curparam.txt", text));
    }

    // Declared before ipmPath_ and so destroyed after it: the win.ini entry goes before the folder
    // it names.
    ScratchFolder folder_{"ipmprog"};
    IpmPathSetting ipmPath_{nullptr};
};

TEST_F(IpmTest, WithoutTheProgramEveryPathFallsBackToTheWindowsFolder)
{
    const std::string win = WindowsDir();
    UIpm ipm;
    EXPECT_FALSE(ipm.IsInstalled());
    EXPECT_FALSE(ipm.IsRunning());
    EXPECT_FALSE(ipm.Launch());
    // Launch gives up before it asks the factory for a box.
    EXPECT_TRUE(RecordingBox::calls.empty());
    EXPECT_EQ(ipm.GetProgramFolder(), win + "IPM");
    EXPECT_EQ(ipm.GetTempFolder(), win + "IPM\\data\\tmp\\");
    EXPECT_EQ(ipm.GetOutputFolder(), Lower(win + "IPM\\done\\"));
    EXPECT_EQ(ipm.GetResultFilePath(), win + "IPM\\tocheck\\uipm.tif");
    // Without a program the settings folder lies under binupref, not under IPM like the others.
    EXPECT_EQ(ipm.GetSettingsFolder(), win + "binupref\\factoset\\");
    EXPECT_FLOAT_EQ(ipm.GetVersion(), 0.0f);
    // The same object answers 0 before the key exists and 4.25 afterwards, so the version has to
    // be read anew and not cached.
    WriteProfileStringA("vuzadado", "ipm_version", "4.25");
    EXPECT_FLOAT_EQ(ipm.GetVersion(), 4.25f);

    // A path naming a missing file is not an installation either.
    ipmPath_.Set((folder_.Path() + "\\IPM.EXE").c_str());
    EXPECT_FALSE(ipm.IsInstalled());
    EXPECT_EQ(ipm.GetProgramFolder(), win + "IPM");
}

TEST_F(IpmTest, FoldersComeFromTheProgramFolderAndItsParameters)
{
    const std::string p = folder_.Path();
    // One object serves all the rows, so a folder remembered from an earlier row would show up as
    // a failure.
    UIpm ipm;
    struct Row {
        const char* exeName;
        const char* params;
        std::string output, result;
    };
    // The output folder is expected in lower case, while the result path keeps its case. Dots are
    // resolved before the check: Out\..\Kept stays inside and becomes kept, whereas a\..\..\x
    // climbs above the program folder and gives way to the default. A single dot, which names the
    // program folder itself, is refused too.
    const Row rows[] = {
        {"IPM.EXE", nullptr, Lower(p + "\\done\\"), p + "\\tocheck\\uipm.tif"},
        // The folder is the path's own, however long the file name.
        {"ipmlauncher.exe", nullptr, Lower(p + "\\done\\"), p + "\\tocheck\\uipm.tif"},
        {"IPM.EXE", "## Destination folder\n= Scans\n## Folder where to move dst file it SHOULD BE "
                    "on the same volume as dst folder\n= Hold\n",
         Lower(p + "\\scans\\"), p + "\\Hold\\uipm.tif"},
        {"IPM.EXE", "## Destination folder\n= Out\\..\\Kept\n", Lower(p + "\\kept\\"),
         p + "\\tocheck\\uipm.tif"},
        // Parameters that lead out of the program folder are not used.
        {"IPM.EXE", "## Destination folder\n= ..\\outside\n## Folder where to move dst file it "
                    "SHOULD BE on the same volume as dst folder\n= C:\\windows\n",
         Lower(p + "\\done\\"), p + "\\tocheck\\uipm.tif"},
        {"IPM.EXE", "## Destination folder\n= \\\\server\\share\n## Folder where to move dst "
                    "file it SHOULD BE on the same volume as dst folder\n= a\\..\\..\\x\n",
         Lower(p + "\\done\\"), p + "\\tocheck\\uipm.tif"},
        {"IPM.EXE", "## Destination folder\n= \\windows\n## Folder where to move dst file it "
                    "SHOULD BE on the same volume as dst folder\n= .\n",
         Lower(p + "\\done\\"), p + "\\tocheck\\uipm.tif"},
    };
    for (const Row& row : rows) {
        std::string exe = Install(row.exeName);
        // A row without parameters must not see the file of the row before.
        DeleteFileA((p + "\\data\\curparam.txt").c_str());
        if (row.params)
            WriteParams(row.params);
        SCOPED_TRACE(std::string(row.exeName) + " " + (row.params ? row.params : ""));
        EXPECT_TRUE(ipm.IsInstalled());
        EXPECT_EQ(ipm.GetProgramFolder(), p);
        EXPECT_EQ(ipm.GetTempFolder(), p + "\\data\\tmp\\");
        EXPECT_EQ(ipm.GetSettingsFolder(), p + "\\data\\modules\\");
        EXPECT_EQ(ipm.GetOutputFolder(), row.output);
        EXPECT_EQ(ipm.GetResultFilePath(), row.result);
        DeleteFileA(exe.c_str());
    }
}

TEST_F(IpmTest, ParameterKeysAreWholeLinesAndValuesLoseTheirLeadingPair)
{
    Install();
    UIpm ipm;
    EXPECT_EQ(ipm.ReadCurParam(kDestinationKey), "");  // no file
    struct Row {
        const char* file;
        const char* key;
        const char* value;
    };
    // Case does not matter in a key, but a trailing blank or text in front makes it another line.
    // The value drops its first two characters, so "= done" gives done and a lone "=" gives
    // nothing. In the long row the 29 characters read are "= ", 26 letters and a 0; the 0 goes as
    // the supposed line end and the pair goes too, which leaves the 26 letters.
    const Row rows[] = {
        {"## Destination folder\n= done\n", kDestinationKey, "done"},
        {"x\r\n## DESTINATION FOLDER\r\n: Scans\r\n", kDestinationKey, "Scans"},
        {"## Destination folder\n=\n", kDestinationKey, ""},
        {"## Destination folder\n= x\n", kDestinationKey, "x"},
        {"## Destination folder \n= done\n", kDestinationKey, ""},
        {"# ## Destination folder\n= done\n", kDestinationKey, ""},
        {"## Destination folder\n= done\n", kSetAsideKey, ""},
        // The value line is read as at most 29 characters, and its last one
        // is taken for the line end.
        {"## Destination folder\n= abcdefghijklmnopqrstuvwxyz0123\n", kDestinationKey,
         "abcdefghijklmnopqrstuvwxyz"},
        {"## Destination folder", kDestinationKey, ""},
    };
    for (const Row& row : rows) {
        WriteParams(row.file);
        EXPECT_EQ(ipm.ReadCurParam(row.key), row.value) << row.file;
    }
}

// The callback has no context argument, so the host's answers and the queries it received live in
// static members. The answers must be set before SetHostCallback, which asks for them at once.
struct HostAnswers {
    static inline const char* tempFolder = nullptr;
    static inline const char* outputFolder = nullptr;
    static inline int16_t mode = 0;
    static inline int32_t version = 0;
    static inline std::vector<int> codes;
    static inline UscanImageList* list = nullptr;
    static inline int16_t listAnswer = 0;

    // Answers leave through *answer as pointers that stay valid after the call. A result of 0
    // means no answer, as for a folder left null or a code not listed.
    static int16_t WINAPI Query(int16_t code, void** answer)
    {
        codes.push_back(code);
        switch (code) {
        case 10:
            *answer = const_cast<char*>(tempFolder);
            return tempFolder != nullptr;
        case 11:
            *answer = &mode;
            return 1;
        case 12:
            // Here the pointer travels the other way: *answer brings in the image list. It is kept
            // so that the test can look at the entries after SendImageList has returned.
            list = static_cast<UscanImageList*>(*answer);
            return listAnswer;
        case 13:
            *answer = const_cast<char*>(outputFolder);
            return outputFolder != nullptr;
        // The version is 32 bits wide and the mode 16, so the asker must choose the type behind
        // *answer by the code.
        case 14:
            *answer = &version;
            return 1;
        default:
            return 0;
        }
    }
};

TEST_F(IpmTest, AHostBelowVersion256GetsNoFolderOrListQuery)
{
    UIpm ipm;
    UImageList list;
    list.Add("C:\\scans\\a.tif", UImageList::kReflective);
    EXPECT_EQ(ipm.SendImageList(list), 0);  // no host query yet

    HostAnswers::tempFolder = "C:\\host\\tmp";
    HostAnswers::outputFolder = "C:\\host\\out";
    HostAnswers::mode = 2;
    // 255 is the last version below the limit: SetHostCallback asks 10, 11 and 14 but not 13, so
    // the output folder set above goes unused.
    HostAnswers::version = 255;
    ipm.SetHostCallback(HostAnswers::Query);
    EXPECT_EQ(HostAnswers::codes, (std::vector<int>{10, 11, 14}));
    // The host gave no closing backslash, so one is added; a path that has one keeps just that
    // one.
    EXPECT_EQ(ipm.GetTempFolder(), "C:\\host\\tmp\\");
    EXPECT_EQ(ipm.GetOutputFolder(), Lower(WindowsDir() + "IPM\\done\\"));
    EXPECT_EQ(ipm.GetHostMode(), 2);
    EXPECT_EQ(ipm.GetHostVersion(), 255);
    // Success is answered without a query, as the unchanged count of three codes shows.
    EXPECT_EQ(ipm.SendImageList(list), 1);
    EXPECT_EQ(HostAnswers::codes.size(), 3u);
}

TEST_F(IpmTest, AHostFromVersion256NamesTheOutputFolderAndTakesTheList)
{
    UIpm ipm;
    HostAnswers::tempFolder = "C:\\host\\tmp\\";
    HostAnswers::outputFolder = "D:\\Host\\Out";
    // From 256 on the host is also asked for its output folder. Query 13 comes last because it
    // depends on the version that 14 returns.
    HostAnswers::version = 256;
    HostAnswers::listAnswer = 7;
    ipm.SetHostCallback(HostAnswers::Query);
    EXPECT_EQ(HostAnswers::codes, (std::vector<int>{10, 11, 14, 13}));
    EXPECT_EQ(ipm.GetTempFolder(), "C:\\host\\tmp\\");
    EXPECT_EQ(ipm.GetOutputFolder(), "D:\\Host\\Out\\");  // as given

    UImageList list;
    list.Add("C:\\scans\\a.tif", UImageList::kNegative);
    // The host's own number is handed back; 7 differs from the 1 that a host below 256 yields
    // without being asked.
    EXPECT_EQ(ipm.SendImageList(list), 7);
    ASSERT_NE(HostAnswers::list, nullptr);
    ASSERT_EQ(HostAnswers::list->count, 1);
    EXPECT_STREQ(HostAnswers::list->entries[0].path, "C:\\scans\\a.tif");
    EXPECT_EQ(HostAnswers::list->entries[0].lightPath, 'N');

    ipm.SetHostCallback(nullptr);  // nothing changes
    EXPECT_EQ(ipm.GetOutputFolder(), "D:\\Host\\Out\\");
}

TEST_F(IpmTest, TheProgramAsHostIsRunningWithoutAnyTest)
{
    UIpm ipm;
    // No program is installed or started in this test, so the answer hangs on the host kind alone:
    // 4 leaves IsRunning false and 1 turns it true.
    SetIpmHostKindQuery([] { return 4; });
    EXPECT_FALSE(ipm.IsRunning());
    SetIpmHostKindQuery([] { return 1; });
    EXPECT_TRUE(ipm.IsRunning());
}

TEST_F(IpmTest, AFileThatCannotStartIsNotLaunched)
{
    Install();  // a text file named IPM.EXE
    UIpm ipm;
    EXPECT_FALSE(ipm.IsRunning());
    // Being installed is not enough: the start itself fails, and Launch has to report that.
    EXPECT_FALSE(ipm.Launch());
}

TEST_F(IpmTest, AResultThatNeverComesIsAbortedThroughTheBox)
{
    RecordingBox box(true, false);
    // Nothing writes never.tif, so it is the third pump of the box that ends the wait.
    RecordingBox::abortAtPump = 3;
    LocalTexts texts("MsgScanStatusProcessing processing\n");
    ASSERT_TRUE(texts.Loaded());
    MessageBoxCapture boxes;
    EXPECT_EQ(WaitForProcessorResult(box, folder_.Path() + "\\never.tif"), IpmWaitResult::Aborted);
    EXPECT_TRUE(box.shown);
    // The box text joins a fixed name with the localised text, which is why the texts are loaded
    // before the wait.
    EXPECT_NE(std::find(RecordingBox::calls.begin(), RecordingBox::calls.end(),
                        "text vuzadado IPM processing"),
              RecordingBox::calls.end());
    EXPECT_TRUE(boxes.boxes().empty());
}

// The stand-in program, started from a scratch program folder; closed and
// awaited at the end so the folder can go.
class IpmProgramTest : public IpmTest {
protected:
    void SetUp() override
    {
        IpmTest::SetUp();
        exe_ = folder_.Path() + "\\IPM.EXE";
        // The program must lie beside the test executable. The copy in the scratch folder makes
        // the folders derived from its path scratch folders as well.
        ASSERT_TRUE(CopyFileA((BuildDir() + "IPM.EXE").c_str(), exe_.c_str(), FALSE));
        ipmPath_.Set(exe_.c_str());
    }
    void TearDown() override
    {
        // Posted, not sent, so the test cannot block inside the program's window procedure. If the
        // program never started, no window is found and the message is left out.
        if (HWND window = FindWindowA("UIW_WINDOW", "vuzadado IPM"))
            PostMessageA(window, WM_CLOSE, 0, 0);
        // The marker file is expected to vanish when the program ends; 100 tries of 50 ms allow it
        // about 5 seconds.
        const std::string marker = folder_.Path() + "\\data\\service\\ipm2";
        for (int i = 0; i < 100 && FileExists(marker); ++i)
            Sleep(50);
        EXPECT_FALSE(FileExists(marker));
        // The process may still hold its file for a moment after its window.
        for (int i = 0; i < 100 && !DeleteFileA(exe_.c_str()); ++i)
            Sleep(50);
        IpmTest::TearDown();
    }

    // The processor input as the scan engine writes it: the image and a
    // "BINU" block 20 naming the result path.
    void WriteInput(const ipmfile::TiffPicture& picture, const std::string& resultPath)
    {
        // The first two bytes hold the place of the block length, filled in below once the path
        // length is known.
        static const uint8_t kHead[] = {0, 0, 'B', 'I', 'N', 'U', 1, 1, 1};
        static const uint8_t kTail[] = {0, 0, 0, 72, 0, 1, 0, 0};
        std::string bytes(reinterpret_cast<const char*>(kHead), sizeof kHead);
        // The path length goes high byte first and the path has no terminating zero: 300
        // characters give the bytes 1 and 44.
        bytes += char(resultPath.size() >> 8);
        bytes += char(resultPath.size());
        bytes += resultPath;
        bytes.append(reinterpret_cast<const char*>(kTail), sizeof kTail);
        std::vector<uint8_t> block(bytes.begin(), bytes.end());
        // The block length leaves out its own two bytes and goes low byte first, unlike the path
        // length. A path of 300 characters makes a block of 319 bytes, so 317 is stored as 61 and
        // 1.
        block[0] = uint8_t(block.size() - 2);
        block[1] = uint8_t((block.size() - 2) >> 8);
        const std::string input = UIpm().GetTempFolder() + "UIPM.TIF";
        // Written elsewhere and moved in, as the program must not see half a file.
        const std::string part = folder_.Path() + "\\input.part";
        ASSERT_TRUE(ipmfile::WriteTiff(part, picture, block));
        // MoveFileA fails if the target exists, so the program must have taken the previous
        // UIPM.TIF before a second input is written.
        ASSERT_TRUE(MoveFileA(part.c_str(), input.c_str()));
    }

    std::string exe_;
};

TEST_F(IpmProgramTest, LaunchedProgramProcessesAScanAndSetsAPoorOneAside)
{
    LocalTexts texts("LaunchIPM starting\nIPMImagePoor poor image\nMsgScanStatusProcessing processing\n");
    ASSERT_TRUE(texts.Loaded());
    UIpm ipm;
    ASSERT_TRUE(ipm.IsInstalled());
    EXPECT_FALSE(ipm.IsRunning());
    ASSERT_TRUE(ipm.Launch());
    EXPECT_TRUE(ipm.IsRunning());
    ASSERT_GE(RecordingBox::calls.size(), 3u);
    EXPECT_EQ(RecordingBox::calls[0], "create 11");
    EXPECT_EQ(RecordingBox::calls[1], "textid 24831");
    EXPECT_EQ(RecordingBox::calls[2], "show");
    // Running already: no second start, no box.
    RecordingBox::calls.clear();
    EXPECT_TRUE(ipm.Launch());
    EXPECT_TRUE(RecordingBox::calls.empty());
    // The program's own parameter file names its folders.
    EXPECT_EQ(ipm.GetOutputFolder(), Lower(folder_.Path() + "\\done\\"));

    // A 3 x 2 colour scan comes back inverted.
    ipmfile::TiffPicture picture;
    picture.width = 3;
    picture.height = 2;
    picture.samplesPerPixel = 3;
    picture.xResolution = picture.yResolution = 200;
    // 18 samples are 3 pixels by 2 lines by 3 colours, with values from 0 to 170.
    for (int i = 0; i < 18; ++i)
        picture.pixels.push_back(uint8_t(i * 10));
    const std::string result = folder_.Path() + "\\UIPM.TIF";
    WriteInput(picture, result);
    RecordingBox box(true, false);
    EXPECT_EQ(WaitForProcessorResult(box, result), IpmWaitResult::Complete);

    UTiffImage tiff(result.c_str());
    ASSERT_TRUE(tiff.IsValid());
    EXPECT_EQ(tiff.Width(), 3u);
    EXPECT_EQ(tiff.Length(), 2u);
    EXPECT_EQ(tiff.SamplesPerPixel(), 3);
    EXPECT_EQ(tiff.XResolution(), 200u);
    std::vector<uint8_t> lines(18);
    // One read takes the whole picture, both lines of 9 bytes. The last sample, 170, must come
    // back as 85.
    ASSERT_TRUE(tiff.ReadLines(0, lines.data(), 18));
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(lines[i], 255 - i * 10) << i;

    // A blank scan is set aside: message 24833, no result.
    MessageBoxCapture boxes;
    ipmfile::TiffPicture blank = picture;
    // A single value throughout makes the scan blank while its size and layout stay those of the
    // good one.
    std::fill(blank.pixels.begin(), blank.pixels.end(), uint8_t(128));
    const std::string result2 = folder_.Path() + "\\second.tif";
    WriteInput(blank, result2);
    EXPECT_EQ(WaitForProcessorResult(box, result2), IpmWaitResult::SetAside);
    // HasResultFile is true although nothing stands at the requested path, so the two must not be
    // taken for the same file.
    EXPECT_TRUE(ipm.HasResultFile());
    EXPECT_FALSE(FileExists(result2));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "poor image");
}

}  // namespace
