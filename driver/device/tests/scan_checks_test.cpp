// SET_PARAMETER's checks of the caller's records, through the export.
#include <functional>

#include "sim_scan_fixture.h"

// Feeds SET_PARAMETER records with one deliberate fault at a time and expects the error code that
// belongs to it, all through the exported driver calls. A table row holds a function that alters
// freshly built, acceptable records, and the fixture's SetParameter sends them to the simulated
// scanner. Stage 2 in the error record marks a refusal by these checks, which separates it from a
// refusal later in the set-up. Further tests cover values just inside the limits, a feeder without
// an area and the depth rewritten in the caller's records.
VESK_ASPI_TEST_PROGRAM();

namespace {

// The default simulated flatbed: 8.5 x 11.7 inches in 1/1200 inch.
constexpr uint16_t kAreaWidth = 850 * 12;
// Hundredths of an inch times 12 give 1/1200 inch: 1170 * 12 = 14040. Positions count from 0, so
// the last valid bottom is 14039.
constexpr uint16_t kAreaHeight = 1170 * 12;

// The function edits the records in place. An errorCode of 0 stands for a request that is
// accepted.
struct CheckCase {
    const char* name;
    std::function<void(ScanRecords&)> change;
    int32_t errorCode;
};

// The red, green and blue pairs are examined in colour only, so their rows switch the composition
// first. In gray a redHighlight of 0 passes unnoticed.
void Colour(ScanRecords& r)
{
    r.parameters.composition = 6;
}

// Rows with two faults pin the order of the checks: lens 2 with source 9 must answer 81, not 82,
// and gamma 0 with window flag 2 must answer 111, not 121. The near edges stop one unit earlier
// than the far ones: right may reach 10199 and must exceed left, so left 10199 leaves no room and
// gives 88. Highlights run from 1 to 255 and a shadow must stay below its highlight. Without a
// transparency area even left 0 is refused.
const CheckCase kCheckCases[] = {
    {"alternative lens on a one-lens scanner", [](ScanRecords& r) { r.parameters.lens = 2; }, 81},
    {"lens 2 is refused before the source", [](ScanRecords& r) { r.parameters.lens = 2, r.parameters.source = 9; }, 81},
    {"source 4", [](ScanRecords& r) { r.parameters.source = 4; }, 82},
    {"composition 3", [](ScanRecords& r) { r.parameters.composition = 3; }, 83},
    {"channel 0x10", [](ScanRecords& r) { r.parameters.channel = 0x10; }, 84},
    {"9 bits", [](ScanRecords& r) { r.parameters.bitsPerSample = 9; }, 85},
    {"line art with 8 bits", [](ScanRecords& r) { r.parameters.composition = 0; }, 85},
    {"x resolution 0", [](ScanRecords& r) { r.parameters.xResolution = 0; }, 86},
    {"x resolution above the maximum", [](ScanRecords& r) { r.parameters.xResolution = 9601; }, 86},
    {"y resolution 0", [](ScanRecords& r) { r.parameters.yResolution = 0; }, 87},
    {"left at width - 1", [](ScanRecords& r) { r.parameters.left = kAreaWidth - 1; }, 88},
    {"top at height - 1", [](ScanRecords& r) { r.parameters.top = kAreaHeight - 1; }, 89},
    {"right at the width", [](ScanRecords& r) { r.parameters.right = kAreaWidth; }, 90},
    {"right not above left", [](ScanRecords& r) { r.parameters.left = 100, r.parameters.right = 100; }, 90},
    {"bottom at the height", [](ScanRecords& r) { r.parameters.bottom = kAreaHeight; }, 91},
    {"bottom not above top", [](ScanRecords& r) { r.parameters.top = 500, r.parameters.bottom = 499; }, 91},
    {"transparency area of size 0", [](ScanRecords& r) { r.parameters.source = 2, r.parameters.left = 0; }, 88},
    {"byte 22 of 2", [](ScanRecords& r) { r.parameters.byte22 = 2; }, 92},
    {"speed above the scanner's", [](ScanRecords& r) { r.parameters.speed = 2; }, 93},
    {"contrast above the largest tone", [](ScanRecords& r) { r.parameters.contrast = 256; }, 94},
    {"brightness above the largest tone", [](ScanRecords& r) { r.parameters.brightness = 256; }, 95},
    {"gray highlight 0", [](ScanRecords& r) { r.parameters.grayHighlight = 0; }, 96},
    {"gray highlight above the largest tone", [](ScanRecords& r) { r.parameters.grayHighlight = 256; }, 96},
    {"gray shadow equal to the highlight", [](ScanRecords& r) { r.parameters.grayShadow = 255; }, 97},
    {"red highlight 0", [](ScanRecords& r) { Colour(r), r.parameters.redHighlight = 0; }, 98},
    {"red shadow equal to the highlight", [](ScanRecords& r) { Colour(r), r.parameters.redShadow = 255; }, 99},
    {"green highlight above the largest tone", [](ScanRecords& r) { Colour(r), r.parameters.greenHighlight = 300; }, 100},
    {"green shadow above the highlight",
     [](ScanRecords& r) { Colour(r), r.parameters.greenHighlight = 100, r.parameters.greenShadow = 101; }, 101},
    {"blue highlight 0 in composition 5",
     [](ScanRecords& r) { r.parameters.composition = 5, r.parameters.blueHighlight = 0; }, 102},
    {"blue shadow equal to the highlight", [](ScanRecords& r) { Colour(r), r.parameters.blueShadow = 255; }, 103},
    {"colour sequence 3", [](ScanRecords& r) { r.parameters.colourSequence = 3; }, 104},
    {"colour sequence 0x21", [](ScanRecords& r) { r.parameters.colourSequence = 0x21; }, 104},
    {"scan mode 4", [](ScanRecords& r) { r.parameters.scanMode = 4; }, 106},
    {"line alignment 3", [](ScanRecords& r) { r.parameters.lineAlignment = 3; }, 107},
    {"source mode 3", [](ScanRecords& r) { r.parameters.sourceMode = 3; }, 108},
    {"pass code 5", [](ScanRecords& r) { r.parameters.passCode = 5; }, 109},
    {"next frame top at height - 1", [](ScanRecords& r) { r.parameters.nextFrameTop = kAreaHeight - 1; }, 110},
    {"window flag 2", [](ScanRecords& r) { r.parameters.windowFlag = 2; }, 111},
    {"gamma value 0", [](ScanRecords& r) { r.request.gamma = 0; }, 121},
    {"gamma value 0 after a parameter fault", [](ScanRecords& r) { r.request.gamma = 0, r.parameters.windowFlag = 2; }, 111},
    {"invert 2", [](ScanRecords& r) { r.options.invert = 2; }, 112},
    {"option byte 5 of 3", [](ScanRecords& r) { r.options.byte5 = 3; }, 113},
    {"rotation 45", [](ScanRecords& r) { r.options.rotation = 45; }, 114},
    {"filter code 7", [](ScanRecords& r) { r.options.filterCode = 7; }, 115},
    {"filter code 6 with 256 at 14", [](ScanRecords& r) { r.options.filterCode = 6, r.options.filterValue14 = 256; }, 118},
};

class ScanChecks : public SimScanFixture {};

TEST_F(ScanChecks, EachFaultHasItsErrorCode)
{
    // One open scanner serves the whole table, because a refused request leaves the driver ready
    // for the next.
    Open();
    for (const CheckCase& c : kCheckCases) {
        // New records for each row. With shared ones the lens 2 of the first row would stay in
        // place and answer 81 for the rows after it.
        ScanRecords records;
        c.change(records);
        EXPECT_EQ(SetParameter(records), UD_REFUSED) << c.name;
        EXPECT_EQ(error_.errorCode, c.errorCode) << c.name;
        // The code alone does not say where the request failed, so stage and command step are
        // compared as well.
        EXPECT_EQ(error_.stage, 2) << c.name;
        EXPECT_EQ(error_.commandStep, kStepSetParameter) << c.name;
    }
}

TEST_F(ScanChecks, FilterRecordCodeIsRefusedEvenWithItsRecord)
{
    Open();
    ScanRecords records;
    // The first byte makes the record state its own length, 60, when read as a little-endian
    // 32-bit number. The record is thus well formed and the refusal with 115 can only be due to
    // code 16 itself.
    uint8_t filterRecord[60] = {60};
    records.options.filterCode = 16;
    records.options.filterRecord = filterRecord;
    EXPECT_EQ(SetParameter(records), UD_REFUSED);
    EXPECT_EQ(error_.errorCode, 115);
}

// Windows and values at the edges of what the checks accept go through the
// whole set-up; gray with 1 bit passes the checks and is refused by the
// image size (error 5).
TEST_F(ScanChecks, EdgesOfTheAcceptedRangesPass)
{
    // Here errorCode is the outcome of the whole set-up and not of the checks alone: 0 for
    // success, 5 for the one row that fails in a later step.
    const CheckCase kPassing[] = {
        {"window to the last base unit",
         [](ScanRecords& r) { r.parameters.right = kAreaWidth - 1, r.parameters.bottom = kAreaHeight - 1; }, 0},
        {"gray with 1 bit", [](ScanRecords& r) { r.parameters.bitsPerSample = 1; }, 5},
        {"colour pairs not examined in gray", [](ScanRecords& r) { r.parameters.redHighlight = 0; }, 0},
        {"gray pair not examined in colour", [](ScanRecords& r) { Colour(r), r.parameters.grayHighlight = 0; }, 0},
        {"pass code 15", [](ScanRecords& r) { r.parameters.passCode = 15; }, 0},
        {"filter code 6 with 255 at 14", [](ScanRecords& r) { r.options.filterCode = 6, r.options.filterValue14 = 255; }, 0},
        {"line art with 1 bit", [](ScanRecords& r) { r.parameters.composition = 0, r.parameters.bitsPerSample = 1; }, 0},
    };
    Open();
    for (const CheckCase& c : kPassing) {
        ScanRecords records;
        c.change(records);
        // Any code other than 0 means that the call itself must report a refusal, so one column of
        // the table serves both expectations.
        EXPECT_EQ(SetParameter(records), c.errorCode ? UD_REFUSED : UD_OK) << c.name;
        EXPECT_EQ(error_.errorCode, c.errorCode) << c.name;
        // Holds for the refused row too: error 5 must not carry the stage of the parameter checks,
        // which shows that they let the request through.
        EXPECT_NE(error_.stage, 2) << c.name;
        // An accepted request has set up a scan, which is ended before the next row sets up
        // another. It is sent after the refused row as well, and its result is not examined.
        Command(UC_END_SCAN);
    }
}

TEST_F(ScanChecks, AlternativeLensFeederHasNoArea)
{
    // Without this bit lens 2 would already fail with 81. With it the lens check passes and the
    // request reaches the window checks, where the feeder has no area for that lens, so left is
    // refused with 88. The bit must be set before Open builds the scanner.
    config_.SetBit(97, 0, true);   // two lenses
    Open();
    ScanRecords records;
    records.parameters.lens = 2;
    records.parameters.source = 1;
    EXPECT_EQ(SetParameter(records), UD_REFUSED);
    EXPECT_EQ(error_.errorCode, 88);
}

// Under extended-depth emulation a deeper request is rewritten in the
// caller's own records to 12 bits, gamma output included.
TEST_F(ScanChecks, ExtendedDepthRewritesTheCallersRecords)
{
    config_ = sim::SimScannerConfig::ForProduct("Nuvra 7000U");
    Open();
    ScanRecords records;
    records.parameters.bitsPerSample = 14;
    // Starts with 14 output bits, so that the change to 12 can be seen in the caller's table.
    UdGammaTable gamma = {8, 1, 0, 14, 16};
    records.request.gammaTable = &gamma;
    // The result of the call is left aside, since the test is about what the driver writes into
    // the records.
    SetParameter(records);
    EXPECT_EQ(records.parameters.bitsPerSample, 12);
    EXPECT_EQ(gamma.outputBits, 12);

    // An 8-bit request on the same scanner must come back unchanged: the rewrite is meant for
    // deeper requests, not for each one.
    ScanRecords eight;
    SetParameter(eight);
    EXPECT_EQ(eight.parameters.bitsPerSample, 8);
}

}  // namespace
