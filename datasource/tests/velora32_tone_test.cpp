// A scan matches its preview: test host, source manager, velora32.ds,
// KEMRA32.DLL, the ASPI stand-in and the simulated scanner with a picture on
// its glass. For each tone setting of the current job, at two resolutions,
// the scanned frame is compared with what the data source's image view
// shows for the same area of a preview through the job's tables.
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "jobs/scan_job.h"
#include "scan_rig.h"
#include "support/support.h"
#include "tone/lookup_table.h"
#include "twain_host.h"
#include "uwndezview.h"
#include "view_of_glass.h"
#include "windows_files.h"
#include "wine_test_setup.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each case writes one tone setting into the job section of the settings file, scans the picture
// through a full host session and keeps the job object as the reference. The test then builds a
// view from that same job and counts where the scanned rows depart from it. The settings file is
// the only way the tone setting reaches the source, so it must be written before the source is
// opened; pixel type, resolution and frame are negotiated by the host instead. Picture() supplies
// both the simulated glass and the reference, so the two sides start from equal samples.
constexpr char kVeloraName[] = "VeloraScan32 V4.71";
// The picture: 2 x 1.5 inches at 300 dpi, laid on the glass 0.5 inch from
// the bed's corner, and scanned over exactly its extent.
constexpr int kPictureDpi = 300;
constexpr int kPictureWidth = 600, kPictureHeight = 450;
// The same place as kFrameLeft and kFrameTop in other units: 600 / 1200 = 0.5 inch. Change them
// together, or the scanned frame no longer covers the picture.
constexpr uint32_t kGlassAt = 600;   // 1/1200 inch
constexpr double kFrameLeft = 0.5, kFrameTop = 0.5;

// Smooth gradients over the whole range with a soft bump: no edge that
// sampling could turn into a large difference.
std::shared_ptr<const sim::GlassPicture> Picture()
{
    auto p = std::make_shared<sim::GlassPicture>();
    p->width = kPictureWidth;
    p->height = kPictureHeight;
    p->rgb.resize(size_t(kPictureWidth) * kPictureHeight * 3);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            uint8_t* rgb = &p->rgb[(size_t(y) * kPictureWidth + x) * 3];
            rgb[0] = uint8_t(x * 255 / (kPictureWidth - 1));
            rgb[1] = uint8_t(y * 255 / (kPictureHeight - 1));
            // Falls from 255 at the top left to 0 at the bottom right, where x + y = 599 + 449 =
            // 1048, which is also the divisor.
            rgb[2] = uint8_t(255 - (x + y) * 255 / (kPictureWidth + kPictureHeight - 2));
        }
    return p;
}

// The pixel type is used twice, for the host's negotiation and for the scan mode of the reference
// view. The name becomes part of the test name, so it may hold only letters, digits and
// underscores.
struct Setting {
    const char* name;
    TW_UINT16 pixelType;
    std::function<void(UScanJob&)> apply;
};

// Joins setting and resolution, for example "Gamma150". The resolution keeps the names unique, as
// each setting runs more than once.
std::string Name(const ::testing::TestParamInfo<std::tuple<Setting, int>>& info)
{
    return std::string(std::get<0>(info.param).name) + std::to_string(std::get<1>(info.param));
}

// A fresh curve with one point added: Bent(80, 150) adds (80, 150).
UCurve Bent(int x, int y)
{
    UCurve curve;
    curve.AddPoint(x, y, false);
    return curve;
}

