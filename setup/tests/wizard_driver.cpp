// Runs a setup program and answers its wizard by messages:
//   setup_wizard_driver SETUP_EXE FOLDER [--args TEXT] [--hold PATH] [--restart] [--quit] [--abort]
// Each page is found by its controls; a line "page NAME" is printed for each
// page seen, then "exit CODE" with the program's exit code. FOLDER is typed
// on the installation-folder page; TEXT is the program's command line.
// --hold keeps PATH (made when missing) open, not shared, while the program
// runs; --restart answers the restart page with Restart, --quit leaves the
// welcome page by Exit, --abort answers a copy error by Abort (else Ignore).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

DWORD gPid;
bool gAbort;  // answer a copy error by Abort, not Ignore

void Command(HWND window, int id)
{
    PostMessageA(window, WM_COMMAND, id, 0);
}

void Click(HWND page, int id)
{
    SendMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0);
}

struct Found {
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == gPid && IsWindowVisible(window))
        reinterpret_cast<Found*>(data)->windows.push_back(window);
    return TRUE;
}

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string Text(HWND window)
{
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The visible page dialog and the wizard (or the licence dialog alone).
struct Shown {
    HWND wizard = nullptr;
    HWND page = nullptr;
};

Shown FindPage()
{
    Found found;
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&found));
    Shown shown;
    for (HWND window : found.windows) {
        if (ClassOf(window) != "#32770")
            continue;
        if (GetDlgItem(window, 100) && GetDlgItem(window, 103) && !GetDlgItem(window, 105)) {
            shown.page = window;  // the licence, a top-level dialog
            return shown;
        }
        if (!GetDlgItem(window, 105)) {
            // Another box of the program: its texts go to the log, once.
            static std::vector<HWND> seen;
            bool known = false;
            for (HWND w : seen)
                known |= w == window;
            if (!known) {
                seen.push_back(window);
                std::printf("box [%s]", Text(window).c_str());
                for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    std::printf(" [%s]", Text(child).c_str());
                std::printf("\n");
                std::fflush(stdout);
                // Logged and answered, so a fault shows in the log, not as a hang.
                if (gAbort && GetDlgItem(window, 22010))
                    Command(window, 22010);
                else if (GetDlgItem(window, 24171))
                    Command(window, 24171);
                else if (GetDlgItem(window, IDOK))
                    Command(window, IDOK);
            }
            continue;
        }
        shown.wizard = window;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (ClassOf(child) == "#32770" && IsWindowVisible(child))
                shown.page = child;
    }
    return shown;
}

const char* PageName(HWND page, bool licence)
{
    if (licence)
        return "licence";
    struct Signature {
        int id;
        const char* name;
    } signatures[] = {
        {134, "language"}, {24020, "welcome"}, {140, "method"}, {24221, "components"}, {24040, "adapter"},
        {110, "folder"}, {24055, "folder-exists"}, {24058, "confirm"}, {24062, "disk-low"}, {113, "copying"},
        {160, "help"}, {24104, "scanner-found"}, {132, "restart"}, {24010, "quit"}, {24015, "failed"},
        {24012, "finish"}, {121, "info"},
    };
    for (const Signature& s : signatures)
        if (GetDlgItem(page, s.id))
            return s.name;
    return "unknown";
}

std::string Option(int argc, char** argv, const char* name)
{
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return "";
}

