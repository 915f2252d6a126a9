#include "mainframe_services.h"

namespace {

UDialogMainFrame* installedMainFrame = nullptr;

} // namespace

std::string UDialogMainFrame::GetSettingsFile()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    std::string path(folder, length < sizeof folder ? length : 0);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + "velora32.ini";
}

UDialogMainFrame* SetDialogMainFrame(UDialogMainFrame* mainFrame)
{
    UDialogMainFrame* previous = installedMainFrame;
    installedMainFrame = mainFrame;
    return previous;
}

UDialogMainFrame* GetDialogMainFrame()
{
    return installedMainFrame;
}

UDialogMainFrame& MainFrameServices()
{
    static UDialogMainFrame none;
    return installedMainFrame ? *installedMainFrame : none;
}
