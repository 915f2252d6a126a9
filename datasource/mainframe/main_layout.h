// The places of the four tool windows at the enable step: a function of the
// screen size, the frame sizes and the rectangles saved with the settings.
#pragma once

#include <owl/geometry.h>

struct UMainLayoutInput {
    int screenWidth = 800;
    int screenHeight = 600;
    // Added to a client size by a caption frame, and by a caption frame with
    // a menu bar.
    TSize captionFrame;
    TSize menuFrame;
    TRect savedControl;
    TRect savedPreview;
    TRect savedJobList;
    TRect savedInfo;
};

struct UMainLayout {
    TRect control;
    TRect preview;
    TRect jobList;
    TRect info;
    int defaultPreviewWidth = 0;
    int defaultPreviewHeight = 0;
    // A saved top of -1 says the window was minimised.
    bool controlMinimized = false;
    bool jobListMinimized = false;
    bool infoMinimized = false;
};

// Client sizes of the tool windows on the design screen of 800 x 600.
inline constexpr int kDesignScreenWidth = 800;
inline constexpr int kDesignScreenHeight = 600;
inline constexpr int kControlDesignWidth = 233, kControlDesignHeight = 313;
inline constexpr int kPreviewDesignWidth = 360, kPreviewDesignHeight = 470;
inline constexpr int kJobListDesignWidth = 377, kJobListDesignHeight = 163;
inline constexpr int kInfoDesignWidth = 100, kInfoDesignHeight = 240;

UMainLayout ComputeMainLayout(const UMainLayoutInput& in);
