// Test-side set-up for programs that reach the WNASPI32.DLL stand-in the way
// the driver library does (LoadLibrary from the system folder, ASPI only on
// Windows 9x). Usage, once per test program, at namespace scope:
//
//     #include "aspi_test_setup.h"
//     VESK_ASPI_TEST_PROGRAM();                 // runs as "win95"
//     VESK_ASPI_TEST_PROGRAM_AS("win98");       // or another Wine version name
//
// Wine's "win98" is Windows 98 Second Edition (4.10.2222, build field
// 0x040A08AE), where the driver library prefers Still Image to ASPI; "win95"
// (4.0.950) is the Windows 9x on which it takes ASPI.
//
// and in CMake:
//
//     vesk_add_gtest(my_tests SOURCES ... LIBS aspi32_headers advapi32 ...
//                    LOCK wnaspi32 DEPENDS wnaspi32)
//
// Before main() this
//   - copies WNASPI32.DLL from the test program's folder (build/bin) into the
//     prefix's system folder when the copy there differs (the LOCK keeps two
//     programs from replacing it while the other has it loaded);
//   - sets HKCU\Software\Wine\AppDefaults\<program>.exe: Version (the name
//     given) and
//     DllOverrides\wnaspi32 "native,builtin" (Wine has a builtin wnaspi32);
//   - since Wine reads both only when a process starts, runs the program once
//     more as a child with the same command line and standard handles when
//     the settings were not in effect yet, and leaves with the child's exit
//     code. Later runs find them in place and go straight on.
// aspi_test::RunsAsWindows9x() and RunsAs(name) tell a test whether the
// settings took effect.
#pragma once

#include <windows.h>

#include <string>

#include "aspi32.h"
#include "wine_test_setup.h"

namespace aspi_test {

constexpr char kStandInFile[] = "WNASPI32.DLL";
constexpr char kRelaunchMarker[] = "VESK_ASPI_TEST_CHILD";

constexpr char kDefaultVersion[] = "win95";

using wine_test::RunsAs;
using wine_test::RunsAsWindows9x;

inline std::string SystemFolderStandIn()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + kStandInFile;
}

// Copies the built stand-in next to the program into the system folder.
inline bool InstallStandIn() { return wine_test::InstallFromProgramFolder(kStandInFile, SystemFolderStandIn()); }

// The system folder's stand-in loaded into this process, with its two hooks
// for simulated devices (Ready when both are bound). Going away it detaches
// every device and releases the library.
class StandInHooks {
public:
    StandInHooks()
        : library(LoadLibraryA(SystemFolderStandIn().c_str())),
          attach(Bind<AspiSimAttachFn>("AspiSimAttach")),
          detachAll(Bind<AspiSimDetachAllFn>("AspiSimDetachAll"))
    {
    }
    ~StandInHooks()
    {
        if (detachAll)
            detachAll();
        if (library)
            FreeLibrary(library);
    }
    StandInHooks(const StandInHooks&) = delete;
    StandInHooks& operator=(const StandInHooks&) = delete;

    bool Ready() const { return attach && detachAll; }
    // Another test-only export of the stand-in, or null.
    template <typename Fn>
    Fn Bind(const char* name) const
    {
        return library ? reinterpret_cast<Fn>(GetProcAddress(library, name)) : nullptr;
    }

    const HMODULE library;
    const AspiSimAttachFn attach;
    const AspiSimDetachAllFn detachAll;
};

// The Windows version and the native wnaspi32 for this program only.
inline bool SetProgramDefaults(const char* version)
{
    return wine_test::SetProgramVersion(version) && wine_test::SetProgramDllOverride("wnaspi32", "native,builtin");
}

inline bool PrepareProgram(const char* version = kDefaultVersion)
{
    InstallStandIn();
    SetProgramDefaults(version);
    if (RunsAs(version) || wine_test::IsRelaunchedChild(kRelaunchMarker))
        return RunsAs(version);
    wine_test::RelaunchAndExit(kRelaunchMarker);
    return false;
}

}  // namespace aspi_test

#define VESK_ASPI_TEST_PROGRAM_AS(version) \
    [[maybe_unused]] static const bool veskAspiTestProgramReady = ::aspi_test::PrepareProgram(version)
#define VESK_ASPI_TEST_PROGRAM() VESK_ASPI_TEST_PROGRAM_AS(::aspi_test::kDefaultVersion)
