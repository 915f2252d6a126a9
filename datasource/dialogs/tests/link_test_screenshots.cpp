// Pictures of the scanner link test before and after a good link and during
// a test scan, the test-scan question, the scanner choice, the interface
// dialog and the test program's window, with the shipped English texts, over
// the Still Image stand-in and a simulated scanner. The host script turns the
// BMP captures into PNG pictures.
#include <sti_test_setup.h>
#include <sim/simulated_scanner.h>

#include "local.h"
#include "modal_dialog_driver.h"
#include "scanner.h"
#include "scanner_choice_dialogs.h"
#include "scanner_test.h"
#include "scannerclock.h"
#include "screen_capture.h"
#include "wine_test_setup.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

VESK_STI_TEST_PROGRAM();

namespace {

using screen_capture::Capture;
using screen_capture::CaptureWindow;

screen_capture::Checks checks;

constexpr DWORD kScannerType = StiDeviceTypeScanner << 16;
constexpr wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
constexpr int kTest = 22009;
constexpr int kTestArea = 3282;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// The test area inside a capture of the dialog, less the bar's 2-pixel edge.
RECT TestAreaInside(HWND dialog, const Capture& c)
{
    RECT area;
    GetWindowRect(GetDlgItem(dialog, kTestArea), &area);
    // Mapping two points at once treats the RECT as its two corners, turning screen into client
    // coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    // Pixels are addressed from the capture's own corner, so the area moves by the client area's
    // place within it.
    OffsetRect(&area, c.client.x, c.client.y);
    InflateRect(&area, -2, -2);
    return area;
}

// The clock of the facade's waits; the first wait after the scan started
// captures the dialog with its bar.
class CapturingClock : public ScannerClock {
public:
    DWORD TickCount() override { return GetTickCount(); }
    // Runs inside the facade's wait, while the scan is still going on. The closing call needs its
    // `::`, since a plain Sleep would call this method again without end.
    void Sleep(DWORD ms) override
    {
        if (dialog && scanner && !captured && ScanStarted()) {
            // Set before the capture, so that a wait entered again from here would take no second
            // picture.
            captured = true;
            const Capture c = CaptureWindow(dialog);
            checks.Write(c, "link_test_scan.bmp");
            const RECT bar = TestAreaInside(dialog, c);
            int wrong = 0, blue = 0;
            // A single pixel that is not white fails the check; the right and bottom edges are
            // exclusive.
            for (int x = bar.left; x < bar.right; ++x)
                wrong += c.At(x, bar.top) != kWhite;
            for (int y = bar.top; y < bar.bottom; ++y)
                for (int x = bar.left; x < bar.right; ++x)
                    blue += c.At(x, y) == kBlue;
            checks.Check(wrong == 0, "test scan bar at 0 %: top row white");
            checks.Check(blue > 0, "test scan bar: blue text beside the bar");
        }
        ::Sleep(ms);
    }
    bool ScanStarted() const
    {
        for (const sim::CdbLogEntry& entry : scanner->Log())
            if (entry.cdb[0] == sim::kOpScan)
                return true;
        return false;
    }
    // Both pointers stay null until the scanner is attached; up to then a wait is a plain sleep.
    HWND dialog = nullptr;
    sim::SimulatedScanner* scanner = nullptr;
    bool captured = false;
};

void LinkTest(sim::SimulatedScanner& scanner, StiSimAttachFn attach)
{
    CapturingClock clock;
    // The clock is a local object handed over by address, so the previous one must be back before
    // this function returns. The inner block destroys the dialog first, while the clock is still
    // in place.
    ScannerClock* previous = SetScannerClock(&clock);
    {
        UDlgScannerTest dialog(nullptr);
        dialog.standalone = 1;
        checks.Check(dialog.Create(), "link test created");
        dialog.ShowWindow(SW_SHOWNOACTIVATE);
        checks.Write(CaptureWindow(dialog.GetHandle()), "link_test_before.bmp");

        attach(kScannerType, kInternalName, L"VESK", L"VESK Dorvan D-52", &scanner);
        clock.dialog = dialog.GetHandle();
        clock.scanner = &scanner;
        {
            // Must exist before the click: Click sends its message and returns when the whole test
            // scan is over, so the question has to be answered from the driver's thread meanwhile.
            ModalDialogDriver question(21223, [](HWND box) {
                checks.Write(CaptureWindow(box), "test_scan_question.bmp");
                ModalDialogDriver::PostClick(box, 22000);
            });
            ModalDialogDriver::Click(dialog.GetHandle(), kTest);
            checks.Check(question.Ran(), "test scan offered");
        }
        checks.Check(clock.captured, "captured during the test scan");
        checks.Check(dialog.GetPercent() == 100, "test scan at 100 %");
        checks.Write(CaptureWindow(dialog.GetHandle()), "link_test_after.bmp");
    }
    SetScannerClock(previous);
}

// Fills the device list by hand, so three rows can be shown with no scanner attached.
void ScannerChoice()
{
    UdDeviceList list{};
    list.size = sizeof list;
    list.count = 3;
    const char* descriptions[] = {"VESK Dorvan D-52", "VESK Nuvra 2700", "VESK Nuvra 8700S+"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(list.descriptions[i], descriptions[i]);
        // Numbers count from 1 and are padded to four digits: i = 2 gives a name ending in \0003.
        std::snprintf(list.names[i], sizeof list.names[i], "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\%04d", i + 1);
    }
    ModalDialogDriver choice(3640, [](HWND box) {
        checks.Check(SendDlgItemMessageA(box, 3640, LB_GETCOUNT, 0, 0) == 3, "three scanners listed");
        checks.Write(CaptureWindow(box), "scanner_choice.bmp");
        ModalDialogDriver::PostClick(box, 22000);
    });
    UDlgSelectScanner dialog(nullptr);
    dialog.enumRecord = list;
    dialog.Execute();
    checks.Check(choice.Ran(), "scanner choice shown");
}

void InterfaceChoice()
{
    // Create returns at once, unlike Execute, so the picture is taken on this thread without a
    // driver.
    UDlgScannerInterface dialog(nullptr);
    checks.Check(dialog.Create(), "interface dialog created");
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    checks.Write(CaptureWindow(dialog.GetHandle()), "scanner_interface.bmp");
}

// Travels through the LPARAM of EnumWindows: the process id goes in, the window comes out, or null
// if none matched.
struct ProgramWindow {
    DWORD process;
    HWND found;
};

// TRUE moves on to the next window, FALSE ends the enumeration at the first match. Asking for the
// Test button keeps other visible windows of the same process from being taken.
BOOL CALLBACK FindProgramWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<ProgramWindow*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || !GetDlgItem(window, kTest))
        return TRUE;
    search->found = window;
    return FALSE;
}

