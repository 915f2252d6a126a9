// The link test's interface panel and port list, by the driver
// configuration. Runs as Windows 95, where the configured card decides the
// interface (elsewhere the scanner is a Still Image device).
#include <aspi_test_setup.h>

#include "local_texts.h"
#include "scanner.h"
#include "scanner_test.h"
#include "support/support.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

VESK_ASPI_TEST_PROGRAM();

namespace {

// The control number of the combo box that lists the port addresses.
constexpr int kPortList = 3280;

const char LocalTexts[] = "DlgTextAuto Automatic\n";

// TestOsClass takes no argument, so each case passes its system class through this variable, set
// before the dialog is built.
int osClass = kOsWin95;
int TestOsClass()
{
    return osClass;
}

class LinkPanel : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(texts.Loaded());
        previousQuery = UDlgScannerTest::SetOsClassQuery(TestOsClass);
    }
    // Runs after a skipped SetUp too, with previousQuery still null. Deleting the driver's ini
    // file keeps the last case's settings from reaching a later test.
    void TearDown() override
    {
        UDlgScannerTest::SetOsClassQuery(previousQuery);
        DeleteFileA(UScanner().GetDriverIniPath().c_str());
    }
    LocalTextsFile texts{LocalTexts};
    UDlgScannerTest::OsClassQuery previousQuery = nullptr;
};

// The interface panel and its port list, by the driver configuration.
TEST_F(LinkPanel, PanelAndPortListFollowTheInterface)
{
    // Ports are stored as text but listed in hexadecimal: 784 is 0x310, entry 3, and 704 is 0x2C0,
    // entry 5 because Automatic takes entry 0. The unlisted 123 and the value 0 both select
    // Automatic. The parallel interface has an empty list, for which the combo box reports -1 as
    // its selection.
    struct Case {
        const char* peripheral;
        const char* card;
        const char* port;
        int osClassValue;
        bool panel;
        std::vector<std::string> entries;
        int selected;
    } cases[] = {
        {"VESKEPP", "KRV-ZR25", "0x310", kOsNt5, true, {}, -1},
        {"VESKSCSI", "KRV-ZR25", "784", kOsWin95, false, {"280", "290", "300", "310", "330", "340", "348", "350"}, 3},
        {"VESKSCSI", "KRV-ZR27", "704", kOsWin95, false, {"Automatic", "220", "240", "280", "2A0", "2C0", "300", "320", "340"}, 5},
        {"VESKSCSI", "KRV-ZR27", "123", kOsWin95, false, {"Automatic", "220", "240", "280", "2A0", "2C0", "300", "320", "340"}, 0},
        {"VESKSCSI", "KRV-ZR27", "0", kOsWin32s, true, {"Automatic", "220", "240", "280", "2A0", "2C0", "300", "320", "340"}, 0},
    };
    for (const Case& c : cases) {
        osClass = c.osClassValue;
        const std::string ini = UScanner().GetDriverIniPath();
        // The three settings are written before the dialog is built, so that it finds this case's
        // configuration and not the previous one.
        WritePrivateProfileStringA("VESK_DRIVERS", "PeripheralType", c.peripheral, ini.c_str());
        WritePrivateProfileStringA("VESK_SCSI", "InterfaceType", c.card, ini.c_str());
        WritePrivateProfileStringA("VESK_SCSI", "PortAddress", c.port, ini.c_str());
        UDlgScannerTest dialog(nullptr);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.IsPanelShown(), c.panel) << c.peripheral << " " << c.card;
        const HWND list = GetDlgItem(dialog.GetHandle(), kPortList);
        std::vector<std::string> entries;
        const int count = int(SendMessageA(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // CB_GETLBTEXT is given no buffer size, so the buffer must hold the longest entry;
            // Automatic needs 10 bytes with its terminator.
            char text[32] = {};
            SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            entries.push_back(text);
        }
        // Comparing the whole list checks the order as well as the entries, which the selected
        // index below depends on.
        EXPECT_EQ(entries, c.entries) << c.card;
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), c.selected) << c.card << " " << c.port;
    }
}

} // namespace
