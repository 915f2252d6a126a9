// The zooming and scrolling image view: zoom 100 to 5000 %, scroll bars,
// the hand and zoom tools with their cursors, drags with the mouse captured
// and confined to the view, and scrolling by itself while a drag is held at
// the view's edge.
#pragma once

#include "image_view_ids.h"
#include "uwndezview.h"

#include <windows.h>

#include <cstdint>

// Tools of the views.
enum : int32_t {
    kToolNone = 0,
    kToolSelect = 1,
    kToolNewFrame = 2,
    kToolZoom = 3,
    kToolHand = 4,
    kToolHighlightPicker = 5,
    kToolShadowPicker = 6,
    kToolRotate = 7,
};

// The auto-scroll timer of a drag and its period.
inline constexpr UINT kAutoScrollTimer = 100;
inline constexpr UINT kAutoScrollMs = 100;


// A tool cursor of the module's resources, loaded on first use and kept.
HCURSOR ViewCursor(int id);

class UWndView : public UWndEZView {
public:
    UWndView(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    // A view that goes during a drag frees the pointer.
    ~UWndView() override;

    int32_t tool = kToolHand;
    int32_t zoom = 100;
    int32_t zoomMin = 100;
    int32_t zoomMax = 5000;
    int32_t clickZoom = 1;
    int32_t sizeHandling = 1;
    int32_t hScrollShown = 0;
    int32_t vScrollShown = 0;
    int32_t scrollBars = 0;
    TPoint lastPoint;
    int32_t dragging = 0;

    void SetupWindow() override;
    void UpdateLayout() override;
    int32_t GetDisplayDpi() override;

    // One step of a drag: every mouse move, and the auto-scroll timer.
    virtual void MouseMove(UINT keys, const TPoint& point);
    // Sets the cursor of the tool; 0 when it set none.
    virtual int32_t UpdateToolCursor();
    virtual int32_t GetTool() { return tool; }
    // After the zoom, the image area or the size changed.
    virtual void UpdateScrollState() {}
    // Moves the scroll origin and the window's contents; answers the delta
    // applied.
    virtual TPoint ScrollBy(int dx, int dy);

    int32_t GetZoom() const { return zoom; }
    void ZoomAbout(int32_t newZoom, int x, int y, bool isImagePoint);
    void ZoomActualSize();
    void ZoomAtCenter(int32_t newZoom);
    TRect GetScrollLimits();
    void SetAutoScrollTimer(bool on);
    // Zones 2 3 4 across the top, 1 9 5 through the middle, 8 7 6 across the
    // bottom of a rectangle with a margin; 0 outside.
    static int HitZone(const TRect& rect, const TPoint& point, int margin);
    static TPoint ZoneDirection(int zone);

    void EvHScroll(UINT code, int thumbPos, HWND control) override;
    void EvVScroll(UINT code, int thumbPos, HWND control) override;
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvRButtonUp(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    void EvTimer(UINT id);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void EvKeyDown(UINT key, UINT repeatCount, UINT flags);

    DECLARE_RESPONSE_TABLE(UWndView);

private:
    void PlaceScrollBar(int bar, bool needed, int32_t shown, int maxPos, int pos);
    void Scrolled(int bar, UINT code, int thumbPos);
    // The drag ends as a release would when another window takes the mouse.
    LRESULT EvCaptureChanged(WPARAM, LPARAM newCapture);
    void EndDrag();

    int32_t releasing = 0;
};
