/*
 * Drives the library through its exported command, filling packed records and comparing the exact
 * result word and the bytes that come back. The fixture installs one set of test profiles for the
 * whole suite, then loads the library and looks up the export again for each test. The state under
 * test lives in the library: an open starts a session, a transform is built in it and an apply
 * uses that transform, so the commands must come in that order. Table tests build a valid record
 * with the helpers, let a row alter it and send it through one loop.
 */
#include <windows.h>

#include <qexsp_32.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qex_records.h"
#include "test_profiles.h"

using namespace qex;
using namespace qextest;

namespace {

constexpr uint32_t kClassShift = 16;
// Moves an error class into the high half of a result, so an expectation can OR warnings into it:
// Class(ErrBadKind) | WarnSizeDiffers is 0x60001.
constexpr uint32_t Class(uint32_t c) { return c << kClassShift; }

// Profiles are shared by the suite, while the module handle, entry point and session number belong
// to one test. A test that opens a session need not close it, since TearDown does.
class QexCommandTest : public ::testing::Test {
protected:
    // Runs once before the first test, so tests must leave the installed profiles as they found
    // them.
    static void SetUpTestSuite()
    {
        profiles_ = new TestProfileFolder;
        ASSERT_TRUE(profiles_->Install());
    }
    static void TearDownTestSuite()
    {
        profiles_->Remove();
        delete profiles_;
    }
    void SetUp() override
    {
        module_ = LoadLibraryA("QEXSP_32.DLL");
        ASSERT_NE(module_, nullptr);
        qex_ = reinterpret_cast<QexCommandFn>(GetProcAddress(module_, "QEX_Command"));
        ASSERT_NE(qex_, nullptr);
    }
    void TearDown() override
    {
        // The session must be closed while the library is still loaded; after FreeLibrary the
        // pointer in qex_ may no longer be called.
        CloseSession();
        FreeLibrary(module_);
    }

    uint32_t Run(uint32_t command, void* record) { return qex_(command, record); }

    // A failed ASSERT leaves just this helper, not the test that called it, so the test goes on
    // and its later commands fail as well.
    void OpenSession()
    {
        ASSERT_EQ(Run(CmdOpen, &session_), 0u);
        ASSERT_NE(session_, 0u);
    }
    // The result is dropped on purpose of use: with no session open the close answers 0 whatever
    // number it is given, so this can be called in either state.
    void CloseSession() { Run(CmdClose, &session_); }

    // On 0 the transform stays with the session and the next CmdApply uses it. The rendering
    // intent is not passed, so it takes the default of MakeTransformRequest.
    uint32_t BuildTransform(uint16_t kind, uint16_t scanner, uint16_t monitor, uint16_t printer, uint16_t space)
    {
        ColorTransformRequest r = MakeTransformRequest(kind, scanner, monitor, printer, space);
        return Run(CmdTransform, &r);
    }

    static TestProfileFolder* profiles_;
    HMODULE module_ = nullptr;
    QexCommandFn qex_ = nullptr;
    // Written by CmdOpen and handed back to CmdClose, which refuses a different number while a
    // session is open.
    uint32_t session_ = 0;
};

TestProfileFolder* QexCommandTest::profiles_ = nullptr;

// One pixel buffer pair and the apply request over it.
struct ApplyCase {
    // The request holds the addresses of these buffers. Moving an ApplyCase hands the buffers over
    // and keeps the addresses good, but a copy would still point at the buffers of the original.
    std::vector<uint8_t> in, out;
    ColorApplyRequest request{};

