// The data source's file dialogs: the system's open and save dialogs with a
// child template below their own controls. Load and save of job lists (.TWN)
// with the Append / Overwrite and Current job / All jobs choices, and the
// image file dialog with its JPEG quality and the extension that follows the
// chosen file type.
#pragma once

#include <owl/listbox.h>
#include <owl/opensave.h>

#include <cstdint>
#include <string>

enum FileDialogTemplateId : int {
    kIdFileOpenTemplate = 350,
    kIdFileSaveTemplate = 351,
    kIdFileOptionTemplate = 352,
};

class UFileOpenDialog : public TFileOpenDialog {
public:
    UFileOpenDialog(TWindow* parent, TData& data, TResId templateId = kIdFileOpenTemplate,
                    const char* title = nullptr, TModule* module = nullptr);

    int GetAppend() const { return append; }
    void SetAppend(int value);
    void SetupWindow() override;

    DECLARE_RESPONSE_TABLE(UFileOpenDialog);

private:
    void CmAppend();
    void CmOverwrite();
    void ShowChoice();

    TGroupBox* group;
    TRadioButton* appendButton;
    TRadioButton* overwriteButton;
    int32_t append = 0;
};

class UFileSaveDialog : public TFileSaveDialog {
public:
    UFileSaveDialog(TWindow* parent, TData& data, TResId templateId = kIdFileSaveTemplate,
                    const char* title = nullptr, TModule* module = nullptr);

    int GetAllJobs() const { return allJobs; }
    void SetAllJobs(int value);
    void SetupWindow() override;

    DECLARE_RESPONSE_TABLE(UFileSaveDialog);

private:
    void CmCurrentJob();
    void CmAllJobs();
    void ShowChoice();

    TGroupBox* group;
    TRadioButton* currentJobButton;
    TRadioButton* allJobsButton;
    int32_t allJobs = 1;
};

class UFileOptionDialog : public TFileSaveDialog {
public:
    UFileOptionDialog(TWindow* parent, TData& data, TResId templateId = kIdFileOptionTemplate,
                      const char* title = nullptr, TModule* module = nullptr);

    void SetJpegQuality(int quality);
    int GetJpegQuality() const { return jpegQuality; }
    // 1 keeps the file-type list visible for every host.
    int32_t keepTypeChoice = 0;

    void SetupWindow() override;
    INT_PTR DialogFunction(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DECLARE_RESPONSE_TABLE(UFileOptionDialog);

private:
    static constexpr int kFirstQuality = 3530;
    void CmQuality(UINT id);
    void OnTypeChange();
    void EnableOptions(bool enable);

    TGroupBox* group;
    TRadioButton* qualityButtons[5];
    TStatic* qualityTexts[3];
    int32_t jpegQuality = 0;
    int32_t optionsEnabled = 0;
};

// The file-type text the JPEG options belong to.
inline constexpr char kJpegFileType[] = "JPEG (*.JPG)";

// The file name after a change of file type: the last path component cut at
// its first "." with the extension of the type text appended ("JPEG (*.JPG)"
// gives ".JPG"); an empty name stays empty.
std::string RenameForFileType(const std::string& fileName, const std::string& typeText);

// The main frame's Load and Save As of job lists: true after OK with the path
// and the choice; Cancel leaves the arguments as they were.
bool AskJobListToLoad(HWND owner, std::string& path, bool& append);
bool AskJobListToSave(HWND owner, std::string& path, bool& allJobs);

// The proof window's Save: the caller's filter and data, default extension
// "BMP", the type list kept for every host. IDOK with the path in data and
// the quality chosen; the quality given is clamped to 1..5 first.
int AskProofImageFile(HWND owner, TOpenSaveDialog::TData& data, int& jpegQuality);
