// SET WINDOW data and gamma SEND blocks of SN_SetParameter as the simulated
// scanner receives them, for device scan parameters set up by hand.
#include <gtest/gtest.h>

#include <windows.h>

#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../api/driver_config.h"
#include "../../api/driver_state.h"
#include "../../api/named_objects.h"
#include "../../device/device_model.h"
#include "../sequences.h"

// Runs SN_SetParameter directly on hand-made driver state and compares what reaches the simulated
// scanner. SetUp fills the global parameters with one plain gray scan, a test changes a few of
// them, and SetParameter runs the sequence. Descriptor then gives the window bytes, and
// GammaTables the decoded tables. Since UD_Open works on the same globals, tests open the device
// first and make their changes to the scan parameters afterwards.
VESK_ASPI_TEST_PROGRAM();

namespace {

using Bytes = std::vector<uint8_t>;

class SetWindow : public ::testing::Test {
protected:
    SetWindow() : debugIni_(WindowsFile("UDDEBUG.INI")) {}

    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        aspi_ = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi_->Ready());
        aspi_->detachAll();
        // Static, so the named objects are made once for the whole test process and later tests
        // reuse the result.
        static const bool created = CreateNamedObjects();
        ASSERT_TRUE(created);
        // The driver state is global and outlives a test, so each piece used here is put back to a
        // known value.
        g_driver = DriverState{};
        g_model = DeviceModel{};
        g_scanOptions = UdScanOptions{};
        g_gammaValue = 1000;
        g_scanSizes = ScanSizes{300, 300, 600, 300, 600};
        // A null key deletes the whole section; debug settings left in the file would otherwise
        // change the descriptor.
        WritePrivateProfileStringA("Scan", nullptr, nullptr, debugIni_.c_str());

        UdScanParameters& p = g_deviceParameters;
        p = UdScanParameters{sizeof p};
        p.lens = 1;
        p.composition = 2;
        p.bitsPerSample = 8;
        p.xResolution = 300;
        p.yResolution = 300;
        // The edges are inclusive: 1319 - 120 + 1 = 1200 wide and 2639 - 240 + 1 = 2400 long.
        p.left = 120;
        p.top = 240;
        p.right = 1319;
        p.bottom = 2639;
        p.largestTone = 255;
        p.contrast = 128;
        p.brightness = 128;
        // The four pairs differ in both values, so a descriptor or table shows which colour's pair
        // was taken.
        p.grayHighlight = 250, p.grayShadow = 10;
        p.redHighlight = 240, p.redShadow = 11;
        p.greenHighlight = 230, p.greenShadow = 12;
        p.blueHighlight = 220, p.blueShadow = 13;
        p.colourSequence = 1;
        p.scanMode = 2;
        p.lampDensityComplement = 200;
        p.lampDensity = 56;
        p.windowFlag = 1;
        request_.size = sizeof request_;
        request_.gamma = 1000;
    }

    void TearDown() override
    {
        WritePrivateProfileStringA("Scan", nullptr, nullptr, debugIni_.c_str());
        if (opened_)
            UD_Close(handle_, nullptr);
        aspi_.reset();
    }

    void Open(const sim::SimScannerConfig& config)
    {
        scanner_ = std::make_unique<sim::SimulatedScanner>(config);
        aspi_->attach(0, 5, scanner_.get());
        UdErrorRecord err = {sizeof err};
        ASSERT_EQ(UD_Open(&handle_, 0, &err), UD_OK);
        opened_ = true;
        // Forgets the commands of UD_Open, so the logs begin with the sequence under test.
        scanner_->ClearLog();
    }

    // Runs the sequence with the gamma value of the request.
    int SetParameter()
    {
        // Makes sure that an error code read afterwards, such as 120 or 121, comes from this run.
        ClearErrorState();
        g_gammaValue = request_.gamma;
        return SN_SetParameter(handle_, &request_);
    }

    // Tests that run the sequence several times rely on index 0 being the first descriptor of the
    // latest SET WINDOW. An index past the end throws instead of reading stray memory.
    Bytes Descriptor(size_t i) { return scanner_->Windows().at(i).descriptor; }

    // Counts since the last ClearLog, so loops that check it clear the log in between.
    uint32_t SendCount() const
    {
        uint32_t n = 0;
        for (uint8_t op : scanner_->Opcodes())
            n += op == sim::kOpSend;
        return n;
    }

    std::string debugIni_;
    std::unique_ptr<sim::SimulatedScanner> scanner_;
    UdParameterRequest request_ = {};
    std::unique_ptr<aspi_test::StandInHooks> aspi_;
    int32_t handle_ = 0;
    bool opened_ = false;
};