    // 8-bit RGB in, 8-bit RGB (or CMYK for outKind 4) out, 4 pixels x 3 lines.
    ApplyCase(uint16_t inKind = PixelRgb, uint16_t outKind = PixelRgb)
    {
        // Four CMYK samples make an output line of 16 bytes and a buffer of 48; three samples make
        // 12 and 36.
        uint32_t outChannels = outKind == PixelCmyk ? 4 : 3;
        request.size = sizeof request;
        request.input = LayoutOver(inKind, 1, 12, 4, 3, in, 0x5A);
        request.output = LayoutOver(outKind, 1, 4 * outChannels, 4, 3, out, 0x5A);
        // A value that is neither 0 nor a plausible count, so a later 0 shows that the library
        // wrote the field.
        request.outputBytes = 0xDEADBEEF;
    }
};

struct CommandCase {
    const char* name;
    enum Setup { Closed, Open, RgbTransform, GrayTransform } setup;
    uint32_t command;
    // A function rather than ready bytes, so the row's record is built just before its command and
    // the library can write into it.
    std::function<std::vector<uint8_t>()> record;
    uint32_t expected;
};

std::vector<uint8_t> Bytes(const void* p, size_t n)
{
    auto b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// The buffer is sizeof(T) bytes long and only the size field varies: Sized<ColorVersionReply>(60)
// gives 54 bytes that claim to be 60. This works as long as the library writes no more than the
// struct.
template <typename T>
std::vector<uint8_t> Sized(uint16_t size)
{
    T r{};
    r.size = size;
    return Bytes(&r, sizeof r);
}

// The size comes last with the full record as default, so a row can claim a wrong one. A size of 4
// covers size and list but ends before index.
std::vector<uint8_t> ProfileRequest(uint16_t list, uint16_t index, uint16_t size = sizeof(ColorProfileInfo))
{
    ColorProfileInfo r{};
    r.size = size;
    r.list = list;
    r.index = index;
    return Bytes(&r, sizeof r);
}

// Space and intent stay 0. A size of 12 ends right before intent, at offset 12, and is refused as
// too short, while 32 instead of 30 only brings a warning.
std::vector<uint8_t> TransformRequest(uint16_t kind, uint16_t scanner, uint16_t monitor, uint16_t printer,
                                      uint16_t size = sizeof(ColorTransformRequest))
{
    ColorTransformRequest r = MakeTransformRequest(kind, scanner, monitor, printer, 0, 0, size);
    return Bytes(&r, sizeof r);
}

std::vector<uint8_t> U32(uint32_t v) { return Bytes(&v, sizeof v); }

// The command and error-class table: each row starts from its own state.
TEST_F(QexCommandTest, AnswersEveryCommandAndErrorClass)
{
    // Closed rows show which commands need a session: 2 to 5 answer ErrNoSession, while present,
    // close and version answer 0. ErrNoSession also stands for an apply in an open session that
    // has no transform yet. A wrong size can come with an error, and then both parts are expected
    // in one result.
    const CommandCase cases[] = {
        {"unknown command", CommandCase::Closed, 8, [] { return U32(0); }, Class(ErrBadCommand)},
        {"present", CommandCase::Closed, CmdPresent, [] { return U32(0); }, 0},
        {"counts without session", CommandCase::Closed, CmdCounts, [] { return Sized<ColorEngineCounts>(28); },
         Class(ErrNoSession)},
        {"profile without session", CommandCase::Closed, CmdProfileInfo, [] { return ProfileRequest(0, 0); },
         Class(ErrNoSession)},
        {"transform without session", CommandCase::Closed, CmdTransform,
         [] { return TransformRequest(0, 0, 0, 0); }, Class(ErrNoSession)},
        {"apply without session", CommandCase::Closed, CmdApply, [] { return Sized<ColorApplyRequest>(118); },
         Class(ErrNoSession)},
        {"close without session", CommandCase::Closed, CmdClose, [] { return U32(1234); }, 0},
        {"version", CommandCase::Closed, CmdVersion, [] { return Sized<ColorVersionReply>(54); }, 0},
        {"version size differs", CommandCase::Closed, CmdVersion, [] { return Sized<ColorVersionReply>(60); },
         WarnSizeDiffers},
        {"open twice", CommandCase::Open, CmdOpen, [] { return U32(0); }, Class(ErrSessionOpen)},
        {"counts", CommandCase::Open, CmdCounts, [] { return Sized<ColorEngineCounts>(28); }, 0},
        {"counts size 30", CommandCase::Open, CmdCounts, [] { return Sized<ColorEngineCounts>(30); },
         WarnSizeDiffers},
        {"profile of list 3", CommandCase::Open, CmdProfileInfo, [] { return ProfileRequest(3, 0); },
         Class(ErrBadKind)},
        {"profile index at count", CommandCase::Open, CmdProfileInfo,
         [] { return ProfileRequest(ListPrinter, kPrinterCount); }, Class(ErrBadIndex)},
        {"profile record too short", CommandCase::Open, CmdProfileInfo, [] { return ProfileRequest(0, 0, 4); },
         Class(ErrBadKind) | WarnSizeDiffers},
        {"transform kind 8", CommandCase::Open, CmdTransform, [] { return TransformRequest(8, 0, 0, 0); },
         Class(ErrBadKind)},
        {"transform monitor beyond list", CommandCase::Open, CmdTransform,
         [] { return TransformRequest(0, ScannerSrgb, kMonitorCount, 0); }, Class(ErrBadIndex)},
        {"transform unused index ignored", CommandCase::Open, CmdTransform,
         [] { return TransformRequest(4, ScannerSrgb, 99, 99); }, 0},
        {"transform size 32", CommandCase::Open, CmdTransform,
         [] { return TransformRequest(0, ScannerSrgb, MonitorAdobe, 0, 32); }, WarnSizeDiffers},
        {"transform record too short", CommandCase::Open, CmdTransform,
         [] { return TransformRequest(0, 0, 0, 0, 12); }, Class(ErrBadKind) | WarnSizeDiffers},
        {"apply without transform", CommandCase::Open, CmdApply, [] { return Sized<ColorApplyRequest>(118); },
         Class(ErrNoSession)},
        {"close with another number", CommandCase::Open, CmdClose, [] { return U32(0xFFFFFFFF); },
         Class(ErrWrongSession)},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the session of the row before. Rows that open or close use a number in their own
        // record, so session_ still holds the one needed here, even after the row that closes with
        // a wrong number.
        CloseSession();
        if (c.setup != CommandCase::Closed)
            OpenSession();
        // The vector has to outlive the call, since the command may write its reply into it.
        std::vector<uint8_t> record = c.record();
        EXPECT_EQ(Run(c.command, record.data()), c.expected);
    }
}

// Apply requests against a built RGB-to-RGB transform (or one from GRAY).
struct ApplyRow {
    const char* name;
    bool grayTransform;
    // Receives a request that would be accepted and spoils it, so the expected error comes from
    // that change alone. The GRAY row changes nothing, as its transform is the reason for the
    // refusal.
    std::function<void(ApplyCase&)> change;
    uint32_t expected;
};

TEST_F(QexCommandTest, RefusesApplyRequestsBeforeTouchingPixels)
{
    // The base request has 4 pixels in 3 lines of 12 bytes, 36 bytes in all, so one byte less is
    // too small and 5 pixels would need 15 bytes a line. Three output pixels still fit their line,
    // so that request passes the buffer checks and it is the engine that refuses 12 pixels in
    // against 9 out. Format 3 with 16 bits pairs two values that are each known, hence ErrBadKind
    // and not ErrBadFormat.
    const ApplyRow rows[] = {
        {"output one byte short", false, [](ApplyCase& a) { a.request.output.byteCount -= 1; },
         Class(ErrBufferTooSmall)},
        {"input one byte short", false, [](ApplyCase& a) { a.request.input.byteCount -= 1; },
         Class(ErrBufferTooSmall)},
        {"line shorter than its pixels", false, [](ApplyCase& a) { a.request.output.pixelsPerLine = 5; },
         Class(ErrBufferTooSmall)},
        {"planar lines not in three", false,
         [](ApplyCase& a) { a.request.input.kind = PixelRgbPlanar; a.request.input.lines = 2; },
         Class(ErrBufferTooSmall)},
        {"sample format 4", false, [](ApplyCase& a) { a.request.input.format = 4; }, Class(ErrBadFormat)},
        {"12 bits", false, [](ApplyCase& a) { a.request.output.bits = 12; }, Class(ErrBadFormat)},
        {"format 3 with 16 bits", false, [](ApplyCase& a) { a.request.input.bits = 16; }, Class(ErrBadKind)},
        {"CMYK output of an RGB transform", false,
         [](ApplyCase& a) { a = ApplyCase(PixelRgb, PixelCmyk); }, Class(ErrBadKind)},
        {"input kind 5 for RGB", false, [](ApplyCase& a) { a.request.input.kind = PixelOther3; },
         Class(ErrBadKind)},
        {"record too short", false, [](ApplyCase& a) { a.request.size = 90; },
         Class(ErrBadKind) | WarnSizeDiffers},
        {"engine refuses differing pixel counts", false, [](ApplyCase& a) { a.request.output.pixelsPerLine = 3; },
         Class(ErrEngine)},
        {"GRAY input space", true, [](ApplyCase&) {}, Class(ErrUnknownSpace)},
    };
    // One session serves all rows; a new transform takes the place of the one before without a
    // close.
    OpenSession();
    for (const ApplyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // ASSERT rather than EXPECT: if the build failed, the apply below would be judged against
        // the wrong transform or none.
        if (row.grayTransform)
            ASSERT_EQ(BuildTransform(7, 0, MonitorGray, 0, 0), 0u);
        else
            ASSERT_EQ(BuildTransform(0, ScannerSrgb, 0, MonitorAdobe, 0), 0u);
        ApplyCase a;
        row.change(a);
        // Copied after the change, because the CMYK row replaces the buffers along with the
        // request.
        std::vector<uint8_t> outBefore = a.out;
        EXPECT_EQ(Run(CmdApply, &a.request), row.expected);
        EXPECT_EQ(a.out, outBefore);
        // outputBytes ends at 94 + 4 = 98. The row with size 90 does not cover the field, so
        // nothing is expected of it there.
        if (a.request.size >= 98) {
            EXPECT_EQ(a.request.outputBytes, 0u);
        }
    }
}

TEST_F(QexCommandTest, OpenListsProfilesByClassAndSkipsDamagedOnes)
{
    OpenSession();
    // Two bytes longer than ColorEngineCounts, with 0xEE as a marker. The request claims all 30
    // bytes but fills just the first 28, so offsets 28 and 29 keep the marker unless the library
    // writes past its struct.
    uint8_t record[30];
    std::memset(record, 0xEE, sizeof record);
    ColorEngineCounts request{};
    request.size = 30;
    std::memcpy(record, &request, sizeof request);
    EXPECT_EQ(Run(CmdCounts, record), uint32_t(WarnSizeDiffers));
    ColorEngineCounts reply;
    std::memcpy(&reply, record, sizeof reply);
    // The reply carries the library's own record size, not the 30 that was asked with.
    EXPECT_EQ(reply.size, 28);
    EXPECT_EQ(reply.scanner, kScannerCount);
    EXPECT_EQ(reply.monitor, kMonitorCount);  // the two damaged monitor profiles are not listed
    EXPECT_EQ(reply.printer, kPrinterCount);
    EXPECT_EQ(reply.colourSpace, kSpaceCount);
    EXPECT_EQ(record[28], 0xEE);  // only 28 bytes come back
    EXPECT_EQ(record[29], 0xEE);
}

// The members with defaults stand last, so rows for profiles without a setting text or the two
// flags can leave them out.
struct ProfileRow {
    uint16_t list, index;
    const char *manufacturer, *model, *description;
    uint16_t date[6];
    uint16_t dataSpace, connectionSpace;
    uint32_t missing;
    const char* setting = "";
    uint16_t k018 = 0, k021 = 0;
};

TEST_F(QexCommandTest, ProfileInfoCarriesTextsHeaderAndMissingItems)
{
    // Comes to 0x300 | 0x4 | 0x20 | 0x40 = 0x364, the value shared by the rows without private
    // items. MonitorAdobe adds NoManufacturer and so expects 0x365.
    constexpr uint32_t always = MissingAlwaysSet | NoSetting | NoK018 | NoK021;
    const ProfileRow rows[] = {
        {ListScanner, ScannerSrgb, "lcms generated ", "sRGB", "sRGB", {2004, 8, 13, 12, 18, 6}, 2, 8, always},
        {ListScanner, ScannerPrivate, "lcms generated ", "sRGB", "sRGB", {2004, 8, 13, 12, 18, 6}, 2, 8,
         MissingAlwaysSet, kPrivateSetting, 1, 2},
        {ListMonitor, MonitorAdobe, "", "", "Compatible with Adobe RGB (1998)", {2023, 3, 2, 10, 45, 31}, 2, 8,
         always | NoManufacturer},
        {ListMonitor, MonitorGray, "", "", "Artifex Software sGray ICC Profile", {0, 0, 0, 0, 0, 0}, 21, 8,
         always | NoManufacturer | NoModel},
        {ListPrinter, PrinterCmyk, "", "", "Artifex CMYK SWOP Profile", {0, 0, 0, 0, 0, 0}, 6, 9,
         always | NoManufacturer | NoModel},
        {ListColourSpace, SpaceLab, "", "", "Lab2Lab", {2009, 8, 27, 0, 0, 0}, 9, 9,
         always | NoManufacturer | NoModel},
    };
    OpenSession();
    for (const ProfileRow& row : rows) {
        SCOPED_TRACE(row.description);
        std::vector<uint8_t> record = ProfileRequest(row.list, row.index);
        // The two bits that are set regardless do not count as missing: the ScannerPrivate row has
        // no others and expects 0, the rest expect the warning.
        EXPECT_EQ(Run(CmdProfileInfo, record.data()), row.missing == MissingAlwaysSet ? 0u : uint32_t(WarnItemMissing));
        ColorProfileInfo info;
        std::memcpy(&info, record.data(), sizeof info);
        EXPECT_EQ(info.size, 1102);
        EXPECT_EQ(info.list, row.list);
        EXPECT_EQ(info.index, row.index);
        EXPECT_STREQ(info.manufacturer, row.manufacturer);
        // An empty model without NoModel, as in the MonitorAdobe row, means that the profile has a
        // model text which this table does not spell out, so the comparison is skipped.
        if (row.model[0] || (row.missing & NoModel)) {
            EXPECT_STREQ(info.model, row.model);
        }
        EXPECT_STREQ(info.setting, row.setting);
        EXPECT_STREQ(info.description, row.description);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(info.dateTime[i], row.date[i]) << i;
        EXPECT_EQ(info.dataSpace, row.dataSpace);
        EXPECT_EQ(info.connectionSpace, row.connectionSpace);
        EXPECT_EQ(info.flagK018, row.k018);
        EXPECT_EQ(info.flagK021, row.k021);
        EXPECT_EQ(info.missing, row.missing);
    }
}

TEST_F(QexCommandTest, ProfileInfoOutsideListStillEchoesRequest)
{
    OpenSession();
    // Indexes start at 0, so the count itself is the first one outside the list.
    std::vector<uint8_t> record = ProfileRequest(ListScanner, kScannerCount, 1102);
    EXPECT_EQ(Run(CmdProfileInfo, record.data()), Class(ErrBadIndex));
    ColorProfileInfo info;
    std::memcpy(&info, record.data(), sizeof info);
    // The request already held these values, so the checks catch a failed command that clears or
    // overwrites them.
    EXPECT_EQ(info.size, 1102);
    EXPECT_EQ(info.list, ListScanner);
    EXPECT_EQ(info.index, kScannerCount);
}

TEST_F(QexCommandTest, WrongSessionNumberKeepsTheSession)
{
    OpenSession();
    // One more than the real number is certain to differ from it, even if the addition wraps
    // around to 0.
    uint32_t other = session_ + 1;
    EXPECT_EQ(Run(CmdClose, &other), Class(ErrWrongSession));
    ColorEngineCounts counts{};
    counts.size = sizeof counts;
    // The counts still answer, so the refused close left the session and its lists in place. After
    // the close with the right number the same request finds no session.
    EXPECT_EQ(Run(CmdCounts, &counts), 0u);
    EXPECT_EQ(Run(CmdClose, &session_), 0u);
    EXPECT_EQ(Run(CmdCounts, &counts), Class(ErrNoSession));
}

TEST_F(QexCommandTest, VersionTextsOfLibraryAndEngine)
{
    ColorVersionReply reply{};
    reply.size = sizeof reply;
    // Sent without an open, as the version command needs no session of the caller.
    EXPECT_EQ(Run(CmdVersion, &reply), 0u);
    EXPECT_STREQ(reply.library, "V3.10");
    // Five characters and the terminator fill engineFirst exactly; a longer version text would
    // leave no room for the zero that the string comparison relies on.
    EXPECT_STREQ(reply.engineFirst, "1.8.1");
    EXPECT_STREQ(reply.engineSecond, "3.43");
    // The engine session it started is gone again: a close has nothing to do.
    uint32_t any = 77;
    // An arbitrary number tells the two states apart: it would bring ErrWrongSession if a session
    // were still open and brings 0 if there is none.
    EXPECT_EQ(Run(CmdClose, &any), 0u);
}

TEST_F(QexCommandTest, FolderWithoutProfilesAnswersClass14)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the name can be appended directly.
    std::string empty = std::string(temp) + "qex_no_profiles";
    CreateDirectoryA(empty.c_str(), nullptr);
    ASSERT_TRUE(TestProfileFolder::MapFolder(empty));
    // A local number, so the refused open does not touch session_, which the successful open below
    // fills.
    uint32_t session = 0;
    EXPECT_EQ(Run(CmdOpen, &session), Class(ErrNoProfiles));
    // The engine session stays started: the next open in the right folder
    // builds the lists in it.
    TestProfileFolder::UnmapFolder();
    RemoveDirectoryA(empty.c_str());
    // Expects 0 and not ErrSessionOpen, so an open that found no profiles must not count as an
    // open session. The right folder has to be back in place before this call.
    OpenSession();
    ColorEngineCounts counts{};
    counts.size = sizeof counts;
    EXPECT_EQ(Run(CmdCounts, &counts), 0u);
    EXPECT_EQ(counts.scanner, kScannerCount);
}

// The same colours through every input and output layout give the same result.
TEST_F(QexCommandTest, PixelLayoutsAgree)
{
    OpenSession();
    ASSERT_EQ(BuildTransform(0, ScannerSrgb, MonitorAdobe, 0, 0), 0u);
    constexpr uint32_t pixels = 5, lines = 3;
    const uint8_t rgb[lines][pixels][3] = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}, {10, 20, 30}},
        {{128, 128, 128}, {255, 255, 255}, {0, 0, 0}, {60, 180, 240}, {250, 5, 125}},
        {{1, 2, 3}, {90, 80, 70}, {33, 66, 99}, {240, 200, 10}, {17, 170, 85}},
    };
    // Filled by the first pass, 8-bit RGB, and compared with the other five combinations of layout
    // and sample size.
    std::vector<int> reference;
    for (uint16_t kind : {PixelRgb, PixelBgr, PixelRgbPlanar}) {
        for (int sample : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " sample " << sample);
            // With 5 pixels a line takes 5 * 3 + 6 = 21 bytes for 8-bit RGB, 36 for 16-bit, and 11
            // or 16 for planar, which has one channel in a line.
            uint32_t bpl = (kind == PixelRgbPlanar ? pixels : pixels * 3) * sample + 6;  // padded lines
            uint32_t allLines = kind == PixelRgbPlanar ? lines * 3 : lines;
            ApplyCase a;
            // Replaces the layouts and buffers made by the ApplyCase constructor; its size field
            // is still the one in use.
            a.request.input = LayoutOver(kind, sample, bpl, pixels, allLines, a.in, 0x5A);
            a.request.output = LayoutOver(kind, sample, bpl, pixels, allLines, a.out, 0x5A);
            for (uint32_t y = 0; y < lines; ++y)
                for (uint32_t x = 0; x < pixels; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // Takes the height of one plane, 3, and not allLines. The index c means
                        // the colour, red first, and the offset accounts for BGR order or separate
                        // planes, so results can be compared by position.
                        size_t at = SampleOffset(kind, bpl, lines, x, y, c, sample);
                        a.in[at] = rgb[y][x][c];
                        if (sample == 2)
                            a.in[at + 1] = rgb[y][x][c];  // v * 257
                    }
            // Taken before the apply, so that the bytes between the lines can be compared
            // afterwards.
            std::vector<uint8_t> padding = a.out;
            ASSERT_EQ(Run(CmdApply, &a.request), 0u);
            // The count includes the padding: 21 * 3 = 63 for 8-bit RGB, 11 * 9 = 99 for 8-bit
            // planar.
            EXPECT_EQ(a.request.outputBytes, bpl * allLines);
            std::vector<int> result;
            for (uint32_t y = 0; y < lines; ++y) {
                for (uint32_t x = 0; x < pixels; ++x)
                    for (int c = 0; c < 3; ++c) {
                        size_t at = SampleOffset(kind, bpl, lines, x, y, c, sample);
                        int v = sample == 2 ? a.out[at] | a.out[at + 1] << 8 : a.out[at];
                        // Brings 16-bit results back to 8 bits, rounded to nearest: 8738 gives 34
                        // and 8900 gives 35. The largest product, 65535 * 255, still fits an int.
                        result.push_back(sample == 2 ? (v * 255 + 32767) / 65535 : v);
                    }
                // Bytes past the pixels of a line stay as they were.
                for (uint32_t p = (kind == PixelRgbPlanar ? pixels : pixels * 3) * sample; p < bpl; ++p)
                    EXPECT_EQ(a.out[y * bpl + p], padding[y * bpl + p]);
            }
            // The first pass has nothing to be compared with, so its red pixel is checked against
            // fixed bounds. Without these, a transform that is wrong in the same way for all
            // layouts would pass.
            if (reference.empty()) {
                reference = result;
                // Pure red in sRGB lies inside Adobe RGB: less red, no green or blue.
                EXPECT_GT(reference[0], 200);
                EXPECT_LT(reference[0], 235);
                EXPECT_LT(reference[1], 10);
                EXPECT_LT(reference[2], 10);
                continue;
            }
            // Must stop the test on a mismatch, as the loop below indexes both vectors by the same
            // i.
            ASSERT_EQ(result.size(), reference.size());
            // A difference of 1 is allowed because 8-bit and 16-bit samples are rounded at
            // different steps.
            for (size_t i = 0; i < result.size(); ++i)
                EXPECT_NEAR(result[i], reference[i], 1) << i;
        }
    }
}

}  // namespace
