#include "scan_settings_ids.h"
#include "scan_settings_owners.h"

#include <vector>

namespace {

using namespace scan_settings_test;

// The job values each owner copies in and back.
struct OwnerCase {
    const char* name;
    std::function<void(UScanJob&)> prepare;
    std::function<bool(UScanJob&, const Driver&)> run;
    // Checks the opening values, then changes something.
    Driver change;
    std::function<std::vector<int32_t>(const UScanJob&)> fields;
    std::vector<int32_t> afterOk;
};

const TRect kArea(0, 0, 10200, 14040);

std::vector<OwnerCase> OwnerCases()
{
    return {
        {"focus", [](UScanJob& j) { j.DocFocus = 1; }, EditFocus,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_FOCUS_ON));
             Click(d, IDC_FOCUS_OFF);
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.DocFocus}; }, {0}},
        {"lens", [](UScanJob& j) { j.LensControl = 1063; }, EditLensControl,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_LENS_LOW));
             EXPECT_FALSE(Checked(d, IDC_LENS_AUTO));
             Click(d, IDC_LENS_AUTO);
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.LensControl}; }, {1061}},
        {"lamp",
         [](UScanJob& j) {
             j.AutoLampDensity = 1;
             j.ScanLampDensity = 20;
         },
         EditLampDensity,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_LAMP_AUTO));
             EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "20");
             Click(d, IDC_LAMP_AUTO);
             Type(d, IDC_LAMP_EDIT, "-35");
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.AutoLampDensity, j.ScanLampDensity}; }, {0, -35}},
        {"descreen",
         [](UScanJob& j) {
             j.DescreenID = 1468;
             j.CustomDescreenLpi = ValueTriple(60, 120, 200);
         },
         EditCustomDescreen,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_DSCN_RADIO1 + 1));
             EXPECT_EQ(Text(d, IDC_DSCN_EDIT1 + 2), "200");
             Type(d, IDC_DSCN_EDIT1 + 2, "150");
         },
         [](const UScanJob& j) {
             return std::vector<int32_t>{j.DescreenID, j.CustomDescreenLpi.values[0], j.CustomDescreenLpi.values[1],
                                         j.CustomDescreenLpi.values[2]};
         },
         {1469, 60, 120, 150}},
        {"resolution",
         [](UScanJob& j) {
             j.ResolutionID = 1306;
             j.CustomResDPI = ValueTriple(100, 200, 300);
         },
         [](UScanJob& j, const Driver& drive) { return EditCustomResolution(j, 1200, drive); },
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_CUSDPI_RADIO1));
             Type(d, IDC_CUSDPI_EDIT1 + 1, "800");
         },
         [](const UScanJob& j) {
             return std::vector<int32_t>{j.ResolutionID, j.CustomResDPI.values[0], j.CustomResDPI.values[1],
                                         j.CustomResDPI.values[2]};
         },
         {1307, 100, 800, 300}},
        {"unsharp masking",
         [](UScanJob& j) {
             j.FilterID = 1491;
             j.UsmWeight = 50;
         },
         EditUnsharpMask,
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_USM_HIGH + 1));
             EXPECT_FALSE(Enabled(d, IDC_USM_EDIT));
             Click(d, IDC_USM_CUSTOM);
             Type(d, IDC_USM_EDIT, "120");
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.FilterID, j.UsmWeight}; }, {1493, 120}},
        {"special scan mode", [](UScanJob& j) { j.ScanMode = 1248; },
         [](UScanJob& j, const Driver& drive) { return EditColorModeOption(j, false, drive); },
         [](HWND d) {
             EXPECT_TRUE(Checked(d, IDC_MODE_FIRST + 1));
             Click(d, IDC_MODE_FIRST + 3);
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.ScanMode}; }, {1250}},
        {"rotation and flip", [](UScanJob& j) { j.FlipRotateID = 1873; }, EditFlipRotate,
         [](HWND d) {
             // The cell of 1874 is the middle row's left one (placeholder 3363).
             RECT cell;
             GetWindowRect(GetDlgItem(d, 3363), &cell);
             MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&cell), 2);
             SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
         },
         [](const UScanJob& j) { return std::vector<int32_t>{j.FlipRotateID}; }, {1874}},
        {"numeric frame",
         [](UScanJob& j) {
             j.ScanRect = TRect(1200, 2400, 3600, 4800);
             j.Rotation = 30.0f;
         },
         [](UScanJob& j, const Driver& drive) { return EditFrameByNumbers(j, kArea, 0, drive); },
         [](HWND d) {
             EXPECT_EQ(Text(d, IDC_NUM_X), "1.000");
             EXPECT_EQ(Text(d, IDC_NUM_HEIGHT), "2.000");
             EXPECT_EQ(Text(d, IDC_NUM_ANGLE), "30.00");
             Type(d, IDC_NUM_X, "2.5");
             Type(d, IDC_NUM_ANGLE, "45");
         },
         [](const UScanJob& j) {
             return std::vector<int32_t>{j.ScanRect.left, j.ScanRect.top, j.ScanRect.right, j.ScanRect.bottom,
                                         int32_t(j.Rotation)};
         },
         {3000, 2400, 5400, 4800, 45}},
    };
}