sim::SimScannerConfig Flatbed()
{
    return sim::SimScannerConfig::ForProduct("Nuvra 5800S");
}

TEST_F(SetWindow, GrayDescriptorBytes)
{
    Open(Flatbed());
    ASSERT_EQ(SetParameter(), UD_OK);
    // No SEND appears between RESERVE and the second ready check: gamma 1000 without highlight and
    // shadow work in the driver needs no table.
    EXPECT_EQ(scanner_->Opcodes(), Bytes({sim::kOpTestUnitReady, sim::kOpReserveUnit, sim::kOpTestUnitReady,
                                          sim::kOpSetWindow}));
    // Numbers of several bytes go high byte first: 0x012C is 300 and 0x0960 is 2400. Byte 46 is 15
    // here because no table was sent.
    const Bytes expected = {
        0, 0, 0x01, 0x2C, 0x01, 0x2C,                        // id, resolutions
        0, 0, 0, 0x78, 0, 0, 0, 0xF0,                        // left 120, top 240
        0, 0, 0x04, 0xB0, 0, 0, 0x09, 0x60,                  // width 1200, length 2400
        0x80, 0x80, 0x80, 2, 8, 0x00, 0x03, 0x03,            // brightness, contrast, gray, 8 bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                        // 30-39
        1, 0, 250, 10, 0, 0, 15, 0x11, 0x81,                 // speed, filter, pair, gamma not sent
        0, 0, 0, 0, 0, 0, 0, 0,                              // exposures, 53-56
        0x10, 1, 0, 0, 200, 0, 56,                           // window flag, sequence, lamp density
        0, 0, 0, 0,                                          // no next frame
        0, 0, 0x01, 0x2C, 0, 0, 0x02, 0x58,                  // 300 pixels, 600 lines
        0x04, 0xB0, 0x04, 0xB0, 0, 0};
    ASSERT_EQ(expected.size(), 82u);
    EXPECT_EQ(Descriptor(0), expected);
    // The window data is an 8-byte header followed by the descriptor.
    EXPECT_EQ(scanner_->Log().back().dataLength, 8u + 82u);
}

TEST_F(SetWindow, ColourSendsThreeDescriptors)
{
    Open(Flatbed());
    g_deviceParameters.composition = 6;
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(scanner_->Log().back().dataLength, 8u + 3 * 82u);
    const Bytes first = Descriptor(0);
    // One filter bit per descriptor, in the order red, green, blue, matching the pairs below.
    const uint8_t filters[3] = {0x80, 0x40, 0x20};
    const uint8_t pairs[3][2] = {{240, 11}, {230, 12}, {220, 13}};
    for (size_t c = 0; c < 3; ++c) {
        Bytes d = Descriptor(c);
        EXPECT_EQ(d[0], c + 1);
        // Composition 6 in the driver's parameters becomes 5 in the descriptor.
        EXPECT_EQ(d[25], 5);
        EXPECT_EQ(d[41], filters[c]);
        EXPECT_EQ(d[42], pairs[c][0]);
        EXPECT_EQ(d[43], pairs[c][1]);
        // The bytes allowed to differ are overwritten with those of the first descriptor, so the
        // comparison of the whole proves that the remaining 78 are equal.
        for (size_t i : {0u, 41u, 42u, 43u})
            d[i] = first[i];
        EXPECT_EQ(d, first);
    }
}

