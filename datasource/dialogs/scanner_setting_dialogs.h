// Small dialogs of the scanner's settings: auto focus, lens, lamp intensity,
// and what the scanner and driver report about themselves.
#pragma once

#include "udialog.h"

#include <owl/listbox.h>

#include <cstdint>
#include <string>

class UDlgFocus : public UDialog {
public:
    UDlgFocus(TWindow* parent, TResId resId, TModule* module = nullptr);
    void SetupWindow() override;

    int32_t focusOn = 0;

    DECLARE_RESPONSE_TABLE(UDlgFocus);

private:
    void CmOn();
    void CmOff();
};

class UDlgLensCtrl : public UDialog {
public:
    UDlgLensCtrl(TWindow* parent, TResId resId, TModule* module = nullptr);
    void SetupWindow() override;

    TRadioButton* autoButton;
    TRadioButton* highPowerButton;
    TRadioButton* lowPowerButton;
    // 0 automatic switch, 1 high power lens, 2 low power lens.
    int32_t lensMode = 0;

    DECLARE_RESPONSE_TABLE(UDlgLensCtrl);

private:
    void Choose(int mode);
};

class UDlgLamp : public UDialog {
public:
    UDlgLamp(TWindow* parent, TResId resId, TModule* module = nullptr);
    void SetupWindow() override;

    void SetAuto(int32_t flag) { autoIntensity = flag; }
    // Clamped to -100..100.
    void SetIntensity(int32_t value);
    int32_t GetAuto() const { return autoIntensity; }
    int32_t GetIntensity() const { return intensity; }

    void CmAutoChanged();
    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;
    void EnIntensityChange();

    TCheckBox* autoBox;
    TScrollBar* scrollBar;
    TEdit* edit;
    int32_t autoIntensity = 0;
    int32_t intensity = 0;
    char text[32] = {};

    DECLARE_RESPONSE_TABLE(UDlgLamp);

private:
    void EnableManual();
    void ShowIntensity();
};

class UDlgInfo : public UDialog {
public:
    UDlgInfo(TWindow* parent, TResId resId, TModule* module = nullptr);
    void SetupWindow() override;

    std::string manufacturer;
    std::string model;
    std::string firmware;
    std::string driver;
    std::string deviceManager;
    std::string maxScanSize;
    std::string maxResolution;
    std::string scanModes;
    std::string serialNumber;
    TStatic* values[9];

    DECLARE_RESPONSE_TABLE(UDlgInfo);
};

// The leading decimal number of a text with an optional sign, saturated to
// the int32 range; 0 without digits.
int32_t ParseLeadingInt(const char* text);