bool Flag(int argc, char** argv, const char* name)
{
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// A file opened without sharing, as a running driver holds its image.
HANDLE Hold(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE && GetFileSize(file, nullptr) == 0)
        WriteFile(file, "held", 4, &written, nullptr);
    std::printf("hold %s\n", file != INVALID_HANDLE_VALUE ? "open" : "failed");
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const bool restart = Flag(argc, argv, "--restart");
    const bool quit = Flag(argc, argv, "--quit");
    gAbort = Flag(argc, argv, "--abort");
    const std::string hold = Option(argc, argv, "--hold");
    HANDLE held = hold.empty() ? INVALID_HANDLE_VALUE : Hold(hold);
    std::string line = std::string("\"") + argv[1] + "\"";
    const std::string arguments = Option(argc, argv, "--args");
    if (!arguments.empty())
        line += " " + arguments;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
        return 3;
    gPid = process.dwProcessId;
    std::string last;
    HWND lastPage = nullptr;
    // A harness wait: the setup program runs on its own.
    for (int tick = 0; tick < 2400; ++tick) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
            break;
        const Shown shown = FindPage();
        if (!shown.page || shown.page == lastPage)
            continue;
        std::string name = PageName(shown.page, !shown.wizard);
        // An information page that waits for Next alone: the notice.
        if (name == "info" && shown.wizard && IsWindowEnabled(GetDlgItem(shown.wizard, 103)) &&
            !IsWindowEnabled(GetDlgItem(shown.wizard, 104)))
            name = "notice";
        if (name == "info" || name == "copying") {
            if (name != last)
                std::printf("page %s\n", name.c_str());
            std::fflush(stdout);
            last = name;
            continue;
        }
        lastPage = shown.page;
        // The program is back in its loop: the page's labels are set.
        DWORD_PTR ignored;
        SendMessageTimeoutA(shown.wizard ? shown.wizard : shown.page, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored);
        last = name;
        std::printf("page %s", name.c_str());
        HWND page = shown.page;
        if (name == "language") {
            std::printf(" [%s] next [%s]", Text(GetDlgItem(page, 134)).c_str(),
                        Text(GetDlgItem(shown.wizard, 103)).c_str());
            Command(shown.wizard, 103);
        } else if (name == "notice") {
            std::printf(" [%s]", Text(GetDlgItem(page, 121)).c_str());
            Command(shown.wizard, 103);
        } else if (name == "welcome") {
            std::printf(" [%s] next [%s] exit [%s]", Text(GetDlgItem(page, 24020)).c_str(),
                        Text(GetDlgItem(shown.wizard, 103)).c_str(), Text(GetDlgItem(shown.wizard, 104)).c_str());
            Command(shown.wizard, quit ? 104 : 103);
        } else if (name == "licence") {
            Command(page, 103);
        } else if (name == "method") {
            Click(page, 141);
            Command(shown.wizard, 103);
        } else if (name == "components") {
            HWND list = GetDlgItem(page, 151);
            std::printf(" entries=%d", int(SendMessageA(list, LB_GETCOUNT, 0, 0)));
            // The user guide on; colour matching on, off and on again.
            SendMessageA(list, LB_SETCURSEL, 1, 0);
            SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
            const std::string before = Text(GetDlgItem(page, 24208));
            SendMessageA(list, LB_SETCURSEL, 2, 0);
            SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
            const std::string on = Text(GetDlgItem(page, 24208));
            SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
            std::printf(" size [%s] -> [%s] -> [%s]", before.c_str(), on.c_str(),
                        Text(GetDlgItem(page, 24208)).c_str());
            SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
            Command(shown.wizard, 103);
        } else if (name == "adapter") {
            Click(page, 24041);
            const bool enabled = IsWindowEnabled(GetDlgItem(page, 109));
            Click(page, 24040);
            std::printf(" list %s then %s", enabled ? "enabled" : "disabled",
                        IsWindowEnabled(GetDlgItem(page, 109)) ? "enabled" : "disabled");
            Command(shown.wizard, 103);
        } else if (name == "folder") {
            SetWindowTextA(GetDlgItem(page, 110), argv[2]);
            Command(shown.wizard, 103);
        } else if (name == "confirm") {
            std::string components = Text(GetDlgItem(page, 151));
            for (char& c : components)
                c = c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
            std::printf(" interface [%s] folder [%s] components [%s]", Text(GetDlgItem(page, 112)).c_str(),
                        Text(GetDlgItem(page, 114)).c_str(), components.c_str());
            Command(shown.wizard, 103);
        } else if (name == "scanner-found") {
            std::printf(" model [%s]", Text(GetDlgItem(page, 121)).c_str());
            Command(shown.wizard, 104);
        } else if (name == "restart") {
            std::printf(" [%s]", Text(GetDlgItem(page, 132)).c_str());
            Command(shown.wizard, restart ? 103 : 104);
        } else if (name == "finish" || name == "failed" || name == "quit") {
            Command(shown.wizard, 104);
        } else if (name == "help" || name == "folder-exists" || name == "disk-low") {
            Command(shown.wizard, 103);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    DWORD code = 259;
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        // A program that never ends fails the run loudly, not by a hang.
        std::printf("still running\n");
        TerminateProcess(process.hProcess, 259);
    }
    GetExitCodeProcess(process.hProcess, &code);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    std::printf("exit %lu\n", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
