// The scanner link test on the real facade and driver library, over the
// Still Image stand-in to simulated scanners, at Wine's default Windows
// version. Modal dialogs are worked from a second thread.
#include <sti_test_setup.h>
#include <sim/simulated_scanner.h>

#include "local.h"
#include "local_texts.h"
#include "modal_dialog_driver.h"
#include "msgbox.h"
#include "scanner.h"
#include "scanner_choice_dialogs.h"
#include "scanner_test.h"
#include "scanner_testing.h"
#include "support/support.h"

#include <dbt.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

VESK_STI_TEST_PROGRAM();

namespace {

using scanner_testing::InstalledFiles;

constexpr char kBuiltDriver[] = "KEMRA32.DLL";
constexpr DWORD kScannerType = StiDeviceTypeScanner << 16;

// Unvalued names count on from the one before, so kFirmware is 3271 and kImageTypes 3276, directly
// below kStatus.
enum : int {
    kModel = 3270, kFirmware, kDriver, kDeviceManager, kResolution, kScanSize, kImageTypes,
    kStatus = 3277,
    kPortList = 3280,
    kSerial = 3283,
    kSerialLabel = 25000,
    kTest = 22009,
    kExit = 22015,
    kScannerList = 3640,
};

// One text per line, the key up to the first blank and the text after it. The tests compare with
// these short texts, so they don't depend on the shipped wording.
const char LocalTexts[] =
    "MsgLinkSuccessful Link ok\n"
    "MsgLinkFail Link failed\n"
    "MsgTestSuccessful Test ok\n"
    "MsgTestFail Test failed\n"
    "MsgUdNotFound Missing %s\n"
    "DlgTestStartUp Ready\n"
    "MenuSettingUnitInch inch\n"
    "PopResolutionDpi dpi\n"
    "DlgTextBW BW\n"
    "DlgTextGray Gray\n"
    "Msg1Pass OnePass\n"
    "Msg3Pass ThreePass\n"
    "DlgTextAuto Automatic\n"
    "MsgError Error\n";

// The number is padded to four digits: 3 gives a name ending in \0003. Scanners attached together
// need different numbers to have different names.
std::wstring InternalName(int n)
{
    wchar_t name[64];
    swprintf(name, 64, L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\%04d", n);
    return name;
}

// Shared by the message box hook, which has no access to the fixture, and the tests. SetUp empties
// it, so a count holds for the current test.
std::vector<std::string>& Boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

// Answers OK without showing anything; a real box would hold up the sent click until someone
// closed it. A null text is kept as an empty string.
int RecordBox(HWND, const char* text, const char*, UINT)
{
    Boxes().push_back(text ? text : "");
    return IDOK;
}

// Read through TestOsClass at the time of the query, so a test can change the system between two
// messages to the same dialog.
int osClass = kOsNt5;
int TestOsClass()
{
    return osClass;
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(sti_test::StandInLoads());
        ASSERT_TRUE(texts.Loaded());
        ASSERT_TRUE(InstalledFiles::Get().Install(kBuiltDriver, kDriverLibraryName));
        // Also marks for TearDown that set-up came this far: after a skip or an earlier failed
        // assertion it is still null and nothing is undone.
        sti = LoadLibraryA(kStiLibrary);
        attach = reinterpret_cast<StiSimAttachFn>(GetProcAddress(sti, "StiSimAttach"));
        detachAll = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(sti, "StiSimDetachAll"));
        ASSERT_TRUE(attach && detachAll);
        // Drops devices left attached by an earlier test in this process, so the scanners found
        // are those the test adds.
        detachAll();
        Boxes().clear();
        previousHook = SetMessageBoxHook(RecordBox);
        osClass = kOsNt5;
        previousQuery = UDlgScannerTest::SetOsClassQuery(TestOsClass);
        UDlgScannerTest::ResetLinkState();
    }
    void TearDown() override
    {
        if (!sti)
            return;
        // Closed while the devices are still attached; detaching comes second.
        UScanner().Close();
        detachAll();
        SetMessageBoxHook(previousHook);
        UDlgScannerTest::SetOsClassQuery(previousQuery);
        // The settings file would otherwise carry over into the next test.
        DeleteFileA(UScanner().GetDriverIniPath().c_str());
    }
    sim::SimulatedScanner& AddScanner(const char* product, int number = 1)
    {
        scanners.push_back(std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct(product)));
        std::wstring description = L"VESK ";
        // Widens character by character, which is enough for the plain ASCII product names used
        // here.
        for (const char* c = product; *c; ++c)
            description += wchar_t(*c);
        attach(kScannerType, InternalName(number).c_str(), L"VESK", description.c_str(), scanners.back().get());
        return *scanners.back();
    }
    // INQUIRY commands serve as the sign that a scanner was opened: none means it was left alone,
    // more than before means it was opened again.
    static size_t Inquiries(const sim::SimulatedScanner& scanner)
    {
        size_t count = 0;
        for (const sim::CdbLogEntry& entry : scanner.Log())
            count += entry.cdb[0] == sim::kOpInquiry;
        return count;
    }
    static std::string Text(const UDlgScannerTest& dialog, int id)
    {
        return ModalDialogDriver::Text(dialog.GetHandle(), id);
    }
    static bool Enabled(const UDlgScannerTest& dialog, int id)
    {
        return IsWindowEnabled(GetDlgItem(dialog.GetHandle(), id)) != FALSE;
    }

    LocalTextsFile texts{LocalTexts};
    HMODULE sti = nullptr;
    StiSimAttachFn attach = nullptr;
    StiSimDetachAllFn detachAll = nullptr;
    std::vector<std::unique_ptr<sim::SimulatedScanner>> scanners;
    MessageBoxHook previousHook = nullptr;
    UDlgScannerTest::OsClassQuery previousQuery = nullptr;
    scanner_testing::InstalledClock installedClock;
};

