// Text comparisons without regard to case, locale-independent. The model
// texts and the driver configuration's values are compared this way.
#pragma once

#include <windows.h>

#include <cstring>

inline bool EqualNoCase(const char* a, const char* b)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

inline bool ContainsNoCase(const char* text, const char* part)
{
    size_t textLength = std::strlen(text);
    size_t partLength = std::strlen(part);
    for (size_t at = 0; at + partLength <= textLength; ++at) {
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text + at, int(partLength), part,
                           int(partLength)) == CSTR_EQUAL)
            return true;
    }
    return false;
}
