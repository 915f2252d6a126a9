// Calibration by the driver: the robust mean of one sample position, and the
// whole exchange with a simulated scanner that asks for calibration after
// SCAN (shading READ, shading SEND, SCAN again), by memory and by file.
#include "../../device/tests/sim_scan_fixture.h"
#include "../calibration.h"

// Checks the calibration the driver performs when the scanner asks for it. The first part feeds
// fixed samples to ShadingSampleMean; the second runs whole scans against the simulated scanner
// and compares the shading line it received with one computed here. Ask writes the request into
// config_, Open brings up the driver, and Start or a status check triggers the exchange. Means and
// LineOf then rebuild the expected line from the same config_, so config_ must still match what
// the scanner was given.
VESK_ASPI_TEST_PROGRAM();

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<uint16_t>;

Values Repeat(std::initializer_list<std::pair<uint16_t, int>> runs)
{
    Values values;
    for (const auto& [value, count] : runs)
        values.insert(values.end(), count, value);
    return values;
}

// One row for ShadingSampleMean: range is the tolerance R around the mode, expected the rounded
// mean.
struct MeanCase {
    const char* name;
    Values values;
    uint32_t bytesPerSample;
    uint32_t range;
    uint32_t expected;
};

class SampleMean : public ::testing::TestWithParam<MeanCase> {};

TEST_P(SampleMean, OfTheValuesAroundTheMode)
{
    const MeanCase& c = GetParam();
    EXPECT_EQ(ShadingSampleMean(c.values.data(), uint32_t(c.values.size()), c.bytesPerSample, c.range), c.expected);
}