TEST_F(LinkTest, TestShowsWhatScannerAndDriverReport)
{
    sim::SimulatedScanner& device = AddScanner("Dorvan D-52");
    UDlgScannerTest dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(Text(dialog, kStatus), "Ready");
    EXPECT_FALSE(dialog.IsPanelShown());

    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    EXPECT_EQ(dialog.linkOk, 1);
    EXPECT_EQ(Text(dialog, kStatus), "Link ok");
    // A second facade object sees the scanner the dialog opened, as the state is shared between
    // them. The expected values are thus what the driver itself reports.
    UScanner facade;
    EXPECT_EQ(Text(dialog, kModel), facade.GetProductName());
    EXPECT_EQ(Text(dialog, kFirmware), facade.GetFirmwareText());
    EXPECT_EQ(Text(dialog, kDriver), facade.GetDriverVersionText());
    EXPECT_EQ(Text(dialog, kDeviceManager), facade.GetTransportNameText());
    EXPECT_FALSE(Text(dialog, kDeviceManager).empty());
    // 10200 x 14040 units at 1200: the area's last unit is inside it.
    EXPECT_EQ(Text(dialog, kScanSize), "8.50/11.70 inch");
    EXPECT_EQ(Text(dialog, kResolution), std::to_string(facade.GetMaxResolution(false)) + " dpi");
    EXPECT_EQ(Text(dialog, kImageTypes), "BW\nGray\nOnePass");
    std::string serial;
    // A serial number that is missing or empty must hide both the field and its label.
    const bool hasSerial = facade.GetDeviceIdText(serial) && !serial.empty();
    EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog.GetHandle(), kSerial)) != FALSE, hasSerial);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog.GetHandle(), kSerialLabel)) != FALSE, hasSerial);
    if (hasSerial) {
        EXPECT_EQ(Text(dialog, kSerial), serial);
    }

    // A second Test while the scanner is open opens nothing again.
    const size_t inquiries = Inquiries(device);
    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    EXPECT_EQ(Text(dialog, kStatus), "Link ok");
    EXPECT_EQ(Inquiries(device), inquiries);

    // Closed behind the dialog's back: the next Test opens again.
    facade.Close();
    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    EXPECT_EQ(Text(dialog, kStatus), "Link ok");
    // Compared with greater-than, so the test does not depend on how many INQUIRY commands one
    // opening takes.
    EXPECT_GT(Inquiries(device), inquiries);
}

// The facade binds the driver library once per process: each case in its own test.
TEST_F(LinkTest, MissingDriverLibraryIsReportedWithItsPath)
{
    // Undoes the installation made by SetUp, before the first Test click needs the library.
    InstalledFiles::Get().Remove(kDriverLibraryName);
    UDlgScannerTest dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    EXPECT_EQ(dialog.linkOk, 0);
    EXPECT_EQ(Text(dialog, kStatus), "Link failed");
    ASSERT_EQ(Boxes().size(), 1u);
    // The %s of MsgUdNotFound is replaced by the full path.
    EXPECT_EQ(Boxes()[0], "Missing " + UScanner().GetDriverLibraryPath());
}

