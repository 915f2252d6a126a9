/*
 * Ties window objects to system handles and carries messages between them. Create puts the object
 * in a per-thread slot; the first message to reach StdWndProc attaches the new handle to it, and
 * WM_CREATE then runs SetupWindow, which creates the children the same way. Later messages pass
 * from StdWndProc through ReceiveMessage to WindowProc, which tries the response table, then the
 * built-in handlers, then DefaultProcessing. Detach ends the tie, at WM_NCDESTROY or at the start
 * of the destructor. A parent owns the objects in its child list.
 */
#include "owl/window.h"

#include "owl/applicat.h"

#include <algorithm>

#include "thread_slot.h"

namespace {

// The object of a window is kept in a window property, so the same lookup
// works for our own classes, subclassed controls and dialogs.
const char ObjectProperty[] = "OwlWindowObject";

// The object whose window CreateWindowEx is making on this thread: the
// messages sent during creation bind the new handle to it.
ThreadSlot creatingSlot;

TWindow* CreatingWindow()
{
    return static_cast<TWindow*>(creatingSlot.Get());
}

void SetCreatingWindow(TWindow* window)
{
    creatingSlot.Set(window);
}

} // namespace

// Joining the parent's list hands the object to the parent, whose destructor deletes it, so a
// child must come from new unless it is destroyed before its parent. A null title becomes an empty
// one, and a null module means the global module.
TWindow::TWindow(TWindow* parent, const char* title, TModule* module)
    : Parent(parent), Title(title ? title : ""), Module(module ? module : &GetGlobalModule())
{
    if (!parent)
        Attr.Style = WS_OVERLAPPEDWINDOW;
    if (parent)
        parent->Children.push_back(this);
}

TWindow::~TWindow()
{
    // Messages that the children's destruction sends to this window must
    // not reach an object that is half destroyed.
    HWND handle = HWindow;
    // Clears HWindow, which is why the handle was copied first: DestroyWindow still needs it
    // below.
    Detach();
    // Each child leaves the list as it is deleted.
    while (!Children.empty())
        delete Children.back();
    // The handle no longer leads to this object, so WM_DESTROY does not reach WindowProc here, and
    // neither CleanupWindow nor the quit message runs on this path.
    if (handle)
        DestroyWindow(handle);
    if (Parent)
        Parent->RemoveChild(this);
}

void TWindow::RemoveChild(TWindow* child)
{
    // Keeps the order of the other children and does nothing if the child is not in the list.
    Children.erase(std::remove(Children.begin(), Children.end(), child), Children.end());
}

void TWindow::SetParent(TWindow* newParent)
{
    if (Parent == newParent)
        return;
    if (Parent)
        Parent->RemoveChild(this);
    Parent = newParent;
    if (Parent)
        Parent->Children.push_back(this);
    // A window not yet created needs only the lists changed, as Create asks for the parent's
    // handle itself.
    if (HWindow)
        ::SetParent(HWindow, GetParentHandle());
}

TWindow* TWindow::GetWindowPtr(HWND handle)
{
    // Gives null for a null handle and for a window that carries no such property, such as one
    // made by other code.
    return handle ? static_cast<TWindow*>(GetPropA(handle, ObjectProperty)) : nullptr;
}

TWindow* TWindow::ChildWithId(int id) const
{
    // Looks at direct children only, and the first one added wins if two share an id.
    for (TWindow* child : Children) {
        if (child->Attr.Id == id)
            return child;
    }
    return nullptr;
}

void TWindow::GetWindowClass(WNDCLASSA& wndClass)
{
    wndClass.style = CS_HREDRAW | CS_VREDRAW;
    wndClass.lpfnWndProc = StdWndProc;
    wndClass.hInstance = *Module;
    wndClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    // A class background may be a system colour number plus one in place of a brush handle.
    wndClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wndClass.lpszClassName = GetClassName();
}

