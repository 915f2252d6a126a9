/*
 * Shows the job's frame in eight square cells, one for each turn or mirroring, and keeps the
 * chosen one. SetupWindow measures the cells and prepares the frame view, so it has to run before
 * painting. PaintCells renders the normal picture once into a bitmap shared by the process, reads
 * its pixels back and rearranges them for the other cells through OrientationSource. The cell
 * index selects the rectangle and the mapping and, added to 1871, gives the orientation code.
 */
#include "dlgfliprotate.h"

#include "image/image.h"
#include "jobs/job_services.h"
#include "jobs/scan_job.h"
#include "mainframe_services.h"
#include "scan_settings_ids.h"
#include "support/support.h"
#include "tone/lookup_table.h"
#include "uwndezview.h"

#include <owl/uiborder.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kCaptionKey = 22290;
constexpr int32_t kOrientNormal = 1871;
// Placeholder of each cell, by orientation index.
constexpr int kCellPlaceholders[8] = {3364, 3365, 3367, 3363, 3361, 3366, 3360, 3362};

// The shared cell bitmap; made again when cell 0 has another size.
struct SharedCellBitmap {
    // Outlives each dialog, so a later one with the same cell size draws into it without making a
    // new one.
    HBITMAP bitmap = nullptr;
    SIZE size{0, 0};
    ~SharedCellBitmap()
    {
        if (bitmap)
            ::DeleteObject(bitmap);
    }
} sharedCell;

} // namespace

// Works backwards from the shown pixel to its source, so each destination pixel gets exactly one
// value. With n = 100, index 1 fills the corner (0, 0) from (0, 99), the bottom left, which is a
// quarter turn clockwise; index 3 takes it from (99, 0), the opposite turn. Indexes 4 and 5 mirror
// left-right and top-bottom, 6 and 7 across the diagonals.
POINT OrientationSource(int index, int x, int y, int n)
{
    switch (index) {
    case 1: return {y, n - 1 - x};
    case 2: return {n - 1 - x, n - 1 - y};
    case 3: return {n - 1 - y, x};
    case 4: return {n - 1 - x, y};
    case 5: return {x, n - 1 - y};
    case 6: return {y, x};
    case 7: return {n - 1 - y, n - 1 - x};
    default: return {x, y};
    }
}

DEFINE_RESPONSE_TABLE1(UDlgFlipRotate, UDialog)
    EV_WM_LBUTTONDOWN
    EV_WM_PAINT
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
END_RESPONSE_TABLE

UDlgFlipRotate::UDlgFlipRotate(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), cells(new TRect[8])
{
}

UDlgFlipRotate::~UDlgFlipRotate()
{
    delete[] cells;
    // Deleted before the window base, it leaves the dialog's child list.
    delete frameView;
}

HBITMAP UDlgFlipRotate::CellBitmap()
{
    return sharedCell.bitmap;
}

void UDlgFlipRotate::SetupWindow()
{
    UDialog::SetupWindow();
    for (int k = 0; k < cellCount; ++k) {
        TRect place;
        ::GetWindowRect(GetDlgItem(kCellPlaceholders[k]), &place);
        ::MapWindowPoints(nullptr, HWindow, reinterpret_cast<POINT*>(&place), 2);
        place.Inflate(-1, -1);
        // A quarter turn swaps width and height, so the cells have to be square. A placeholder of
        // 60 by 50 shrinks to 58 by 48 and gives a 48 pixel cell at its top left.
        const LONG side = std::min(place.Width(), place.Height());
        cells[k] = TRect(place.left, place.top, place.left + side, place.top + side);
    }

    UDialogMainFrame& frame = MainFrameServices();
    UScanJob* job = frame.GetCurrentJob();
    UImage* image = frame.GetPreviewImage(GetJobHost().GetControlMode() == kControlColorMatch);
    // A frame without width or height cannot be fitted into a cell.
    if (job && image && image->HasPixels() && job->ScanRect.Width() > 0 && job->ScanRect.Height() > 0) {
        hasImage = 1;
        ULookupTable red(256), green(256), blue(256);
        red.SetIdentity();
        green.SetIdentity();
        blue.SetIdentity();
        frame.BuildDisplayTables(*job, red, green, blue, true, true, false);
        const TRect& rect = job->ScanRect;
        // Frame units count as 1200 to the inch. A frame of 9600 by 12000 in a 96 pixel cell gives
        // 96 / 8 = 12 and 96 / 10, cut to 9; the smaller value is used so that both sides fit.
        const int dpiX = int(cells[0].Width() / (rect.Width() / 1200.0));
        const int dpiY = int(cells[0].Height() / (rect.Height() / 1200.0));
        frameView = new UWndEZView(this);
        frameView->EnableAutoCreate(false);
        frameView->backgroundColor = RGB(192, 192, 192);
        frameView->SetTables(red, green, blue);
        frameView->SetImage(image, 0);
        frameView->SetScanMode(job->ScanMode);
        frameView->SetImageArea(rect.left, rect.top, rect.right, rect.bottom);
        frameView->SetDisplayDpi(std::min(dpiX, dpiY));
    }
    CenterOnScreen();
    SetLocalizedCaption(kCaptionKey);
}

