// The wizard's page dialogs: what each does at init and on its commands.
#include "wizard.h"

#include "local/msgseam.h"
#include "res/resource.h"
#include "res/wizard_ids.h"
#include "setup.h"
#include "setuplocal.h"
#include "setuputil.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Controls of the pages.
enum PageControl : int {
    // The ids are shared between templates: kSummaryComponents is a text control on the method and
    // confirmation pages but a list box on the component page. kTextFolder, kTextInterface,
    // kTextSoftware and kTextSize also serve as string ids for LocalText, so changing such a
    // number affects both uses.
    kLicenseText = 100, kAdapterList = 109, kFolderEdit = 110, kDriveList = 111, kSummaryAdapter = 112,
    kCopyBar = 113, kSummaryFolder = 114, kCopySource = 117, kCopyDestination = 119, kInfoText = 121,
    kDriveFree = 125, kDriveNeeded = 126, kWindowsFolder = 127, kRadioDetected = 128, kRadioOther = 129,
    kLanguageList = 130, kRestartItems = 131, kRestartHead = 132, kRestartConfirm = 133, kLanguageText = 134,
    kRadioTypical = 140, kRadioCustom = 141, kSizeChanged = 150, kSummaryComponents = 151, kHelpCheck = 160,
    kRadioDefaultCard = 24040, kRadioOtherCard = 24041, kTextFolder = 24203, kTextInterface = 24204,
    kTextSoftware = 24205, kTextSize = 24208, kTextDescription = 24221, kLabelCard = 24059, kLabelFolder = 24060,
};

// Shows a component summary in its control. Two entries share a line only
// when they fit its width in its font; otherwise the second starts a line of
// its own, so no entry is wrapped or cut.
void ShowComponentSummary(HWND page, const std::string& summary)
{
    HWND control = GetDlgItem(page, kSummaryComponents);
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    // A DC from GetDC starts with the system font, so the control's own font must be selected or
    // the measured widths would not match what is shown.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    std::string text = summary;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const size_t tab = text.find('\t', start);
        // Without a tab, find gives npos, which is not below end, so a line holding a single entry
        // is left as it is.
        if (tab < end) {
            RECT line{0, 0, 0, 0};
            DrawTextA(dc, text.c_str() + start, int(end - start), &line,
                      DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
            if (line.right > client.right) {
                // The tab is replaced in place, so the length and later positions stay valid.
                // "a.X\tb.Y\n", when too wide, becomes "a.X\nb.Y\n", and the next pass starts at
                // "b.Y".
                text[tab] = '\n';
                end = tab;
            }
        }
        start = end + 1;
    }
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    SetWindowTextA(control, text.c_str());
}

constexpr int kTextTypical = 24201;
constexpr int kTextCustom = 24206;
constexpr int kTextLicenseTitle = 24130;
constexpr int kTextAgree = 24135;
constexpr int kTextDisagree = 24136;
constexpr int kCheckColumn = 20;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Language numbers index consecutive string ids from IDS_LANGUAGE_FIRST. The name is more than
// display text: OfferedLanguages uses it as the key in the settings file, so changing the string
// changes the lookup.
std::string LanguageName(int language)
{
    char text[64] = "";
    LoadStringA(ghInstance, IDS_LANGUAGE_FIRST + language, text, sizeof text);
    return text;
}

// The attribute makes the compiler check literal formats against their arguments. Results longer
// than 1023 characters are cut.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string LoadPlain(int id)
{
    char text[256] = "";
    LoadStringA(ghInstance, id, text, sizeof text);
    return text;
}

// Posted, not sent, so the page's procedure can return before the wizard acts on the command.
void PostToWizard(int id)
{
    PostMessageA(ghWizard, WM_COMMAND, id, 0);
}

// --- Information pages --------------------------------------------------------

INT_PTR CALLBACK InfoPageProc(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    // The parameter of the dialog is the id of the text to show; zero or less leaves the text of
    // the template.
    if (static_cast<int>(lParam) > 0)
        SetDlgItemLocalText(page, kInfoText, static_cast<int>(lParam));
    return TRUE;
}

INT_PTR CALLBACK ScannerFoundProc(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    SetDlgItemTextA(page, kInfoText, ScannerModelName);
    return TRUE;
}

// --- Language page --------------------------------------------------------------

struct LanguagePage {
    // Position i here is also entry i of the language list, which TakeListLanguage relies on when
    // it turns a selection into a language.
    std::vector<int> offered;
    int detected = -1;
} gLanguage;

std::vector<int> OfferedLanguages()
{
    std::vector<int> offered;
    for (int language = 0; language < kLanguageCount; ++language) {
        char value[MAX_PATH] = "";
        // The value itself is not used; any non-empty text under the language's name in the
        // Settings section offers that language.
        GetPrivateProfileStringA("Settings", LanguageName(language).c_str(), "", value, sizeof value, gszSetupInf);
        if (value[0])
            offered.push_back(language);
    }
    // No language offered: English alone, so a language is always chosen.
    if (offered.empty())
        offered.push_back(kLangEnglish);
    return offered;
}

