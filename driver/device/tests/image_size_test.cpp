// GET_IMAGE_SIZE through the export, for windows and models whose step
// counts the scanner's drop pattern decides.
#include "sim_scan_fixture.h"

// Sends image-size requests through the loaded driver library to a simulated scanner and compares
// the four numbers of the reply with worked-out ones. Window builds a request, config_ describes
// the scanner, Open builds that scanner and opens the driver on it, and Command carries the
// request there and the reply back. config_ has to be settled before Open, so a loop over
// different scanners ends each round with TearDown and SetUp. Refused requests must leave the
// reply as it was, with error 5 for a bad window or device and error 4 when no scanner is open.
VESK_ASPI_TEST_PROGRAM();

namespace {

struct SizeCase {
    const char* name;
    const char* product;
    uint16_t opticalResolution;   // base and optical x/y
    UdImageSizeRequest request;
    // Bytes per line and lines on the device side, then the same pair for the output. The pairs
    // differ once the request exceeds the optics: 1200 dpi on a 600-dpi scanner gives 600 x 600
    // read and 1200 x 1200 delivered.
    UdImageSize expected;
};

// Width and height are in base units of 1/1200 inch and the edges are inclusive, hence the - 1: a
// width of 1200 from left 100 ends at 1299. At 150 dpi that inch is 150 pixels.
UdImageSizeRequest Window(uint8_t composition, uint8_t bits, uint16_t x, uint16_t y, uint16_t width,
                          uint16_t height, uint8_t alignment = 0)
{
    UdImageSizeRequest r = {sizeof r};
    r.composition = composition;
    r.bitsPerSample = bits;
    r.alignment = alignment;
    r.xResolution = x;
    r.yResolution = y;
    r.left = 100;
    r.top = 200;
    r.right = uint16_t(100 + width - 1);
    r.bottom = uint16_t(200 + height - 1);
    r.lens = 1;
    return r;
}

// Bytes follow from the pixel count: 303 colour pixels of 12 bits take 3 samples of 2 bytes, so
// 303 * 6, and 300 line-art pixels give 37 bytes because the half byte is cut. Model 45 cuts 150
// to 148, the next lower multiple of 4, without an alignment being asked for.
const SizeCase kSizeCases[] = {
    {"one inch at 150 dpi", "Nuvra 5800S", 600, Window(2, 8, 150, 150, 1200, 1200), {150, 150, 150, 150}},
    {"model 45 cuts to four", "Nuvra 2700", 600, Window(2, 8, 150, 150, 1200, 1200), {148, 150, 148, 150}},
    // 11 base units more are 5 optical steps of which 2 and 4 are dropped.
    {"drop pattern of the rest", "Nuvra 5800S", 600, Window(2, 8, 300, 300, 1211, 1200), {303, 300, 303, 300}},
    {"colour, 16-bit samples", "Nuvra 5800S", 600, Window(6, 12, 300, 150, 1211, 2400),
     {303 * 6, 300, 303 * 6, 300}},
    {"even alignment", "Nuvra 5800S", 600, Window(2, 8, 300, 300, 1211, 1200, 1), {302, 300, 302, 300}},
    {"line art in whole bytes", "Nuvra 5800S", 600, Window(0, 8, 300, 300, 1200, 1200), {37, 300, 37, 300}},
    {"above the optical resolution", "Nuvra 5800S", 600, Window(2, 8, 1200, 1200, 1200, 1200),
     {600, 600, 1200, 1200}},
    // 601 device pixels; 1202 output pixels cut to a multiple of 4.
    {"interpolated output aligned to four", "Nuvra 5800S", 600, Window(2, 8, 1200, 900, 1203, 1200, 2),
     {601, 600, 1200, 900}},
    // Model 84 counts 10 inches as 12 001 base units, one more 1200-dpi step.
    {"model 84 whole hundredths", "Nuvra 8000U", 1200, Window(2, 8, 600, 600, 12000, 1200), {6001, 601, 6001, 601}},
    // Models 37 and 43 count the part above the base resolution separately:
    // 600 + 6 kept steps, then 400 + 4 kept of 6 (3 and 6 dropped).
    {"second pass above the base", "Nuvra 8700S", 600, Window(2, 8, 1000, 300, 1212, 1200), {1010, 300, 1010, 300}},
};

class ImageSize : public SimScanFixture {};

TEST_F(ImageSize, AnswersTheScannersStepCounts)
{
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        config_ = sim::SimScannerConfig::ForProduct(c.product);
        // The base moves together with the optics here, so that no part of the resolution lies
        // above the base.
        if (c.opticalResolution != 600) {
            config_.SetBaseOpticalResolution(c.opticalResolution);
            config_.SetOpticalResolution(c.opticalResolution, c.opticalResolution);
        }
        // Raises the optics alone and leaves the base behind, which the case with a second pass
        // above the base depends on.
        if (std::string(c.product) == "Nuvra 8700S")
            config_.SetOpticalResolution(1200, 1200);
        Open();
        // The command can write into the request, as it does with the depth of line art, so it
        // gets a copy and the table stays constant.
        UdImageSizeRequest request = c.request;
        UdImageSize size = {};
        ASSERT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_OK) << "error " << error_.errorCode;
        EXPECT_EQ(size.values[0], c.expected.values[0]);
        EXPECT_EQ(size.values[1], c.expected.values[1]);
        EXPECT_EQ(size.values[2], c.expected.values[2]);
        EXPECT_EQ(size.values[3], c.expected.values[3]);
        // The next case needs a different scanner at the same target, so the library and the hooks
        // are torn down and set up anew. The fixture's own TearDown still follows the last round
        // and then finds no library to close.
        TearDown();
        SetUp();
    }
}