// Each entry changes only the fields it names; the rest keep the neutral values WriteJob starts
// from, so a mismatch points at that setting.
const Setting kSettings[] = {
    {"DescreenOff", TWPT_RGB, [](UScanJob& j) { j.DescreenID = kDescreenNone; }},
    {"MasterLevels", TWPT_RGB,
     [](UScanJob& j) {
         j.Highlight.At(kChannelMaster) = 210;
         j.Shadow.At(kChannelMaster) = 20;
         j.OutHighlight.At(kChannelMaster) = 240;
     }},
    {"ChannelLevels", TWPT_RGB,
     [](UScanJob& j) {
         j.Highlight.At(kChannelRed) = 200;
         j.Shadow.At(kChannelBlue) = 40;
         j.Gamma.At(kChannelGreen) = 140;
     }},
    {"Gamma", TWPT_RGB, [](UScanJob& j) { j.Gamma.At(kChannelMaster) = 180; }},
    {"DefaultLevels", TWPT_RGB,
     [](UScanJob& j) {
         // The same highlight as in MasterLevels, but stored in the three colour channels instead
         // of the master.
         for (int c : {kChannelRed, kChannelGreen, kChannelBlue})
             j.Highlight.At(c) = 210;
         j.Gamma.At(kChannelMaster) = 150;
     }},
    {"MasterCurve", TWPT_RGB, [](UScanJob& j) { j.MasterCurve = Bent(80, 150); }},
    {"RedCurve", TWPT_RGB, [](UScanJob& j) { j.RedCurve = Bent(170, 90); }},
    {"BlueCurve", TWPT_RGB, [](UScanJob& j) { j.BlueCurve = Bent(60, 110); }},
    {"Balance", TWPT_RGB,
     [](UScanJob& j) {
         j.Balance.Value(1, 2) = 40;
         j.Balance.Value(2, 0) = -30;
     }},
    {"HueSaturationLightness", TWPT_RGB, [](UScanJob& j) { j.Adjust.Set(60, 30, 110); }},
    {"Invert", TWPT_RGB, [](UScanJob& j) { j.ImageInvert = 1; }},
    {"Gray", TWPT_GRAY,
     [](UScanJob& j) {
         j.Highlight.At(kChannelGray) = 220;
         j.Gamma.At(kChannelGray) = 140;
         j.MasterCurve = Bent(100, 140);
     }},
    {"LineArt", TWPT_BW, [](UScanJob& j) { j.Brightness = 30; }},
};

