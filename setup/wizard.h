// The setup wizard: the full-screen frame window, the wizard frame with its
// pages, the flow between them and the page dialogs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Wizard frame controls and its private message.
enum WizardControl : int {
    kIdBack = 102, kIdNext = 103, kIdExit = 104, kIdPicture = 105, kIdPageArea = 106,
};
inline constexpr UINT kMsgSetPicture = 1124;
inline constexpr int kWizardPicture = 900;
inline constexpr int kBackgroundTile = 901;
inline constexpr int kCheckOn = 903;
inline constexpr int kCheckOff = 904;
inline constexpr int kSetupIcon = 100;

// Pages; 25 is one of three dialogs, 26 only closes the page shown.
enum WizardPage : int {
    kPageQuit = 1, kPageFailed = 2, kPageLanguage = 3, kPageWelcome = 4, kPageLicense = 5,
    kPageMethod = 7, kPageComponents = 8, kPageAdapter = 9, kPageFolder = 10, kPageBadFolder = 11,
    kPageFolderExists = 12, kPageConfirm = 13, kPageDiskLow = 14, kPageCheckSpace = 15, kPageCopy = 16,
    kPageGroups = 18, kPageIniFiles = 19, kPageDrivers = 20, kPageSearch = 22, kPageNotice = 23,
    kPageHelp = 24, kPageFinish = 25, kPageClose = 26,
};

extern int gnPage;
extern int gnReturnPage;
extern HWND ghWizard;
extern HWND ghFrameWindow;

// --- Flow ----------------------------------------------------------------------

// The page after / before a page by the settings alone, with the side effects
// of the table (the component choice applied; the folder check of page 10).
int NextPageOf(int page);
int PrevPageOf(int page);
void ApplyComponentChoice();

int GoNextPage(HWND wizard, int page);
int GoPrevPage(HWND wizard, int page);
HWND ShowPage(HWND wizard, int page);
int LeavePage(int page);
int HandleWizardCommand(HWND wizard, int id, int page);
INT_PTR CALLBACK WizardDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The licence file of the install language; 1 with its path kept.
int CheckLicenseFile();
extern char gszLicenseFile[MAX_PATH];
// Creates the wizard frame (plain or localised template) and posts it the
// picture; the first Next is posted by the caller.
HWND CreateWizard(HWND owner, bool localised);
// Ends the message loop of the wizard.
void EndWizard();
// Back to the state before the first page (tests run several wizards).
void ResetWizardState();

// --- Page dialogs --------------------------------------------------------------

// The dialog template and procedure of a page (25 by the search's result).
const char* PageTemplate(int page);
DLGPROC PageProcedure(int page);
// A localised text by id (a resource string below 20000).
std::string LocalText(int id);
// A control's rectangle in its dialog's client coordinates.
RECT ControlRect(HWND dialog, int id);
// The texts the pages build, for the tests.
std::string InterfaceSummary(bool selectedAdapter);
std::string ComponentSummary(bool custom);
// The restart page's three text ids: 132, 133 and the two items of 131.
struct RestartTexts { int head; int confirm; int itemA; int itemB; };
RestartTexts RestartPageTexts(int windowsKind, BOOL libraryUsable);
// The component page's approximate size in bytes.
uint64_t ApproximateSize();
// Licence files above this size are refused.
inline constexpr DWORD kMaxLicenseBytes = 1024 * 1024;

// --- Window mechanics and the HTML viewer -----------------------------------------

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PageKeyFilter(HWND page, MSG* message);
BOOL WizardKeyFilter(HWND wizard, MSG* message);
HWND GetDefaultButton(HWND dialog);
BOOL IsDefPushButton(HWND window);
void SetDefPushLook(HWND window, BOOL on);
void DrawSunkenFrame(HDC dc, int left, int top, int right, int bottom);
void PumpMessages();
// A palette of a bitmap resource's colour table when both it and the
// display have 8 bits or less; else null.
HPALETTE PaletteOfBitmap(int id);

UINT DdeRequestItem(const char* service, const char* topic, const char* item);
int OpenHtmlFile(const char* path);
int OpenHelpAndWait(const char* path);

// The setup's clock: tick count and sleep; tests put their own in place.
struct SetupClock {
    DWORD (*tickCount)();
    void (*sleep)(DWORD ms);
};
SetupClock& SetupClockSeam();

// The full-screen frame window behind the wizard; null when it cannot be made.
HWND CreateFrameWindow();
// The message loop of WinMain until WM_QUIT.
void RunWizardLoop();
// WinMain's steps after the command line: 1 normal end, 0 failure.
int RunSetup(HINSTANCE instance, const char* commandLine, bool olderBuild);
