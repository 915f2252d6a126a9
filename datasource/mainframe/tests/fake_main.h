// Test doubles for the main frame's seams: a scanner whose answers a test
// sets, an engine that records what it is asked, and dialogs that answer
// what the test says and count how often they were run.
#pragma once

#include "main_services.h"

#include <owl/window.h>
#include "jobs/job_manager.h"

#include <map>
#include <string>
#include <vector>

// Stands in for the scanner, the scan engine and the dialogs behind the main frame, so that a test
// can script their answers and afterwards read back what was asked of them. Each double works on a
// plain state struct through a reference, so a second scanner or engine carries on with the same
// settings and counters. The factory owns the three states, registers itself as the main factory
// when built and clears that registration when destroyed. Objects it hands out must not outlive
// it, since their references point into it.
struct FakeScannerState {
    bool driverLoaded = true;
    std::string driverPath = "C:\\windows\\KEMRA32.DLL";
    int failOpens = 0;  // opens that fail before one succeeds; -1 never opens
    int opens = 0;
    bool opened = false;
    int closes = 0;
    bool sti = false;
    std::vector<std::string> devices;
    std::string deviceName;
    TRect area{0, 0, 10200, 14040};
    TRect transparencyArea{1200, 1200, 7200, 10800};
    int model = 35;
    bool altLens = false;
    TRect highPowerArea;  // empty: the lens sees the whole area
    int optical = 1200;
    int opticalY = 1200;
    int opticalAlt = 1200;
    bool focus = false;
    bool negativeHolder = false;
    bool stripHolder = false;
    bool filmHolder = false;
    bool transparencyUnit = false;
    bool handlesDeviceChange = false;
    bool ready = true;
    bool lampControl = true;
    bool feeder = true;
    std::string deviceId;
    bool network = false;
    float defaultGamma = 1.0f;
    int maxResolution = 9600;
    std::string displayName;
    std::string vendor, product, firmware, driverVersion, transport;
    bool onePass = true;
    int baseResolution = 0;
    bool moreBits = false;
};

// Getters read the state at the moment of the call, so a test can change an answer while a scanner
// made earlier is still in use.
class FakeScanner : public UMainScanner {
public:
    explicit FakeScanner(FakeScannerState& state) : s(state) {}
    void SetNetworkMode(bool network) override { s.network = network; }
    bool IsDriverLoaded() override { return s.driverLoaded; }
    std::string GetDriverLibraryPath() override { return s.driverPath; }
    bool ConnectNetwork(const char*) override { return true; }
    bool Open() override
    {
        // The count goes up before the comparison and is not reset by a success or by Close. With
        // failOpens 2, opens 1 and 2 fail and the third and later ones succeed; with -1 the first
        // half of the test is false every time.
        ++s.opens;
        s.opened = s.failOpens >= 0 && s.opens > s.failOpens;
        return s.opened;
    }
    void Close() override
    {
        ++s.closes;
        s.opened = false;
    }
    bool IsOpened() override { return s.opened; }
    bool IsStiInterface() override { return s.sti; }
    bool EnumerateDevices(std::vector<ScannerDevice>& devices) override
    {
        // The caller's list is replaced, not extended, and an empty result returns false. A state
        // entry "A" comes out as the pair "Scanner A" and "A".
        devices.clear();
        for (const std::string& name : s.devices)
            devices.push_back({"Scanner " + name, name});
        return !devices.empty();
    }
    void SetDeviceName(const char* name) override { s.deviceName = name; }
    bool WaitReady(int, int, bool) override { return s.ready; }
    TRect GetScanAreaIn1200(int source, bool alternativeLens) override
    {
        // The lens is decided before the source: if the alternative lens is asked for, present and
        // has a non-empty area, that area is returned even for source 2. Otherwise source 2 gets
        // the transparency area and other sources the normal one.
        if (alternativeLens && s.altLens && !s.highPowerArea.IsEmpty())
            return s.highPowerArea;
        return source == 2 ? s.transparencyArea : s.area;
    }
    int GetModelId() override { return s.model; }
    bool HasAlternativeLens() override { return s.altLens; }
    // Asking for the alternative lens on a scanner without one gives the normal value. With the
    // lens present, both axes answer opticalAlt, so X and Y can differ only for the normal lens.
    int GetOpticalResolutionX(bool alt) override { return alt && s.altLens ? s.opticalAlt : s.optical; }
    int GetOpticalResolutionY(bool alt) override { return alt && s.altLens ? s.opticalAlt : s.opticalY; }
    bool HasFocusControl() override { return s.focus; }
    bool SupportsNegativeFilmHolder() override { return s.negativeHolder; }
    bool SupportsStripHolder() override { return s.stripHolder; }
    bool UsesFilmHolder() override { return s.filmHolder; }
    bool IsTransparencyUnitInstalled() override { return s.transparencyUnit; }
    bool HandlesDeviceChange() override { return s.handlesDeviceChange; }
    bool GetDeviceIdText(std::string& text) override
    {
        // The caller's text is overwritten even when the id is empty and the result is false.
        text = s.deviceId;
        return !text.empty();
    }
    bool SupportsMoreBits() override { return s.moreBits; }
    void GetDefaultLevels(int, int& highlight, int& shadow, int& gamma100) override
    {
        highlight = 255;
        shadow = 0;
        gamma100 = 100;
    }
    int GetDefaultLineartBrightness() override { return 0; }
    float GetDefaultGamma(int) override { return s.defaultGamma; }
    // An identity curve: each level maps to itself, so tone correction leaves values unchanged.
    int GetToneCurveValue(int level, int) override { return level; }
    UDsScanner* ForTwain() override { return nullptr; }
    int GetMaxResolution(bool) override { return s.maxResolution; }
    bool HasLampDensityControl() override { return s.lampControl; }
    bool HasDocumentFeeder() override { return s.feeder; }
    std::string GetDisplayName() override { return s.displayName; }
    std::string GetVendorText() override { return s.vendor; }
    std::string GetProductText() override { return s.product; }
    std::string GetFirmwareText() override { return s.firmware; }
    std::string GetDriverVersionText() override { return s.driverVersion; }
    std::string GetTransportText() override { return s.transport; }
    bool IsOnePassColor() override { return s.onePass; }
    int GetBaseResolution() override { return s.baseResolution; }

private:
    FakeScannerState& s;
};