class OwnerProtocol : public ShippedTexts {};

TEST_F(OwnerProtocol, OkStoresTheChangeCancelAndCloseBoxKeepTheJob)
{
    TestMainFrame frame;
    for (const OwnerCase& c : OwnerCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::pair<const char*, std::function<void(HWND)>>> endings = {
            {"OK", [](HWND d) { Command(d, 22000); }},
            {"Cancel", [](HWND d) { Command(d, 22001); }},
            {"close box", [](HWND d) { Close(d); }},
        };
        for (const auto& [how, end] : endings) {
            SCOPED_TRACE(how);
            UScanJob job;
            c.prepare(job);
            frame.job = &job;
            const std::vector<int32_t> before = c.fields(job);
            const bool stored = c.run(job, [&](HWND d) {
                c.change(d);
                end(d);
            });
            const bool ok = std::string(how) == "OK";
            EXPECT_EQ(stored, ok);
            EXPECT_EQ(c.fields(job), ok ? c.afterOk : before);
        }
    }
    frame.job = nullptr;
}

class SettingDialogs : public ShippedTexts {};

TEST_F(SettingDialogs, LampClampsTypedAndOwnerValues)
{
    UScanJob job;
    job.AutoLampDensity = 0;
    job.ScanLampDensity = 250;  // a hand-edited value
    EXPECT_TRUE(EditLampDensity(job, [](HWND d) {
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "100");
        EXPECT_EQ(GetScrollPos(GetDlgItem(d, IDC_LAMP_SCROLL), SB_CTL), 200);
        Type(d, IDC_LAMP_EDIT, "-");
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "-");
        EXPECT_EQ(GetScrollPos(GetDlgItem(d, IDC_LAMP_SCROLL), SB_CTL), 100);
        Type(d, IDC_LAMP_EDIT, "250");
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "100");
        EXPECT_EQ(GetScrollPos(GetDlgItem(d, IDC_LAMP_SCROLL), SB_CTL), 200);
        Command(d, 22000);
    }));
    EXPECT_EQ(job.ScanLampDensity, 100);

    // Digits beyond the int32 range saturate instead of wrapping into range.
    EXPECT_TRUE(EditLampDensity(job, [](HWND d) {
        Paste(d, IDC_LAMP_EDIT, "4294967246");
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "100");
        Paste(d, IDC_LAMP_EDIT, "-4294967246");
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "-100");
        Command(d, 22000);
    }));
    EXPECT_EQ(job.ScanLampDensity, -100);
}