void TestProgramWindow()
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = wine_test::QuotedProgram("mardo32.exe");
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        checks.Check(false, "test program started");
        return;
    }
    ProgramWindow search{process.dwProcessId, nullptr};
    // 1500 tries with 20 ms between them give the program about 30 seconds to show its window.
    for (int tries = 0; tries < 1500 && !search.found; ++tries) {
        EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(&search));
        Sleep(20);
    }
    checks.Check(search.found != nullptr, "test program's window shown");
    if (search.found) {
        checks.Write(CaptureWindow(search.found), "test_program.bmp");
        PostMessageA(search.found, WM_CLOSE, 0, 0);
    }
    checks.Check(WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0, "test program ended");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace

int main()
{
    checks.Check(sti_test::StandInLoads(), "Still Image stand-in in place");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string driver = std::string(windows) + "\\KEMRA32.DLL";
    const std::string texts = std::string(windows) + "\\velora40.loc";
    checks.Check(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver), "driver library installed");
    checks.Check(wine_test::InstallFromProgramFolder("velora40.loc", texts), "texts installed");
    ULocal::Clear();
    checks.Check(ULocal().LoadFile(LocalKeyIdTable, texts.c_str()), "shipped texts loaded");
    HMODULE sti = LoadLibraryA(kStiLibrary);
    auto attach = reinterpret_cast<StiSimAttachFn>(GetProcAddress(sti, "StiSimAttach"));
    auto detachAll = reinterpret_cast<StiSimDetachAllFn>(GetProcAddress(sti, "StiSimDetachAll"));
    if (attach && detachAll) {
        detachAll();
        sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct("Dorvan D-52");
        config.warmUpPolls = 2;
        sim::SimulatedScanner scanner(config);
        LinkTest(scanner, attach);
        UScanner().Close();
        detachAll();
    }
    ScannerChoice();
    InterfaceChoice();
    TestProgramWindow();
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}
