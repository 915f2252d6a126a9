// The class driver's service: reports running to the service manager and
// stays so until it is told to stop.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE gStatusHandle;
HANDLE gStopEvent;

void Report(DWORD state)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop is accepted only while the service runs; the stop-pending and stopped reports accept no
    // control.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(gStatusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(gStopEvent);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, char**)
{
    gStatusHandle = RegisterServiceCtrlHandlerExA("KEMRANT", Control, nullptr);
    if (!gStatusHandle)
        return;
    Report(SERVICE_RUNNING);
    WaitForSingleObject(gStopEvent, INFINITE);
    Report(SERVICE_STOPPED);
}

} // namespace

int main()
{
    // Created before the dispatcher starts, since ServiceMain waits on it and Control sets it. It
    // begins unset and stays set once a stop has come, so a stop that arrives before ServiceMain
    // reaches its wait still ends that wait at once.
    gStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char name[] = "KEMRANT";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
