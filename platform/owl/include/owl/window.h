// Windows of the framework: a C++ object per window, reached from the window
// handle, with a parent/child tree and response tables.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "owl/gdi.h"
#include "owl/geometry.h"
#include "owl/module.h"

class TWindow;

// One message as it reaches a window object, and the response-table entry
// that Find() chose for it.
struct TEventInfo;
using TEventHandler = LRESULT (*)(TWindow& window, TEventInfo& event);

// Matches a command entry whatever notification code came with the command.
constexpr UINT AnyNotify = 0xFFFFFFFFu;

struct TResponseTableEntry {
    UINT Msg;         // WM_COMMAND for command and child-notification entries
    UINT Id;          // command or control id of a command entry
    UINT NotifyCode;  // notification code, or AnyNotify
    TEventHandler Handler;
};

struct TEventInfo {
    UINT Msg = 0;
    UINT Id = 0;
    UINT NotifyCode = AnyNotify;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    const TResponseTableEntry* Entry = nullptr;
};

// Response tables. A class declares its table with DECLARE_RESPONSE_TABLE and
// defines it with DEFINE_RESPONSE_TABLE1(class, base): the class's own entries
// are searched first, then whatever `base`'s table search finds. Naming an
// ancestor further up as `base` skips the tables in between.
#define DECLARE_RESPONSE_TABLE(cls) \
public:                             \
    bool Find(TEventInfo& event) override

#define DEFINE_RESPONSE_TABLE1(cls, base)                    \
    bool cls::Find(TEventInfo& event)                        \
    {                                                        \
        using TMyClass = cls;                                \
        using TBase = base;                                  \
        static const TResponseTableEntry responseEntries[] = {

#define END_RESPONSE_TABLE                                   \
            {0, 0, 0, nullptr}};                             \
        (void)sizeof(TMyClass);                              \
        return SearchEntries(responseEntries, event) || TBase::Find(event); \
    }

#define OWL_HANDLER(body) \
    [](TWindow& owlWindow, TEventInfo& event) -> LRESULT { (void)event; auto& self = static_cast<TMyClass&>(owlWindow); body }

// Commands: the menu or control id, any notification code.
#define EV_COMMAND(id, method) \
    {WM_COMMAND, UINT(id), AnyNotify, OWL_HANDLER(self.method(); return 0;)},
#define EV_COMMAND_AND_ID(id, method) \
    {WM_COMMAND, UINT(id), AnyNotify, OWL_HANDLER(self.method(event.Id); return 0;)},
// Child notifications: the control id and one notification code.
#define EV_CHILD_NOTIFY(id, code, method) \
    {WM_COMMAND, UINT(id), UINT(code), OWL_HANDLER(self.method(); return 0;)},
#define EV_BN_CLICKED(id, method) EV_CHILD_NOTIFY(id, BN_CLICKED, method)
#define EV_EN_CHANGE(id, method) EV_CHILD_NOTIFY(id, EN_CHANGE, method)
#define EV_EN_UPDATE(id, method) EV_CHILD_NOTIFY(id, EN_UPDATE, method)
#define EV_EN_KILLFOCUS(id, method) EV_CHILD_NOTIFY(id, EN_KILLFOCUS, method)
#define EV_LBN_SELCHANGE(id, method) EV_CHILD_NOTIFY(id, LBN_SELCHANGE, method)
#define EV_LBN_DBLCLK(id, method) EV_CHILD_NOTIFY(id, LBN_DBLCLK, method)
#define EV_LBN_SETFOCUS(id, method) EV_CHILD_NOTIFY(id, LBN_SETFOCUS, method)
#define EV_CBN_SELCHANGE(id, method) EV_CHILD_NOTIFY(id, CBN_SELCHANGE, method)

// Any message, handled as LRESULT method(WPARAM, LPARAM).
#define EV_MESSAGE(msg, method) \
    {UINT(msg), 0, AnyNotify, OWL_HANDLER(return self.method(event.WParam, event.LParam);)},

// Window messages with cracked arguments.
#define EV_WM_PAINT {WM_PAINT, 0, AnyNotify, OWL_HANDLER(self.EvPaint(); return 0;)},
#define EV_WM_CLOSE {WM_CLOSE, 0, AnyNotify, OWL_HANDLER(self.EvClose(); return 0;)},
#define EV_WM_TIMER {WM_TIMER, 0, AnyNotify, OWL_HANDLER(self.EvTimer(UINT(event.WParam)); return 0;)},
#define EV_WM_ERASEBKGND \
    {WM_ERASEBKGND, 0, AnyNotify, OWL_HANDLER(return self.EvEraseBkgnd(reinterpret_cast<HDC>(event.WParam)) ? 1 : 0;)},
