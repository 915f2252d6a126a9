// A main frame for the tool windows' tests: it keeps a job list, the preview
// area, the current tool and the scanner's areas, records every command the
// windows dispatch, and applies the frame commands to its jobs at once as
// the dispatcher does (new frame 1221, frame 1226, angle 1228, job 3200).
#pragma once

#include "jobs/job_manager.h"
#include "mainframe_services.h"

#include <memory>
#include <string>
#include <vector>

class URecordingMainFrame : public UDialogMainFrame {
public:
    URecordingMainFrame() { previous = SetDialogMainFrame(this); }
    ~URecordingMainFrame() override { SetDialogMainFrame(previous); }

    UJobManager jobs;
    UDispatchLog log;
    TRect previewRect{0, 0, 0, 0};
    int32_t currentTool = 1820;
    TRect bed{0, 0, 0, 0};
    TRect lens{0, 0, 0, 0};
    HMENU mainMenu = nullptr;
    HFONT font = nullptr;
    UTooltip* tooltip = nullptr;
    int menuChecks = 0;
    // The information window's readouts.
    struct Position {
        float x, y;
        bool whole;
    };
    std::vector<Position> positions;
    int gridColumns = 0, gridRows = 0;
    std::vector<COLORREF> micro;
    std::vector<int> pixelValues;

    // A job with a frame and angle, added to the list; the first becomes current.
    UScanJob* AddJob(const TRect& frame, float angle = 0.0f, int32_t mode = -1)
    {
        auto* job = new UScanJob();
        if (mode >= 0)
            job->ScanMode = mode;
        job->ScanRect = frame;
        job->Rotation = angle;
        UScanJob* current = jobs.GetCurrentJob();
        jobs.AddJob(job);
        if (current)
            jobs.SetCurrent(current);
        return job;
    }

    LRESULT Dispatch(const UDispatchedCommand& command) override
    {
        log.push_back(command);
        RecordDispatched(command);
        UScanJob* current = jobs.GetCurrentJob();
        switch (command.id) {
        case 1221: {
            auto* job = new UScanJob(*current);
            job->ScanRect = command.rect;
            job->Rotation = 0.0f;
            jobs.AddJob(job);
            jobs.SetCurrent(job);
            break;
        }
        case 1226: current->ScanRect = command.rect; break;
        case 1228: current->Rotation = command.angle; break;
        case 3200: jobs.SelectByIndex(command.value); break;
        default: break;
        }
        return 0;
    }

    UJobManager* GetJobManager() override { return &jobs; }
    TRect GetPreviewRect() override { return previewRect; }
    void SetPreviewRect(const TRect& rect) override { previewRect = rect; }
    int32_t GetCurrentTool() override { return currentTool; }
    HMENU GetMainMenu() override { return mainMenu; }
    UTooltip* GetTooltip() override { return tooltip; }
    HFONT GetInterfaceFont() override { return font; }
    void UpdateWindowMenuChecks() override { ++menuChecks; }
    TRect GetScanAreaIn1200(int source, bool alternativeLens) override { return alternativeLens ? lens : bed; }
    bool HasAlternativeLens() override { return !lens.IsEmpty(); }
    void ShowCursorPosition(float x, float y, bool whole) override { positions.push_back({x, y, whole}); }
    bool GetMicroGridSize(int& columns, int& rows) override
    {
        columns = gridColumns;
        rows = gridRows;
        return columns > 0;
    }
    void SetMicroColors(const COLORREF* colours, int columns, int rows) override
    {
        micro.assign(colours, colours + columns * rows);
    }
    void FormatPixelValues(int r, int g, int b, int ra, int ga, int ba) override { pixelValues = {r, g, b, ra, ga, ba}; }

private:
    UDialogMainFrame* previous = nullptr;
};

// A menu bar shaped like the main menu: the Unit pop-up is the thirteenth
// item of the first pop-up, the Windows menu the fifth pop-up.
// GCC 12 reports a false overlap in the standard library's inlined string
// concatenation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
inline HMENU MainMenuLike()
{
    HMENU bar = CreateMenu();
    HMENU setting = CreatePopupMenu();
    for (int i = 0; i < 12; ++i)
        AppendMenuA(setting, MF_STRING, 1100 + i, ("Setting item " + std::to_string(i)).c_str());
    HMENU unit = CreatePopupMenu();
    const char* units[] = {"inch", "cm", "mm", "pixel", "pica", "point"};
    for (int i = 0; i < 6; ++i)
        AppendMenuA(unit, MF_STRING, 1031 + i, units[i]);
    AppendMenuA(setting, MF_POPUP, reinterpret_cast<UINT_PTR>(unit), "Unit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(setting), "&Setting");
    for (int i = 1; i < 4; ++i)
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "Other");
    HMENU windows = CreatePopupMenu();
    const struct {
        int id;
        const char* text;
    } items[] = {{2074, "Show Scanner Control"}, {2075, "Show Scan Job List"}, {2076, "Show Information"},
                 {2078, "Scanner Control"},      {2079, "Scan Job List"},      {2081, "Normal Size"},
                 {2082, "Maximum Size"}};
    for (auto item : items)
        AppendMenuA(windows, MF_STRING, item.id, item.text);
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(windows), "&Windows");
    return bar;
}
#pragma GCC diagnostic pop
