// The printer-profile manager (dialog 380): the printer profiles installed in
// the colour engine's profile folder and those offered on the setup CD;
// shows a profile's texts, copies one from the CD and removes one.
#pragma once

#include <owl/controls.h>
#include <owl/dialog.h>
#include <owl/listbox.h>

#include <cstdint>
#include <string>
#include <vector>

class UIccProfile;

enum : int { kIdProfileDialog = 380 };

// How the dialog sees the drives; tests put in drives of their own. A null
// member uses the system's answer.
struct CdDriveProbe {
    UINT (*driveType)(const char* root) = nullptr;
    bool (*volumeLabel)(const char* root, std::string& label) = nullptr;
};
// Answers the probe in place before.
CdDriveProbe SetCdDriveProbe(const CdDriveProbe& probe);

class ProfileDialog : public TDialog {
public:
    ProfileDialog(TWindow* parent, TResId resId = kIdProfileDialog, TModule* module = nullptr);

    void SetupWindow() override;

    // The entry of a profile read from `path`.
    static std::string EntryText(const UIccProfile& profile, const std::string& fileName);

    const std::string& GetCdFolder() const { return cdFolder; }
    const std::string& GetInstalledFolder() const { return installedFolder; }

    DECLARE_RESPONSE_TABLE(ProfileDialog);

private:
    struct ProfileList {
        TListBox* box;
        std::vector<std::string> files;  // the file of each entry, in list order
    };

    void CmOk();
    void CmAdd();
    void CmRemove();
    void CmInfo();
    void ActiveListChosen();
    void AvailableListChosen();
    void ActiveInfo();
    void AvailableInfo();

    std::string FindCdFolder();
    void FillList(ProfileList& list, const std::string& folder);
    void SelectFirst(ProfileList& list, TButton* button);
    void ShowInfo(const ProfileList& list, const std::string& folder);
    void ClearLists();
    int Ask(const char* text, const char* caption, UINT flags);

    TButton* addButton;
    TButton* removeButton;
    TButton* infoButton;
    ProfileList active;
    ProfileList available;
    TButton* okButton;
    int32_t activeList = 2;
    std::string cdFolder;
    std::string installedFolder;
    int32_t rgbOnly = 0;
    int32_t cmykOnly = 0;
};
