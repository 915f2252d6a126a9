// Test-side installer for the simulated scanner module. The driver library
// probes modules in the Windows folder by name, so a test copies the built
// module there under a name of the probe lists and keeps that copy loaded:
// the driver's LoadLibrary of the same file then reaches the state the test
// set (attached scanner, answers), and a copy the test does not attach never
// links. Usage:
//
//     scanmodule_test::InstalledModule module("U8X00_32.DLL");
//     ASSERT_TRUE(module.Loaded());
//     module.attach(&scanner);
//     ... the driver probes and uses it ...
//     // the destructor detaches, unloads and deletes the copy
//
// InstalledModule("P5880_32.DLL", scanmodule_test::kWithoutButtonFile) puts
// the variant without IsButtonPressed there. Tests that install modules use
// the Windows folder: LOCK windows-folder; in CMake
//
//     vesk_add_gtest(my_tests SOURCES ... LIBS scanner_module_headers wine_test_setup ...
//                    LOCK windows-folder DEPENDS simmod32 simmodnb)
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "scanner_module.h"
#include "wine_test_setup.h"

namespace scanmodule_test {

constexpr char kModuleFile[] = "SIMMOD32.DLL";
constexpr char kWithoutButtonFile[] = "SIMMODNB.DLL";

inline std::string WindowsFolderPath(const char* name)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

class InstalledModule {
public:
    explicit InstalledModule(const char* name, const char* built = kModuleFile) : path_(WindowsFolderPath(name))
    {
        if (!wine_test::InstallFromProgramFolder(built, path_))
            return;
        module_ = LoadLibraryA(path_.c_str());
        if (module_ == nullptr)
            return;
        attach = Bind<ModuleSimAttachFn>("ModuleSimAttach");
        reset = Bind<ModuleSimResetFn>("ModuleSimReset");
        setBusyRetry = Bind<ModuleSimSetBusyRetryFn>("ModuleSimSetBusyRetry");
        injectStatus = Bind<ModuleSimInjectStatusFn>("ModuleSimInjectStatus");
        readLog = Bind<ModuleSimReadLogFn>("ModuleSimReadLog");
        if (reset != nullptr)
            reset();
    }

    ~InstalledModule()
    {
        if (reset != nullptr)
            reset();
        if (module_ != nullptr)
            FreeLibrary(module_);
        DeleteFileA(path_.c_str());
    }

    InstalledModule(const InstalledModule&) = delete;
    InstalledModule& operator=(const InstalledModule&) = delete;

    bool Loaded() const { return module_ != nullptr && readLog != nullptr; }
    HMODULE Handle() const { return module_; }
    const std::string& Path() const { return path_; }

    template <typename Fn>
    Fn Bind(const char* name) const
    {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }

    std::vector<ModuleSimLogEntry> Log() const
    {
        std::vector<ModuleSimLogEntry> log(readLog(nullptr, 0));
        readLog(log.data(), int(log.size()));
        return log;
    }

    ModuleSimAttachFn attach = nullptr;
    ModuleSimResetFn reset = nullptr;
    ModuleSimSetBusyRetryFn setBusyRetry = nullptr;
    ModuleSimInjectStatusFn injectStatus = nullptr;
    ModuleSimReadLogFn readLog = nullptr;

private:
    std::string path_;
    HMODULE module_ = nullptr;
};

}  // namespace scanmodule_test
