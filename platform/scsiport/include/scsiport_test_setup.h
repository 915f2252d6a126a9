// Test-side set-up for programs that load a miniport image: the image's
// imports must bind to the SCSIPORT.SYS stand-in in the program's folder,
// which Wine does only when the program's DLL overrides make "scsiport.sys"
// native (otherwise Wine's own stub is bound and aborts at the first call).
// Usage, once per test program at namespace scope:
//
//     VESK_SCSIPORT_TEST_PROGRAM();            // Wine's default version
//     VESK_SCSIPORT_TEST_PROGRAM_AS("nt40");   // or a named one
//
// Wine reads the settings when a process starts, so the program runs itself
// once more as a child when they were not in effect yet.
#pragma once

#include "wine_test_setup.h"

namespace scsiport_test {

constexpr char kRelaunchMarker[] = "VESK_SCSIPORT_TEST_CHILD";
constexpr char kOverrideValue[] = "native";

inline bool OverrideInEffect()
{
    char value[32] = {};
    DWORD size = sizeof value;
    HKEY key;
    const std::string path = wine_test::AppDefaultsKey() + "\\DllOverrides";
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool ok = RegQueryValueExA(key, "scsiport.sys", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                        ERROR_SUCCESS &&
                    std::strcmp(value, kOverrideValue) == 0;
    RegCloseKey(key);
    return ok;
}

inline bool PrepareProgram(const char* version)
{
    const bool wasSet = OverrideInEffect() && (!version || wine_test::RunsAs(version));
    if (version)
        wine_test::SetProgramVersion(version);
    wine_test::SetProgramDllOverride("scsiport.sys", kOverrideValue);
    if (wasSet || wine_test::IsRelaunchedChild(kRelaunchMarker))
        return true;
    wine_test::RelaunchAndExit(kRelaunchMarker);
    return false;
}

}  // namespace scsiport_test

#define VESK_SCSIPORT_TEST_PROGRAM_AS(version) \
    [[maybe_unused]] static const bool veskScsiPortTestProgramReady = ::scsiport_test::PrepareProgram(version)
#define VESK_SCSIPORT_TEST_PROGRAM() VESK_SCSIPORT_TEST_PROGRAM_AS(nullptr)