// Kept apart from the engine so that a test can still inspect the records after the engine object
// is gone.
struct FakeEngineState {
    // Path, name and flags are copied when the job is queued, so later edits to the job do not
    // show here. The source pointer refers to the caller's job and does not own it.
    struct Copy {
        UScanJob* source;
        bool toFile;
        std::string path;
        std::string name;
        bool forProcessor = false;
        int32_t original = 0;
    };
    std::vector<Copy> queue;
    std::vector<std::string> written;
    std::vector<std::string> processorInputs;  // input path of each processor write
    bool queueOk = true;
    // Compared with the number of writes that succeeded. With 1, the first write works and the
    // second fails; a retry fails too, because a failed write adds nothing to the list. The
    // default -1 never matches.
    int failFileAt = -1;  // index among file writes that fails
    int endScans = 0;
    int engines = 0;
};

class FakeEngine : public UMainScanEngine {
public:
    explicit FakeEngine(FakeEngineState& state) : s(state) { ++s.engines; }
    bool QueueJobs(UJobManager& jobs, bool forProcessor) override
    {
        // Cleared before the refusal below, so a failed call leaves an empty queue and not the
        // jobs of an earlier scan.
        s.queue.clear();
        if (!s.queueOk)
            return false;
        // The first pass takes the jobs that scan to file, the second the rest, each in list
        // order. Jobs A (no file), B (file), C (no file), D (file) are queued as B, D, A, C.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < jobs.Count(); ++i) {
                UScanJob* job = jobs.JobAt(i);
                if ((job->ScanToFile != 0) == (pass == 0))
                    s.queue.push_back({job, job->ScanToFile != 0, job->JobPath, job->JobName, forProcessor,
                                       job->Original});
            }
        }
        return true;
    }
    bool GetCurrentJob(QueuedJobInfo& info) override
    {
        if (s.queue.empty())
            return false;
        Fill(s.queue.front(), info);
        return true;
    }
    bool SelectFirstFileJob(QueuedJobInfo& info) override
    {
        for (size_t i = 0; i < s.queue.size(); ++i) {
            if (s.queue[i].toFile) {
                // Remembers which entry the next write removes. The write methods do not search
                // for themselves, so a file job must be selected before each write.
                current = i;
                Fill(s.queue[i], info);
                return true;
            }
        }
        return false;
    }
    bool ScanJobToFile(const char* path) override
    {
        if (static_cast<int>(s.written.size()) == s.failFileAt)
            return false;
        s.written.push_back(path);
        // Removing the written entry lets the next selection find the following file job and
        // lowers the count of jobs to scan. The index must lie within the queue here.
        s.queue.erase(s.queue.begin() + static_cast<long>(current));
        return true;
    }
    bool WriteProcessorInputTiff(const char* input, const char* output) override
    {
        // Shares its count with the plain file writes, so failFileAt covers both kinds in the
        // order they happen.
        if (static_cast<int>(s.written.size()) == s.failFileAt)
            return false;
        s.written.push_back(output);
        s.processorInputs.push_back(input);
        s.queue.erase(s.queue.begin() + static_cast<long>(current));
        return true;
    }
    int CountJobsToScan() override { return static_cast<int>(s.queue.size()); }
    void EndScan() override
    {
        ++s.endScans;
        // Drops jobs not yet scanned, so after an aborted scan no current job is left.
        s.queue.clear();
    }
    UDsScanEngine* ForTwain() override { return nullptr; }
    bool AddJob(const UScanJob&, bool) override { return false; }
    bool PrepareScan() override { return false; }
    int GetBitsPerSample() override { return 0; }
    int GetBytesPerLine() override { return 0; }
    int GetLineCount() override { return 0; }
    int GetXResolution() override { return 0; }
    bool ReadNextBand(void*, uint32_t& size) override
    {
        // Size is set to zero along with the false result, so a caller that looks at the size sees
        // no data either.
        size = 0;
        return false;
    }
    void EndCurrentJob() override {}
    bool ScanToRawTempFile(const char*) override { return false; }
    std::string GetScratchFilePath() override { return {}; }
    std::string GetRotatedFilePath() override { return {}; }

