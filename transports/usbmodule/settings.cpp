// Module state, the settings file ppdrv.ini and what the user sees: the
// message boxes and the wait cursor.
#include <algorithm>
#include <cstdio>

#include "usbmodule.h"

// Shared by the whole module: ReadLinkSettings fills in the time-outs, flags and file paths, and
// the message boxes below look at its debug flag.
ModuleState g_usb;
HINSTANCE g_instance = nullptr;

namespace {

constexpr char kSettingsFile[] = "ppdrv.ini";
constexpr char kSection[] = "SCAN_PP";
constexpr char kImageDumpName[] = "image.dat";
constexpr char kShadingDumpName[] = "calibrate.dat";
constexpr char kDefaultLogName[] = "8800SU.TXT";
constexpr uint32_t kResetFloor = 200;
constexpr uint32_t kStatusFloor = 1000;

std::string SettingsPath()
{
    return WindowsFolderFile(kSettingsFile);
}

// A missing key gives the fallback, but a key that is present without a value gives an empty
// string, so callers must handle that case themselves. Values are cut at 1023 characters.
std::string ReadText(const char* key, const std::string& fallback)
{
    char text[1024] = {};
    GetPrivateProfileStringA(kSection, key, fallback.c_str(), text, sizeof text, SettingsPath().c_str());
    return text;
}

// A path the module can open: longer ones count as not openable.
std::string Openable(const std::string& path)
{
    // MAX_PATH counts the terminating null, so 259 characters is the longest path that passes.
    return path.size() < MAX_PATH ? path : std::string();
}

}  // namespace

std::string WindowsFolderFile(const char* name)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = folder;
    // Windows reports a root folder with its closing backslash and other folders without one, so
    // it is added only when absent.
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + name;
}

int ReadSetting(const char* key, int fallback)
{
    return int(GetPrivateProfileIntA(kSection, key, fallback, SettingsPath().c_str()));
}

bool HasSetting(const char* key)
{
    char text[16] = {};
    // Only the length matters, so a small buffer will do. A key with an empty value counts as not
    // set.
    return GetPrivateProfileStringA(kSection, key, "", text, sizeof text, SettingsPath().c_str()) > 0;
}

void WriteSetting(const char* key, const char* value)
{
    WritePrivateProfileStringA(kSection, key, value, SettingsPath().c_str());
}

void ReadLinkSettings()
{
    // A configured 50 becomes 200 here, while 700 stays as it is. Of the four waits only this one
    // and waitStatus have a floor.
    g_usb.waitReset = std::max<uint32_t>(ReadSetting("WaitResetTimeOut", 20000), kResetFloor);
    g_usb.waitIdle = uint32_t(ReadSetting("WaitIdleTimeOut", 20000));
    g_usb.waitUsbEnable = uint32_t(ReadSetting("WaitUSBEnableTimeOut", 25000));
    g_usb.waitStatus = std::max<uint32_t>(ReadSetting("WaitStatusTimeOut", 1000), kStatusFloor);
    g_usb.logging = ReadSetting("WriteCommandToFile", 0) == 1;
    g_usb.debug = ReadSetting("DebugMode", 0) == 1;

    const std::string windows = WindowsFolderFile("");
    std::string dumpFolder = ReadText("DumpDirectory", windows);
    if (dumpFolder.empty() || dumpFolder.back() != '\\')
        dumpFolder += '\\';
    g_usb.imageDumpFile = Openable(dumpFolder + kImageDumpName);
    // The shading dump does not follow DumpDirectory; it goes to the Windows folder.
    g_usb.shadingDumpFile = Openable(windows + kShadingDumpName);

    const std::string defaultLog = windows + kDefaultLogName;
    std::string log = ReadText("LogFile", defaultLog);
    if (log.empty())
        log = defaultLog;
    g_usb.logFile = Openable(log);
    if (!g_usb.logging)
        return;
    // Creating the file up front empties the previous log and shows whether it can be written at
    // all. On failure logging is switched off silently, so later commands do not try again.
    HANDLE file = g_usb.logFile.empty() ? INVALID_HANDLE_VALUE
                                        : CreateFileA(g_usb.logFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        g_usb.logging = false;
        return;
    }
    CloseHandle(file);
}

void ShowBox(const char* text, const char* caption)
{
    if (g_usb.debug)
        MessageBoxA(GetFocus(), text, caption, MB_OK);
}

void ShowBoxNoOwner(const char* text, const char* caption)
{
    if (g_usb.debug)
        MessageBoxA(nullptr, text, caption, MB_OK);
}

void ShowFileError(const char* text, const std::string& path)
{
    // Shown whatever the debug flag says, with the path as the caption.
    MessageBoxA(GetFocus(), text, path.c_str(), MB_OK);
}

namespace {

// Wait cursors in force: an inner one (a phase within its command) finds
// the cursor already shown; setting it costs a trip to the window system.
int g_waitCursors = 0;

}  // namespace

// The old count decides: only the outermost object changes the cursor and remembers the former
// one, while nested ones hold nullptr.
WaitCursor::WaitCursor() : previous_(g_waitCursors++ == 0 ? SetCursor(LoadCursor(nullptr, IDC_WAIT)) : nullptr) {}

WaitCursor::~WaitCursor()
{
    // The count returns to zero in the outermost object, the one holding the cursor to restore.
    if (--g_waitCursors == 0)
        SetCursor(previous_);
}
