/*
 * Checks how the flip and rotate dialog draws its eight cells, one per orientation code from 1871
 * to 1878, and how clicks choose among them. The drawing tests create the dialog, let it paint
 * into an off-screen bitmap and read single pixels back, so no screen contents are involved. A
 * picture of nine numbered colour blocks turns each cell into nine numbers that can be compared
 * with a table. The fallback picture is compared pixel by pixel through OrientationSource, which
 * has its own test against fixed numbers. The click and bitmap tests run the dialog through
 * EditFlipRotate with a callback that must end it with a command.
 */
#include "numbered_picture.h"
#include "scan_settings_ids.h"
#include "scan_settings_owners.h"
#include "scan_settings_texts.h"

#include <array>
#include <vector>

namespace {

using namespace scan_settings_test;

// Block v of the numbered picture as RGB() orders it.
uint32_t BlockColour(int v)
{
    // The block colour arrives with red in the high byte, while a COLORREF has red in the low
    // byte. 0x102030 becomes RGB(0x10, 0x20, 0x30), which is 0x00302010, the same order Canvas::At
    // returns.
    const uint32_t c = numbered_picture::BlockRgb(v);
    return RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
}

// The dialog's client area as PaintCells draws it, pixel by pixel.
class Canvas {
public:
    explicit Canvas(UDlgFlipRotate& dialog)
    {
        const TRect client = dialog.GetClientRect();
        width = client.Width();
        height = client.Height();
        BITMAPINFO info{};
        // The negative height makes the bitmap top-down, so row 0 is the top row and At can index
        // with y directly. At 32 bits a pixel the rows have no padding, so the stride equals the
        // width.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        previous = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        // Pixels that PaintCells leaves alone get a known gray, which differs from the black,
        // white and red the tests look for.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        dialog.PaintCells(dc);
        // GDI may batch its drawing, so it is flushed before the bits are read directly from
        // memory.
        GdiFlush();
    }
    ~Canvas()
    {
        // A bitmap cannot be deleted while it is selected into a device context, so the earlier
        // one goes back first.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // 0x00RRGGBB, as RGB() orders it: 0x00BBGGRR.
    uint32_t At(int x, int y) const
    {
        const uint32_t p = bits[size_t(y) * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

private:
    int width, height;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    uint32_t* bits = nullptr;
};

// The block numbers a cell shows, row by row.
std::array<int, 9> CellBlocks(const Canvas& canvas, const TRect& cell)
{
    // A sample that matches none of the nine colours leaves 0 here. No expected table contains 0,
    // so a wrong or blended colour fails the comparison.
    std::array<int, 9> found{};
    const int n = cell.Width();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Samples the centre of each third, away from the block borders: with n = 60 the
            // offsets are 10, 30 and 50. The width serves for both directions, so the cell has to
            // be square.
            const uint32_t c = canvas.At(cell.left + (2 * col + 1) * n / 6, cell.top + (2 * row + 1) * n / 6);
            for (int v = 1; v <= 9; ++v) {
                if (BlockColour(v) == c)
                    found[row * 3 + col] = v;
            }
        }
    }
    return found;
}

// The frame is declared before the job and so outlives it. Tests that point frame.job at the job
// clear the pointer again before they end.
class FlipRotate : public ShippedTexts {
protected:
    TestMainFrame frame;
    UScanJob job;
};

TEST_F(FlipRotate, CellsShowTheEightTurnsOfThePreviewFrame)
{
    // Preview and job have to be in place before the dialog is created. The square scan rectangle
    // gives the preview frame equal sides.
    frame.preview = numbered_picture::Make();
    job.ScanRect = TRect(0, 0, 1440, 1440);
    frame.job = &job;
    UDlgFlipRotate dialog(nullptr, 326);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.hasImage, 1);
    EXPECT_FALSE(frame.matchedAsked);
    Canvas canvas(dialog);
    // Row k belongs to code 1871 + k. For 90 clockwise the top row is the picture's left column
    // read upwards: 7, 4, 1. The last row mirrors across the diagonal from 7 to 3, so 3, 5 and 7
    // stay in place while 1 and 9 change places.
    const std::array<int, 9> expected[8] = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9},  // 1871 normal
        {7, 4, 1, 8, 5, 2, 9, 6, 3},  // 1872 90 clockwise
        {9, 8, 7, 6, 5, 4, 3, 2, 1},  // 1873 180
        {3, 6, 9, 2, 5, 8, 1, 4, 7},  // 1874 90 counter-clockwise
        {3, 2, 1, 6, 5, 4, 9, 8, 7},  // 1875 mirrored left to right
        {7, 8, 9, 4, 5, 6, 1, 2, 3},  // 1876 mirrored top to bottom
        {1, 4, 7, 2, 5, 8, 3, 6, 9},  // 1877 transposed
        {9, 6, 3, 8, 5, 2, 7, 4, 1},  // 1878
    };
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(dialog.cells[k].Width(), dialog.cells[k].Height());
        EXPECT_EQ(CellBlocks(canvas, dialog.cells[k]), expected[k]) << "orientation " << 1871 + k;
    }
    frame.job = nullptr;
}

