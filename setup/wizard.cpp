// The wizard frame, its page table and the flow between the pages.
#include "wizard.h"

#include "local/msgseam.h"
#include "res/resource.h"
#include "setup.h"
#include "setuplocal.h"
#include "setuputil.h"

#include <cstdio>
#include <cstring>
#include <string>

// Drives the setup wizard as a page machine stepped by WM_COMMAND. For Next, WizardDlgProc first
// runs the work of the page being left through LeavePage; HandleWizardCommand then picks the
// neighbouring page, and ShowPage swaps the page dialog and sets the three buttons. The page it
// returns is kept in gWizardPage, to which the next command applies. Pages that work unattended
// post the following command themselves, so the run from the confirm page to the search page goes
// through the message queue. Work that returns 0 leads to the failed page, except on the language
// page, which stays open.
int gnPage;
int gnReturnPage;
HWND ghWizard;
char gszLicenseFile[MAX_PATH];

namespace {

constexpr char kHelpFile[] = "HELP\\VELOSCAN.HTM";
constexpr char kCopyListError[] = "Passing setup.inf error.";
constexpr char kErrorCaption[] = "Error";
// The deepest folder the copy list puts under the installation folder.
constexpr char kDeepestUserFolder[] = "HELP\\";
constexpr int kTextAgree = 24135;
constexpr int kTextDisagree = 24136;
constexpr int kTextNoLicense = 24137;
constexpr int kTextNext = 24000;
constexpr int kTextBack = 24001;
constexpr int kTextInstall = 24002;
constexpr int kTextRestart = 24003;
constexpr int kTextExit = 22015;
constexpr int kTextTitle = 24172;

// The text id goes to the page dialog as its creation parameter, 0 standing for none. The button
// flags are only a starting point: ShowPage overrides back on the quit and welcome pages and next
// on the finish page.
struct PageEntry {
    int page;
    int textId;
    bool back, next, exit, beep;
};

// The page table; templates and procedures are the page dialogs' own.
constexpr PageEntry kPages[] = {
    {kPageQuit, 0, true, false, true, true},
    {kPageFailed, 0, false, false, true, true},
    {kPageLanguage, 0, false, true, true, false},
    {kPageWelcome, 0, false, true, true, false},
    {kPageMethod, 0, true, true, true, false},
    {kPageComponents, 0, true, true, true, false},
    {kPageAdapter, 0, true, true, true, false},
    {kPageFolder, 0, true, true, true, false},
    {kPageBadFolder, 24145, false, true, false, false},
    {kPageFolderExists, 0, true, true, true, false},
    {kPageConfirm, 0, true, true, true, false},
    {kPageDiskLow, 0, true, true, true, true},
    {kPageCheckSpace, 24152, true, true, true, false},
    {kPageCopy, 0, false, false, true, false},
    {kPageGroups, 24111, false, false, false, false},
    {kPageIniFiles, 24112, false, false, false, false},
    {kPageDrivers, 24109, false, false, false, false},
    {kPageSearch, 24110, false, false, false, false},
    {kPageNotice, 24115, false, true, false, false},
    {kPageHelp, 0, false, true, false, false},
    {kPageFinish, 0, false, false, true, false},
};

// Gives null for a number without a row, the licence and close pages among them, so ShowPage has
// to sort those out before it reads the entry.
const PageEntry* FindPage(int page)
{
    for (const PageEntry& entry : kPages)
        if (entry.page == page)
            return &entry;
    return nullptr;
}

// The wizard procedure's own page, replaced by every command's result.
int gWizardPage;
// The language the copy list was last built for (-1: none yet).
int gCopyListLanguage = -1;
// Owned here: SetPicture replaces it and WM_DESTROY deletes it. Null means that the picture is
// drawn without a palette of its own.
HPALETTE gPicturePalette;
int gPictureId;

// Depends on the selected flag, so ApplyComponentChoice has to run after a change of choice and
// before this is asked. NextPageOf keeps that order.
bool AdapterPageWanted()
{
    return gComponent[kCompVeloraScan].selected && gSetting.InstallSCSIDriver && !gSetting.InstallAllSCSICard;
}

bool HelpWanted()
{
    return gSetting.ShowHelp && gComponent[kCompGuide].selected && gSetting.Language == kLangEnglish;
}

// Without custom installation the method and component pages drop out. If the adapter page is not
// wanted either and ShowUserPath is 0, the licence is followed directly by the confirm page.
int PageAfterLicense()
{
    if (gSetting.SupportCustomInstall)
        return kPageMethod;
    if (AdapterPageWanted())
        return kPageAdapter;
    return gSetting.ShowUserPath ? kPageFolder : kPageConfirm;
}

// Works on an upper-case copy and leaves gszUserPath as typed. An existing folder leads to its own
// page before the length and validity tests are reached; a new one must pass both to get to the
// confirm page.
int CheckFolder()
{
    char path[kUserPathChars];
    CopyText(path, sizeof path, gszUserPath);
    CharUpperA(path);
    if (IsDirectoryExist(path)) {
        MessageBeep(MB_OK);
        return kPageFolderExists;
    }
    // The comparison is strict to leave room for the terminating null. A path of C:\VS with its
    // backslash counts 6 characters, HELP and its backslash add 5, and the sum of 11 must be below
    // the size of szDesPath.
    const bool fits = WithBackslash(path).size() + std::strlen(kDeepestUserFolder) < sizeof(COPYITEM::szDesPath);
    if (fits && IsDirectoryValid(path))
        return kPageConfirm;
    MessageBeep(MB_OK);
    return kPageBadFolder;
}

void PostNext()
{
    PostMessageA(ghWizard, WM_COMMAND, kIdNext, 0);
}

// Both the language and the welcome page come through here, so the list is loaded once per
// language and a repeat returns at once. A failed load leaves gCopyListLanguage as it was, and the
// next try for that language loads again.
int RebuildCopyListFor(int language)
{
    if (gCopyListLanguage == language)
        return 1;
    if (!LoadCopyList(gszSetupInf)) {
        MessageBeep(MB_OK);
        ShowMessageBox(ghWizard, kCopyListError, kErrorCaption, MB_OK);
        return 0;
    }
    gCopyListLanguage = language;
    return 1;
}

// Each step runs only if the one before succeeded. The localisation comes first because the
// licence check takes its error text from it, and the copy list comes last. Without
// SupportLocalize only the copy list is dealt with.
int LeaveLanguagePage()
{
    int result = 1;
    if (gSetting.SupportLocalize) {
        result = LoadLocalization(gSetting.Language);
        if (!result)
            gSetting.UseDetectedLanguage = 1;
        else if (gSetting.ShowLicense)
            result = CheckLicenseFile();
    }
    if (result)
        result = RebuildCopyListFor(gSetting.Language);
    return result;
}

int LeaveSpaceCheck()
{
    // Returning 1 is deliberate: the current Next still moves on to the copy page, and the Back
    // posted here then leads from there to the disk-low page, as PrevPageOf maps it. No file is
    // copied in between, because no Next was posted.
    if (!IsDiskSpaceEnough()) {
        PostMessageA(ghWizard, WM_COMMAND, kIdBack, 0);
        return 1;
    }
    if (gComponent[kCompMatch].selected && gSetting.WindowsKind != kWindows31)
        DeleteColorProcessorFiles();
    CopyText(gszUserPath, sizeof gszUserPath, WithBackslash(gszUserPath).c_str());
    PostNext();
    // The posted Next is handled only after this function has returned, so the list is ready by
    // then. The sort must come before gpNextCopyItem is set, since it may put another item at the
    // head of the list.
    SortCopyList(0);
    gpNextCopyItem = gpCopyList;
    gdwTotalSize = GetTotalRequiredSize();
    return 1;
}

// Paints a window and its controls and puts them on the screen now: the
// automatic pages start their work before the message loop runs again, and
// would stay blank until it ends.
void PaintNow(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
}

// The sort has to precede CreateProgramGroups, which is given the list head. The wizard is hidden
// meanwhile, and the frame window is raised before the wizard is shown again so that it does not
// end up covering it.
int LeaveGroupsPage()
{
    SortCopyList(1);
    ShowWindow(ghWizard, SW_HIDE);
    CreateProgramGroups(gpCopyList);
    if (ghFrameWindow)
        BringWindowToTop(ghFrameWindow);
    ShowWindow(ghWizard, SW_SHOW);
    PaintNow(ghWizard);
    PostNext();
    return 1;
}

// Runs while the page is still shown and returns 0 to stop the flow. A posted Next does not act on
// this page but on the one shown after it: the confirm page's post starts the space check, whose
// own post starts the copying, and so on.
int RunPageWork(int page)
{
    switch (page) {
    case kPageLanguage:
    case kPageWelcome:
        return LeaveLanguagePage();
    case kPageConfirm:
        if (!ConfirmCopyList())
            return 0;
        PostNext();
        return 1;
    case kPageDiskLow:
        PostNext();
        return 1;
    case kPageCheckSpace:
        return LeaveSpaceCheck();
    case kPageCopy:
        if (!CopyNextFile()) {
            gbSetupFailed = 1;
            return 0;
        }
        // One file is copied per command, and pumping here keeps the Exit button alive between
        // files. It has to precede the post, or the pump could pick up the new Next and enter the
        // copying step again from inside itself.
        PumpMessages();
        PostNext();
        return 1;
    case kPageGroups:
        return LeaveGroupsPage();
    case kPageIniFiles:
        CreateIniFiles();
        PostNext();
        return 1;
    case kPageDrivers:
        if (gComponent[kCompVeloraScan].selected && !RegisterAdapterDrivers())
            return 0;
        PostNext();
        return 1;
    // Posts no Next, which ends the unattended chain: the notice, help or finish page that follows
    // waits for the user.
    case kPageSearch:
        if (gComponent[kCompVeloraScan].selected)
            ScannerFound = FindScanner(ScannerModelName);
        return 1;
    default:
        return 1;
    }
}

void SetButton(HWND wizard, int id, bool enabled, const char* label)
{
    HWND button = GetDlgItem(wizard, id);
    EnableWindow(button, enabled);
    SetWindowTextA(button, label);
}

// The focus goes to the default button, else Next, Exit, Back; a disabled
// button keeping the default look hands it to the focused one.
void FocusWizardButton(HWND wizard)
{
    HWND target = GetDefaultButton(wizard);
    if (!target || !IsWindowEnabled(target)) {
        target = nullptr;
        for (int id : {kIdNext, kIdExit, kIdBack}) {
            HWND button = GetDlgItem(wizard, id);
            if (IsWindowEnabled(button)) {
                target = button;
                break;
            }
        }
    }
    // Pages such as the groups page disable all three buttons; the focus then stays where it is.
    if (!target)
        return;
    SetFocus(target);
    for (int id : {kIdBack, kIdNext, kIdExit}) {
        HWND button = GetDlgItem(wizard, id);
        if (button != target && !IsWindowEnabled(button) && IsDefPushButton(button)) {
            SetDefPushLook(button, FALSE);
            SetDefPushLook(target, TRUE);
        }
    }
}

// The licence is a window of its own without an owner, centred on the screen while the wizard is
// hidden. The next ShowPage destroys it through ghCurrentPage and makes the wizard visible again.
HWND ShowLicensePage(HWND wizard)
{
    ShowWindow(wizard, SW_HIDE);
    HWND page = CreateDialogLocalParam(ghInstance, PageTemplate(kPageLicense), nullptr, PageProcedure(kPageLicense), 0);
    if (!page)
        return nullptr;
    RECT rc;
    GetWindowRect(page, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    SetWindowPos(page, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE);
    ShowWindow(page, SW_SHOW);
    ghCurrentPage = page;
    gnPage = kPageLicense;
    return page;
}

void PaintPicture(HWND wizard, HDC dc)
{
    if (!gPictureId)
        return;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(ghInstance, MAKEINTRESOURCEA(gPictureId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap)
        return;
    const RECT area = ControlRect(wizard, kIdPicture);
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    HPALETTE oldPalette = nullptr;
    if (gPicturePalette) {
        oldPalette = SelectPalette(dc, gPicturePalette, FALSE);
        RealizePalette(dc);
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // This mode drops surplus rows and columns instead of combining them, so the picture keeps its
    // own colours when it is shrunk.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, 0, 0,
               info.bmWidth, info.bmHeight, SRCCOPY);
    // The bitmap must be out of the memory DC before it is deleted. The old palette likewise goes
    // back into the window's DC, so that SetPicture can later delete gPicturePalette while it is
    // not selected anywhere.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    if (oldPalette)
        SelectPalette(dc, oldPalette, FALSE);
    // The right and bottom of a RECT lie just outside its area, hence the 1 taken off: an area
    // from 10 to 110 ends at pixel 109.
    DrawSunkenFrame(dc, area.left, area.top, area.right - 1, area.bottom - 1);
}

// An id of 0 clears the picture, and PaintPicture then draws nothing. The old palette goes first,
// so only one is held at a time, and the window is repainted at once rather than from the queue.
void SetPicture(HWND wizard, int id)
{
    gPictureId = id;
    if (gPicturePalette) {
        DeleteObject(gPicturePalette);
        gPicturePalette = nullptr;
    }
    if (id)
        gPicturePalette = PaletteOfBitmap(id);
    const RECT area = ControlRect(wizard, kIdPicture);
    InvalidateRect(wizard, &area, TRUE);
    UpdateWindow(wizard);
}

// Repaints the whole wizard only if realizing changed some palette entries; otherwise the colours
// on screen still hold and FALSE is returned.
BOOL RealizePicturePalette(HWND wizard)
{
    if (!gPicturePalette)
        return FALSE;
    HDC dc = GetDC(wizard);
    HPALETTE old = SelectPalette(dc, gPicturePalette, FALSE);
    UINT changed = RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(wizard, dc);
    if (changed)
        InvalidateRect(wizard, nullptr, TRUE);
    return changed ? TRUE : FALSE;
}

void CentreOnScreen(HWND window)
{
    RECT rc;
    GetWindowRect(window, &rc);
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (rc.right - rc.left)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - (rc.bottom - rc.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The owner has to be read before the window is destroyed. WM_DESTROY closes the current page and
// clears ghWizard, and CreateWizard then sets the new handle, or null on failure, so callers must
// go on with ghWizard and not with their old handle.
void RecreateWizard(HWND wizard, bool localised)
{
    HWND owner = GetWindow(wizard, GW_OWNER);
    DestroyWindow(wizard);
    CreateWizard(owner, localised);
}

}  // namespace

// Overwrites every selected flag from the custom or typical set. A flag changed directly is lost
// when the welcome, method or component page is left; a lasting choice belongs in custom.
void ApplyComponentChoice()
{
    for (SW_COMPONENT& component : gComponent)
        component.selected = gSetting.CustomInstall ? component.custom : component.typical;
}

// Page 0 is the state before the first page. The component choice is applied before any test that
// reads the selected flags. Pages without a successor, such as quit, failed and finish, return
// themselves.
int NextPageOf(int page)
{
    switch (page) {
    case 0:
        return gSetting.SupportLocalize ? kPageLanguage : kPageWelcome;
    case kPageLanguage:
        return kPageWelcome;
    case kPageWelcome:
        ApplyComponentChoice();
        return gSetting.ShowLicense ? kPageLicense : PageAfterLicense();
    case kPageLicense:
        return PageAfterLicense();
    case kPageMethod:
        ApplyComponentChoice();
        return gSetting.CustomInstall ? kPageComponents : kPageConfirm;
    case kPageComponents:
        ApplyComponentChoice();
        if (AdapterPageWanted())
            return kPageAdapter;
        return gSetting.ShowUserPath ? kPageFolder : kPageConfirm;
    case kPageAdapter:
        return gSetting.ShowUserPath ? kPageFolder : kPageConfirm;
    case kPageFolder:
        return CheckFolder();
    case kPageBadFolder:
        return kPageFolder;
    case kPageFolderExists:
        return kPageConfirm;
    case kPageConfirm:
    case kPageDiskLow:
        return kPageCheckSpace;
    case kPageCheckSpace:
        return kPageCopy;
    case kPageCopy:
        // The copy page follows itself as long as an item is left; gpNextCopyItem becomes null
        // after the last one.
        return gpNextCopyItem ? kPageCopy : kPageGroups;
    case kPageGroups:
        return kPageIniFiles;
    case kPageIniFiles:
        return kPageDrivers;
    case kPageDrivers:
        return kPageSearch;
    case kPageSearch:
        if (gSetting.InstallVedudUzorezu)
            return kPageNotice;
        return HelpWanted() ? kPageHelp : kPageFinish;
    case kPageNotice:
        return HelpWanted() ? kPageHelp : kPageFinish;
    case kPageHelp:
        return kPageFinish;
    default:
        return page;
    }
}

// Works from the settings, not from a history of pages shown, so it must mirror NextPageOf.
// Message pages are passed over: Back from the confirm page goes to the folder page even if the
// folder-exists page came between.
int PrevPageOf(int page)
{
    const bool custom = gSetting.SupportCustomInstall;
    switch (page) {
    case 0:
    case kPageLicense:
    case kPageMethod:
        return kPageWelcome;
    case kPageLanguage:
        return kPageLanguage;
    case kPageWelcome:
        return gSetting.SupportLocalize ? kPageLanguage : kPageWelcome;
    case kPageComponents:
        return kPageMethod;
    case kPageAdapter:
        return custom ? kPageComponents : kPageWelcome;
    case kPageFolder:
        if (AdapterPageWanted())
            return kPageAdapter;
        return custom ? kPageComponents : kPageWelcome;
    case kPageBadFolder:
    case kPageFolderExists:
        return kPageFolder;
    case kPageConfirm:
        // A typical installation went from the method page straight to the confirm page, so Back
        // skips the component, adapter and folder pages as well.
        if (custom && !gSetting.CustomInstall)
            return kPageMethod;
        if (gSetting.ShowUserPath)
            return kPageFolder;
        if (AdapterPageWanted())
            return kPageAdapter;
        return custom ? kPageComponents : kPageWelcome;
    case kPageDiskLow:
    case kPageCheckSpace:
        return kPageConfirm;
    case kPageCopy:
        return kPageDiskLow;
    default:
        return page;
    }
}

int GoNextPage(HWND wizard, int page)
{
    const int next = NextPageOf(page);
    // The dialog is kept while files are still being copied; building it anew for each file would
    // make it flicker and lose its state.
    if (page == kPageCopy && next == kPageCopy)
        return next;
    ShowPage(wizard, next);
    return next;
}

int GoPrevPage(HWND wizard, int page)
{
    const int previous = PrevPageOf(page);
    ShowPage(wizard, previous);
    return previous;
}

// The old page is destroyed before anything else, so an unknown number leaves the wizard without a
// page. The close page ends here too and leaves gnPage untouched, so that still names the last
// page shown.
HWND ShowPage(HWND wizard, int page)
{
    if (ghCurrentPage)
        DestroyWindow(ghCurrentPage);
    ghCurrentPage = nullptr;
    if (page == kPageClose)
        return nullptr;
    const PageEntry* entry = FindPage(page);
    if (!entry && page != kPageLicense)
        return nullptr;
    if (page == kPageLicense)
        return ShowLicensePage(wizard);

    const RECT area = ControlRect(wizard, kIdPageArea);
    ShowWindow(wizard, SW_SHOW);

    bool back = entry->back, next = entry->next, exit = entry->exit;
    if (page == kPageQuit && gbSetupFailed)
        back = false;
    if (page == kPageWelcome)
        back = gSetting.SupportLocalize;
    // Next on the finish page means restart and is enabled only if VeloraScan was installed but no
    // scanner was found. ScannerFound is set only when that component is selected, so the flag is
    // tested first.
    const bool finishRestart = page == kPageFinish && gComponent[kCompVeloraScan].selected && !ScannerFound;
    if (page == kPageFinish)
        next = finishRestart;
    if (entry->beep)
        MessageBeep(MB_OK);

    // The localisation is loaded when the language page is left, so that page, and the quit page
    // opened from it, use the plain resource strings. gnPage still holds the previous page here
    // because it is set further down.
    const bool plain = page == kPageLanguage || (page == kPageQuit && gnPage == kPageLanguage);
    const char* name = PageTemplate(page);
    DLGPROC procedure = PageProcedure(page);
    const LPARAM parameter = entry->textId;
    HWND dialog = plain ? CreateDialogParamA(ghInstance, name, wizard, procedure, parameter)
                        : CreateDialogLocalParam(ghInstance, name, wizard, procedure, parameter);
    if (dialog) {
        SetWindowPos(dialog, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top, 0);
        ShowWindow(dialog, SW_SHOW);
    }
    ghCurrentPage = dialog;

    std::string nextLabel, backLabel, exitLabel;
    if (plain) {
        char text[64];
        LoadStringA(ghInstance, IDS_NEXT, text, sizeof text);
        nextLabel = text;
        LoadStringA(ghInstance, IDS_BACK, text, sizeof text);
        backLabel = text;
        LoadStringA(ghInstance, IDS_EXIT, text, sizeof text);
        exitLabel = text;
    } else {
        nextLabel = LocalText(page == kPageConfirm ? kTextInstall : finishRestart ? kTextRestart : kTextNext);
        backLabel = LocalText(kTextBack);
        exitLabel = LocalText(kTextExit);
    }
    SetButton(wizard, kIdBack, back, backLabel.c_str());
    SetButton(wizard, kIdNext, next, nextLabel.c_str());
    SetButton(wizard, kIdExit, exit, exitLabel.c_str());
    FocusWizardButton(wizard);
    if (!plain)
        SetWindowLocalText(wizard, kTextTitle);
    PaintNow(wizard);
    gnPage = page;

    // Comes last, when the finish page is painted and gnPage is set, because the call waits and
    // would otherwise hold up an unfinished page.
    if (page == kPageFinish && HelpWanted())
        OpenHelpAndWait((WithBackslash(gszUserPath) + kHelpFile).c_str());
    return dialog;
}

int LeavePage(int page)
{
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
    const int result = RunPageWork(page);
    SetCursor(previous);
    return result;
}

// Returns the page that the next command applies to. The finish, quit and failed pages are settled
// first, since Exit means something else there than the detour over the quit page.
int HandleWizardCommand(HWND wizard, int id, int page)
{
    switch (page) {
    case kPageFinish:
        gbRestart = id == kIdNext;
        EndWizard();
        return page;
    case kPageQuit:
        if (id == kIdBack) {
            ShowPage(wizard, gnReturnPage);
            // A Next that arrived while the quit page was up was ignored, so the copying has
            // stopped. A new one is needed to go on with the next file.
            if (gnReturnPage == kPageCopy)
                PostNext();
            return gnReturnPage;
        }
        if (id == kIdExit)
            EndWizard();
        return page;
    case kPageFailed:
        if (id == kIdExit)
            EndWizard();
        else
            ShowPage(wizard, kPageFailed);
        return page;
    default:
        break;
    }
    if (id == kIdExit) {
        if (page == kPageLicense) {
            EndWizard();
            return page;
        }
        gnReturnPage = page;
        ShowPage(wizard, kPageQuit);
        return kPageQuit;
    }
    if (id == kIdNext)
        return GoNextPage(wizard, page);
    if (id == kIdBack)
        return GoPrevPage(wizard, page);
    return page;
}

// The language's resource string is the key looked up in the Settings section of setup.inf. The
// value is joined to gszSourceDir without a separator, so that has to end in a backslash.
// gszLicenseFile changes only on success.
int CheckLicenseFile()
{
    char name[64] = "";
    LoadStringA(ghInstance, IDS_LANGUAGE_FIRST + gSetting.Language, name, sizeof name);
    char file[MAX_PATH] = "";
    GetPrivateProfileStringA("Settings", name, "", file, sizeof file, gszSetupInf);
    const std::string path = std::string(gszSourceDir) + file;
    bool good = file[0] != '\0';
    if (good) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The high half of the size must be 0, or a file of 4 GB and 1 byte would pass as 1 byte.
        // A file of exactly kMaxLicenseBytes is still accepted.
        good = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
               !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeHigh == 0 &&
               data.nFileSizeLow <= kMaxLicenseBytes;
    }
    if (!good) {
        char caption[64] = "";
        LoadStringA(ghInstance, IDS_ERROR, caption, sizeof caption);
        MessageBeep(MB_OK);
        ShowMessageBox(ghWizard, FormatLocalText(LocalText(kTextNoLicense), path.c_str()).c_str(), caption, MB_OK);
        return 0;
    }
    CopyText(gszLicenseFile, sizeof gszLicenseFile, path.c_str());
    return 1;
}

// ghWizard is set only after the dialog exists, so WM_INITDIALOG has to use its own window
// argument. The picture is posted and therefore loaded once messages are handled again.
HWND CreateWizard(HWND owner, bool localised)
{
    HWND wizard = localised ? CreateDialogLocalParam(ghInstance, "IDD_SETUPWIZARD", owner, WizardDlgProc, 0)
                            : CreateDialogParamA(ghInstance, "IDD_SETUPWIZARD", owner, WizardDlgProc, 0);
    ghWizard = wizard;
    if (wizard)
        PostMessageA(wizard, kMsgSetPicture, 0, kWizardPicture);
    return wizard;
}

void EndWizard()
{
    PostQuitMessage(0);
}

void ResetWizardState()
{
    gWizardPage = 0;
    gnPage = 0;
    gnReturnPage = 0;
    gCopyListLanguage = -1;
}

INT_PTR CALLBACK WizardDlgProc(HWND wizard, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLocalText(wizard, kTextTitle);
        CentreOnScreen(wizard);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (!id)
            return FALSE;
        // The work runs before the wizard is recreated, because the localised template needs the
        // language loaded by it. If it fails on the language page, the page stays so that another
        // language can be chosen.
        if (id == kIdNext && !LeavePage(gWizardPage)) {
            if (gWizardPage == kPageLanguage)
                return TRUE;
            gWizardPage = kPageFailed;
        }
        HWND target = wizard;
        // Leaving the language page switches the frame to the localised template, and going back
        // to it switches to the plain one. From here on the window of this call may be destroyed,
        // so only target is used.
        if (id == kIdNext && (gWizardPage == kPageLanguage || (gWizardPage == 0 && !gSetting.SupportLocalize))) {
            RecreateWizard(wizard, true);
            target = ghWizard;
        } else if (id == kIdBack && gWizardPage == kPageWelcome && gSetting.SupportLocalize) {
            RecreateWizard(wizard, false);
            target = ghWizard;
        }
        if (!target)
            return TRUE;
        // gWizardPage is read afresh: an Exit handled while LeavePage pumped messages has already
        // changed it to the quit page, and this Next is then ignored there.
        gWizardPage = HandleWizardCommand(target, id, gWizardPage);
        return TRUE;
    }
    case kMsgSetPicture:
        SetPicture(wizard, static_cast<int>(lParam));
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(wizard, &paint);
        PaintPicture(wizard, dc);
        EndPaint(wizard, &paint);
        return TRUE;
    }
    case WM_QUERYNEWPALETTE:
        return RealizePicturePalette(wizard);
    case WM_PALETTECHANGED:
        // The wizard's own change must be skipped, or realizing the palette would send this
        // message again without end.
        if (reinterpret_cast<HWND>(wParam) != wizard)
            RealizePicturePalette(wizard);
        return FALSE;
    case WM_DESTROY:
        if (gPicturePalette) {
            DeleteObject(gPicturePalette);
            gPicturePalette = nullptr;
        }
        ShowPage(wizard, kPageClose);
        if (ghWizard == wizard)
            ghWizard = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}
