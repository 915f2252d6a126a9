// Load and unload of the library: configuration, named objects, log.
#include <windows.h>

#include "../datapath/read_pipeline.h"
#include "debug_log.h"
#include "driver_config.h"
#include "named_objects.h"

namespace {

constexpr char kAttachText[] = "DLL_PROCESS_ATTACH";
constexpr char kDetachText[] = "DLL_PROCESS_DETACH";

BOOL ProcessAttach(HINSTANCE instance)
{
    SetLibraryInstance(instance);
    ReadPeripheralConfig();
    DebugLog(kAttachText);
    return CreateNamedObjects() ? TRUE : FALSE;
}

void ProcessDetach()
{
    DebugLog(kDetachText);
    // The thread may be waiting on the named objects.
    TerminateReadAheadThread();
    CloseNamedObjects();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return ProcessAttach(instance);
    case DLL_PROCESS_DETACH:
        ProcessDetach();
        return TRUE;
    default:
        return TRUE;
    }
}
