// Runs a program with the PV8630 bridge seam (USBSEAM.DLL beside this
// program) in it and in the programs it starts, and answers its exit code:
//   usbhost PROGRAM [ARGS...]
#include <windows.h>

#include <cstdio>
#include <string>

#include "inject.h"

namespace {

// The command line past this program's own name, as it was given.
const char* ProgramCommandLine()
{
    const char* line = GetCommandLineA();
    bool quoted = false;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line) {
        if (*line == '"')
            quoted = !quoted;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

}  // namespace

int main()
{
    std::string line = ProgramCommandLine();
    if (line.empty()) {
        std::fprintf(stderr, "usage: usbhost PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string seam = usb_seam::SeamBeside(nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!usb_seam::CreateProcessWithSeam(&CreateProcessA, seam, nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                         nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "usbhost: %s did not start with %s (error %lu)\n", line.c_str(), seam.c_str(),
                     GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}