#define EV_WM_SETCURSOR                                                                              \
    {WM_SETCURSOR, 0, AnyNotify,                                                                     \
     OWL_HANDLER(return self.EvSetCursor(reinterpret_cast<HWND>(event.WParam), LOWORD(event.LParam), \
                                         HIWORD(event.LParam)) ? 1 : 0;)},
#define EV_WM_SIZE \
    {WM_SIZE, 0, AnyNotify, OWL_HANDLER(self.EvSize(UINT(event.WParam), TSize(LOWORD(event.LParam), HIWORD(event.LParam))); return 0;)},
#define EV_WM_CHAR \
    {WM_CHAR, 0, AnyNotify, OWL_HANDLER(self.EvChar(UINT(event.WParam), LOWORD(event.LParam), HIWORD(event.LParam)); return 0;)},
#define EV_WM_KEYDOWN \
    {WM_KEYDOWN, 0, AnyNotify, OWL_HANDLER(self.EvKeyDown(UINT(event.WParam), LOWORD(event.LParam), HIWORD(event.LParam)); return 0;)},
#define OWL_MOUSE_ENTRY(msg, method) \
    {msg, 0, AnyNotify, OWL_HANDLER(self.method(UINT(event.WParam), TPoint(short(LOWORD(event.LParam)), short(HIWORD(event.LParam)))); return 0;)},
#define EV_WM_LBUTTONDOWN OWL_MOUSE_ENTRY(WM_LBUTTONDOWN, EvLButtonDown)
#define EV_WM_LBUTTONUP OWL_MOUSE_ENTRY(WM_LBUTTONUP, EvLButtonUp)
#define EV_WM_LBUTTONDBLCLK OWL_MOUSE_ENTRY(WM_LBUTTONDBLCLK, EvLButtonDblClk)
#define EV_WM_RBUTTONDOWN OWL_MOUSE_ENTRY(WM_RBUTTONDOWN, EvRButtonDown)
#define EV_WM_RBUTTONUP OWL_MOUSE_ENTRY(WM_RBUTTONUP, EvRButtonUp)
#define EV_WM_MOUSEMOVE OWL_MOUSE_ENTRY(WM_MOUSEMOVE, EvMouseMove)
#define EV_WM_HSCROLL \
    {WM_HSCROLL, 0, AnyNotify, OWL_HANDLER(self.EvHScroll(LOWORD(event.WParam), short(HIWORD(event.WParam)), reinterpret_cast<HWND>(event.LParam)); return 0;)},
#define EV_WM_VSCROLL \
    {WM_VSCROLL, 0, AnyNotify, OWL_HANDLER(self.EvVScroll(LOWORD(event.WParam), short(HIWORD(event.WParam)), reinterpret_cast<HWND>(event.LParam)); return 0;)},

// Creation attributes of a window; read by Create().
struct TWindowAttr {
    DWORD Style = WS_CHILD | WS_VISIBLE;
    DWORD ExStyle = 0;
    int X = CW_USEDEFAULT;
    int Y = CW_USEDEFAULT;
    int W = CW_USEDEFAULT;
    int H = CW_USEDEFAULT;
    int Id = 0;            // control id of a child window
    HMENU Menu = nullptr;  // menu of a top-level window (not owned)
    LPVOID Param = nullptr;
};

class TWindow {
public:
    explicit TWindow(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    // Deletes the children, destroys the window and leaves the parent's list.
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    TWindowAttr Attr;

    // The object of a window handle, or null when the window has none.
    static TWindow* GetWindowPtr(HWND handle);

    HWND GetHandle() const { return HWindow; }
    operator HWND() const { return HWindow; }
    TWindow* GetParentO() const { return Parent; }
    HWND GetParentHandle() const { return Parent ? Parent->HWindow : nullptr; }
    TModule* GetModule() const { return Module; }
    const std::string& GetTitle() const { return Title; }

    // Parent/child tree. Children are created with their parent (unless they
    // opt out) and deleted with it; a deleted child leaves its parent's list.
    const std::vector<TWindow*>& GetChildren() const { return Children; }
    TWindow* ChildWithId(int id) const;
    // Moves this window object under another parent (or none).
    void SetParent(TWindow* newParent);
    void EnableAutoCreate(bool on) { AutoCreate = on; }
    bool IsAutoCreate() const { return AutoCreate; }

    // Creates the window (and its auto-created children); false when the
    // window system refused it.
    virtual bool Create();
    virtual void Destroy(int retValue = 0);
    virtual bool CanClose() { return true; }
    virtual void CloseWindow(int retValue = 0);

    // Window class: each class of window may name its own; it is registered
    // on first creation. A predefined class name ("BUTTON", "EDIT") gives a
    // control whose messages reach this object by subclassing.
    virtual const char* GetClassName() { return "OwlWindow"; }
    virtual void GetWindowClass(WNDCLASSA& wndClass);

    virtual void SetupWindow();
    virtual void CleanupWindow() {}
    virtual bool PreProcessMsg(MSG& msg) { return false; }
    virtual bool IdleAction(long idleCount) { return false; }

    // Searches this window's response table; derived tables override it.
    virtual bool Find(TEventInfo& event);
    // WM_COMMAND: runs the response-table entry for the id (and notification
    // code); answers whether one handled it.
    virtual bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode);
    virtual void Paint(TDC& dc, bool erase, TRect& rect) {}

