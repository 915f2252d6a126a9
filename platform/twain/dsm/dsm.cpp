// Stand-in TWAIN source manager (TWAIN32.DLL). Finds sources (*.ds) in its own
// folder and in the Windows folder's "twain_32", opens them for hosts, routes
// each host triplet to the source's DS_Entry and carries the source's
// notifications (MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_CLOSEDSOK) back to the host
// through its event loop: the host's window gets a WM_NULL, and the next
// MSG_PROCESSEVENT answers the notification in TWMessage.
#include "twain.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kSourceFolder[] = "twain_32";
constexpr char kEntryName[] = "DS_Entry";

// One application that has opened the manager. The id is what later calls are matched by; the
// window may be null, and notifications wait here in arrival order.
struct Host {
    TW_UINT32 id;
    HWND window;
    std::deque<TW_UINT16> notifications;
};

// One opened source. It holds its own load of the module, released in CloseDataSource, and hostId
// restricts its use to the host that opened it.
struct OpenSource {
    TW_UINT32 id;
    TW_UINT32 hostId;
    HMODULE module;
    DSENTRYPROC entry;
    TW_IDENTITY identity;
};

// What one source file answered, for as long as the file stays the same.
struct KnownFile {
    FILETIME written;
    DWORD size;
    bool isSource;
    TW_IDENTITY identity;
};

// The state shared by every call into the manager. FindSources rebuilds the found list, and
// nextFound is the position of the MSG_GETNEXT walk in it.
struct Manager {
    std::vector<Host> hosts;
    std::vector<OpenSource> sources;
    std::vector<std::pair<std::string, TW_IDENTITY>> found;
    std::map<std::string, KnownFile> known;
    size_t nextFound = 0;
    // Hosts and sources draw from the same counter, so an id belongs to one or the other: a first
    // host gets 1 and the source it opens gets 2. DSM_Entry relies on this to tell the direction
    // of a call. Counting from 1 leaves 0 for an identity that is not open.
    TW_UINT32 nextId = 1;
    TW_UINT16 condition = TWCC_SUCCESS;
};

Manager& Dsm()
{
    static Manager manager;
    return manager;
}

// The result points into the vector, so it must not be kept across an open or close of a host.
Host* FindHost(const TW_IDENTITY* origin)
{
    if (!origin)
        return nullptr;
    for (auto& host : Dsm().hosts)
        if (host.id == origin->Id)
            return &host;
    return nullptr;
}

// As with hosts, adding or erasing a source invalidates the returned pointer.
OpenSource* FindSource(TW_UINT32 id)
{
    for (auto& source : Dsm().sources)
        if (source.id == id)
            return &source;
    return nullptr;
}

std::string ModuleFolder()
{
    // An address inside this library finds the library itself rather than the host's executable.
    // The reference count is left unchanged, so there is nothing to free.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&Dsm), &self);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string WindowsSourceFolder()
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = folder;
    // A Windows folder that is a drive root already ends in a backslash; C:\WINDOWS does not and
    // becomes C:\WINDOWS\twain_32\.
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + kSourceFolder + '\\';
}

// Asks one source file for its identity, loading it only for the question.
bool ReadIdentity(const std::string& path, TW_IDENTITY* host, TW_IDENTITY& identity)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module)
        return false;
    auto entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(module, kEntryName));
    identity = TW_IDENTITY{};
    // A library without the entry point counts as no source, and so does one that refuses the
    // question.
    bool ok = entry && entry(host, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS;
    FreeLibrary(module);
    return ok;
}

// A file is loaded for its identity only when it is new or has changed:
// loading every source of the folder at each open costs the time and memory
// of whatever those libraries set up when they load.
const KnownFile& Identify(const std::string& path, const WIN32_FIND_DATAA& data, TW_IDENTITY* host)
{
    // A new path gets a zeroed record here, whose time and size differ from those of an ordinary
    // file, so it is read below. Failures are remembered too: a file that is no source is not
    // loaded again until its time or size changes. Map entries do not move, so the returned
    // reference survives later insertions.
    KnownFile& file = Dsm().known[path];
    if (file.size == data.nFileSizeLow && CompareFileTime(&file.written, &data.ftLastWriteTime) == 0)
        return file;
    file.written = data.ftLastWriteTime;
    file.size = data.nFileSizeLow;
    file.isSource = ReadIdentity(path, host, file.identity);
    return file;
}

