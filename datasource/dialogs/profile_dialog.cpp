/*
 * Fills two list boxes with printer profiles, one from the installed folder named in the registry
 * and one from the setup CD, and copies or deletes files on request. SetupWindow finds both
 * folders first, since FillList and the later commands build their paths from them. Each list box
 * is paired with a vector of file names that is looked up by selection index, so an entry and its
 * name must be added and removed together. Add and remove change the disk at once, which leaves
 * nothing to save when the dialog closes.
 */
#include "profile_dialog.h"

#include "dlgscanstatus.h"
#include "icc_profile.h"
#include "local.h"
#include "msgbox.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace {

enum : int {
    kIdRemove = 3600,
    kIdAdd = 3601,
    kIdInfo = 3602,
    kIdActiveList = 3603,
    kIdAvailableList = 3604,
    kIdProfileOk = 22000,
    kIdActiveGroup = 24812,
    kIdAvailableGroup = 24813,
};

constexpr char kProfileMappingKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
constexpr char kDefaultPathValue[] = "Default Path";
constexpr char kCdLabel[] = "VELORASCAN";
constexpr char kCdProfileFolder[] = "VeloScan\\Profiles\\printer\\";
constexpr char kProfilePattern[] = "*.icm";

constexpr char kNoticeCaption[] = "Notice";
constexpr char kErrorCaption[] = "Error";
constexpr char kInfoCaption[] = "Info";
constexpr char kNoSetupCd[] = "Can not find VeloraScan Setup CD";
constexpr char kNoCdDrive[] = "Can not find CD-ROM Device";
constexpr char kSearching[] = "Searching printer profiles  .....";
constexpr char kInfoFormat[] =
    "\nFile Path         : %s \nManufacturer  : %s\nModel             : %s\nDescription     : %s \n\n";
constexpr char kReadError[] = "Error while reading file";
constexpr char kOverwriteQuestion[] = "The selected file already exist, overwrite it ?";
constexpr char kCopyError[] = "Error while copy file";
constexpr char kRemoveQuestion[] = "Are you sure want to remove this file?";
constexpr char kRemoveError[] = "Error while remove file";

constexpr uint32_t kPrinterClass = IccSignature("prtr");

UINT SystemDriveType(const char* root)
{
    return GetDriveTypeA(root);
}

bool SystemVolumeLabel(const char* root, std::string& label)
{
    char name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationA(root, name, sizeof name, nullptr, nullptr, nullptr, nullptr, 0))
        return false;
    label = name;
    return true;
}

// A function-local static is built on first use, so the probe can be set before other static
// objects of the program are ready.
CdDriveProbe& Probe()
{
    static CdDriveProbe probe;
    return probe;
}

UINT DriveType(const char* root)
{
    return Probe().driveType ? Probe().driveType(root) : SystemDriveType(root);
}

bool VolumeLabel(const char* root, std::string& label)
{
    return Probe().volumeLabel ? Probe().volumeLabel(root, label) : SystemVolumeLabel(root, label);
}

std::string ReadInstalledFolder()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProfileMappingKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char value[MAX_PATH] = {};
    // One byte is held back so the zeroed buffer still ends the string if the registry value comes
    // without a terminator.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LONG status = RegQueryValueExA(key, kDefaultPathValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !value[0])
        return {};
    // Callers append a file name or pattern directly, so the folder must end in a backslash. An
    // empty result means that no folder is known.
    return std::string(value) + "\\";
}