    // Framework handling of messages that have no entry.
    virtual void EvPaint();
    virtual void EvClose();
    virtual bool EvEraseBkgnd(HDC dc);
    virtual void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl);
    virtual void EvVScroll(UINT scrollCode, int thumbPos, HWND hWndCtl);
    // A scroll notification routed from the parent to this control's object.
    virtual void ScrollNotify(UINT scrollCode, int thumbPos) {}
    // Owner-draw notifications routed from the parent to this control's
    // object, and those of the items of menus this window owns.
    virtual void DrawItem(DRAWITEMSTRUCT& drawInfo) {}
    virtual void MeasureItem(MEASUREITEMSTRUCT& measureInfo) {}

    // The window system's handling of the message being dispatched.
    virtual LRESULT DefaultProcessing();
    LRESULT ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // Background colour of the client area (and of a dialog's statics);
    // CLR_INVALID for the window class's own.
    void SetBkgndColor(COLORREF color);
    COLORREF GetBkgndColor() const { return BkgndColor; }

    // Thin wrappers of the window functions.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    HWND GetDlgItem(int id) const { return ::GetDlgItem(HWindow, id); }
    void SetCaption(const char* text);
    void SetWindowText(const char* text);
    std::string GetWindowText() const;
    TRect GetClientRect() const;
    TRect GetWindowRect() const;
    void ScreenToClient(TPoint& point) const { ::ScreenToClient(HWindow, &point); }
    void ClientToScreen(TPoint& point) const { ::ClientToScreen(HWindow, &point); }
    bool MoveWindow(const TRect& rect, bool repaint = false);
    bool SetWindowPos(HWND after, const TRect& rect, UINT flags);
    bool ShowWindow(int cmdShow);
    bool IsWindowVisible() const { return HWindow && ::IsWindowVisible(HWindow); }
    bool IsWindowEnabled() const { return HWindow && ::IsWindowEnabled(HWindow); }
    virtual bool EnableWindow(bool enable);
    void Invalidate(bool erase = true);
    void InvalidateRect(const TRect& rect, bool erase = true);
    void UpdateWindow();
    HWND SetFocus();
    void SetFont(HFONT font, bool redraw = true);
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    bool KillTimer(UINT_PTR id);

protected:
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    static bool SearchEntries(const TResponseTableEntry* entries, TEventInfo& event);

    // Binds an existing window to this object; a window of another class is
    // subclassed so its messages come here first. Dialogs reach their object
    // through their dialog procedure instead.
    void Attach(HWND handle, bool subclass = true);
    void Detach();
    // A control of a dialog template, bound to its object by control id
    // instead of being created.
    void SetBoundToResource(bool on) { BoundToResource = on; }
    bool IsBoundToResource() const { return BoundToResource; }
    void CreateChildren();
    static LRESULT CALLBACK StdWndProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND HWindow = nullptr;
    TWindow* Parent = nullptr;
    std::string Title;
    TModule* Module = nullptr;

private:
    bool Register();
    void RemoveChild(TWindow* child);
    LRESULT RouteOwnerDraw(UINT msg, LPARAM lParam);
    LRESULT ColorBackground(HDC dc);

    std::vector<TWindow*> Children;
    WNDPROC DefaultProc = nullptr;  // the class procedure of a subclassed window
    bool AutoCreate = true;
    bool BoundToResource = false;
    bool SetupPending = false;      // made by Create, SetupWindow not yet run
    COLORREF BkgndColor = CLR_INVALID;
    std::unique_ptr<TBrush> BkgndBrush;
    struct {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
    } Current = {0, 0, 0};

    friend class TDialog;
};