void InitLanguagePage(HWND page)
{
    LanguagePage& state = gLanguage;
    state.offered = OfferedLanguages();
    const int system = GetSystemLanguage();
    // front() needs a non-empty vector, which the English fallback in OfferedLanguages guarantees.
    const int first = state.offered.front();
    bool isOffered = false;
    for (int language : state.offered)
        isOffered |= language == system;
    std::string text;
    // Chooses the detected language and its explanation. With languages 0 and 2 offered, system
    // language 2 is taken as it is, while -1 (none recognised) and 1 (not offered) both fall back
    // to 0. Each text is a format, so its translations must not have more %s than there are names
    // passed here.
    if (system >= 0 && isOffered) {
        text = Printf(LoadPlain(IDS_SAME_LANGUAGE).c_str(), LanguageName(system).c_str(), LanguageName(system).c_str());
        state.detected = system;
    } else if (system < 0) {
        text = Printf(LoadPlain(IDS_NO_LANGUAGE).c_str(), LanguageName(first).c_str());
        state.detected = first;
    } else {
        text = Printf(LoadPlain(IDS_OTHER_LANGUAGE).c_str(), LanguageName(system).c_str(), LanguageName(first).c_str());
        state.detected = first;
    }
    SetDlgItemTextA(page, kLanguageText, text.c_str());
    // A language picked by hand earlier is kept when the page is opened again.
    if (gSetting.UseDetectedLanguage)
        gSetting.Language = state.detected;
    HWND list = GetDlgItem(page, kLanguageList);
    int languageEntry = 0;
    for (size_t i = 0; i < state.offered.size(); ++i) {
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LanguageName(state.offered[i]).c_str()));
        if (state.offered[i] == gSetting.Language)
            languageEntry = static_cast<int>(i);
    }
    SetDlgItemTextA(page, kRadioDetected, LanguageName(state.detected).c_str());
    int selection = languageEntry;
    // While the detected language is in use, the list proposes an alternative to it. With 0 and 2
    // offered, language 0 shows entry 1 and language 2 shows entry 0; a single offered language
    // leaves entry 0. CB_SETCURSEL sends no notification, so gSetting.Language is not touched.
    if (gSetting.UseDetectedLanguage)
        selection = state.offered.size() > 1 && state.offered[0] == gSetting.Language ? 1 : 0;
    SendMessageA(list, CB_SETCURSEL, selection, 0);
    CheckRadioButton(page, kRadioDetected, kRadioOther, gSetting.UseDetectedLanguage ? kRadioDetected : kRadioOther);
}

void TakeListLanguage(HWND page)
{
    const LRESULT selection = SendDlgItemMessageA(page, kLanguageList, CB_GETCURSEL, 0, 0);
    // With no selection CB_GETCURSEL gives a negative value; the language then stays, but the
    // choice still counts as made by hand.
    if (selection >= 0 && static_cast<size_t>(selection) < gLanguage.offered.size())
        gSetting.Language = gLanguage.offered[selection];
    gSetting.UseDetectedLanguage = 0;
}

INT_PTR CALLBACK LanguagePageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        InitLanguagePage(page);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRadioDetected:
            gSetting.Language = gLanguage.detected;
            gSetting.UseDetectedLanguage = 1;
            return TRUE;
        case kRadioOther:
            TakeListLanguage(page);
            return TRUE;
        case kLanguageList:
            if (HIWORD(wParam) == CBN_SELCHANGE || HIWORD(wParam) == CBN_SELENDOK) {
                TakeListLanguage(page);
                // CBN_SELCHANGE also arrives while the user moves through the open list with the
                // arrow keys. Focus and radio button therefore wait for CBN_SELENDOK, which
                // confirms the choice.
                if (HIWORD(wParam) == CBN_SELENDOK) {
                    SetFocus(GetDlgItem(page, kRadioOther));
                    CheckRadioButton(page, kRadioDetected, kRadioOther, kRadioOther);
                }
            }
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// --- Licence page -----------------------------------------------------------------

