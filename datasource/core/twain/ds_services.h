// What the data source object needs of the rest of the data source: the main
// frame's steps, and through the main frame the current job, the scan engine
// and the scanner. The main frame implements these; tests answer them with
// their own implementation.
#pragma once

#include <windows.h>

#include <string>

// The current scan job (its values are the job record's: command-id codes,
// tone values per channel, frame in 1/1200 inch).
class UDsJob {
public:
    enum Tone { Highlight, Shadow, Gamma };
    enum Channel { Red, Green, Blue, Master, Gray };

    virtual ~UDsJob() = default;
    virtual int GetScanMode() = 0;
    virtual void SetScanMode(int mode) = 0;
    virtual int GetOriginal() = 0;
    virtual void SetOriginal(int original) = 0;
    virtual bool IsTransparency() = 0;
    virtual bool IsRgb() = 0;
    virtual bool IsGray() = 0;
    virtual bool IsLineArt() = 0;
    virtual int GetBrightness() = 0;
    virtual void SetBrightness(int value) = 0;
    virtual int GetTone(Tone tone, Channel channel) = 0;
    virtual void SetTone(Tone tone, Channel channel, int value) = 0;
    virtual int GetResolution() = 0;
    virtual void SetCustomResolution(int dpi) = 0;
    virtual int GetOrientation() = 0;
    virtual void SetOrientation(int orientation) = 0;
    virtual int GetPixelFlavor() = 0;
    virtual void SetPixelFlavor(int flag) = 0;
    virtual void GetFrame(RECT& frame) = 0;
    virtual void SetFrame(const RECT& frame) = 0;
    virtual bool IsMoreBitsScan() = 0;
    virtual void SetMoreBitsScan(bool on) = 0;
    // The output scale: unit code (6 percent), width and height in that unit,
    // and the same converted to percent of the frame at the job's resolution.
    virtual bool IsScaled() = 0;
    virtual int GetScaleUnit() = 0;
    virtual double GetScaleWidth() = 0;
    virtual double GetScaleHeight() = 0;
    virtual double ScaleWidthPercent() = 0;
    virtual double ScaleHeightPercent() = 0;
    virtual void SetScale(int unit, double width, double height) = 0;
};

// The scan and transfer engine: the queue of images for the host.
class UDsScanEngine {
public:
    virtual ~UDsScanEngine() = default;
    virtual int CountJobsToScan() = 0;
    virtual int QueuedCount() = 0;
    virtual bool PrepareScan() = 0;
    virtual int GetPixelTypeCode() = 0;
    virtual int GetBitsPerSample() = 0;
    virtual int GetBitsPerPixel() = 0;
    virtual int GetPixelsPerLine() = 0;
    virtual int GetLineCount() = 0;
    virtual int GetBytesPerLine() = 0;
    virtual int GetResolution() = 0;
    virtual int LinesLeft() = 0;
    virtual bool IsAborted() = 0;
    // Whole lines into the buffer; length in: room, out: bytes delivered.
    virtual bool ReadNextBand(void* buffer, unsigned long& length) = 0;
    virtual bool IsTransferIncomplete() = 0;
    virtual void EndCurrentJob() = 0;
    virtual void EndScan() = 0;
};

// The scanner facade.
class UDsScanner {
public:
    virtual ~UDsScanner() = default;
    virtual unsigned long GetMaxReadBlock() = 0;
    virtual int GetMaxBitDepth() = 0;
    virtual bool SupportsMoreBits() = 0;
    virtual bool IsAdfInstalled() = 0;
    virtual bool IsAdfReady() = 0;
    virtual bool WaitTransparencyReady() = 0;
    // From the abilities already read: no command, no waiting.
    virtual bool HasTransparencyUnit() = 0;
    virtual bool UsesFilmHolder() = 0;
    virtual int GetOpticalResolutionX() = 0;
    virtual int GetOpticalResolutionY() = 0;
    // Flat-bed area with the normal lens, in the driver's area units.
    virtual bool GetScanArea(RECT& area) = 0;
    virtual int GetBaseResolution() = 0;
    virtual bool WaitReady(int source, int retries, bool retryOnBusy) = 0;
};

// The main frame's steps and services.
class UDsMainFrame {
public:
    virtual ~UDsMainFrame() = default;
    virtual bool InitMainFrame() = 0;
    virtual bool BuildMainUi(unsigned short showUI) = 0;
    virtual bool HideMainUi() = 0;
    virtual bool CloseSource() = 0;
    virtual bool PreProcessMsg(MSG& message) = 0;
    virtual void EnableToolWindows(bool enable) = 0;
    virtual bool GetProductName(std::string& text) = 0;
    virtual bool GetCaptionName(std::string& text) = 0;
    virtual bool IsNetworkMode() = 0;
    virtual void SetHostProcessorMode(int mode) = 0;
    // Hands the processing kit's query function to the outside-processor
    // binding; answers the 16-bit mode it reads, -1 when it fails.
    virtual int SetIpmHostCallback(void* query) = 0;
    virtual UDsJob* GetCurrentJob() = 0;
    // Null before the first successful open.
    virtual UDsScanEngine* GetScanManager() = 0;
    virtual UDsScanner* GetScanner() = 0;
};