bool TWindow::Register()
{
    WNDCLASSA existing{};
    // Predefined and already registered classes are found here.
    if (GetClassInfoA(*Module, GetClassName(), &existing))
        return true;
    WNDCLASSA wndClass{};
    GetWindowClass(wndClass);
    // Set after GetWindowClass whatever it filled in: the first messages must arrive in StdWndProc
    // to be bound to the object, and the name must be the one Create asks for.
    wndClass.lpfnWndProc = StdWndProc;
    wndClass.lpszClassName = GetClassName();
    return RegisterClassA(&wndClass) != 0;
}

bool TWindow::Create()
{
    // A second call is harmless and reports success.
    if (HWindow)
        return true;
    if (!Register())
        return false;
    // The system reads the menu argument of a child window as its control id, so Attr.Id 7 travels
    // as the handle value 7.
    HMENU menuOrId = (Attr.Style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(Attr.Id)) : Attr.Menu;
    // Remembered so that a Create running inside another leaves the slot as it found it.
    TWindow* outer = CreatingWindow();
    SetCreatingWindow(this);
    // Set before the call because WM_CREATE arrives during it. Whichever place runs SetupWindow
    // clears it first, so setup happens once per creation.
    SetupPending = true;
    HWND handle = CreateWindowExA(Attr.ExStyle, GetClassName(), Title.c_str(), Attr.Style, Attr.X, Attr.Y, Attr.W,
                                  Attr.H, GetParentHandle(), menuOrId, *Module, Attr.Param);
    // A system control's procedure never empties the slot. Left there, this object would be bound
    // to the next unrelated window whose messages reach StdWndProc.
    SetCreatingWindow(outer);
    if (!handle) {
        SetupPending = false;
        return false;
    }
    // Still unset for a system class, whose own procedure received the creation messages. Attach
    // now subclasses the control.
    if (!HWindow)
        Attach(handle);
    // Controls of the system's classes never pass WM_CREATE through here.
    if (SetupPending) {
        SetupPending = false;
        SetupWindow();
    }
    return true;
}

void TWindow::Attach(HWND handle, bool subclass)
{
    HWindow = handle;
    SetPropA(handle, ObjectProperty, this);
    // Windows of our own classes already use StdWndProc. Saving that as DefaultProc would make
    // DefaultProcessing call back into StdWndProc without end.
    if (subclass && reinterpret_cast<WNDPROC>(GetWindowLongPtrA(handle, GWLP_WNDPROC)) != StdWndProc) {
        DefaultProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StdWndProc)));
    }
}

void TWindow::Detach()
{
    // Lets the destructor call this after the system has already destroyed the window and
    // WM_NCDESTROY has detached the object.
    if (!HWindow)
        return;
    if (DefaultProc) {
        // Gives the control its own procedure back, so it keeps working if the window outlives the
        // object.
        SetWindowLongPtrA(HWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefaultProc));
        DefaultProc = nullptr;
    }
    RemovePropA(HWindow, ObjectProperty);
    HWindow = nullptr;
}

void TWindow::SetupWindow()
{
    // An override has to call this base method, or the children get no windows.
    CreateChildren();
}

void TWindow::CreateChildren()
{
    // Goes by index and reads the size each time, because the setup of a child may add to the
    // list, which would invalidate iterators.
    for (size_t i = 0; i < Children.size(); ++i) {
        TWindow* child = Children[i];
        if (child->HWindow)
            continue;
        // The control already exists in the dialog, so its object is attached, not created, and
        // set up directly since its WM_CREATE is long past. Without a control of that id the
        // object stays without a window.
        if (child->BoundToResource) {
            if (HWND control = ::GetDlgItem(HWindow, child->Attr.Id)) {
                child->Attach(control);
                child->SetupWindow();
            }
        } else if (child->AutoCreate) {
            child->Create();
        }
    }
}

void TWindow::Destroy(int)
{
    // Only the window goes; the object lives on, detached by WM_NCDESTROY, and can be created
    // again.
    if (HWindow)
        DestroyWindow(HWindow);
}

