// The places of the tool windows at the enable step.
#include "main_layout.h"

#include <algorithm>

namespace {

TRect AtOrigin(int width, int height, const TSize& frame)
{
    return TRect(0, 0, width + frame.cx, height + frame.cy);
}

TRect MovedTo(const TRect& r, LONG left, LONG top)
{
    return TRect(left, top, left + r.Width(), top + r.Height());
}

// A saved place of a tool window of fixed size; one left or above the
// screen counts as off screen (such a window could not be moved back).
TRect PlaceSaved(const TRect& byDefault, const TRect& saved, int screenWidth, int screenHeight)
{
    // A top of -1 marks a window saved minimized, so its coordinates are no real place and the
    // default is used.
    if (saved.IsEmpty() || saved.top == -1)
        return byDefault;
    if (saved.left < 0 || saved.top < 0 || saved.left >= screenWidth || saved.top >= screenHeight)
        return byDefault;
    // Only the saved corner is taken; the size stays the default one.
    return MovedTo(byDefault, saved.left, saved.top);
}

} // namespace

UMainLayout ComputeMainLayout(const UMainLayoutInput& in)
{
    const int sw = in.screenWidth;
    const int sh = in.screenHeight;
    int previewWidth = kPreviewDesignWidth;
    int previewHeight = kPreviewDesignHeight;
    // The width alone decides whether both dimensions are scaled; multiplying before dividing
    // keeps the integer division from losing the ratio.
    if (sw > kDesignScreenWidth) {
        previewWidth = kPreviewDesignWidth * sw / kDesignScreenWidth;
        previewHeight = kPreviewDesignHeight * sh / kDesignScreenHeight;
    }
    TRect control = AtOrigin(kControlDesignWidth, kControlDesignHeight, in.captionFrame);
    TRect preview = AtOrigin(previewWidth, previewHeight, in.menuFrame);
    TRect jobList = AtOrigin(kJobListDesignWidth, kJobListDesignHeight, in.captionFrame);
    TRect info = AtOrigin(kInfoDesignWidth, kInfoDesignHeight, in.captionFrame);

    UMainLayout out;
    out.defaultPreviewWidth = preview.Width();
    out.defaultPreviewHeight = preview.Height();

    // Order matters: the preview starts at the control's right edge, the info window at the
    // preview's, and the job list lines up with the info's right edge.
    preview = MovedTo(preview, control.right, 0);
    info = MovedTo(info, std::min<LONG>(preview.right, sw - info.Width()), 0);
    jobList = MovedTo(jobList, info.right - jobList.Width(), std::min<LONG>(control.Height(), sh - jobList.Height()));

    out.control = PlaceSaved(control, in.savedControl, sw, sh);
    out.jobList = PlaceSaved(jobList, in.savedJobList, sw, sh);
    out.info = PlaceSaved(info, in.savedInfo, sw, sh);
    out.controlMinimized = in.savedControl.top == -1;
    out.jobListMinimized = in.savedJobList.top == -1;
    out.infoMinimized = in.savedInfo.top == -1;

    const TRect& saved = in.savedPreview;
    out.preview = preview;
    if (!saved.IsEmpty()) {
        const LONG w = out.defaultPreviewWidth;
        const LONG h = out.defaultPreviewHeight;
        // Too small in either dimension gives the default size, with the saved corner pulled on
        // screen: on a 1024 wide screen, a 600 wide default saved at left 700 moves to 424.
        if (saved.Width() < w || saved.Height() < h) {
            out.preview = TRect(0, 0, w, h);
            // The outer max wins, so a window larger than the screen starts at 0.
            out.preview = MovedTo(out.preview, std::max<LONG>(0, std::min<LONG>(saved.left, sw - w)),
                                  std::max<LONG>(0, std::min<LONG>(saved.top, sh - h)));
        } else if (saved.left + 50 >= sw || saved.top + 50 >= sh) {
            // With 50 pixels or fewer left on screen, the saved size is kept but both coordinates
            // change, to the bottom right corner.
            out.preview = MovedTo(saved, std::max<LONG>(0, sw - saved.Width()), std::max<LONG>(0, sh - saved.Height()));
        } else {
            // Negative corners are kept here, unlike in PlaceSaved.
            out.preview = saved;
        }
    }
    return out;
}
