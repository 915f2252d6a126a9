/*
 * Opens the scan-setting dialogs modally and works their controls from a callback that gets the
 * dialog's window. Most tests go through an Edit function, which takes a job, returns true after
 * command 22000 and false after 22001. The job's fields are then compared with what the controls
 * showed. The information dialog is run directly, and the number parser is tested without a
 * window.
 */
#include "scan_settings_ids.h"
#include "scan_settings_owners.h"
#include "scan_settings_texts.h"

#include <vector>

namespace {

using namespace scan_settings_test;

class OwnerProtocol : public ShippedTexts {};

TEST_F(OwnerProtocol, OkStoresTheChangeCancelAndCloseBoxKeepTheJob)
{
    TestMainFrame frame;
    UScanJob job;
    frame.job = &job;
    RunOwnerCases(job);
    // The job is declared after the frame and so destroyed first; clearing the pointer keeps the
    // frame from holding on to it.
    frame.job = nullptr;
}

class SettingDialogs : public ShippedTexts {};

// The value is held to -100..100, and the scroll bar's position is the value plus 100, so 100
// stands at 200. Both the value from the job and the typed one are clamped.
TEST_F(SettingDialogs, LampClampsTypedAndOwnerValues)
{
    UScanJob job;
    job.AutoLampDensity = 0;
    job.ScanLampDensity = 250;  // a hand-edited value
    EXPECT_TRUE(EditLampDensity(job, [](HWND d) {
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "100");
        EXPECT_EQ(GetScrollPos(GetDlgItem(d, IDC_LAMP_SCROLL), SB_CTL), 200);
        // A lone minus sign stays in the field, so that a negative number can be typed at all.
        // Until digits follow it counts as 0, which is position 100.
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
        // 4294967246 is 2^32 - 50. Cut to 32 bits it would become -50, a valid density, so only
        // saturation leads to 100 here and to -100 for the negative text.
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
        // Page down and line down together raise the value by 11, from -40 to -29, and the edit
        // field follows the bar.
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(bar));
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
        EXPECT_EQ(Text(d, IDC_LAMP_EDIT), "-29");
        Command(d, 22000);
    }));
    EXPECT_EQ(job.AutoLampDensity, 0);
    EXPECT_EQ(job.ScanLampDensity, -29);
}

// Confirming without a change still rewrites the job: an unknown code comes back as 1061, the code
// of the automatic setting.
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
        // An empty serial number must hide the label as well as the field.
        const bool known = *serial != 0;
        EXPECT_EQ(RunModal(dialog, [&](HWND d) {
            EXPECT_EQ(Text(d, 3300), "Vesk");
            EXPECT_EQ(Text(d, 3301), "Model 20");
            EXPECT_EQ(Text(d, 3303), "4.0.2");
            EXPECT_EQ(Text(d, 3304), "VESKASPI");
            EXPECT_EQ(Text(d, 3307), "B/W\nGray\n1 Pass");
            EXPECT_EQ(Visible(d, IDC_INFO_SERIAL), known);
            EXPECT_EQ(Visible(d, IDC_INFO_SERIAL_LABEL), known);
            if (known) {
                EXPECT_EQ(Text(d, IDC_INFO_SERIAL), serial);
            }
            Command(d, 22000);
        }), IDOK);
    }
}

// Parsing stops at the first character that is not a digit, and text without leading digits gives
// 0. The twenty nines exceed even 64 bits, so saturation has to happen while the digits are read,
// not in a final cast from a wider type.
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