void TWindow::CloseWindow(int retValue)
{
    if (CanClose())
        Destroy(retValue);
}

bool TWindow::Find(TEventInfo&)
{
    // The base class has no entries, so an event that gets this far is left to the default
    // handling.
    return false;
}

bool TWindow::SearchEntries(const TResponseTableEntry* entries, TEventInfo& event)
{
    // The table ends at the entry without a handler, and the first match wins.
    for (const TResponseTableEntry* e = entries; e->Handler; ++e) {
        if (e->Msg != event.Msg)
            continue;
        // A WM_NOTIFY entry made by EV_MESSAGE takes every notification.
        const bool byControl = event.Msg == WM_COMMAND || (event.Msg == WM_NOTIFY && e->NotifyCode != AnyNotify);
        // Commands and notifications must also match the control: an entry for id 7 and BN_CLICKED
        // skips BN_SETFOCUS from the same button. Other messages match by number alone.
        if (byControl) {
            if (e->Id != event.Id)
                continue;
            if (e->NotifyCode != AnyNotify && e->NotifyCode != event.NotifyCode)
                continue;
        }
        event.Entry = e;
        return true;
    }
    return false;
}

bool TWindow::EvCommand(UINT id, HWND, UINT notifyCode)
{
    TEventInfo event;
    event.Msg = WM_COMMAND;
    event.Id = id;
    event.NotifyCode = notifyCode;
    // The arguments do not hold the raw message, so the handler is given the parameters of the one
    // being received.
    event.WParam = Current.WParam;
    event.LParam = Current.LParam;
    if (!Find(event))
        return false;
    event.Entry->Handler(*this, event);
    return true;
}

LRESULT TWindow::ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Messages nest: a handler may send another one to the same window. Putting the outer message
    // back lets DefaultProcessing still see the right one afterwards.
    auto outer = Current;
    Current = {msg, wParam, lParam};
    LRESULT result = WindowProc(msg, wParam, lParam);
    Current = outer;
    return result;
}