TEST_F(SettingDialogs, LampScrollBarAndAutomaticSwitch)
{
    UScanJob job;
    job.AutoLampDensity = 1;
    job.ScanLampDensity = -40;
    EXPECT_TRUE(EditLampDensity(job, [](HWND d) {
        EXPECT_FALSE(Enabled(d, IDC_LAMP_SCROLL));
        EXPECT_FALSE(Enabled(d, IDC_LAMP_EDIT));
        Click(d, IDC_LAMP_AUTO);
        EXPECT_TRUE(Enabled(d, IDC_LAMP_SCROLL));
        EXPECT_TRUE(Enabled(d, IDC_LAMP_EDIT));
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "-40");
        HWND bar = GetDlgItem(d, IDC_LAMP_SCROLL);
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(bar));
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "-29");
        Command(d, 22000);
    }));
    EXPECT_EQ(job.AutoLampDensity, 0);
    EXPECT_EQ(job.ScanLampDensity, -29);
}

TEST_F(SettingDialogs, LensCodeOutsideTheThreeOpensOnAutomatic)
{
    for (int32_t code : {1064, 1000, 0}) {
        UScanJob job;
        job.LensControl = code;
        EXPECT_TRUE(EditLensControl(job, [](HWND d) {
            EXPECT_TRUE(Checked(d, IDC_LENS_AUTO));
            Command(d, 22000);
        }));
        EXPECT_EQ(job.LensControl, 1061) << code;
    }
}

TEST_F(SettingDialogs, FocusAndLensCaptionsAndHelp)
{
    UScanJob job;
    EXPECT_FALSE(EditFocus(job, [this](HWND d) {
        char caption[64];
        GetWindowTextA(d, caption, sizeof caption);
        EXPECT_EQ(std::string(caption), Localised(24801));
        EXPECT_TRUE(Enabled(d, 22003));
        Command(d, 22001);
    }));
    EXPECT_FALSE(EditLensControl(job, [this](HWND d) {
        char caption[64];
        GetWindowTextA(d, caption, sizeof caption);
        EXPECT_EQ(std::string(caption), Localised(22200));
        EXPECT_EQ(Text(d, IDC_LENS_HIGH), Localised(22203));
        Command(d, 22001);
    }));
}

TEST_F(SettingDialogs, InformationShowsTheSerialNumberOnlyWhenKnown)
{
    for (const char* serial : {"", "00A1B2C3D4E5F607"}) {
        UDlgInfo dialog(nullptr, 312);
        dialog.manufacturer = "Vesk";
        dialog.model = "Model 20";
        dialog.firmware = "1.07";
        dialog.driver = "4.0.2";
        dialog.deviceManager = "VESKASPI";
        dialog.maxScanSize = "8.500/11.700 inch";
        dialog.maxResolution = "2400 dpi";
        dialog.scanModes = "B/W\nGray\n1 Pass";
        dialog.serialNumber = serial;
        const bool known = *serial != 0;
        EXPECT_EQ(RunModal(dialog, [&](HWND d) {
            EXPECT_EQ(Text(d, 3300), "Vesk");
            EXPECT_EQ(Text(d, 3301), "Model 20");
            EXPECT_EQ(Text(d, 3303), "4.0.2");
            EXPECT_EQ(Text(d, 3304), "VESKASPI");
            EXPECT_EQ(Text(d, 3307), "B/W\nGray\n1 Pass");
            EXPECT_EQ(Visible(d, IDC_INFO_SERIAL), known);
            EXPECT_EQ(Visible(d, IDC_INFO_SERIAL_LABEL), known);
            if (known)
                EXPECT_EQ(Text(d, IDC_INFO_SERIAL), serial);
            Command(d, 22000);
        }), IDOK);
    }
}

TEST(ParseLeadingInt, SignDigitsAndSaturation)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0},          {"-", 0},           {"12x", 12},          {"-7", -7},
                 {"+5", 5},        {"2147483647", INT32_MAX}, {"99999999999999999999", INT32_MAX},
                 {"-2147483648", INT32_MIN}, {"-99999999999999", INT32_MIN}, {"x5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;
}

} // namespace
