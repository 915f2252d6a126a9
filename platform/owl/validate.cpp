#include "owl/validate.h"

#include <windows.h>

void TValidator::Error(TWindow*)
{
    MessageBeep(0);
}

TFilterValidator::TFilterValidator(const char* validChars)
{
    std::string set = validChars ? validChars : "";
    for (size_t i = 0; i < set.size(); ++i) {
        unsigned char first = set[i];
        if (i + 2 < set.size() && set[i + 1] == '-') {
            unsigned char last = set[i + 2];
            for (unsigned c = first; c <= last; ++c)
                ValidChars.set(c);
            i += 2;
        } else {
            ValidChars.set(first);
        }
    }
}

bool TFilterValidator::IsValidInput(const std::string& input, bool)
{
    for (unsigned char c : input) {
        if (!ValidChars[c])
            return false;
    }
    return true;
}