// One-byte samples have a bin per value, two-byte samples a bin per 256 values. In TwoByteModesBin
// both 25610 and 25700 fall into bin 100, which makes it the busiest with 5 values: (2 x 25610 + 3
// x 25700) / 5 = 25664. The tie is settled by value and not by input order, since 10 wins although
// 50 comes first. The name function gives each case a readable test name.
INSTANTIATE_TEST_SUITE_P(
    Shading, SampleMean,
    ::testing::Values(
        // 90 values within 10 of 200 and 10 near 30: the mean of the 90
        // (18300 / 90 = 203.3).
        MeanCase{"OutliersLeftOut",
                 [] {
                     Values v = Repeat({{200, 30}, {205, 30}, {210, 20}, {195, 10}});
                     // Adds 30 to 39, which sum to 345. A plain mean of the 100 values would be
                     // 18645 / 100, about 186, well away from the expected 203.
                     for (uint16_t i = 0; i < 10; ++i)
                         v.push_back(uint16_t(30 + i));
                     return v;
                 }(),
                 1, 10, 203},
        // Only the mode's own bin lies within R = 2.
        MeanCase{"OnlyTheModesBin", Repeat({{100, 5}, {110, 3}, {120, 2}}), 1, 2, 100},
        MeanCase{"TwoByteModesBin", Repeat({{25610, 2}, {25700, 3}, {28160, 3}, {30720, 2}}), 2, 2, 25664},
        // Nothing within the tolerance: the mode itself (bin 100 x 256).
        MeanCase{"NothingWithinTolerance", Repeat({{25610, 1}, {25620, 1}}), 2, 0, 25600},
        // Equally busy windows: the first one wins.
        MeanCase{"FirstWindowWinsATie", Repeat({{50, 2}, {10, 2}}), 1, 1, 10},
        MeanCase{"RoundsHalfUp", Repeat({{200, 1}, {201, 1}}), 1, 10, 201}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr char kShadingFile[] = "SHADING.DAT";
constexpr char kResultFile[] = "RESULT.DAT";

bool FileExists(const char* name)
{
    return GetFileAttributesA(WindowsFolderPath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives an empty result, so the size checks of the tests report it.
Bytes ReadWhole(const char* name)
{
    Bytes bytes;
    // Binary mode matters: in text mode Windows would change line ends and stop at a 0x1A byte,
    // and sample bytes can have those values.
    if (FILE* f = std::fopen(WindowsFolderPath(name).c_str(), "rb")) {
        // An int, so that the byte 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

class Calibration : public SimScanFixture {
protected:
    Calibration() : calibrationIni_(kDebugIni, {"CalibrationByDriver"}) {}

    // Removes both files after the test, so a file kept by one test cannot satisfy the checks of
    // another.
    void TearDown() override
    {
        SimScanFixture::TearDown();
        DeleteFileA(WindowsFolderPath(kShadingFile).c_str());
        DeleteFileA(WindowsFolderPath(kResultFile).c_str());
    }

    // Changes config_ and nothing else, so tests call it before Open or pass config_ on through
    // Reconfigure. lineLength counts bytes, not samples. The test that gives scale factors also
    // raises additionalLength from 26 to 28.
    void Ask(uint32_t lineLength, uint16_t lines, uint8_t bytesPerSample, uint8_t additionalLength = 26,
             std::array<uint8_t, 3> scale = {})
    {
        sim::CalibrationRequest& c = config_.calibration;
        c.enabled = true;
        c.lineLength = lineLength;
        c.lines = lines;
        c.bytesPerSample = bytesPerSample;
        c.additionalLength = additionalLength;
        c.scale = scale;
    }

    int Start()
    {
        ScanRecords records;
        // EXPECT is used because ASSERT cannot leave a function that returns a value; START_SCAN
        // is therefore sent even when the parameters were refused.
        EXPECT_EQ(SetParameter(records), UD_OK) << "error " << error_.errorCode;
        return Command(UC_START_SCAN);
    }

    // The robust mean of every sample position of the simulator's shading
    // lines (R = 10), as the line the driver should send before scaling.
    std::vector<uint32_t> Means() const
    {
        const sim::CalibrationRequest& c = config_.calibration;
        std::vector<uint32_t> means;
        // Walks sample positions, not bytes: a line of 800 bytes with two-byte samples has 400 of
        // them. The column collects the same position from each of the shading lines.
        for (uint32_t p = 0; p < c.lineLength / c.bytesPerSample; ++p) {
            Values column;
            for (uint32_t n = 0; n < c.lines; ++n)
                column.push_back(sim::ShadingSample(p, n, c.bytesPerSample));
            // Uses the driver's own function, so the scan tests check the reading, arranging and
            // sending of the data, while SampleMean checks the arithmetic.
            means.push_back(ShadingSampleMean(column.data(), uint32_t(column.size()), c.bytesPerSample, 10));
        }
        return means;
    }

    static Bytes LineOf(const std::vector<uint32_t>& values, uint32_t bytesPerSample)
    {
        Bytes line;
        for (uint32_t v : values) {
            // Low byte first: 0x1234 becomes 34 12. With one-byte samples the higher bits are
            // dropped.
            line.push_back(uint8_t(v));
            if (bytesPerSample == 2)
                line.push_back(uint8_t(v >> 8));
        }
        return line;
    }

    // The opcode and data type (READ, SEND) of every command.
    std::vector<std::pair<uint8_t, uint8_t>> Commands() const
    {
        std::vector<std::pair<uint8_t, uint8_t>> commands;
        // A CDB too short for byte 2 gets type 0. For commands other than READ and SEND the second
        // value is simply CDB byte 2 and not a data type.
        for (const sim::CdbLogEntry& e : scanner_->Log())
            commands.emplace_back(e.cdb[0], e.cdb.size() > 2 ? e.cdb[2] : 0);
        return commands;
    }

    IniSections calibrationIni_;
};

TEST_F(Calibration, ShadingReadReducedSentAndScannedAgain)
{
    Ask(600, 24, 1);
    Open();
    // Drops the commands of opening, so the search below sees those of the scan start.
    scanner_->ClearLog();
    ASSERT_EQ(Start(), UD_OK) << "error " << error_.errorCode;
    EXPECT_EQ(scanner_->ShadingLine(), LineOf(Means(), 1));
    EXPECT_EQ(scanner_->ScanCount(), 2u);

    // After the shading SEND comes the second SCAN, with the first one's mode.
    const auto commands = Commands();
    // Type 0x80 picks the shading SEND; a gamma SEND has type 0x03 and would not match.
    const auto send = std::find(commands.begin(), commands.end(), std::make_pair(uint8_t(0x2A), uint8_t(0x80)));
    ASSERT_NE(send, commands.end());
    // Guards the dereference that follows, in case the SEND was the last command logged.
    ASSERT_NE(send + 1, commands.end());
    EXPECT_EQ((send + 1)->first, sim::kOpScan);
    // The search stops at the SEND and returns that position when nothing matches, so this proves
    // that a shading READ came earlier.
    EXPECT_NE(std::find(commands.begin(), send, std::make_pair(uint8_t(0x28), uint8_t(0x80))), send);

    // The scan goes on normally.
    uint8_t line[300];
    // A read after calibration must deliver image data and not leftover shading data.
    uint32_t got = 0;
    ASSERT_EQ(Read(line, sizeof line, &got), UD_OK);
    EXPECT_EQ(got, 300u);
    EXPECT_EQ(line[7], sim::PatternSample(7, 0, 3, 8));
}

TEST_F(Calibration, ScaleFactorsPerChannel)
{
    Ask(600, 16, 1, 28, {200, 210, 220});
    Open();
    ASSERT_EQ(Start(), UD_OK) << "error " << error_.errorCode;
    std::vector<uint32_t> expected = Means();
    const uint32_t factors[3] = {200, 210, 220};
    // The 600 positions are three channels of 200, so p / 200 picks the factor. A mean of 128 in
    // the first channel becomes 200 x 128 / 256 = 100. Factors below 256 keep the result within a
    // byte, and the division rounds down.
    for (uint32_t p = 0; p < expected.size(); ++p)
        expected[p] = (factors[p / 200] * expected[p] / 256) & 0xFF;
    EXPECT_EQ(scanner_->ShadingLine(), LineOf(expected, 1));
}

TEST_F(Calibration, TwoByteSamples)
{
    // 800 bytes are 400 samples, so a driver that took the line length for a sample count would
    // send a line of the wrong size.
    Ask(800, 12, 2);
    Open();
    ASSERT_EQ(Start(), UD_OK) << "error " << error_.errorCode;
    EXPECT_EQ(scanner_->ShadingLine(), LineOf(Means(), 2));
}

// One model turns its shading means into gains: (full scale - v) x 25600 /
// (v x 195), with 65535 as the full scale of two-byte samples.
TEST_F(Calibration, GainModelAdjustsTheMeans)
{
    // Both sample sizes run in one test, each with a fresh configuration and a newly opened
    // device.
    for (uint8_t bytes : {1, 2}) {
        SCOPED_TRACE(int(bytes));
        config_ = sim::SimScannerConfig::ForProduct("Nuvra 250S");
        Ask(600, 8, bytes);
        Open();
        ASSERT_EQ(Start(), UD_OK) << "error " << error_.errorCode;
        std::vector<uint32_t> expected = Means();
        // With one-byte samples a mean of 100 gives (255 - 100) x 25600 / (100 x 195) = 203,
        // rounded down.
        const uint64_t full = bytes == 1 ? 255 : 65535;
        for (uint32_t& v : expected)
            v = uint32_t((full - v) * 25600 / (uint64_t(v) * 195));
        EXPECT_EQ(scanner_->ShadingLine(), LineOf(expected, bytes));
        // The round is closed by hand because the next one opens again. The close goes through the
        // DLL, so it has to come before the DLL is released, and the simulated scanner is detached
        // last.
        dll_->close(handle_, &error_);
        opened_ = false;
        dll_.reset();
        aspi_->detachAll();
    }
}

TEST_F(Calibration, AskedForAtAStatusCheck)
{
    Ask(300, 8, 1);
    Open();
    ScanRecords records;
    ASSERT_EQ(SetParameter(records), UD_OK);
    // Raised after SetParameter and without a SCAN, so the status check is what has to find the
    // request and run the exchange.
    scanner_->RequestCalibration();
    uint32_t source = 0;
    ASSERT_EQ(Command(UC_CHECK_DEVICE_STATUS, &source), UD_OK) << "error " << error_.errorCode;
    EXPECT_EQ(scanner_->ShadingLine(), LineOf(Means(), 1));
}

TEST_F(Calibration, ByFileKeepsItsFilesOnlyWhenAsked)
{
    calibrationIni_.Set("CalibrationByDriver", "StoreByFile", "1");
    calibrationIni_.Set("CalibrationByDriver", "KeepFile", "1");
    Ask(90, 7, 1);
    Open();
    ASSERT_EQ(Start(), UD_OK) << "error " << error_.errorCode;
    const Bytes line = LineOf(Means(), 1);
    EXPECT_EQ(scanner_->ShadingLine(), line);

    // SHADING.DAT: N, samples, B, then the lines column by column.
    const Bytes shading = ReadWhole(kShadingFile);
    // A head of three two-byte words, low byte first, then 90 x 7 = 630 samples, 636 bytes in all.
    ASSERT_EQ(shading.size(), 6u + 90 * 7);
    EXPECT_EQ(Bytes(shading.begin(), shading.begin() + 6), (Bytes{7, 0, 90, 0, 1, 0}));
    for (uint32_t p = 0; p < 90; ++p) {
        for (uint32_t n = 0; n < 7; ++n)
            ASSERT_EQ(shading[6 + p * 7 + n], sim::ShadingSample(p, n, 1)) << "position " << p << " line " << n;
    }
    const Bytes result = ReadWhole(kResultFile);
    ASSERT_EQ(result.size(), 6u + 90);
    // After a head of the same length the result file holds the very bytes that were sent to the
    // scanner.
    EXPECT_EQ(Bytes(result.begin() + 6, result.end()), line);
    ASSERT_EQ(Command(UC_END_SCAN), UD_OK);

    // Without KeepFile the file is made and deleted again.
    calibrationIni_.Set("CalibrationByDriver", "KeepFile", nullptr);
    // Clears away the files of the first half, which were kept on purpose, so the checks at the
    // end speak for the second calibration.
    DeleteFileA(WindowsFolderPath(kShadingFile).c_str());
    DeleteFileA(WindowsFolderPath(kResultFile).c_str());
    scanner_->Reconfigure(config_);
    // The new line count must reach both config_ and the scanner, since Means reads the one and
    // the shading data comes from the other.
    config_.calibration.lines = 9;
    scanner_->Reconfigure(config_);
    scanner_->RequestCalibration();
    uint32_t source = 0;
    ASSERT_EQ(Command(UC_CHECK_DEVICE_STATUS, &source), UD_OK) << "error " << error_.errorCode;
    EXPECT_EQ(scanner_->ShadingLine(), LineOf(Means(), 1));
    EXPECT_FALSE(FileExists(kShadingFile));
    EXPECT_FALSE(FileExists(kResultFile));
}

TEST_F(Calibration, ShadingReadFailure)
{
    Ask(300, 8, 1);
    Open();
    // Sense key 4 is a hardware error. The failure has to surface as command 8, the shading read,
    // and not as 7, the image read.
    scanner_->InjectCheckCondition(sim::kOpRead, sim::FixedSense(4, 0x44, 0));
    EXPECT_EQ(Start(), UD_DEVICE_FAILED);
    EXPECT_EQ(error_.failedCommand, 8);
    // An empty line shows that nothing was sent after the failed read.
    EXPECT_TRUE(scanner_->ShadingLine().empty());
}

// A description whose L x N wraps 32 bits (or is merely huge) is refused
// before anything is allocated or read.
TEST_F(Calibration, ImpossibleShadingSizeIsRefused)
{
    // Both products are exactly 2 to the power 32, which a 32-bit multiplication turns into 0.
    // Calculated that way, the sizes would look like an empty request instead of 4 GB.
    for (const auto& [length, lines] : {std::pair<uint32_t, uint16_t>{0x00100000, 0x1000},
                                        std::pair<uint32_t, uint16_t>{0x01000000, 0x0100}}) {
        Ask(length, lines, 1);
        Open();
        scanner_->ClearLog();
        EXPECT_EQ(Start(), UD_NO_MEMORY);
        EXPECT_EQ(error_.errorCode, 1);
        // Looks for shading READs alone; other commands may have been sent before the refusal.
        for (const auto& [opcode, type] : Commands())
            EXPECT_FALSE(opcode == sim::kOpRead && type == 0x80);
        dll_->close(handle_, &error_);
        opened_ = false;
        dll_.reset();
        aspi_->detachAll();
    }
}

}  // namespace
