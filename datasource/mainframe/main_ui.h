// Helpers of the enable step and of the state updates.
#pragma once

#include "image/image.h"

#include <windows.h>

#include <string>

// A header a preview scan writes; anything else counts as no cache.
bool IsPreviewCacheHeader(const RawImageHeader& header);
// Fills one number into a localised text: the first "%d" gets the number,
// "%%" becomes "%", anything else stays as it stands.
std::string FillNumberText(const std::string& format, int number);
// Forgets the last values the state updates applied (library unload).
void ForgetAppliedState();
// Replaces an item's text (by position or by command); its state, command
// and pop-up stay.
void SetMenuItemText(HMENU menu, UINT item, bool byPosition, const std::string& text);

// Preview sizes by command, in 1/1200 inch.
struct PreviewSizeItem {
    int id;
    LONG width;
    LONG height;
};
inline constexpr PreviewSizeItem kPreviewSizeItems[] = {
    {1011, 3600, 6000},   {1012, 4800, 6000},   {1013, 7200, 8400},   {1014, 10200, 13200},
    {1015, 10200, 16800}, {1016, 14031, 19842}, {1017, 9921, 14031},
};
