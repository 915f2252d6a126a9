// The colour-management set-up on the fake scanner with the real colour
// library: the messages of each missing piece, the profiles it finds and the
// printer-profile menus it builds by maker.
#include "frame_fixture.h"

#include "color_setup_fixture.h"
#include "colour_header.h"
#include "image/image.h"
#include "jobs/job_manager.h"

#include <fstream>

namespace {

using namespace color_setup;

// The tests drive InitColorManagement on an opened main frame, after copying the library's files
// and filling a profile folder, and then read back the message boxes, the status box's records,
// the profile indexes and the two printer menus. A profile's index counts within its own device
// class in file name order, which is why the file names matter. The last two tests go on to use
// the profiles found, on an image and on the preview. Several results are process-wide statics, so
// the fixture resets them before and after a test.
constexpr char kSetupTexts[] =
    "MsgKCMSNotInstall no engine files\n"
    "MsgMatchNotInstall no colour management\n"
    "MsgInputProfileNotFound no input profile\n"
    "MsgDisplayProfileNotFound no monitor profile\n"
    "MsgMatchNotInitialize not initialised\n"
    "GenericRGBDevice Generic RGB\n"
    "GenericCMYKDevice Generic CMYK\n";
// Serves both as the fake scanner's display name and as the model in two of the three scanner
// profiles, so the set-up can tell them from the first one, whose model differs.
constexpr char kScannerName[] = "Nuvra 5800S";

// One item of a menu: its id (0 for a separator, -1 for a sub-menu), its text
// and, for a sub-menu, its items.
struct Item {
    int id;
    std::string text;
    std::vector<Item> items;
    bool operator==(const Item&) const = default;
};

// Flattens a live menu into values that can be compared whole, calling itself for sub-menus.
// GetMenuItemID has no usable id for an item that opens a sub-menu, so GetSubMenu is asked first
// and -1 is stored instead. Texts are cut at 127 characters.
std::vector<Item> Items(HMENU menu)
{
    std::vector<Item> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[128] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        if (HMENU sub = GetSubMenu(menu, i))
            items.push_back({-1, text, Items(sub)});
        else
            items.push_back({int(GetMenuItemID(menu, i)), text, {}});
    }
    return items;
}

// GoogleTest finds this by the argument's type when a comparison fails; PrintToString leads back
// here for nested items.
void PrintTo(const Item& item, std::ostream* os)
{
    *os << item.id << " \"" << item.text << "\"";
    if (!item.items.empty())
        *os << " " << ::testing::PrintToString(item.items);
}

class ColorSetup : public MainFrameTest {
protected:
    // The texts are appended before Open, so they are in the file whenever the frame reads it.
    // Boxes and status texts are cleared last, which leaves the tests with what the colour set-up
    // itself produces.
    void SetUp() override
    {
        MainFrameTest::SetUp();
        std::ofstream(local.path, std::ios::binary | std::ios::app) << kSetupTexts;
        ForgetSetup();
        fake.scanner.displayName = kScannerName;
        fake.scanner.ready = true;  // the transparency unit answers
        frame = Open();
        ASSERT_NE(frame, nullptr);
        Boxes().clear();
        fake.dialogState.statusTexts.clear();
    }
    void TearDown() override
    {
        // SetUp may have stopped before there was a frame, and TearDown still runs then. The
        // session is closed while the frame exists, and the library's files go afterwards because
        // Windows does not delete a DLL that is still loaded.
        if (frame && frame->colorMatch)
            frame->colorMatch->Close();
        MainFrameTest::TearDown();
        library.Remove();
        profiles.Clear();
        ForgetSetup();
    }
    std::vector<Profile> WithPrinters(std::vector<Profile> extra)
    {
        std::vector<Profile> all = BaseProfiles(kScannerName);
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    UVeloraControl* frame = nullptr;
    LibraryFiles library;
    ProfileFolder profiles;
};

// One way for the set-up to fail: a library file or a profile is missing. A null name leaves
// nothing out.
struct FailureCase {
    const char* name;
    const char* leftOutFile;  // of the library's files
    const char* leftOutProfile;
    bool unitReady;
    const char* message;
};

void PrintTo(const FailureCase& k, std::ostream* os)
{
    *os << k.name;
}

class ColorSetupFailure : public ColorSetup, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ColorSetupFailure, ShowsItsMessageAndClosesTheSession)
{
    const FailureCase& k = GetParam();
    fake.scanner.ready = k.unitReady;
    ASSERT_TRUE(library.Install(k.leftOutFile));
    std::vector<Profile> all = BaseProfiles(kScannerName);
    // The null check has to come first, since comparing a std::string with a null pointer is
    // undefined.
    std::erase_if(all, [&](const Profile& p) { return k.leftOutProfile && p.file == k.leftOutProfile; });
    ASSERT_TRUE(profiles.Fill(all));
    EXPECT_FALSE(frame->InitColorManagement());
    // Comparing the whole list also proves that no second message follows the first.
    EXPECT_EQ(Boxes(), std::vector<std::string>{k.message});
    EXPECT_FALSE(UVeloraControl::ColorManagementReady);
    EXPECT_FALSE(frame->colorMatch->IsOpen());
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);
    EXPECT_EQ(fake.dialogState.statusTexts, std::vector<int>{21058});
}

