// Runs the scanner test program and works it as a user would, for scripts
// that check an installed system:
//   mardo32_driver PROGRAM CAPTURE.bmp
// Presses Test, accepts the test scan it offers, answers any other box with
// its OK, and once the program is idle again prints what its window shows,
// one line each: "start [..]" (the status line before Test), "question [..]
// link [..]", "error [..] [..]" or "box [..] [..]..." for each box seen,
// "value ID [..]" for each scanner value, "serial [..]" when shown,
// "status [..]", "pixels status=N model=N bar=N" (text pixels of the status
// line and the model, blue pixels in the test area) of the window captured
// to CAPTURE.bmp, then presses Exit and prints "exit CODE". Line breaks in
// texts are printed as '|'.
#include "program_windows.h"
#include "screen_capture.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using program_windows::Click;
using program_windows::Text;

constexpr int kTest = 22009;
constexpr int kExit = 22015;
constexpr int kStatus = 3277;
constexpr int kFirstValue = 3270;  // model .. image types
constexpr int kLastValue = 3276;
constexpr int kSerial = 3283;
constexpr int kTestArea = 3282;
constexpr int kQuestionText = 21223;
constexpr int kErrorText = 3290;
constexpr int kSolutionText = 3291;
constexpr int kOk = 22000;
// A harness bound: 20 ms ticks, two minutes for a link test and a test scan.
constexpr int kTicks = 6000;

std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c == '\n' ? '|' : c;
    return out;
}

// A control's text in brackets, on one line.
std::string Shown(HWND dialog, int id)
{
    std::string out(1, '[');
    out += OneLine(Text(dialog, id));
    out += ']';
    return out;
}

struct Boxes {
    DWORD process;
    HWND main;
    std::vector<HWND> shown;
};

BOOL CALLBACK CollectBoxes(HWND window, LPARAM param)
{
    auto* boxes = reinterpret_cast<Boxes*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == boxes->process && window != boxes->main && IsWindowVisible(window))
        boxes->shown.push_back(window);
    return TRUE;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM)
{
    char text[512] = "";
    GetWindowTextA(child, text, sizeof text);
    if (text[0])
        std::printf(" [%s]", OneLine(text).c_str());
    return TRUE;
}

// Prints a box the program shows and answers it as a user would go on.
void Answer(HWND main, HWND box)
{
    if (GetDlgItem(box, kQuestionText)) {
        std::printf("question %s link %s\n", Shown(box, kQuestionText).c_str(), Shown(main, kStatus).c_str());
        Click(box, kOk);
    } else if (GetDlgItem(box, kSolutionText)) {
        std::printf("error %s %s\n", Shown(box, kErrorText).c_str(), Shown(box, kSolutionText).c_str());
        Click(box, kOk);
    } else {
        char caption[256] = "";
        GetWindowTextA(box, caption, sizeof caption);
        std::printf("box [%s]", caption);
        EnumChildWindows(box, PrintChild, 0);
        std::printf("\n");
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    std::fflush(stdout);
}

// Test pressed: answers the boxes until the program is idle again (Test
// enabled, the status line shown with a new text, no box).
bool RunTest(const PROCESS_INFORMATION& process, HWND main)
{
    const std::string start = Text(main, kStatus);
    Click(main, kTest);
    std::vector<HWND> answered;
    for (int tick = 0; tick < kTicks; ++tick) {
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
            return false;
        Boxes boxes{process.dwProcessId, main, {}};
        EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&boxes));
        for (HWND box : boxes.shown) {
            bool known = false;
            for (HWND seen : answered)
                known |= seen == box;
            if (!known) {
                answered.push_back(box);
                Answer(main, box);
            }
        }
        const std::string status = Text(main, kStatus);
        if (boxes.shown.empty() && IsWindowEnabled(GetDlgItem(main, kTest)) &&
            IsWindowVisible(GetDlgItem(main, kStatus)) && !status.empty() && status != start)
            return true;
    }
    return false;
}

// The pixels of a text control other than its background, the colour most
// of them have: its text in any colour (the status line blinks between black
// and grey).
int TextPixels(const screen_capture::Capture& capture, const RECT& area)
{
    std::map<uint32_t, int> colours;
    for (int y = std::max(0, int(area.top)); y < area.bottom && y < capture.height; ++y)
        for (int x = std::max(0, int(area.left)); x < area.right && x < capture.width; ++x)
            ++colours[capture.At(x, y)];
    int all = 0, background = 0;
    for (const auto& [colour, count] : colours) {
        all += count;
        background = std::max(background, count);
    }
    return all - background;
}

void PrintWindow(HWND main, const char* capturePath)
{
    for (int id = kFirstValue; id <= kLastValue; ++id)
        std::printf("value %d %s\n", id, Shown(main, id).c_str());
    if (IsWindowVisible(GetDlgItem(main, kSerial)))
        std::printf("serial %s\n", Shown(main, kSerial).c_str());
    std::printf("status %s\n", Shown(main, kStatus).c_str());

    using namespace screen_capture;
    const Capture capture = CaptureWindow(main);
    const auto blue = [](uint32_t pixel) { return pixel == 0x0000FF; };
    std::printf("pixels status=%d model=%d bar=%d\n",
                TextPixels(capture, ChildInCapture(main, GetDlgItem(main, kStatus))),
                TextPixels(capture, ChildInCapture(main, GetDlgItem(main, kFirstValue))),
                CountPixels(capture, ChildInCapture(main, GetDlgItem(main, kTestArea)), blue));
    if (!WriteBmp(capture, capturePath))
        std::printf("capture not written\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::string line = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    HWND main = program_windows::WaitForWindow(process.dwProcessId, kTest);
    if (!main) {
        std::printf("no window\n");
    } else {
        std::printf("start %s\n", Shown(main, kStatus).c_str());
        std::fflush(stdout);
        if (!RunTest(process, main))
            std::printf("still testing\n");
        PrintWindow(main, argv[2]);
        Click(main, kExit);
    }
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        // A program that never ends fails the run loudly, not by a hang.
        std::printf("still running\n");
        TerminateProcess(process.hProcess, STILL_ACTIVE);
    }
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
