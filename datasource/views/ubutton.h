// Skinned push buttons and labels: they draw themselves on the background
// texture, continuing the parent's pattern without a seam.
#pragma once

#include <owl/controls.h>

#include <windows.h>

#include <cstdint>

inline constexpr COLORREF kSkinTransparentColor = RGB(192, 192, 192);

// The pointing hand over clickable skinned controls: loaded on first use,
// shared, and freed when the library is unloaded.
HCURSOR ButtonCursor();
// Tiles the background texture over a rectangle of a window's client area so
// that it lines up with the parent's tiling.
void TileSkinTexture(HDC dc, const RECT& rect, const TWindow& window);

class UButton : public TButton {
public:
    // Looks of a drawing.
    enum { kLookNormal = 1, kLookPressed = 2, kLookHover = 3, kLookDisabled = 4 };

    // The rectangle is in the parent's client coordinates. Kinds: 0 push
    // button only; 1 holds a state the program sets; 2 as 1, pressed shows
    // the normal picture; 3 as 2, and a click toggles the state. Any other
    // kind behaves as 1.
    UButton(TWindow* parent, int id, const char* text, int left, int top, int right, int bottom, int kind);

    int32_t state = 0;
    int32_t hover = 0;
    int32_t normalBitmap = 0;
    int32_t pressedBitmap = 0;
    int32_t hoverBitmap = 0;
    int32_t disabledBitmap = 0;
    int32_t edge3d = 0;
    int32_t pressInside = 0;
    int32_t stretchPicture = 0;
    int32_t plainBackground = 0;
    int32_t leftDown = 0;
    int32_t doubleClicked = 0;
    COLORREF transparentColor = kSkinTransparentColor;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF hoverTextColor = RGB(0, 0, 200);
    int32_t kind;
    int32_t drawnLook = 0;

    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;
    bool EnableWindow(bool enable) override;
    virtual void DrawCaption(HDC dc, int left, int top, int right, int bottom, const char* text, int alignment,
                             int look);
    virtual void DrawPicture(HDC dc, int left, int top, int right, int bottom, int pictureId);

    void Check() { SetCheck(1); }
    void Uncheck() { SetCheck(0); }
    void SetCheck(int newState);
    bool IsChecked() const { return state == 1; }

    DECLARE_RESPONSE_TABLE(UButton);

protected:
    void EvMouseMove(UINT keys, TPoint point);
    void EvLButtonDown(UINT keys, TPoint point);
    void EvLButtonUp(UINT keys, TPoint point);
    void EvLButtonDblClk(UINT keys, TPoint point);
    bool EvEraseBkgnd(HDC dc) override;
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);

private:
    void Redraw();
    bool InClient(const TPoint& point) const { return GetClientRect().Contains(point); }
};

class UStatic : public TStatic {
public:
    UStatic(TWindow* parent, int id, const char* text, int x, int y, int w, int h, UINT textLimit = 0,
            TModule* module = nullptr);

    int32_t plainBackground = 0;

    // Sets the text and repaints at once.
    void SetText(const char* text);
    void EvPaint() override;
    bool EvEraseBkgnd(HDC dc) override;
};