// With the unit off, the film profile is not required, so the reflective case can fail for its own
// reason alone. The last case turns the unit on and removes just the film profile. The lambda's
// names become part of the test names, where GoogleTest does not accept spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorSetupFailure,
    ::testing::Values(FailureCase{"NoLibrary", "QEXSP_32.DLL", nullptr, true, "no colour management"},
                      FailureCase{"NoEngineFiles", "kpsys32.dll", nullptr, true, "no engine files"},
                      FailureCase{"NoMonitorProfile", nullptr, "mon_b_p22.icm", true, "no monitor profile"},
                      FailureCase{"NoReflectiveProfile", nullptr, "scn_b_reflective.icm", false, "no input profile"},
                      FailureCase{"UnitWithoutFilmProfile", nullptr, "scn_c_film.icm", true, "no input profile"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ColorSetup, FindsTheProfilesAndSortsThePrintersByMaker)
{
    ASSERT_TRUE(library.Install());
    // Printer list indexes follow the file names: 0 to 4.
    ASSERT_TRUE(profiles.Fill(WithPrinters({
        {"prt_1.icm", kRgb, "prtr", "Canon Inc.", "Photo", "Canon Photo RGB"},
        {"prt_2.icm", kCmyk, "prtr", "Hewlett-Packard Company", "Proof", "HP CMYK Proof"},
        {"prt_3.icm", kRgb, "prtr", "epson seiko", "Stylus", "Epson Stylus RGB"},
        {"prt_4.icm", kCmyk, "prtr", "Acme Print", "Press", "Medium GCR 280 UCR CMYK"},
        {"prt_5.icm", kCmyk, "prtr", "CANON", "Laser", "Canon CMYK"},
    })));
    ASSERT_TRUE(frame->InitColorManagement());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(UVeloraControl::ColorManagementReady);
    EXPECT_TRUE(frame->colorMatch->IsOpen());
    // mon_a_other is monitor 0 and mon_b_p22 is monitor 1. In the same way the scanner files a, b
    // and c are 0, 1 and 2, so reflective is 1 and film is 2.
    EXPECT_EQ(frame->monitorProfile.GetIndex(), 1);
    EXPECT_TRUE(UVeloraControl::SrgbAvailable);
    EXPECT_EQ(frame->srgbProfile.GetIndex(), 0);
    EXPECT_EQ(frame->reflectiveInputProfile.GetIndex(), 1);
    EXPECT_EQ(frame->transparencyInputProfile.GetIndex(), 2);
    // prt_4.icm, the profile described as Medium GCR 280 UCR CMYK, is the fourth printer file,
    // hence index 3.
    EXPECT_EQ(UVeloraControl::DefaultCmykProfileIndex, 3);

    // An item's id is 1523 plus the printer's index in the list shared by both menus: prt_3 has
    // index 2 and gets 1525. Makers are matched without regard to case, so "epson seiko" lands
    // under EPSON and "CANON" under Canon, while Acme falls to "others". Canon comes before
    // Hewlett-Packard although prt_2 precedes prt_5, so the sub-menus do not follow file order.
    const std::vector<Item> rgb = {
        {1522, "Generic RGB", {}},
        {0, "", {}},
        {-1, "Canon", {{1523, "Canon Photo RGB", {}}}},
        {-1, "EPSON", {{1525, "Epson Stylus RGB", {}}}},
    };
    EXPECT_EQ(Items(frame->rgbProfileMenu), rgb);
    const std::vector<Item> cmyk = {
        {1521, "Generic CMYK", {}},
        {0, "", {}},
        {-1, "Canon", {{1527, "Canon CMYK", {}}}},
        {-1, "Hewlett-Packard", {{1524, "HP CMYK Proof", {}}}},
        {-1, "others", {{1526, "Medium GCR 280 UCR CMYK", {}}}},
    };
    EXPECT_EQ(Items(frame->cmykProfileMenu), cmyk);

    // The bar comes on once the profiles are counted and ends full.
    const std::vector<int>& bar = fake.dialogState.progress;
    ASSERT_GE(bar.size(), 3u);
    EXPECT_EQ(bar[0], -1);
    EXPECT_EQ(bar[1], -2);
    EXPECT_EQ(bar.back(), 100);
    // The first two entries, -1 and -2, are falling, so the check for a rising bar starts at the
    // third.
    EXPECT_TRUE(std::is_sorted(bar.begin() + 2, bar.end()));
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);

    // A job's stored profiles are found in the menus by their descriptions.
    UScanJob* job = frame->GetCurrentJob();
    // Maker and model fit none of the profiles and the index is cleared, which leaves the
    // description as the one thing that can find the right entry.
    for (ColorProfileInfo* p : {&job->RGBPrinterProfile, &job->CMYKPrinterProfile}) {
        p->SetManufacturer("maker");
        p->SetModel("model");
        p->SetIndex(-1);
    }
    job->RGBPrinterProfile.SetDescription("Epson Stylus RGB");
    job->CMYKPrinterProfile.SetDescription("HP CMYK Proof");
    job->ResolveProfileMenuIndexes();
    EXPECT_EQ(job->RGBPrinterProfile.GetIndex(), 2);
    EXPECT_EQ(job->CMYKPrinterProfile.GetIndex(), 1);

    // A closed session is opened again without a second search.
    frame->colorMatch->Close();
    HMENU menu = frame->rgbProfileMenu;
    // The reference bar above names this same vector, so its checks must stay ahead of this call.
    fake.dialogState.progress.clear();
    ASSERT_TRUE(frame->InitColorManagement());
    EXPECT_TRUE(frame->colorMatch->IsOpen());
    EXPECT_EQ(frame->rgbProfileMenu, menu);
    // A lone -1 and the unchanged menu handle show that the profiles were not counted or the menus
    // built a second time.
    EXPECT_EQ(fake.dialogState.progress, std::vector<int>{-1});
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ColorSetup, WithoutPrinterProfilesOnlyTheGenericRgbItemStays)
{
    // The frame is already open here, so the set-up must ask for the unit's state when it runs,
    // not rely on what held at opening.
    fake.scanner.ready = false;  // no transparency unit: no film profile needed
    ASSERT_TRUE(library.Install());
    std::vector<Profile> all = BaseProfiles(kScannerName);
    // Drops scn_c_film.icm, which BaseProfiles lists last.
    all.pop_back();
    ASSERT_TRUE(profiles.Fill(all));
    ASSERT_TRUE(frame->InitColorManagement());
    EXPECT_EQ(frame->transparencyInputProfile.GetIndex(), -1);
    EXPECT_EQ(Items(frame->rgbProfileMenu), (std::vector<Item>{{1522, "Generic RGB", {}}}));
    // The CMYK menu has no generic item either, and the default index keeps the value ForgetSetup
    // gave it.
    EXPECT_EQ(GetMenuItemCount(frame->cmykProfileMenu), 0);
    EXPECT_EQ(UVeloraControl::DefaultCmykProfileIndex, -3);
}

