// Stand-in for the card utility: appends a start and, a moment later, an end
// mark to "zr27_16.log" in the Windows folder, so a caller can tell that it
// waited for the program's end.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string log = std::string(windows) + "\\zr27_16.log";
    auto mark = [&](const char* text) {
        if (std::FILE* f = std::fopen(log.c_str(), "ab")) {
            std::fputs(text, f);
            std::fclose(f);
        }
    };
    mark("start\r\n");
    Sleep(300);
    mark("end\r\n");
    return 0;
}
