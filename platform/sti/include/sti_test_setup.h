// Test-side set-up for programs that reach the STI.DLL stand-in the way the
// driver library does: LoadLibrary("STI.DLL"), which finds the stand-in in
// the program's folder (build/bin) before Wine's builtin sti of the system
// folder; the program's load order "native,builtin" for sti keeps it that way
// whatever the prefix's defaults say. Usage, once per test program, at
// namespace scope:
//
//     #include "sti_test_setup.h"
//     VESK_STI_TEST_PROGRAM();                  // Wine's default Windows version
//     VESK_STI_TEST_PROGRAM_AS("win98");        // or a Wine version name
//
// Still Image is the driver's path on Windows 98 Second Edition ("win98"),
// ME ("winme") and 2000 or later (every NT name, and the default).
//
// and in CMake:
//
//     vesk_add_gtest(my_tests SOURCES ... LIBS sti_headers wine_test_setup ...
//                    DEPENDS sti)
//
// Before main() this sets HKCU\Software\Wine\AppDefaults\<program>.exe:
// DllOverrides\sti "native,builtin" (and Version when a name is given) and
// checks that LoadLibrary("STI.DLL") now gives the stand-in (it has the test
// exports); when it does not, or the version is not in effect, it runs the
// program once more as a child and leaves with the child's exit code.
// sti_test::StandInLoads() tells a test whether it worked. It combines with
// VESK_ASPI_TEST_PROGRAM_AS in the same program (each relaunches only while
// its own settings are not in effect).
#pragma once

#include "still_image.h"
#include "wine_test_setup.h"

namespace sti_test {

constexpr char kRelaunchMarker[] = "VESK_STI_TEST_CHILD";
constexpr char kLibraryName[] = "sti";
constexpr char kNativeFirst[] = "native,builtin";

inline bool StandInLoads()
{
    HMODULE module = LoadLibraryA(kStiLibrary);
    if (module == nullptr)
        return false;
    const bool ours = GetProcAddress(module, "StiSimAttach") != nullptr;
    FreeLibrary(module);
    return ours;
}

inline bool PrepareProgram(const char* version)
{
    wine_test::SetProgramDllOverride(kLibraryName, kNativeFirst);
    if (version != nullptr)
        wine_test::SetProgramVersion(version);
    const bool ready = StandInLoads() && (version == nullptr || wine_test::RunsAs(version));
    if (ready || wine_test::IsRelaunchedChild(kRelaunchMarker))
        return ready;
    wine_test::RelaunchAndExit(kRelaunchMarker);
    return false;
}

}  // namespace sti_test

#define VESK_STI_TEST_PROGRAM_AS(version) \
    [[maybe_unused]] static const bool veskStiTestProgramReady = ::sti_test::PrepareProgram(version)
#define VESK_STI_TEST_PROGRAM() VESK_STI_TEST_PROGRAM_AS(nullptr)
