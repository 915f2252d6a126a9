// The link test where the data source shows it: a scanner that does not
// answer when a host opens the source. Test host, source manager,
// velora32.ds, KEMRA32.DLL, the Still Image stand-in and the simulated
// scanner; the dialog is worked from a second thread as a user would.
#include <sim/simulated_scanner.h>

#include "modal_dialog_driver.h"
#include "scan_rig.h"
#include "twain_host.h"
#include "windows_files.h"
#include "wine_test_setup.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
constexpr int kTest = 22009;
constexpr int kExit = 22015;
constexpr int kStatus = 3277;
constexpr int kModel = 3270;

class SourceLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(rig->Ready());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        std::ofstream(local.path, std::ios::binary | std::ios::trunc)
            << "DlgSearchScanner Searching\nMsgLinkSuccessful Link ok\nMsgLinkFail Link failed\n";
        DeleteFileA(settings.path.c_str());
        rig->DetachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
    }
    void TearDown() override
    {
        if (rig)
            rig->DetachAll();
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    std::unique_ptr<ScanRig> rig = MakeScanRig();
    std::unique_ptr<sim::SimulatedScanner> scanner;
};

// The scanner comes while the link test is up: Test finds it, Exit retries
// the open, and the source scans.
TEST_F(SourceLinkTest, OpenRetriesAfterAGoodLink)
{
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    std::string status, model;
    {
        ModalDialogDriver linkTest(kTest, [&](HWND dialog) {
            rig->Attach(scanner.get());
            ModalDialogDriver::Click(dialog, kTest);
            status = ModalDialogDriver::Text(dialog, kStatus);
            model = ModalDialogDriver::Text(dialog, kModel);
            ModalDialogDriver::PostClick(dialog, kExit);
        });
        ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
        EXPECT_TRUE(linkTest.Ran());
    }
    EXPECT_EQ(status, "Link ok");
    EXPECT_EQ(model, "Dorvan D-52");

    ASSERT_EQ(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
    host.Pump(500, false);
    ReceivedImage received;
    EXPECT_EQ(host.MemoryTransfer(64 * 1024, false, received), TWRC_XFERDONE);
    EXPECT_GT(received.info.ImageWidth, 0);
}

// Exit before any Test: the open fails.
TEST_F(SourceLinkTest, ExitWithoutALinkFailsTheOpen)
{
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ModalDialogDriver linkTest(kTest, [&](HWND dialog) { ModalDialogDriver::PostClick(dialog, kExit); });
    EXPECT_NE(host.OpenSource(kVeloraName), TWRC_SUCCESS);
}

// A host of the layout kind: a scanner that does not answer fails the
// open at once, without the link test (were it shown, Exit would end it).
int linkTestsShown = 0;

LRESULT CALLBACK ExitLinkTest(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG && GetDlgItem(call->hwnd, kTest)) {
        ++linkTestsShown;
        ModalDialogDriver::PostClick(call->hwnd, kExit);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(SourceLinkTest, LayoutHostFailsTheOpenWithoutTheLinkTest)
{
    TwainHost host;
    std::strcpy(host.identity().Manufacturer, "Brevanta");
    std::strcpy(host.identity().ProductFamily, "Send2Sheet");
    std::strcpy(host.identity().ProductName, "FolioDock");
    ASSERT_TRUE(host.OpenManager());
    linkTestsShown = 0;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, ExitLinkTest, nullptr, GetCurrentThreadId());
    EXPECT_NE(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(linkTestsShown, 0);
}

} // namespace
