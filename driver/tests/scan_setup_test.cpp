// SET_PARAMETER's checks, the extended-depth request and the image sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../api/driver_state.h"
#include "../device/device_model.h"
#include "../api/tests/scan_records.h"

namespace {

// An optical 600-dpi flatbed of 8.5 x 11.7 inches with a transparency unit.
void FlatbedModel(uint32_t code = 40)
{
    // Starts from an empty model, so nothing a previous case changed survives, and has to run
    // before a case makes its own changes to g_model.
    g_model = DeviceModel{};
    g_model.modelCode = code;
    UdDeviceAbilities& a = g_model.abilities;
    a.maxResolution = 9600;
    // Base and optics are equal, so no steps above the base have to be counted separately.
    a.baseOpticalResolution = 600;
    a.areaUnit = 1200;
    a.lensCount = 1;
    a.opticalX = 600;
    a.opticalY = 600;
    a.flatbed = {0, 0, 10200, 14040};
    // The highest speed accepted; speed 2 is refused with 93.
    a.maxSpeed = 1;
    UdSourceAreas& s = g_model.sourceAreas;
    // 2 x 3 inches, smaller than the flatbed, so a window can be valid on the glass and too large
    // for film: right 2400 is refused for source 2.
    s.transparency = {0, 0, 2400, 3600};
    s.feeder = {0, 0, 10200, 16800};
}

// The function receives the three parts of the records, and an error of 0 marks a case that must
// pass.
struct CheckCase {
    int32_t error;
    std::function<void(UdScanParameters&, UdScanOptions&, UdParameterRequest&)> change;
};

TEST(ScanParameterChecks, EachCheckHasItsErrorCode)
{
    using P = UdScanParameters;
    using O = UdScanOptions;
    using R = UdParameterRequest;
    // Several cases break more than one rule, and the code shows which check comes first: left
    // 10199 with right 10200 answers 88 and not 90. The default window ends at 1199, so moving
    // left or top there makes the edges equal and gives 90 or 91. Gray with 1 bit counts as
    // passing here, because the image size refuses it and not these checks.
    const CheckCase kCases[] = {
        {0, [](P&, O&, R&) {}},
        {81, [](P& p, O&, R&) { p.lens = 2; p.source = 7; }},
        {82, [](P& p, O&, R&) { p.source = 4; }},
        {83, [](P& p, O&, R&) { p.composition = 3; }},
        {84, [](P& p, O&, R&) { p.channel = 0x10; }},
        {85, [](P& p, O&, R&) { p.bitsPerSample = 16; }},
        {85, [](P& p, O&, R&) { p.composition = 0; }},
        {86, [](P& p, O&, R&) { p.xResolution = 9601; }},
        {86, [](P& p, O&, R&) { p.xResolution = 0; }},
        {87, [](P& p, O&, R&) { p.yResolution = 9601; }},
        {88, [](P& p, O&, R&) { p.left = 10199; p.right = 10200; }},
        {89, [](P& p, O&, R&) { p.top = 14039; }},
        {90, [](P& p, O&, R&) { p.right = 10200; }},
        {90, [](P& p, O&, R&) { p.left = 1199; }},
        {91, [](P& p, O&, R&) { p.bottom = 14040; }},
        {91, [](P& p, O&, R&) { p.top = 1199; }},
        {92, [](P& p, O&, R&) { p.byte22 = 2; }},
        {93, [](P& p, O&, R&) { p.speed = 2; }},
        {94, [](P& p, O&, R&) { p.contrast = 256; }},
        {95, [](P& p, O&, R&) { p.brightness = 256; }},
        {96, [](P& p, O&, R&) { p.grayHighlight = 0; }},
        {97, [](P& p, O&, R&) { p.grayShadow = 255; }},
        {98, [](P& p, O&, R&) { p.composition = 6; p.redHighlight = 256; }},
        {99, [](P& p, O&, R&) { p.composition = 6; p.redShadow = 255; }},
        {100, [](P& p, O&, R&) { p.composition = 6; p.greenHighlight = 0; }},
        {101, [](P& p, O&, R&) { p.composition = 6; p.greenShadow = 300; }},
        {102, [](P& p, O&, R&) { p.composition = 5; p.blueHighlight = 0; }},
        {103, [](P& p, O&, R&) { p.composition = 5; p.blueShadow = 255; }},
        {104, [](P& p, O&, R&) { p.colourSequence = 3; }},
        {104, [](P& p, O&, R&) { p.colourSequence = 0x21; }},
        {106, [](P& p, O&, R&) { p.scanMode = 4; }},
        {107, [](P& p, O&, R&) { p.lineAlignment = 3; }},
        {108, [](P& p, O&, R&) { p.sourceMode = 3; }},
        {109, [](P& p, O&, R&) { p.passCode = 5; }},
        {110, [](P& p, O&, R&) { p.nextFrameTop = 14039; }},
        {111, [](P& p, O&, R&) { p.windowFlag = 2; }},
        {121, [](P&, O&, R& r) { r.gamma = 0; }},
        {112, [](P&, O& o, R&) { o.invert = 2; }},
        {113, [](P&, O& o, R&) { o.byte5 = 3; }},
        {114, [](P&, O& o, R&) { o.rotation = 45; }},
        {115, [](P&, O& o, R&) { o.filterCode = 16; }},
        {118, [](P&, O& o, R&) { o.filterCode = 6; o.filterValue14 = 256; }},
        // Passing edges.
        {0, [](P& p, O&, R&) { p.right = 10199; p.bottom = 14039; }},
        {0, [](P& p, O&, R&) { p.bitsPerSample = 1; }},
        {0, [](P& p, O&, R&) { p.composition = 6; p.grayHighlight = 0; }},
        {0, [](P& p, O&, R&) { p.passCode = 15; }},
        {0, [](P&, O& o, R&) { o.filterCode = 6; o.filterValue14 = 255; }},
        // Lens 2 with the feeder on a two-lens scanner: its area is empty.
        {88, [](P& p, O&, R&) { p.lens = 2; p.source = 1; g_model.abilities.lensCount = 2; }},
        // Transparency limits.
        {90, [](P& p, O&, R&) { p.source = 2; p.right = 2400; }},
        // The gamma check comes after the window checks.
        {91, [](P& p, O&, R& r) { r.gamma = 0; p.bottom = 20000; }},
    };
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const CheckCase& c = kCases[i];
        // Rebuilt for each case and before its change, because one case raises lensCount in
        // g_model to 2. Left in place, that would let lens 2 pass in a later case.
        FlatbedModel();
        ScanRecords records;
        c.change(records.parameters, records.options, records.request);
        // Clears what the previous refusal left behind; a passing case expects code 0 and stage 0.
        ClearErrorState();
        // CheckScanParameters takes no arguments and reads the stored copies, so the records are
        // stored after the case has changed them and before the check.
        StoreScanRecords(&records.request);
        EXPECT_EQ(CheckScanParameters(), c.error == 0 ? UD_OK : UD_REFUSED) << "case " << i;
        EXPECT_EQ(g_error.errorCode, c.error) << "case " << i;
        EXPECT_EQ(g_error.stage, c.error == 0 ? 0 : 2) << "case " << i;
    }
}

