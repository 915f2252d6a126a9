// A host that loads the data source, opens and closes it and frees it,
// thousands of times in one process.
#include "soak_fixture.h"

#include <gtest/gtest.h>

VESK_ASPI_TEST_PROGRAM();

namespace {

using namespace soak_test;

// A program of its own: at about 100 ms a cycle under Wine (the frame and
// its windows are made at load) the run takes minutes, beside the other
// soak tests rather than after them.
TEST_F(SoakLoads, DataSourceSurvivesThousandsOfLoads)
{
    BoxCloser boxes;
    // A host with windows of its own keeps the common controls and dialogs
    // loaded; without them each load of the source loads them again.
    ASSERT_NE(LoadLibraryA("comctl32.dll"), nullptr);
    ASSERT_NE(LoadLibraryA("comdlg32.dll"), nullptr);
    Repeat(&SoakLoads::SourceCycle, kLoadCycles);
    for (const std::string& text : boxes.Texts())
        ADD_FAILURE() << "box: " << text;
}

} // namespace