TEST_F(FlipRotate, WithoutAPreviewTheCellsTurnTheNoPreviewPicture)
{
    job.ScanRect = TRect(0, 0, 1440, 0);  // no height: the picture stands in too
    // The first round has no preview, the second has one but an empty scan rectangle. Both must
    // report no image and show the same fallback picture.
    for (bool withPreview : {false, true}) {
        if (withPreview)
            frame.preview = numbered_picture::Make();
        frame.job = &job;
        UDlgFlipRotate dialog(nullptr, 326);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.hasImage, 0);
        Canvas canvas(dialog);
        const TRect& normal = dialog.cells[0];
        const int n = normal.Width();
        // The picture's "F": black on its upright bar, white at the lower right.
        EXPECT_EQ(canvas.At(normal.left + n * 16 / 64, normal.top + n * 40 / 64), RGB(0, 0, 0));
        // The sample points are 64ths of the cell. Multiplying before dividing keeps them from
        // becoming zero in integer arithmetic: n = 96 gives 75 for 50/64.
        EXPECT_EQ(canvas.At(normal.left + n * 50 / 64, normal.top + n * 50 / 64), RGB(255, 255, 255));
        for (int k = 1; k < 8; ++k) {
            // Mismatches are counted and checked once per cell, so a wrong turn gives one message
            // and not one for each pixel.
            int wrong = 0;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    // The normal cell is the reference: pixel (x, y) of cell k must equal the
                    // normal cell's pixel at the source point. This holds whatever the picture
                    // looks like, provided that both cells have the same size.
                    const POINT s = OrientationSource(k, x, y, n);
                    wrong += canvas.At(dialog.cells[k].left + x, dialog.cells[k].top + y) !=
                             canvas.At(normal.left + s.x, normal.top + s.y);
                }
            }
            EXPECT_EQ(wrong, 0) << "orientation " << 1871 + k;
        }
    }
    frame.job = nullptr;
}

TEST(OrientationSource, TheTransformsOfTheTable)
{
    // A 3 x 3 picture numbered row by row: the cell's (x, y) takes the
    // number at the source point.
    const std::array<int, 9> expected[8] = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 4, 1, 8, 5, 2, 9, 6, 3}, {9, 8, 7, 6, 5, 4, 3, 2, 1},
        {3, 6, 9, 2, 5, 8, 1, 4, 7}, {3, 2, 1, 6, 5, 4, 9, 8, 7}, {7, 8, 9, 4, 5, 6, 1, 2, 3},
        {1, 4, 7, 2, 5, 8, 3, 6, 9}, {9, 6, 3, 8, 5, 2, 7, 4, 1},
    };
    for (int k = 0; k < 8; ++k) {
        std::array<int, 9> shown{};
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                const POINT s = OrientationSource(k, x, y, 3);
                // Source point (0, 2) gives 1 + 2 * 3 + 0 = 7, the number at the upper left after
                // a clockwise quarter turn.
                shown[y * 3 + x] = 1 + s.y * 3 + s.x;
            }
        }
        EXPECT_EQ(shown, expected[k]) << k;
    }
}

