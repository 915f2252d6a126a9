// The data source deliverable as the source manager sees it, and the manager's
// own answers.
#include "twain_host.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// With the main frame installed the source names itself by the product name.
constexpr char kVeloraName[] = "VeloraScan32 V4.71";

// The null destination addresses the manager itself, not a source. Read it straight after the
// failing call, before another call can replace the condition. The call's own result is not looked
// at; the zeroed status reads as success if nothing fills it in.
TW_UINT16 ManagerStatus(TwainHost& host, DSMENTRYPROC entry)
{
    TW_STATUS status{};
    entry(&host.identity(), nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

// GetModuleHandleA finds only a library that is already loaded, so OpenManager must have succeeded
// first.
DSMENTRYPROC Manager()
{
    return reinterpret_cast<DSMENTRYPROC>(GetProcAddress(GetModuleHandleA("TWAIN32.DLL"), "DSM_Entry"));
}

TEST(SourceManager, ListsTheSourcesBesideIt)
{
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    DSMENTRYPROC entry = Manager();
    std::set<std::string> names;
    TW_IDENTITY id{};
    // Stops at the first answer other than success, be it the end of the list or an error; the
    // name count below catches a list cut short.
    for (TW_UINT16 rc = entry(&host.identity(), nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
         rc == TWRC_SUCCESS; rc = entry(&host.identity(), nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id))
        names.insert(id.ProductName);
    EXPECT_EQ(names.count(kVeloraName), 1u);
}

TEST(SourceManager, RefusesUnknownSourcesAndStrangers)
{
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    EXPECT_EQ(host.OpenSource("No Such Source"), TWRC_FAILURE);
    EXPECT_EQ(ManagerStatus(host, Manager()), TWCC_NODS);
    // The refused open left no source open, so this call has no valid destination.
    TW_STATUS status{};
    EXPECT_EQ(host.Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(ManagerStatus(host, Manager()), TWCC_BADDEST);
}

// Loads the library without the manager and asks for its identity before any MSG_OPENDS.
TEST(Velora32, AnswersItsIdentity)
{
    HMODULE source = LoadLibraryA("velora32.ds");
    ASSERT_NE(source, nullptr);
    auto entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(source, "DS_Entry"));
    auto getName = reinterpret_cast<int(WINAPI*)(char*)>(GetProcAddress(source, "GetDataSourceName"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(getName, nullptr);
    TW_IDENTITY host{};
    TW_IDENTITY id{};
    ASSERT_EQ(entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, kVeloraName);
    EXPECT_STREQ(id.Manufacturer, "Vesk Imaging Inc.");
    EXPECT_STREQ(id.ProductFamily, "Scanner Data Source");
    EXPECT_EQ(id.Version.MajorNum, 4);
    EXPECT_EQ(id.Version.MinorNum, 71);
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 5);
    // Starts as "x" so that a call which writes nothing fails the comparison. The name needs 19
    // bytes with its terminator.
    char name[32] = "x";
    EXPECT_EQ(getName(name), 1);
    EXPECT_STREQ(name, kVeloraName);
    FreeLibrary(source);
}

} // namespace
