/*
 * Tests the link to the scanner and shows what the scanner reports of itself; in standalone use it
 * can also run a small gray test scan whose lines are read and dropped. RunLinkTest goes from
 * driver to network to open, and the flags in linkState let later tests in the process skip steps
 * that already succeeded. A device change message can arm a timer, and the timer opens the scanner
 * again, both under a named mutex. During the test scan testScanRunning makes EvPaint draw the
 * progress bar and makes the timer put the reopening off.
 */
#include "scanner_test.h"

#include "dlgscannererror.h"
#include "ds_entry.h"
#include "local.h"
#include "msgbox.h"
#include "progress_bar.h"
#include "scanner.h"
#include "scanner_choice_dialogs.h"
#include "scannerclock.h"
#include "support/support.h"

#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

enum : int {
    kIdModel = 3270,          // then firmware, driver, device manager, resolution, size, image types
    kIdStatus = 3277,
    kIdPortList = 3280,
    kIdSeparator = 3281,
    kIdTestArea = 3282,
    kIdSerialNumber = 3283,
    kIdStatusLabel = 22354,
    kIdSerialLabel = 25000,
};

// Indexes into values, equal to each control's distance from kIdModel: kValueResolution is 4,
// control 3274. Reordering one without the other puts a text in the wrong field.
enum : int {
    kValueModel,
    kValueFirmware,
    kValueDriver,
    kValueDeviceManager,
    kValueResolution,
    kValueScanSize,
    kValueImageTypes,
};

enum LinkTextId : int {
    kTextUnitInch = 20061,
    kTextResolutionDpi = 20261,
    kTextThreePass = 21012,
    kTextOnePass = 21013,
    kTextWarmUp = 21062,
    kTextParking = 21066,
    kTextLinkSuccessful = 21219,
    kTextLinkFail = 21220,
    kTextTestSuccessful = 21221,
    kTextTestFail = 21222,
    kTextGray = 22045,
    kTextBlackWhite = 22061,
    kTextAuto = 22062,
    kTextStartUp = 22363,
    kCaptionTestProgram = 22350,
    kCaptionScanTest = 24122,
};

constexpr char kDeviceChangeMutexName[] = "MutexToVeskDeviceChange";
constexpr DWORD kMutexWaitMs = 10000;
constexpr DWORD kMutexPollMs = 10;
constexpr UINT kBlinkPeriodMs = 500;
constexpr UINT kRecheckDelayMs = 2000;
constexpr char kAutoFallback[] = "Auto";
constexpr char kPercentFormat[] = "%d%%";

// The test scan: 8-bit gray of the whole flatbed at 20 dpi.
constexpr int kTestResolution = 20;
constexpr uint8_t kCompositionGray = 2;
constexpr uint8_t kTestBits = 8;
constexpr int64_t kMaxTestBuffer = 64 * 1024 * 1024;

// Class-wide: shared by every link test of the process and never reset.
HANDLE deviceChangeMutex = nullptr;
// The first three flags are set when their step succeeds, so a failed step is tried again at the
// next test. choiceOffered is set once the devices have been looked at, even if there was nothing
// to choose.
struct LinkState {
    bool driverLoaded = false;
    bool networkConnected = false;
    bool scannerOpened = false;
    bool choiceOffered = false;
} linkState;

// The length written into the parameter record for the driver. It changes only the stated size,
// not the record that is filled.
int32_t scanParameterRecordSize = sizeof(UdScanParameters);
UDlgScannerTest::OsClassQuery osClassQuery = nullptr;

int CurrentOsClass()
{
    return osClassQuery ? osClassQuery() : GetOsClass();
}

std::string LocalText(int id)
{
    std::string text;
    ULocal().GetText(id, text);
    return text;
}

} // namespace

UDlgScannerTest::OsClassQuery UDlgScannerTest::SetOsClassQuery(OsClassQuery query)
{
    OsClassQuery previous = osClassQuery;
    osClassQuery = query;
    return previous;
}

void UDlgScannerTest::SetScanParameterRecordSize(int32_t size)
{
    scanParameterRecordSize = size;
}

void UDlgScannerTest::ResetLinkState()
{
    linkState = LinkState{};
}

