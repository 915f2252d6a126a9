// The application object. A program runs its message loop (Run); a library
// inside a host starts the application without a loop of its own (Start) and
// lets the host dispatch its windows' messages.
#pragma once

#include <memory>
#include <string>

#include "owl/module.h"
#include "owl/window.h"

class TApplication {
public:
    explicit TApplication(const char* name = nullptr, TModule& module = GetGlobalModule());
    virtual ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The one application object of the module, or null.
    static TApplication* GetApplicationObject();

    virtual void InitApplication() {}
    virtual void InitInstance();
    virtual void InitMainWindow() {}
    virtual int TermInstance(int status) { return status; }

    // Inside a library: initialisation and main-window creation only; no
    // message loop, and closing the main window does not quit the thread.
    bool Start();
    // A program: Start, then the message loop until WM_QUIT.
    int Run();
    int MessageLoop();
    // Gives the message to the windows on its way (innermost first) for
    // pre-processing (dialog keys of modeless dialogs).
    bool ProcessAppMsg(MSG& msg);
    // Dispatches the messages waiting now; answers whether there were any.
    bool PumpWaitingMessages();

    // The application owns its main window.
    TWindow* SetMainWindow(TWindow* window);
    TWindow* GetMainWindow() const { return MainWindow.get(); }
    bool QuitsWithMainWindow() const { return RunsLoop; }

    TModule& GetModule() const { return Module; }
    const std::string& GetName() const { return Name; }
    int nCmdShow = SW_SHOWNORMAL;

private:
    std::string Name;
    TModule& Module;
    std::unique_ptr<TWindow> MainWindow;
    bool RunsLoop = false;
};