std::string Upper(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char above 127 can give.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

CdDriveProbe SetCdDriveProbe(const CdDriveProbe& probe)
{
    const CdDriveProbe previous = Probe();
    Probe() = probe;
    return previous;
}

DEFINE_RESPONSE_TABLE1(ProfileDialog, TDialog)
    EV_BN_CLICKED(kIdProfileOk, CmOk)
    EV_BN_CLICKED(kIdAdd, CmAdd)
    EV_BN_CLICKED(kIdRemove, CmRemove)
    EV_BN_CLICKED(kIdInfo, CmInfo)
    EV_LBN_SETFOCUS(kIdActiveList, ActiveListChosen)
    EV_LBN_SETFOCUS(kIdAvailableList, AvailableListChosen)
    EV_LBN_DBLCLK(kIdAvailableList, AvailableInfo)
    EV_LBN_DBLCLK(kIdActiveList, ActiveInfo)
END_RESPONSE_TABLE

ProfileDialog::ProfileDialog(TWindow* parent, TResId resId, TModule* module)
    : TDialog(parent, resId, module),
      addButton(new TButton(this, kIdAdd)),
      removeButton(new TButton(this, kIdRemove)),
      infoButton(new TButton(this, kIdInfo)),
      active{new TListBox(this, kIdActiveList), {}},
      available{new TListBox(this, kIdAvailableList), {}},
      okButton(new TButton(this, kIdProfileOk))
{
}

// The file name is part of the entry, so two profiles with identical texts still differ. CmAdd
// relies on this when it looks for an entry that is already installed.
std::string ProfileDialog::EntryText(const UIccProfile& profile, const std::string& fileName)
{
    return profile.manufacturerText + " " + profile.modelText + "    (" + profile.descriptionText + ")" + " -- " +
           fileName;
}

int ProfileDialog::Ask(const char* text, const char* caption, UINT flags)
{
    return ShowMessageBox(HWindow, text, caption, flags);
}

void ProfileDialog::SetupWindow()
{
    TDialog::SetupWindow();
    for (int groupId : {kIdActiveGroup, kIdAvailableGroup}) {
        std::string text;
        // If no text is found, the title from the dialog template stays.
        if (ULocal().GetText(groupId, text))
            ::SetDlgItemTextA(HWindow, groupId, text.c_str());
    }
    ClearLists();
    cdFolder = FindCdFolder();
    installedFolder = ReadInstalledFolder();

    {
        // The notice lives only inside these braces, so it is gone once both lists are filled. The
        // lists are filled even if it could not be created.
        UDlgScanStatus notice(this);
        notice.showProgressBar = 0;
        notice.hideAbort = 1;
        if (notice.Create()) {
            notice.ShowStatus(1);
            notice.SetText(kSearching);
        }
        FillList(active, installedFolder);
        FillList(available, cdFolder);
    }
    SelectFirst(active, removeButton);
    SelectFirst(available, addButton);
    // The Info button starts with the CD list; 1 stands for the installed list and 2 for the CD
    // list.
    activeList = 2;
}

// Searches the drives again after each Retry, so the user can insert the CD while the message is
// open. An empty answer means that there is no CD drive or that the user cancelled; the CD list
// then stays empty.
std::string ProfileDialog::FindCdFolder()
{
    for (;;) {
        bool anyCdDrive = false;
        for (char drive = 'A'; drive <= 'Z'; ++drive) {
            const char root[] = {drive, ':', '\\', '\0'};
            if (DriveType(root) != DRIVE_CDROM)
                continue;
            anyCdDrive = true;
            std::string label;
            // The label only has to contain the expected text, in the same case. A drive whose
            // label cannot be read, for example an empty one, is passed over.
            if (VolumeLabel(root, label) && label.find(kCdLabel) != std::string::npos)
                return std::string(root) + kCdProfileFolder;
        }
        if (!anyCdDrive) {
            Ask(kNoCdDrive, kNoticeCaption, MB_OK | MB_ICONINFORMATION);
            return {};
        }
        if (Ask(kNoSetupCd, kNoticeCaption, MB_RETRYCANCEL | MB_ICONINFORMATION) != IDRETRY)
            return {};
    }
}

void ProfileDialog::FillList(ProfileList& list, const std::string& folder)
{
    if (folder.empty())
        return;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + kProfilePattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // In a do-while loop, continue jumps to the condition, so the search still moves on to the
        // next file.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const UIccProfile profile(folder + found.cFileName);
        // The profile is read in full here. A file that could not be read has no tags, and
        // profiles of another device class, such as monitors, are left out.
        if (profile.tagCount == 0 || profile.DeviceClass() != kPrinterClass)
            continue;
        // With both flags at 0 every colour space passes; with both set nothing would, as the
        // header field holds one colour space.
        if ((rgbOnly && !profile.IsRgb()) || (cmykOnly && !profile.IsCmyk()))
            continue;
        list.box->AddString(EntryText(profile, found.cFileName));
        list.files.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The button follows the list: without entries there is nothing to act on and it is disabled.
void ProfileDialog::SelectFirst(ProfileList& list, TButton* button)
{
    const bool filled = list.box->GetCount() > 0;
    if (filled)
        list.box->SetSelIndex(0);
    button->EnableWindow(filled);
}

void ProfileDialog::ClearLists()
{
    for (ProfileList* list : {&active, &available}) {
        // The box can be cleared only while its window exists; the file names are cleared either
        // way.
        if (list->box->GetHandle())
            list->box->ClearList();
        list->files.clear();
    }
}

// Getting the focus makes this the list that CmInfo describes. The button is only ever enabled
// here; CmRemove disables it when the list runs empty.
void ProfileDialog::ActiveListChosen()
{
    activeList = 1;
    if (active.box->GetSelIndex() >= 0)
        removeButton->EnableWindow(true);
}

void ProfileDialog::AvailableListChosen()
{
    activeList = 2;
    if (available.box->GetSelIndex() >= 0)
        addButton->EnableWindow(true);
}

// Reads the profile again from disk, so the texts shown are those of the file as it is now. If it
// can no longer be read, the message still appears, with the three texts empty.
void ProfileDialog::ShowInfo(const ProfileList& list, const std::string& folder)
{
    const int index = list.box->GetSelIndex();
    if (index < 0 || static_cast<size_t>(index) >= list.files.size() || list.files[index].empty()) {
        Ask(kReadError, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    const std::string path = Upper(folder + list.files[index]);
    const UIccProfile profile(path);
    char text[1024];
    // Longer texts are cut to fit the buffer, with the terminator kept.
    std::snprintf(text, sizeof text, kInfoFormat, path.c_str(), profile.manufacturerText.c_str(),
                  profile.modelText.c_str(), profile.descriptionText.c_str());
    Ask(text, kInfoCaption, MB_OK | MB_ICONINFORMATION);
}

void ProfileDialog::CmInfo()
{
    if (activeList == 1)
        ShowInfo(active, installedFolder);
    else
        ShowInfo(available, cdFolder);
}

// A double click sets activeList as well, so a later click on Info stays with the same list.
void ProfileDialog::ActiveInfo()
{
    activeList = 1;
    ShowInfo(active, installedFolder);
}

void ProfileDialog::AvailableInfo()
{
    activeList = 2;
    ShowInfo(available, cdFolder);
}

void ProfileDialog::CmAdd()
{
    const int index = available.box->GetSelIndex();
    if (index < 0 || static_cast<size_t>(index) >= available.files.size() || available.files[index].empty()) {
        Ask(kReadError, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    const std::string file = available.files[index];
    const std::string entry = available.box->GetString(index);
    // An exact match means the same texts and the same file name. The old entry leaves the box and
    // the vector together, so that the copy is not listed twice.
    const int existing = active.box->FindExactString(entry);
    if (existing >= 0) {
        if (Ask(kOverwriteQuestion, kNoticeCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        active.box->DeleteString(existing);
        active.files.erase(active.files.begin() + existing);
    }
    const std::string target = installedFolder + file;
    // FALSE lets the copy replace a file of the same name in the installed folder.
    if (!CopyFileA((cdFolder + file).c_str(), target.c_str(), FALSE)) {
        Ask(kCopyError, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // Files copied from a CD come read-only, with or without other bits; a
    // read-only copy could not be removed later.
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));

    // Moving on to the next entry lets repeated clicks on Add walk down the list; the last entry
    // stays selected.
    if (index + 1 < available.box->GetCount())
        available.box->SetSelIndex(index + 1);
    const int added = active.box->AddString(entry);
    if (added >= 0) {
        // The box answers the position it chose for the entry, and the name goes to the same
        // position so that both keep matching. The min keeps the insertion point within the
        // vector.
        active.files.insert(active.files.begin() + std::min<size_t>(added, active.files.size()), file);
        active.box->SetSelIndex(added);
    }
    removeButton->EnableWindow(true);
}

void ProfileDialog::CmRemove()
{
    if (active.box->GetCount() <= 0)
        return;
    const int index = active.box->GetSelIndex();
    if (index < 0 || static_cast<size_t>(index) >= active.files.size() || active.files[index].empty()) {
        Ask(kReadError, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    if (Ask(kRemoveQuestion, kNoticeCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The file goes first; if deleting fails, the entry stays in the list, as the file is still
    // there.
    if (!DeleteFileA((installedFolder + active.files[index]).c_str())) {
        Ask(kRemoveError, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    active.box->DeleteString(index);
    active.files.erase(active.files.begin() + index);
    const int count = active.box->GetCount();
    if (count > 0) {
        // Keeps the selection at the same position, or on the new last entry: removing index 3 of
        // 4 leaves 3 entries and selects min(3, 2) = 2, while removing index 1 selects 1 again.
        active.box->SetSelIndex(std::min(index, count - 1));
        return;
    }
    // With no installed profile left, adding is the next possible step, so an entry of the CD list
    // is selected if none is.
    if (available.box->GetCount() > 0 && available.box->GetSelIndex() < 0)
        available.box->SetSelIndex(0);
    addButton->EnableWindow(true);
    removeButton->EnableWindow(false);
}

void ProfileDialog::CmOk()
{
    ClearLists();
    CloseWindow(IDOK);
}
