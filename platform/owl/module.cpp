/*
 * Wraps a loaded library or program: it finds exports, strings and other resources through one
 * instance handle. A module the constructor loads itself is freed by the destructor, while a
 * handle passed in is only borrowed. GetGlobalModule gives the module this code is linked into,
 * and TModuleProc looks up a single export when Bind is called, so a missing library or export
 * shows up as a false result there.
 */
#include "owl/module.h"

TModule::TModule(const char* fileName, bool shouldLoad)
    : name(fileName ? fileName : "")
{
    if (!shouldLoad || name.empty())
        return;
    // No "cannot find" box from the system: a missing library is reported by
    // the feature that needs it.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    handle = LoadLibraryA(name.c_str());
    // The error mode belongs to the whole process, so the previous one is put back straight after
    // the load.
    SetErrorMode(oldMode);
    // Only a successful load adds a reference, so only then may the destructor call FreeLibrary.
    owned = IsLoaded();
}

TModule::TModule(const char* moduleName, HINSTANCE instance)
    : name(moduleName ? moduleName : ""), handle(instance)
{
}

TModule::~TModule()
{
    if (owned)
        FreeLibrary(handle);
}

FARPROC TModule::GetProcAddress(const char* exportName) const
{
    if (!IsLoaded() || !exportName)
        return nullptr;
    return ::GetProcAddress(handle, exportName);
}

FARPROC TModule::GetProcAddress(unsigned ordinal) const
{
    // Ordinals are 16-bit; a larger number would be taken for a name pointer.
    if (!IsLoaded() || ordinal == 0 || ordinal > 0xFFFF)
        return nullptr;
    return ::GetProcAddress(handle, MAKEINTRESOURCEA(ordinal));
}

int TModule::LoadString(UINT id, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    // Emptied first so that a missing string leaves a valid empty text in the caller's buffer.
    buffer[0] = '\0';
    return ::LoadStringA(handle, id, buffer, size);
}

std::string TModule::LoadString(UINT id) const
{
    // String resources hold at most 4097 characters (a 16-bit length).
    char buffer[4100];
    int n = LoadString(id, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? n : 0);
}

HRSRC TModule::FindResource(TResId id, LPCSTR type) const
{
    return ::FindResourceA(handle, id, type);
}

HGLOBAL TModule::LoadResource(HRSRC resource) const
{
    return resource ? ::LoadResource(handle, resource) : nullptr;
}

// The caller owns the bitmap and must release it with DeleteObject; cursors and icons loaded below
// are shared by the system and are not destroyed.
HBITMAP TModule::LoadBitmap(TResId id) const
{
    return ::LoadBitmapA(handle, id);
}

HCURSOR TModule::LoadCursor(TResId id) const
{
    return ::LoadCursorA(handle, id);
}

HICON TModule::LoadIcon(TResId id) const
{
    return ::LoadIconA(handle, id);
}

HMENU TModule::LoadMenu(TResId id) const
{
    return ::LoadMenuA(handle, id);
}

TModule& GetGlobalModule()
{
    static TModule module = [] {
        HMODULE self = nullptr;
        // Looking up the function's own address finds the right module whether this code sits in
        // the program or in a DLL. The reference count is left unchanged, which suits the
        // borrowing constructor used below.
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&GetGlobalModule), &self);
        char path[MAX_PATH] = {};
        GetModuleFileNameA(self, path, sizeof path);
        return TModule(path, self);
    }();
    return module;
}

TModuleProc::TModuleProc(const TModule& owner, const char* exportName)
    : module(owner), name(exportName ? exportName : "")
{
}

TModuleProc::TModuleProc(const TModule& owner, unsigned exportOrdinal)
    : module(owner), ordinal(exportOrdinal)
{
}

bool TModuleProc::Bind()
{
    // Only success is remembered. After a failure the next call looks the export up again.
    if (bound)
        return true;
    // A non-empty name wins; the ordinal is used only when there is none.
    proc = name.empty() ? module.GetProcAddress(ordinal) : module.GetProcAddress(name.c_str());
    bound = proc != nullptr;
    return bound;
}

// Text for messages: the export's name, or for ordinal 12 "#12".
std::string TModuleProc::Describe() const
{
    if (!name.empty())
        return name;
    std::string text = "#";
    text += std::to_string(ordinal);
    return text;
}