TEST_F(ColorSetup, PrinterIdsPastTheRangeStayOutOfTheMenus)
{
    ASSERT_TRUE(library.Install());
    // 200 RGB printers of one maker: indexes 0-197 give ids up to 1720.
    std::vector<Profile> printers;
    // The zero-padded numbers make name order equal to number order, so prt_197 really has index
    // 197 and id 1523 + 197 = 1720. The last two printers would need 1721 and 1722 and are left
    // out.
    for (int i = 0; i < 200; ++i) {
        char name[32], text[32];
        std::snprintf(name, sizeof name, "prt_%03d.icm", i);
        std::snprintf(text, sizeof text, "Lexmark %03d", i);
        printers.push_back({name, kRgb, "prtr", "Lexmark", "Jet", text});
    }
    ASSERT_TRUE(profiles.Fill(WithPrinters(printers)));
    ASSERT_TRUE(frame->InitColorManagement());
    const std::vector<Item> rgb = Items(frame->rgbProfileMenu);
    // Generic item, separator and one maker. The sizes are asserted because the lines below index
    // into the lists.
    ASSERT_EQ(rgb.size(), 3u);
    ASSERT_EQ(rgb[2].text, "Lexmark");
    ASSERT_EQ(rgb[2].items.size(), 198u);
    EXPECT_EQ(rgb[2].items.back().id, 1720);
    EXPECT_EQ(rgb[2].items.back().text, "Lexmark 197");
}