private:
    static void Fill(const FakeEngineState::Copy& copy, QueuedJobInfo& info)
    {
        info.sourceJob = copy.source;
        info.toFile = copy.toFile;
        info.jobPath = copy.path;
        info.jobName = copy.name;
        info.forProcessor = copy.forProcessor;
        info.original = copy.original;
    }
    FakeEngineState& s;
    size_t current = 0;
};

struct FakeDialogState {
    std::vector<int> testAnswers;  // answers of the link test, in order; then Cancel
    int tests = 0;
    int statusBoxes = 0;
    // Goes up with each box built and down with each one destroyed, so zero after a scan shows
    // that no status box was left open.
    int liveStatusBoxes = 0;
    bool chooseOk = true;
    int choice = 0;
    int choices = 0;
    std::string filePath;
    bool fileOk = false;
    bool append = false;
    bool allJobs = true;
    bool scanTimeShown = false;
    int scanTimeWindows = 0;
    std::vector<int> statusTexts;
    std::vector<int> progress;  // bar positions; -1 bar off, -2 bar on
};

class FakeStatusBox : public UMainStatusBox {
public:
    explicit FakeStatusBox(FakeDialogState& state) : s(state) { ++s.liveStatusBoxes; }
    ~FakeStatusBox() override { --s.liveStatusBoxes; }
    // Bar switches and percentages go into one list, which keeps their order. Bar on, 40 percent,
    // bar off is recorded as -2, 40, -1.
    void ShowBar(bool on) override { s.progress.push_back(on ? -2 : -1); }
    void SetProgress(int percent) override { s.progress.push_back(percent); }

private:
    FakeDialogState& s;
};

class FakeDialogs : public UMainDialogs {
public:
    explicit FakeDialogs(FakeDialogState& state) : s(state) {}
    std::unique_ptr<UMainStatusBox> ShowStatus(HWND, int textId) override
    {
        ++s.statusBoxes;
        s.statusTexts.push_back(textId);
        return std::make_unique<FakeStatusBox>(s);
    }
    int RunScannerTest(HWND) override
    {
        // The old count is the index of the answer. With one scripted answer the first run returns
        // it and the second run falls back to 2.
        const size_t i = static_cast<size_t>(s.tests++);
        return i < s.testAnswers.size() ? s.testAnswers[i] : 2;
    }
    bool SelectScanner(HWND, const std::vector<ScannerDevice>&, int& index) override
    {
        ++s.choices;
        // Written even when the choice is refused, and not checked against the device list, so the
        // test must set an index that fits.
        index = s.choice;
        return s.chooseOk;
    }
    bool AskLoadFile(HWND, std::string& path, bool& append) override
    {
        // Path and append flag are filled in before the result is known, so they change on a
        // refusal as well.
        path = s.filePath;
        append = s.append;
        return s.fileOk;
    }
    bool AskSaveFile(HWND, std::string& path, bool& allJobs) override
    {
        path = s.filePath;
        allJobs = s.allJobs;
        return s.fileOk;
    }
    std::unique_ptr<TWindow> CreateScanTimeWindow(TWindow*, bool show) override
    {
        // Just notes the request and its show flag; the null result means no window exists.
        ++s.scanTimeWindows;
        s.scanTimeShown = show;
        return nullptr;
    }

private:
    FakeDialogState& s;
};

class FakeFactory : public UMainFactory {
public:
    // Registration happens while the object is still being built. In a derived factory its own
    // members do not exist yet at this point, so nothing may ask for services until construction
    // is complete.
    FakeFactory() : dialogs(dialogState) { SetMainFactory(this); }
    ~FakeFactory() override { SetMainFactory(nullptr); }
    std::unique_ptr<UMainScanner> MakeScanner() override { return std::make_unique<FakeScanner>(scanner); }
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override { return std::make_unique<FakeEngine>(engine); }
    UMainDialogs& Dialogs() override { return dialogs; }

    FakeScannerState scanner;
    FakeEngineState engine;
    FakeDialogState dialogState;

private:
    // Declared after the state it refers to, so it is built later and destroyed earlier than that
    // state.
    FakeDialogs dialogs;
};
