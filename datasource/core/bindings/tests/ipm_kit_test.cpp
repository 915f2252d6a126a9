#include "bindings/ipm_kit.h"
#include "bindings/ipm_record.h"
#include "ipm_testing.h"
#include "msgbox_capture.h"
#include "support/support.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ipmtest;

namespace {

// Raw command numbers for IpmKitCommand. With them a test reaches the kit without the image
// wrappers, for instance to ask for a size without turning an image.
constexpr uint16_t kOpen = 1000, kSize = 1001, kCorrect = 1002, kClose = 1010, kRotate = 1011,
                   kPassOn = 1020;

// GetModuleHandleA takes no reference of its own, so asking does not keep the DLL loaded.
bool KitLoaded() { return GetModuleHandleA("zeduve.dll") != nullptr; }

// Puts the stand-in kit into the Windows folder and logs its commands into a
// file of a scratch folder that also serves as the program folder.
class IpmKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable has to be in the environment before the kit writes its first line. kitPath_
        // relies on WindowsDir() ending with a backslash.
        logPath_ = folder_.Path() + "\\kit.log";
        SetEnvironmentVariableA("ZEDUVE_LOG", logPath_.c_str());
        kitPath_ = WindowsDir() + "zeduve.dll";
    }
    void TearDown() override
    {
        // The kit goes only when the use count falls below zero, so a test with one open and one
        // close can still have it loaded here. The limit of eight keeps a kit that will not go
        // from hanging the run; the check below then reports it. Unloading comes before
        // DeleteFileA because Windows does not delete the file of a loaded DLL.
        for (int i = 0; i < 8 && KitLoaded(); ++i)
            IpmKitCommand(kClose, nullptr);
        EXPECT_FALSE(KitLoaded());
        DeleteFileA(kitPath_.c_str());
        SetEnvironmentVariableA("ZEDUVE_LOG", nullptr);
        // Drops a source set by the test, so that its facts do not reach the next one.
        SetIpmScanFactsSource(nullptr);
    }
    // Kept out of SetUp because one test needs the Windows folder without the kit. FALSE lets the
    // copy replace a file already there.
    void InstallKit()
    {
        ASSERT_TRUE(CopyFileA((BuildDir() + "zeduve.dll").c_str(), kitPath_.c_str(), FALSE));
    }
    // A last line without its newline is left out, and an empty log gives an empty list.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::string text = ReadFileText(logPath_);
        size_t start = 0, end;
        while ((end = text.find('\n', start)) != std::string::npos) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    ScratchFolder folder_{"ipmkit"};
    IpmPathSetting ipmPath_{nullptr};
    std::string logPath_, kitPath_;
};

// A movable block holding a raw image of the given mode and bytes.
struct TestImage {
    // The byte count should equal bytesPerLine * lines, since Bytes() reads back that many: 4
    // bytes per line and 2 lines go with 8 bytes.
    TestImage(int32_t mode, int32_t bytesPerLine, int32_t lines, const std::vector<uint8_t>& bytes)
    {
        header = MakeRawImageHeader();
        header.mode = mode;
        header.bitsPerSample = 8;
        header.bytesPerLine = bytesPerLine;
        header.lines = lines;
        // GHND gives a movable block, so its bytes are reached only between GlobalLock and
        // GlobalUnlock. The lock is released again before the handle goes to the code under test.
        handle = GlobalAlloc(GHND, bytes.size());
        std::memcpy(GlobalLock(handle), bytes.data(), bytes.size());
        GlobalUnlock(handle);
    }
    // The image owns its block. It is used as a named local and not copied, because a copy would
    // free the same handle twice.
    ~TestImage() { GlobalFree(handle); }
    std::vector<uint8_t> Bytes() const
    {
        size_t n = size_t(header.bytesPerLine) * header.lines;
        auto* p = static_cast<uint8_t*>(GlobalLock(handle));
        std::vector<uint8_t> out(p, p + n);
        GlobalUnlock(handle);
        return out;
    }
    RawImageHeader header;
    HGLOBAL handle;
};

// Gray samples 10 * y + x + 1.
std::vector<uint8_t> GrayRamp(int w, int h)
{
    // A 4 x 2 ramp is 1 2 3 4 / 11 12 13 14. Up to a width of 10 the rows do not overlap, so a
    // value tells which pixel it came from.
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.push_back(uint8_t(10 * y + x + 1));
    return v;
}