TEST_F(SetWindow, FieldsFollowTheParameters)
{
    // Each case names just the bytes that matter to it. The change is a plain function pointer, so
    // its lambdas cannot capture anything.
    struct Case {
        const char* name;
        void (*change)(UdScanParameters&);
        std::vector<std::pair<size_t, uint8_t>> bytes;
    };
    const Case kCases[] = {
        {"gray with the green filter sends the green pair",
         [](UdScanParameters& p) { p.channel = 0x40; }, {{41, 0x40}, {42, 230}, {43, 12}}},
        {"line art sends 255/0 and the bi-level bit",
         [](UdScanParameters& p) { p.composition = 0, p.bitsPerSample = 1; }, {{29, 0x83}, {42, 255}, {43, 0}}},
        {"levels on another scale", [](UdScanParameters& p) { p.largestTone = 1000, p.brightness = 100, p.contrast = 0; },
         {{22, 203}, {23, 53}, {24, 103}, {48, 0x80}}},
        {"transparency, alternative lens, flags",
         [](UdScanParameters& p) { p.source = 2, p.lens = 2, p.flags = 0x11; }, {{47, 255}, {48, 0xE9}}},
        {"multi-frame pass", [](UdScanParameters& p) { p.sourceMode = 2, p.passCode = 3, p.nextFrameTop = 0x1234, p.byte65 = 1; },
         {{57, 0xDD}, {64, 0}, {65, 0}, {66, 0x12}, {67, 0x34}}},
        {"pass code 15 without the window flag", [](UdScanParameters& p) { p.passCode = 15, p.windowFlag = 0; }, {{57, 9}}},
        {"exposures", [](UdScanParameters& p) { p.scanExposure = 0x0102, p.calibrationExposure = 0x0304; },
         {{49, 1}, {50, 2}, {51, 3}, {52, 4}}},
    };
    Open(Flatbed());
    // Saved after Open and restored before each case, so the changes of one case do not leak into
    // the next.
    UdScanParameters base = g_deviceParameters;
    for (const Case& c : kCases) {
        g_deviceParameters = base;
        c.change(g_deviceParameters);
        ASSERT_EQ(SetParameter(), UD_OK) << c.name;
        Bytes d = Descriptor(0);
        for (auto [at, value] : c.bytes)
            EXPECT_EQ(d[at], value) << c.name << ", byte " << at;
    }
}

TEST_F(SetWindow, DebugExposuresReplaceTheParameters)
{
    Open(Flatbed());
    g_deviceParameters.scanExposure = 7;
    // ScanExp in the Scan section switches the override on, and ScanExpTime in another section
    // holds the value. 513 is 0x0201, hence the bytes 2 and 1 in place of the parameter's 7.
    WritePrivateProfileStringA("Scan", "ScanExp", "1", debugIni_.c_str());
    WritePrivateProfileStringA("DebugWindow", "ScanExpTime", "513", debugIni_.c_str());
    ASSERT_EQ(SetParameter(), UD_OK);
    // TearDown clears the Scan section but not this one, so the test removes it itself.
    WritePrivateProfileStringA("DebugWindow", nullptr, nullptr, debugIni_.c_str());
    Bytes d = Descriptor(0);
    EXPECT_EQ(d[49], 2);
    EXPECT_EQ(d[50], 1);
}

TEST_F(SetWindow, SeparateColourLinesUnlessTheDebugIniSaysOma)
{
    auto config = Flatbed();
    // The simulated INQUIRY data announces the ability; byte 154 of it is expected back unchanged
    // as the last descriptor byte.
    config.SetBit(98, 1, true);
    config.SetByte(154, 0x5A);
    Open(config);
    g_deviceParameters.composition = 6;
    g_deviceParameters.yResolution = 600;
    ASSERT_EQ(SetParameter(), UD_OK);
    // 0x30 against 0x10 in the second half: bit 0x20 asks for separate colour lines, and 0x10 is
    // there in both.
    EXPECT_EQ(Descriptor(0)[57], 0x30);
    EXPECT_EQ(Descriptor(0)[40], 1);
    EXPECT_EQ(Descriptor(0)[81], 0x5A);

    // The setting takes effect at the next SN_SetParameter, without opening the device again.
    WritePrivateProfileStringA("Scan", "OMA", "1", debugIni_.c_str());
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(Descriptor(0)[57], 0x10);
}

