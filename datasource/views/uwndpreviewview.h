// The preview pane: the preview of the whole bed with the scan frames of the
// jobs over it. The current job's frame crawls in blue and yellow, the other
// frames are thin black rectangles, the preview area is red. With the mouse
// the frames are selected, moved, resized, drawn and turned, the preview
// area dragged, the view zoomed and highlight and shadow picked. The pane
// changes no job itself: it sends commands to the main frame's dispatcher.
#pragma once

#include "rotate_rect.h"
#include "uwndview.h"

#include <owl/gdi.h>

#include <windows.h>

#include <cstdint>
#include <memory>

class UButton;
class UImage;
class UWndPopupMenu;
class UWndRuler;

// The preview pane's timers; 100 is the view's auto-scroll.
inline constexpr UINT kOutlineTimer = 110;
inline constexpr UINT kOutlineMs = 100;
inline constexpr UINT kPixelInfoTimer = 111;
inline constexpr UINT kPixelInfoMs = 30;

// Commands the pane sends and answers.
enum : int32_t {
    kCmdPreviewSizeCustom = 1019,
    kCmdNewFrame = 1221,
    kCmdFrameStep = 1226,
    kCmdFrameDone = 1227,
    kCmdAngleStep = 1228,
    kCmdAngleDone = 1229,
    kCmdUnitButton = 1030,
    kCmdUnitInch = 1031,
    kCmdUnitPoint = 1036,
    kCmdToolMove = 1820,
    kCmdToolRotate = 1826,
    kCmdHighlightPick = 3001,
    kCmdShadowPick = 3002,
    kCmdSelectJob = 3200,
};

// The window that holds a pane hears of its zoom.
class UPreviewOwner {
public:
    virtual ~UPreviewOwner() = default;
    virtual void ShowZoom(int32_t zoom) = 0;
};

class UWndPreviewView : public UWndView {
public:
    UWndPreviewView(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    ~UWndPreviewView() override;

    ULookupTable pickerRedTable{256};
    ULookupTable pickerGreenTable{256};
    ULookupTable pickerBlueTable{256};
    UImage* secondImage = nullptr;
    int32_t ownsSecondImage = 0;
    int32_t rulerSize;
    int32_t rulersShown = 1;
    UWndRuler* hRuler = nullptr;
    UWndRuler* vRuler = nullptr;
    int32_t unitCommand = kCmdUnitInch;
    int32_t pixelUnitDpi = 100;
    UButton* unitButton = nullptr;
    std::unique_ptr<TPen> otherFramePen;
    std::unique_ptr<TPen> areaPen;
    std::unique_ptr<TPen> lensAreaPen;
    TRect lensArea{0, 0, 0, 0};
    int32_t outlineDrawn = 0;
    TRect outlineRect{0, 0, 0, 0};
    float outlineAngle = 0.0f;
    int32_t dashPhase = 0;
    int32_t dashLength = 3;
    int32_t keepAspect = 0;
    float aspectRatio = 1.0f;
    int32_t minFrameWidth = 120;
    int32_t minFrameHeight = 120;
    int32_t framePenWidth = 2;
    int32_t previewAreaEditable = 1;
    TRect marquee{0, 0, 0, 0};
    int32_t selectClick = 0;
    int32_t draggingPreviewArea = 0;
    int32_t newFrameCreated = 0;
    int32_t dragHandle = 0;
    TPoint anchor{0, 0};
    COLORREF pickedColor = 0;
    std::unique_ptr<URotateRect> editRect;
    int32_t rotating = 0;
    int32_t rotateHandle = 0;
    TPoint rotateLastPoint{0, 0};
    std::unique_ptr<UWndPopupMenu> contextMenu;
    std::unique_ptr<UWndPopupMenu> unitMenu;

    bool EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void SetupWindow() override;
    TRect GetViewRect() override;
    void MouseMove(UINT keys, const TPoint& point) override;
    int32_t UpdateToolCursor() override;
    int32_t GetTool() override;
    void UpdateScrollState() override;
    TPoint ScrollBy(int dx, int dy) override;

    virtual void MoveToolDown(UINT keys, int x, int y);
    virtual void MoveToolUp(UINT keys, int x, int y);
    virtual void MoveToolDrag(UINT keys, int x, int y);
    virtual void NewFrameDown(UINT keys, int x, int y);
    virtual void NewFrameUp(UINT keys, int x, int y);
    virtual void NewFrameDrag(UINT keys, int x, int y);
    virtual void ZoomToolDown(UINT keys, int x, int y);
    virtual void ZoomToolUp(UINT keys, int x, int y);
    virtual void ZoomToolDrag(UINT keys, int x, int y);
    virtual void PickerDown(UINT keys, int x, int y);
    virtual void PickerDrag(UINT keys, int x, int y);
    virtual void PickerUp(UINT keys, int x, int y);
    virtual void RotateToolDown(UINT keys, int x, int y);
    virtual void RotateToolDrag(UINT keys, int x, int y);
    virtual void RotateToolUp(UINT keys, int x, int y);

    // Ctrl+click: the next job after the current one whose frame holds the point.
    void SelectFrameAt(const TPoint& point);
    void SetImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPreviewImage(UImage* newImage, int32_t owned);
    void SetSecondImage(UImage* newImage, int32_t owned);
    // Display tables when display is not 0, else the picker tables.
    void SetTables(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue, int32_t display);
    void SetRulerUnit(int32_t command, int32_t pixelDpi);
    void ShowRulers(int32_t show);

    // Frames in 1/1200 inch.
    void EraseFrameOutline();
    void DrawFrameOutline(const TRect& rect, float angle);
    void DrawFrameOutlineIn(HDC dc, const TRect& rect, float angle);
    void DrawFrameLines(HDC dc, const TRect& rect, HPEN pen, float angle);
    void InvalidateFrameEdges(const TRect& rect, int width, float angle);
    void InvalidateFrame(const TRect& rect);
    void InvalidateAllFrames();
    // The pixel readout for a point in 1/1200 inch.
    void ShowPixelInfo(int x, int y);

    // Cursors by hit code, straight and turned by an angle.
    static HCURSOR FrameCursor(int hit);
    static HCURSOR TurnedCursor(int hit, float angle);

    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    void EvRButtonDown(UINT keys, const TPoint& point);
    void EvSize(UINT sizeType, const TSize& size);
    void EvTimer(UINT id);

    DECLARE_RESPONSE_TABLE(UWndPreviewView);

private:
    // The current job's frame and angle; empty and 0 without a job.
    TRect CurrentFrame(float* angle = nullptr);
    void SetOutlineTimer(bool on);
    void ConfineToArea();
    // One outline through four view points with the dashes from dashPhase.
    void DrawDashedPolygon(HDC dc, const TPoint* corners);
    void DrawNotXor(const TRect& rect, HPEN pen);
    void RepaintView(const TRect& viewRect);
    // The tool's release; also when another window takes the mouse.
    void ReleaseByTool(UINT keys, const TPoint& point);
    LRESULT EvPaneCaptureChanged(WPARAM, LPARAM newCapture);
    void DropMenu(std::unique_ptr<UWndPopupMenu>& menu, HMENU source, const TPoint& screenPoint);

    int32_t paneReleasing = 0;
    ULookupTable pressRed{256};
    ULookupTable pressGreen{256};
    ULookupTable pressBlue{256};
};