LRESULT TWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND) {
        if (EvCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam)))
            return 0;
        return DefaultProcessing();
    }
    TEventInfo event;
    event.Msg = msg;
    event.WParam = wParam;
    event.LParam = lParam;
    // The id and code of a notification are in the structure lParam points to, not in wParam.
    if (msg == WM_NOTIFY && lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        event.Id = UINT(header->idFrom);
        event.NotifyCode = header->code;
    }
    // Entries come before the switch, so a table entry for WM_PAINT, for example, replaces EvPaint
    // altogether.
    if (Find(event))
        return event.Entry->Handler(*this, event);

    switch (msg) {
    case WM_PAINT:
        EvPaint();
        return 0;
    case WM_ERASEBKGND:
        return EvEraseBkgnd(reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_CLOSE:
        EvClose();
        return 0;
    case WM_HSCROLL:
        // The cast to short keeps the sign of the thumb position: 0xFFFF arrives as -1, not 65535.
        EvHScroll(LOWORD(wParam), short(HIWORD(wParam)), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_VSCROLL:
        EvVScroll(LOWORD(wParam), short(HIWORD(wParam)), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        return RouteOwnerDraw(msg, lParam);
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (BkgndBrush)
            return ColorBackground(reinterpret_cast<HDC>(wParam));
        return DefaultProcessing();
    case WM_DESTROY:
        // The handle is still attached here, so cleanup can use the window; detaching waits for
        // WM_NCDESTROY.
        CleanupWindow();
        if (TApplication* app = TApplication::GetApplicationObject()) {
            if (app->QuitsWithMainWindow() && app->GetMainWindow() == this)
                PostQuitMessage(0);
        }
        return DefaultProcessing();
    default:
        return DefaultProcessing();
    }
}

// Works from Current and not from WindowProc's arguments, so an override that passes changed
// arguments to the base class does not change what the system's procedure gets.
LRESULT TWindow::DefaultProcessing()
{
    // A handler may have destroyed the window before asking for the default.
    if (!HWindow)
        return 0;
    // A subclassed control falls back to the procedure it had before Attach, which holds its real
    // behaviour.
    if (DefaultProc)
        return CallWindowProcA(DefaultProc, HWindow, Current.Msg, Current.WParam, Current.LParam);
    return DefWindowProcA(HWindow, Current.Msg, Current.WParam, Current.LParam);
}

void TWindow::EvPaint()
{
    // Controls paint themselves; only our own window classes call Paint().
    if (DefaultProc) {
        DefaultProcessing();
        return;
    }
    TPaintDC dc(HWindow);
    TRect rect(dc.Ps.rcPaint);
    Paint(dc, dc.Ps.fErase != 0, rect);
}

void TWindow::EvClose()
{
    CloseWindow();
}

bool TWindow::EvEraseBkgnd(HDC dc)
{
    // A subclassed control erases itself, even when a background colour is set.
    if (!BkgndBrush || DefaultProc)
        return DefaultProcessing() != 0;
    TRect client = GetClientRect();
    ::FillRect(dc, &client, *BkgndBrush);
    // Tells the system that the background is done, so it does not erase again.
    return true;
}

// A scroll bar control's notification goes to the control's own object; the
// window's own scroll bars are the window system's.
void TWindow::EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    // The window's own scroll bars send a null handle, which finds no object and so takes the
    // default path.
    TWindow* control = GetWindowPtr(hWndCtl);
    if (control && control != this)
        control->ScrollNotify(scrollCode, thumbPos);
    else
        DefaultProcessing();
}

void TWindow::EvVScroll(UINT scrollCode, int thumbPos, HWND hWndCtl)
{
    // Sharing the routing loses nothing: the default path reads the message from Current, where it
    // is still WM_VSCROLL.
    EvHScroll(scrollCode, thumbPos, hWndCtl);
}

// Items of an owner-drawn menu go to the menu's owner, this window itself;
// those of a control to the control's object.
LRESULT TWindow::RouteOwnerDraw(UINT msg, LPARAM lParam)
{
    if (msg == WM_DRAWITEM) {
        auto* info = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (info->CtlType == ODT_MENU) {
            DrawItem(*info);
            return TRUE;
        }
        TWindow* control = GetWindowPtr(info->hwndItem);
        if (!control || control == this)
            return DefaultProcessing();
        control->DrawItem(*info);
        return TRUE;
    }
    // WindowProc passes only two messages here, so this one is WM_MEASUREITEM.
    auto* info = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (info->CtlType == ODT_MENU) {
        MeasureItem(*info);
        return TRUE;
    }
    // The control may not have its window yet: it is found by id.
    TWindow* control = ChildWithId(info->CtlID);
    if (!control)
        return DefaultProcessing();
    control->MeasureItem(*info);
    return TRUE;
}

void TWindow::SetBkgndColor(COLORREF color)
{
    BkgndColor = color;
    // CLR_INVALID drops the brush, which brings back default erasing and control colours. Nothing
    // is redrawn here, so a visible window shows the change only when it is next erased.
    BkgndBrush.reset(color == CLR_INVALID ? nullptr : new TBrush(color));
}

LRESULT TWindow::ColorBackground(HDC dc)
{
    ::SetBkColor(dc, BkgndColor);
    // Needs a brush, which WindowProc checks first. The brush still belongs to this object; the
    // system only borrows it to paint the control.
    return reinterpret_cast<LRESULT>(static_cast<HBRUSH>(*BkgndBrush));
}

LRESULT CALLBACK TWindow::StdWndProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TWindow* window = GetWindowPtr(handle);
    if (!window && CreatingWindow()) {
        window = CreatingWindow();
        // Emptied at once, so that windows made while this one is being created are not bound to
        // the same object.
        SetCreatingWindow(nullptr);
        window->Attach(handle);
    }
    if (!window)
        return DefWindowProcA(handle, msg, wParam, lParam);
    // As the window is made, before the size and move messages that follow.
    if (msg == WM_CREATE && window->SetupPending) {
        // Cleared before the call, so Create does not run the setup again once CreateWindowExA
        // returns.
        window->SetupPending = false;
        window->SetupWindow();
    }
    LRESULT result = window->ReceiveMessage(msg, wParam, lParam);
    // This is the last message a window gets. Detaching waits until it has been handled, because
    // DefaultProcessing needs the handle and the saved procedure.
    if (msg == WM_NCDESTROY)
        window->Detach();
    return result;
}

