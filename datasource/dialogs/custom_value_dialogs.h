// Dialogs of the job values the Image menu's pop-ups cannot set directly:
// the custom screen frequencies, the custom resolutions, the unsharp masking
// strength, and the special scan modes.
#pragma once

#include "udialog.h"

#include <owl/listbox.h>

#include <cstdint>
#include <string>

// Edits whose number is kept within bounds: an entry out of range is stored
// clamped at once and shown clamped when the edit's timer expires. The timer
// keeps expiring, storing the clamped value again each time, until the next
// typed change of that edit.
class URangeEditDialog : public UDialog {
public:
    struct URangeEdit {
        TEdit* edit = nullptr;
        int32_t value = 0;
        UINT timerId = 0;
        int32_t armed = 0;
        int32_t fired = 0;
    };

    URangeEditDialog(TWindow* parent, TResId resId, TModule* module, int editCount, UINT period);

    // EN_UPDATE of range edit `index`.
    void RangeEditChange(int index);
    // WM_TIMER; ids of no range edit are ignored.
    void EvTimer(UINT timerId);

protected:
    virtual int32_t LowerBound() const = 0;
    virtual int32_t UpperBound() const = 0;
    // A change of an edit's text, the program's own writes included.
    virtual void EditTextChanged(int index) {}
    // A clamped value was stored.
    virtual void ValueStored(int index) {}
    // The first five characters of an edit as a number, clamped.
    int32_t ReadClamped(int index, bool& outside) const;
    void ShowNumber(int index, uint32_t number);

    URangeEdit ranges[3];
    int rangeCount;
    UINT snapBackPeriod;
};

// The descreen and resolution twins: three values, one of them in use.
class UDlgCustomValues : public URangeEditDialog {
public:
    struct Kind {
        int firstEdit;
        int firstRadio;
        int firstCode;
        int rangeStatic;
        int captionKey;
        int messageKey;
        UINT period;
    };

    UDlgCustomValues(TWindow* parent, TResId resId, TModule* module, const Kind& kind);
    void SetupWindow() override;

    int32_t GetSelected() const { return selected; }
    // Values are taken unchecked.
    void SetValues(int32_t value1, int32_t value2, int32_t value3);
    void GetValues(int32_t* out) const;

    void SelectValue(int index);
    void CmOkChecked();

    int32_t selected;
    int32_t values[3] = {50, 125, 250};

protected:
    int32_t UpperBound() const override { return upperBound; }
    void EditTextChanged(int index) override { SelectValue(index); }
    void ValueStored(int index) override { values[index] = ranges[index].value; }
    virtual std::string RangeText() const = 0;
    virtual bool ShownAtSetup(int32_t value) const { return true; }
    virtual bool Acceptable(int32_t value) const = 0;

    TStatic* rangeStatic;
    TRadioButton* radios[3];
    int32_t upperBound;
    std::string refusalText;
    std::string refusalCaption;
    Kind kind;
};

class UDlgDscn : public UDlgCustomValues {
public:
    UDlgDscn(TWindow* parent, TResId resId, TModule* module = nullptr);

    void SetMaxLpi(int lpi) { upperBound = lpi; }
    void SetMinLpi(int lpi) { lowerBound = lpi; }
    // Clamped to 1467..1469.
    int SetSelected(int32_t code);
    void SetLpiValues(int32_t value1, int32_t value2, int32_t value3) { SetValues(value1, value2, value3); }
    void GetLpiValues(int32_t* out) const { GetValues(out); }

    int32_t lowerBound = 50;

    DECLARE_RESPONSE_TABLE(UDlgDscn);

protected:
    int32_t LowerBound() const override { return lowerBound; }
    std::string RangeText() const override;
    bool ShownAtSetup(int32_t value) const override { return Acceptable(value); }
    bool Acceptable(int32_t value) const override { return value >= lowerBound && value <= upperBound; }
};

class UDlgCusDPI : public UDlgCustomValues {
public:
    UDlgCusDPI(TWindow* parent, TResId resId, TModule* module = nullptr);

    void SetMaxDpi(int dpi) { upperBound = dpi; }
    // Any code outside 1306..1308 selects 1306.
    int SetSelected(int32_t code);
    void SetDpiValues(int32_t value1, int32_t value2, int32_t value3) { SetValues(value1, value2, value3); }
    void GetDpiValues(int32_t* out) const { GetValues(out); }

    DECLARE_RESPONSE_TABLE(UDlgCusDPI);

protected:
    int32_t LowerBound() const override { return 1; }
    std::string RangeText() const override;
    bool Acceptable(int32_t value) const override { return value > 0 && value <= upperBound; }
};

class UDlgUSM : public URangeEditDialog {
public:
    UDlgUSM(TWindow* parent, TResId resId, TModule* module = nullptr);
    void SetupWindow() override;

    // Clamped to 1490..1493.
    int SetPreset(int32_t code);
    int32_t GetPreset() const { return preset; }
    int SetCustomWeight(int32_t percent);
    int32_t GetCustomWeight() const { return weight; }

    void ChoosePreset(int32_t code);
    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;
    void CmOkWeight();

    TScrollBar* scrollBar;
    int32_t preset = 1491;
    int32_t weight = 50;

    DECLARE_RESPONSE_TABLE(UDlgUSM);

protected:
    int32_t LowerBound() const override { return 1; }
    int32_t UpperBound() const override { return 200; }
    void ValueStored(int index) override;

private:
    void EnableCustom(bool enable);
};

class UDlgColorMode : public UDialog {
public:
    UDlgColorMode(TWindow* parent, TResId resId, TModule* module = nullptr);
    void SetupWindow() override;

    // 1 for 1247..1253 (the code's radio checked once the window exists); 0
    // and nothing changed for any other code.
    int SetMode(int32_t code);
    int32_t GetMode() const { return mode; }
    void Choose(int32_t code);

    int32_t mode = 1247;

    DECLARE_RESPONSE_TABLE(UDlgColorMode);
};
