// The numeric frame dialog: the scan frame's position and size typed in the
// view unit, its angle typed or dragged in a circle, and an aspect lock.
#pragma once

#include "udialog.h"

#include <owl/controls.h>

#include <cstdint>

class UButton;

class UDlgNum : public UDialog {
public:
    UDlgNum(TWindow* parent, TResId resId, TModule* module = nullptr);

    void SetupWindow() override;
    void EvPaint() override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;

    // The accepted frame, unrotated, relative to the scan area's origin.
    TRect GetFrameRect() const { return frameRect; }

    void EvLButtonDown(UINT keys, TPoint point);
    void EvMouseMove(UINT keys, TPoint point);
    void EvLButtonUp(UINT keys, TPoint point);
    void CmOkValidated();
    void EnAngleUpdate();
    void EnWidthUpdate();
    void EnHeightUpdate();
    void ToggleLock();

    TRect frameRect;
    TRect maxRect;
    TRect minRect;
    int32_t unitCode = 0;
    float angle = 0.0f;
    int32_t aspectLocked = 0;
    int32_t rotationEnabled = 1;
    int32_t dragging = 0;
    TPoint lineEnd{0, 0};
    int32_t ready = 0;

    TEdit* xEdit;
    TEdit* yEdit;
    TEdit* widthEdit;
    TEdit* heightEdit;
    TEdit* angleEdit;
    UButton* lockButton = nullptr;
    TButton* circlePlace;
    TButton* lockPlace;
    TStatic* unitStatics[4];

    DECLARE_RESPONSE_TABLE(UDlgNum);

private:
    // The unit the fields show: unit codes other than 0..5 show inches.
    int32_t ShownUnit() const;
    uint32_t Resolution() const;
    void ShowLength(TEdit& edit, LONG length);
    // A field's number converted to 1/1200 inch.
    double ReadLength(TEdit& edit) const;
    double FieldValue(TEdit& edit, int maxChars) const;
    void ShowAngle();
    TRect CircleSquare() const;
    // Runs `draw` on a context of the dialog mapped to the circle's 1000 x 1000 units.
    template <class Draw>
    void WithCircleDc(HDC dc, Draw draw) const;
    void MoveLine(const TPoint& end);
    void FollowPoint(const TPoint& point);
    void Follow(TEdit& typed, TEdit& other, LONG typedLength, LONG otherLength);
};

// The angle of a point in the circle's units, clockwise from 3 o'clock in
// [0, 360), and where the line towards it meets the circle; false at the
// centre.
bool CircleAngleOf(const TPoint& point, float& angle, TPoint& lineEnd);
