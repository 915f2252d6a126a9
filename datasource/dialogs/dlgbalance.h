// The colour balance page of the enhancement dialog: shifts of the shadows,
// midtones and highlights on the cyan-red, magenta-green and yellow-blue
// axes, -100..100, on gradient tracks with inverted bitmap thumbs.
#pragma once

#include "enhance_page.h"
#include "enhance_page_ids.h"
#include "tone/balance.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <cstdint>

class UDlgBalance : public UDialog, public UEnhanceBalancePage {
public:
    UDlgBalance(TWindow* parent, TResId resId = IDD_BALANCE_PAGE, TModule* module = nullptr);

    // The page protocol: value[tone + 3 x axis].
    void SetBalance(const int32_t values[9], int32_t tone) override;
    void GetBalance(int32_t values[9]) override;

    void SetupWindow() override;
    void EvPaint() override;
    void EvLButtonDown(UINT modKeys, TPoint point);
    void EvMouseMove(UINT modKeys, TPoint point);
    void EvLButtonUp(UINT modKeys, TPoint point);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void EvTimer(UINT timerId);
    void SelectTone(int32_t tone);
    void EnUpdateValue(int row);
    void ShowValues();

    int32_t Tone() const { return tone; }
    int32_t DraggedRow() const { return draggedRow; }
    const TRect& Zone(int row) const { return zones[row - 1]; }
    const TPoint& ThumbPosition(int row) const { return thumbs[row - 1]; }
    // The thumb position of a value on a row, and the value of a mouse x.
    TPoint ValueToPosition(int row, int32_t value) const;
    int32_t PositionToValue(int x) const;

    static constexpr UINT kDragTimer = 99;

    DECLARE_RESPONSE_TABLE(UDlgBalance);

private:
    void SelectShadow() { SelectTone(0); }
    void SelectMidtone() { SelectTone(1); }
    void SelectHighlight() { SelectTone(2); }
    void EnUpdateRow1() { EnUpdateValue(1); }
    void EnUpdateRow2() { EnUpdateValue(2); }
    void EnUpdateRow3() { EnUpdateValue(3); }
    void DrawThumb(HDC dc, const TPoint& at);
    void MoveThumb(int row, int32_t value);
    void WriteDragValue(int x);

    TRadioButton* highlightChoice;
    TRadioButton* midtoneChoice;
    TRadioButton* shadowChoice;
    TStatic* tracks[3];
    TEdit* edits[3];
    const BITMAPINFO* thumbPicture = nullptr;
    UBalance balance;
    int32_t tone = 1;
    TRect trackRects[3];
    TRect zones[3];
    TPoint thumbs[3];
    int32_t draggedRow = 0;
};

enum BalancePageControl : int {
    kIdBalanceShadow = 22053,
    kIdBalanceMidtone = 22054,
    kIdBalanceHighlight = 22055,
    kIdBalanceTrack1 = 3430,
    kIdBalanceEdit1 = 3431,
    kIdBalanceTrack2 = 3432,
    kIdBalanceEdit2 = 3433,
    kIdBalanceTrack3 = 3434,
    kIdBalanceEdit3 = 3435,
};