void LoadLicenseText(HWND page)
{
    HANDLE file = CreateFileA(gszLicenseFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const DWORD size = GetFileSize(file, nullptr);
    // INVALID_FILE_SIZE must be excluded before the addition below, since adding 1 to it wraps to
    // 0. The extra byte is the terminator SetDlgItemTextA needs. A file over the limit, like one
    // that can't be opened, leaves the control unchanged.
    if (size != INVALID_FILE_SIZE && size <= kMaxLicenseBytes) {
        std::vector<char> text(size + 1, '\0');
        DWORD got = 0;
        if (ReadFile(file, text.data(), size, &got, nullptr))
            SetDlgItemTextA(page, kLicenseText, text.data());
    }
    CloseHandle(file);
}

INT_PTR CALLBACK LicensePageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLocalText(page, kTextLicenseTitle);
        SetDlgItemLocalText(page, kIdNext, kTextAgree);
        SetDlgItemLocalText(page, kIdExit, kTextDisagree);
        LoadLicenseText(page);
        SetFocus(GetDlgItem(page, kLicenseText));
        // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
        // default control.
        return FALSE;
    case WM_COMMAND:
        // The page has its own Next and Exit buttons with the wizard's ids, so their clicks are
        // passed on unchanged.
        if (LOWORD(wParam) == kIdNext || LOWORD(wParam) == kIdExit) {
            PostToWizard(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// --- Install-method and confirmation pages ------------------------------------------

INT_PTR CALLBACK MethodPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemLocalText(page, kRadioTypical, kTextTypical);
        SetDlgItemLocalText(page, kRadioCustom, kTextCustom);
        CheckRadioButton(page, kRadioTypical, kRadioCustom, gSetting.CustomInstall ? kRadioCustom : kRadioTypical);
        SetDlgItemTextA(page, kTextFolder, ("1. " + FormatLocalText(LocalText(kTextFolder), gszUserPath)).c_str());
        SetDlgItemTextA(page, kTextInterface,
                        ("2. " + FormatLocalText(LocalText(kTextInterface), InterfaceSummary(false).c_str())).c_str());
        SetDlgItemTextA(page, kTextSoftware, ("3. " + LocalText(kTextSoftware)).c_str());
        // ComponentSummary(false) does more than build text: it marks the typical set as selected
        // in gComponent, so showing this page changes state that PageTemplate and PageProcedure
        // read.
        ShowComponentSummary(page, ComponentSummary(false));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kRadioTypical)
            gSetting.CustomInstall = 0;
        else if (LOWORD(wParam) == kRadioCustom)
            gSetting.CustomInstall = 1;
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK ConfirmPageProc(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    // Fills the value control, or hides it together with its label so no caption is left without
    // content. The component summary takes a separate path because its lines must be measured.
    auto showOrHide = [page](bool show, int label, int value, const std::string& text) {
        if (show) {
            if (value == kSummaryComponents)
                ShowComponentSummary(page, text);
            else
                SetDlgItemTextA(page, value, text.c_str());
            return;
        }
        ShowWindow(GetDlgItem(page, label), SW_HIDE);
        ShowWindow(GetDlgItem(page, value), SW_HIDE);
    };
    showOrHide(gComponent[kCompVeloraScan].selected, kLabelCard, kSummaryAdapter, InterfaceSummary(true));
    showOrHide(gSetting.ShowUserPath, kLabelFolder, kSummaryFolder, gszUserPath);
    // Arguments are evaluated before the call, so without the conditional ComponentSummary would
    // change the selected flags even when the row is hidden.
    showOrHide(gSetting.SupportCustomInstall, kTextSoftware, kSummaryComponents,
               gSetting.SupportCustomInstall ? ComponentSummary(gSetting.CustomInstall) : std::string());
    return TRUE;
}

// --- Component page ------------------------------------------------------------------

// The components the list offers, in list order (automatic scan is never offered).
constexpr int kListedComponents[] = {kCompVeloraScan, kCompGuide, kCompMatch, kCompNetwork};
// Holds the list's original procedure while ComponentListProc is installed, and null otherwise.
// There is one slot, so two component pages can't exist at once.
WNDPROC gPreviousListProc;

uint64_t TotalSize()
{
    return GetGroupSize(kGroupAll);
}

// Fills in the sizes that DrawComponentEntry and ApproximateSize read, so it must run before
// either. Four components get the size of their own file group; kCompVeloraScan gets whatever
// remains of the total.
void ComputeComponentSizes()
{
    const uint64_t total = TotalSize();
    gComponent[kCompMatch].size = static_cast<DWORD>(GetGroupSize(kGroupMatch));
    gComponent[kCompAuto].size = static_cast<DWORD>(GetGroupSize(kGroupAuto));
    gComponent[kCompGuide].size = static_cast<DWORD>(GetGroupSize(kGroupGuide));
    gComponent[kCompNetwork].size = static_cast<DWORD>(GetGroupSize(kGroupNetwork));
    // Widening the first operand makes the whole sum 64-bit, so four large DWORD sizes can't wrap.
    const uint64_t others = uint64_t(gComponent[kCompMatch].size) + gComponent[kCompAuto].size +
                            gComponent[kCompGuide].size + gComponent[kCompNetwork].size;
    // With a total of 1000 and 300 in the others, 700 remain. The comparison keeps the unsigned
    // difference from wrapping when the groups add up to more than the total.
    gComponent[kCompVeloraScan].size = static_cast<DWORD>(total > others ? total - others : 0);
}

void ToggleEntry(HWND list, int entry)
{
    // LB_GETCURSEL gives -1 when nothing is selected, so a space key press then changes nothing.
    if (entry < 0 || entry >= static_cast<int>(std::size(kListedComponents)))
        return;
    SW_COMPONENT& component = gComponent[kListedComponents[entry]];
    // Changes the custom flag alone; selected follows later, when ComponentSummary(true) copies
    // it.
    component.custom = !component.custom;
    RECT rc;
    if (SendMessageA(list, LB_GETITEMRECT, entry, reinterpret_cast<LPARAM>(&rc)) != LB_ERR)
        InvalidateRect(list, &rc, TRUE);
    HWND page = GetParent(list);
    SendMessageA(page, WM_COMMAND, kSizeChanged, 0);
}

LRESULT CALLBACK ComponentListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_SPACE) {
        ToggleEntry(list, static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)));
        // The space key is used up here, so the list box doesn't handle it as well.
        return 0;
    }
    if (message == WM_LBUTTONDOWN && static_cast<short>(LOWORD(lParam)) < kCheckColumn) {
        // The list handles the click first, so focus and selection are already on the entry when
        // its mark changes. The cast to short keeps a negative x coordinate negative.
        const LRESULT result = CallWindowProcA(gPreviousListProc, list, message, wParam, lParam);
        const LRESULT hit = SendMessageA(list, LB_ITEMFROMPOINT, 0, lParam);
        // A nonzero high word means the point missed, and the low word is then just the nearest
        // entry, which must not be toggled.
        if (!HIWORD(hit))
            ToggleEntry(list, LOWORD(hit));
        return result;
    }
    return CallWindowProcA(gPreviousListProc, list, message, wParam, lParam);
}

