// Programs that talk NetBIOS through our NETAPI32.DLL stand-in (in the
// program's folder) make "netapi32" native for themselves, as the Still
// Image and ASPI test programs do for theirs. Usage, once per program, at
// namespace scope:
//
//     VESK_NETBIOS_PROGRAM();
//
// It sets HKCU\Software\Wine\AppDefaults\<program>.exe\DllOverrides\netapi32
// "native,builtin" and, when LoadLibrary("NETAPI32.DLL") does not give the
// stand-in yet, runs the program once more as a child and leaves with its
// exit code.
#pragma once

#include "netbios_sim.h"
#include "wine_test_setup.h"

namespace netbios_test {

constexpr char kRelaunchMarker[] = "VESK_NETBIOS_CHILD";

inline bool StandInLoads()
{
    HMODULE module = LoadLibraryA(kNetbiosLibrary);
    if (module == nullptr)
        return false;
    const bool ours = GetProcAddress(module, "NetbiosSimLogCount") != nullptr;
    FreeLibrary(module);
    return ours;
}

inline bool PrepareProgram()
{
    wine_test::SetProgramDllOverride("netapi32", "native,builtin");
    const bool ready = StandInLoads();
    if (ready || wine_test::IsRelaunchedChild(kRelaunchMarker))
        return ready;
    wine_test::RelaunchAndExit(kRelaunchMarker);
    return false;
}

}  // namespace netbios_test

#define VESK_NETBIOS_PROGRAM() \
    [[maybe_unused]] static const bool veskNetbiosProgramReady = ::netbios_test::PrepareProgram()