void FindSources(TW_IDENTITY* host)
{
    auto& found = Dsm().found;
    found.clear();
    // The manager's own folder comes first, so its source wins when both folders hold the same
    // product name.
    for (const std::string& folder : {ModuleFolder(), WindowsSourceFolder()}) {
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA((folder + "*.ds").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::string path = folder + data.cFileName;
            const KnownFile& file = Identify(path, data, host);
            if (file.isSource)
                found.emplace_back(path, file.identity);
        } while (FindNextFileA(search, &data));
        FindClose(search);
    }
}

// Records the reason for a later DAT_STATUS query and returns the failure code, so callers can do
// both in one return.
TW_UINT16 Fail(TW_UINT16 condition)
{
    Dsm().condition = condition;
    return TWRC_FAILURE;
}

TW_UINT16 OpenManager(TW_IDENTITY* origin, TW_MEMREF data)
{
    if (FindHost(origin))
        return Fail(TWCC_SEQERROR);
    // The data is a pointer to the window handle, not the handle itself. A host without a window
    // is accepted and gets its wake-ups as thread messages.
    HWND window = data ? *static_cast<HWND*>(data) : nullptr;
    origin->Id = Dsm().nextId++;
    Dsm().hosts.push_back({origin->Id, window, {}});
    return TWRC_SUCCESS;
}

TW_UINT16 CloseManager(TW_IDENTITY* origin)
{
    auto& hosts = Dsm().hosts;
    // A host must close its sources first; otherwise they would stay loaded with an owner that no
    // longer exists.
    for (const auto& source : Dsm().sources)
        if (source.hostId == origin->Id)
            return Fail(TWCC_SEQERROR);
    for (auto it = hosts.begin(); it != hosts.end(); ++it)
        if (it->id == origin->Id) {
            hosts.erase(it);
            return TWRC_SUCCESS;
        }
    return Fail(TWCC_BUMMER);
}

TW_UINT16 OpenDataSource(TW_IDENTITY* origin, TW_IDENTITY* wanted)
{
    if (!wanted)
        return Fail(TWCC_BADVALUE);
    FindSources(origin);
    const std::pair<std::string, TW_IDENTITY>* match = nullptr;
    // An empty product name takes the first source found; otherwise the name must match exactly,
    // including case.
    for (const auto& candidate : Dsm().found)
        if (wanted->ProductName[0] == '\0' || std::strcmp(candidate.second.ProductName, wanted->ProductName) == 0) {
            match = &candidate;
            break;
        }
    if (!match)
        return Fail(TWCC_NODS);

    OpenSource source{};
    // The load made to read the identity has been released, so the source is loaded again and now
    // stays until it is closed.
    source.module = LoadLibraryA(match->first.c_str());
    source.entry = source.module ? reinterpret_cast<DSENTRYPROC>(GetProcAddress(source.module, kEntryName)) : nullptr;
    if (!source.entry) {
        if (source.module)
            FreeLibrary(source.module);
        return Fail(TWCC_NODS);
    }
    source.id = Dsm().nextId++;
    source.hostId = origin->Id;
    source.identity = match->second;
    source.identity.Id = source.id;
    *wanted = source.identity;
    // The source already sees its new id in this call, but it joins the list only on success.
    // After a refusal, unloading the module and clearing the id is enough to undo the open.
    TW_UINT16 rc = source.entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, wanted);
    if (rc != TWRC_SUCCESS) {
        FreeLibrary(source.module);
        wanted->Id = 0;
        return rc;
    }
    Dsm().sources.push_back(source);
    return TWRC_SUCCESS;
}

TW_UINT16 CloseDataSource(TW_IDENTITY* origin, TW_IDENTITY* which)
{
    OpenSource* source = which ? FindSource(which->Id) : nullptr;
    if (!source || source->hostId != origin->Id)
        return Fail(TWCC_NODS);
    // The source may refuse to close; it then stays loaded and listed.
    TW_UINT16 rc = source->entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, which);
    if (rc != TWRC_SUCCESS)
        return rc;
    // The module is copied out because erasing shifts the vector under the source pointer.
    HMODULE module = source->module;
    auto& sources = Dsm().sources;
    sources.erase(sources.begin() + (source - sources.data()));
    FreeLibrary(module);
    return TWRC_SUCCESS;
}

