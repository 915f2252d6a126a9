// A TWAIN host for tests and tools: opens a source through the source manager
// (TWAIN32.DLL, bound at run time), negotiates, enables, pumps messages as a
// host's event loop does and runs memory, native and file transfers.
#pragma once

#include "twain.h"

#include <string>
#include <vector>

double Fix32ToDouble(TW_FIX32 value);
TW_FIX32 DoubleToFix32(double value);
TW_FIX32 Fix32FromBits(TW_UINT32 bits);
TW_UINT32 Fix32Bits(TW_FIX32 value);

// A capability container as the host reads or writes it. Items are kept as
// 32-bit values (FIX32 items as their raw bits).
struct CapValue {
    TW_UINT16 conType = TWON_ONEVALUE;
    TW_UINT16 itemType = TWTY_UINT16;
    std::vector<TW_UINT32> items;
    TW_UINT32 currentIndex = 0;
    TW_UINT32 defaultIndex = 0;
    TW_UINT32 minValue = 0, maxValue = 0, stepSize = 0, defaultValue = 0, currentValue = 0;
};

// One image as the host received it: rows top first, each bytesPerLine long.
struct ReceivedImage {
    TW_IMAGEINFO info{};
    TW_UINT32 bytesPerLine = 0;
    std::vector<TW_UINT8> pixels;
    std::vector<TW_IMAGEMEMXFER> strips;
};

class TwainHost {
public:
    TwainHost();
    ~TwainHost();
    TwainHost(const TwainHost&) = delete;
    TwainHost& operator=(const TwainHost&) = delete;

    // The host's own identity; change it before OpenManager to pose as another host.
    TW_IDENTITY& identity() { return identity_; }
    const TW_IDENTITY& source() const { return source_; }
    HWND window() const { return window_; }

    bool OpenManager();
    void CloseManager();
    TW_UINT16 OpenSource(const char* productName);
    TW_UINT16 CloseSource();

    // A triplet to the open source; the condition code the source reports.
    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
    TW_UINT16 ConditionCode();
    // A triplet to the source with the manager's own identity record as origin.
    TW_UINT16 CallAs(TW_IDENTITY& origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);

    TW_UINT16 GetCapability(TW_UINT16 cap, TW_UINT16 msg, CapValue& value);
    TW_UINT16 SetCapability(TW_UINT16 cap, TW_UINT16 msg, const CapValue& value);
    TW_UINT16 SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item);

    TW_UINT16 Enable(bool showUI);
    TW_UINT16 Disable();
    // Runs the event loop for up to ms milliseconds, or until a notification
    // arrives when untilNotification is set. Notifications received are added
    // to notifications().
    void Pump(DWORD ms, bool untilNotification);
    std::vector<TW_UINT16>& notifications() { return notifications_; }

    TW_UINT16 GetImageInfo(TW_IMAGEINFO& info);
    // Memory transfer into host buffers of bufferSize bytes (pointer or handle).
    TW_UINT16 MemoryTransfer(TW_UINT32 bufferSize, bool useHandle, ReceivedImage& image);
    TW_UINT16 NativeTransfer(HGLOBAL& dib);
    TW_UINT16 FileTransfer(const char* path);
    TW_UINT16 EndTransfer(TW_UINT16& count);

private:
    HMODULE manager_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
    HWND window_ = nullptr;
    bool managerOpen_ = false;
    bool sourceOpen_ = false;
    TW_IDENTITY identity_{};
    TW_IDENTITY source_{};
    std::vector<TW_UINT16> notifications_;
};

// Bytes per line of an image as TWAIN describes it.
TW_UINT32 BytesPerLine(const TW_IMAGEINFO& info);
