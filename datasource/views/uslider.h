// Bitmap sliders: a thumb picture travelling between two end pictures over a
// tinted gradient track. A slider talks to its parent like a horizontal
// scroll bar: it sends WM_HSCROLL and moves only when the parent's default
// scroll handling hands the notification back to it.
#pragma once

#include <owl/controls.h>

#include <windows.h>

#include <cstdint>
#include <memory>

// The one drag of the process: only one slider can hold the mouse.
struct SliderDrag {
    static inline HWND window = nullptr;  // the slider holding the drag
    static inline HDC dc = nullptr;       // its drawing context, owned by the drag
    static inline POINT offset{};         // cursor from the thumb's top-left at the press
};

class USlider : public TScrollBar {
public:
    ~USlider() override;

    int32_t minValue = 0;
    int32_t maxValue = 100;
    uint32_t range = 100;
    int32_t position = 0;
    int32_t trackTop;
    int32_t leftMargin;
    int32_t rightMargin;
    int32_t thumbBitmap;
    int32_t leftEndBitmap;
    int32_t rightEndBitmap;
    int32_t cursorId;
    SIZE leftEndSize{};
    SIZE rightEndSize{};
    RECT thumbRect{};
    std::unique_ptr<TRegion> thumbRegion;
    int32_t tickGap = 10;
    bool snap = true;
    bool dragging = false;
    int32_t lowLimit = 0;
    int32_t highLimit = 100;

    void GetRange(int& min, int& max) const override;
    int GetPosition() const override { return position; }
    void SetRange(int min, int max) override;
    // Values above 60000 are negative 16-bit values; values outside the
    // limits are ignored.
    void SetPosition(int value) override;
    const char* GetClassName() override { return "USlider"; }
    void SetupWindow() override;
    void CleanupWindow() override;
    void GetWindowClass(WNDCLASSA& wndClass) override;

    virtual int32_t ValueFromPoint(POINT point) = 0;
    virtual POINT PointFromValue(int32_t value) = 0;
    virtual void NotifyOwner(int code, int32_t value) = 0;
    virtual void MakeThumbRegion();
    virtual int32_t ZoneAt(POINT point) = 0;
    virtual void MoveThumb(HDC dc, int32_t value);
    virtual void DrawTrack(HDC dc) = 0;
    virtual void DrawThumb(HDC dc);

    void SetTickGap(int32_t gap, bool snapOn);
    int32_t SnapValue(int32_t value) const;

    DECLARE_RESPONSE_TABLE(USlider);

protected:
    USlider(TWindow* parent, int id, int x, int y, int width, int height, int thumbId, int leftEndId,
            int rightEndId, int cursorId, TModule* module);

    void EvPaint() override;
    bool EvEraseBkgnd(HDC dc) override;
    void EvLButtonDown(UINT keys, TPoint point);
    void EvLButtonDblClk(UINT keys, TPoint point) { EvLButtonDown(keys, point); }
    void EvMouseMove(UINT keys, TPoint point);
    void EvLButtonUp(UINT keys, TPoint point);
    void EvKeyDown(UINT key, UINT repeatCount, UINT flags);
    LRESULT EvGetDlgCode(WPARAM, LPARAM) { return DLGC_WANTARROWS; }
    LRESULT EvFocus(WPARAM, LPARAM) { return 0; }

    // Ends a drag this slider holds: context closed, capture released.
    void EndDrag();
    POINT DragPoint(const TPoint& point) const;
};

class UHSlider : public USlider {
public:
    // A height of 0 becomes 32. The track top and margins are replaced at
    // set-up by values derived from the end pictures.
    UHSlider(TWindow* parent, int id, int x, int y, int width, int height, int trackTop, int leftMargin,
             int rightMargin, int thumbId, int leftEndId, int rightEndId, int cursorId, TModule* module = nullptr);

    // Tint of the track: 0 red, 1 green, 2 blue, 3 and 4 gray, others none.
    int32_t channel = 3;
    // Non-zero: track dark at the left; 0: bright at the left, ends swapped.
    int32_t endOrder = 1;
    int32_t setUp = 0;

    void SetupWindow() override;
    int32_t ValueFromPoint(POINT point) override;
    POINT PointFromValue(int32_t value) override;
    void NotifyOwner(int code, int32_t value) override;
    int32_t ZoneAt(POINT point) override;
    void DrawTrack(HDC dc) override;
    bool EnableWindow(bool enable) override;

    void SetBitmaps(int thumbId, int leftEndId, int rightEndId, int cursorId);
    void SetChannel(int32_t channel);
    void SetEndOrder(int32_t order);

private:
    int32_t Travel() const;
    void DrawEnds(HDC dc);
};
