// Modules and run-time binding: the one way in this system to load a library
// by file name and bind its exports.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// A resource identifier: a number (MAKEINTRESOURCE) or a name.
class TResId {
public:
    TResId(int id) : num(id) {}
    TResId(const char* name) : text(name ? name : "") , isName(name != nullptr) {}

    bool IsNumber() const { return !isName; }
    int Number() const { return num; }
    operator LPCSTR() const { return isName ? text.c_str() : MAKEINTRESOURCEA(num); }

private:
    int num = 0;
    std::string text;
    bool isName = false;
};

// A loaded executable module: either one this process already holds (the
// program, or the library this code is linked into) or a library loaded by
// file name, freed again when the object goes.
class TModule {
public:
    // Loads `fileName` when `shouldLoad`; failing to load is not an error
    // here, callers ask IsLoaded().
    explicit TModule(const char* fileName, bool shouldLoad = true);
    // Wraps a module the process already holds; never frees it.
    TModule(const char* name, HINSTANCE instance);
    ~TModule();
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    HINSTANCE GetHandle() const { return handle; }
    operator HINSTANCE() const { return handle; }
    const std::string& GetName() const { return name; }
    // 16-bit Windows answered error codes below 32 instead of a handle; the
    // test is kept so a bad handle of either kind counts as not loaded.
    bool IsLoaded() const { return reinterpret_cast<std::uintptr_t>(handle) > 32; }

    FARPROC GetProcAddress(const char* exportName) const;
    FARPROC GetProcAddress(unsigned ordinal) const;

    // Resources of this module.
    int LoadString(UINT id, char* buffer, int size) const;
    std::string LoadString(UINT id) const;
    HRSRC FindResource(TResId id, LPCSTR type) const;
    HGLOBAL LoadResource(HRSRC resource) const;
    HBITMAP LoadBitmap(TResId id) const;
    HCURSOR LoadCursor(TResId id) const;
    HICON LoadIcon(TResId id) const;
    HMENU LoadMenu(TResId id) const;

private:
    std::string name;
    HINSTANCE handle = nullptr;
    bool owned = false;
};

// The module this code is linked into: the data source library inside a
// host, or the program itself for a test executable.
TModule& GetGlobalModule();

// One export of a module, bound by name or by ordinal on its first use and
// kept afterwards. A failed binding leaves the slot unbound, so the next use
// tries again; callers test Bind() and show their own message.
class TModuleProc {
public:
    TModuleProc(const TModule& module, const char* exportName);
    TModuleProc(const TModule& module, unsigned ordinal);

    bool Bind();
    bool IsBound() const { return bound; }
    FARPROC Proc() const { return proc; }
    // The export's name, or "#<ordinal>", for messages.
    std::string Describe() const;

private:
    const TModule& module;
    std::string name;
    unsigned ordinal = 0;
    FARPROC proc = nullptr;
    bool bound = false;
};

// A bound export with its function type: `Get()` binds on first use and
// answers the typed pointer, or null when the export cannot be bound.
template <class Fn>
class TModuleProcOf : public TModuleProc {
public:
    using TModuleProc::TModuleProc;
    Fn Get() { return Bind() ? reinterpret_cast<Fn>(Proc()) : nullptr; }
};
