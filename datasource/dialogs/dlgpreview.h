// The preview size and new frame dialogs: a width and a height edited in the
// main frame's display unit, clamped to bounds after a pause in typing, and
// returned in 1/1200 inch. The new frame dialog also shows the image size
// that the frame gives.
#pragma once

#include "settings_dialog_ids.h"
#include "udialog.h"

#include <owl/controls.h>

#include <cstdint>
#include <string>

// Display units as the main frame's unit commands.
enum UnitCommand : int32_t {
    kUnitCommandInch = 1031,
    kUnitCommandCm = 1032,
    kUnitCommandMm = 1033,
    kUnitCommandPixel = 1034,
    kUnitCommandPica = 1035,
    kUnitCommandPoint = 1036,
};

// What both dialogs share: fields, set-up, typing, timers and OK.
class UDlgFrameSize : public UDialog {
public:
    // Width and height in 1/1200 inch: input and result.
    int32_t size[2] = {0, 0};
    int32_t maxSize[2] = {0, 0};
    int32_t minSize[2] = {0, 0};
    int32_t unitCommand = kUnitCommandInch;
    // Dots per inch of the pixel unit.
    int32_t resolution = 100;

    static constexpr UINT kWidthTimer = 100;
    static constexpr UINT kHeightTimer = 200;
    static constexpr UINT kClampDelay = 1500;

    void SetupWindow() override;
    void EvTimer(UINT timerId);
    void EnUpdateWidth() { EnUpdateAxis(0); }
    void EnUpdateHeight() { EnUpdateAxis(1); }
    // OK: clamps what the edits hold and converts it back to 1/1200 inch.
    void CmOkClamped();

    // The value of an axis in the display unit, as the edit shows it.
    float ValueInUnit(int axis) const;

protected:
    UDlgFrameSize(TWindow* parent, TResId resId, TModule* module, int widthEdit, int captionKey);
    // The width or height changed: typed (before the clamp) or clamped.
    virtual void SizeChanged() {}

private:
    void EnUpdateAxis(int axis);
    void ReadAxis(int axis);
    void ClampAxis(int axis);
    void ShowAxis(int axis);
    float UnitFactor() const;

    TEdit* edits[2];
    int captionKey;
    int32_t decimalUnit = 1;
    // Working values in a decimal unit (inch, cm, mm) ...
    float value[2] = {0, 0};
    float maxValue[2] = {0, 0};
    float minValue[2] = {0, 0};
    // ... and in a whole-number unit (pixel, pica, point).
    int32_t wholeValue[2] = {0, 0};
    int32_t wholeMax[2] = {0, 0};
    int32_t wholeMin[2] = {0, 0};
    std::string unitLabel;
    int32_t timerRunning[2] = {0, 0};
};

class UDlgPreview : public UDlgFrameSize {
public:
    UDlgPreview(TWindow* parent, TResId resId = IDD_PREVIEW_SIZE, TModule* module = nullptr);

    void SetupWindow() override;
    void CmAlignment(UINT id);

    // 22222 left, 22223 centre, 22224 right: input and result.
    int32_t alignment = 22223;

    DECLARE_RESPONSE_TABLE(UDlgPreview);
};

class UDlgNewFrame : public UDlgFrameSize {
public:
    UDlgNewFrame(TWindow* parent, TResId resId = IDD_NEW_FRAME, TModule* module = nullptr);

    void SetupWindow() override;
    // "%.1f Mb" above 1048576 bytes, else "%.1f Kb" of the bytes rounded to
    // whole kilobytes.
    static std::string FormatBytes(float bytes);

    // The image's bytes at the size given, and width x height in the display
    // unit at set-up.
    float imageBytes = 0;
    float startArea = 0;

    DECLARE_RESPONSE_TABLE(UDlgNewFrame);

protected:
    void SizeChanged() override;

private:
    TStatic* bytesText;
};