TW_UINT16 ListSources(TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* out)
{
    if (!out)
        return Fail(TWCC_BADVALUE);
    // These three start from a fresh search. MSG_GETDEFAULT and MSG_USERSELECT both answer with
    // the first source, and no dialog is shown.
    if (msg == MSG_GETFIRST || msg == MSG_GETDEFAULT || msg == MSG_USERSELECT) {
        FindSources(origin);
        Dsm().nextFound = 0;
    }
    auto& found = Dsm().found;
    // With two sources, MSG_GETFIRST returns entry 0, MSG_GETNEXT entry 1, and another MSG_GETNEXT
    // ends the list. For a default or a selection, an empty list is a failure instead.
    if (Dsm().nextFound >= found.size())
        return msg == MSG_GETNEXT || msg == MSG_GETFIRST ? TWRC_ENDOFLIST : Fail(TWCC_NODS);
    *out = found[msg == MSG_GETNEXT || msg == MSG_GETFIRST ? Dsm().nextFound++ : 0].second;
    out->Id = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 ManagerTriplet(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    if (dg != DG_CONTROL)
        return Fail(TWCC_BADPROTOCOL);
    // Opening and status come before the host check: an opening host has no id yet, and one whose
    // open failed must still be able to ask why.
    if (dat == DAT_PARENT && msg == MSG_OPENDSM)
        return OpenManager(origin, data);
    if (dat == DAT_STATUS && msg == MSG_GET) {
        auto* status = static_cast<TW_STATUS*>(data);
        status->ConditionCode = Dsm().condition;
        status->Reserved = 0;
        // Reading the condition clears it, so a failure is reported once.
        Dsm().condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (!FindHost(origin))
        return Fail(TWCC_SEQERROR);
    if (dat == DAT_PARENT && msg == MSG_CLOSEDSM)
        return CloseManager(origin);
    if (dat != DAT_IDENTITY)
        return Fail(TWCC_BADPROTOCOL);
    auto* identity = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
    case MSG_OPENDS:
        return OpenDataSource(origin, identity);
    case MSG_CLOSEDS:
        return CloseDataSource(origin, identity);
    case MSG_GETFIRST:
    case MSG_GETNEXT:
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:
        return ListSources(origin, msg, identity);
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

// A source tells its host something: keep it for the host's event loop and
// wake the loop up.
TW_UINT16 SourceNotification(OpenSource& source, TW_IDENTITY* dest, TW_UINT16 msg)
{
    Host* host = FindHost(dest);
    if (!host || host->id != source.hostId)
        return Fail(TWCC_BADDEST);
    host->notifications.push_back(msg);
    // WM_NULL does nothing by itself, but it makes the host's loop run and pass an event on.
    // Without a window it goes to the queue of the thread the source is calling on.
    if (host->window)
        PostMessageA(host->window, WM_NULL, 0, 0);
    else
        PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    return TWRC_SUCCESS;
}

TW_UINT16 HostToSource(Host& host, OpenSource& source, TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                       TW_UINT16 msg, TW_MEMREF data)
{
    bool event = dat == DAT_EVENT && msg == MSG_PROCESSEVENT && data;
    // Cleared first so that a source which leaves the field alone does not pass on a stale
    // message.
    if (event)
        static_cast<TW_EVENT*>(data)->TWMessage = MSG_NULL;
    TW_UINT16 rc = source.entry(origin, dg, dat, msg, data);
    // Checked after the source has run, so a notification raised during this very call is answered
    // at once. Each event carries one: with MSG_XFERREADY and MSG_CLOSEDSREQ queued, two events
    // deliver them in that order. TWRC_DSEVENT replaces the source's own answer.
    if (event && !host.notifications.empty()) {
        static_cast<TW_EVENT*>(data)->TWMessage = host.notifications.front();
        host.notifications.pop_front();
        rc = TWRC_DSEVENT;
    }
    return rc;
}

} // namespace

// The single entry for both directions. Without a destination the call is for the manager;
// otherwise the id in origin decides whether a source is notifying its host or a host is
// addressing its source. A source sending something other than DAT_NULL falls through and is
// refused, since its id is not a host's.
extern "C" TW_UINT16 WINAPI DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                      TW_UINT16 msg, TW_MEMREF data)
{
    if (!origin)
        return Fail(TWCC_BADVALUE);
    if (!dest)
        return ManagerTriplet(origin, dg, dat, msg, data);

    // From a source to its host.
    if (OpenSource* source = FindSource(origin->Id); source && dat == DAT_NULL && dg == DG_CONTROL) {
        if (msg == MSG_XFERREADY || msg == MSG_CLOSEDSREQ || msg == MSG_CLOSEDSOK)
            return SourceNotification(*source, dest, msg);
        return Fail(TWCC_BADPROTOCOL);
    }

    // From a host to one of its sources.
    Host* host = FindHost(origin);
    OpenSource* source = FindSource(dest->Id);
    if (!host || !source || source->hostId != host->id)
        return Fail(TWCC_BADDEST);
    return HostToSource(*host, *source, origin, dg, dat, msg, data);
}