// Two opens bring the count to 2, and three closes take it to 1, 0 and -1, where the kit unloads.
// The next open lifts it from -1 to 0, so a single close is then enough to unload it.
TEST_F(IpmKitTest, StaysLoadedUntilTheUseCountFallsBelowZero)
{
    InstallKit();
    EXPECT_EQ(IpmKitCommand(kOpen, nullptr), 0);
    EXPECT_EQ(IpmKitCommand(kOpen, nullptr), 0);
    IpmKitCommand(kClose, nullptr);
    EXPECT_TRUE(KitLoaded());
    IpmKitCommand(kClose, nullptr);  // the disable step's close: count 0
    EXPECT_TRUE(KitLoaded());
    IpmKitCommand(kClose, nullptr);  // a second extra close
    EXPECT_FALSE(KitLoaded());
    // Below zero every pair loads and unloads the kit again.
    EXPECT_EQ(IpmKitCommand(kOpen, nullptr), 0);
    EXPECT_TRUE(KitLoaded());
    IpmKitCommand(kClose, nullptr);
    EXPECT_FALSE(KitLoaded());

    std::vector<std::string> lines = LogLines();
    // Seven commands leave four lines: the second open and the first two closes only move the
    // count and do not reach the kit.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("open ", 0), 0u);
    EXPECT_EQ(lines[1], "close");
    EXPECT_EQ(lines[2].rfind("open ", 0), 0u);
    EXPECT_EQ(lines[3], "close");
}

TEST_F(IpmKitTest, MissingKitAnswersFFFEAndShowsNothing)
{
    MessageBoxCapture boxes;
    EXPECT_EQ(IpmKitCommand(kOpen, nullptr), kIpmKitUnavailable);
    EXPECT_FALSE(KitLoaded());
    std::vector<uint8_t> bytes = GrayRamp(4, 2);
    TestImage image(kRawModeGray, 4, 2, bytes);
    // Rotation answers 1 even without the kit, unlike correction, so only the byte comparison
    // below shows that nothing was turned.
    EXPECT_EQ(IpmRotateImage(image.handle, &image.header, 90000.0f, nullptr), 1);
    EXPECT_FALSE(IpmCorrectImage(image.handle, &image.header, nullptr, 0));
    EXPECT_EQ(image.Bytes(), bytes);
    KitArgs args{};
    EXPECT_EQ(IpmKitCommand(kSize, &args), kIpmKitUnavailable);
    EXPECT_EQ(IpmKitCommand(kPassOn, &args), kIpmKitUnavailable);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(IpmKitTest, OpenNamesTheProgramFoldersData)
{
    InstallKit();
    struct Row {
        const char* ipmPath;
        std::string expected;
    };
    const std::string win = WindowsDir();
    const Row rows[] = {
        {"C:\\Prog\\IPM.EXE", "C:\\Prog\\data\\vuzadado.mes|C:\\Prog\\data\\modules"},
        // The folder is the path's own, however long the file name.
        {"D:\\Vuza\\Bin\\ipmlauncher.exe",
         "D:\\Vuza\\Bin\\data\\vuzadado.mes|D:\\Vuza\\Bin\\data\\modules"},
        {nullptr, win + "binupref\\vuzadado.mes|" + win + "binupref\\factoset"},
    };
    for (const Row& row : rows) {
        ipmPath_.Set(row.ipmPath);
        // The log is emptied for each row, so lines[0] is the open made with this row's path.
        DeleteFileA(logPath_.c_str());
        ASSERT_EQ(IpmKitCommand(kOpen, nullptr), 0);
        IpmKitCommand(kClose, nullptr);
        IpmKitCommand(kClose, nullptr);  // unloads: the next open reads the paths again
        std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "open " + row.expected) << (row.ipmPath ? row.ipmPath : "<None>");
    }
}