TEST_F(SetWindow, DeviceGammaCodes)
{
    struct Case {
        int32_t gamma;
        uint8_t code;
    };
    // The values sit at the edges: 1029 still gives code 0, 1030 is the first to give 1, and 1999
    // and 2000 share the highest code.
    const Case kCases[] = {{1000, 0}, {1029, 0}, {1030, 1}, {1500, 9}, {1999, 15}, {2000, 15}};
    auto config = Flatbed();
    // Lets the scanner apply gamma itself, so the value travels as a code in descriptor byte 59
    // and no table is sent.
    config.SetByte(151, 1);
    Open(config);
    for (const Case& c : kCases) {
        request_.gamma = c.gamma;
        ASSERT_EQ(SetParameter(), UD_OK) << c.gamma;
        EXPECT_EQ(Descriptor(0)[59], c.code) << c.gamma;
        EXPECT_EQ(SendCount(), 0u) << c.gamma;
        scanner_->ClearLog();
    }
}

// Entry i of a table built from the gamma value alone.
uint32_t BuiltEntry(uint32_t i, uint32_t entries, int32_t gamma, uint32_t top)
{
    if (i == 0)
        return 0;
    // Adding 0.5 before the cast rounds to the nearest whole number.
    uint32_t v = uint32_t(std::pow(double(i) / entries, 1000.0 / gamma) * top + 0.5);
    // Needed near the end of the table: for gamma 2100 and 256 entries, entry 255 comes out as 256
    // and would not fit a byte, so it is held at 255.
    return v > top - 1 ? top - 1 : v;
}

TEST_F(SetWindow, GammaBeyondTheDeviceIsBuiltByTheDriver)
{
    auto config = Flatbed();
    config.SetByte(151, 1);
    Open(config);
    // Above 2000, the highest value that DeviceGammaCodes sends as a code, so the driver has to
    // build the table although the scanner can apply gamma.
    request_.gamma = 2100;
    ASSERT_EQ(SetParameter(), UD_OK);
    // Code 0 keeps the scanner from applying the value a second time on top of the table. Byte 46
    // is 0 because a table was sent.
    EXPECT_EQ(Descriptor(0)[59], 0);
    EXPECT_EQ(Descriptor(0)[46], 0);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].headByte0, 0x21);
    EXPECT_EQ(tables[0].inputCode, 1);
    EXPECT_EQ(tables[0].outputCode, 1);
    ASSERT_EQ(tables[0].entries.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(tables[0].entries[i], BuiltEntry(i, 256, 2100, 256)) << i;
}

TEST_F(SetWindow, BuiltGammaEntryOfTheExample)
{
    Open(Flatbed());
    request_.gamma = 2200;
    ASSERT_EQ(SetParameter(), UD_OK);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    // Half of full scale: 0.5 to the power 1 / 2.2 is about 0.7297, times 256 is 186.8, which
    // rounds to 187.
    EXPECT_EQ(tables[0].entries.at(128), 187);
}

// A caller's table: head of 8 bytes, then the entries.
struct CallerTable {
    CallerTable(uint8_t count, uint8_t channel, uint8_t in, uint8_t out)
    {
        // count tables of 2 to the power in entries: three 10-bit tables have 3 << 10 = 3072.
        // Outputs deeper than 8 bits take two bytes per entry.
        uint32_t entries = count << in;
        width = out > 8 ? 2 : 1;
        bytes.resize(8 + entries * width);
        UdGammaTable head = {8, count, channel, in, out};
        std::memcpy(bytes.data(), &head, 8);
    }
    // The index runs through the tables one after the other, so entry i of table t is t x entries
    // + i. Two-byte entries are stored high byte first.
    void Set(uint32_t index, uint32_t value)
    {
        if (width == 1)
            bytes[8 + index] = uint8_t(value);
        else
            bytes[8 + 2 * index] = uint8_t(value >> 8), bytes[9 + 2 * index] = uint8_t(value);
    }
    // Points into bytes, so the CallerTable must stay alive until the sequence has run; the
    // request keeps just the pointer.
    UdGammaTable* Record() { return reinterpret_cast<UdGammaTable*>(bytes.data()); }
    std::vector<uint8_t> bytes;
    uint32_t width;
};

