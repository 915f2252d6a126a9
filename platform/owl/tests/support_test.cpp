/*
 * Tests who owns what: device contexts and the objects selected into them, GDI handles, and arrays
 * of pointers. Lifetimes are checked from outside, by asking the system about a handle or by
 * counting live objects. A last test asks a real dialog for its background brush.
 */
#include <owl/containers.h>
#include <owl/dialog.h>
#include <owl/gdi.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(Gdi, DeviceContextRestoresWhatWasSelected)
{
    TMemoryDC dc;
    // Read before anything is selected, as these are what the DC must hold again at the end.
    HGDIOBJ originalBitmap = GetCurrentObject(dc, OBJ_BITMAP);
    HGDIOBJ originalBrush = GetCurrentObject(dc, OBJ_BRUSH);
    {
        TBitmap bitmap(TScreenDC(), 8, 8);
        ASSERT_TRUE(bitmap.IsValid());
        EXPECT_EQ(bitmap.Width(), 8);
        dc.SelectObject(bitmap);
        TBrush red(TColor(255, 0, 0));
        dc.SelectObject(red);
        dc.FillRect(TRect(0, 0, 8, 8), red);
        EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 0, 0));
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap.GetHandle());
        // Must come before bitmap and red are destroyed at the end of the scope, because GDI does
        // not properly delete an object that is still selected.
        dc.RestoreObjects();
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), originalBitmap);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), originalBrush);
}

TEST(Gdi, ObjectsDeleteTheirHandlesButNotBorrowedOnes)
{
    HGDIOBJ pen = nullptr;
    {
        TPen owned(TColor::Black, 2);
        pen = owned.GetHandle();
        EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
    }
    // A type of 0 means the handle is no longer valid, so the pen was deleted with its owner.
    EXPECT_EQ(GetObjectType(pen), 0u);

    // Stock objects belong to the system; the wrapper may use the brush but must not delete it.
    HBRUSH stock = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    { TBrush borrowed = TBrush::Borrow(stock); }
    EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_BRUSH));

    LOGFONTA lf{};
    TFont font("Arial", -12, 0, 500);
    ASSERT_TRUE(font.GetObject(lf));
    // A negative height asks for the character height, without internal leading, and must arrive
    // unchanged.
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfWeight, 500);
}

// Live goes up in the constructor and down in the destructor, so it shows each deletion.
struct Counted {
    static inline int Live = 0;
    Counted() { ++Live; }
    ~Counted() { --Live; }
};

TEST(Containers, OwningArrayDeletesAndNonOwningDoesNot)
{
    Counted::Live = 0;
    Counted kept;
    {
        TIPtrArray<Counted> owning;
        owning.Add(new Counted);
        owning.Add(new Counted);
        // Inserted in front, so the order is now third, first, second. Live is 4 because kept
        // counts too.
        owning.AddAt(new Counted, 0);
        EXPECT_EQ(Counted::Live, 4);
        // Removes and deletes the object added first, leaving the third and the second.
        owning.DestroyAt(1);
        EXPECT_EQ(Counted::Live, 3);
        // Detaching hands the object to the caller, hence the delete below; Live stays the same
        // until then.
        Counted* back = owning.DetachAt(0);
        EXPECT_EQ(owning.Count(), 1u);
        delete back;
        EXPECT_EQ(Counted::Live, 2);

        TPtrArray<Counted> refs;
        refs.Add(&kept);
        // The same object is now in both arrays, which works only because refs does not own it.
        refs.Add(owning[0]);
        EXPECT_EQ(refs.Find(owning[0]), 1);
        EXPECT_TRUE(refs.Detach(&kept));
        // Empties the list without deleting; Live stays at 2, for kept and the one object left in
        // owning.
        refs.Flush();
        EXPECT_TRUE(refs.IsEmpty());
        EXPECT_EQ(Counted::Live, 2);
        int seen = 0;
        for (Counted* c : owning)
            seen += c != nullptr;
        EXPECT_EQ(seen, 1);
    }
    // Leaving the scope deleted the last owned object, so only kept remains.
    EXPECT_EQ(Counted::Live, 1);
}

TEST(Gdi, DialogBackgroundComesFromItsColour)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    TDialog dialog(nullptr, 200);
    dialog.SetBkgndColor(TColor::LtGray);
    ASSERT_TRUE(dialog.Create());
    TClientDC dc(dialog.GetHandle());
    // The dialog answers this message with the brush for its background; its colour is then read
    // back from the handle.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(dialog.GetHandle(), WM_CTLCOLORDLG,
                                                       reinterpret_cast<WPARAM>(dc.GetHandle()),
                                                       reinterpret_cast<LPARAM>(dialog.GetHandle())));
    LOGBRUSH info{};
    ASSERT_EQ(GetObjectA(brush, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.lbColor, RGB(192, 192, 192));
}

} // namespace
