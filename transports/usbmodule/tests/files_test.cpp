// What the module writes and shows: the command log, the image and shading
// dumps, and its message boxes with and without debug messages; and the
// shipped module over the real Win32 calls, where no bridge is present.
#include "message_boxes.h"
#include "usbmodule_fixture.h"

namespace {

using Files = UsbModuleTest;

void PutBe32(Bytes& b, size_t at, uint32_t v)
{
    // The first byte takes the top eight bits, so 15 is stored as 00 00 00 0F.
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST_F(Files, CommandLogHoldsEveryPhaseInHex)
{
    Set("WriteCommandToFile", "1");
    Linked();
    // With 33 bytes the log has to show two full rows of 16 and a third row holding a single byte.
    Bytes sense(33);
    for (size_t i = 0; i < sense.size(); ++i)
        sense[i] = uint8_t(i);
    target_.sense = sense;
    Bytes data(33);
    ASSERT_EQ(Run({0x03, 0, 0, 0, 33, 0}, data.data(), 33), 0);
    const std::string log = FileText(WindowsFile("8800SU.TXT"));
    // The expected text is split where the log prints measured figures, the rate and the time,
    // because these change from run to run. The length 33 appears as 21 in hex.
    const std::string operation =
        "\r\nCommand: 03 00 00 00 21 00"
        "\r\nStatus: 00"
        "\r\nPV8630_BulkRequest rate = ";
    const std::string received =
        "\r\nReceived Data:\r\n"
        " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\r\n"
        " 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\r\n"
        " 20"
        "\r\nStatus: 00"
        "\r\nTime wasted: ";
    // The link has logged commands of its own, so the search starts from the last start time in
    // the file.
    const size_t start = log.rfind("\r\nStart time : ");
    ASSERT_NE(start, std::string::npos) << log;
    const size_t command = log.find(operation, start);
    ASSERT_NE(command, std::string::npos) << log.substr(start);
    EXPECT_NE(log.find(received, command), std::string::npos) << log.substr(start);
    // The log lies in the Windows folder and outlives the test, so it is removed here.
    DeleteFileA(WindowsFile("8800SU.TXT").c_str());
}

TEST_F(Files, ImageDumpIsAppendedWhileReading)
{
    Set("DumpImage", "1");
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    Set("DumpDirectory", folder);   // without the trailing backslash
    Linked();
    const std::string dump = WindowsFile("image.dat");
    const Bytes read = {0x28, 0, 0, 0, 0, 0, 0, 0, 10, 0};
    std::string expected;
    // Each SCAN starts the dump afresh, and the reads after it append. The fill bytes run from
    // 0x40 to 0x43, one for each read, so leftovers of the first scan would show in the second.
    for (uint8_t scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(Run({0x1B, 0, 0, 0, 0, 0}), 0);
        expected.clear();
        for (uint8_t r = 0; r < 2; ++r) {
            target_.dataIn = Bytes(10, uint8_t(0x40 + scan * 2 + r));
            Bytes data(10);
            ASSERT_EQ(Run(read, data.data(), 10), 0);
            expected.append(data.begin(), data.end());
            // The file is compared after each read, so the data must already be on disk while the
            // scan is still going on.
            EXPECT_EQ(FileText(dump), expected);
        }
    }
    DeleteFileA(dump.c_str());
}

// A shading report in the sense data: line length, lines, 24-bit colour.
Bytes ShadingSense(uint32_t lineLength, uint16_t lines)
{
    Bytes sense(33, 0);
    // Key 9 with 0x80 and 0x02 in bytes 12 and 13 marks the block as a shading report, and the
    // fields set below give its layout.
    sense[0] = 0x70, sense[2] = 9, sense[12] = 0x80, sense[13] = 0x02;
    PutBe32(sense, 24, lineLength);
    sense[28] = uint8_t(lines >> 8), sense[29] = uint8_t(lines);
    sense[30] = 1;
    return sense;
}

// The bitmap the dump must be: 24-bit, 600 dpi, rows bottom-up, padded.
std::string ExpectedBitmap(const Bytes& data, uint32_t lineLength, uint32_t lines)
{
    // Bitmap rows are padded to a multiple of four bytes: 15 bytes a line make 5 pixels and a row
    // of 16.
    const uint32_t width = lineLength / 3, row = (width * 3 + 3) & ~3u;
    Bytes b(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    // For three lines the whole file is 54 + 16 * 3 = 102 bytes, where 54 is the size of the two
    // headers.
    put32(2, 54 + row * lines);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, lines);
    b[26] = 1, b[28] = 24;
    put32(34, row * lines);
    put32(38, 23622);   // 600 dpi in pixels per metre, truncated
    put32(42, 23622);
    // Testing before the decrement lets the unsigned counter run 2, 1, 0 and stop without
    // wrapping.
    for (uint32_t line = lines; line-- > 0;) {
        Bytes r(row, 0);
        std::copy_n(data.begin() + line * lineLength, width * 3, r.begin());
        b.insert(b.end(), r.begin(), r.end());
    }
    return std::string(b.begin(), b.end());
}

TEST_F(Files, ShadingDumpIsABitmapOfTheLinesTheDataHolds)
{
    Set("DumpShading", "1");
    Linked();
    // Five lines reported, three in the data; five pixels a line.
    target_.sense = ShadingSense(15, 5);
    Bytes sense(33);
    // The module learns the line length and line count from this sense data, so it has to be
    // fetched before the shading read.
    ASSERT_EQ(Run({0x03, 0, 0, 0, 33, 0}, sense.data(), 33), 0);
    // 45 bytes are three lines of 15. The bitmap must take its height from the data and not from
    // the five lines reported.
    Bytes shading(45);
    for (size_t i = 0; i < shading.size(); ++i)
        shading[i] = uint8_t(i * 5 + 1);
    target_.dataIn = shading;
    Bytes data(45);
    // The 0x80 in byte 2 makes this a shading read and not an image read.
    ASSERT_EQ(Run({0x28, 0, 0x80, 0, 0, 0, 0, 0, 45, 0}, data.data(), 45), 0);
    const std::string dump = WindowsFile("calibrate.dat");
    EXPECT_EQ(FileText(dump), ExpectedBitmap(shading, 15, 3));
    // For the outside reader: the picture and the lines it must show.
    CopyFileA(dump.c_str(), "calibrate.bmp", FALSE);
    HANDLE f = CreateFileA("calibrate.lines", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, shading.data(), DWORD(shading.size()), &written, nullptr);
    CloseHandle(f);
    DeleteFileA(dump.c_str());
}

TEST_F(Files, ShortShadingSendIsNotDumped)
{
    Set("DumpShading", "1");
    Linked();
    const std::string dump = WindowsFile("calibrate.dat");
    // A dump left by an earlier run would make the check below fail, so it is removed first.
    DeleteFileA(dump.c_str());
    Bytes data = {1, 2, 3, 4, 5};
    Run({0x2A, 0, 0x80, 0, 0, 0, 0, 0, 5, 0}, data.data(), 5);
    EXPECT_EQ(GetFileAttributesA(dump.c_str()), INVALID_FILE_ATTRIBUTES);
}

struct BoxCase {
    const char* name;
    // A plain function pointer, so the cases cannot capture anything and get all they need as
    // arguments. The fixture comes as its base class because DebugBoxes is declared further down.
    void (*provoke)(UsbModuleTest& t, sim::UsbBridge& bridge, FakeTarget& target);
    std::vector<ShownBox> boxes;   // after the link's own box
};

class DebugBoxes : public UsbModuleTest, public ::testing::WithParamInterface<BoxCase> {
public:
    // The case lambdas are not members of the fixture, so they call Run through this. Their cast
    // to DebugBoxes holds because no other suite uses BoxCase.
    WORD RunPublic(Bytes cdb) { return Run(std::move(cdb)); }
};

constexpr char kModule[] = "VEsk Nuvra 8800 (USB)";

TEST_P(DebugBoxes, ShowThePartsTexts)
{
    Set("DebugMode", "1");
    const bool first = std::string(GetParam().name) == "UnknownStatus";
    // The closer must exist before the link, which already shows a box in debug mode; a message
    // box holds up its caller until it is answered.
    BoxCloser closer(first ? "debug_box.bmp" : "");
    ASSERT_TRUE(Link());
    GetParam().provoke(*this, *bridge_, target_);
    // Each pair is the caption and then the text. The link's own box comes first in each case.
    std::vector<ShownBox> expected = {{"8800SU", "To CheckScannerExist"}};
    expected.insert(expected.end(), GetParam().boxes.begin(), GetParam().boxes.end());
    EXPECT_EQ(closer.Shown(), expected);
    if (first) {
        EXPECT_TRUE(closer.CaptureLooksRight());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DebugBoxes,
    ::testing::Values(
        BoxCase{"UnknownStatus",
                [](UsbModuleTest& t, sim::UsbBridge&, FakeTarget& target) {
                    target.status = 0x18;
                    static_cast<DebugBoxes&>(t).RunPublic({0x16, 0, 0, 0, 0, 0});
                },
                {{kModule, "ReserveUnit: status unknown!"}}},
        BoxCase{"NoBridge",
                [](UsbModuleTest& t, sim::UsbBridge& bridge, FakeTarget&) {
                    // The bridge goes away only after a successful link, so it is the command that
                    // finds it missing.
                    bridge.Knobs().presentDevices = 0;
                    static_cast<DebugBoxes&>(t).RunPublic({0x00, 0, 0, 0, 0, 0});
                },
                {{"NOTE", "Please plug PV8630"}}},
        BoxCase{"StatusNeverComes",
                [](UsbModuleTest& t, sim::UsbBridge& bridge, FakeTarget&) {
                    // Two boxes are expected: one from the phase that waits for the status, then
                    // one from the command that failed because of it.
                    bridge.Knobs().statusNeverComes = 1;
                    static_cast<DebugBoxes&>(t).RunPublic({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                },
                {{kModule, "Receive status fail!"}, {kModule, "ObjectPosition: read status fail!"}}},
        BoxCase{"CheckConditionIsQuiet",
                [](UsbModuleTest& t, sim::UsbBridge&, FakeTarget& target) {
                    // A check condition is an ordinary answer, so even debug mode shows nothing
                    // for it.
                    target.checkCount = 1;
                    static_cast<DebugBoxes&>(t).RunPublic({0x17, 0, 0, 0, 0, 0});
                },
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, WithoutDebugMessagesOnlyDumpErrorsShow)
{
    BoxCloser closer;
    Set("DumpImage", "1");
    const std::string missing = WindowsFile("no such folder");
    Set("DumpDirectory", missing);
    Linked();
    bridge_->Knobs().statusNeverComes = 1;
    // The failing command shows no box since DebugMode is not set, whereas the dump error goes
    // through ShowFileError, which ignores that flag.
    EXPECT_EQ(Run({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 4);
    bridge_->Knobs().statusNeverComes = 0;
    EXPECT_EQ(Run({0x1B, 0, 0, 0, 0, 0}), 0);
    target_.dataIn = Bytes(8, 1);
    Bytes data(8);
    // The read itself still succeeds; a dump that cannot be opened does not cost the caller the
    // image data.
    EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0}, data.data(), 8), 0);
    EXPECT_EQ(closer.Shown(), (std::vector<ShownBox>{{missing + "\\image.dat", "Can't opening file"}}));
}

TEST_F(Files, PathsBeyondTwoHundredSixtyCharactersAreNotOpened)
{
    BoxCloser closer;
    // 270 characters are more than MAX_PATH on their own, so Openable turns both the log path and
    // the dump path into empty ones.
    const std::string longName = WindowsFile(std::string(270, 'a').c_str());
    Set("WriteCommandToFile", "1");
    Set("LogFile", longName);
    Set("DumpImage", "1");
    Set("DumpDirectory", longName);
    Linked();
    ASSERT_EQ(Run({0x1B, 0, 0, 0, 0, 0}), 0);
    target_.dataIn = Bytes(8, 1);
    Bytes data(8);
    EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0}, data.data(), 8), 0);
    const std::vector<ShownBox> shown = closer.Shown();
    // Only the image dump complains. The log that cannot be created just switches logging off.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "Can't opening file");
}

// The shipped module over Win32: no bridge device under Wine.
TEST(ShippedModule, WithoutABridgeDoesNotLink)
{
    HMODULE module = LoadLibraryA("JW5000FU.DLL");
    ASSERT_NE(module, nullptr);
    auto link = reinterpret_cast<IsScannerLinkedFn>(GetProcAddress(module, kIsScannerLinked));
    auto simulate = reinterpret_cast<SimulateSCSICommandFn>(GetProcAddress(module, kSimulateSCSICommand));
    auto lamp = reinterpret_cast<GetLampStatusFn>(GetProcAddress(module, kGetLampStatus));
    ASSERT_TRUE(link && simulate && lamp);
    // The exports must load and answer calmly without a device: not linked, then 4 for the
    // command.
    EXPECT_EQ(link(0, 0, 0, 1), 0);
    const BYTE testUnitReady[6] = {};
    EXPECT_EQ(simulate(testUnitReady, 6, nullptr, 0), 4);
    // The lamp status is 1 even though no scanner has ever been reached.
    EXPECT_EQ(lamp(), 1);
    FreeLibrary(module);
}

}  // namespace
