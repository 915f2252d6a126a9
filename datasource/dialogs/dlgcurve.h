// The curves page of the enhancement dialog: master, red, green and blue
// tone curves edited by their control points on a square graph, loaded from
// and saved to curve files.
#pragma once

#include "curve_file.h"
#include "enhance_page.h"
#include "enhance_page_ids.h"
#include "tone/curve.h"
#include "tone/lookup_table.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <cstdint>
#include <string>

class UDlgCurve : public UDialog, public UEnhanceCurvePage {
public:
    UDlgCurve(TWindow* parent, TResId resId = IDD_CURVE_PAGE, TModule* module = nullptr);

    // The page protocol of the enhancement dialog.
    void SetCurves(const UCurve& master, const UCurve& red, const UCurve& green, const UCurve& blue) override;
    void SetCurve(const UCurve& master) override;
    void GetCurves(UCurve& master, UCurve& red, UCurve& green, UCurve& blue) override;
    void GetCurve(UCurve& master) override;

    // A whole good file replaces the first min(count, 4) curves; anything
    // else leaves them as they were.
    CurveFileRead LoadCurveFile(const std::string& path);
    bool SaveCurveFile(const std::string& path);

    void SetupWindow() override;
    void EvPaint() override;
    void EvLButtonDown(UINT modKeys, TPoint point);
    void EvMouseMove(UINT modKeys, TPoint point);
    void EvLButtonUp(UINT modKeys, TPoint point);
    void CmLoad();
    void CmSave();
    void SelectChannel(int32_t n);

    int32_t Channel() const { return channel; }
    int32_t IsDragging() const { return dragging; }
    int32_t IsOverCurve() const { return overCurve; }
    const TRect& GraphRect() const { return graphRect; }
    const TRect& BarRect() const { return barRect; }
    const ULookupTable& DisplayTable(int32_t n) const { return displayTables[n]; }
    // A client point as input (x) and output (y) levels, clamped to 0..255.
    TPoint PointToLevels(const TPoint& point) const;

    DECLARE_RESPONSE_TABLE(UDlgCurve);

private:
    void SelectMaster() { SelectChannel(0); }
    void SelectRed() { SelectChannel(1); }
    void SelectGreen() { SelectChannel(2); }
    void SelectBlue() { SelectChannel(3); }
    void DrawCurve(HDC dc, bool rebuild);
    void DrawCurve(bool rebuild);
    void DrawInputBar(HDC dc);
    void DrawGrid(HDC dc);
    bool InActiveArea(const TPoint& point) const;
    void ShowLevels(const TPoint& levels);
    void AfterLoad(const UCurve* curves, int count);

    TStatic* inputText;
    TStatic* outputText;
    TRadioButton* blueChoice;
    TRadioButton* greenChoice;
    TRadioButton* masterChoice;
    TRadioButton* redChoice;
    TButton* loadButton;
    TButton* saveButton;
    int32_t checkedChannel = 22046;
    UCurve curves[4];
    ULookupTable displayTables[4]{ULookupTable(256), ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    int32_t channel = 0;
    int32_t dragging = 0;
    POINT lastPlaced[4] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    TRect graphRect;
    TRect barRect;
    int32_t levelCount = 256;
    int32_t fourCurves = 1;
    int32_t overCurve = 0;
    int32_t draggingLast = 0;
    int32_t draggingFirst = 0;
};

// Curve page controls.
enum CurvePageControl : int {
    kIdCurveMaster = 22046,
    kIdCurveRed = 22047,
    kIdCurveGreen = 22048,
    kIdCurveBlue = 22049,
    kIdCurveGraph = 3420,
    kIdCurveInputLevel = 3421,
    kIdCurveOutputLevel = 3422,
    kIdCurveInputBar = 3423,
};
