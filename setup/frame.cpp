// The setup's window mechanics: the full-screen frame window, the keyboard
// filters of the message loop, the default-button look, the picture's frame,
// the HTML viewer by DDE, and the program's start and end.
#include "wizard.h"

#include "local/msgseam.h"
#include "res/resource.h"
#include "setup.h"
#include "setuplocal.h"
#include "setuputil.h"
#include "support/ddeclient.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Runs the setup from start to end and supplies its window, keyboard and help-viewer mechanics.
// RunSetup loads the settings and texts, puts a screen-filling tiled window behind the wizard,
// runs the message loop and then tears everything down. In the loop each message passes the page's
// filter and then the wizard's, which together let Tab travel between two separate dialogs as if
// they were one. The filters depend on ghCurrentPage and ghWizard, and the background painting on
// a palette that lives as long as the frame window. Help files are opened by DDE requests to the
// registered browser, which is started first if it does not answer.
HWND ghFrameWindow;

namespace {

constexpr char kFrameClass[] = "VeloraScanWndClass";
constexpr char kFrameCaption[] = "VeloraScan Setup";
constexpr char kHtmlExtension[] = ".htm";
constexpr char kNetscapeClass[] = "NetscapeMarkup";
constexpr char kNetscapeService[] = "NETSCAPE";
constexpr char kNsShellService[] = "NSShell";
constexpr char kDdeApplicationKey[] = "\\shell\\open\\ddeexec\\application";
constexpr char kOpenCommandKey[] = "\\shell\\open\\command";
constexpr char kActivateTopic[] = "WWW_Activate";
constexpr char kActivateItem[] = "0xFFFFFFFF,0x0";
constexpr char kOpenUrlTopic[] = "WWW_OpenURL";
constexpr char kFileUrlPrefix[] = "file:///";
constexpr char kOpenUrlParameters[] = ",,0xFFFFFFFF,0x1,,,";
constexpr char kErrorCaption[] = "Error";
constexpr char kNoViewer[] = "Cannot find HTML viewer";
constexpr char kNoConversation[] = "Can not find a HTML view.\nPlease refer to readme to install a proper viewer";
constexpr char kNotProcessed[] = "DDE Command not processed. Please install Internet Explorer V4.01 or Netscape V4.04.";
constexpr char kTopicError[] = "Help topic error";
// With a 500 ms pause and a 15000 ms limit, a starting browser is probed about 30 times at most,
// fewer if the requests themselves take time.
constexpr DWORD kBrowserPoll = 500;
constexpr DWORD kBrowserStartLimit = 15000;
constexpr DWORD kHelpWait = 3000;
constexpr LONG kMaxClassText = 128;

// Created in WM_CREATE and deleted in WM_DESTROY of the frame window. It stays null when the
// screen has more than 8 bits per pixel, and painting then skips the palette steps.
HPALETTE gTilePalette;

DWORD RealTickCount()
{
    return GetTickCount();
}

void RealSleep(DWORD ms)
{
    Sleep(ms);
}

DWORD TickCountOf()
{
    return SetupClockSeam().tickCount();
}

std::string ClassesRootValue(const std::string& key, LONG limit)
{
    // A missing key and a value longer than the limit both give an empty string, so callers test
    // only for empty.
    std::vector<char> value(limit, '\0');
    LONG size = limit;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value.data(), &size) != ERROR_SUCCESS)
        return {};
    return std::string(value.data(), strnlen(value.data(), limit));
}

