// What the windows, controls and dialogs of the data source use of its main
// frame. There is none until the main frame installs itself; every operation
// then answers as it would without a main frame, and so does an operation an
// installed object leaves to this base.
#pragma once

#include <owl/geometry.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class UImage;
class ULookupTable;
class UScanJob;
class UJobManager;
class UTooltip;
class UScanningJob;
class UWndProof;

// The save dialog with the JPEG quality choice: filter entries as
// "text|pattern|" pairs; filterIndex 1-based in and out; path out.
struct UFileOptionRequest {
    std::string filter;
    int filterIndex = 1;
    std::string initialFolder;
    std::string fileName;
    std::string defaultExtension;
    int jpegQuality = 1;
    bool keepTypeChoice = false;
    std::string path;
};

// A command the windows hand to the main frame's dispatcher, as one record
// whatever its kind; the one place where tests see what a window sent.
struct UDispatchedCommand {
    enum Kind : int32_t { kPlain, kRect, kValue, kAngle, kRecord };
    Kind kind = kPlain;
    int32_t id = 0;
    TRect rect;
    int32_t value = 0;
    float angle = 0.0f;
    std::vector<int32_t> record;
    bool operator==(const UDispatchedCommand&) const = default;

    static UDispatchedCommand Plain(int32_t id) { return {kPlain, id, {}, 0, 0.0f, {}}; }
    static UDispatchedCommand Rect(int32_t id, const TRect& rect) { return {kRect, id, rect, 0, 0.0f, {}}; }
    static UDispatchedCommand Value(int32_t id, int32_t value) { return {kValue, id, {}, value, 0.0f, {}}; }
    static UDispatchedCommand Angle(int32_t id, float angle) { return {kAngle, id, {}, 0, angle, {}}; }
    static UDispatchedCommand Record(int32_t id, const int32_t* values, int count)
    {
        return {kRecord, id, {}, 0, 0.0f, std::vector<int32_t>(values, values + count)};
    }
};
using UDispatchLog = std::vector<UDispatchedCommand>;
// Every dispatched command is appended to the installed log (null: none);
// answers the one installed before.
UDispatchLog* SetDispatchLog(UDispatchLog* log);
void RecordDispatched(const UDispatchedCommand& command);
// While a log is installed the main frame records its commands and runs none
// of them, so that a window's test sees only what the window sent.
bool IsDispatchLogInstalled();

class UDialogMainFrame {
public:
    virtual ~UDialogMainFrame() = default;
    // Null when the main frame has no interface font.
    virtual HFONT GetInterfaceFont() { return nullptr; }
    // Null when the main frame has no preview window.
    virtual HWND GetPreviewWindow() { return nullptr; }
    // The scanner takes its transparencies on film holders.
    virtual bool UsesFilmHolder() { return false; }
    // The owner of the data source's dialogs; null without a main frame.
    virtual HWND GetDialogParent() { return nullptr; }
    // The settings file: velora32.ini in the Windows folder.
    virtual std::string GetSettingsFile();
    // Colour-matches packed red, green, blue bytes in place for the job's
    // settings; false, bytes unchanged, when nothing was matched.
    virtual bool ColorMatchBuffer(uint8_t* bytes, uint32_t count, const UScanJob* job) { return false; }
    // The largest preview resolution for the preview area.
    virtual int GetMaxPreviewDpi() { return 100; }

    // --- The command dispatcher: each form makes one record for Dispatch,
    // which answers 0 (not handled) without a main frame.
    LRESULT DispatchCommand(int32_t id);
    LRESULT DispatchRectCommand(int32_t id, const TRect& rect);
    LRESULT DispatchValueCommand(int32_t id, int32_t value);
    LRESULT DispatchAngleCommand(int32_t id, float angle);
    LRESULT DispatchRecordCommand(int32_t id, const int32_t* record, int count);
    virtual LRESULT Dispatch(const UDispatchedCommand& command);

    // --- What the preview pane reads of the main frame.
    virtual UJobManager* GetJobManager() { return nullptr; }
    // The current scan job (the job manager's); null without one.
    virtual UScanJob* GetCurrentJob();
    // The preview area in 1/1200 inch.
    virtual TRect GetPreviewRect() { return {}; }
    virtual void SetPreviewRect(const TRect& rect) {}
    virtual int32_t GetCurrentTool() { return 0; }
    virtual UTooltip* GetTooltip() { return nullptr; }
    virtual HMENU GetMainMenu() { return nullptr; }
    virtual void UpdateWindowMenuChecks() {}
    // The scanner's scan area of a source in 1/1200 inch; empty without one.
    virtual TRect GetScanAreaIn1200(int source, bool alternativeLens) { return {}; }
    virtual bool HasAlternativeLens() { return false; }
    // The information window's readouts; nothing without the window.
    virtual void ShowCursorPosition(float x, float y, bool whole) {}
    virtual bool GetMicroGridSize(int& columns, int& rows) { return false; }
    virtual void SetMicroColors(const COLORREF* colours, int columns, int rows) {}
    virtual void FormatPixelValues(int red, int green, int blue, int redAfter, int greenAfter, int blueAfter) {}
    // The preview scan, or its colour-matched copy; null when there is none.
    virtual UImage* GetPreviewImage(bool matched) { return nullptr; }
    // The display tables of a job; true for a line-art job (false without
    // a main frame).
    virtual bool BuildDisplayTables(const UScanJob& job, ULookupTable& red, ULookupTable& green, ULookupTable& blue,
                                    bool withMonitorGamma, bool composeReference, bool noInvert)
    {
        return false;
    }
    // Puts the information window's colour transform back in force after
    // another was built; 0 outside colour matching or without the window.
    virtual int UpdateColorTransform() { return 0; }