TEST_F(ImageSize, LineArtRequestReadsOneBitAfterwards)
{
    Open();
    // Composition 1 is sent with 8 bits on purpose. The driver corrects the depth in the caller's
    // own structure, which is why the request is examined after the call.
    UdImageSizeRequest request = Window(1, 8, 300, 300, 1200, 1200);
    UdImageSize size = {};
    ASSERT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_OK);
    EXPECT_EQ(request.bitsPerSample, 1);
}

TEST_F(ImageSize, RefusedWindowsLeaveTheReplyAlone)
{
    struct Refusal {
        const char* name;
        UdImageSizeRequest request;
    };
    // With inclusive edges, equal ones would still enclose one base unit, yet the driver wants the
    // far edge strictly beyond the near one.
    UdImageSizeRequest flat = Window(2, 8, 300, 300, 1200, 1200);
    flat.bottom = flat.top;
    UdImageSizeRequest narrow = Window(2, 8, 300, 300, 1200, 1200);
    narrow.right = narrow.left;
    const Refusal kRefusals[] = {
        {"right not beyond left", narrow},
        {"bottom not beyond top", flat},
        {"resolution 0", Window(2, 8, 0, 300, 1200, 1200)},
        {"gray with fewer than 8 bits", Window(2, 4, 300, 300, 1200, 1200)},
        {"colour with 1 bit", Window(6, 1, 300, 300, 1200, 1200)},
    };
    Open();
    for (const Refusal& r : kRefusals) {
        UdImageSizeRequest request = r.request;
        // Filled with 7 so that a reply written in spite of the refusal would show.
        UdImageSize size = {7, 7, 7, 7};
        EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_REFUSED) << r.name;
        EXPECT_EQ(error_.errorCode, 5) << r.name;
        EXPECT_EQ(size.values[0], 7u) << r.name;
    }
}

// Devices and states that leave the computation nothing to divide by: the
// request is refused, never computed.
TEST_F(ImageSize, DeviceWithoutResolutionsIsRefused)
{
    struct Case {
        const char* name;
        const char* product;
        uint16_t opticalX;
        uint8_t lens;
    };
    const Case kCases[] = {
        {"optical x resolution 0", "Nuvra 5800S", 0, 1},
        // Identified but not in the model table's built range: no records.
        {"model without records", "XC5820", 600, 1},
        {"alternative lens on a one-lens device", "Nuvra 5800S", 600, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        config_ = sim::SimScannerConfig::ForProduct(c.product);
        // Has to come before Open, which builds the scanner from config_. Only the x value varies,
        // so a 0 there is refused even though y is a valid 600.
        config_.SetOpticalResolution(c.opticalX, 600);
        Open();
        UdImageSizeRequest request = Window(2, 8, 300, 300, 1200, 1200);
        // Window always asks for lens 1, so the lens of the case is put in afterwards.
        request.lens = c.lens;
        UdImageSize size = {7, 7, 7, 7};
        EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_REFUSED);
        EXPECT_EQ(error_.errorCode, 5);
        EXPECT_EQ(size.values[0], 7u);
        TearDown();
        SetUp();
    }
}

// Does without the fixture's Open, which attaches a scanner and insists on success. opened_
// therefore stays false and TearDown unloads the library without closing a handle.
TEST_F(ImageSize, NoScannerOpenIsAStateError)
{
    // Nothing attached: the open fails and the model was never built.
    dll_ = std::make_unique<DriverLibrary>(kDriverFile);
    ASSERT_TRUE(dll_->Loaded());
    UdErrorRecord err = {sizeof err};
    ASSERT_EQ(dll_->open(&handle_, 0, &err), UD_DEVICE_FAILED);
    UdImageSizeRequest request = Window(2, 8, 300, 300, 1200, 1200);
    UdImageSize size = {7, 7, 7, 7};
    EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_REFUSED);
    EXPECT_EQ(error_.errorCode, 4);
    EXPECT_EQ(size.values[0], 7u);
}

}  // namespace
