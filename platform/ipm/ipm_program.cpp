// Stand-in for the outside image-processing program IPM.EXE. Started from
// its own folder P it marks itself running (P\data\service\ipm2 and a
// "UIW_WINDOW" window), keeps a parameter file P\data\curparam.txt, and
// watches P\data\tmp\ for UIPM.TIF. Each input is inverted and written as a
// TIFF to the output path its "BINU" block 20 names; a blank input (every
// sample equal) is a poor image and is set aside instead, as uipm.tif in
// the folder the parameter file names. Closing the window ends it.
#include "ipm_tiff.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ipmfile;

namespace {

constexpr char kWindowClass[] = "UIW_WINDOW";
constexpr char kWindowTitle[] = "vuzadado IPM";
constexpr char kMarker[] = "\\data\\service\\ipm2";
constexpr char kParamFile[] = "\\data\\curparam.txt";
constexpr char kInputFile[] = "\\data\\tmp\\UIPM.TIF";
constexpr char kSetAsideName[] = "\\uipm.tif";
constexpr char kDestinationKey[] = "## Destination folder";
constexpr char kSetAsideKey[] =
    "## Folder where to move dst file it SHOULD BE on the same volume as dst folder";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 100;

std::string g_folder;

std::string ProgramFolder()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path = exe;
    return path.substr(0, path.find_last_of('\\'));
}

void WriteDefaultParameters()
{
    std::string path = g_folder + kParamFile;
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "# stand-in parameters\n%s\n= done\n%s\n= tocheck\n", kDestinationKey,
                     kSetAsideKey);
        std::fclose(f);
    }
}

// The value under the key in the parameter file: the next line without its
// first two characters.
std::string Parameter(const char* key, const char* fallback)
{
    std::FILE* f = std::fopen((g_folder + kParamFile).c_str(), "r");
    if (!f)
        return fallback;
    char line[256];
    std::string value = fallback;
    while (std::fgets(line, sizeof line, f)) {
        std::string text = line;
        text.erase(text.find_last_not_of("\r\n") + 1);
        if (_stricmp(text.c_str(), key) != 0)
            continue;
        if (std::fgets(line, sizeof line, f)) {
            text = line;
            text.erase(text.find_last_not_of("\r\n") + 1);
            if (text.size() > 2)
                value = text.substr(2);
        }
        break;
    }
    std::fclose(f);
    return value;
}

// The output path of block 20: "BINU", 1, 1, 1, a big-endian length, the text.
std::string OutputPathOf(const std::vector<uint8_t>& file)
{
    static const uint8_t kHead[] = {'B', 'I', 'N', 'U', 1, 1, 1};
    auto at = std::search(file.begin(), file.end(), std::begin(kHead), std::end(kHead));
    if (at == file.end() || file.end() - at < 9)
        return {};
    size_t start = size_t(at - file.begin()) + 7;
    size_t n = size_t(file[start] << 8 | file[start + 1]);
    if (start + 2 + n > file.size())
        return {};
    return std::string(file.begin() + start + 2, file.begin() + start + 2 + n);
}

bool IsBlank(const TiffPicture& picture)
{
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [&](uint8_t v) { return v == picture.pixels.front(); });
}

void SetAside(const std::string& input)
{
    std::string folder = g_folder + "\\" + Parameter(kSetAsideKey, "tocheck");
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string target = folder + kSetAsideName;
    MoveFileExA(input.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

void ProcessInput()
{
    const std::string input = g_folder + kInputFile;
    // Still being written while another process holds it.
    HANDLE h = CreateFileA(input.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(h);

    std::vector<uint8_t> file;
    TiffPicture picture;
    const std::string output = ReadWholeFile(input, file) ? OutputPathOf(file) : std::string();
    if (output.empty() || !ParseTiff(file, picture) || IsBlank(picture)) {
        SetAside(input);
        return;
    }
    for (uint8_t& v : picture.pixels)
        v = uint8_t(255 - v);
    // Written beside the target and moved over it, so the result appears whole.
    const std::string part = output + ".part";
    if (WriteTiff(part, picture))
        MoveFileExA(part.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    DeleteFileA(input.c_str());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kPollTimer)
            ProcessInput();
        return 0;
    case WM_DESTROY:
        KillTimer(window, kPollTimer);
        DeleteFileA((g_folder + kMarker).c_str());
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    g_folder = ProgramFolder();
    for (const char* sub : {"\\data", "\\data\\service", "\\data\\tmp"})
        CreateDirectoryA((g_folder + sub).c_str(), nullptr);
    WriteDefaultParameters();

    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassA(&wc))
        return 1;
    HWND window = CreateWindowA(kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, show);
    SetTimer(window, kPollTimer, kPollMs, nullptr);
    // The marker last: once it is there the program answers.
    if (std::FILE* f = std::fopen((g_folder + kMarker).c_str(), "w"))
        std::fclose(f);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