TEST_F(SetWindow, CallersThreeTablesRemappedEachFromItsOwn)
{
    Open(Flatbed());
    g_deviceParameters.composition = 6;
    CallerTable table(3, 0, 10, 8);
    // The offset of 50 per table makes an entry taken from the wrong table visible.
    auto original = [](uint32_t t, uint32_t i) { return (i / 4 + 50 * t) & 0xFF; };
    for (uint32_t t = 0; t < 3; ++t)
        for (uint32_t i = 0; i < 1024; ++i)
            table.Set(t * 1024 + i, original(t, i));
    request_.gammaTable = table.Record();
    request_.gamma = 1800;
    ASSERT_EQ(SetParameter(), UD_OK);
    auto tables = scanner_->GammaTables();
    // Unlike 14-bit tables, three 10-bit tables travel together in one SEND.
    EXPECT_EQ(SendCount(), 1u);
    ASSERT_EQ(tables.size(), 3u);
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(tables[t].headByte0, 0x23);
        EXPECT_EQ(tables[t].inputCode, 4);
        ASSERT_EQ(tables[t].entries.size(), 1024u);
        for (uint32_t i = 0; i < 1024; ++i) {
            // The gamma value moves the index and leaves the output values alone: entry 512 takes
            // the old entry 696, so in the first table it becomes 174 instead of 128. The cast
            // rounds down.
            uint32_t index = uint32_t(1023 * std::pow(i / 1023.0, 1000.0 / 1800));
            ASSERT_EQ(tables[t].entries[i], original(t, index)) << t << "/" << i;
        }
    }
    EXPECT_EQ(Descriptor(0)[46], 0);
}

TEST_F(SetWindow, RefusedGammaTransformSendsTheTableUnchanged)
{
    Open(Flatbed());
    CallerTable table(1, 2, 8, 10);   // output deeper than input
    for (uint32_t i = 0; i < 256; ++i)
        table.Set(i, 1023 - 4 * i);
    request_.gammaTable = table.Record();
    request_.gamma = 1800;
    ASSERT_EQ(SetParameter(), UD_OK);
    // The sequence succeeds all the same; the code 121 is merely left behind as a note.
    EXPECT_EQ(g_error.errorCode, 121);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].headByte0, 0x29);
    EXPECT_EQ(tables[0].outputCode, 4);
    // A falling table, from 1023 down to 3, cannot be mistaken for one built by the driver.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(tables[0].entries[i], 1023 - 4 * i) << i;
}

TEST_F(SetWindow, ClampingHighlightAndShadowTable)
{
    auto config = Flatbed();
    config.SetBit(97, 4, true);   // driver-side highlight and shadow
    config.SetBit(97, 5, true);   // clamping tables
    Open(config);
    g_deviceParameters.grayHighlight = 200;
    g_deviceParameters.grayShadow = 20;
    // The gamma value is still 1000, so highlight and shadow alone are the reason for a table
    // here.
    ASSERT_EQ(SetParameter(), UD_OK);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    // The built table of gamma 1.0 is the identity, so the entries are the index.
    for (uint32_t i = 0; i < 256; ++i) {
        // Entries below the shadow become 0 and those above the highlight 255, with a straight
        // line between: entry 110 gives 90 x 255 / 180 = 127, rounded down.
        uint32_t expected = i < 20 ? 0 : (i > 200 ? 255 : (i - 20) * 255 / 180);
        ASSERT_EQ(tables[0].entries[i], expected) << i;
    }
}

