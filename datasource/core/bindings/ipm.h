// The outside image-processing program IPM.EXE: where it is installed and
// its folders are, whether it runs, starting it, its parameter file, the
// query function it hands over when it is the TWAIN host itself, and the
// wait for its result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class UImageList;

// Localised texts of the program binding.
enum IpmTextId : int {
    kTextScanStatusProcessing = 21063,
    kTextLaunchIpm = 24831,
    kTextIpmImagePoor = 24833,
};

// The progress box as the launch and the result wait use it (the modeless
// status box of the dialogs).
class IpmStatusBox {
public:
    virtual ~IpmStatusBox() = default;
    virtual void ShowStatus(bool show) = 0;
    virtual bool IsShown() const = 0;
    virtual void SetText(const char* text) = 0;
    virtual void SetTextById(int textId) = 0;
    virtual void SetProgress(int percent, bool showText) = 0;
    virtual void BringToTop() = 0;
    // Dispatches the waiting messages; answers the abort flag.
    virtual bool PumpMessages() = 0;
};

// Makes the launch's progress box; until one is set the launch shows none.
using IpmStatusBoxFactory = std::unique_ptr<IpmStatusBox> (*)(bool showProgressBar, bool hideAbort);
void SetIpmStatusBoxFactory(IpmStatusBoxFactory factory);

// The TWAIN host's kind (1: the program itself); until set, 4 (any other).
using IpmHostKindQuery = int (*)();
void SetIpmHostKindQuery(IpmHostKindQuery query);
inline constexpr int kHostKindProcessingKit = 1;

// The host's query function: code and answer slot; non-zero when answered.
using IpmHostQuery = int16_t(WINAPI*)(int16_t code, void** answer);

class UIpm {
public:
    UIpm() = default;
    virtual ~UIpm() = default;

    bool IsInstalled() const;
    std::string GetProgramFolder() const;
    bool IsRunning() const;
    bool Launch() const;
    float GetVersion() const;

    std::string GetTempFolder() const;
    std::string GetOutputFolder() const;
    std::string GetResultFilePath() const;
    std::string GetSettingsFolder() const;
    bool HasResultFile() const;
    std::string ReadCurParam(const char* key) const;

    void SetHostCallback(IpmHostQuery query);
    int16_t GetHostMode() const;
    int32_t GetHostVersion() const;
    int SendImageList(UImageList& list) const;
};

// How the wait for the program's result ended.
enum class IpmWaitResult { Complete, Aborted, SetAside };

// Waits, without time limit, until the result TIFF is complete (it exists
// and can be opened exclusively), the program has set the input aside, or
// the user aborts through the box. A set-aside image shows message 24833.
IpmWaitResult WaitForProcessorResult(IpmStatusBox& box, const std::string& resultTiff);
