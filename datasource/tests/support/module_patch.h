// Points a loaded module's calls elsewhere: one entry of its import table (the
// calls it makes into another library), or one entry of its export table (what
// later name lookups of the export find; callers bound before keep theirs).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace module_patch {

inline IMAGE_DATA_DIRECTORY Directory(HMODULE module, int entry)
{
    auto* base = reinterpret_cast<uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

template <typename T>
void WriteProtected(T* at, T value)
{
    DWORD old = 0;
    VirtualProtect(at, sizeof *at, PAGE_READWRITE, &old);
    *at = value;
    VirtualProtect(at, sizeof *at, old, &old);
}

// The function the module called before, or null when it imports no such name.
inline void* PatchImport(HMODULE module, const char* library, const char* name, void* replacement)
{
    if (!module)
        return nullptr;
    auto* base = reinterpret_cast<uint8_t*>(module);
    const IMAGE_DATA_DIRECTORY dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    void* previous = nullptr;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), library) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                continue;
            previous = reinterpret_cast<void*>(slots->u1.Function);
            WriteProtected(&slots->u1.Function, static_cast<decltype(slots->u1.Function)>(
                                                    reinterpret_cast<uintptr_t>(replacement)));
        }
    }
    return previous;
}

// The export's address before, or null when the module exports no such name.
inline void* PatchExport(HMODULE module, const char* name, void* replacement)
{
    if (!module)
        return nullptr;
    auto* base = reinterpret_cast<uint8_t*>(module);
    const IMAGE_DATA_DIRECTORY dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    auto* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0)
            continue;
        DWORD* slot = &functions[ordinals[i]];
        void* previous = base + *slot;
        // An address relative to the module; below it, the sum wraps round.
        WriteProtected(slot, DWORD(reinterpret_cast<uintptr_t>(replacement) - reinterpret_cast<uintptr_t>(base)));
        return previous;
    }
    return nullptr;
}

}  // namespace module_patch
