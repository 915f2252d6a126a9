// The ICC colour engine SPROF32.DLL, loaded on first use and bound by ordinal.
#pragma once

#include <sprof32.h>

namespace qex {

struct Engine {
    decltype(&SpSessionStart) sessionStart;
    decltype(&SpSessionEnd) sessionEnd;
    decltype(&SpVersionGet) versionGet;
    decltype(&SpSearchLocationFill) searchLocationFill;
    decltype(&SpProfileSearch) profileSearch;
    decltype(&SpProfileClose) profileClose;
    decltype(&SpProfileTextGet) profileTextGet;
    decltype(&SpProfileHeaderGet) profileHeaderGet;
    decltype(&SpTransformPartMake) transformPartMake;
    decltype(&SpTransformCombine) transformCombine;
    decltype(&SpTransformFree) transformFree;
    decltype(&SpTransformSpaces) transformSpaces;
    decltype(&SpTransformApply) transformApply;
};

// The bound engine, or null when the library or one of its ordinals is missing.
const Engine* BindEngine();

}  // namespace qex