// The library is present but no scanner is attached, so the link fails later than with a missing
// library and shows a real dialog, which the message box hook does not catch.
TEST_F(LinkTest, UnreachableScannerShowsTheErrorDialogUntilItComes)
{
    UDlgScannerTest dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    {
        ModalDialogDriver errorDialog(22339, [](HWND box) { ModalDialogDriver::PostClick(box, 22000); });
        ModalDialogDriver::Click(dialog.GetHandle(), kTest);
        EXPECT_TRUE(errorDialog.Ran());
    }
    EXPECT_EQ(dialog.linkOk, 0);
    EXPECT_EQ(Text(dialog, kStatus), "Link failed");
    EXPECT_TRUE(Enabled(dialog, kTest));
    EXPECT_TRUE(Enabled(dialog, kExit));

    // Attached while the dialog stays open: the next click has to find the scanner without a new
    // dialog.
    AddScanner("Dorvan D-52");
    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    EXPECT_EQ(dialog.linkOk, 1);
    EXPECT_EQ(Text(dialog, kStatus), "Link ok");
}

TEST_F(LinkTest, ChoiceAmongSeveralScannersOpensTheChosenOne)
{
    AddScanner("Dorvan D-52", 1);
    AddScanner("Nuvra 2700", 2);
    sim::SimulatedScanner& third = AddScanner("Nuvra 8700S+", 3);
    std::vector<std::string> rows;
    {
        // The list comes up during Create, before any Test click, so the driver must already be
        // waiting.
        ModalDialogDriver choice(kScannerList, [&](HWND box) {
            const int count = int(SendDlgItemMessageA(box, kScannerList, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                char text[128] = {};
                SendDlgItemMessageA(box, kScannerList, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                rows.push_back(text);
            }
            EXPECT_EQ(SendDlgItemMessageA(box, kScannerList, LB_GETCURSEL, 0, 0), 0);
            // Setting the selection by message sends the dialog no notification, so the choice has
            // to be picked up when the click ends the list.
            SendDlgItemMessageA(box, kScannerList, LB_SETCURSEL, 2, 0);
            ModalDialogDriver::PostClick(box, 22000);
        });
        UDlgScannerTest dialog(nullptr);
        ASSERT_TRUE(dialog.Create());
        EXPECT_TRUE(choice.Ran());
        ModalDialogDriver::Click(dialog.GetHandle(), kTest);
        EXPECT_EQ(dialog.linkOk, 1);
    }
    // Read after the block, whose end joins the driver's thread that filled the rows. Rows are
    // numbered from 1 while SelectedIndex counts from 0, so index 2 is row #3.
    EXPECT_EQ(rows, (std::vector<std::string>{"#1  VESK Dorvan D-52", "#2  VESK Nuvra 2700", "#3  VESK Nuvra 8700S+"}));
    EXPECT_EQ(UDlgSelectScanner::SelectedIndex, 2);
    EXPECT_GT(Inquiries(third), 0u);
    EXPECT_EQ(Inquiries(*scanners[0]), 0u);
    EXPECT_EQ(Inquiries(*scanners[1]), 0u);

    // The next list opens on the row chosen last.
    UdDeviceList list{};
    list.size = sizeof list;
    ASSERT_TRUE(UScanner().EnumerateDevices(&list));
    int preselected = -1;
    {
        ModalDialogDriver choice(kScannerList, [&](HWND box) {
            preselected = int(SendDlgItemMessageA(box, kScannerList, LB_GETCURSEL, 0, 0));
            ModalDialogDriver::PostClick(box, 22000);
        });
        UDlgSelectScanner select(nullptr);
        select.enumRecord = list;
        EXPECT_EQ(select.Execute(), IDOK);
    }
    EXPECT_EQ(preselected, 2);
}

TEST_F(LinkTest, OneScannerIsOpenedWithoutAListOrAName)
{
    AddScanner("JarvoWend F7");
    UDlgScannerTest dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    // With one scanner no list appears, and no device name is set before the link is made.
    EXPECT_FALSE(UScanner().IsDeviceNameChosen());
    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    EXPECT_EQ(dialog.linkOk, 1);
}

// Plug events are handled for the film models 20 and 27-29.
TEST_F(LinkTest, DeviceEventsCloseOrWaitForTheRecheck)
{
    AddScanner("JarvoWend F7");
    UDlgScannerTest dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    ASSERT_EQ(dialog.linkOk, 1);

    // 98 SE: a removal closes the scanner, the buttons stay.
    osClass = kOsWin98SE;
    SendMessageA(dialog.GetHandle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_FALSE(UScanner().IsOpened());
    EXPECT_TRUE(Enabled(dialog, kTest));
    EXPECT_FALSE(dialog.IsRecheckPending());

    // Other systems: any event disables Exit, Test and the port list until
    // the re-check opened the scanner.
    osClass = kOsNt5;
    // The scanner is closed at this point by the removal above, so finding it open after the timer
    // message proves that the re-check opened it.
    SendMessageA(dialog.GetHandle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_TRUE(dialog.IsRecheckPending());
    EXPECT_FALSE(Enabled(dialog, kTest));
    EXPECT_FALSE(Enabled(dialog, kExit));
    EXPECT_FALSE(Enabled(dialog, kPortList));
    // Sent directly, so the test need not wait for the real timer.
    SendMessageA(dialog.GetHandle(), WM_TIMER, UDlgScannerTest::kTimerRecheck, 0);
    EXPECT_FALSE(dialog.IsRecheckPending());
    EXPECT_TRUE(UScanner().IsOpened());
    EXPECT_TRUE(Enabled(dialog, kTest));
    EXPECT_TRUE(Enabled(dialog, kExit));
    EXPECT_TRUE(Enabled(dialog, kPortList));

    // Another holder of the mutex: the event is ignored once the wait runs out.
    HANDLE held = nullptr;
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    // A mutex belongs to a thread, and its owner can take it again at once. Holding it here would
    // therefore not block the dialog, which runs on this thread.
    std::thread holder([&] {
        held = OpenMutexA(SYNCHRONIZE, FALSE, "MutexToVeskDeviceChange");
        WaitForSingleObject(held, INFINITE);
        // Set after the mutex is owned, so the event below cannot arrive before it is taken.
        holding = true;
        while (!release)
            Sleep(5);
        ReleaseMutex(held);
        CloseHandle(held);
    });
    while (!holding)
        Sleep(5);
    // Returns once the dialog has given up waiting; the holder keeps the mutex until then.
    SendMessageA(dialog.GetHandle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_FALSE(dialog.IsRecheckPending());
    EXPECT_TRUE(Enabled(dialog, kTest));
    // Must come before the join, as the holder loops until it sees this flag.
    release = true;
    holder.join();
}

TEST_F(LinkTest, TestScanReadsTheWholeFlatbedAtTwentyDpi)
{
    sim::SimulatedScanner& device = AddScanner("Dorvan D-52");
    UDlgScannerTest dialog(nullptr);
    dialog.standalone = 1;
    ASSERT_TRUE(dialog.Create());
    {
        ModalDialogDriver question(21223, [](HWND box) { ModalDialogDriver::PostClick(box, 22000); });
        ModalDialogDriver::Click(dialog.GetHandle(), kTest);
        EXPECT_TRUE(question.Ran());
    }
    EXPECT_EQ(Text(dialog, kStatus), "Test ok");
    EXPECT_EQ(dialog.GetPercent(), 100);
    ASSERT_FALSE(device.Windows().empty());
    const sim::SimWindow& window = device.Windows().back();
    EXPECT_EQ(window.xResolution, 20);
    EXPECT_EQ(window.yResolution, 20);
    EXPECT_EQ(window.left, 0u);
    EXPECT_EQ(window.top, 0u);
    // At 1200 units to the inch, 10200 units are 8.5 inches, or 170 pixels at 20 dpi.
    EXPECT_EQ(window.width, 10200u);  // the whole flatbed, its last unit included
    EXPECT_EQ(window.composition, 2);
    EXPECT_EQ(window.bitsPerPixel, 8);

    // A read error: the test fails, the scan is ended, the next one works.
    device.InjectCheckCondition(sim::kOpRead, sim::FixedSense(0x03, 0x11, 0x00));
    {
        ModalDialogDriver question(21223, [](HWND box) { ModalDialogDriver::PostClick(box, 22000); });
        ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    }
    EXPECT_EQ(Text(dialog, kStatus), "Test failed");
    {
        // Nothing withdraws the injected error in between, so this scan can pass only if the
        // failed one used it up and left the scanner ready.
        ModalDialogDriver question(21223, [](HWND box) { ModalDialogDriver::PostClick(box, 22000); });
        ModalDialogDriver::Click(dialog.GetHandle(), kTest);
    }
    EXPECT_EQ(Text(dialog, kStatus), "Test ok");
}

} // namespace
