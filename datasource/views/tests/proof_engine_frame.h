// A main frame for the proof with the real scan engine: the proof's scans go
// to a scan manager of its own; the save dialog answers with a set path.
#pragma once

#include "engine/scan_manager.h"
#include "recording_frame.h"

#include <string>

class ProofEngineFrame : public URecordingMainFrame {
public:
    bool RunScanningJob(const UScanningJob& job, const std::string& path, bool toImageFile) override
    {
        manager.AddJob(new UScanningJob(job), true);
        return toImageFile ? manager.ScanJobToFile(path) != 0 : manager.ScanToRawTempFile(path) != 0;
    }
    void EndScan() override { manager.EndScan(); }
    bool AskFileOptions(HWND, UFileOptionRequest& request) override
    {
        request.path = savePath;
        request.filterIndex = saveFilter;
        return true;
    }

    UScanManager manager;
    std::string savePath;
    int saveFilter = 1;
};
