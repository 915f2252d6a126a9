// The enhancement dialog: the preview inside the current job's frame as
// Original, Sample 1 and Sample 2, and five pages below them that edit the
// chosen sample's tone settings; OK makes the chosen sample the current job.
#pragma once

#include "dlghistogram.h"
#include "enhance_ids.h"
#include "enhance_page.h"
#include "udialog.h"
#include "uwndview.h"

#include "jobs/scan_job.h"
#include "tone/histogram.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UImage;
class UTabControl;

// The view of the Original; the samples borrow its image, zoom and scroll
// position with their own tables.
class UWndSampleView : public UWndView {
public:
    explicit UWndSampleView(TWindow* parent);

    void MouseMove(UINT keys, const TPoint& point) override;
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);

    // The part of the image visible in the view, into the destination.
    void DrawInto(HDC dc, const RECT& destination);
    // The pixel under a view point, 0x00BBGGRR; white and false outside the
    // image area or without pixels.
    bool ColorAt(const TPoint& viewPoint, uint32_t& colour);

    DECLARE_RESPONSE_TABLE(UWndSampleView);
};

class UDlgEnhance : public UDialog, public UEnhancePageOwner {
public:
    enum Tab : int32_t { kTabLevels = 0, kTabCurves, kTabNeutralize, kTabAdjust, kTabBalance };
    static constexpr UINT kPreviewTimer = 100;
    static constexpr UINT kPreviewTimerMs = 1000;

    UDlgEnhance(TWindow* parent, TResId resId = IDD_ENHANCE, TModule* module = nullptr);
    ~UDlgEnhance() override;

    void SetApplyToPreview(int32_t on);

    void SetupWindow() override;
    void UpdateSamples(int32_t allSamples) override;
    void StartPicker() override;
    void LoadPages(const UScanJob& job);
    void StorePages(UScanJob& job);
    void DrawSample(HDC dc, int index, bool apply);
    void DrawSampleFrame(HDC dc, const RECT& rect, bool selected);
    void SelectSample(int index);
    void RestartPreviewTimer();

    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    void EvRButtonDown(UINT keys, const TPoint& point);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void CmOk();
    void CmHistogram();
    void CmReset();
    void CmHelp();
    void CmCancel();
    void CmZoomIn();
    void CmZoomOut();
    void CmApplyToPreview();
    void TabSelChange();
    void EvPaint() override;
    void EvTimer(UINT id);

    // The image the view shows for a job: the preview, or its cut-out of
    // the job's turned frame (or for matching), with its image area.
    void CutOutFrame(const UScanJob& job);
    // Histograms of a job over the source image, as the levels page (forPage)
    // or the histogram dialog takes them: one for a single-channel job, else
    // gray, red, green, blue. Cleared without pixels or frame.
    void ComputeHistograms(const UScanJob& job, bool forPage, UHistogram (&out)[4]);

    std::unique_ptr<UImage> frameImage;
    std::unique_ptr<UImage> unmatchedFrameImage;
    UTabControl* tabs = nullptr;
    int32_t currentSample = 1;
    int32_t sampleCount = 3;
    int32_t zoom = 100;
    int32_t zoomMax = 2000;
    int32_t zoomMin = 100;
    int32_t zoomStep = 100;
    UWndSampleView* sampleView = nullptr;
    UScanJob sampleJobs[3];
    RECT sampleRects[3] = {};
    int32_t singleChannel = 0;
    int32_t applyToPreview = 1;
    TCheckBox* applyCheckBox;
    int32_t matchOnDraw = 0;
    UDlgHistogram* histogramDialog = nullptr;
    int32_t startPage = 0;
    UDialog* pages[5] = {};
    int32_t pageCount = 5;
    TButton* zoomInButton = nullptr;
    TButton* zoomOutButton = nullptr;
    int32_t ready = 0;
    int32_t timerBusy = 0;
    int32_t picking = 0;
    int32_t pickButtonDown = 0;
    int32_t picked = 0;
    uint32_t savedPickColor = 0;
    // The neutralize triple when picking started: its colour alone does not
    // always give it back.
    UAdjust2 savedPickValues;

    // Makes the page objects of tabs 1-4; CreateEnhancePage unless a test
    // puts in its own.
    std::function<UDialog*(int32_t tab, TWindow* parent)> makePage;
    // The zooms the view passed through on the last "+" or "-".
    std::vector<int32_t> lastZoomSteps;

    DECLARE_RESPONSE_TABLE(UDlgEnhance);

private:
    UEnhanceLevelPage* LevelPage() const;
    UEnhanceCurvePage* CurvePage() const;
    UEnhanceBalancePage* BalancePage() const;
    UEnhanceAdjustPage* AdjustPage(int tab) const;
    UEnhanceNeutralizePicker* Picker() const;
    UImage* SourceImage(bool forHistograms) const;
    // The base table of a matched drawing: inverted for an inverted job,
    // then through the scanner's default gamma.
    void ComposeMatchBase(const UScanJob& job, ULookupTable& table) const;
    void RefreshPreview();
    void RedrawSample(int index, bool apply);
    void EnableZoomButtons(int32_t newZoom);
    bool ReadPick(const TPoint& point);
    void EndPicking(bool restore);
    int SampleAt(const TPoint& point) const;
    void CloseHistogramDialog();

    UImage* image = nullptr;  // what the view shows: frameImage or the preview
    TRect imageArea;
};

// The tab position of the page that each enhancement command opens first;
// 1881 and other codes keep the levels page.
int32_t EnhanceStartPage(int32_t command);
