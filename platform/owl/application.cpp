/*
 * Starts and runs a windowed program and keeps a frame window fitted around its client window. Run
 * goes through Start, which has InitInstance make, create and show the main window, and then pumps
 * messages until WM_QUIT. Each message is first offered to the windows from its target upwards, so
 * that dialogs can take keyboard input before it is translated and dispatched. The frame resizes
 * its client whenever its own size changes, and it owns the icons and the menu it loads.
 */
#include "owl/applicat.h"
#include "owl/framewin.h"

namespace {

// The latest application constructed wins. Its destructor clears the pointer only if it still
// points to that object, so an older one going away does not disturb a newer one.
TApplication* TheApplication = nullptr;

} // namespace

TApplication::TApplication(const char* name, TModule& module)
    : Name(name ? name : ""), Module(module)
{
    TheApplication = this;
}

TApplication::~TApplication()
{
    // The main window goes first, while the global pointer still leads to this application, so
    // code run by its destruction can still ask for it.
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
    // InitInstance reports nothing, so success is judged by the handle: a missing main window and
    // a failed Create both answer false.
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
    // GetMessageA answers 0 for WM_QUIT and -1 for an error; a plain truth test would take -1 for
    // a message.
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
    // A key typed in an edit control of a dialog starts at the edit and climbs to the dialog,
    // whose PreProcessMsg may take it for Tab or Enter. Handles without a TWindow are passed over,
    // and a message without a window goes straight to dispatch.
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
            // The peek has removed WM_QUIT from the queue. It is posted again so that the outer
            // MessageLoop ends too, and the break keeps this loop from fetching it once more.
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
    // Released, not reset: the old window is not deleted but handed to the caller, who now owns
    // it.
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

TFrameWindow::TFrameWindow(HWND adopted, TModule* module)
    : TWindow(nullptr, nullptr, module), ClientWnd(nullptr), ShrinkToClient(false), Adopted(true)
{
    HWindow = adopted;
}

bool TFrameWindow::Create()
{
    // An adopted window exists already, so there is nothing to create.
    if (Adopted)
        return HWindow != nullptr;
    return TWindow::Create();
}

bool TFrameWindow::SetIcon(TResId iconId)
{
    if (!HWindow)
        return false;
    auto load = [&](int size) {
        return static_cast<HICON>(LoadImageA(*Module, iconId, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    };
    // Both sizes are loaded before anything changes, so a failure leaves the present icons in use.
    // The old ones are destroyed only after the window has been given the new ones.
    HICON large = load(GetSystemMetrics(SM_CXICON));
    HICON small = load(GetSystemMetrics(SM_CXSMICON));
    if (!large || !small) {
        if (large)
            DestroyIcon(large);
        if (small)
            DestroyIcon(small);
        return false;
    }
    ::SendMessageA(HWindow, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    ::SendMessageA(HWindow, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (LargeIcon)
        DestroyIcon(LargeIcon);
    if (SmallIcon)
        DestroyIcon(SmallIcon);
    LargeIcon = large;
    SmallIcon = small;
    return true;
}

TFrameWindow::~TFrameWindow()
{
    // The adopted window belongs to its own object.
    if (Adopted)
        HWindow = nullptr;
    if (LargeIcon)
        DestroyIcon(LargeIcon);
    if (SmallIcon)
        DestroyIcon(SmallIcon);
    // Windows destroys a menu together with the window it is attached to, so the menu is taken off
    // before it is destroyed here.
    if (OwnedMenu && HWindow)
        ::SetMenu(HWindow, nullptr);
    if (OwnedMenu)
        DestroyMenu(OwnedMenu);
}

void TFrameWindow::GetWindowClass(WNDCLASSA& wndClass)
{
    TWindow::GetWindowClass(wndClass);
    // A window class takes a system colour as a brush when the colour index is raised by one.
    wndClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
}

void TFrameWindow::SetupWindow()
{
    TWindow::SetupWindow();
    if (!ClientWnd || !ClientWnd->GetHandle())
        return;
    if (ShrinkToClient) {
        // The frame grows outwards from the client's size: for a client of 300 by 200, left and
        // top turn negative and right and bottom pass 300 and 200. Hence only the resulting width
        // and height are used, and the position stays.
        TRect client = ClientWnd->GetWindowRect();
        TRect frame(0, 0, client.Width(), client.Height());
        AdjustWindowRectEx(&frame, Attr.Style, OwnedMenu != nullptr, Attr.ExStyle);
        ::SetWindowPos(HWindow, nullptr, 0, 0, frame.Width(), frame.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
    ClientWnd->MoveWindow(GetClientRect(), true);
}

bool TFrameWindow::AssignMenu(TResId menuId)
{
    // A menu that cannot be loaded leaves the present one in place.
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
