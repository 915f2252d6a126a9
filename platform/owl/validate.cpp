#include "owl/validate.h"

#include <windows.h>

void TValidator::Error(TWindow*)
{
    MessageBeep(0);
}

namespace {

// The character at `i`, or the one after a backslash; moves `i` past it.
unsigned char TakeSetChar(const std::string& set, size_t& i)
{
    if (set[i] == '\\' && i + 1 < set.size())
        ++i;
    return static_cast<unsigned char>(set[i++]);
}

} // namespace

// A minus sign between two characters adds both and those between them; a
// reversed range adds only its two ends. A minus sign first or last is
// itself, and a backslash makes the next character literal.
TFilterValidator::TFilterValidator(const char* validChars)
{
    const std::string set = validChars ? validChars : "";
    size_t i = 0;
    while (i < set.size()) {
        const unsigned char first = TakeSetChar(set, i);
        ValidChars.set(first);
        if (i + 1 < set.size() && set[i] == '-') {
            ++i;
            const unsigned char last = TakeSetChar(set, i);
            for (unsigned c = first; c <= last; ++c)
                ValidChars.set(c);
            ValidChars.set(last);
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