TEST(ScanParameterChecks, StoredCopiesFollowTheCallersSizes)
{
    ScanRecords records;
    // The record claims to be 12 bytes long. xResolution lies within them and is copied, while
    // yResolution lies beyond, so its 77 must not arrive.
    records.parameters.size = 12;
    records.parameters.yResolution = 77;
    // Shorter than the full options but long enough to reach rotation, which must still be copied.
    records.options.size = 40;
    records.options.rotation = 90;
    uint8_t filter[60];
    std::memset(filter, 0x5A, sizeof filter);
    int32_t filterSize = 60;
    // The length goes into the first four bytes of the pattern, so the whole record of 60 bytes is
    // compared, its size field included. Storing accepts code 16, although the parameter checks
    // refuse it later.
    std::memcpy(filter, &filterSize, 4);
    records.options.filterCode = 16;
    records.options.filterRecord = filter;
    // Filled with a pattern so that the 0 expected in yResolution proves that the part beyond the
    // caller's size is cleared and not just left alone.
    std::memset(&g_requestedParameters, 0xEE, sizeof g_requestedParameters);
    StoreScanRecords(&records.request);
    EXPECT_EQ(g_requestedParameters.xResolution, 300);
    EXPECT_EQ(g_requestedParameters.yResolution, 0);
    EXPECT_EQ(g_scanOptions.rotation, 90);
    EXPECT_EQ(std::memcmp(g_filterRecord, filter, sizeof filter), 0);
}

