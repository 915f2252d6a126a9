#include "ds_entry.h"

#include "umyds.h"

#include <new>

namespace {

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
