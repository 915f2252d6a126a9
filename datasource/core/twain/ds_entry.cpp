#include "ds_entry.h"

#include "umyds.h"

#include <cstring>
#include <algorithm>
#include <new>
#include <string>

namespace {

constexpr size_t kMaxSourceName = 20;

UMyDS theDataSource;

} // namespace

CDS& TheDataSource()
{
    return theDataSource;
}

UMyDS& TheMyDS()
{
    return theDataSource;
}

extern "C" TW_UINT16 WINAPI DS_Entry(TW_IDENTITY* origin, TW_UINT32 dataGroup, TW_UINT16 dat, TW_UINT16 msg,
                                     TW_MEMREF data)
{
    try {
        return theDataSource.Entry(origin, dataGroup, dat, msg, data);
    } catch (...) {
        // Nothing may cross into the host; a failure it can read is all it gets.
        return TWRC_FAILURE;
    }
}

extern "C" int WINAPI GetDataSourceName(char* name)
{
    if (!name)
        return 0;
    name[0] = '\0';
    try {
        std::string text;
        if (!theDataSource.GetSourceName(text))
            return 0;
        size_t length = std::min(text.size(), kMaxSourceName);
        std::memcpy(name, text.data(), length);
        name[length] = '\0';
        return 1;
    } catch (...) {
        return 0;
    }
}
