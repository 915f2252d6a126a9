#include "inject.h"

namespace usb_seam {

namespace {

// The loading thread runs the loader of a process that has not started yet.
constexpr DWORD kLoadWaitMs = 60000;

}  // namespace

std::string SeamBeside(HMODULE module)
{
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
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
    void* name = VirtualAllocEx(process, nullptr, seamPath.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!loadLibrary || !name)
        return false;
    bool loaded = false;
    if (WriteProcessMemory(process, name, seamPath.c_str(), seamPath.size() + 1, nullptr)) {
        if (HANDLE thread = CreateRemoteThread(process, nullptr, 0, loadLibrary, name, 0, nullptr)) {
            DWORD module = 0;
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
        SetLastError(ERROR_DLL_INIT_FAILED);
        return FALSE;
    }
    if (!(flags & CREATE_SUSPENDED))
        ResumeThread(information->hThread);
    return TRUE;
}

}  // namespace usb_seam