TEST_F(ColorSetup, ImageIsMatchedInPlace)
{
    fake.scanner.ready = false;
    ASSERT_TRUE(library.Install());
    ASSERT_TRUE(profiles.Fill(BaseProfiles(kScannerName)));
    ASSERT_TRUE(frame->InitColorManagement());
    UScanJob* job = frame->GetCurrentJob();
    job->ScanMode = kModeRgb;
    // With no printer profile chosen, the expected conversion goes straight from the scanner's
    // profile to the monitor's.
    job->RGBPrinterProfile.SetIndex(-1);

    const RawImageHeader header = ColourHeader(16, 16, 100);
    UImage image;
    EXPECT_FALSE(frame->ColorMatchImage(image, job, false));  // no pixels yet
    ASSERT_TRUE(image.Create(header));
    std::vector<uint8_t> bytes(16 * 16 * 3);
    // 37 shares no factor with 256, so any 256 consecutive bytes take each value once and the
    // transform sees the full range in a simple pattern.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 % 256);
    ASSERT_TRUE(image.WriteLines(0, bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(frame->ColorMatchImage(image, job, false));

    // The same bytes through the library's transform from the input to the monitor profile.
    ASSERT_TRUE(frame->colorMatch->CreateTransform(0, frame->reflectiveInputProfile.GetIndex(),
                                                   frame->monitorProfile.GetIndex(), -1, -1));
    // Converts the test's own copy in place, after the frame has finished with the image, so the
    // two results come from separate runs over equal input.
    ASSERT_TRUE(frame->colorMatch->ApplyTransform(uint32_t(bytes.size()), 1, 1, 1, 1, bytes.data(), bytes.data()));
    std::vector<uint8_t> matched(bytes.size());
    ASSERT_TRUE(image.ReadLines(0, matched.data(), uint32_t(matched.size())));
    EXPECT_EQ(matched, bytes);
}

TEST_F(ColorSetup, CurvesRebuildTheMatchedPreviewOnlyForCmyk)
{
    fake.scanner.ready = false;
    ASSERT_TRUE(library.Install());
    ASSERT_TRUE(profiles.Fill(WithPrinters({{"prt_1.icm", kCmyk, "prtr", "Acme", "Press", "Medium GCR 280 UCR CMYK"}})));
    ASSERT_TRUE(frame->InitColorManagement());
    frame->operatorType = 1942;
    auto* preview = new UImage();
    ASSERT_TRUE(preview->Create(ColourHeader(8, 8, 100)));
    delete frame->SwapPreviewImage(preview, false);

    UScanJob* job = frame->GetCurrentJob();
    // In both modes a call with true rebuilds, and a call with false straight after finds nothing
    // to do. Adding a curve point then makes the call with false rebuild for CMYK but not for RGB.
    for (int32_t mode : {kModeRgb, kModeCmyk}) {
        job->ScanMode = mode;
        ColorProfileInfo printer;
        printer.SetIndex(mode == kModeCmyk ? -2 : -1);
        job->SetPrinterProfile(printer);
        ASSERT_TRUE(frame->ApplyColorMatchToPreview(true)) << mode;
        EXPECT_FALSE(frame->ApplyColorMatchToPreview(false)) << mode;
        // The job and its curve are shared by both passes, so the second adds a different point,
        // (64, 100) after (192, 220), to be sure the curve really changes.
        job->RedCurve.AddPoint(mode == kModeCmyk ? 64 : 192, mode == kModeCmyk ? 100 : 220, false);
        EXPECT_EQ(frame->ApplyColorMatchToPreview(false), mode == kModeCmyk) << mode;
    }
}

}  // namespace