TEST(ScanParameterChecks, ExtendedDepthRewritesTheCallersRecords)
{
    // Model 128 has the request cut from 14 to 12 bits but keeps the 14 output bits of the gamma
    // table, unlike model 58 further down.
    FlatbedModel(128);
    g_model.extendedDepthEmulation = true;
    ScanRecords records;
    records.parameters.bitsPerSample = 14;
    UdGammaTable gamma = {8, 1, 0, 14, 16};
    records.request.gammaTable = &gamma;
    AdjustDepthRequest(&records.request);
    EXPECT_EQ(records.parameters.bitsPerSample, 12);
    EXPECT_EQ(gamma.outputBits, 14);
    EXPECT_TRUE(g_depthEmulatedScan);

    // The mark from the first request must go again with an 8-bit one, or that scan would be
    // treated as emulated.
    records.parameters.bitsPerSample = 8;
    AdjustDepthRequest(&records.request);
    EXPECT_FALSE(g_depthEmulatedScan);

    g_model.modelCode = 58;
    // The rewrite works upwards too: 10 bits become 12, as 14 did. On this model the gamma table,
    // still at 14 from the start, follows to 12.
    records.parameters.bitsPerSample = 10;
    AdjustDepthRequest(&records.request);
    EXPECT_EQ(records.parameters.bitsPerSample, 12);
    EXPECT_EQ(gamma.outputBits, 12);
    ClearDepthEmulationMark();
    EXPECT_FALSE(g_depthEmulatedScan);

    // With emulation off the depth stays at 14 and no mark is set, so the flag in the model
    // decides and not the model code.
    g_model.extendedDepthEmulation = false;
    records.parameters.bitsPerSample = 14;
    AdjustDepthRequest(&records.request);
    EXPECT_EQ(records.parameters.bitsPerSample, 14);
    EXPECT_FALSE(g_depthEmulatedScan);
}

// Width and height count base units of 1/1200 inch. The device figures describe what the scanner
// sends, the output figures what the caller receives after scaling.
struct SizeCase {
    const char* name;
    uint32_t model;
    uint8_t composition;
    uint8_t bits;
    uint8_t alignment;
    uint16_t x, y;
    uint16_t width, height; // base units
    uint32_t deviceBytes, deviceLines, outputBytes, outputLines;
};

TEST(ImageSize, SizesFollowTheScannersSteps)
{
    // 1211 units are 605 whole steps at 600 dpi; at 300 dpi 600 of them give 300 and the remaining
    // 5 give 3, hence 303. At 1202 dpi 1201 units make 1203 output pixels, cut to 1200 by the
    // alignment, while the device sends 600. On model 84 the extra unit, 12001 for 12000, is just
    // half a step at these optics and vanishes, so the result is 6000.
    const SizeCase kCases[] = {
        {"one inch gray at 150", 40, 2, 8, 0, 150, 150, 1200, 1200, 150, 150, 150, 150},
        {"model 45 cuts to 4", 45, 2, 8, 0, 150, 150, 1200, 1200, 148, 150, 148, 150},
        {"1211 units at 300", 40, 2, 8, 0, 300, 300, 1211, 1211, 303, 303, 303, 303},
        {"interpolated 1200", 40, 2, 8, 0, 1200, 1200, 1200, 1200, 600, 600, 1200, 1200},
        {"interpolated, aligned to 4", 40, 2, 8, 2, 1202, 600, 1201, 1200, 600, 600, 1200, 600},
        {"line art at 300", 40, 0, 8, 0, 300, 300, 1200, 1200, 37, 300, 37, 300},
        {"colour 16-bit", 40, 6, 14, 0, 600, 600, 2400, 1200, 7200, 600, 7200, 600},
        {"even alignment", 40, 2, 8, 1, 301, 301, 1200, 1200, 300, 301, 300, 301},
        {"model 84 ten inches", 84, 2, 8, 0, 600, 600, 12000, 1200, 6000, 600, 6000, 600},
    };
    for (const SizeCase& c : kCases) {
        FlatbedModel(c.model);
        // The window starts at 0 and its edges are inclusive, so right and bottom are one less
        // than width and height.
        UdImageSizeRequest request = {sizeof request, 0, c.composition, c.bits, c.alignment, c.x, c.y, 0, 0,
                                      static_cast<uint16_t>(c.width - 1), static_cast<uint16_t>(c.height - 1), 1};
        UdImageSize size = {};
        ClearErrorState();
        ASSERT_EQ(ComputeImageSize(&request, &size), UD_OK) << c.name;
        EXPECT_EQ(size.values[0], c.deviceBytes) << c.name;
        EXPECT_EQ(size.values[1], c.deviceLines) << c.name;
        EXPECT_EQ(size.values[2], c.outputBytes) << c.name;
        EXPECT_EQ(size.values[3], c.outputLines) << c.name;
        // For line art the depth is corrected in the caller's request: the row sends 8 and must
        // read back 1.
        if (c.composition <= 1) {
            EXPECT_EQ(request.bitsPerSample, 1) << c.name;
        }
    }
}

