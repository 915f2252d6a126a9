// The data source's name export, in its own object: a program that links
// the data source's code with a name export of its own (the scanner test
// program) keeps its own.
#include "ds_entry.h"

#include "umyds.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxSourceName = 20;

} // namespace

extern "C" int WINAPI GetDataSourceName(char* name)
{
    if (!name)
        return 0;
    name[0] = '\0';
    try {
        std::string text;
        if (!TheMyDS().GetSourceName(text))
            return 0;
        size_t length = std::min(text.size(), kMaxSourceName);
        std::memcpy(name, text.data(), length);
        name[length] = '\0';
        return 1;
    } catch (...) {
        return 0;
    }
}