void DrawComponentEntry(const DRAWITEMSTRUCT* item)
{
    // An owner-drawn list that is empty but has the focus asks for item -1.
    if (item->itemID == static_cast<UINT>(-1) || item->itemID >= std::size(kListedComponents))
        return;
    const SW_COMPONENT& component = gComponent[kListedComponents[item->itemID]];
    HDC dc = item->hDC;
    RECT rc = item->rcItem;
    HBRUSH white = CreateSolidBrush(kWhite);
    FillRect(dc, &rc, white);
    DeleteObject(white);

    HBITMAP mark = LoadBitmapA(ghInstance, MAKEINTRESOURCEA(component.custom ? kCheckOn : kCheckOff));
    // Without the bitmap the entry still gets its name and size, just no mark.
    if (mark) {
        BITMAP info{};
        GetObjectA(mark, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, mark);
        // Centres the mark in its column and row: a 12-pixel bitmap starts 4 pixels into the
        // 20-pixel column.
        BitBlt(dc, rc.left + (kCheckColumn - info.bmWidth) / 2, rc.top + (rc.bottom - rc.top - info.bmHeight) / 2,
               info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        // A bitmap can't be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(mark);
    }

    RECT text = rc;
    // The highlight starts right of the mark column, so the mark keeps its white background in
    // either state.
    text.left += kCheckColumn;
    const bool selected = item->itemState & ODS_SELECTED;
    HBRUSH back = CreateSolidBrush(selected ? kBlue : kWhite);
    FillRect(dc, &text, back);
    DeleteObject(back);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? kWhite : kBlack);
    text.left += 2;
    text.right -= 2;
    const std::string name = LocalText(component.nameId);
    DrawTextA(dc, name.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const std::string size = Printf("%5.2f MB", (component.size + 2) / 1024.0 / 1024.0);
    DrawTextA(dc, size.c_str(), -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    if (item->itemState & ODS_FOCUS) {
        RECT focus = rc;
        focus.left += kCheckColumn;
        DrawFocusRect(dc, &focus);
    }
}

void MeasureComponentEntry(HWND page, MEASUREITEMSTRUCT* item)
{
    // WM_MEASUREITEM can arrive while the dialog is still being built, before WM_INITDIALOG, so
    // nothing that ComponentPageProc sets up there may be used here.
    HWND list = GetDlgItem(page, kSummaryComponents);
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(page, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, "WWW", 3, &extent);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    item->itemHeight = extent.cy + 4;
}

void ShowDescription(HWND page)
{
    const LRESULT entry = SendDlgItemMessageA(page, kSummaryComponents, LB_GETCURSEL, 0, 0);
    if (entry >= 0 && static_cast<size_t>(entry) < std::size(kListedComponents))
        SetDlgItemLocalText(page, kTextDescription, gComponent[kListedComponents[entry]].descriptionId);
}

INT_PTR CALLBACK ComponentPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // The sizes come first because drawing an entry and the total below both depend on them.
        ComputeComponentSizes();
        HWND list = GetDlgItem(page, kSummaryComponents);
        // The entries are added in the order of kListedComponents, and elsewhere the entry number
        // is used directly as an index into that array, so the list must not be sorted.
        for (int component : kListedComponents)
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LocalText(gComponent[component].nameId).c_str()));
        gPreviousListProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComponentListProc)));
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the description and the total are brought up to
        // date explicitly afterwards.
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        ShowDescription(page);
        SendMessageA(page, WM_COMMAND, kSizeChanged, 0);
        return TRUE;
    }
    case WM_MEASUREITEM:
        MeasureComponentEntry(page, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_DRAWITEM:
        DrawComponentEntry(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // Not a click but a private command, sent by ToggleEntry and at init, to show the total
        // for the current marks again.
        if (LOWORD(wParam) == kSizeChanged) {
            const std::string text = LocalText(kTextSize) + Printf("  %7.2f MB", ApproximateSize() / 1024.0 / 1024.0);
            SetDlgItemTextA(page, kTextSize, text.c_str());
            return TRUE;
        }
        if (LOWORD(wParam) == kSummaryComponents && HIWORD(wParam) == LBN_SELCHANGE)
            ShowDescription(page);
        return FALSE;
    case WM_DESTROY:
        // The page gets WM_DESTROY before its child windows do, so the list is still there and can
        // have its own procedure back. After that ComponentListProc no longer receives messages
        // that it would forward to a null pointer.
        if (gPreviousListProc)
            SetWindowLongPtrA(GetDlgItem(page, kSummaryComponents), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(gPreviousListProc));
        gPreviousListProc = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// --- Interface-card page ----------------------------------------------------------------

void SelectAdapterByListText(HWND page)
{
    // The list leaves out the default card, so an entry number is not an adapter index and the
    // card is found by its name. If two cards share a name, the last one is taken.
    HWND list = GetDlgItem(page, kAdapterList);
    LRESULT selection = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selection < 0) {
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        selection = 0;
    }
    char name[128] = "";
    // LB_GETTEXT has no size argument and would write past the buffer, so the length is asked
    // first; names of up to 127 characters fit.
    if (SendMessageA(list, LB_GETTEXTLEN, selection, 0) >= static_cast<LRESULT>(sizeof name))
        return;
    SendMessageA(list, LB_GETTEXT, selection, reinterpret_cast<LPARAM>(name));
    for (int i = 0; i < gAdapterInfo.count; ++i)
        if (std::strcmp(gAdapterInfo.adapters[i].name, name) == 0)
            gAdapterInfo.nSelected = i;
}

void ChooseDefaultCard(HWND page, bool useDefault)
{
    // The list can be used just while the other radio button is chosen. Switching back to it takes
    // up the entry that is still selected in the list.
    EnableWindow(GetDlgItem(page, kAdapterList), !useDefault);
    if (useDefault)
        gAdapterInfo.nSelected = gAdapterInfo.defaultIndex;
    else
        SelectAdapterByListText(page);
}

void InitAdapterPage(HWND page)
{
    HWND list = GetDlgItem(page, kAdapterList);
    const ADAPTERINFO& info = gAdapterInfo;
    int selectedEntry = -1;
    for (int i = 0; i < info.count; ++i) {
        // The default card has its own radio button and description. With four cards and default
        // 1, an unsorted list holds cards 0, 2 and 3, so card 2 is entry 1.
        if (i == info.defaultIndex)
            continue;
        const LRESULT entry = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(info.adapters[i].name));
        if (i == info.nSelected)
            selectedEntry = static_cast<int>(entry);
    }
    if (info.defaultIndex >= 0 && info.defaultIndex < info.count)
        SetDlgItemTextA(page, kSummaryAdapter, Printf("(%s)", info.adapters[info.defaultIndex].Description).c_str());
    SendMessageA(list, LB_SETCURSEL, selectedEntry >= 0 ? selectedEntry : 0, 0);
    // A negative selection means no card has been chosen yet and is shown as the default;
    // nSelected itself is not changed here.
    const bool isDefault = info.nSelected < 0 || info.nSelected == info.defaultIndex;
    CheckRadioButton(page, kRadioDefaultCard, kRadioOtherCard, isDefault ? kRadioDefaultCard : kRadioOtherCard);
    EnableWindow(list, !isDefault);
}

