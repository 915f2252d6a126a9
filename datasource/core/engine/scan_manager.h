// The scan and transfer engine: the queue of images still to deliver, the
// geometry of the current one, and its delivery band by band, to the host or
// into files.
#pragma once

#include "bindings/color_match.h"
#include "engine/engine_services.h"
#include "jobs/scan_job.h"
#include "scanner/udrecords.h"
#include "tone/lookup_table.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class UJobManager;
class UTiffImage;
struct ImageFileDescriptor;

// Temporary files in the Windows folder.
inline constexpr const char kScratchFileName[] = "korvane.tmp";
inline constexpr const char kRotatedFileName[] = "vesktmp.tmp";
inline constexpr const char kProcessorFileName[] = "UIPM.TIF";
inline constexpr const char kRotationSourceFileName[] = "veskrot.tmp";

// Who reads a job's source file.
enum SourceReader : int32_t { kReaderDataSource = 0, kReaderDriver = 1 };

// One queued image: a copy of a job made for one execution.
class UScanningJob : public UScanJob {
public:
    UScanningJob();
    explicit UScanningJob(const UScanJob& job);
    UScanningJob(const UScanningJob& other) = default;
    UScanningJob& operator=(const UScanningJob& other) = default;

    void ResetRunState();
    void ResetToDefaults();
    void SetSourceFile(const std::string& path, int32_t reader);
    void SetSourceToScratch(bool set, int32_t reader);
    bool HasSourceFile() const { return hasSource != 0; }
    bool IsSourceReadDirectly() const { return hasSource && sourceReader == kReaderDataSource; }
    void SetScanFile(const std::string& path);
    void SetScanToScratch(bool set);

    int32_t preview = 0;
    int32_t normalQuality = 1;
    int32_t groupPassCode = 1;
    int32_t inFramePass = 0;
    int32_t nextFrameTop = 0;
    int32_t lastOfGroup = 0;
    UScanJob* sourceJob = nullptr;
    int32_t colorMatch = 0;
    int32_t useProcessor = 0;
    std::string sourcePath;
    int32_t hasSource = 0;
    int32_t sourceReader = kReaderDriver;
    std::string scanPath;
    int32_t hasScanFile = 0;
};

// Four tone tables: gray, red, green, blue.
struct ToneTableSet {
    bool inUse = false;
    std::vector<ULookupTable> tables;
    void Free()
    {
        inUse = false;
        tables.clear();
    }
};

class UScanManager {
public:
    UScanManager();
    ~UScanManager();
    UScanManager(const UScanManager&) = delete;
    UScanManager& operator=(const UScanManager&) = delete;

    // --- Queue
    int AddJob(UScanningJob* job, bool atFront);
    UScanningJob* GetCurrentJob() const { return currentJob; }
    bool IsQueued(const UScanningJob* job) const;
    UScanningJob* SelectJob(UScanningJob* job);
    int CountJobsToScan() const;
    int PendingCount() const { return int(queue.size()); }
    UScanningJob* JobAt(int index) const;
    int32_t LinesLeft() const { return lineCount - linesDelivered; }
    bool IsTransferIncomplete() const { return state == 2 || aborted; }
    bool IsAborted() const { return aborted != 0; }
    int State() const { return state; }
    void EndCurrentJob();
    void AdvanceToNextJob();
    void EndScan();

    // --- Preparation and geometry
    int PrepareScan();
    int GetPixelTypeCode() const;
    int GetBitsPerSample() const;
    int GetBitsPerPixel() const;
    int GetResolution() const;
    int GetXResolution();
    int GetYResolution();
    int GetPixelsPerLine();
    int GetLineCount();
    int GetBytesPerLine();
    int32_t GetDriverBytesPerLine() const { return driverBytesPerLine; }
    int32_t GetDriverLines() const { return driverLines; }
    int32_t PixelsFromDriverBytes(int32_t bytes) const;
    int BuildScanWindow(const UScanningJob& job, UdImageSizeRequest& request, int xRes, int yRes);
    int SetupScanParameters(UScanningJob& job, UdParameterRequest& request);

    // --- Band delivery
    int ReadNextBand(void* buffer, uint32_t& size);

