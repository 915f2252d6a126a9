// The scanner link test (311): loads the driver library, opens the scanner
// and shows what scanner and driver report; watches scanners being plugged in
// and out; in the test program it offers a test scan (313) after a good link.
#pragma once

#include "udialog.h"

#include <owl/controls.h>
#include <owl/geometry.h>
#include <owl/listbox.h>

#include <cstdint>
#include <memory>
#include <string>

class UScanner;

enum : int {
    kIdScannerTestDialog = 311,
    kIdScanImageDialog = 313,
};

class UDlgScannerTest : public UDialog {
public:
    UDlgScannerTest(TWindow* parent, TResId resId = kIdScannerTestDialog, TModule* module = nullptr);
    ~UDlgScannerTest() override;

    void SetupWindow() override;

    void CmExit();
    void CmTest();
    bool RunLinkTest();
    bool RunTestScan();
    void SetTestProgress(int value);
    void SetTestText(const std::string& text);
    void SetTestTextById(int keyId);

    void EvPaint() override;
    void EvTimer(UINT timerId);
    LRESULT EvDeviceChange(WPARAM event, LPARAM data);

    int32_t linkOk = 0;
    // Set before creation: offer a test scan after a good link.
    int32_t standalone = 0;

    bool IsPanelShown() const { return panelShown != 0; }
    bool IsRecheckPending() const { return recheckPending != 0; }
    int GetPercent() const { return percent; }

    // The Windows class the dialog decides by (the panel, plug events);
    // tests put in their own. Null restores GetOsClass.
    using OsClassQuery = int (*)();
    static OsClassQuery SetOsClassQuery(OsClassQuery query);
    // The size field of the scan-parameter record the test scan sends: the
    // data source's 80, the test program's 79.
    static void SetScanParameterRecordSize(int32_t size);
    // Forgets what earlier link tests of the process achieved.
    static void ResetLinkState();

    enum : UINT { kTimerBlink = 100, kTimerRecheck = 101 };

    DECLARE_RESPONSE_TABLE(UDlgScannerTest);

protected:
    std::unique_ptr<UScanner> scanner;

private:
    void OfferScannerChoice();
    void FillPortList();
    void NarrowToSeparator();
    void WidenToFull();
    void ShowLinkValues();
    void EnableControls(bool enable);
    void ArmRecheck();
    bool WaitForMutex();
    void RepaintTestArea(bool erase);
    void CloseScanner();

    TStatic* values[7];
    TStatic* serialLabel;
    TStatic* serialNumber;
    TStatic* testArea;
    TStatic* status;
    TStatic* statusLabel;
    TButton* exitButton;
    TButton* testButton;
    TStatic* separator;
    TComboBox* portList;
    int32_t blinkState = 0;
    int32_t percent = 0;
    std::string progressText;
    TRect testRect;
    TRect fullRect;
    int32_t panelShown = 0;
    int32_t testScanRunning = 0;
    int32_t recheckPending = 0;
};

// "Do you want a test scan?"
class UDlgScanImage : public UDialog {
public:
    UDlgScanImage(TWindow* parent, TResId resId = kIdScanImageDialog, TModule* module = nullptr);
    void SetupWindow() override;

    DECLARE_RESPONSE_TABLE(UDlgScanImage);
};