INT_PTR CALLBACK AdapterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        InitAdapterPage(page);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kRadioDefaultCard)
            ChooseDefaultCard(page, true);
        else if (LOWORD(wParam) == kRadioOtherCard)
            ChooseDefaultCard(page, false);
        else if (LOWORD(wParam) == kAdapterList && HIWORD(wParam) == LBN_SELCHANGE)
            SelectAdapterByListText(page);
        return FALSE;
    default:
        return FALSE;
    }
}

// --- Installation-folder page --------------------------------------------------------------

struct FolderPage {
    // Indexed by drive, 0 for A. In drives, position i holds the letter of list entry i.
    uint64_t neededKB[26] = {};
    std::vector<char> drives;
} gFolder;

void ComputeNeededSpace()
{
    // Starts from zero, because opening the page again would otherwise add the same files a second
    // time and repeat the drive letters.
    gFolder = FolderPage{};
    ConfirmCopyList();
    for (COPYITEM* item = gpCopyList; item; item = item->pNext) {
        if (!item->bCopy)
            continue;
        // Setting bit 0x20 makes a letter lower case, so "C:" and "c:" both give 2. A network path
        // starts with a backslash, which gives 27 and is left out by the range test.
        const int drive = (item->szDesPath[0] | 0x20) - 'a';
        // Each file is rounded up to whole kilobytes: 1 byte counts as 1 KB and 1025 bytes as 2.
        // Widening before the addition keeps sizes near 4 GB from wrapping.
        if (drive >= 0 && drive < 26)
            gFolder.neededKB[drive] += (uint64_t(item->dwSize) + 1023) / 1024;
    }
}