    // --- The preview, the job list and the control mode as windows and
    // dialogs drive them; nothing happens without a main frame.
    // 1940 tone settings, 1941 outside kit, 1942 colour matching.
    virtual int GetControlMode() { return 1940; }
    // Gives the pane its image again (the matched copy in mode 1942).
    virtual void UpdatePreviewImage(bool force) {}
    // Gives the pane the current job's display tables.
    virtual void UpdatePreviewTables() {}
    // Rebuilds the colour-matched preview when its settings changed (or when
    // forced); true when a new copy was made.
    virtual bool ApplyColorMatchToPreview(bool force) { return false; }
    // Repaints a job's thumbnail in the job list, with its path when asked.
    virtual void RefreshJob(UScanJob* job, bool showPath, bool erase) {}

    // --- The preview window and its scaling panel.
    // The smallest size the preview window may be dragged to.
    virtual SIZE GetDefaultPreviewSize() { return {360, 470}; }
    // The scaling panel's unit command (2030-2036) of the settings.
    virtual int32_t GetScaleUnit() { return 2036; }
    virtual int32_t GetPreviewDpi() { return 100; }
    virtual void SetPreviewDpi(int32_t dpi) {}
    // The scanner's largest resolution with the normal lens; 0 when unknown.
    virtual int32_t GetMaxResolution() { return 0; }
    virtual int32_t GetScannerModelId() { return 0; }
    virtual bool IsNetworkMode() { return false; }
    // Replaces the texts of a menu and its pop-ups by the localised ones.
    virtual void LocalizeMenu(HMENU menu) {}
    // --- What the job thumbnails read of the main frame.
    // Two jobs differ in a setting that changes colour matching.
    virtual bool JobColorSettingsDiffer(const UScanJob& a, const UScanJob& b) { return false; }
    // The scanner's default gamma of a source; 1.0 without a scanner.
    virtual float GetScannerDefaultGamma(int source) { return 1.0f; }
    // --- What the enhancement dialog and its owner use of the main frame.
    // The ApplyToPreview setting.
    virtual int32_t GetApplyToPreview() { return 1; }
    virtual void SetApplyToPreview(int32_t on) {}
    // Composes a channel's monitor gamma (0-2; above 2 the mean of red,
    // green and blue) into a 256-entry table; nothing without a main frame.
    virtual void ApplyMonitorGamma(int channel, ULookupTable& table) {}
    // The colour-matching transform for a job (and the monitor for display);
    // false when none was made.
    virtual bool SetupColorTransform(const UScanJob& job, bool forDisplay) { return false; }
    // Brings menus, panel, preview, information window and job list in step
    // with the current job (jobOnly: leaves out what depends on settings).
    virtual void RefreshControls(bool jobOnly) {}
    // --- What the proof window uses of the main frame; nothing is done
    // without one.
    virtual void EnableToolWindows(bool enable) {}
    // Colour-matches an image in place for the job; false when not matched.
    virtual bool ColorMatchImage(UImage& image, const UScanJob* job, bool withBox) { return false; }
    // The outside kit's turn (rect: in the area, out the kit's answer) and
    // correction of an image in place; false when the kit failed.
    virtual bool KitRotateImage(UImage& image, float angle, RECT& rect) { return false; }
    virtual bool KitProcessImage(UImage& image, void* toneTables, int flag) { return false; }
    // Runs one scanning job, queued at the front and made current, into a
    // raw file or (toImageFile) an image file; EndScan ends the scan (and
    // deletes the engine's temporary files) once its result is read.
    virtual bool RunScanningJob(const UScanningJob& job, const std::string& path, bool toImageFile)
    {
        return false;
    }
    virtual void EndScan() {}
    // The save dialog with JPEG options; false on Cancel.
    virtual bool AskFileOptions(HWND owner, UFileOptionRequest& request) { return false; }
    // A proof window going away: the main frame drops its pointer to it.
    virtual void ForgetProofWindow(UWndProof* window) {}
};

// Whether a scan mode (with more bits or not) allows an output file format:
// 0 BMP, 1 TIF, 2 PCX, 3 PSD, 4 TGA, 5 JPG.
bool IsFileFormatAllowed(int32_t scanMode, int format, bool moreBits);

// Installs the main frame (null: none); answers the one installed before.
UDialogMainFrame* SetDialogMainFrame(UDialogMainFrame* mainFrame);
// The installed main frame, or null.
UDialogMainFrame* GetDialogMainFrame();
// The installed main frame, or one that answers as without a main frame.
UDialogMainFrame& MainFrameServices();
