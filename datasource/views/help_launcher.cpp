// The HTML help launcher: topic to page, page to folder, folder to browser.
#include "help_launcher.h"

#include "local.h"
#include "mainframe_services.h"
#include "msgbox.h"
#include "support/support.h"
#include "viewclock.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kHtmlFilter[] = "HTML (*.HTM)|*.htm|";
constexpr char kHtmlDefaultExtension[] = "HTM";
// Registry values and settings are read whole, up to this many bytes.
constexpr DWORD kMaxValueBytes = 64 * 1024;
// The file name buffer of the folder question.
constexpr DWORD kMaxChosenPath = 32 * 1024;

// Compares whole strings in any letter case, since registry names may be spelled with other
// capitals than the constants.
bool EqualNoCase(const std::string& a, const char* b)
{
    return _stricmp(a.c_str(), b) == 0;
}

// The length test comes first, so a text shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return text.size() >= length && _strnicmp(text.c_str(), prefix, length) == 0;
}

// An empty folder becomes a lone backslash, and a folder that already ends in one is unchanged.
std::string WithBackslash(std::string folder)
{
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

// A settings value read whole (up to kMaxValueBytes); empty when missing.
std::string ReadSetting(const char* section, const char* key, const std::string& file)
{
    // A full buffer means the value may have been cut, so the size doubles and the value is read
    // again. With 300 characters the first read returns 255, and 255 + 1 is not below 256; the
    // second read, into 512 bytes, takes it whole. At kMaxValueBytes the loop ends with whatever
    // fitted.
    for (DWORD size = 256;; size *= 2) {
        std::vector<char> buffer(size);
        const DWORD length = GetPrivateProfileStringA(section, key, "", buffer.data(), size, file.c_str());
        if (length + 1 < size || size >= kMaxValueBytes)
            return std::string(buffer.data(), length);
    }
}

// A file (not a folder) at the path.
bool PageExists(const std::string& path)
{
    // A path that can't be queried counts as no page, just like a folder.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The help boxes stay above the main frame's windows: with the focus gone
// (the tool windows are disabled while help runs) they belong to the dialog
// parent rather than to no window.
HWND BoxOwner()
{
    if (HWND focus = GetFocus())
        return focus;
    return MainFrameServices().GetDialogParent();
}

// The file-open dialog on the help folder; the chosen file's folder, or
// false when the user cancels.

bool AskForFolder(std::string& folder, const std::string& page)
{
    // The dialog wants its filter as zero-terminated strings closed by an extra zero. The constant
    // is written with bars, which are turned into zeros here before the closing one is added.
    std::string filter = kHtmlFilter;
    for (char& c : filter)
        if (c == '|')
            c = '\0';
    filter += '\0';
    std::vector<char> file(kMaxChosenPath);
    // The buffer starts zeroed and the copy leaves out its last byte, so the proposed name is
    // terminated even when it has to be cut.
    page.copy(file.data(), file.size() - 1);
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = MainFrameServices().GetDialogParent();
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    request.lpstrInitialDir = folder.c_str();
    request.lpstrDefExt = kHtmlDefaultExtension;
    request.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameA(&request))
        return false;
    // Only the folder of the chosen file counts, not its name. The backslash stays on it, so the
    // caller can append a page name directly.
    std::string chosen = file.data();
    const size_t slash = chosen.find_last_of('\\');
    if (slash == std::string::npos)
        return false;
    folder = chosen.substr(0, slash + 1);
    return true;
}

// A box of the launcher's own text, owned by the focus window.
void ShowLauncherError(const char* text)
{
    ShowMessageBox(GetFocus(), text, kLauncherErrorCaption, MB_OK);
}

} // namespace