void ShowDriveSpace(HWND page)
{
    const LRESULT entry = SendDlgItemMessageA(page, kDriveList, LB_GETCURSEL, 0, 0);
    // Nothing is selected when the user's folder is not on a listed drive; the two figures then
    // stay as they were.
    if (entry < 0 || static_cast<size_t>(entry) >= gFolder.drives.size())
        return;
    const int drive = gFolder.drives[entry] - 'a';
    SetDlgItemTextA(page, kDriveFree, Printf("%luKB", static_cast<unsigned long>(DriveFreeKB(drive))).c_str());
    SetDlgItemTextA(page, kDriveNeeded, Printf("%luKB", static_cast<unsigned long>(gFolder.neededKB[drive])).c_str());
}

void InitFolderPage(HWND page)
{
    SetDlgItemTextA(page, kFolderEdit, gszUserPath);
    ComputeNeededSpace();
    HWND list = GetDlgItem(page, kDriveList);
    const int userDrive = (gszUserPath[0] | 0x20) - 'a';
    for (int drive = 0; drive < 26; ++drive) {
        const UINT kind = GetDriveKind(drive);
        // Just hard disks and network drives are offered, not removable disks or CD-ROM drives.
        if (kind != DRIVE_FIXED && kind != DRIVE_REMOTE)
            continue;
        const char letter = static_cast<char>('a' + drive);
        const LRESULT entry = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Printf("[-%c-]", letter).c_str()));
        // Added in the same step as the list entry, which keeps the two in the same order for
        // ShowDriveSpace.
        gFolder.drives.push_back(letter);
        if (drive == userDrive)
            SendMessageA(list, LB_SETCURSEL, entry, 0);
    }
    char windows[MAX_PATH] = "";
    MyGetWindowsDirectory(windows, sizeof windows);
    SetDlgItemTextA(page, kWindowsFolder, WithBackslash(windows).c_str());
    // LB_SETCURSEL doesn't notify the page, so the notification is posted by hand to show the
    // figures of the selected drive.
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(kDriveList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

INT_PTR CALLBACK FolderPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        InitFolderPage(page);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kFolderEdit && HIWORD(wParam) == EN_CHANGE) {
            // Stored at each change, so gszUserPath can hold a half-typed path while the page is
            // open. The needed space is not recomputed and keeps the figures from init.
            GetDlgItemTextA(page, kFolderEdit, gszUserPath, kUserPathChars);
            return TRUE;
        }
        if (LOWORD(wParam) == kDriveList && HIWORD(wParam) == LBN_SELCHANGE) {
            ShowDriveSpace(page);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// --- Copying page ---------------------------------------------------------------------------

struct CopyPage {
    // In client coordinates of the page, as painting and InvalidateRect expect.
    RECT bar{};
    int percent = 0;
} gCopy;

// Breaks a path into lines that stay 20 pixels inside the control.
std::string BreakPath(HWND control, const char* path)
{
    RECT rc;
    GetClientRect(control, &rc);
    const int width = rc.right - rc.left - 20;
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    std::string out, line;
    for (const char* p = path; *p; ++p) {
        SIZE extent{};
        // Grows the line one character at a time and measures it as a whole. With room for 10
        // characters, a path of 25 becomes lines of 10, 10 and 5; breaks can fall anywhere, not
        // just at backslashes.
        const std::string trial = line + *p;
        GetTextExtentPoint32A(dc, trial.c_str(), static_cast<int>(trial.size()), &extent);
        // The test for an empty line lets a single character stand even when it is too wide, so a
        // very narrow control gets no blank lines.
        if (extent.cx > width && !line.empty()) {
            out += line + "\n";
            line = *p;
        } else {
            line = trial;
        }
    }
    out += line;
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return out;
}

void PaintCopyBar(HWND page, HDC dc)
{
    const RECT& bar = gCopy.bar;
    // A bar from 10 to 210 at 25 percent splits at 60.
    const int split = bar.left + (bar.right - bar.left) * gCopy.percent / 100;
    const std::string text = Printf("%d%%", gCopy.percent);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(page, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    // Draws one side of the bar with the whole percentage text, centred on the full bar but
    // clipped to that side. A digit that lies across the split thus changes colour exactly at the
    // edge.
    auto part = [&](int left, int right, COLORREF back, COLORREF fore) {
        RECT rc{left, bar.top, right, bar.bottom};
        // One side is empty at 0 percent and the other at 100.
        if (rc.right <= rc.left)
            return;
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        // RestoreDC drops the clip region again. Without that, the second side would be
        // intersected with the first and nothing of it would be drawn.
        SaveDC(dc);
        IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
        SetTextColor(dc, fore);
        RECT whole = bar;
        DrawTextA(dc, text.c_str(), -1, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        RestoreDC(dc, -1);
    };
    part(bar.left, split, kBlue, kWhite);
    part(split, bar.right, kWhite, kBlue);
    SelectObject(dc, oldFont);
}

INT_PTR CALLBACK CopyPageProc(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        RECT rc = ControlRect(page, kCopyBar);
        // The bar stays 2 pixels inside the control on all sides, which leaves its edge visible.
        InflateRect(&rc, -2, -2);
        gCopy = CopyPage{rc, 0};
        return TRUE;
    }
    case kMsgSourcePath:
    case kMsgDestinationPath: {
        HWND control = GetDlgItem(page, message == kMsgSourcePath ? kCopySource : kCopyDestination);
        // lParam points to the caller's text, so the message has to be sent, not posted, for the
        // path to be still valid here.
        SetWindowTextA(control, BreakPath(control, reinterpret_cast<const char*>(lParam)).c_str());
        return TRUE;
    }
    case kMsgPercent:
        // Values outside the range are limited, so 130 shows as 100 and -5 as 0, and the split
        // can't leave the bar.
        gCopy.percent = static_cast<int>(std::min<LPARAM>(100, std::max<LPARAM>(0, lParam)));
        // The background is not erased, as PaintCopyBar fills the whole bar and erasing would
        // flicker. UpdateWindow then paints at once instead of waiting for the message loop.
        InvalidateRect(page, &gCopy.bar, FALSE);
        UpdateWindow(page);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(page, &paint);
        PaintCopyBar(page, dc);
        EndPaint(page, &paint);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// --- Show-help and restart pages ------------------------------------------------------------

INT_PTR CALLBACK HelpPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        CheckDlgButton(page, kHelpCheck, gSetting.ShowHelp ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kHelpCheck) {
        // The setting leads and the box is set from it, so the two agree whether or not the button
        // changes its own mark.
        gSetting.ShowHelp = !gSetting.ShowHelp;
        CheckDlgButton(page, kHelpCheck, gSetting.ShowHelp ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK RestartPageProc(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    const RestartTexts texts = RestartPageTexts(gSetting.WindowsKind, DriverLibraryUsable);
    SetDlgItemLocalText(page, kRestartHead, texts.head);
    SetDlgItemLocalText(page, kRestartConfirm, texts.confirm);
    const std::string items = "1. " + LocalText(texts.itemA) + "\n2. " + LocalText(texts.itemB);
    SetDlgItemTextA(page, kRestartItems, items.c_str());
    return TRUE;
}

struct PageDialog {
    int page;
    const char* name;
    DLGPROC procedure;
};

// One row ties a template to the procedure that knows its controls, so PageTemplate and
// PageProcedure can't disagree. Pages without a row get IDD_INFO and InfoPageProc. kPageFinish has
// no row because its dialog depends on the outcome of the installation.
constexpr PageDialog kPageDialogs[] = {
    {kPageQuit, "IDD_QUIT", InfoPageProc},
    {kPageFailed, "IDD_ERROR", InfoPageProc},
    {kPageLanguage, "IDD_LANGUAGE", LanguagePageProc},
    {kPageWelcome, "IDD_WELCOME", InfoPageProc},
    {kPageLicense, "IDD_LICENSE", LicensePageProc},
    {kPageMethod, "IDD_INSTALL_METHOD", MethodPageProc},
    {kPageComponents, "IDD_SW_COMPONENT", ComponentPageProc},
    {kPageAdapter, "IDD_ADAPTER", AdapterPageProc},
    {kPageFolder, "IDD_USER_PATH", FolderPageProc},
    {kPageFolderExists, "IDD_PATH_EXIST", InfoPageProc},
    {kPageConfirm, "IDD_CONFIRM", ConfirmPageProc},
    {kPageDiskLow, "IDD_DISKLOW", InfoPageProc},
    {kPageCopy, "IDD_FILECOPY", CopyPageProc},
    {kPageHelp, "IDD_SHOW_HELP", HelpPageProc},
};

}  // namespace

std::string LocalText(int id)
{
    char text[1024] = "";
    GetString(id, text, sizeof text);
    return text;
}

RECT ControlRect(HWND dialog, int id)
{
    RECT rc{};
    GetWindowRect(GetDlgItem(dialog, id), &rc);
    // A null source window means screen coordinates. The RECT is passed as two points, so both
    // corners are converted to the dialog's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

const char* PageTemplate(int page)
{
    // PageProcedure needs no such case, since both templates use InfoPageProc.
    if (page == kPageQuit && gbSetupFailed)
        return "IDD_ERROR";
    // Must branch just like PageProcedure: ScannerFoundProc and RestartPageProc fill controls that
    // belong to their own templates. ScannerFound therefore has to be settled before the page is
    // created and must not change between the two calls.
    if (page == kPageFinish) {
        if (!gComponent[kCompVeloraScan].selected)
            return "IDD_FINISH";
        return ScannerFound ? "IDD_FINDSCANNER" : "IDD_RESTARTWINDOW";
    }
    for (const PageDialog& dialog : kPageDialogs)
        if (dialog.page == page)
            return dialog.name;
    return "IDD_INFO";
}

DLGPROC PageProcedure(int page)
{
    if (page == kPageFinish) {
        if (!gComponent[kCompVeloraScan].selected)
            return InfoPageProc;
        return ScannerFound ? ScannerFoundProc : RestartPageProc;
    }
    for (const PageDialog& dialog : kPageDialogs)
        if (dialog.page == page)
            return dialog.procedure;
    return InfoPageProc;
}

// Lists the interfaces to be installed, for example "SCSI,USB". With a single SCSI card its name
// replaces "SCSI": the chosen card if selectedAdapter is true, otherwise the default one.
std::string InterfaceSummary(bool selectedAdapter)
{
    std::vector<std::string> parts;
    if (gSetting.InstallSCSIDriver) {
        std::string scsi = "SCSI";
        if (!gSetting.InstallAllSCSICard) {
            const int index = selectedAdapter ? gAdapterInfo.nSelected : gAdapterInfo.defaultIndex;
            // An index of no known card, such as -1 when none is chosen, leaves the general word
            // "SCSI".
            if (index >= 0 && index < gAdapterInfo.count)
                scsi = gAdapterInfo.adapters[index].name;
        }
        parts.push_back(scsi);
    }
    if (gSetting.Install1394Driver)
        parts.push_back("1394");
    if (gSetting.InstallUSBDriver)
        parts.push_back("USB");
    if (gSetting.InstallEPPDriver)
        parts.push_back("EPP");
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

// Sets the selected flag of each component from its custom or typical flag before building the
// text, so a call decides what counts as selected from then on. Don't call it just to get the
// text.
std::string ComponentSummary(bool custom)
{
    for (SW_COMPONENT& component : gComponent)
        component.selected = custom ? component.custom : component.typical;
    std::string text;
    int count = 0;
    for (const SW_COMPONENT& component : gComponent) {
        if (!component.selected)
            continue;
        // Letters follow the selected components without gaps. Three of them give
        // "a.X\tb.Y\nc.Z\t", the layout ShowComponentSummary expects.
        text += Printf("%c.", 'a' + count) + LocalText(component.nameId);
        ++count;
        // Two entries to a line: a tab after the odd ones, a break after the even.
        text += count % 2 ? "\t" : "\n";
    }
    return text;
}

RestartTexts RestartPageTexts(int windowsKind, BOOL libraryUsable)
{
    const bool win31 = windowsKind == kWindows31;
    RestartTexts texts{};
    // NT, and Windows 3.1 without a usable library, share one pair of texts; all other cases get
    // the second pair.
    if (windowsKind == kWindowsNT || (win31 && !libraryUsable)) {
        texts.head = 24067;
        texts.confirm = 24162;
    } else {
        texts.head = 24161;
        texts.confirm = 24068;
    }
    // The items depend on Windows 3.1 alone: there 24070 comes first, followed by 24071, while
    // elsewhere it is second after 24069.
    texts.itemA = win31 ? 24070 : 24069;
    texts.itemB = win31 ? 24071 : 24070;
    return texts;
}

// Starts from everything and takes off what is not marked: 10 MB in total with 3 MB unmarked gives
// 7 MB. It relies on the sizes from ComputeComponentSizes and on the custom flags, not on
// selected.
uint64_t ApproximateSize()
{
    uint64_t size = TotalSize();
    for (const SW_COMPONENT& component : gComponent)
        if (!component.custom)
            size -= std::min<uint64_t>(size, component.size);
    return size;
}