// Angles are in thousandths of a degree: 90000 is a quarter turn anticlockwise, and -270000 must
// give the same picture.
TEST_F(IpmKitTest, RotationKeepsTheImageSizeAndCropsTheCentre)
{
    InstallKit();
    ASSERT_EQ(IpmKitCommand(kOpen, nullptr), 0);

    // 5 x 3 colour pixels, each byte distinct.
    std::vector<uint8_t> rgb(45);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i + 1);
    // Pixels change places but their three bytes keep their order: the result starts with the last
    // pixel, 43 44 45, and not with 45 44 43.
    std::vector<uint8_t> rgbHalfTurn(45);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                rgbHalfTurn[(y * 5 + x) * 3 + c] = rgb[((2 - y) * 5 + (4 - x)) * 3 + c];

    // Anticlockwise quarter turn: pixel (x, y) comes from (w - 1 - y, x).
    std::vector<uint8_t> square = GrayRamp(3, 3);
    // The rows 1 2 3 / 11 12 13 / 21 22 23 become 3 13 23 / 2 12 22 / 1 11 21.
    std::vector<uint8_t> squareQuarter(9);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            squareQuarter[y * 3 + x] = square[x * 3 + (2 - y)];

    // A 4 x 2 image turned a quarter is 2 wide and 4 high; its rows 1 and 2
    // land in the middle of the 4 x 2 frame, the columns it does not reach
    // become 0.
    std::vector<uint8_t> wide = GrayRamp(4, 2);
    // The full turn has the rows 4 14 / 3 13 / 2 12 / 1 11; the first and last are cropped. The
    // ramp holds no 0, so a 0 here can only be fill.
    std::vector<uint8_t> wideQuarter = {0, 3, 13, 0, 0, 2, 12, 0};

    struct Row {
        const char* name;
        int32_t mode, bytesPerLine, lines;
        float angle;
        const std::vector<uint8_t>& in;
        const std::vector<uint8_t>& out;
    };
    const Row rows[] = {
        {"rgb by 0", kRawModeColor, 15, 3, 0.0f, rgb, rgb},
        {"rgb by 180", kRawModeColor, 15, 3, 180000.0f, rgb, rgbHalfTurn},
        {"gray square by 90", kRawModeGray, 3, 3, 90000.0f, square, squareQuarter},
        {"gray square by -270", kRawModeGray, 3, 3, -270000.0f, square, squareQuarter},
        {"wide gray by 90", kRawModeGray, 4, 2, 90000.0f, wide, wideQuarter},
    };
    for (const Row& row : rows) {
        // Rotation works in place, so each row gets a fresh image.
        TestImage image(row.mode, row.bytesPerLine, row.lines, row.in);
        EXPECT_EQ(IpmRotateImage(image.handle, &image.header, row.angle, nullptr), 1);
        EXPECT_EQ(image.Bytes(), row.out) << row.name;
    }

    // The size query of a turn by 0 answers the input's size.
    KitArgs args{};
    args.pixelsPerLine = 5;
    args.lines = 3;
    args.byteCount = 45;
    args.bytesPerPixel = 3;
    args.pixels = rgb.data();
    EXPECT_EQ(IpmKitCommand(kSize, &args), 0);
    EXPECT_EQ(args.pixelsPerLine, 5);
    EXPECT_EQ(args.lines, 3);
    // The command overwrites pixelsPerLine and lines with its answer. After the turn by 0 they
    // still hold 5 x 3, which serves as input here and comes back swapped.
    args.angle = 90000.0f;
    EXPECT_EQ(IpmKitCommand(kSize, &args), 0);
    EXPECT_EQ(args.pixelsPerLine, 3);
    EXPECT_EQ(args.lines, 5);

    // A geometry larger than the caller's bytes is refused, nothing written.
    std::vector<uint8_t> small(rgb.begin(), rgb.begin() + 10);
    // 5 x 3 pixels of 3 bytes need 45 bytes, but byteCount admits only 10. The kit is loaded at
    // this point, so the answer below comes from that mismatch and not from a missing kit.
    KitArgs tooSmall{};
    tooSmall.pixelsPerLine = 5;
    tooSmall.lines = 3;
    tooSmall.byteCount = 10;
    tooSmall.bytesPerPixel = 3;
    tooSmall.pixels = small.data();
    tooSmall.angle = 180000.0f;
    EXPECT_EQ(IpmKitCommand(kRotate, &tooSmall), kIpmKitUnavailable);
    EXPECT_EQ(IpmKitCommand(kCorrect, &tooSmall), kIpmKitUnavailable);
    EXPECT_EQ(small, std::vector<uint8_t>(rgb.begin(), rgb.begin() + 10));
    IpmKitCommand(kClose, nullptr);
}

// These facts give the record "1 R VESK     Nuvra 5800S      1.20 [3]": mode 1243 is the 1, model
// 15 the name, and 600 out of 1200 the class 3.
bool GrayNuvraFacts(IpmScanFacts& facts)
{
    facts = IpmScanFacts();
    facts.scanMode = 1243;
    facts.modelId = 15;
    facts.firmware = "1.20";
    facts.opticalResolution = 1200;
    facts.outputResolutionX = facts.outputResolutionY = 600;
    return true;
}

// Only the mode differs, which turns the record's first character from 1 into 2.
bool ColourNuvraFacts(IpmScanFacts& facts)
{
    GrayNuvraFacts(facts);
    facts.scanMode = 1241;
    return true;
}