DEFINE_RESPONSE_TABLE1(UDlgScannerTest, TDialog)
    EV_BN_CLICKED(kIdExit, CmExit)
    EV_BN_CLICKED(kIdTest, CmTest)
    EV_WM_TIMER
    EV_WM_PAINT
    EV_MESSAGE(WM_DEVICECHANGE, EvDeviceChange)
END_RESPONSE_TABLE

UDlgScannerTest::UDlgScannerTest(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module)
{
    for (int i = 0; i < 7; ++i)
        values[i] = new TStatic(this, kIdModel + i);
    serialLabel = new TStatic(this, kIdSerialLabel);
    serialNumber = new TStatic(this, kIdSerialNumber);
    testArea = new TStatic(this, kIdTestArea);
    status = new TStatic(this, kIdStatus);
    statusLabel = new TStatic(this, kIdStatusLabel);
    exitButton = new TButton(this, kIdExit);
    testButton = new TButton(this, kIdTest);
    separator = new TStatic(this, kIdSeparator);
    portList = new TComboBox(this, kIdPortList);
    scanner = std::make_unique<UScanner>();
    // CreateMutexA opens the existing object when the name is already in use, in this process or
    // another of the session. The old handle is closed only after the new one exists, so a failed
    // call keeps the earlier handle.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kDeviceChangeMutexName);
    if (mutex) {
        if (deviceChangeMutex)
            CloseHandle(deviceChangeMutex);
        deviceChangeMutex = mutex;
    }
}

UDlgScannerTest::~UDlgScannerTest()
{
    if (HWindow)
        KillTimer(kTimerBlink);
    scanner.reset();
    if (deviceChangeMutex)
        CloseHandle(deviceChangeMutex);
    deviceChangeMutex = nullptr;
}

void UDlgScannerTest::SetupWindow()
{
    UDialog::SetupWindow();
    OfferScannerChoice();
    testRect = testArea->GetWindowRect();
    TPoint topLeft(testRect.left, testRect.top), bottomRight(testRect.right, testRect.bottom);
    ScreenToClient(topLeft);
    ScreenToClient(bottomRight);
    testRect = TRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    // Taken before the dialog is narrowed: NarrowToSeparator measures from its left edge, and
    // WidenToFull needs the full width back.
    fullRect = GetWindowRect();
    if (CurrentOsClass() != kOsWin32s && scanner->ReadInterfaceType() != kInterfaceParallel)
        NarrowToSeparator();
    else
        panelShown = 1;
    FillPortList();
    SetLocalizedCaption(kCaptionTestProgram);
    CenterOnScreen();
    status->SetText(LocalText(kTextStartUp));
    SetTimer(kTimerBlink, kBlinkPeriodMs);
}

// Several Still Image scanners: the user picks one, once per process. The
// facade's chosen flag is set only with a name, so a single scanner is
// opened as the driver finds it.
void UDlgScannerTest::OfferScannerChoice()
{
    if (!scanner->IsStiInterface() || scanner->IsDeviceNameChosen() || linkState.choiceOffered)
        return;
    UdDeviceList list{};
    list.size = sizeof list;
    if (scanner->EnumerateDevices(&list) && UDlgSelectScanner::DeviceCount(list) > 1) {
        UDlgSelectScanner choice(this);
        choice.enumRecord = list;
        // Escape takes the first scanner, as the data source's start does.
        const int row = choice.Execute() == IDOK ? UDlgSelectScanner::SelectedIndex : 0;
        const std::string name = UDlgSelectScanner::DeviceName(list, row);
        scanner->SetDeviceName(name.empty() ? UDlgSelectScanner::DeviceName(list, 0).c_str() : name.c_str());
    }
    linkState.choiceOffered = true;
}

