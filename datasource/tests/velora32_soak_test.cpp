// A host that runs for days: sessions through the source manager, through
// DS_Entry directly and with the user interface shown leave the host's
// memory flat, and the deliverable libraries survive thousands of loads and
// frees in one process.
#include "soak_fixture.h"

#include <gtest/gtest.h>

VESK_ASPI_TEST_PROGRAM();

namespace {

using namespace soak_test;

TEST_F(Soak, SessionsLeaveTheHostsMemoryFlat)
{
    BoxCloser boxes;
    ASSERT_TRUE(host.OpenManager());
    Run("through the source manager", 500, [&] {
        ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
        ASSERT_TRUE(UseQuickTicks(GetModuleHandleA("velora32.ds")));
        ASSERT_EQ(host.CloseSource(), TWRC_SUCCESS);
        ASSERT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
    });

    HMODULE source = LoadLibraryA("velora32.ds");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(UseQuickTicks(source));
    auto entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(source, "DS_Entry"));
    ASSERT_NE(entry, nullptr);
    TW_IDENTITY app = host.identity();
    Run("through DS_Entry", 500, [&] {
        TW_IDENTITY self = SourceIdentity();
        ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &self), TWRC_SUCCESS);
        ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &self), TWRC_SUCCESS);
        // The host reads its queue between sessions, as its message loop
        // does: what the window system reports about the search box shown
        // at each open waits there (about 500 bytes an open) until it does.
        host.Pump(0, false);
    });
    FreeLibrary(source);

    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    ASSERT_TRUE(UseQuickTicks(GetModuleHandleA("velora32.ds")));
    Run("enable, scan and disable with the user interface", 100, [&] {
        ASSERT_EQ(host.Enable(true), TWRC_SUCCESS);
        host.notifications().clear();
        HWND scan = FindShownControl(kScanButton);
        ASSERT_NE(scan, nullptr);
        PostMessageA(scan, BM_CLICK, 0, 0);
        host.Pump(60000, true);
        ASSERT_EQ(host.notifications().size(), 1u);
        ASSERT_EQ(host.notifications()[0], MSG_XFERREADY);
        for (TW_UINT16 pending = 1; pending > 0;) {
            ReceivedImage image;
            ASSERT_EQ(host.MemoryTransfer(64 * 1024, false, image), TWRC_XFERDONE);
            ASSERT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
        }
        ASSERT_EQ(host.Disable(), TWRC_SUCCESS);
    });
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    host.CloseManager();

    EXPECT_LT(committedGrowth, int64_t(kAllowedGrowth));
    EXPECT_LT(workingSetGrowth, int64_t(kAllowedGrowth));
    for (const std::string& text : boxes.Texts())
        ADD_FAILURE() << "box: " << text;
}

TEST_F(SoakLoads, DriverLibrarySurvivesThousandsOfLoads)
{
    Repeat(&SoakLoads::DriverCycle, kLoadCycles);
}

TEST_F(SoakLoads, FileWriterSurvivesThousandsOfLoads)
{
    Repeat(&SoakLoads::WriterCycle, kLoadCycles);
    // The last file: its header's size and the rows, bottom row first and
    // each padded to four bytes.
    const std::string bytes = FileText(imagePath);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    uint32_t fileSize = 0, offset = 0;
    std::memcpy(&fileSize, bytes.data() + 2, 4);
    std::memcpy(&offset, bytes.data() + 10, 4);
    EXPECT_EQ(fileSize, bytes.size());
    ASSERT_EQ(bytes.size(), size_t(offset) + 8);
    EXPECT_EQ(bytes.substr(offset, 2), std::string("\x80\xff", 2));
    EXPECT_EQ(bytes.substr(offset + 4, 2), std::string("\x00\x40", 2));
}

// Whatever a library takes from the heaps while it is loaded and used, down
// to the lock records of the runtime's own mutexes, is given back when it is
// freed: loads leave fewer heap blocks behind than there were loads.
TEST_F(SoakLoads, LoadsLeaveNoHeapBlocksBehind)
{
    BoxCloser boxes;
    const struct {
        const char* library;
        Cycle cycle;
    } cases[] = {
        {"velora32.ds", &SoakLoads::SourceCycle},
        {"KEMRA32.DLL", &SoakLoads::DriverCycle},
        {"GRAVOUT.DLL", &SoakLoads::WriterCycle},
    };
    for (const auto& c : cases) {
        Repeat(c.cycle, kWarmUpCycles);
        const size_t before = HeapBlocksInUse();
        Repeat(c.cycle, kCountedLoads);
        const size_t after = HeapBlocksInUse();
        EXPECT_LT(after, before + kCountedLoads) << c.library << ": " << before << " blocks before, " << after
                                                 << " after";
    }
    for (const std::string& text : boxes.Texts())
        ADD_FAILURE() << "box: " << text;
}

} // namespace