LRESULT TWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(HWindow, msg, wParam, lParam);
}

bool TWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(HWindow, msg, wParam, lParam) != 0;
}

void TWindow::SetCaption(const char* text)
{
    SetWindowText(text);
}

void TWindow::SetWindowText(const char* text)
{
    // Kept even without a window, since Create passes Title to the system.
    Title = text ? text : "";
    if (HWindow)
        ::SetWindowTextA(HWindow, Title.c_str());
}

std::string TWindow::GetWindowText() const
{
    // Before creation, or after the window is gone, the stored title is the answer.
    if (!HWindow)
        return Title;
    int length = ::GetWindowTextLengthA(HWindow);
    // One character more for the terminating zero, cut off again below: "Frame" has length 5, is
    // read into 6 and resized to 5.
    std::string text(length + 1, '\0');
    int n = ::GetWindowTextA(HWindow, text.data(), length + 1);
    text.resize(n > 0 ? n : 0);
    return text;
}

TRect TWindow::GetClientRect() const
{
    TRect rect;
    ::GetClientRect(HWindow, &rect);
    return rect;
}

TRect TWindow::GetWindowRect() const
{
    // In screen coordinates, while the client rectangle starts at 0, 0.
    TRect rect;
    ::GetWindowRect(HWindow, &rect);
    return rect;
}

bool TWindow::MoveWindow(const TRect& rect, bool repaint)
{
    // The system wants a size, not the far corner: left 10 and right 50 are passed as position 10
    // and width 40.
    return ::MoveWindow(HWindow, rect.left, rect.top, rect.Width(), rect.Height(), repaint) != 0;
}

bool TWindow::SetWindowPos(HWND after, const TRect& rect, UINT flags)
{
    return ::SetWindowPos(HWindow, after, rect.left, rect.top, rect.Width(), rect.Height(), flags) != 0;
}

bool TWindow::ShowWindow(int cmdShow)
{
    // The answer tells whether the window was visible before, not whether the call succeeded.
    return ::ShowWindow(HWindow, cmdShow) != 0;
}

bool TWindow::EnableWindow(bool enable)
{
    // True means the window was disabled before the call.
    return ::EnableWindow(HWindow, enable) != 0;
}

void TWindow::Invalidate(bool erase)
{
    ::InvalidateRect(HWindow, nullptr, erase);
}

void TWindow::InvalidateRect(const TRect& rect, bool erase)
{
    ::InvalidateRect(HWindow, &rect, erase);
}

void TWindow::UpdateWindow()
{
    ::UpdateWindow(HWindow);
}

HWND TWindow::SetFocus()
{
    // Returns the window that had the focus before, or null.
    return ::SetFocus(HWindow);
}

void TWindow::SetFont(HFONT font, bool redraw)
{
    // The font is not copied or owned by the control, so the caller must keep it alive while it is
    // in use.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

UINT_PTR TWindow::SetTimer(UINT_PTR id, UINT ms)
{
    // With no callback given, ticks arrive as WM_TIMER messages and pass through WindowProc like
    // the others.
    return ::SetTimer(HWindow, id, ms, nullptr);
}

bool TWindow::KillTimer(UINT_PTR id)
{
    return ::KillTimer(HWindow, id) != 0;
}
