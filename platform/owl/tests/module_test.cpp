/*
 * Tests loading libraries, binding their exports and reading string resources, and then the
 * geometry types. Most module tests load a small probe library and call through the pointers it
 * yields; the string test uses the running program itself.
 */
#include <owl/geometry.h>
#include <owl/module.h>

#include <gtest/gtest.h>

namespace {

const char ProbeFile[] = "OWLPROBE.DLL";
using AddFn = int(__stdcall*)(int, int);
using TwiceFn = int(__stdcall*)(int);

TEST(Module, LoadsLibraryByFileNameAndFreesIt)
{
    {
        TModule probe(ProbeFile);
        ASSERT_TRUE(probe.IsLoaded());
        EXPECT_GT(reinterpret_cast<std::uintptr_t>(probe.GetHandle()), 32u);
        EXPECT_EQ(GetModuleHandleA(ProbeFile), probe.GetHandle());
    }
    EXPECT_EQ(GetModuleHandleA(ProbeFile), nullptr);
}

TEST(Module, MissingLibraryIsNotLoadedAndBindsNothing)
{
    TModule missing("OWLNONE.DLL");
    EXPECT_FALSE(missing.IsLoaded());
    TModuleProc proc(missing, "ProbeAdd");
    EXPECT_FALSE(proc.Bind());
    EXPECT_FALSE(proc.IsBound());

    // The file exists, but false tells the constructor not to load it.
    TModule notAsked(ProbeFile, false);
    EXPECT_FALSE(notAsked.IsLoaded());
}

TEST(ModuleProc, BindsByNameAndByOrdinalOnFirstUse)
{
    TModule probe(ProbeFile);
    TModuleProcOf<AddFn> add(probe, "ProbeAdd");
    // An unsigned number selects the export by ordinal, a string by name.
    TModuleProcOf<TwiceFn> twice(probe, 7u);
    EXPECT_FALSE(add.IsBound());
    EXPECT_FALSE(twice.IsBound());

    // Get binds on the first call; later calls must return the same pointer.
    AddFn addFn = add.Get();
    ASSERT_NE(addFn, nullptr);
    EXPECT_EQ(addFn(40, 2), 42);
    EXPECT_TRUE(add.IsBound());
    EXPECT_EQ(add.Get(), addFn);

    TwiceFn twiceFn = twice.Get();
    ASSERT_NE(twiceFn, nullptr);
    EXPECT_EQ(twiceFn(21), 42);
}

TEST(ModuleProc, MissingExportIsReportedAndTriedAgain)
{
    TModule probe(ProbeFile);
    struct Case {
        TModuleProc proc;
        const char* described;
    } cases[] = {
        {TModuleProc(probe, "ProbeMissing"), "ProbeMissing"},
        {TModuleProc(probe, 99u), "#99"},
        {TModuleProc(probe, 0x10000u), "#65536"},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(c.proc.Bind()) << c.described;
        // A failed attempt must not leave the object looking bound, so the second one has to fail
        // as well.
        EXPECT_FALSE(c.proc.Bind()) << c.described;
        EXPECT_FALSE(c.proc.IsBound()) << c.described;
        EXPECT_EQ(c.proc.Proc(), nullptr);
        EXPECT_EQ(c.proc.Describe(), c.described);
    }
}

TEST(Module, LoadsStringsOfTheModuleThisCodeIsIn)
{
    TModule& self = GetGlobalModule();
    EXPECT_EQ(self.GetHandle(), GetModuleHandleA(nullptr));
    EXPECT_EQ(self.LoadString(100), "Probe text");
    EXPECT_EQ(self.LoadString(101), "");
    // Room for five characters and the NUL, so "Probe text" is cut to "Probe" and the length
    // returned is 5.
    char small[6];
    EXPECT_EQ(self.LoadString(100, small, sizeof small), 5);
    EXPECT_STREQ(small, "Probe");
}

TEST(Geometry, RectangleEdgesAndCombinations)
{
    TRect r(10, 20, 30, 60);
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 40);
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so Width
    // is simply 30 - 10.
    EXPECT_TRUE(r.Contains(TPoint(10, 20)));
    EXPECT_FALSE(r.Contains(TPoint(30, 20)));
    EXPECT_FALSE(r.Contains(TPoint(10, 60)));
    EXPECT_EQ(TRect(30, 60, 10, 20).Normalized(), r);
    // The intersection takes the larger left and top and the smaller right and bottom: (20, 20) to
    // (30, 30).
    EXPECT_EQ(r & TRect(20, 0, 50, 30), TRect(20, 20, 30, 30));
    EXPECT_EQ(r | TRect(0, 0, 5, 5), TRect(0, 0, 30, 60));
    // These do not overlap, since 40 lies beyond the right edge at 30; the result must count as
    // empty.
    EXPECT_TRUE((r & TRect(40, 0, 50, 10)).IsEmpty());
    EXPECT_EQ(r.OffsetBy(-10, 5), TRect(0, 25, 20, 65));
    // Grows on both sides: 2 to the left and right, 1 at the top and bottom.
    EXPECT_EQ(r.InflatedBy(2, 1), TRect(8, 19, 32, 61));
    EXPECT_EQ(TRect(TPoint(1, 2), TSize(3, 4)), TRect(1, 2, 4, 6));
    EXPECT_EQ(TPoint(5, 5) - TPoint(2, 1), TSize(3, 4));
}

} // namespace
