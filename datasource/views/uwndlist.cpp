/*
 * Shows a run of consecutive thumbnails, firstVisible to lastVisible, in a row of slots and parks
 * those that leave it outside the client area. The first Add measures its thumbnail and lays out
 * the slots. SelectItem, Remove and the end of a scroll shift the run and call ShowRange, which
 * brings occupants, the record of who sits in which slot, into line with the list. A mouse press
 * goes through HitSlot to SetSelection, and the parent hears of it once the selection has changed.
 */
#include "uwndlist.h"

#include "image_view_ids.h"
#include "job_strip_ids.h"
#include "support/support.h"
#include "uwndthumbnail.h"
#include "views_ids.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr UINT kMoveQuietly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;

HCURSOR StripHandCursor()
{
    static HCURSOR cursor = LoadCursorA(ResourceModule(), MAKEINTRESOURCEA(IDC_CURSOR_HAND_OPEN));
    return cursor;
}

void MoveQuietly(UWndThumbnail* thumbnail, const TRect& rect)
{
    thumbnail->SetWindowPos(nullptr, rect, kMoveQuietly);
}

} // namespace

DEFINE_RESPONSE_TABLE1(UWndList, TControl)
    EV_WM_LBUTTONDOWN
    EV_WM_LBUTTONDBLCLK
    EV_WM_MOUSEMOVE
    EV_WM_ERASEBKGND
END_RESPONSE_TABLE;

UWndList::UWndList(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, text, x, y, w, h, module),
      scrollBar(new TScrollBar(this, kStripScrollBarId, 0, 0, 0, 0, true))
{
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    SetBkgndColor(RGB(192, 192, 192));
}

void UWndList::GetWindowClass(WNDCLASSA& wndClass)
{
    TControl::GetWindowClass(wndClass);
    // The strip sets its own cursor as the mouse moves.
    wndClass.hCursor = nullptr;
}

