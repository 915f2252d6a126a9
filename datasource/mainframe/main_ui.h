// Helpers of the enable step and of the state updates.
#pragma once

#include "image/image.h"

#include <string>

// A header a preview scan writes; anything else counts as no cache.
bool IsPreviewCacheHeader(const RawImageHeader& header);
// Fills one number into a localised text: the first "%d" gets the number,
// "%%" becomes "%", anything else stays as it stands.
std::string FillNumberText(const std::string& format, int number);
// Forgets the last values the state updates applied (library unload).
void ForgetAppliedState();
