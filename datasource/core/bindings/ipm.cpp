/*
 * Finds, starts and watches an external image-processing program, and works out the folders it
 * exchanges files through. UIpm keeps no data of its own: paths are derived afresh on each call
 * from the installation path and the program's parameter file, unless a host callback has supplied
 * folders. Those host answers live in one process-wide IpmHostState, filled by SetHostCallback()
 * and read by the getters and SendImageList(). WaitForProcessorResult() ties the parts together by
 * polling for either the finished TIFF or the set-aside file while keeping the status box
 * responsive.
 */
#include "ipm.h"

#include "image/tiff_image.h"
#include "ipm_paths.h"
#include "local.h"
#include "msgbox.h"
#include "support/support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kProgramFile[] = "\\IPM.EXE";
constexpr char kDefaultProgramFolder[] = "IPM";
constexpr char kMarkerFile[] = "\\data\\service\\ipm2";
constexpr char kParamFile[] = "\\data\\curparam.txt";
constexpr char kTempFolder[] = "\\data\\tmp\\";
constexpr char kDoneFolder[] = "\\done\\";
constexpr char kCheckFolder[] = "\\tocheck";
constexpr char kResultFile[] = "\\uipm.tif";
constexpr char kModulesFolder[] = "\\data\\modules\\";
constexpr char kDefaultSettingsFolder[] = "binupref\\factoset\\";
// ReadCurParam() compares this and the next key with a whole line of the parameter file, ignoring
// case, so the wording and spacing must match that file exactly.
constexpr char kDestinationKey[] = "## Destination folder";
constexpr char kSetAsideKey[] =
    "## Folder where to move dst file it SHOULD BE on the same volume as dst folder";
constexpr char kWindowClass[] = "UIW_WINDOW";
// FindWindowA compares the full title, so the sign and the trailing space count; IsRunning() tries
// the short form as well.
constexpr char kWindowTitle[] = "vuzadado IPM\xAE ";
constexpr char kWindowTitleShort[] = "vuzadado IPM";
constexpr char kProcessingCaption[] = "vuzadado IPM";

// 100 steps of 400 ms give the program 40 seconds to appear, and the step number doubles as the
// percentage shown.
constexpr int kLaunchSteps = 100;
constexpr DWORD kLaunchStepMs = 400;
constexpr DWORD kSettleMs = 2000;
constexpr DWORD kPollMs = 500;
constexpr int kKeyLineChars = 127;
constexpr int kValueLineChars = 29;

enum HostQueryCode : int16_t {
    kQueryTempFolder = 10,
    kQueryMode = 11,
    kQueryImageList = 12,
    kQueryOutputFolder = 13,
    kQueryVersion = 14,
};
constexpr int32_t kHostVersionWithOutput = 256;

struct IpmHostState {
    std::string tempFolder;
    std::string outputFolder;
    IpmHostQuery query = nullptr;
    int16_t mode = 0;
    int32_t version = 0;
    IpmStatusBoxFactory boxFactory = nullptr;
    IpmHostKindQuery hostKind = nullptr;
};

IpmHostState& Host()
{
    static IpmHostState state;
    return state;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string FullPath(const std::string& path)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // When the buffer is too small the call returns the size it needs, so a result at or above the
    // buffer size is a failure too.
    if (n == 0 || n >= sizeof full)
        return {};
    return full;
}

// The folder a parameter names under the program folder, normalised; empty
// when there is no value or it leads out of the program folder (a drive, a
// root, a network name or too many "..").
std::string FolderUnderProgram(const std::string& program, const std::string& value)
{
    if (value.empty() || value.find(':') != std::string::npos || value[0] == '\\' || value[0] == '/')
        return {};
    const std::string base = FullPath(program);
    const std::string full = FullPath(program + "\\" + value);
    if (base.empty() || full.size() <= base.size() + 1)
        return {};
    // The separator check stops a sibling with the same prefix. With base C:\IPM, the value
    // ..\IPM2\x resolves to C:\IPM2\x, which passes the prefix comparison but has '2' where the
    // backslash must be.
    if (_strnicmp(full.c_str(), base.c_str(), base.size()) != 0 || full[base.size()] != '\\')
        return {};
    std::string folder = full;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

// Waits up to ms, waking for messages and handing them to the box.
void WaitPumping(IpmStatusBox& box, DWORD ms)
{
    // Unsigned subtraction of ticks stays right when the counter wraps. The abort answer of
    // PumpMessages() is dropped here, so callers pump once more to learn of it.
    const DWORD start = GetTickCount();
    for (DWORD elapsed = 0; elapsed < ms; elapsed = GetTickCount() - start) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
        box.PumpMessages();
    }
}

