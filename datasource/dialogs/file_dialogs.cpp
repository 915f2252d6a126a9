/*
 * Runs the system's open and save dialogs with extra radio buttons in a child template, and hands
 * the path and choice back to the caller. Each Ask function builds the dialog data, sets the
 * starting choice and calls Execute, during which SetupWindow shows that choice on the buttons.
 * Clicks update a plain member of the dialog object, so the choice can still be read once the
 * window has closed. The image dialog also watches the file type, which decides the file name's
 * extension and whether the JPEG quality can be changed.
 */
#include "file_dialogs.h"

#include "ds_entry.h"
#include "local.h"
#include "umyds.h"

#include <commdlg.h>

#include <algorithm>

namespace {

// Text and pattern alternate, each closed by a bar; FilterText relies on the same layout.
constexpr char kSettingsFilter[] = "TWAIN Setting (*.TWN)|*.twn|";
constexpr char kSettingsExtension[] = "TWN";
constexpr char kProofExtension[] = "BMP";

// With these flags the system dialog accepts only a file that exists, while the save flags below
// make it ask before an existing file is replaced.
constexpr DWORD kLoadFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NONETWORKBUTTON;
constexpr DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NONETWORKBUTTON;

enum : int {
    kIdSaveCurrentJob = 22314,
    kIdSaveAllJobs = 22315,
    kIdSaveGroup = 22316,
    kIdLoadOverwrite = 22320,
    kIdLoadAppend = 22321,
    kIdLoadGroup = 22322,
    kIdJpegGroup = 22271,
    kIdJpegFair = 22272,
    kIdJpegGood = 22273,
    kIdJpegExcellent = 22274,
};

// The localised text of a control whose id is its key; the template's text
// stays when the key has none.
void LocaliseText(TWindow& control)
{
    std::string text;
    if (control.GetHandle() && ULocal().GetText(control.Attr.Id, text))
        control.SetWindowText(text.c_str());
}

// The common dialog's font, else the child template's own.
HFONT DialogFont(const TOpenSaveDialog& dialog)
{
    // WM_GETFONT answers null when a window uses the system font, which is why a second window is
    // asked.
    if (auto font = reinterpret_cast<HFONT>(::SendMessageA(dialog.GetCommonDialog(), WM_GETFONT, 0, 0)))
        return font;
    return reinterpret_cast<HFONT>(::SendMessageA(dialog.GetHandle(), WM_GETFONT, 0, 0));
}

void GiveFontAndText(const TOpenSaveDialog& dialog, std::initializer_list<TWindow*> controls)
{
    HFONT font = DialogFont(dialog);
    for (TWindow* control : controls) {
        // A control without a window is passed over, so a template may lack some of them. With no
        // font found, the controls keep the one they have.
        if (!control->GetHandle())
            continue;
        if (font)
            control->SetFont(font);
        LocaliseText(*control);
    }
}

// The description of the filter entry `index` (1-based) of "text|pattern|...".
std::string FilterText(const std::string& filter, int index)
{
    // Each entry before the wanted one is skipped by passing two bars. In "A (*.A)|*.a|B
    // (*.B)|*.b|" index 2 gives "B (*.B)"; an index past the last entry gives an empty string, and
    // an index below 2 gives the first.
    size_t start = 0;
    for (int i = 1; i < index; ++i) {
        for (int bar = 0; bar < 2; ++bar) {
            start = filter.find('|', start);
            if (start == std::string::npos)
                return {};
            ++start;
        }
    }
    const size_t end = filter.find('|', start);
    return filter.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool IsProcessingKitHost()
{
    return TheMyDS().GetHostKind() == HostKind::ProcessingKit;
}

} // namespace

std::string RenameForFileType(const std::string& fileName, const std::string& typeText)
{
    // In "JPEG (*.JPG)" the bracket opens at 5, the star is at 6 and the bracket closes at 11, so
    // the four characters from 7 on, ".JPG", are the extension. Without a star inside brackets the
    // name is returned unchanged.
    const size_t open = typeText.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : typeText.find(')', open);
    const size_t star = close == std::string::npos ? std::string::npos : typeText.find('*', open);
    if (star == std::string::npos || star > close)
        return fileName;
    const std::string extension = typeText.substr(star + 1, close - star - 1);

    // The dot is searched for only after the last separator, so dots in folder names don't count:
    // "C:\my.dir\a.b.bmp" becomes "C:\my.dir\a.JPG". The colon covers names such as "C:a.bmp".
    const size_t slash = fileName.find_last_of("\\/:");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // An empty name, or a path that ends in a separator, has no name part to give an extension to.
    if (nameStart >= fileName.size())
        return fileName;
    // Without a dot the whole name is kept, so "scan" becomes "scan.JPG".
    const size_t dot = fileName.find('.', nameStart);
    return fileName.substr(0, dot) + extension;
}

// --- Load --------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UFileOpenDialog, TFileOpenDialog)
    EV_BN_CLICKED(kIdLoadAppend, CmAppend)
    EV_BN_CLICKED(kIdLoadOverwrite, CmOverwrite)
END_RESPONSE_TABLE

UFileOpenDialog::UFileOpenDialog(TWindow* parent, TData& data, TResId templateId, const char* title,
                                 TModule* module)
    : TFileOpenDialog(parent, data, templateId, title, module),
      group(new TGroupBox(this, kIdLoadGroup)),
      appendButton(new TRadioButton(this, kIdLoadAppend)),
      overwriteButton(new TRadioButton(this, kIdLoadOverwrite))
{
}

// May be called before the dialog runs: the value is stored, and SetupWindow shows it later.
void UFileOpenDialog::SetAppend(int value)
{
    append = value;
    ShowChoice();
}

void UFileOpenDialog::ShowChoice()
{
    // Until the window exists the buttons have no handles to send a check state to.
    if (!HWindow)
        return;
    appendButton->SetCheck(append ? BST_CHECKED : BST_UNCHECKED);
    overwriteButton->SetCheck(append ? BST_UNCHECKED : BST_CHECKED);
}

void UFileOpenDialog::SetupWindow()
{
    // The base class goes first, because the child controls need their windows before they can be
    // checked, given a font or translated.
    TFileOpenDialog::SetupWindow();
    ShowChoice();
    GiveFontAndText(*this, {group, appendButton, overwriteButton});
}

void UFileOpenDialog::CmAppend()
{
    // Both buttons are set from the member on each click, so exactly one of them is checked.
    append = 1;
    ShowChoice();
}

void UFileOpenDialog::CmOverwrite()
{
    append = 0;
    ShowChoice();
}

// --- Save --------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(UFileSaveDialog, TFileSaveDialog)
    EV_BN_CLICKED(kIdSaveCurrentJob, CmCurrentJob)
    EV_BN_CLICKED(kIdSaveAllJobs, CmAllJobs)
END_RESPONSE_TABLE

UFileSaveDialog::UFileSaveDialog(TWindow* parent, TData& data, TResId templateId, const char* title,
                                 TModule* module)
    : TFileSaveDialog(parent, data, templateId, title, module),
      group(new TGroupBox(this, kIdSaveGroup)),
      currentJobButton(new TRadioButton(this, kIdSaveCurrentJob)),
      allJobsButton(new TRadioButton(this, kIdSaveAllJobs))
{
}

void UFileSaveDialog::SetAllJobs(int value)
{
    allJobs = value;
    ShowChoice();
}

void UFileSaveDialog::ShowChoice()
{
    // As in the open dialog, a choice made before the window exists is only stored.
    if (!HWindow)
        return;
    allJobsButton->SetCheck(allJobs ? BST_CHECKED : BST_UNCHECKED);
    currentJobButton->SetCheck(allJobs ? BST_UNCHECKED : BST_CHECKED);
}

void UFileSaveDialog::SetupWindow()
{
    TFileSaveDialog::SetupWindow();
    ShowChoice();
    GiveFontAndText(*this, {group, currentJobButton, allJobsButton});
}

void UFileSaveDialog::CmCurrentJob()
{
    allJobs = 0;
    ShowChoice();
}

void UFileSaveDialog::CmAllJobs()
{
    allJobs = 1;
    ShowChoice();
}

// --- Image file with JPEG quality ---------------------------------------

DEFINE_RESPONSE_TABLE1(UFileOptionDialog, TFileSaveDialog)
    EV_COMMAND_AND_ID(3530, CmQuality)
    EV_COMMAND_AND_ID(3531, CmQuality)
    EV_COMMAND_AND_ID(3532, CmQuality)
    EV_COMMAND_AND_ID(3533, CmQuality)
    EV_COMMAND_AND_ID(3534, CmQuality)
END_RESPONSE_TABLE

UFileOptionDialog::UFileOptionDialog(TWindow* parent, TData& data, TResId templateId, const char* title,
                                     TModule* module)
    : TFileSaveDialog(parent, data, templateId, title, module), group(new TGroupBox(this, kIdJpegGroup))
{
    // Button i has the id 3530 + i and stands for quality i + 1. As OWL child windows, these
    // controls are deleted by the dialog, their parent.
    for (int i = 0; i < 5; ++i)
        qualityButtons[i] = new TRadioButton(this, kFirstQuality + i);
    qualityTexts[0] = new TStatic(this, kIdJpegFair);
    qualityTexts[1] = new TStatic(this, kIdJpegGood);
    qualityTexts[2] = new TStatic(this, kIdJpegExcellent);
}

void UFileOptionDialog::SetJpegQuality(int quality)
{
    // A value outside 1..5, such as the initial 0, is stored but leaves the buttons as they are.
    jpegQuality = quality;
    if (HWindow && quality >= 1 && quality <= 5) {
        for (int i = 0; i < 5; ++i)
            qualityButtons[i]->SetCheck(i + 1 == quality ? BST_CHECKED : BST_UNCHECKED);
    }
}

void UFileOptionDialog::SetupWindow()
{
    TFileSaveDialog::SetupWindow();
    // The type is read from the list control itself; if that gives no text, the description is
    // taken from the caller's filter at its current index.
    std::string typeText = GetCommonControlText(kFileTypeList);
    if (typeText.empty())
        typeText = FilterText(Data.Filter, Data.FilterIndex);
    if (IsProcessingKitHost() && !keepTypeChoice) {
        HideControl(kFileTypeList);
        HideControl(kFileTypeLabel);
    }
    GiveFontAndText(*this, {group, qualityTexts[0], qualityTexts[1], qualityTexts[2]});
    // The quality may have been set before the buttons had windows, so it is applied again here.
    SetJpegQuality(jpegQuality);
    optionsEnabled = 1;
    // The comparison is with the exact filter description, so a caller's filter must spell its
    // JPEG entry just like kJpegFileType for the quality buttons to be enabled.
    if (typeText != kJpegFileType)
        EnableOptions(false);
}

void UFileOptionDialog::EnableOptions(bool enable)
{
    group->EnableWindow(enable);
    for (TRadioButton* button : qualityButtons)
        button->EnableWindow(enable);
    for (TStatic* text : qualityTexts)
        text->EnableWindow(enable);
    optionsEnabled = enable ? 1 : 0;
}

void UFileOptionDialog::CmQuality(UINT id)
{
    // Id 3532, for example, gives quality 3.
    SetJpegQuality(static_cast<int>(id) - kFirstQuality + 1);
}

void UFileOptionDialog::OnTypeChange()
{
    const std::string typeText = GetCommonControlText(kFileTypeList);
    const std::string fileName = GetCommonControlText(kFileNameEdit);
    if (!fileName.empty())
        SetCommonControlText(kFileNameEdit, RenameForFileType(fileName, typeText));
    // optionsEnabled holds the current state, so the nine controls are touched only when the type
    // changes between JPEG and another.
    const bool jpeg = typeText == kJpegFileType;
    if (jpeg && !optionsEnabled)
        EnableOptions(true);
    else if (!jpeg && optionsEnabled)
        EnableOptions(false);
}

INT_PTR UFileOptionDialog::DialogFunction(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Notifications stop here and do not reach the base class. Apart from a type change they get
    // the result 0, which for CDN_FILEOK lets the dialog close; a dialog procedure has to store
    // that result in DWLP_MSGRESULT and return TRUE for it to count.
    if (msg != WM_NOTIFY)
        return TFileSaveDialog::DialogFunction(msg, wParam, lParam);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == CDN_TYPECHANGE)
        OnTypeChange();
    ::SetWindowLongPtrA(HWindow, DWLP_MSGRESULT, 0);
    return TRUE;
}