class ScanMatchesPreview : public ::testing::TestWithParam<std::tuple<Setting, int>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig->Ready());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "DlgSearchScanner Searching\n";
        rig->DetachAll();
        auto config = sim::SimScannerConfig::ForProduct("Dorvan D-52");
        config.glass.picture = Picture();
        // Both offsets get 600, so the picture starts half an inch in and half an inch down.
        config.glass.left = config.glass.top = kGlassAt;
        config.glass.dpi = kPictureDpi;
        scanner = std::make_unique<sim::SimulatedScanner>(config);
        rig->Attach(scanner.get());
    }
    // The rig was given a raw pointer, and the scanner is destroyed before the rig, so it is
    // detached while it still exists.
    void TearDown() override { rig->DetachAll(); }

    // The current job as the data source reads it: tone values that change
    // nothing, then the setting.
    UScanJob WriteJob(const Setting& setting)
    {
        // The neutral job goes to the file first and is read back, so the object holds what the
        // file holds before the setting is applied and written again.
        WriteIdentityJob(settings.path);
        const char* file = settings.path.c_str();
        UScanJob job;
        job.ReadSection(file, "JobSection", false);
        setting.apply(job);
        job.WriteSection(file, "JobSection");
        // With all three names null this call flushes Windows' cached copy of the file, so a later
        // reader sees the new values.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
        return job;
    }

    // Uses EXPECT checks because ASSERT cannot return from a function with a result. Size and rows
    // are filled in only after a complete transfer, so after a failed one the caller's size checks
    // stop the test.
    view_of_glass::Scanned Scan(TW_UINT16 pixelType, int dpi)
    {
        view_of_glass::Scanned image;
        image.channels = pixelType == TWPT_RGB ? 3 : 1;
        image.bilevel = pixelType == TWPT_BW;
        TwainHost host;
        EXPECT_TRUE(host.OpenManager());
        EXPECT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
        EXPECT_EQ(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
        // A TW_FIX32 travels as 32 raw bits in the capability container, hence the conversion to
        // an integer.
        const TW_UINT32 resolution = Fix32Bits(DoubleToFix32(dpi));
        EXPECT_EQ(host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
        EXPECT_EQ(host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
        TW_IMAGELAYOUT layout{};
        // Works out as left 0.5, top 0.5, right 0.5 + 600 / 300 = 2.5 and bottom 0.5 + 450 / 300 =
        // 2.0 inches.
        layout.Frame = {DoubleToFix32(kFrameLeft), DoubleToFix32(kFrameTop),
                        DoubleToFix32(kFrameLeft + double(kPictureWidth) / kPictureDpi),
                        DoubleToFix32(kFrameTop + double(kPictureHeight) / kPictureDpi)};
        EXPECT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
        EXPECT_EQ(host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
        // Asked after the pixel type is set, so that the answer belongs to the mode being scanned.
        // An empty answer leaves brightIsOne false.
        CapValue flavor;
        EXPECT_EQ(host.GetCapability(ICAP_PIXELFLAVOR, MSG_GETCURRENT, flavor), TWRC_SUCCESS);
        image.brightIsOne = !flavor.items.empty() && flavor.items[0] == 0;   // chocolate: a bright pixel is a set bit
        EXPECT_EQ(host.Enable(false), TWRC_SUCCESS);
        host.Pump(500, false);
        ReceivedImage received;
        // At 300 dpi a colour frame is 600 x 3 x 450 = 810,000 bytes, far more than the 16 KB
        // buffer, so it has to arrive in many pieces.
        if (host.MemoryTransfer(16 * 1024, false, received) == TWRC_XFERDONE) {
            image.width = int(received.info.ImageWidth);
            image.height = int(received.info.ImageLength);
            image.bytesPerLine = received.bytesPerLine;
            image.rows = received.pixels;
        }
        TW_UINT16 pending = 0;
        EXPECT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
        EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
        EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
        host.CloseManager();
        return image;
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    std::unique_ptr<ScanRig> rig = MakeScanRig();
    std::unique_ptr<sim::SimulatedScanner> scanner;
};

TEST_P(ScanMatchesPreview, ScannedFrameIsTheViewOfThePreview)
{
    const Setting& setting = std::get<0>(GetParam());
    const int dpi = std::get<1>(GetParam());
    BoxCloser boxes;
    UScanJob job = WriteJob(setting);
    const view_of_glass::Scanned image = Scan(setting.pixelType, dpi);
    // Line art comes in whole bytes.
    const int width = kPictureWidth * dpi / kPictureDpi;
    // At 150 dpi the width is 600 * 150 / 300 = 300 pixels, and line art drops to 296, the next
    // lower multiple of 8. At 300 dpi 600 is already a multiple of 8.
    ASSERT_EQ(image.width, setting.pixelType == TWPT_BW ? width / 8 * 8 : width);
    ASSERT_EQ(image.height, kPictureHeight * dpi / kPictureDpi);
    EXPECT_TRUE(boxes.Texts().empty());
    // Guards the indexing below, which would read past the end of an empty list.
    ASSERT_FALSE(scanner->Windows().empty());
    EXPECT_EQ(scanner->Windows()[0].left, kGlassAt);
    EXPECT_EQ(scanner->Windows()[0].top, kGlassAt);

    // The view of the preview in the job's mode through the job's tables.
    job.ScanMode = setting.pixelType == TWPT_RGB ? kModeRgb : setting.pixelType == TWPT_GRAY ? kModeGray : kModeLineart;
    // Built after ScanMode is set, since the view is made from the job as it stands here.
    const view_of_glass::JobView view(job);
    // Refers to the view instead of copying it, so the view must outlive this object.
    const view_of_glass::ViewOutput output = std::cref(view);
    // Must match the glass set up in SetUp in picture, place and resolution, or the comparison
    // reads other samples than the scanner did.
    sim::Glass glass;
    glass.picture = Picture();
    glass.left = glass.top = kGlassAt;
    glass.dpi = kPictureDpi;
    std::string report;
    EXPECT_EQ(view_of_glass::Mismatches(glass, kGlassAt, kGlassAt, uint32_t(dpi), image, output, report), 0)
        << setting.name << " at " << dpi << " dpi:\n" << report;
}

// Thirteen settings at two resolutions give 26 tests. At 300 dpi a scanned pixel matches a picture
// pixel in size; at 150 dpi it spans two each way.
INSTANTIATE_TEST_SUITE_P(Settings, ScanMatchesPreview,
                         ::testing::Combine(::testing::ValuesIn(kSettings), ::testing::Values(150, 300)), Name);

}  // namespace
