// The preferences dialog (preview and settings kept between openings,
// tooltips, quality or speed scan) and the auto mode dialog (the switches of
// the automatic scan mode, crop and deskew).
#pragma once

#include "settings_dialog_ids.h"
#include "udialog.h"

#include <owl/listbox.h>

#include <cstdint>

class UDlgPref : public UDialog {
public:
    UDlgPref(TWindow* parent, TResId resId = IDD_PREFERENCES, TModule* module = nullptr);

    void SetupWindow() override;
    void CmKeepPreview();
    void CmKeepSetting();
    void CmEnableTip();
    void CmQuality();
    void CmSpeed();

    int32_t keepPreview = 0;
    int32_t keepSetting = 0;
    int32_t enableTip = 0;
    // 0 quality scan, 1 speed scan.
    int32_t scanQuality = 0;

    DECLARE_RESPONSE_TABLE(UDlgPref);

private:
    void Toggle(int32_t& field, TCheckBox* box);
    void SelectQuality(int32_t quality);

    TCheckBox* keepPreviewBox;
    TCheckBox* keepSettingBox;
    TCheckBox* enableTipBox;
    TRadioButton* qualityButton;
    TRadioButton* speedButton;
};

class UDlgAutoMode : public UDialog {
public:
    UDlgAutoMode(TWindow* parent, TResId resId = IDD_AUTO_MODE, TModule* module = nullptr);

    void SetupWindow() override;
    void CmEnable();
    void CmChoice(UINT id);

    int32_t autoEnabled = 0;
    // 0 automatic, 1 manual select.
    int32_t autoScanMode = 0;
    // 0 automatic, 1 no deskew.
    int32_t autoDeskew = 0;
    // 0 automatic, 1 frame holder, 2 manual crop.
    int32_t autoCrop = 0;

    DECLARE_RESPONSE_TABLE(UDlgAutoMode);

private:
    void EnableChoices(bool enable);

    TCheckBox* enableBox;
    TRadioButton* choices[7];
};