TEST_F(SetWindow, StretchingTableWithScaledShadow)
{
    auto config = Flatbed();
    config.SetBit(97, 4, true);
    config.SetBit(36, 2, true);   // shadow scaled by highlight
    Open(config);
    g_deviceParameters.composition = 6;
    CallerTable table(3, 0, 8, 8);
    for (uint32_t i = 0; i < 3 * 256; ++i)
        table.Set(i, i % 256);
    request_.gammaTable = table.Record();
    ASSERT_EQ(SetParameter(), UD_OK);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 3u);
    const uint32_t pairs[3][2] = {{240, 11}, {230, 12}, {220, 13}};
    for (uint32_t t = 0; t < 3; ++t) {
        // The shadow is scaled first, in whole numbers: for red 11 x 240 / 256 = 10.
        uint32_t h = pairs[t][0], s = pairs[t][1] * pairs[t][0] / 256;
        for (uint32_t i = 0; i < 256; ++i) {
            // Signed, because dark entries fall below zero and must end at 0 instead of wrapping.
            // For red, entry 128 gives (240 x 128 - 255 x 10) / 230 = 122, and entry 255 stays
            // 255.
            int32_t v = int32_t(h * i) - int32_t(255 * s);
            uint32_t expected = v > 0 ? uint32_t(v) / (h - s) : 0;
            ASSERT_EQ(tables[t].entries[i], expected) << t << "/" << i;
        }
    }
}

TEST_F(SetWindow, ShadowAtTheHighlightLeavesTheTableAndNotesIt)
{
    auto config = Flatbed();
    config.SetBit(97, 4, true);
    Open(config);
    g_deviceParameters.channel = 0x40;
    // Equal values would make the divisor, highlight minus shadow, zero. The driver leaves the
    // table as it is, notes 120 and carries on. Channel 0x40 makes the green pair the one that
    // counts.
    g_deviceParameters.greenHighlight = 100;
    g_deviceParameters.greenShadow = 100;
    CallerTable table(1, 2, 8, 8);
    for (uint32_t i = 0; i < 256; ++i)
        table.Set(i, 255 - i);
    request_.gammaTable = table.Record();
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(g_error.errorCode, 120);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(tables[0].entries[i], 255 - i);
}

TEST_F(SetWindow, LeftAlignedTwelveBitOutput)
{
    Open(sim::SimScannerConfig::ForProduct("TORVEN4"));
    g_deviceParameters.bitsPerSample = 12;
    CallerTable table(1, 0, 12, 12);
    for (uint32_t i = 0; i < 4096; ++i)
        table.Set(i, 4095 - i);
    request_.gammaTable = table.Record();
    ASSERT_EQ(SetParameter(), UD_OK);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    // The 12 bits sit at the top of the 16-bit entry, so 4094 arrives as 65504.
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(tables[0].entries[i], uint16_t((4095 - i) << 4)) << i;
}

TEST_F(SetWindow, FourteenBitColourGoesInThreeParts)
{
    Open(Flatbed());
    g_deviceParameters.composition = 6;
    g_deviceParameters.bitsPerSample = 14;
    CallerTable table(3, 0, 14, 14);
    for (uint32_t i = 0; i < 3 * 16384; ++i)
        table.Set(i, (i * 7) & 0x3FFF);
    request_.gammaTable = table.Record();
    ASSERT_EQ(SetParameter(), UD_OK);
    // One SEND per colour, each with its own head.
    EXPECT_EQ(SendCount(), 3u);
    auto tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 3u);
    const uint8_t heads[3] = {0x25, 0x29, 0x2D};
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(tables[c].headByte0, heads[c]);
        ASSERT_EQ(tables[c].entries.size(), 16384u);
        // Each colour's table is counted from its own start, so its entry 100 is entry c x 16384 +
        // 100 of the caller's data.
        EXPECT_EQ(tables[c].entries[100], ((c * 16384 + 100) * 7) & 0x3FFF);
    }
}

TEST_F(SetWindow, LineArtSendsNoGamma)
{
    Open(Flatbed());
    g_deviceParameters.composition = 0;
    g_deviceParameters.bitsPerSample = 1;
    // A gamma value that would need a table in a gray scan has no effect here, since compositions
    // below 2 skip the gamma step.
    request_.gamma = 2200;
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(SendCount(), 0u);
    EXPECT_EQ(Descriptor(0)[46], 15);
}

}  // namespace
