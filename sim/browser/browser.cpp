// Stand-in web browser for the help tests: plays the browser's side of the
// DDE exchange and appends what it was asked to a log file.
//
//   vesk_browser SERVICE LOGFILE [--slow MS] [--refuse] [--idle MS]
//
// --slow MS   wait before registering the service
// --refuse    answer WWW_OpenURL requests with no data
// --idle MS   end after this long without a request (default 30000)
//
// Log lines: "pid N" at the start, "ready" once the service is registered,
// then "TOPIC<tab>ITEM" for every request.
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kActivateTopic[] = "WWW_Activate";
constexpr char kOpenUrlTopic[] = "WWW_OpenURL";
constexpr char kAnswer[] = "0xFFFFFFFF";
constexpr UINT_PTR kIdleTimer = 1;

DWORD instance = 0;
std::string logPath;
bool refuse = false;
DWORD idleLimit = 30000;
DWORD lastRequest = 0;

void Log(const std::string& line)
{
    if (std::FILE* f = std::fopen(logPath.c_str(), "ab")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

std::string Text(HSZ name)
{
    char text[1024] = {};
    DdeQueryStringA(instance, name, text, sizeof text, CP_WINANSI);
    return text;
}

bool KnownTopic(const std::string& topic)
{
    return _stricmp(topic.c_str(), kActivateTopic) == 0 || _stricmp(topic.c_str(), kOpenUrlTopic) == 0;
}

HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV, HSZ topicName, HSZ itemName, HDDEDATA, ULONG_PTR,
                           ULONG_PTR)
{
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(KnownTopic(Text(topicName)) ? TRUE : FALSE);
    case XTYP_REQUEST: {
        lastRequest = GetTickCount();
        const std::string topic = Text(topicName);
        Log(topic + "\t" + Text(itemName));
        if (format != CF_TEXT || (refuse && _stricmp(topic.c_str(), kOpenUrlTopic) == 0))
            return nullptr;
        return DdeCreateDataHandle(instance, reinterpret_cast<LPBYTE>(const_cast<char*>(kAnswer)),
                                   sizeof kAnswer, 0, itemName, CF_TEXT, 0);
    }
    default:
        return nullptr;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc < 3)
        return 2;
    const char* service = __argv[1];
    logPath = __argv[2];
    DWORD slow = 0;
    for (int i = 3; i < __argc; ++i) {
        if (!std::strcmp(__argv[i], "--refuse"))
            refuse = true;
        else if (!std::strcmp(__argv[i], "--slow") && i + 1 < __argc)
            slow = std::strtoul(__argv[++i], nullptr, 10);
        else if (!std::strcmp(__argv[i], "--idle") && i + 1 < __argc)
            idleLimit = std::strtoul(__argv[++i], nullptr, 10);
    }
    Log("pid " + std::to_string(GetCurrentProcessId()));
    // The wait answers the window system's messages: a start-up that blocked
    // them would hold up every DDE broadcast of the machine.
    for (const DWORD start = GetTickCount(); GetTickCount() - start < slow;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, slow - (GetTickCount() - start), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    if (DdeInitializeA(&instance, Callback,
                       APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_FAIL_EXECUTES |
                           CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR)
        return 1;
    HSZ serviceName = DdeCreateStringHandleA(instance, service, CP_WINANSI);
    if (!serviceName || !DdeNameService(instance, serviceName, nullptr, DNS_REGISTER))
        return 1;
    Log("ready");
    lastRequest = GetTickCount();
    SetTimer(nullptr, kIdleTimer, 100, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && GetTickCount() - lastRequest > idleLimit)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DdeNameService(instance, serviceName, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(instance, serviceName);
    DdeUninitialize(instance);
    return 0;
}