    // --- Files
    int ScanJobToFile(const std::string& path);
    int ScanToRawTempFile(const std::string& path);
    int ScanCurrentToScanFile();
    int WriteProcessorInputTiff(const std::string& input, const std::string& result, int flag);
    static std::string GetScratchFilePath();
    static std::string GetRotatedFilePath();
    static std::string GetProcessorFilePath();
    static std::string GetRotationSourcePath();
    static uint32_t GetRawBandLimit() { return 0xFFFF; }

    // --- Batch helpers
    static int QueueJobs(UScanManager& manager, UJobManager& jobs);

    // The tone-table sets (for tests and the staged scans).
    const ToneTableSet& SourceTables() const { return sourceTables; }
    const ToneTableSet& MatchTables() const { return matchTables; }

private:
    friend int MergeJobs(UScanManager& manager);
    friend int CheckBatchJobs(UScanManager& manager);

    bool MoreBits(const UScanJob& job) const;
    int Composition(int32_t mode) const;
    int WindowBits(const UScanJob& job) const;
    bool QueryImageSize(const UScanningJob& job, int xRes, int yRes, int32_t& bytes,
                        int32_t& lines);
    int SearchResolution(bool horizontal);
    // Pixels and lines of the current job, cached or from the driver.
    bool UncachedSize(int32_t& pixels, int32_t& lines);
    struct FilmPreset {
        int highlight[3] = {255, 255, 255};
        int shadow[3] = {0, 0, 0};
        int gamma[3] = {100, 100, 100};
    };
    bool BuildGammaBlock(UScanningJob& job, UScanningJob* substitute, UdParameterRequest& request,
                         const FilmPreset& preset);
    void FreeGamma();
    void FreeTables();

    bool StartJobScan(bool& errorDialog);
    bool WaitForScanner();
    bool StageRotation(bool& errorDialog);
    bool StageProcessor(bool& errorDialog);
    bool ReadBandDirect(uint8_t* buffer, uint32_t& size, bool sixteenBit);
    bool ReadBandCmyk(uint8_t* buffer, uint32_t& size, bool sixteenBit);
    bool ReadBandIndexed(uint8_t* buffer, uint32_t& size);
    bool ReadBandFromFile(uint8_t* buffer, uint32_t& size);
    bool TimedRead(void* buffer, uint32_t& count);
    // Whether the band about to be read pumps the progress box's messages.
    bool BandPumpDue();
    // Whole driver lines into a temporary block; got: the lines that came.
    bool ReadDriverLines(std::vector<uint8_t>& block, uint32_t lines, uint32_t& got);
    // Closes the file (deleting it after a failure) and ends the current job.
    int FinishFileJob(HANDLE file, const std::string& path, int result);
    void ApplyToneTables(const ToneTableSet& set, uint8_t* samples, uint32_t count) const;
    void DitherTo332(uint8_t* output, const uint8_t* input, uint32_t inputBytesPerLine,
                     int lines);
    void EndImage(bool ok);
    int WriteBandsToFile(HANDLE file, const std::string& path);
    bool FillDescriptor(ImageFileDescriptor& d, const std::string& path, int format);

    // Keeps the colour-management session open while the engine lives.
    UColorMatch colorMatch;
    std::list<std::unique_ptr<UScanningJob>> queue;
    ToneTableSet sourceTables;
    ToneTableSet matchTables;
    std::vector<uint8_t> gammaBuffer;
    bool hasGammaBuffer = false;
    std::vector<int32_t> diffusionBuffer;
    int32_t startCount = 0;
    int32_t driverBytesPerLine = 0, driverPixelsPerLine = 0, driverLines = 0;
    int32_t xResolution = 0, yResolution = 0;
    int32_t linesDelivered = 0;
    int32_t bytesPerLine = 0, pixelsPerLine = 0, lineCount = 0;
    int32_t aborted = 0;
    DWORD lastBandPump = 0;
    HANDLE readFile = INVALID_HANDLE_VALUE;
    UScanningJob* currentJob = nullptr;
    std::unique_ptr<UScanStatusBox> progressBox;
    int32_t state = 0;
};

int MergeJobs(UScanManager& manager);
int CheckBatchJobs(UScanManager& manager);

// The 3-3-2 palette level of an index's red, green and blue.
void Palette332Levels(uint8_t index, int& red, int& green, int& blue);
