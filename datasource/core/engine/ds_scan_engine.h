// The scan manager as the TWAIN layer reaches it.
#pragma once

#include "engine/scan_manager.h"
#include "twain/ds_services.h"

// Passes the TWAIN layer's calls on to one scan manager, turning the integer results of
// PrepareScan and ReadNextBand into bool. It holds only a reference and no scan state, so the
// manager must outlive it.
class UScanManagerEngine : public UDsScanEngine {
public:
    explicit UScanManagerEngine(UScanManager& manager) : manager(manager) {}

    int CountJobsToScan() override { return manager.CountJobsToScan(); }
    int QueuedCount() override { return manager.PendingCount(); }
    bool PrepareScan() override { return manager.PrepareScan() != 0; }
    int GetPixelTypeCode() override { return manager.GetPixelTypeCode(); }
    int GetBitsPerSample() override { return manager.GetBitsPerSample(); }
    int GetBitsPerPixel() override { return manager.GetBitsPerPixel(); }
    int GetPixelsPerLine() override { return manager.GetPixelsPerLine(); }
    int GetLineCount() override { return manager.GetLineCount(); }
    int GetBytesPerLine() override { return manager.GetBytesPerLine(); }
    int GetResolution() override { return manager.GetResolution(); }
    int LinesLeft() override { return manager.LinesLeft(); }
    bool IsAborted() override { return manager.IsAborted(); }
    bool ReadNextBand(void* buffer, unsigned long& length) override
    {
        // The length goes in and comes back through a uint32_t, because a reference to unsigned
        // long cannot bind to that type even where both have 32 bits. It is copied back on failure
        // too, so the caller's value may change then.
        uint32_t size = uint32_t(length);
        const bool ok = manager.ReadNextBand(buffer, size) != 0;
        length = size;
        return ok;
    }
    bool IsTransferIncomplete() override { return manager.IsTransferIncomplete(); }
    void EndCurrentJob() override { manager.EndCurrentJob(); }
    void EndScan() override { manager.EndScan(); }

private:
    UScanManager& manager;
};
