// Puts the bridge seam into a process started suspended (a thread of the
// process loads it before the process's own code runs), and finds the
// kernel32 imports of a module that it redirects.
#pragma once

#include <windows.h>

#include <string>

namespace usb_seam {

constexpr char kSeamFile[] = "USBSEAM.DLL";

// The seam's path in the folder of `module` (the program itself for nullptr).
std::string SeamBeside(HMODULE module);

// Loads the seam into the suspended process; false when it did not load.
bool LoadSeamInto(HANDLE process, const std::string& seamPath);

// CreateProcessA with the seam in the new process; the process runs (or
// stays suspended when the flags ask for it) once the seam is in.
BOOL CreateProcessWithSeam(decltype(&CreateProcessA) create, const std::string& seamPath, LPCSTR application,
                           LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                           LPVOID environment, LPCSTR directory, LPSTARTUPINFOA startup,
                           LPPROCESS_INFORMATION information);

// The import address slot of a kernel32 function in a loaded module, or
// nullptr when the module does not import it by name.
void** Kernel32ImportSlot(void* module, const char* function);

}  // namespace usb_seam
