// A main frame for the tool windows' tests: it keeps a job list, the preview
// area, the current tool and the scanner's areas, records every command the
// windows dispatch, and applies the frame commands to its jobs at once as
// the dispatcher does (new frame 1221, frame 1226, angle 1228, job 3200).
#pragma once

#include "jobs/job_manager.h"
#include "mainframe_services.h"

#include <memory>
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
