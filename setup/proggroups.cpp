// Program groups and items through Program Manager's DDE commands.
#include "setup.h"

#include <ddeml.h>

#include <string>

namespace {

// Sends Program Manager its group and item commands as DDE execute strings. CreateProgramGroups
// opens one conversation, walks the copy list once and hands each command to Execute, which waits
// for the answer. It returns 1 only when the conversation opened and no group or added item was
// refused.
constexpr char kProgmanTopic[] = "PROGMAN";
constexpr DWORD kExecuteTimeOutMs = 5000;

HDDEDATA CALLBACK NoCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

bool Execute(HCONV conversation, const std::string& command)
{
    HDDEDATA result = DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command.c_str())),
                                           static_cast<DWORD>(command.size() + 1), conversation, nullptr, 0,
                                           XTYP_EXECUTE, kExecuteTimeOutMs, nullptr);
    return result != nullptr;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

const char*& ProgramManagerService()
{
    // The caller gets a reference to this pointer and can redirect the service; the text itself is
    // not copied, so it must stay alive while in use.
    static const char* service = "PROGMAN";
    return service;
}

int CreateProgramGroups(COPYITEM* node)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, NoCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 0;
    HSZ service = DdeCreateStringHandleA(instance, ProgramManagerService(), CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, kProgmanTopic, CP_WINANSI);
    int result = 0;
    if (HCONV conversation = service && topic ? DdeConnect(instance, service, topic, nullptr) : nullptr) {
        bool reachedEnd = true;
        bool itemFailed = false;
        std::string group;
        for (const COPYITEM* item = node; item; item = item->pNext) {
            if (!item->bCopy || !item->szGroup[0])
                continue;
            // Items land in the group created or activated last, so the command goes out on each
            // change of name: nodes of groups A, A, B, A send it three times.
            if (group != item->szGroup) {
                group = item->szGroup;
                if (!Execute(conversation, "[CreateGroup(" + Quoted(group) + ")]")) {
                    reachedEnd = false;
                    break;
                }
            }
            // Deleting first keeps a repeated install from adding a second icon; a refusal is
            // ignored because the item need not exist yet.
            Execute(conversation, "[DeleteItem(" + Quoted(item->szItem) + ")]");
            std::string target = std::string(item->szDesPath) + item->szItemFile;
            if (!Execute(conversation, "[AddItem(" + Quoted(target) + "," + Quoted(item->szItem) + ")]"))
                itemFailed = true;
        }
        result = reachedEnd && !itemFailed ? 1 : 0;
        DdeDisconnect(conversation);
    }
    if (service)
        DdeFreeStringHandle(instance, service);
    if (topic)
        DdeFreeStringHandle(instance, topic);
    DdeUninitialize(instance);
    return result;
}
