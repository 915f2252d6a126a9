/*
 * Starts a program with a DLL loaded into it before its own code runs, and locates import slots so
 * that calls can be redirected. CreateProcessWithSeam creates the process suspended, has
 * LoadSeamInto run LoadLibraryA there on a remote thread, and lets it run only after the load
 * succeeded. SeamBeside builds the DLL's path, and Kernel32ImportSlot works separately, on a
 * module already mapped in the calling process.
 */
#include "inject.h"

#include <cstring>

namespace usb_seam {

namespace {

// The loading thread runs the loader of a process that has not started yet.
constexpr DWORD kLoadWaitMs = 60000;

}  // namespace

std::string SeamBeside(HMODULE module)
{
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A result that fills the buffer means the path was cut, so it counts as a failure like 0 and
    // gives an empty string.
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of('\\') + 1) + kSeamFile;
}

bool LoadSeamInto(HANDLE process, const std::string& seamPath)
{
    // kernel32 is at the same address in every process of the session.
    const auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
    // LoadLibraryA runs in the other process and can read only that process's memory, so the path
    // is copied there with its closing null.
    void* name = VirtualAllocEx(process, nullptr, seamPath.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!loadLibrary || !name)
        return false;
    bool loaded = false;
    if (WriteProcessMemory(process, name, seamPath.c_str(), seamPath.size() + 1, nullptr)) {
        if (HANDLE thread = CreateRemoteThread(process, nullptr, 0, loadLibrary, name, 0, nullptr)) {
            DWORD module = 0;
            // The thread's exit code is what LoadLibraryA returned, cut to 32 bits; zero means the
            // DLL did not load.
            loaded = WaitForSingleObject(thread, kLoadWaitMs) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &module) &&
                     module != 0;
            CloseHandle(thread);
        }
    }
    VirtualFreeEx(process, name, 0, MEM_RELEASE);
    return loaded;
}

BOOL CreateProcessWithSeam(decltype(&CreateProcessA) create, const std::string& seamPath, LPCSTR application,
                           LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                           LPVOID environment, LPCSTR directory, LPSTARTUPINFOA startup,
                           LPPROCESS_INFORMATION information)
{
    if (!create(application, commandLine, processAttributes, threadAttributes, inheritHandles,
                flags | CREATE_SUSPENDED, environment, directory, startup, information))
        return FALSE;
    if (!LoadSeamInto(information->hProcess, seamPath)) {
        TerminateProcess(information->hProcess, 1);
        CloseHandle(information->hThread);
        CloseHandle(information->hProcess);
        // Set last, since the cleanup calls above could change the error the caller reads.
        SetLastError(ERROR_DLL_INIT_FAILED);
        return FALSE;
    }
    // A caller that asked for a suspended process resumes it itself.
    if (!(flags & CREATE_SUSPENDED))
        ResumeThread(information->hThread);
    return TRUE;
}

void** Kernel32ImportSlot(void* module, const char* function)
{
    auto* base = static_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0 || !d->OriginalFirstThunk)
            continue;
        // The two tables run in parallel: the loader overwrites the FirstThunk entries with
        // addresses, so names are read from OriginalFirstThunk and the entry at the same index is
        // the slot.
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slot->u1.Function);
        }
    }
    return nullptr;
}

}  // namespace usb_seam
