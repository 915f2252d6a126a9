#include "mainframe_services.h"

namespace {

UDialogMainFrame* installedMainFrame = nullptr;

} // namespace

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
