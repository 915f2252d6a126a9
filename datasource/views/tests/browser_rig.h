// For tests: the stand-in browser (vesk_browser.exe beside the test program)
// registered under HKEY_CLASSES_ROOT as the browser for ".htm", and started
// or found through its log. The previous registry values come back at the
// end.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace browser_rig {

// The browser kind that keeps anchors answers as "NETSCAPE"; the other kind
// under a service name of its own.
enum class Kind { KeepsAnchors, Other };

inline const char* ServiceOf(Kind kind)
{
    return kind == Kind::KeepsAnchors ? "NETSCAPE" : "VESKVIEW";
}

inline const char* ClassOf(Kind kind)
{
    return kind == Kind::KeepsAnchors ? "NetscapeMarkup" : "VeskView.Page";
}

inline std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

inline std::string Program()
{
    return ProgramFolder() + "vesk_browser.exe";
}

inline std::string TempFolder()
{
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    return folder;
}

// The log of one stand-in browser; removed at the end.
class Log {
public:
    explicit Log(const std::string& name)
        : path(TempFolder() + name + std::to_string(GetCurrentProcessId()) + ".log")
    {
        DeleteFileA(path.c_str());
    }
    ~Log() { DeleteFileA(path.c_str()); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The requests: "TOPIC<tab>ITEM".
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> requests;
        for (const std::string& line : Lines())
            if (line.find('\t') != std::string::npos)
                requests.push_back(line);
        return requests;
    }
    bool Has(const std::string& wanted) const
    {
        for (const std::string& line : Lines())
            if (line == wanted)
                return true;
        return false;
    }
    // The process id the browser logged, 0 while none.
    DWORD Pid() const
    {
        for (const std::string& line : Lines())
            if (line.rfind("pid ", 0) == 0)
                return std::strtoul(line.c_str() + 4, nullptr, 10);
        return 0;
    }
    // Waits (bounded) for a line of the browser's start-up: set-up of the rig,
    // not a wait the code under test makes.
    bool WaitFor(const std::string& wanted) const
    {
        for (int i = 0; i < 500; ++i) {
            if (Has(wanted) || (wanted == "pid" && Pid()))
                return true;
            Sleep(20);
        }
        return false;
    }
    // Ends the browser that writes this log, by its process id.
    void EndBrowser() const
    {
        if (!WaitFor("pid"))
            return;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, Pid())) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }

    const std::string path;
};

// The command line that starts a stand-in browser, as the registry holds it.
inline std::string Command(Kind kind, const Log& log, const std::string& options = "")
{
    return "\"" + Program() + "\" " + ServiceOf(kind) + " \"" + log.path + "\" " + options + " %1";
}

// A stand-in browser started by the test, running until the end.
class Running {
public:
    Running(Kind kind, const Log& log, const std::string& options = "") : log(log)
    {
        std::string line = Command(kind, log, options);
        line.erase(line.find('%'));
        STARTUPINFOA start{};
        start.cb = sizeof start;
        PROCESS_INFORMATION info{};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info)) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
        ready = log.WaitFor("ready");
    }
    ~Running() { log.EndBrowser(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool ready = false;

private:
    const Log& log;
};

// The stand-in browser registered for ".htm"; an empty command registers
// none, an empty service no DDE application.
class Registration {
public:
    Registration(Kind kind, const std::string& command, bool withService = true)
    {
        const std::string cls = ClassOf(kind);
        Set(".htm", cls);
        if (withService)
            Set(cls + "\\shell\\open\\ddeexec\\application", ServiceOf(kind));
        else
            Set(cls, cls);
        if (!command.empty())
            Set(cls + "\\shell\\open\\command", command);
    }
    ~Registration()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->existed) {
                RegSetValueA(HKEY_CLASSES_ROOT, it->path.c_str(), REG_SZ, it->value.c_str(),
                             static_cast<DWORD>(it->value.size()));
                continue;
            }
            // Keys made here go again, deepest first, down to the part that was there.
            for (std::string key = it->path; key.size() > it->kept.size(); key = Parent(key))
                RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
        }
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    struct Saved {
        std::string path;
        bool existed = false;
        std::string value;  // the value it had
        std::string kept;   // else the deepest part of the path that was there
    };

    static std::string Parent(const std::string& path)
    {
        const size_t slash = path.find_last_of('\\');
        return slash == std::string::npos ? "" : path.substr(0, slash);
    }
    static bool Exists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    void Set(const std::string& path, const std::string& value)
    {
        Saved s;
        s.path = path;
        s.existed = Exists(path);
        if (s.existed) {
            char previous[4096] = {};
            LONG size = sizeof previous;
            RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), previous, &size);
            s.value = previous;
        }
        else {
            s.kept = Parent(path);
            while (!s.kept.empty() && !Exists(s.kept))
                s.kept = Parent(s.kept);
        }
        RegSetValueA(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size()));
        saved.push_back(s);
    }

    std::vector<Saved> saved;
};

} // namespace browser_rig
