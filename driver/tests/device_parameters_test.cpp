// The device scan parameters chosen for a request: native resolutions,
// maxima, descreening and line art scanned as gray.
#include <gtest/gtest.h>

#include "../api/driver_state.h"
#include "../device/device_model.h"

namespace {

// Checks which resolution, depth and window the driver asks of the device for a given user
// request. The code under test works on globals: Model fills g_model, Adjust fills
// g_requestedParameters and runs AdjustDeviceParameters, and the choice appears in
// g_deviceParameters. SetUp resets the inputs, because they would otherwise carry over from one
// test to the next. Within a test they do persist, so a field that the helpers leave alone, such
// as the source, has to be set back by hand.
class DeviceParameters : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_model = DeviceModel{};
        g_driver = DriverState{};
        g_scanOptions = UdScanOptions{};
        g_requestedParameters = UdScanParameters{};
        Model(40, 1200, 1200);
    }

    // A model with the flatbed optics and area (1/1200 inch) given.
    static void Model(uint32_t code, uint16_t opticalX, uint16_t opticalY)
    {
        // Changes the code, the flatbed optics and the flatbed area only. Source areas and
        // resolution lists set earlier stay in g_model.
        g_model.modelCode = code;
        UdDeviceAbilities& a = g_model.abilities;
        a.baseOpticalResolution = opticalX;
        a.opticalX = opticalX;
        a.opticalY = opticalY;
        a.flatbed = {0, 0, 10200, 14040};
    }

    // Returns a reference to the global result, so the next call overwrites what an earlier one
    // returned. The window is one inch, 0 to 1199.
    static const UdScanParameters& Adjust(uint8_t composition, uint16_t x, uint16_t y, uint8_t scanMode = 2)
    {
        UdScanParameters& p = g_requestedParameters;
        p.composition = composition;
        // Compositions 0 and 1 have one bit per pixel, the others are asked for with 8.
        p.bitsPerSample = composition <= 1 ? 1 : 8;
        p.xResolution = x;
        p.yResolution = y;
        p.scanMode = scanMode;
        p.right = 1199;
        p.bottom = 1199;
        // Levels other than 255 and 0, so that a test can tell whether the driver replaced them.
        p.grayHighlight = 200;
        p.grayShadow = 20;
        AdjustDeviceParameters();
        return g_deviceParameters;
    }
};

struct ResolutionCase {
    const char* name;
    uint32_t model;
    uint32_t peripheralType;
    uint8_t composition;
    uint8_t scanMode;
    uint16_t x, y;
    uint16_t deviceX, deviceY;
};

TEST_F(DeviceParameters, NativeResolutionsByModel)
{
    // The rounding differs by model: 55 takes 250 up to 480, while 84 takes 200 down to 150. The
    // axes can differ too: 38 in gray moves x from 120 to 150 and leaves y at 120, but in colour
    // it moves both. Model 40 over USB without a table turns y 700 into 600, and with x below 600
    // gives y the value of x, so 500 x 300 becomes 500 x 500. A request for 2400 ends at the
    // optics of 1200.
    const ResolutionCase kCases[] = {
        {"55 at a native 240", 55, 0, 2, 2, 240, 240, 240, 240},
        {"55 rounds 250 up", 55, 0, 2, 2, 250, 250, 480, 480},
        {"84 rounds 200 down", 84, 0, 2, 2, 200, 200, 150, 150},
        {"84 gray 1200 vertically", 84, 0, 2, 2, 600, 1200, 600, 1200},
        {"84 preview over USB", 84, 2, 2, 0, 200, 200, 75, 75},
        {"84 preview over SCSI is not snapped", 84, 0, 2, 0, 200, 200, 200, 200},
        {"85 preview over USB", 85, 2, 2, 1, 150, 150, 75, 200},
        {"USB without table", 40, 2, 2, 2, 700, 700, 700, 600},
        {"USB below 600 follows x", 40, 2, 2, 2, 500, 300, 500, 500},
        {"USB model 58 snaps", 58, 2, 2, 2, 500, 500, 600, 600},
        {"no table", 40, 0, 2, 2, 123, 321, 123, 321},
        {"38 gray", 38, 0, 2, 2, 120, 120, 150, 120},
        {"38 colour", 38, 0, 6, 2, 120, 120, 150, 150},
        {"112 colour", 112, 0, 6, 2, 200, 200, 300, 300},
        {"112 gray", 112, 0, 2, 2, 200, 700, 300, 1200},
        {"above the last entry", 37, 0, 2, 2, 1000, 1100, 600, 1200},
        {"above the maximum", 55, 0, 2, 2, 2400, 2400, 1200, 1200},
    };
    for (const ResolutionCase& c : kCases) {
        Model(c.model, 1200, 1200);
        // Set for each row, since the global would keep the USB value of the row before and change
        // the rounding.
        g_driver.peripheralType = c.peripheralType;
        const UdScanParameters& d = Adjust(c.composition, c.x, c.y, c.scanMode);
        EXPECT_EQ(d.xResolution, c.deviceX) << c.name;
        EXPECT_EQ(d.yResolution, c.deviceY) << c.name;
    }
}