void UDlgFlipRotate::DrawNormalPicture(HDC paintDc, HDC memoryDc, int w, int h)
{
    const TRect all(0, 0, w, h);
    if (!hasImage || !frameView) {
        DrawBitmapResourceInRect(memoryDc, all, IDB_NO_PREVIEW, true);
        return;
    }
    // The job's rotation angle is applied here, but the orientation is fixed to normal, since
    // PaintCells does the turning for the other cells.
    const UScanJob* job = MainFrameServices().GetCurrentJob();
    const TRect frame = job ? job->ScanRect : TRect();
    const float angle = job ? job->Rotation : 0.0f;
    if (GetOsClass() == 0) {
        // Draws on the paint context first, over cell 0, and copies the result into the bitmap;
        // the other branch draws into the bitmap directly.
        frameView->DrawFrameImage(paintDc, cells[0].left, cells[0].top, cells[0].right, cells[0].bottom, frame.left,
                                  frame.top, frame.right, frame.bottom, angle, kOrientNormal);
        ::BitBlt(memoryDc, 0, 0, w, h, paintDc, cells[0].left, cells[0].top, SRCCOPY);
    } else {
        frameView->DrawFrameImage(memoryDc, 0, 0, w, h, frame.left, frame.top, frame.right, frame.bottom, angle,
                                  kOrientNormal);
    }
}

void UDlgFlipRotate::EvPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(HWindow, &ps);
    PaintCells(dc);
    ::EndPaint(HWindow, &ps);
}

void UDlgFlipRotate::PaintCells(HDC dc)
{
    const int w = cells[0].Width();
    const int h = cells[0].Height();
    if (sharedCell.bitmap && (sharedCell.size.cx != w || sharedCell.size.cy != h)) {
        ::DeleteObject(sharedCell.bitmap);
        sharedCell.bitmap = nullptr;
    }
    if (!sharedCell.bitmap) {
        // Made from the paint context, since a new memory context holds a monochrome bitmap and
        // would pass that format on.
        sharedCell.bitmap = ::CreateCompatibleBitmap(dc, w, h);
        sharedCell.size = {w, h};
    }
    if (sharedCell.bitmap && w > 0) {
        HDC memory = ::CreateCompatibleDC(dc);
        HGDIOBJ previous = ::SelectObject(memory, sharedCell.bitmap);
        DrawNormalPicture(dc, memory, w, h);
        ::SelectObject(memory, previous);
        ::DeleteDC(memory);

        // One copy of the normal picture's pixels, top row first, and the
        // turned copy of each cell.
        const int stride = (3 * w + 3) & ~3;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = DWORD(stride * h);
        // GetDIBits needs the bitmap deselected from any context, hence the cleanup before this
        // step. Rows are padded to four bytes: w = 33 gives 99 bytes of pixels and a stride of
        // 100.
        std::vector<uint8_t> normal(size_t(stride) * h), turned(size_t(stride) * h);
        ::GetDIBits(dc, sharedCell.bitmap, 0, UINT(h), normal.data(), &info, DIB_RGB_COLORS);
        DrawBitmap(dc, cells[0], sharedCell.bitmap, true);
        for (int k = 1; k < cellCount; ++k) {
            for (int y = 0; y < h; ++y) {
                // h serves as the limit for x as well because the cells are square; every pixel of
                // turned is thus rewritten for each cell and nothing remains from the one before.
                for (int x = 0; x < h; ++x) {
                    const POINT s = OrientationSource(k, x, y, h);
                    const uint8_t* from = &normal[size_t(s.y) * stride + size_t(s.x) * 3];
                    uint8_t* to = &turned[size_t(y) * stride + size_t(x) * 3];
                    to[0] = from[0];
                    to[1] = from[1];
                    to[2] = from[2];
                }
            }
            ::SetDIBitsToDevice(dc, cells[k].left, cells[k].top, DWORD(cells[k].Width()), DWORD(cells[k].Height()),
                                0, 0, 0, UINT(h), turned.data(), &info, DIB_RGB_COLORS);
        }
    }
    for (int k = 0; k < cellCount; ++k)
        DrawCellBorder(dc, k);
}

void UDlgFlipRotate::DrawCellBorder(HDC dc, int index)
{
    TRect grown = cells[index];
    grown.Inflate(2, 2);
    TDC borrowed(dc);
    TUIBorder(grown, TUIBorder::ButtonDn).Paint(borrowed);
    if (index != selectedCell)
        return;
    HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HGDIOBJ previousPen = ::SelectObject(dc, pen);
    HGDIOBJ previousBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, grown.left + 1, grown.top + 1, grown.right, grown.bottom);
    ::SelectObject(dc, previousBrush);
    ::SelectObject(dc, previousPen);
    ::DeleteObject(pen);
}

void UDlgFlipRotate::SetOrientation(int32_t code)
{
    const int index = code >= 1872 && code <= 1878 ? code - kOrientNormal : 0;
    // Before the window is shown only the index is stored; painting draws the red frame later.
    if (!IsWindowVisible()) {
        selectedCell = index;
        return;
    }
    HDC dc = ::GetDC(HWindow);
    const int old = selectedCell;
    // DrawCellBorder compares with selectedCell, so the new value has to be in place before either
    // call: the old cell then gets the plain border and the new one the red frame.
    selectedCell = index;
    DrawCellBorder(dc, old);
    DrawCellBorder(dc, index);
    ::ReleaseDC(HWindow, dc);
}

int32_t UDlgFlipRotate::GetOrientation() const
{
    return selectedCell >= 1 && selectedCell <= 7 ? kOrientNormal + selectedCell : kOrientNormal;
}

void UDlgFlipRotate::EvLButtonDown(UINT, TPoint point)
{
    DefaultProcessing();
    for (int k = 0; k < cellCount; ++k) {
        const TRect& cell = cells[k];
        // Right and bottom edges are exclusive, and a click outside the cells keeps the present
        // choice.
        if (point.x >= cell.left && point.x < cell.right && point.y >= cell.top && point.y < cell.bottom) {
            HDC dc = ::GetDC(HWindow);
            const int old = selectedCell;
            selectedCell = k;
            DrawCellBorder(dc, old);
            DrawCellBorder(dc, k);
            ::ReleaseDC(HWindow, dc);
            return;
        }
    }
}