bool ResultComplete(const std::string& path)
{
    if (!FileExists(path))
        return false;
    // Share mode 0 makes the open fail while another process still holds the file, which is how a
    // TIFF still being written is told from a finished one.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

}  // namespace

void SetIpmStatusBoxFactory(IpmStatusBoxFactory factory) { Host().boxFactory = factory; }

void SetIpmHostKindQuery(IpmHostKindQuery query) { Host().hostKind = query; }

bool UIpm::IsInstalled() const
{
    std::string path = ReadIpmPath();
    return path != kIpmNone && FileExists(path);
}

std::string UIpm::GetProgramFolder() const
{
    if (IsInstalled())
        return FolderOfPath(ReadIpmPath());
    return WindowsDir() + kDefaultProgramFolder;
}

bool UIpm::IsRunning() const
{
    // When the program is itself the host it is running by definition, so neither the installation
    // nor its window is looked at.
    if (Host().hostKind && Host().hostKind() == kHostKindProcessingKit)
        return true;
    if (!IsInstalled())
        return false;
    if (!FileExists(GetProgramFolder() + kMarkerFile))
        return false;
    return FindWindowA(kWindowClass, kWindowTitle) || FindWindowA(kWindowClass, kWindowTitleShort);
}

bool UIpm::Launch() const
{
    if (!IsInstalled())
        return false;
    if (IsRunning())
        return true;
    // The quotes keep a folder name with spaces in one piece on the command line.
    std::string command = "\"";
    command += GetProgramFolder();
    command += kProgramFile;
    command += '"';
    if (WinExec(command.c_str(), SW_SHOW) < 32)
        return false;

    std::unique_ptr<IpmStatusBox> box;
    if (Host().boxFactory)
        box = Host().boxFactory(true, true);
    if (box) {
        box->SetTextById(kTextLaunchIpm);
        box->ShowStatus(true);
    }
    const DWORD start = GetTickCount();
    bool running = false;
    int step = 0, shownStep = -1;
    while (!running && step < kLaunchSteps) {
        PumpPendingMessages();
        if (IsRunning()) {
            running = true;
            break;
        }
        // Derived from elapsed time rather than counted, because the wait below ends early on
        // messages and passes come at uneven intervals.
        step = int((GetTickCount() - start) / kLaunchStepMs);
        if (step != shownStep && box) {
            box->BringToTop();
            box->SetProgress(step, false);
        }
        shownStep = step;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return running;
}

float UIpm::GetVersion() const
{
    char text[64];
    GetProfileStringA(kIpmSection, kIpmVersionKey, kIpmDefaultVersion, text, sizeof text);
    // Parsing stops at the first character that does not fit a number: "2.1.3" gives 2.1, and text
    // without a leading number gives 0.
    return std::strtof(text, nullptr);
}

std::string UIpm::GetTempFolder() const
{
    if (!Host().tempFolder.empty())
        return Host().tempFolder;
    return GetProgramFolder() + kTempFolder;
}

std::string UIpm::GetOutputFolder() const
{
    // A folder from the host wins and is returned in its own case; the ones derived below are
    // lowercased. Each ends in a backslash.
    if (!Host().outputFolder.empty())
        return Host().outputFolder;
    const std::string program = GetProgramFolder();
    std::string folder = FolderUnderProgram(program, ReadCurParam(kDestinationKey));
    if (!folder.empty())
        return Lower(folder + "\\");
    return Lower(program + kDoneFolder);
}

// Names the file of an image the program set aside, not its normal output.
// WaitForProcessorResult() takes its existence as that verdict.
std::string UIpm::GetResultFilePath() const
{
    const std::string program = GetProgramFolder();
    std::string folder = FolderUnderProgram(program, ReadCurParam(kSetAsideKey));
    if (folder.empty())
        folder = program + kCheckFolder;
    return folder + kResultFile;
}

std::string UIpm::GetSettingsFolder() const
{
    if (IsInstalled())
        return GetProgramFolder() + kModulesFolder;
    return WindowsDir() + kDefaultSettingsFolder;
}

bool UIpm::HasResultFile() const { return FileExists(GetResultFilePath()); }

std::string UIpm::ReadCurParam(const char* key) const
{
    std::FILE* file = std::fopen((GetProgramFolder() + kParamFile).c_str(), "r");
    if (!file)
        return {};
    // Keys are whole lines: the line end is part of what must match.
    const std::string keyLine = std::string(key) + "\n";
    char line[kKeyLineChars + 1];
    char value[kValueLineChars + 1];
    std::string answer;
    while (std::fgets(line, sizeof line, file)) {
        if (_stricmp(line, keyLine.c_str()) != 0)
            continue;
        if (std::fgets(value, sizeof value, file)) {
            // Skips two leading characters and drops the line end: "# done\n" has length 7 and
            // yields the 4 characters "done". The buffer takes 29 characters of the line, so an
            // answer has at most 26.
            size_t length = std::strlen(value);
            if (length > 2)
                answer.assign(value + 2, length - 3);
        }
        break;
    }
    std::fclose(file);
    return answer;
}

void UIpm::SetHostCallback(IpmHostQuery query)
{
    if (!query)
        return;
    IpmHostState& host = Host();
    host.query = query;
    void* answer = nullptr;
    if (query(kQueryTempFolder, &answer) && answer)
        host.tempFolder = WithBackslash(static_cast<const char*>(answer));
    // Reset before each query, so a pointer left from the previous answer is not read as a
    // different type.
    answer = nullptr;
    if (query(kQueryMode, &answer) && answer)
        host.mode = *static_cast<const int16_t*>(answer);
    answer = nullptr;
    if (query(kQueryVersion, &answer) && answer)
        host.version = *static_cast<const int32_t*>(answer);
    answer = nullptr;
    // Depends on the version answered just above, so this query must come last; older hosts are
    // not asked for an output folder.
    if (host.version >= kHostVersionWithOutput && query(kQueryOutputFolder, &answer) && answer)
        host.outputFolder = WithBackslash(static_cast<const char*>(answer));
}

int16_t UIpm::GetHostMode() const { return Host().mode; }

int32_t UIpm::GetHostVersion() const { return Host().version; }

int UIpm::SendImageList(UImageList& list) const
{
    const IpmHostState& host = Host();
    if (!host.query)
        return 0;
    if (host.version < kHostVersionWithOutput)
        return 1;
    // Here the slot carries data to the host instead of back: it holds the list when the query is
    // made.
    void* answer = list.GetHostList();
    return host.query(kQueryImageList, &answer);
}

IpmWaitResult WaitForProcessorResult(IpmStatusBox& box, const std::string& resultTiff)
{
    const UIpm ipm;
    const std::string text = std::string(kProcessingCaption) + " " + ULocal().Text(kTextScanStatusProcessing);
    box.SetText(text.c_str());
    if (!box.IsShown())
        box.ShowStatus(true);
    WaitPumping(box, kSettleMs);

    const DWORD start = GetTickCount();
    int shown = -1;
    while (!box.PumpMessages() && !ipm.HasResultFile() && !ResultComplete(resultTiff)) {
        WaitPumping(box, kPollMs);
        // Runs in a circle since the duration is unknown: after 75 seconds, 150 polls modulo 100
        // show 50.
        const int progress = int((GetTickCount() - start) / kPollMs % 100);
        if (progress != shown)
            box.SetProgress(progress, false);
        shown = progress;
    }

    // Gives a set-aside file time to show up after the loop ends. It is tested before completion
    // is reported, so it wins when both files exist, and an abort wins over either.
    WaitPumping(box, kSettleMs);
    if (box.PumpMessages())
        return IpmWaitResult::Aborted;
    if (ipm.HasResultFile()) {
        ShowError(kTextIpmImagePoor);
        return IpmWaitResult::SetAside;
    }
    return IpmWaitResult::Complete;
}