void PaintTiles(HWND window)
{
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even if the tile cannot be loaded; otherwise the area would stay
    // invalid and WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &paint);
    HBITMAP tile = static_cast<HBITMAP>(
        LoadImageA(ghInstance, MAKEINTRESOURCEA(kBackgroundTile), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (tile) {
        HPALETTE oldPalette = nullptr;
        if (gTilePalette) {
            oldPalette = SelectPalette(dc, gTilePalette, FALSE);
            RealizePalette(dc);
        }
        BITMAP info{};
        GetObjectA(tile, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, tile);
        SetStretchBltMode(dc, COLORONCOLOR);
        RECT client;
        GetClientRect(window, &client);
        // The size tests keep a zero step from looping forever. Tiles at the right and bottom
        // edges are clipped: a client width of 640 with 100-pixel tiles takes seven columns, the
        // last starting at 600.
        for (int y = 0; y < client.bottom && info.bmHeight > 0; y += info.bmHeight)
            for (int x = 0; x < client.right && info.bmWidth > 0; x += info.bmWidth)
                StretchBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        // The tile must be selected out of the memory context before it can be deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(tile);
        if (oldPalette)
            SelectPalette(dc, oldPalette, FALSE);
    }
    EndPaint(window, &paint);
}

// The tab stops of a dialog in tab order.
std::vector<HWND> TabStops(HWND dialog)
{
    // Dialog tab order is the sibling order that GetWindow follows. Hidden and disabled controls
    // are left out, so the first and last entries are ones the user can really reach.
    std::vector<HWND> stops;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(child) && IsWindowEnabled(child))
            stops.push_back(child);
    return stops;
}

bool AsksForTabs(HWND control)
{
    // Such a control handles Tab itself, so the focus must not be moved away from it.
    return control && (SendMessageA(control, WM_GETDLGCODE, 0, 0) & (DLGC_WANTTAB | DLGC_WANTALLKEYS));
}

bool IsTabKey(const MSG* message)
{
    // Ctrl+Tab is not counted; GetKeyState is negative while the key is down.
    return message->message == WM_KEYDOWN && message->wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0;
}

bool AddressedTo(HWND dialog, HWND window)
{
    return window == dialog || IsChild(dialog, window);
}

bool CrossPageToWizard(HWND page, HWND wizard, bool backwards)
{
    // Moves the focus only from the page's outermost stop, and returns false otherwise so that
    // normal dialog handling goes on. With page stops A, B and wizard stops Back, Next, Cancel,
    // Tab on B goes to Back and Shift+Tab on A goes to Cancel.
    HWND focus = GetFocus();
    if (!GetParent(page) || AsksForTabs(focus))
        return false;
    const std::vector<HWND> pageStops = TabStops(page);
    const std::vector<HWND> wizardStops = TabStops(wizard);
    if (pageStops.empty() || wizardStops.empty())
        return false;
    HWND boundary = backwards ? pageStops.front() : pageStops.back();
    if (focus != boundary)
        return false;
    HWND target = backwards ? wizardStops.back() : wizardStops.front();
    if (!(GetWindowLongA(target, GWL_STYLE) & WS_TABSTOP))
        return false;
    SetFocus(target);
    // The old default button loses its look before the target gains it. If both are the same
    // button, it ends up highlighted, as it should.
    if (HWND def = GetDefaultButton(wizard))
        SetDefPushLook(def, FALSE);
    SetDefPushLook(target, TRUE);
    return true;
}

bool CrossWizardToPage(HWND wizard, HWND page, bool backwards)
{
    // The mirror of CrossPageToWizard: Tab on the wizard's last stop enters the page at its first,
    // and Shift+Tab on the wizard's first enters at the page's last.
    HWND focus = GetFocus();
    if (!page || AsksForTabs(focus))
        return false;
    const std::vector<HWND> wizardStops = TabStops(wizard);
    const std::vector<HWND> pageStops = TabStops(page);
    if (pageStops.empty() || wizardStops.empty())
        return false;
    HWND boundary = backwards ? wizardStops.front() : wizardStops.back();
    if (focus != boundary)
        return false;
    HWND target = backwards ? pageStops.back() : pageStops.front();
    if (!(GetWindowLongA(target, GWL_STYLE) & WS_TABSTOP))
        return false;
    SetFocus(target);
    // The button being left is reset before the default button is marked, so leaving the default
    // button itself keeps its look.
    SetDefPushLook(focus, FALSE);
    if (HWND def = GetDefaultButton(wizard))
        SetDefPushLook(def, TRUE);
    return true;
}

bool RestartAfterLoop()
{
    if (gSetting.WindowsKind == kWindowsNT)
        return ShutdownSystemNT() != 0;
    return RestartWindows() != 0;
}

}  // namespace

