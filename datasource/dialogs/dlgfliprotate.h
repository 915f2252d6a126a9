// The rotation and flip dialog: the job's frame as the preview shows it,
// eight times, each cell turned or mirrored as its orientation delivers it;
// a click picks one.
#pragma once

#include "udialog.h"

#include <cstdint>
#include <memory>

class UWndEZView;

class UDlgFlipRotate : public UDialog {
public:
    UDlgFlipRotate(TWindow* parent, TResId resId, TModule* module = nullptr);
    ~UDlgFlipRotate() override;

    void SetupWindow() override;
    void EvPaint() override;
    // The cells and their borders into a context of the client area.
    void PaintCells(HDC dc);
    void EvLButtonDown(UINT keys, TPoint point);

    // 1872..1878 choose their cell; any other code the normal one.
    void SetOrientation(int32_t code);
    int32_t GetOrientation() const;

    // The cell bitmap every dialog of the process shares; null before the
    // first paint.
    static HBITMAP CellBitmap();

    int32_t hasImage = 0;
    int32_t selectedCell = 0;
    int32_t cellCount = 8;
    TRect* cells;
    // Draws the job's frame only; never shown as a window.
    UWndEZView* frameView = nullptr;

    DECLARE_RESPONSE_TABLE(UDlgFlipRotate);

private:
    void DrawCellBorder(HDC dc, int index);
    void DrawNormalPicture(HDC paintDc, HDC memoryDc, int w, int h);
};

// Where cell `index` (orientation 1871 + index) takes the pixel it shows at
// (x, y) from the normal picture of side n.
POINT OrientationSource(int index, int x, int y, int n);
