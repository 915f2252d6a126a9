// The scaling panel of the preview window: the output size of the current
// job as a width and a height in one of seven units, with a lock that keeps
// the frame's proportions. The panel edits a copy of the job's scale and
// hands every change to the main frame as command 1229.
#pragma once

#include "support/units.h"

#include <owl/controls.h>
#include <owl/framewin.h>
#include <owl/menu.h>

#include <cstdint>

class UButton;
class UWndPopupMenu;

// The unit pop-up's commands.
enum : int32_t {
    kCmdScaleInch = 2030,
    kCmdScaleCm = 2031,
    kCmdScaleMm = 2032,
    kCmdScalePixel = 2033,
    kCmdScalePica = 2034,
    kCmdScalePoint = 2035,
    kCmdScalePercent = 2036,
};
inline constexpr int kScaleUnitMenu = 1001;
inline constexpr int kScaleTemplate = 370;
inline constexpr UINT kScaleWidthTimer = 100;
inline constexpr UINT kScaleHeightTimer = 101;
inline constexpr UINT kScaleSnapBackMs = 1700;

// Unit code of a unit command and back; -1 outside the table.
int32_t ScaleUnitOfCommand(int32_t command);
int32_t ScaleCommandOfUnit(int32_t unit);

class UWndScale : public TFrameWindow {
public:
    explicit UWndScale(TWindow* parent);
    ~UWndScale() override;

    TEdit* widthEdit = nullptr;
    TEdit* heightEdit = nullptr;
    UButton* lockButton = nullptr;
    UWndPopupMenu* scaleUnitButton = nullptr;
    TMenu* scaleUnitMenu = nullptr;
    TRect widthLogoRect{0, 0, 0, 0};
    TRect heightLogoRect{0, 0, 0, 0};
    int32_t ready = 0;
    int32_t maxResolution = 300;
    int32_t minResolution = 1;
    int32_t displayUnit = kUnitPercent;
    UScale* scale = nullptr;
    int32_t frameWidth = 1200;
    int32_t frameHeight = 1200;
    int32_t resolution = 100;

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;

    void SetScale(const UScale& record);
    // A resolution of 0 or less is ignored.
    void SetResolution(int32_t dpi);
    // In 1/1200 inch; an empty side is ignored.
    void SetFrameSize(int32_t width, int32_t height);
    void SetUnit(int32_t command);
    int32_t GetUnitCommand() const;

    DECLARE_RESPONSE_TABLE(UWndScale);

protected:
    bool EvEraseBkgnd(HDC dc) override;
    void EvWidthUpdate() { Edited(false); }
    void EvHeightUpdate() { Edited(true); }
    void EvLockClicked();
    void EvTimer(UINT timerId);

private:
    // One side: the width (false) or the height (true).
    TEdit* Edit(bool height) const { return height ? heightEdit : widthEdit; }
    float Reference(bool height) const { return float(height ? frameHeight : frameWidth) / 1200.0f; }
    void ShowValue(bool height);
    // The range of a side in the display unit.
    void Range(bool height, float& low, float& high) const;
    float ReadEdit(bool height) const;
    void Edited(bool height);
    void SetSide(bool height, float value, int32_t unit);
    void SendScale();
};
