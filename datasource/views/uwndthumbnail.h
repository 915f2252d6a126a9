// One job of the job strip: its number, its estimated output size and the
// part of the preview inside its frame, drawn through its own tables and
// turned by its angle and orientation; a red outline when selected.
#pragma once

#include <owl/controls.h>
#include <owl/gdi.h>

#include <cstdint>
#include <memory>

class UScanJob;
class UWndEZView;

class UWndThumbnail : public TWindow {
public:
    UWndThumbnail(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    ~UWndThumbnail() override;

    const char* GetClassName() override { return "UWndThumbnail"; }
    void GetWindowClass(WNDCLASSA& wndClass) override;
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

    // Stores the flag and draws the outline at once.
    void SetSelected(int32_t flag);
    int32_t IsSelected() const { return selected; }
    const TRect& GetImageArea() const { return imageArea; }
    UWndEZView* GetRenderer() const { return renderer; }
    TStatic* GetIndexLabel() const { return indexLabel; }
    TStatic* GetSizeLabel() const { return sizeLabel; }

    // The frame a job's image is cut from: its own, or for a quarter turn
    // the same centre with width and height exchanged.
    static TRect FrameToDraw(const UScanJob& job);

    // Set by the job list window.
    UScanJob* job = nullptr;
    int32_t index = 0;

    DECLARE_RESPONSE_TABLE(UWndThumbnail);

protected:
    void DrawOutline(HDC dc);
    void DrawJobImage(HDC dc);
    bool EvEraseBkgnd(HDC dc) override;
    void EvLButtonDown(UINT keys, TPoint point);
    void EvLButtonDblClk(UINT keys, TPoint point);

private:
    TRect imageArea{0, 0, 0, 0};
    int32_t selected = 0;
    UWndEZView* renderer = nullptr;
    TStatic* indexLabel = nullptr;
    TStatic* sizeLabel = nullptr;
    std::unique_ptr<TFont> labelFont;
    int32_t marginX = 4;
    int32_t marginY = 4;
};