extern "C" HDDEDATA CALLBACK MyDdeCallBack(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

std::string HelpTopicText(int topicId)
{
    char text[1024] = {};
    // The returned length is 0 for a missing string, which makes the topic empty; ShowHelpTopic
    // takes that as an error.
    const int length = LoadStringA(ResourceModule(), static_cast<UINT>(topicId), text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

std::string HelpFolder()
{
    // Without a setting, the default path goes on the drive Windows is on, so a Windows folder on
    // D: gives "D:\VESK\HELP\". Drive C stands in when the Windows folder is unknown.
    std::string folder = ReadSetting(kHtmlHelpSection, kHtmlFolderKey, MainFrameServices().GetSettingsFile());
    if (folder.empty()) {
        const std::string windows = WindowsDir();
        folder = std::string(1, windows.empty() ? 'C' : windows[0]) + kDefaultHtmlFolder;
    }
    return WithBackslash(folder);
}

// Asks for the type and size first, then reads into a buffer made to fit. Values that aren't text,
// are empty or exceed kMaxValueBytes count as missing.
bool ReadClassesRootValue(const std::string& key, const std::string& subKey, std::string& text)
{
    // Cleared before anything can fail, because OpenUrlInBrowser ignores the result and tests the
    // text for being empty.
    text.clear();
    const std::string path = subKey.empty() ? key : key + "\\" + subKey;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(handle, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && size <= kMaxValueBytes) {
        // Registry text may be stored without its terminating zero, so the length is searched only
        // within the bytes read.
        std::vector<char> buffer(size + 1);
        if (RegQueryValueExA(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS)
            text.assign(buffer.data(), strnlen(buffer.data(), size));
    }
    RegCloseKey(handle);
    return !text.empty();
}

// Finds the DDE service of the registered browser, starts the browser if it doesn't answer, then
// sends it the address. Errors are shown here, so a caller needs no message of its own.
int OpenUrlInBrowser(const std::string& target)
{
    std::string htmlClass;
    std::string application;
    if (ReadClassesRootValue(kHtmlExtension, "", htmlClass))
        ReadClassesRootValue(htmlClass, kDdeApplicationKey, application);
    // Netscape's service is the default. Another name is used only if the ".htm" class isn't
    // Netscape's and registers an application that is neither of the two Netscape names.
    std::string service = kNetscapeService;
    bool otherBrowser = false;
    if (!EqualNoCase(htmlClass, kNetscapeClass) && !application.empty() &&
        !EqualNoCase(application, kNetscapeService) && !EqualNoCase(application, kNsShellService)) {
        service = application;
        otherBrowser = true;
    }

    // The activation request also tests whether the browser is running; only when it fails is the
    // registered command started.
    if (DdeRequest(service, kActivateTopic, kActivateItem) != DMLERR_NO_ERROR) {
        std::string command;
        if (!htmlClass.empty())
            ReadClassesRootValue(htmlClass, kOpenCommandKey, command);
        if (command.empty()) {
            ShowLauncherError(kNoViewerText);
            return 0;
        }
        // Drops the file placeholder and what follows it, as the address goes by DDE later.
        // Without a "%" the position is clamped to the size and nothing is erased.
        command.erase(std::min(command.find('%'), command.size()));
        WinExec(command.c_str(), SW_SHOW);
        ViewClock& clock = GetViewClock();
        const DWORD start = clock.TickCount();
        // Keeps asking until the new browser answers or the wait is over, handling messages in
        // between. After a timeout the address is still sent, and the error of that request picks
        // the message.
        while (DdeRequest(service, kActivateTopic, kActivateItem) != DMLERR_NO_ERROR &&
               clock.TickCount() - start < kBrowserStartWait)
            PumpPendingMessages();
    }

    // Any target that doesn't start with "http" is taken as a local path and gets the file prefix.
    std::string item = StartsWithNoCase(target, "http") ? target : kFileUrlPrefix + target;
    item += kOpenUrlParameters;
    // The parameters are already appended, so cutting at "#" removes them together with the
    // anchor. A target without "#" keeps them.
    if (otherBrowser)
        item.erase(std::min(item.find('#'), item.size()));
    const UINT error = DdeRequest(service, kOpenUrlTopic, item);
    if (error == DMLERR_NO_ERROR)
        return 1;
    if (error == DMLERR_NO_CONV_ESTABLISHED)
        ShowError(kTextNoHtmlViewer);
    else if (error == DMLERR_NOTPROCESSED)
        ShowLauncherError(kNotProcessedText);
    else
        ShowLauncherError(kHelpTopicErrorText);
    return 0;
}

// Looks for the topic's page in the help folder and, while it is missing, lets the user pick
// another folder until the page is found or the user cancels.
int ShowHelpTopic(int topicId)
{
    std::string folder = HelpFolder();
    const std::string topic = HelpTopicText(topicId);
    if (topic.empty()) {
        ShowMessageWithCaption(kHelpTopicErrorText, kTextMsgError);
        return 0;
    }
    // The anchor isn't part of the file name, so the file test uses the page alone while the
    // browser gets the whole topic.
    const std::string page = topic.substr(0, topic.find('#'));
    bool chosen = false;
    for (;;) {
        if (PageExists(folder + page)) {
            // A chosen folder is saved only once the page has been found in it, so a wrong choice
            // never replaces the setting.
            if (chosen)
                WritePrivateProfileStringA(kHtmlHelpSection, kHtmlFolderKey, folder.c_str(),
                                           MainFrameServices().GetSettingsFile().c_str());
            OpenUrlInBrowser(folder + topic);
            return 1;
        }
        const std::string question = FormatLocalText(ULocal().Text(kTextNoHtmlFile), (folder + page).c_str());
        MessageBeep(0);
        // Cancelling either the question or the file dialog ends the search; the dialog opens only
        // after OK.
        if (ShowMessageBox(BoxOwner(), question.c_str(), "", MB_OKCANCEL) != IDOK || !AskForFolder(folder, page))
            break;
        chosen = true;
    }
    const std::string error = FormatLocalText(ULocal().Text(kTextInstallHtmlFile), (folder + page).c_str());
    MessageBeep(MB_OK);
    ShowMessageBox(BoxOwner(), error.c_str(), ULocal().Text(kTextMsgError).c_str(), MB_OK);
    return 1;
}