// The red of the selection mark on the grown cell's top edge.
bool Marked(const Canvas& canvas, const TRect& cell)
{
    // The sample lies one pixel above the cell, so the picture inside cannot be taken for the
    // mark.
    return canvas.At(cell.left + cell.Width() / 2, cell.top - 1) == RGB(255, 0, 0);
}

TEST_F(FlipRotate, ClicksMoveTheMarkOnlyFromCellToCell)
{
    // Codes just below and just above the range, and zero, all fall back to 1871. The dialog has
    // not been created at this point.
    for (int32_t code : {1871, 1870, 1879, 0}) {
        UDlgFlipRotate dialog(nullptr, 326);
        dialog.SetOrientation(code);
        EXPECT_EQ(dialog.GetOrientation(), 1871) << code;
    }
    UScanJob shown;
    shown.FlipRotateID = 1877;
    EXPECT_TRUE(EditFlipRotate(shown, [](HWND d) {
        auto* dialog = static_cast<UDlgFlipRotate*>(TWindow::GetWindowPtr(d));
        ASSERT_NE(dialog, nullptr);
        // The cell index is the code less 1871, so 1877 selects cell 6.
        EXPECT_EQ(dialog->selectedCell, 6);
        {
            Canvas canvas(*dialog);
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(Marked(canvas, dialog->cells[k]), k == 6) << k;
        }
        // SendMessageA returns after the dialog has handled the click, so the orientation can be
        // read at once. The coordinates are in the dialog's client area.
        auto click = [d](int x, int y) { SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); };
        // A label under a cell, the gap between two cells, the cell's far edge.
        RECT label;
        GetWindowRect(GetDlgItem(d, 22296), &label);
        // GetWindowRect gives screen coordinates. A RECT is mapped as two points, hence the count
        // of 2.
        MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&label), 2);
        click((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        click(dialog->cells[0].right + 1, dialog->cells[0].top + 5);
        click(dialog->cells[1].right, dialog->cells[1].top + 5);
        EXPECT_EQ(dialog->GetOrientation(), 1877);
        // Right and bottom are exclusive: the click at right missed the cell, while this one hits
        // its last pixel.
        click(dialog->cells[1].right - 1, dialog->cells[1].bottom - 1);
        EXPECT_EQ(dialog->GetOrientation(), 1872);
        dialog->SetOrientation(1878);
        EXPECT_EQ(dialog->GetOrientation(), 1878);
        Canvas canvas(*dialog);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(Marked(canvas, dialog->cells[k]), k == 7) << k;
        Command(d, 22000);
    }));
    // The job receives the code set last, not the clicked 1872 or the initial 1877.
    EXPECT_EQ(shown.FlipRotateID, 1878);
}

TEST_F(FlipRotate, ASecondOpeningReusesTheCellBitmap)
{
    HBITMAP first = nullptr;
    for (int opening = 0; opening < 2; ++opening) {
        UScanJob shown;
        EXPECT_FALSE(EditFlipRotate(shown, [&](HWND d) {
            // Forces the pending paint to happen now, before the bitmap handle is read.
            UpdateWindow(d);
            if (opening == 0)
                first = UDlgFlipRotate::CellBitmap();
            else
                EXPECT_EQ(UDlgFlipRotate::CellBitmap(), first);
            Command(d, 22001);
        }));
    }
    // Without this check two null handles would also count as the same bitmap.
    EXPECT_NE(first, nullptr);
}

} // namespace