SetupClock& SetupClockSeam()
{
    // Returns a reference to one shared clock, so replacing its functions changes the waits in
    // both OpenHtmlFile and OpenHelpAndWait.
    static SetupClock clock{RealTickCount, RealSleep};
    return clock;
}

// Builds a palette from the colour table of a bitmap resource. Null means that none is needed or
// none can be built; otherwise the caller owns the palette and must delete it.
HPALETTE PaletteOfBitmap(int id)
{
    HDC screen = GetDC(nullptr);
    const int screenBits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    if (screenBits > 8)
        return nullptr;
    HRSRC found = FindResourceA(ghInstance, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    HGLOBAL loaded = found ? LoadResource(ghInstance, found) : nullptr;
    const auto* header = loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
    if (!header || header->biBitCount > 8 || SizeofResource(ghInstance, found) < sizeof(BITMAPINFOHEADER))
        return nullptr;
    // A colour count of zero means the full table for the bit depth, so a 4-bit bitmap has 16
    // entries.
    const DWORD colours = header->biClrUsed ? header->biClrUsed : 1u << header->biBitCount;
    // Keeps the table reads inside the resource: with a 40-byte header and 256 colours, 40 + 1024
    // = 1064 bytes must be present.
    if (colours > 256 || header->biSize + colours * sizeof(RGBQUAD) > SizeofResource(ghInstance, found))
        return nullptr;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(colours);
    for (DWORD i = 0; i < colours; ++i)
        palette->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return CreatePalette(palette);
}

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        gTilePalette = PaletteOfBitmap(kBackgroundTile);
        return 0;
    case WM_PAINT:
        PaintTiles(window);
        return 0;
    case WM_DESTROY:
        if (gTilePalette)
            DeleteObject(gTilePalette);
        gTilePalette = nullptr;
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTTAB;
    case WM_CLOSE:
        // Alt+F4 on the background would leave the program without windows.
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

BOOL PageKeyFilter(HWND page, MSG* message)
{
    // Returns nonzero once the message is dealt with. The Tab crossing has to come before
    // IsDialogMessageA, which would wrap the focus around inside the page.
    if (!page)
        return FALSE;
    if (message->message == WM_KEYDOWN && AddressedTo(page, message->hwnd)) {
        HWND wizard = GetParent(page);
        if (IsTabKey(message) && wizard && CrossPageToWizard(page, wizard, GetKeyState(VK_SHIFT) < 0))
            return TRUE;
        // Enter is redirected to the wizard, so its default button responds although the focus is
        // on the page. The message is changed in place, so a later handler sees the wizard as the
        // target.
        if (message->wParam == VK_RETURN && ghWizard) {
            message->hwnd = ghWizard;
            return IsDialogMessageA(ghWizard, message);
        }
    }
    return IsDialogMessageA(page, message);
}

BOOL WizardKeyFilter(HWND wizard, MSG* message)
{
    if (!wizard)
        return FALSE;
    // Tab is checked for a crossing into the page first, for the same reason as in PageKeyFilter.
    if (IsTabKey(message) && AddressedTo(wizard, message->hwnd) && ghCurrentPage &&
        CrossWizardToPage(wizard, ghCurrentPage, GetKeyState(VK_SHIFT) < 0))
        return TRUE;
    return IsDialogMessageA(wizard, message);
}

HWND GetDefaultButton(HWND dialog)
{
    const LRESULT answer = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    // The high word tells whether a default button exists; only then is the low word its control
    // ID.
    if (HIWORD(answer) != DC_HASDEFID)
        return nullptr;
    return GetDlgItem(dialog, LOWORD(answer));
}

BOOL IsDefPushButton(HWND window)
{
    return window && (GetWindowLongA(window, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

void SetDefPushLook(HWND window, BOOL on)
{
    if (!window)
        return;
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    // The low four style bits hold the button type. Other types are left alone, because
    // BM_SETSTYLE would turn a check box, for example, into a push button.
    if ((style & 0x0F) != BS_PUSHBUTTON && (style & 0x0F) != BS_DEFPUSHBUTTON)
        return;
    SendMessageA(window, BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void DrawSunkenFrame(HDC dc, int left, int top, int right, int bottom)
{
    auto line = [dc](COLORREF colour, int x1, int y1, int x2, int y2, int x3, int y3) {
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
        LineTo(dc, x3, y3);
        // A pen still selected in the context must not be deleted, so the old one goes back first.
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    // Outer and inner left/top edges dark, right/bottom edges light.
    line(RGB(50, 50, 50), left, bottom, left, top, right + 1, top);
    line(RGB(255, 255, 255), right, top + 1, right, bottom, left, bottom);
    line(RGB(80, 80, 80), left + 1, bottom - 1, left + 1, top + 1, right, top + 1);
    line(RGB(200, 200, 200), right - 1, top + 2, right - 1, bottom - 1, left + 1, bottom - 1);
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Posts the quit message again, since removing it here would keep the outer loop from
            // ever ending.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

UINT DdeRequestItem(const char* service, const char* topic, const char* item)
{
    return DdeRequest(service ? service : "", topic ? topic : "", item ? item : "");
}

int OpenHtmlFile(const char* path)
{
    const std::string htmlClass = ClassesRootValue(kHtmlExtension, kMaxClassText);
    std::string service = kNetscapeService;
    bool netscape = true;
    // Netscape is assumed when .htm has no class, has Netscape's class, or its class names no DDE
    // application. Any other registered application name becomes the service.
    if (lstrcmpiA(htmlClass.c_str(), kNetscapeClass) != 0 && !htmlClass.empty()) {
        const std::string application = ClassesRootValue(htmlClass + kDdeApplicationKey, MAX_PATH);
        if (!application.empty() && lstrcmpiA(application.c_str(), kNetscapeService) != 0 &&
            lstrcmpiA(application.c_str(), kNsShellService) != 0) {
            service = application;
            netscape = false;
        }
    }

    // A failed activation is taken to mean that no browser is running, so one is started from its
    // registered open command.
    if (DdeRequestItem(service.c_str(), kActivateTopic, kActivateItem) != DMLERR_NO_ERROR) {
        std::string command = htmlClass.empty() ? std::string() : ClassesRootValue(htmlClass + kOpenCommandKey, MAX_PATH);
        // Cuts the command at its first placeholder, so "browser.exe -x %1" runs as "browser.exe
        // -x ". The min turns a missing '%' into an erase at the end, which removes nothing, where
        // npos would throw.
        command.erase(std::min(command.find('%'), command.size()));
        if (command.empty()) {
            ShowMessageBox(GetFocus(), kNoViewer, kErrorCaption, MB_OK);
            return 0;
        }
        WinExec(command.c_str(), SW_SHOWNORMAL);
        const DWORD start = TickCountOf();
        // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100
        // gives 512 ms. Running out of time is not an error in itself; the open request below is
        // still tried and decides the result.
        while (DdeRequestItem(service.c_str(), kActivateTopic, kActivateItem) != DMLERR_NO_ERROR &&
               TickCountOf() - start < kBrowserStartLimit)
            SetupClockSeam().sleep(kBrowserPoll);
    }

    std::string item = kFileUrlPrefix + std::string(path) + kOpenUrlParameters;
    if (!netscape)
        item.erase(std::min(item.find('#'), item.size()));
    const UINT error = DdeRequestItem(service.c_str(), kOpenUrlTopic, item.c_str());
    if (error == DMLERR_NO_ERROR)
        return 1;
    const char* text = error == DMLERR_NO_CONV_ESTABLISHED ? kNoConversation
                       : error == DMLERR_NOTPROCESSED      ? kNotProcessed
                                                           : kTopicError;
    ShowMessageBox(GetFocus(), text, kErrorCaption, MB_OK);
    return 0;
}

int OpenHelpAndWait(const char* path)
{
    const int result = OpenHtmlFile(path);
    // The pause follows a failed open as well, and no messages are handled meanwhile.
    SetupClockSeam().sleep(kHelpWait);
    return result;
}

void RunWizardLoop()
{
    MSG message;
    // Stops on WM_QUIT (0) and on an error (-1). The page filter goes first because the page holds
    // the inner tab stops; a message taken by either filter must not be dispatched again.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (ghCurrentPage && ghWizard &&
            (PageKeyFilter(ghCurrentPage, &message) || WizardKeyFilter(ghWizard, &message)))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

namespace {

// Without the language page the localisation and licence are checked at start.
int LoadStartLocalization()
{
    // With SupportLocalize set nothing is loaded here and the start goes on. Otherwise the texts
    // must load, and the licence file is checked only if the licence is to be shown.
    if (gSetting.SupportLocalize)
        return 1;
    if (!LoadLocalization(gSetting.Language))
        return 0;
    return !gSetting.ShowLicense || CheckLicenseFile();
}

bool UnsupportedWindows()
{
    int id = 0;
    if (gSetting.WindowsKind == kWindowsNT && !gSetting.SupportNT)
        id = IDS_NO_NT;
    else if (gSetting.WindowsKind == kWindows31 && !gSetting.SupportWin31)
        id = IDS_NO_WIN31;
    if (!id)
        return false;
    // The message is shown here, so the caller only has to stop. Windows 9x is never refused.
    ShowSetupError(id, nullptr);
    return true;
}

}  // namespace

HWND CreateFrameWindow()
{
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = FrameWndProc;
    windowClass.hInstance = ghInstance;
    windowClass.hIcon = LoadIconA(ghInstance, MAKEINTRESOURCEA(kSetupIcon));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.lpszClassName = kFrameClass;
    // An already registered class is accepted, so the frame can be created again in the same
    // process.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return nullptr;
    // Places the border and caption outside the screen. With a 3-pixel border, a 19-pixel caption
    // and an 800 by 600 screen, the window starts at (-3, -22) and measures 806 by 625.
    const int frameX = GetSystemMetrics(SM_CXDLGFRAME);
    const int frameY = GetSystemMetrics(SM_CYDLGFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    return CreateWindowA(kFrameClass, kFrameCaption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, -frameX, -caption - frameY,
                         GetSystemMetrics(SM_CXSCREEN) + 2 * frameX,
                         GetSystemMetrics(SM_CYSCREEN) + caption + 2 * frameY, nullptr, nullptr, ghInstance, nullptr);
}

int RunSetup(HINSTANCE instance, const char* commandLine, bool olderBuild)
{
    // Returns 0 when loading or window creation fails, and 1 after a finished run or on an
    // unsupported Windows.
    ghInstance = instance;
    ResetWizardState();
    const char* line = commandLine ? commandLine : "";
    // The command line means two things: the older build takes it as the source directory, the
    // other build as a language choice.
    if (olderBuild && line[0])
        SetSourceDirectory(line);
    else
        GetSourceDirectory();
    if (!olderBuild)
        ApplyCommandLineLanguage(line);
    if (!LoadSetupInf() || !LoadStartLocalization())
        return 0;
    if (UnsupportedWindows())
        return 1;

    ghFrameWindow = CreateFrameWindow();
    if (!ghFrameWindow)
        return 0;
    HWND wizard = CreateWizard(ghFrameWindow, false);
    if (!wizard) {
        DestroyWindow(ghFrameWindow);
        ghFrameWindow = nullptr;
        return 0;
    }
    // Posted rather than sent, so the wizard receives this Next command only once the loop is
    // running.
    PostMessageA(wizard, WM_COMMAND, kIdNext, 0);
    RunWizardLoop();

    // Tests the global instead of the local handle, because the wizard may already be gone when
    // the loop ends.
    if (ghWizard)
        DestroyWindow(ghWizard);
    DestroyWindow(ghFrameWindow);
    ghFrameWindow = nullptr;
    FreeSetupData();
    FreeLocalization();
    // The restart comes last, after the windows are destroyed and the loaded data is freed.
    if (gbRestart)
        RestartAfterLoop();
    return 1;
}