void UDlgScannerTest::NarrowToSeparator()
{
    // Both edges are screen coordinates, so their difference is the new width: a dialog at 100
    // with a separator ending at 420 becomes 320 wide.
    const TRect edge = separator->GetWindowRect();
    ::SetWindowPos(HWindow, nullptr, 0, 0, edge.right - fullRect.left, fullRect.Height(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    panelShown = 0;
}

void UDlgScannerTest::WidenToFull()
{
    ::SetWindowPos(HWindow, nullptr, 0, 0, fullRect.Width(), fullRect.Height(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    panelShown = 1;
    CenterOnScreen();
}

void UDlgScannerTest::FillPortList()
{
    portList->ClearList();
    // A count, then the addresses.
    const std::vector<uint16_t> list = scanner->GetPortAddressList();
    // The stated count is limited to the words that follow it: {5, 0, 888} holds two addresses,
    // not five, and shows them as the automatic text and 378. An empty list gives no rows.
    const size_t count = list.empty() ? 0 : std::min<size_t>(list[0], list.size() - 1);
    const std::vector<uint16_t> addresses(list.begin() + (list.empty() ? 0 : 1), list.begin() + (list.empty() ? 0 : 1 + count));
    const uint16_t configured = scanner->ReadPortAddress();
    int selected = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::string text;
        if (addresses[i] == 0) {
            text = LocalText(kTextAuto);
            if (text.empty())
                text = kAutoFallback;
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", addresses[i]);
            text = hex;
        }
        portList->AddString(text);
        if (addresses[i] == configured && selected == 0)
            selected = static_cast<int>(i);
    }
    // The selection is an index into addresses, so the rows must stay in the order they were
    // added. A configured address missing from the list leaves row 0 selected.
    if (!addresses.empty())
        portList->SetSelIndex(selected);
}

void UDlgScannerTest::CmExit()
{
    // linkOk comes from the latest test alone, so a failed repeat after a success makes the result
    // IDCANCEL.
    CloseWindow(linkOk == 1 ? IDOK : IDCANCEL);
}

void UDlgScannerTest::EnableControls(bool enable)
{
    exitButton->EnableWindow(enable);
    testButton->EnableWindow(enable);
    portList->EnableWindow(enable);
}

void UDlgScannerTest::CmTest()
{
    // The test scan pumps messages while it waits, so a click on Test or Exit could otherwise
    // start a second test or end the dialog in the middle of the first.
    EnableControls(false);
    ::SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
    RunLinkTest();
    ::SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
    EnableControls(true);
}

void UDlgScannerTest::CloseScanner()
{
    scanner->Close();
    linkState.scannerOpened = false;
}

bool UDlgScannerTest::RunLinkTest()
{
    linkOk = 0;
    status->SetText("");

    if (!linkState.driverLoaded) {
        if (!scanner->IsDriverLoaded()) {
            status->SetText(LocalText(kTextLinkFail));
            ShowErrorStr(kTextMsgUdNotFound, scanner->GetDriverLibraryPath().c_str());
            return false;
        }
        linkState.driverLoaded = true;
    }

    if (scanner->IsNetworkMode() && !linkState.networkConnected) {
        char name[64] = {};
        // Without a name the test still goes on to Open, and the flag stays false, so the name is
        // asked for again at the next test.
        if (GetDataSourceName(name)) {
            if (scanner->ConnectNetwork(name) != 0) {
                MessageBeep(0);
                return false;
            }
            linkState.networkConnected = true;
        }
    }

    // A success counts only while the facade still holds the scanner open.
    if (!linkState.scannerOpened || !scanner->IsOpened()) {
        linkState.scannerOpened = false;
        if (!scanner->Open()) {
            // In network mode a failed open brings out the part of the dialog beyond the
            // separator; other connections get the error dialog.
            if (scanner->IsNetworkMode()) {
                if (!panelShown)
                    WidenToFull();
            } else {
                status->SetText(LocalText(kTextLinkFail));
                UDlgScannerError error(this);
                error.Execute();
            }
            return false;
        }
        linkState.scannerOpened = true;
    }

    // Set before the test scan, whose failure changes only the status text: the link still counts
    // as good, and both CmExit and the return value say so.
    linkOk = 1;
    status->SetText(LocalText(kTextLinkSuccessful));
    ShowLinkValues();

    if (!standalone)
        return true;
    MessageBeep(0);
    UDlgScanImage question(this);
    if (question.Execute() != IDOK)
        return true;
    statusLabel->ShowWindow(SW_HIDE);
    status->ShowWindow(SW_HIDE);
    testScanRunning = 1;
    ::SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
    const bool scanned = RunTestScan();
    status->SetText(LocalText(scanned ? kTextTestSuccessful : kTextTestFail));
    testScanRunning = 0;
    // The flag is cleared first, so this erasing repaint removes the bar instead of drawing it
    // again.
    RepaintTestArea(true);
    statusLabel->ShowWindow(SW_SHOW);
    status->ShowWindow(SW_SHOW);
    return true;
}

void UDlgScannerTest::ShowLinkValues()
{
    values[kValueDeviceManager]->SetText(scanner->GetTransportNameText());
    values[kValueDriver]->SetText(scanner->GetDriverVersionText());
    values[kValueFirmware]->SetText(scanner->GetFirmwareText());
    values[kValueModel]->SetText(scanner->GetProductName());

    std::string serial;
    if (scanner->GetDeviceIdText(serial) && !serial.empty()) {
        serialNumber->SetText(serial);
        serialNumber->ShowWindow(SW_SHOW);
        serialLabel->ShowWindow(SW_SHOW);
    }

    // A base resolution of 0 (no capabilities read) shows a size of 0.
    const RECT area = scanner->GetScanArea(kSourceFlatbed, false);
    const int base = scanner->GetBaseResolution();
    // The area's edges are inclusive, hence the added 1: 0 to 2549 at a base of 300 is 2550 / 300,
    // shown as 8.50.
    const double width = base > 0 ? double(area.right - area.left + 1) / base : 0.0;
    const double height = base > 0 ? double(area.bottom - area.top + 1) / base : 0.0;
    char text[128];
    std::snprintf(text, sizeof text, "%.2f/%.2f %s", width, height, LocalText(kTextUnitInch).c_str());
    values[kValueScanSize]->SetText(text);
    std::snprintf(text, sizeof text, "%d %s", scanner->GetMaxResolution(false), LocalText(kTextResolutionDpi).c_str());
    values[kValueResolution]->SetText(text);
    values[kValueImageTypes]->SetText(LocalText(kTextBlackWhite) + "\n" + LocalText(kTextGray) + "\n" +
                                      LocalText(scanner->IsOnePassColor() ? kTextOnePass : kTextThreePass));
}

// Asks for the image size, fills the facade's own parameter records, starts the scan and reads it
// in strips. Once StartScan has succeeded, each way out must pass through EndScan.
bool UDlgScannerTest::RunTestScan()
{
    const RECT area = scanner->GetScanArea(kSourceFlatbed, false);
    UdImageSizeRequest size{};
    size.size = sizeof size;
    size.selector = 0;
    size.composition = kCompositionGray;
    size.bitsPerSample = kTestBits;
    size.alignment = 0;
    size.xResolution = kTestResolution;
    size.yResolution = kTestResolution;
    size.left = uint16_t(area.left);
    size.top = uint16_t(area.top);
    size.right = uint16_t(area.right - 1);
    size.bottom = uint16_t(area.bottom - 1);
    size.lens = 1;
    int32_t bytesPerLine = 0;
    int32_t lines = 0;
    // Both numbers are divisors further down, so zero must not get past here.
    if (!scanner->GetImageSize(&size, bytesPerLine, lines) || bytesPerLine <= 0 || lines <= 0)
        return false;
    // The buffer holds one strip of up to 20 lines; the resolution constant doubles as the strip
    // height. At 213 bytes a line that is 4260 bytes.
    const int64_t bufferBytes = int64_t(kTestResolution) * bytesPerLine;
    if (bufferBytes > kMaxTestBuffer)
        return false;

    UdScanParameters& p = scanner->ScanParameters();
    p = UdScanParameters{};
    p.size = scanParameterRecordSize;
    p.selector = 0;
    p.lens = 1;
    p.source = kSourceFlatbed;
    p.composition = kCompositionGray;
    p.channel = 0;
    p.bitsPerSample = kTestBits;
    p.xResolution = kTestResolution;
    p.yResolution = kTestResolution;
    p.left = size.left;
    p.top = size.top;
    p.right = size.right;
    p.bottom = size.bottom;
    p.byte22 = 0;
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = 0;
    for (uint16_t* level : {&p.brightness, &p.grayHighlight, &p.grayShadow, &p.redHighlight, &p.redShadow,
                            &p.greenHighlight, &p.greenShadow, &p.blueHighlight})
        *level = 0;
    // The eight words from +28 alternate 0 and 255.
    p.grayHighlight = 255;
    p.redHighlight = 255;
    p.greenHighlight = 255;
    p.blueHighlight = 255;
    p.blueShadow = 0;
    p.colourSequence = 1;
    p.scanMode = 1;
    p.lineAlignment = 0;
    p.lampDensityComplement = 0;
    p.lampDensity = 0;
    p.sourceMode = kUdSourceScanner;
    p.passCode = 15;
    p.nextFrameTop = 0;
    p.windowFlag = 0;
    p.scanExposure = 0;
    p.calibrationExposure = 0;

    UdScanOptions& options = scanner->ScanOptions();
    options = UdScanOptions{};
    options.size = sizeof options;
    // Whole kilobytes rounded down, but at least 1: 4260 bytes give 4, while 800 bytes would give
    // 0 and are stated as 1.
    options.rawBufferKb = uint16_t(std::max<int64_t>(1, (int64_t(kTestResolution) * bytesPerLine) / 1024));
    UdParameterRequest& request = scanner->ParameterRequest();
    request.gamma = 1000;
    request.gammaTable = nullptr;
    // The request holds pointers, not copies, so both records must live as long as the request is
    // used; they belong to the scanner facade and not to this call.
    request.parameters = &p;
    request.options = &options;
    if (!scanner->SetScanParameters(&request))
        return false;

    SetTestProgress(0);
    SetTestTextById(kTextWarmUp);
    if (!scanner->StartScan())
        return false;
    ScannerClock& clock = GetScannerClock();
    const DWORD started = clock.TickCount();
    const DWORD timeoutMs = DWORD(scanner->GetReadyTimeout()) * 1000;
    while (scanner->IsBusy()) {
        PumpPendingMessages();
        // The timeout was given in seconds and the clock counts milliseconds. Unsigned subtraction
        // stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
        if (clock.TickCount() - started >= timeoutMs) {
            scanner->EndScan(false, false);
            return false;
        }
    }

    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    int32_t done = 0;
    while (done < lines) {
        const int32_t want = std::min(lines - done, kTestResolution);
        uint32_t count = uint32_t(want) * uint32_t(bytesPerLine);
        // A read that answers success with no line would loop for ever.
        if (!scanner->ReadData(buffer.data(), count) || count < uint32_t(bytesPerLine)) {
            scanner->EndScan(false, false);
            return false;
        }
        // After the call count holds the bytes delivered, so a short read advances by the whole
        // lines it brought and the loop asks for the rest.
        done += int32_t(count / uint32_t(bytesPerLine));
        // Rounded to the nearest percent in integers: 20 of 233 lines is (4000 + 233) / 466, which
        // is 9.
        SetTestProgress(int((int64_t(done) * 200 + lines) / (2 * int64_t(lines))));
    }
    SetTestProgress(100);
    SetTestTextById(kTextParking);
    scanner->EndScan(true, true);
    // The result is not looked at: all lines have arrived, so the test has passed whatever this
    // wait returns.
    scanner->WaitReady(kSourceFlatbed, 60, true);
    return true;
}

void UDlgScannerTest::SetTestProgress(int value)
{
    percent = std::clamp(value, 0, 100);
    char text[16];
    std::snprintf(text, sizeof text, kPercentFormat, percent);
    progressText = text;
    RepaintTestArea(false);
}

void UDlgScannerTest::SetTestText(const std::string& text)
{
    progressText = text;
    RepaintTestArea(true);
}

void UDlgScannerTest::SetTestTextById(int keyId)
{
    SetTestText(LocalText(keyId));
}

void UDlgScannerTest::RepaintTestArea(bool erase)
{
    if (!HWindow)
        return;
    // UpdateWindow paints at once instead of leaving it to the message loop, since no messages are
    // pumped while the strips are read.
    InvalidateRect(testRect, erase);
    UpdateWindow();
}

void UDlgScannerTest::EvPaint()
{
    // Made even when nothing is drawn, since beginning the paint is what validates the window;
    // without it WM_PAINT would keep coming.
    TPaintDC dc(HWindow);
    if (panelShown) {
        const TRect edge = separator->GetWindowRect();
        TPoint top(edge.left, edge.top), bottom(edge.left, edge.bottom);
        ScreenToClient(top);
        ScreenToClient(bottom);
        DrawEtchedLine(dc, top.x, top.y, bottom.x, bottom.y, true);
    }
    if (testScanRunning) {
        const COLORREF textColor = ::GetTextColor(dc);
        PaintProgressBar(dc, testRect, percent, progressText);
        ::SetTextColor(dc, textColor);
    }
}

// Tries the mutex without blocking, then sleeps 10 ms on the scanner clock, for up to 10 seconds.
// On true the thread owns the mutex and the caller must release it.
bool UDlgScannerTest::WaitForMutex()
{
    ScannerClock& clock = GetScannerClock();
    const DWORD started = clock.TickCount();
    for (;;) {
        const DWORD result = WaitForSingleObject(deviceChangeMutex, 0);
        // An abandoned mutex, left by a thread that ended while owning it, now belongs to this
        // thread as well.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
            return true;
        if (clock.TickCount() - started >= kMutexWaitMs)
            return false;
        clock.Sleep(kMutexPollMs);
    }
}

void UDlgScannerTest::EvTimer(UINT timerId)
{
    DefaultProcessing();
    if (timerId == kTimerBlink) {
        // The status text alternates between enabled and grayed at each tick of 500 ms, which
        // makes it blink.
        status->EnableWindow(blinkState == 1);
        blinkState = blinkState ? 0 : 1;
        return;
    }
    if (timerId != kTimerRecheck)
        return;
    // A window timer repeats until it is killed, and the recheck is to run once for each arming.
    KillTimer(kTimerRecheck);
    // The test scan's wait pumps messages: no open under a running scan.
    if (testScanRunning) {
        SetTimer(kTimerRecheck, kRecheckDelayMs);
        return;
    }
    if (!deviceChangeMutex || !WaitForMutex()) {
        ::SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
        EnableControls(true);
        return;
    }
    // Cleared before the attempt: if Open fails, the flag stays false and the next link test opens
    // the scanner instead of skipping that step.
    linkState.scannerOpened = false;
    if (scanner->Open()) {
        linkState.scannerOpened = true;
        recheckPending = 0;
    }
    ::SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
    EnableControls(true);
    ReleaseMutex(deviceChangeMutex);
}

void UDlgScannerTest::ArmRecheck()
{
    recheckPending = 1;
    // Setting a timer that is already running restarts it, so a burst of device messages leads to
    // one recheck, 2 seconds after the last.
    SetTimer(kTimerRecheck, kRecheckDelayMs);
    ::SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
    EnableControls(false);
}

LRESULT UDlgScannerTest::EvDeviceChange(WPARAM event, LPARAM)
{
    if (!scanner->HandlesDeviceChange() || !deviceChangeMutex)
        return 1;
    if (!WaitForMutex())
        return 1;
    // Windows 98 SE is handled by event: a removal closes the scanner, and an arrival arms the
    // recheck only when the scanner does not get ready. On other systems whatever event arrives
    // arms it.
    if (CurrentOsClass() == kOsWin98SE) {
        if (event == DBT_DEVICEREMOVECOMPLETE) {
            CloseScanner();
        } else if (event == DBT_DEVICEARRIVAL) {
            if (!scanner->WaitReady(kSourceFlatbed, 60, true))
                ArmRecheck();
        }
    } else {
        ArmRecheck();
    }
    ReleaseMutex(deviceChangeMutex);
    return 1;
}

DEFINE_RESPONSE_TABLE1(UDlgScanImage, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgScanImage::UDlgScanImage(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module) {}

// Puts the question before the test scan; RunLinkTest scans only when this dialog ends with IDOK.
void UDlgScanImage::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(kCaptionScanTest);
    CenterOnScreen();
}
