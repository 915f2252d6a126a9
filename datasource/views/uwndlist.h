// The job strip: a row of job thumbnails in fixed slots, scrolled by a
// horizontal scroll bar, with one selected thumbnail. A click that changes
// the selection is passed to the parent's command handler as the strip's
// own control id with code 1 (click) or 2 (double click).
#pragma once

#include <owl/controls.h>

#include <cstdint>
#include <list>
#include <vector>

class UWndThumbnail;

class UWndList : public TControl {
public:
    UWndList(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module = nullptr);

    const char* GetClassName() override { return "UWndList"; }
    void GetWindowClass(WNDCLASSA& wndClass) override;
    void SetupWindow() override;

    // (0, 0, client width, client height * 6 / 7 - 2).
    TRect GetThumbnailArea() const;
    int GetCount() const { return count; }
    // Appends a created thumbnail, a child window of the strip.
    void Add(UWndThumbnail* thumbnail);
    // Takes a thumbnail out and deletes it.
    void Remove(UWndThumbnail* thumbnail);
    // Deletes every thumbnail.
    void Clear();
    // Null for an index out of range.
    UWndThumbnail* GetItem(int index) const;
    // Selects and scrolls into view; false for an index out of range.
    bool SelectItem(int index);
    int GetSelectedIndex() const { return selectedIndex; }

    // The geometry as laid out.
    int GetSlotCount() const { return slotCount; }
    int GetFirstVisible() const { return firstVisible; }
    int GetLastVisible() const { return lastVisible; }
    int GetSlotMargin() const { return slotMargin; }
    TRect GetSlotRect(int slot) const;
    UWndThumbnail* GetSlotOccupant(int slot) const;
    TScrollBar* GetScrollBar() const { return scrollBar; }
    // The thumbnail occupies a slot (it is not parked).
    bool IsInView(const UWndThumbnail* thumbnail) const { return thumbnail && InAnySlot(thumbnail); }
    // The slot under a point of the client area, -1 for none.
    int HitSlot(const TPoint& point) const;

    DECLARE_RESPONSE_TABLE(UWndList);

protected:
    void LayoutSlots();
    void PlaceInSlot(int slot, UWndThumbnail* thumbnail);
    void ShowRange();
    void SetSelection(int index);
    void UpdateScrollRange();

    void EvLButtonDown(UINT keys, TPoint point);
    void EvLButtonDblClk(UINT keys, TPoint point);
    void EvMouseMove(UINT keys, TPoint point);
    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;
    void EvScrollEnd();
    bool EvEraseBkgnd(HDC dc) override;

private:
    void Notify(UINT code);
    void ClickSlot(const TPoint& point, UINT code);
    void Park(UWndThumbnail* thumbnail, int emptiedSlot);
    bool InAnySlot(const UWndThumbnail* thumbnail) const;

    int32_t count = 0;
    int32_t slotCount = 0;
    int32_t firstVisible = 0;
    int32_t lastVisible = 0;
    int32_t slotMargin = 0;
    int32_t slotTop = 0;
    int32_t selectedIndex = -1;
    std::list<UWndThumbnail*> thumbnails;
    std::vector<TRect> slotRects;
    TScrollBar* scrollBar;
    std::vector<UWndThumbnail*> occupants;
    TRect parkingRect{0, 0, 0, 0};
};