TEST_F(IpmKitTest, CorrectionUsesTheSettingNamedByTheScannerRecord)
{
    InstallKit();
    // Must precede the open, which hands the kit the data folder beside this path.
    ipmPath_.Set((folder_.Path() + "\\IPM.EXE").c_str());
    std::string settings = folder_.MakeFolder("data\\modules");
    settings += "\\zeduve.ini";
    // The full path matters: given a bare file name, Windows would look for the file in its own
    // folder.
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "1 R VESK     Nuvra 5800S      1.20 [3]",
                                           "10", settings.c_str()));
    ASSERT_EQ(IpmKitCommand(kOpen, nullptr), 0);

    std::vector<uint8_t> bytes = {0, 1, 100, 245, 246, 255, 17, 18};
    // The setting's 10 is added to each byte and the sum stops at 255, so 245 and 246 both become
    // 255.
    std::vector<uint8_t> brighter = {10, 11, 110, 255, 255, 255, 27, 28};
    TestImage gray(kRawModeGray, 4, 2, bytes);
    SetIpmScanFactsSource(GrayNuvraFacts);
    EXPECT_TRUE(IpmCorrectImage(gray.handle, &gray.header, nullptr, 0));
    EXPECT_EQ(gray.Bytes(), brighter);

    // No setting for the colour record: the kit fails and the image stays.
    TestImage colour(kRawModeGray, 4, 2, bytes);
    // The image is gray like the first one; only the facts changed, so the failure is due to the
    // record.
    SetIpmScanFactsSource(ColourNuvraFacts);
    EXPECT_FALSE(IpmCorrectImage(colour.handle, &colour.header, nullptr, 0));
    EXPECT_EQ(colour.Bytes(), bytes);

    // A null handle is refused before the kit is asked, which is why the log below shows two
    // corrections and not three.
    EXPECT_FALSE(IpmCorrectImage(nullptr, &gray.header, nullptr, 0));
    IpmKitCommand(kClose, nullptr);

    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);  // open, two corrections; the kit stays loaded
    EXPECT_EQ(lines[1], "correct 1 R VESK     Nuvra 5800S      1.20 [3]");
    EXPECT_EQ(lines[2], "correct 2 R VESK     Nuvra 5800S      1.20 [3]");
}

// After its named correction the kit applies the caller's tone record; with
// the gray flag, colour pixels come back packed as gray.
TEST_F(IpmKitTest, CorrectionAppliesTheToneRecordAndPacksGray)
{
    InstallKit();
    ipmPath_.Set((folder_.Path() + "\\IPM.EXE").c_str());
    std::string settings = folder_.MakeFolder("data\\modules") + "\\zeduve.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "1 R VESK     Nuvra 5800S      1.20 [3]", "10",
                                           settings.c_str()));
    ASSERT_EQ(IpmKitCommand(kOpen, nullptr), 0);
    SetIpmScanFactsSource(GrayNuvraFacts);

    // One table inverts, one halves and one changes nothing, so swapped channels would show.
    zeduve::KitToneRecord three{};
    three.channelCount = 3;
    for (int i = 0; i < 256; ++i) {
        three.tables[0][i] = uint8_t(255 - i);
        three.tables[1][i] = uint8_t(i / 2);
        three.tables[2][i] = uint8_t(i);
    }
    const std::vector<uint8_t> rgb = {0, 20, 40, 100, 150, 250, 5, 6, 7, 200, 210, 220};
    std::vector<uint8_t> expected;
    // The named correction comes first, then the table of the byte's channel. The first pixel 0 20
    // 40 becomes 10 30 50 and then 245 15 50.
    for (size_t i = 0; i < rgb.size(); ++i) {
        const int v = std::min(rgb[i] + 10, 255);
        expected.push_back(i % 3 == 0 ? uint8_t(255 - v) : i % 3 == 1 ? uint8_t(v / 2) : uint8_t(v));
    }
    TestImage colour(kRawModeColor, 6, 2, rgb);
    EXPECT_TRUE(IpmCorrectImage(colour.handle, &colour.header, &three, 0));
    EXPECT_EQ(colour.Bytes(), expected);

    // The same with the gray flag: the first third is the packed gray.
    TestImage packed(kRawModeColor, 6, 2, rgb);
    EXPECT_TRUE(IpmCorrectImage(packed.handle, &packed.header, &three, 1));
    const std::vector<uint8_t> bytes = packed.Bytes();
    // Gray is weighed from the toned colours and cut to an integer: 245 15 50 gives 8785 / 100 =
    // 87. Four pixels fill the first 4 of the 12 bytes; the others are not checked.
    for (size_t p = 0; p < 4; ++p) {
        const int gray = (expected[3 * p] * 30 + expected[3 * p + 1] * 59 + expected[3 * p + 2] * 11) / 100;
        EXPECT_EQ(bytes[p], gray) << p;
    }

    // One table serves every sample of a gray image.
    zeduve::KitToneRecord one{};
    one.channelCount = 1;
    for (int i = 0; i < 256; ++i)
        one.tables[0][i] = uint8_t(255 - i);
    // With 10 added before the inversion, 0 becomes 245, and 245 becomes 255 and then 0.
    const std::vector<uint8_t> grayBytes = {0, 1, 100, 245};
    TestImage gray(kRawModeGray, 2, 2, grayBytes);
    EXPECT_TRUE(IpmCorrectImage(gray.handle, &gray.header, &one, 0));
    EXPECT_EQ(gray.Bytes(), (std::vector<uint8_t>{245, 244, 145, 0}));
    IpmKitCommand(kClose, nullptr);
}

}  // namespace