void UWndList::SetupWindow()
{
    TControl::SetupWindow();
    const TRect client = GetClientRect();
    const int top = (client.Height() / 7) * 6 + 2;
    scrollBar->SetWindowPos(nullptr, TRect(0, top, client.Width(), client.Height()),
                            SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    UpdateScrollRange();
    scrollBar->LineMagnitude = 1;
    scrollBar->PageMagnitude = slotCount;
}

TRect UWndList::GetThumbnailArea() const
{
    const TRect client = GetClientRect();
    return TRect(0, 0, client.Width(), (client.Height() * 6) / 7 - 2);
}

TRect UWndList::GetSlotRect(int slot) const
{
    return slot >= 0 && slot < int(slotRects.size()) ? slotRects[size_t(slot)] : TRect(0, 0, 0, 0);
}

UWndThumbnail* UWndList::GetSlotOccupant(int slot) const
{
    return slot >= 0 && slot < int(occupants.size()) ? occupants[size_t(slot)] : nullptr;
}

UWndThumbnail* UWndList::GetItem(int index) const
{
    // Both bounds count: Add and Remove change the list and count at different moments, and Clear
    // empties the list while count still has its old value.
    if (index < 0 || index >= count || index >= int(thumbnails.size()))
        return nullptr;
    return *std::next(thumbnails.begin(), index);
}

void UWndList::UpdateScrollRange()
{
    if (!scrollBar->GetHandle())
        return;
    // The range covers the possible first thumbnails: 10 thumbnails in 4 slots give 0 to 6. When
    // all of them fit it is 0 to 0, which EvScrollEnd takes as nothing to scroll.
    scrollBar->SetRange(0, std::max(0, count - slotCount));
    scrollBar->SetPosition(firstVisible);
}

// Takes the slot size from the first thumbnail's window but the number of slots from the height of
// the area. An area 400 wide and 58 high gives 400 / 58 = 6 slots and a margin of (400 % 58) / 2 =
// 26; with thumbnails 58 wide, slot 0 spans 26 to 84 and slot 1 84 to 142. Every slot is emptied,
// so the caller must place thumbnails again.
void UWndList::LayoutSlots()
{
    if (thumbnails.empty())
        return;
    const TRect size = thumbnails.front()->GetWindowRect();
    const int w = size.Width();
    const int h = size.Height();
    const TRect area = GetThumbnailArea();
    const int ah = area.Height();
    slotCount = ah > 0 ? area.Width() / ah : 0;
    slotMargin = ah > 0 ? (area.Width() % ah) / 2 : 0;
    slotTop = 0;
    occupants.assign(size_t(slotCount), nullptr);
    slotRects.clear();
    for (int i = 0; i < slotCount; ++i)
        slotRects.emplace_back(slotMargin + i * w, 0, slotMargin + (i + 1) * w, h);
    parkingRect = TRect(-w, -h, 0, 0);
    scrollBar->LineMagnitude = 1;
    scrollBar->PageMagnitude = slotCount;
}

bool UWndList::InAnySlot(const UWndThumbnail* thumbnail) const
{
    return std::find(occupants.begin(), occupants.end(), thumbnail) != occupants.end();
}

// Out of view, just outside the top-left corner; the slot it leaves is
// painted again so that no picture of it stays behind.
void UWndList::Park(UWndThumbnail* thumbnail, int emptiedSlot)
{
    if (!thumbnail || InAnySlot(thumbnail))
        return;
    MoveQuietly(thumbnail, parkingRect);
    if (emptiedSlot >= 0 && HWindow)
        InvalidateRect(slotRects[size_t(emptiedSlot)], true);
}

void UWndList::Add(UWndThumbnail* thumbnail)
{
    if (!thumbnail)
        return;
    thumbnails.push_back(thumbnail);
    if (thumbnails.size() == 1) {
        LayoutSlots();
        count = 1;
        firstVisible = 0;
        lastVisible = slotCount - 1;
        if (slotCount > 0) {
            occupants[0] = thumbnail;
            thumbnail->SetWindowPos(nullptr, slotRects[0], SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        // SetSelection ignores the index it already has, hence the -1, and its GetItem refuses an
        // index at or above count, so count is set before this.
        selectedIndex = -1;
        SetSelection(0);
    }
    else {
        // Before the increment, count is the new thumbnail's own index, and while slots are free
        // it is also its slot.
        if (count < slotCount)
            PlaceInSlot(count, thumbnail);
        ++count;
    }
    UpdateScrollRange();
}

// Puts a thumbnail in a slot, or empties the slot for null. The slot is reassigned before Park
// runs, so a former occupant that already has another slot stays in view. After A is removed from
// A, B, C, B goes to slot 0; when C then takes slot 1, Park finds B in slot 0 and leaves it there.
void UWndList::PlaceInSlot(int slot, UWndThumbnail* thumbnail)
{
    if (slot < 0 || slot >= slotCount)
        return;
    UWndThumbnail* former = occupants[size_t(slot)];
    if (thumbnail) {
        if (former == thumbnail)
            return;
        occupants[size_t(slot)] = thumbnail;
        thumbnail->SetWindowPos(nullptr, slotRects[size_t(slot)], SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        Park(former, -1);
        return;
    }
    if (!former)
        return;
    occupants[size_t(slot)] = nullptr;
    Park(former, slot);
}

void UWndList::ShowRange()
{
    if (count < slotCount) {
        for (int k = 0; k < slotCount; ++k)
            PlaceInSlot(k, k < count ? GetItem(k) : nullptr);
        return;
    }
    std::vector<UWndThumbnail*> wanted(size_t(slotCount), nullptr);
    for (int k = 0; k < slotCount; ++k)
        wanted[size_t(k)] = GetItem(firstVisible + k);
    auto isWanted = [&wanted](UWndThumbnail* t) { return std::find(wanted.begin(), wanted.end(), t) != wanted.end(); };
    std::vector<UWndThumbnail*> leaving;
    for (UWndThumbnail* t : occupants) {
        if (t && !isWanted(t))
            leaving.push_back(t);
    }
    // Every move first, without redraw, the leaving ones parked before the
    // others take their slots (a sibling still in the way would clip the
    // newcomer's paint); then the kept and then the arriving thumbnails are
    // repainted in place, labels included. Nothing is erased in between, so
    // the strip never flickers.
    for (UWndThumbnail* t : leaving)
        MoveQuietly(t, parkingRect);
    // occupants still describes the old row here, so InAnySlot tells kept thumbnails from arriving
    // ones. With 1 2 3 in view and 2 3 4 wanted, 1 is parked and the slots are painted in the
    // order 0, 1, 2.
    std::vector<int> order;
    for (int k = 0; k < slotCount; ++k) {
        if (wanted[size_t(k)] && InAnySlot(wanted[size_t(k)]))
            order.push_back(k);
    }
    for (int k = 0; k < slotCount; ++k) {
        if (wanted[size_t(k)] && !InAnySlot(wanted[size_t(k)]))
            order.push_back(k);
    }
    for (int k : order)
        MoveQuietly(wanted[size_t(k)], slotRects[size_t(k)]);
    for (int k : order)
        RedrawWindow(wanted[size_t(k)]->GetHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    occupants = wanted;
}

void UWndList::SetSelection(int index)
{
    if (index == selectedIndex)
        return;
    UWndThumbnail* before = GetItem(selectedIndex);
    if (before && before->IsSelected())
        before->SetSelected(0);
    UWndThumbnail* after = GetItem(index);
    if (after && !after->IsSelected())
        after->SetSelected(1);
    selectedIndex = index;
}

bool UWndList::SelectItem(int index)
{
    if (index < 0 || index >= count)
        return false;
    if (index >= firstVisible && index <= lastVisible) {
        SetSelection(index);
    }
    else {
        // Near the end the run stops at the last thumbnail, so no slot stays empty: with 10
        // thumbnails and 4 slots, index 8 gives 6 to 9, while index 3 gives 3 to 6.
        if (index + slotCount > count) {
            lastVisible = count - 1;
            firstVisible = count - slotCount;
        }
        else {
            firstVisible = index;
            lastVisible = index + slotCount - 1;
        }
        SetSelection(index);
        ShowRange();
    }
    if (scrollBar->GetHandle())
        scrollBar->SetPosition(firstVisible);
    return true;
}

void UWndList::Remove(UWndThumbnail* thumbnail)
{
    auto at = std::find(thumbnails.begin(), thumbnails.end(), thumbnail);
    if (!thumbnail || at == thumbnails.end())
        return;
    // The slot forgets the thumbnail first, so that ShowRange neither parks nor redraws a window
    // about to be deleted.
    for (UWndThumbnail*& occupant : occupants) {
        if (occupant == thumbnail)
            occupant = nullptr;
    }
    // The run slides back by one so that it cannot pass the end of the shortened list: 6 to 9 of
    // 10 thumbnails becomes 5 to 8 of 9.
    if (firstVisible > 0) {
        --firstVisible;
        --lastVisible;
    }
    --count;
    // Its outline goes with the selection, so that the next selection shows
    // only one.
    if (UWndThumbnail* selected = GetItem(selectedIndex); selected && selected != thumbnail)
        selected->SetSelected(0);
    selectedIndex = -1;
    UpdateScrollRange();
    // Erased before ShowRange, which finds thumbnails by position, and deleted last, when neither
    // the list nor a slot refers to it.
    thumbnails.erase(at);
    ShowRange();
    delete thumbnail;
}

void UWndList::Clear()
{
    std::list<UWndThumbnail*> all;
    all.swap(thumbnails);
    for (UWndThumbnail* t : all)
        delete t;
    count = 0;
    selectedIndex = -1;
    slotCount = firstVisible = lastVisible = slotMargin = slotTop = 0;
    occupants.clear();
    slotRects.clear();
    if (scrollBar->GetHandle()) {
        scrollBar->SetRange(0, 0);
        scrollBar->SetPosition(0);
    }
    if (HWindow)
        Invalidate(true);
}

int UWndList::HitSlot(const TPoint& point) const
{
    // Slots without a thumbnail are not hit. Right and bottom edges are excluded, so a point on
    // the border of two slots belongs to the right one only.
    const int tested = std::min(slotCount, count);
    for (int i = 0; i < tested; ++i) {
        const TRect& r = slotRects[size_t(i)];
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return i;
    }
    return -1;
}

void UWndList::Notify(UINT code)
{
    if (Parent)
        Parent->EvCommand(UINT(Attr.Id), HWindow, code);
}

// A press on the thumbnail already selected reports nothing. The selection changes before Notify,
// so the parent can read the new index in its handler.
void UWndList::ClickSlot(const TPoint& point, UINT code)
{
    const int slot = HitSlot(point);
    if (slot < 0 || firstVisible + slot == selectedIndex)
        return;
    SetSelection(firstVisible + slot);
    Notify(code);
}

void UWndList::EvLButtonDown(UINT, TPoint point)
{
    DefaultProcessing();
    ClickSlot(point, kStripClicked);
}

void UWndList::EvLButtonDblClk(UINT, TPoint point)
{
    DefaultProcessing();
    ClickSlot(point, kStripDoubleClicked);
}

void UWndList::EvMouseMove(UINT, TPoint point)
{
    DefaultProcessing();
    SetCursor(HitSlot(point) >= 0 ? StripHandCursor() : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
}

void UWndList::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    TControl::EvHScroll(scrollCode, thumbPos, hWndCtl);
    // The thumbnails follow when the scroll ends or the thumb is let go, not at each step of a
    // drag.
    if (hWndCtl == scrollBar->GetHandle() && (scrollCode == SB_ENDSCROLL || scrollCode == SB_THUMBPOSITION))
        EvScrollEnd();
}

void UWndList::EvScrollEnd()
{
    int min = 0;
    int max = 0;
    scrollBar->GetRange(min, max);
    if (min >= max)
        return;
    firstVisible = scrollBar->GetPosition();
    lastVisible = firstVisible + slotCount - 1;
    ShowRange();
}

bool UWndList::EvEraseBkgnd(HDC dc)
{
    // WS_CLIPCHILDREN keeps the texture off the child windows; true tells the window system that
    // the background is done.
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}
