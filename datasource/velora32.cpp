// The data source library. The TWAIN layer and its exports come from the core;
// the main frame installs itself as the data source's main frame when it loads.
#include "ds_entry.h"
#include "velora_control.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        VeloraLibraryAttach(instance);
    else if (reason == DLL_PROCESS_DETACH)
        VeloraLibraryDetach();
    return TRUE;
}