TEST(ImageSize, RefusalsAnswerError5AndLeaveTheReply)
{
    FlatbedModel();
    // The first two rows have equal edges, left and right at 100 and then top and bottom at 100.
    // The next two set one resolution to 0 each, and the last asks for colour with a single bit.
    const UdImageSizeRequest kBad[] = {
        {24, 0, 2, 8, 0, 300, 300, 100, 0, 100, 1199, 1},
        {24, 0, 2, 8, 0, 300, 300, 0, 100, 1199, 100, 1},
        {24, 0, 2, 8, 0, 0, 300, 0, 0, 1199, 1199, 1},
        {24, 0, 2, 8, 0, 300, 0, 0, 0, 1199, 1199, 1},
        {24, 0, 6, 1, 0, 300, 300, 0, 0, 1199, 1199, 1},
    };
    // The loop variable is a copy, as the function takes a request it may change and the table is
    // constant.
    for (UdImageSizeRequest request : kBad) {
        // The 7s must survive the refusal, which shows that nothing is written before the request
        // has been accepted.
        UdImageSize size = {{7, 7, 7, 7}};
        ClearErrorState();
        EXPECT_EQ(ComputeImageSize(&request, &size), UD_REFUSED);
        EXPECT_EQ(g_error.errorCode, 5);
        EXPECT_EQ(size.values[0], 7u);
    }
}

// Entries start at index 1, and a 1 keeps the step while a 0 drops it. Halving five steps keeps 1,
// 3 and 5. For the last expectation 1206 base units are 603 steps at 600 dpi: 600 of them give 400
// at 400 dpi, and of the remaining three two are kept, so 402.
TEST(ImageSize, DropPatternSpreadsTheSkippedSteps)
{
    uint8_t pattern[602] = {};
    BuildDropPattern(pattern, 5, 300, 600);
    EXPECT_EQ(std::vector<uint8_t>(pattern + 1, pattern + 6), (std::vector<uint8_t>{1, 0, 1, 0, 1}));
    uint8_t full[10] = {};
    // At equal resolutions nothing may be dropped, so the eight entries are 1.
    BuildDropPattern(full, 8, 8, 8);
    EXPECT_EQ(std::vector<uint8_t>(full + 1, full + 9), std::vector<uint8_t>(8, 1));
    // A third of a 600-step cycle at 400 dpi drops every third step.
    EXPECT_EQ(CountScanSteps(1200 + 6, 400, 1200, 600, 600, 600, 600, 40, true), 402);
}

TEST(ImageSize, ScanSizesOfBothSides)
{
    FlatbedModel();
    // The device side is 8-bit gray at 600 dpi over 1200 x 600 base units: 600 pixels of one byte
    // and 300 lines.
    g_deviceParameters = UdScanParameters{};
    g_deviceParameters.composition = 2;
    g_deviceParameters.bitsPerSample = 8;
    g_deviceParameters.xResolution = 600;
    g_deviceParameters.yResolution = 600;
    g_deviceParameters.right = 1199;
    g_deviceParameters.bottom = 599;
    // Copied first so that both sides share the window; depth and resolution are then changed for
    // the output alone. Line art at 300 dpi makes 300 pixels, 37 whole bytes, and 150 lines.
    g_requestedParameters = g_deviceParameters;
    g_requestedParameters.composition = 0;
    g_requestedParameters.bitsPerSample = 1;
    g_requestedParameters.xResolution = 300;
    g_requestedParameters.yResolution = 300;
    // Takes its input from both global parameter sets, so they must be complete before the call,
    // and leaves the result in g_scanSizes.
    ASSERT_EQ(ComputeScanSizes(), UD_OK);
    EXPECT_EQ(g_scanSizes.inputBytesPerLine, 600u);
    EXPECT_EQ(g_scanSizes.inputPixelsPerLine, 600u);
    EXPECT_EQ(g_scanSizes.inputLines, 300u);
    EXPECT_EQ(g_scanSizes.outputBytesPerLine, 37u);
    EXPECT_EQ(g_scanSizes.outputLines, 150u);
    // The helper must agree with the stored output size of the same scan.
    EXPECT_EQ(OutputBytesPerLine(), 37u);
}

} // namespace
