// The job list tool window: every job of the job manager as a thumbnail in
// a scrolling strip, the Multiple Scan / Batch Scan choice, the job total,
// the Scan To File box, the duplicate, file options, information and delete
// buttons, and the current job's output path. It decides nothing: every
// click becomes a command for the main frame's dispatcher.
#pragma once

#include <owl/framewin.h>

#include <cstdint>
#include <string>

class UButton;
class UJobManager;
class UScanJob;
class UStatic;
class UWndList;
class UWndThumbnail;

// Resources of the window.
constexpr int kJobListTemplateId = 301;
constexpr int kJobListIconId = 113;

class UWndJobList : public TFrameWindow {
public:
    // Control ids.
    enum : int32_t {
        kMultipleScan = 1970,
        kBatchScan = 1971,
        kScanToFile = 2046,
        kJobDelete = 1222,
        kJobDuplicate = 1223,
        kJobFileOptions = 1224,
        kJobInfo = 1225,
        kPathText = 3202,
        kTotalText = 3208,
        kStrip = 3200,
    };

    UWndJobList(TWindow* parent, const char* caption);
    ~UWndJobList() override;

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    bool EvEraseBkgnd(HDC dc) override;
    void EvKeyDown(UINT key, UINT repeatCount, UINT flags);

    void SetScanType(int32_t scanType);
    void SetScanToFile(int32_t flag);
    UWndThumbnail* FindThumbnail(const UScanJob* job) const;
    void AddJob(UScanJob* job);
    void LoadJobs(UJobManager& jobs);
    void RemoveJob(UScanJob* job);
    void Clear();
    void SelectJob(UScanJob* job);
    void RefreshJob(UScanJob* job, bool showPath, bool erase);
    void RefreshAll(bool erase);
    void ShowPath(const std::string& text);
    void ShowTotal(int count);

    TRect separators[3];
    int32_t scanTypeCount = 2;
    UButton* scanTypeButtons[2] = {};
    UButton* scanToFileButton = nullptr;
    int32_t jobButtonCount = 4;
    UButton* jobButtons[4] = {};
    UStatic* pathText = nullptr;
    UStatic* totalText = nullptr;
    UWndList* strip = nullptr;

    DECLARE_RESPONSE_TABLE(UWndJobList);
};
