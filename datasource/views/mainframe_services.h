// What the windows, controls and dialogs of the data source use of its main
// frame. There is none until the main frame installs itself; every operation
// then answers as it would without a main frame, and so does an operation an
// installed object leaves to this base.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class UImage;
class ULookupTable;
class UScanJob;

class UDialogMainFrame {
public:
    virtual ~UDialogMainFrame() = default;
    // Null when the main frame has no interface font.
    virtual HFONT GetInterfaceFont() { return nullptr; }
    // Null when the main frame has no preview window.
    virtual HWND GetPreviewWindow() { return nullptr; }
    // The scanner takes its transparencies on film holders.
    virtual bool UsesFilmHolder() { return false; }
    // The owner of the data source's dialogs; null without a main frame.
    virtual HWND GetDialogParent() { return nullptr; }
    // The settings file: velora32.ini in the Windows folder.
    virtual std::string GetSettingsFile();
    // Colour-matches packed red, green, blue bytes in place for the job's
    // settings; false, bytes unchanged, when nothing was matched.
    virtual bool ColorMatchBuffer(uint8_t* bytes, uint32_t count, const UScanJob* job) { return false; }
    // The current scan job; null without one.
    virtual UScanJob* GetCurrentJob() { return nullptr; }
    // The preview scan, or its colour-matched copy; null when there is none.
    virtual UImage* GetPreviewImage(bool matched) { return nullptr; }
    // The display tables of a job; false when none were built.
    virtual bool BuildDisplayTables(const UScanJob& job, ULookupTable& red, ULookupTable& green, ULookupTable& blue,
                                    bool withMonitorGamma, bool composeReference, bool noInvert)
    {
        return false;
    }
};

// Installs the main frame (null: none); answers the one installed before.
UDialogMainFrame* SetDialogMainFrame(UDialogMainFrame* mainFrame);
// The installed main frame, or null.
UDialogMainFrame* GetDialogMainFrame();
// The installed main frame, or one that answers as without a main frame.
UDialogMainFrame& MainFrameServices();
