/*
 * Shares one control block with the test data source and drives that source as a TWAIN host. A
 * test starts from default settings, opens the source into state 4 and then moves on to state 5 or
 * 6, so Open has to come before ReachState.
 */
#include "source_fixture.h"

#include <cstring>

TestSourceControl control;

extern "C" __declspec(dllexport) TestSourceControl* TestSourceControlBlock()
{
    return &control;
}

void SourceTest::SetUp()
{
    // Assigning in place keeps the address, which the source looks up once and then keeps.
    control = TestSourceControl{};
}

void SourceTest::TearDown()
{
    host.CloseManager();
}

void SourceTest::Open(const char* manufacturer, const char* family, const char* product)
{
    TW_IDENTITY& id = host.identity();
    std::strcpy(id.Manufacturer, manufacturer);
    std::strcpy(id.ProductFamily, family);
    std::strcpy(id.ProductName, product);
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kTestSourceName), TWRC_SUCCESS);
    ASSERT_EQ(State(), 4);
}

void SourceTest::ReachState(int state)
{
    if (state == 5) {
        ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
    }
    if (state == 6) {
        ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
        host.Pump(500, true);
        ASSERT_EQ(host.notifications().size(), 1u);
    }
    ASSERT_EQ(State(), state);
}

int SourceTest::State()
{
    auto proc = reinterpret_cast<int(WINAPI*)()>(GetProcAddress(GetModuleHandleA("TESTSRC.DS"), "TestSourceTwainState"));
    // Zero means that the export was not found.
    return proc ? proc() : 0;
}

DSENTRYPROC SourceTest::SourceEntry()
{
    return reinterpret_cast<DSENTRYPROC>(GetProcAddress(GetModuleHandleA("TESTSRC.DS"), "DS_Entry"));
}