// --- Owners -------------------------------------------------------------

bool AskJobListToLoad(HWND owner, std::string& path, bool& append)
{
    // The dialog writes the chosen path into this structure, so it is declared first and outlives
    // the dialog. The owner is passed as a bare handle, with no OWL parent window.
    TOpenSaveDialog::TData data(kLoadFlags, kSettingsFilter, nullptr, kSettingsExtension);
    UFileOpenDialog dialog(nullptr, data);
    dialog.SetOwnerHandle(owner);
    dialog.SetAppend(append ? 1 : 0);
    if (dialog.Execute() != IDOK)
        return false;
    path = data.FileName;
    append = dialog.GetAppend() != 0;
    return true;
}

bool AskJobListToSave(HWND owner, std::string& path, bool& allJobs)
{
    TOpenSaveDialog::TData data(kSaveFlags, kSettingsFilter, nullptr, kSettingsExtension);
    UFileSaveDialog dialog(nullptr, data);
    dialog.SetOwnerHandle(owner);
    // The dialog starts at All jobs whatever the caller's allJobs holds; that argument is output
    // only.
    dialog.SetAllJobs(1);
    if (dialog.Execute() != IDOK)
        return false;
    path = data.FileName;
    allJobs = dialog.GetAllJobs() != 0;
    return true;
}

int AskProofImageFile(HWND owner, TOpenSaveDialog::TData& data, int& jpegQuality)
{
    // The save flags are added to the caller's, whereas the default extension replaces the
    // caller's.
    data.Flags |= kSaveFlags;
    data.DefExt = kProofExtension;
    UFileOptionDialog dialog(nullptr, data);
    dialog.SetOwnerHandle(owner);
    // Must be set before Execute, because SetupWindow reads it when deciding whether to hide the
    // type list.
    dialog.keepTypeChoice = 1;
    // Clamping makes sure one button is checked at the start: 0 becomes 1 and 9 becomes 5. After
    // Cancel the caller's own value is left unclamped.
    dialog.SetJpegQuality(std::clamp(jpegQuality, 1, 5));
    const int result = dialog.Execute();
    if (result == IDOK)
        jpegQuality = dialog.GetJpegQuality();
    return result;
}
