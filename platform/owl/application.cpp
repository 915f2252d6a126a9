#include "owl/applicat.h"
#include "owl/framewin.h"

namespace {

TApplication* TheApplication = nullptr;

} // namespace

TApplication::TApplication(const char* name, TModule& module)
    : Name(name ? name : ""), Module(module)
{
    TheApplication = this;
}

TApplication::~TApplication()
{
    MainWindow.reset();
    if (TheApplication == this)
        TheApplication = nullptr;
}

TApplication* TApplication::GetApplicationObject()
{
    return TheApplication;
}

void TApplication::InitInstance()
{
    InitMainWindow();
    if (!MainWindow)
        return;
    if (MainWindow->Create())
        MainWindow->ShowWindow(nCmdShow);
}

bool TApplication::Start()
{
    InitApplication();
    InitInstance();
    return MainWindow && MainWindow->GetHandle();
}

int TApplication::Run()
{
    RunsLoop = true;
    if (!Start())
        return TermInstance(-1);
    return TermInstance(MessageLoop());
}

int TApplication::MessageLoop()
{
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!ProcessAppMsg(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

bool TApplication::ProcessAppMsg(MSG& msg)
{
    for (HWND handle = msg.hwnd; handle; handle = GetParent(handle)) {
        TWindow* window = TWindow::GetWindowPtr(handle);
        if (window && window->PreProcessMsg(msg))
            return true;
    }
    return false;
}

bool TApplication::PumpWaitingMessages()
{
    bool any = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!ProcessAppMsg(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return any;
}

TWindow* TApplication::SetMainWindow(TWindow* window)
{
    TWindow* old = MainWindow.release();
    MainWindow.reset(window);
    return old;
}

DEFINE_RESPONSE_TABLE1(TFrameWindow, TWindow)
    EV_WM_SIZE
END_RESPONSE_TABLE

TFrameWindow::TFrameWindow(TWindow* parent, const char* title, TWindow* client, bool shrinkToClient,
                           TModule* module)
    : TWindow(parent, title, module), ClientWnd(client), ShrinkToClient(shrinkToClient)
{
    Attr.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (ClientWnd) {
        // The client is usually made before its frame: it becomes the frame's
        // child and is created and deleted with it.
        ClientWnd->SetParent(this);
        ClientWnd->Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    }
}

TFrameWindow::~TFrameWindow()
{
    if (OwnedMenu && HWindow)
        ::SetMenu(HWindow, nullptr);
    if (OwnedMenu)
        DestroyMenu(OwnedMenu);
}

void TFrameWindow::GetWindowClass(WNDCLASSA& wndClass)
{
    TWindow::GetWindowClass(wndClass);
    wndClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
}

void TFrameWindow::SetupWindow()
{
    TWindow::SetupWindow();
    if (!ClientWnd || !ClientWnd->GetHandle())
        return;
    if (ShrinkToClient) {
        TRect client = ClientWnd->GetWindowRect();
        TRect frame(0, 0, client.Width(), client.Height());
        AdjustWindowRectEx(&frame, Attr.Style, OwnedMenu != nullptr, Attr.ExStyle);
        ::SetWindowPos(HWindow, nullptr, 0, 0, frame.Width(), frame.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
    ClientWnd->MoveWindow(GetClientRect(), true);
}

bool TFrameWindow::AssignMenu(TResId menuId)
{
    HMENU menu = Module->LoadMenu(menuId);
    if (!menu)
        return false;
    if (OwnedMenu)
        DestroyMenu(OwnedMenu);
    OwnedMenu = menu;
    Attr.Menu = menu;
    if (HWindow)
        ::SetMenu(HWindow, menu);
    return true;
}

void TFrameWindow::EvSize(UINT, TSize size)
{
    DefaultProcessing();
    if (ClientWnd && ClientWnd->GetHandle())
        ClientWnd->MoveWindow(TRect(0, 0, size.cx, size.cy), true);
}