TEST_F(DeviceParameters, LineArtIsScannedAsEightBitGray)
{
    // Optics of 600, so that the 1200 asked for below exceeds them on both axes.
    Model(40, 600, 600);
    const UdScanParameters& d = Adjust(0, 1200, 1200);
    EXPECT_EQ(d.xResolution, 600);
    EXPECT_EQ(d.yResolution, 600);
    EXPECT_EQ(d.composition, 2);
    EXPECT_EQ(d.bitsPerSample, 8);
    // The levels 200 and 20 of the request give way to the full range, as the gray data is still
    // to be turned into line art.
    EXPECT_EQ(d.grayHighlight, 255);
    EXPECT_EQ(d.grayShadow, 0);
    // The request keeps its composition; only the device side becomes gray.
    EXPECT_EQ(g_requestedParameters.composition, 0);

    // Halftone turns into line art only when the optics fall short.
    Adjust(1, 300, 300);
    EXPECT_EQ(g_requestedParameters.composition, 1);
    EXPECT_EQ(g_deviceParameters.composition, 1);
    // One axis beyond the optics is enough: x asks for 1200 of 600 while y stays within them at
    // 300. The request itself becomes composition 0, and the device side follows the line-art rule
    // with 8-bit gray.
    Adjust(1, 1200, 300);
    EXPECT_EQ(g_requestedParameters.composition, 0);
    EXPECT_EQ(g_deviceParameters.composition, 2);
    EXPECT_EQ(g_deviceParameters.bitsPerSample, 8);
}

TEST_F(DeviceParameters, DescreeningScansAtAFixedResolution)
{
    // Most results are the base divided by 1, 2 or 4: 1600 gives 800 and 3048 gives 762. The
    // exceptions are 1220, which gives 762 instead of 610, and 2100, which gives 600.
    const struct {
        uint16_t base;
        uint16_t resolution;
    } kCases[] = {{300, 300}, {600, 600}, {1200, 600}, {1600, 800}, {2400, 600}, {3048, 762},
                  {1220, 762}, {1000, 500}, {1100, 550}, {2100, 600}, {1300, 650}, {1400, 700}, {1010, 505}};
    for (const auto& c : kCases)
        EXPECT_EQ(DescreenScanResolution(c.base), c.resolution) << c.base;

    // With descreening on, the base alone decides: at 1200 both axes are scanned at 600, although
    // the request asks for 100 and 2400.
    g_scanOptions.descreen = 133;
    Model(40, 1200, 1200);
    for (uint8_t composition : {2, 6}) {
        const UdScanParameters& d = Adjust(composition, 100, 2400);
        EXPECT_EQ(d.xResolution, 600);
        EXPECT_EQ(d.yResolution, 600);
    }
}

TEST_F(DeviceParameters, AreaAndMaximaBySourceAndLens)
{
    Model(84, 1200, 1200);
    // The film unit has optics of its own, 1200 x 2400, and an area smaller than the window on one
    // side. Right 1500 is cut to 999, the last unit of a width of 1000, while bottom 1500 fits
    // into 2000 and stays.
    g_model.sourceAreas.opticalX = 1200;
    g_model.sourceAreas.opticalY = 2400;
    g_model.sourceAreas.transparency = {0, 0, 1000, 2000};
    g_requestedParameters.source = 2;
    g_requestedParameters.right = 1500;
    g_requestedParameters.bottom = 1500;
    g_requestedParameters.composition = 6;
    g_requestedParameters.xResolution = 2400;
    g_requestedParameters.yResolution = 2400;
    AdjustDeviceParameters();
    EXPECT_EQ(g_deviceParameters.right, 999);
    EXPECT_EQ(g_deviceParameters.bottom, 1500);
    EXPECT_EQ(g_deviceParameters.xResolution, 1200);
    // Film on model 84, not gray: half the vertical optics.
    EXPECT_EQ(g_deviceParameters.yResolution, 1200);

    // Colour on the flatbed of model 40 stops at 600 vertically.
    Model(40, 1200, 1200);
    // Back to the flatbed, because neither Model nor Adjust touches the source and the film area
    // would still cut the window.
    g_requestedParameters.source = 0;
    const UdScanParameters& d = Adjust(6, 1200, 1200);
    EXPECT_EQ(d.yResolution, 600);
    EXPECT_EQ(d.right, 1199);
}

TEST_F(DeviceParameters, DeviceResolutionListsReplaceTheTable)
{
    // Optics of 2400 lie above every request in the table, so the cut from 1000 to 900 comes from
    // the list and not from the optics.
    Model(55, 2400, 2400);
    g_model.resolutionPagePresent = true;
    ResolutionList& grayX = g_model.resolutionLists.list[2];
    // The 1 belongs to the entry 300 and opens the range above it: 301 passes unchanged. Without a
    // flag a value goes up to the next entry, so 200 becomes 300 here, and 301 becomes 400 in the
    // vertical list. Below the first entry the first one is taken: 50 gives 100.
    grayX = {3, {100, 300, 900}, {0, 1, 0}};
    ResolutionList& grayY = g_model.resolutionLists.list[3];
    grayY = {2, {200, 400}, {0, 0}};
    const struct {
        uint16_t request;
        uint16_t x;
        uint16_t y;
    } kCases[] = {{50, 100, 200}, {100, 100, 200}, {200, 300, 200}, {301, 301, 400}, {900, 900, 400},
                  // Above the whole list: its largest entry, flag or not.
                  {1000, 900, 400}};
    for (const auto& c : kCases) {
        const UdScanParameters& d = Adjust(2, c.request, c.request);
        EXPECT_EQ(d.xResolution, c.x) << c.request;
        EXPECT_EQ(d.yResolution, c.y) << c.request;
    }
    // Colour uses lists 1 and 2; empty here, so the model's table.
    const UdScanParameters& d = Adjust(6, 250, 250);
    EXPECT_EQ(d.xResolution, 480);
}

} // namespace
