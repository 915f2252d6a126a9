/*
 * Holds the one driver state and the one error state of the process, and copies size-prefixed
 * records in both directions, bounded by the smaller of the two sizes.
 */
#include "driver_state.h"

#include <cstring>

DriverState g_driver;
UdErrorRecord g_error = {sizeof(UdErrorRecord), 0, 0, 0, 0, 0, 0, 0, 0};

void ClearErrorState()
{
    // Zeroes the size as well, so it has to be set again right after.
    g_error = UdErrorRecord{};
    g_error.size = sizeof(UdErrorRecord);
}

void CopySizedRecord(void* callerRecord, const void* own, uint32_t ownSize)
{
    if (!callerRecord)
        return;
    int32_t callerSize;
    std::memcpy(&callerSize, callerRecord, sizeof callerSize);
    if (callerSize <= 0)
        return;
    uint32_t n = static_cast<uint32_t>(callerSize) < ownSize ? static_cast<uint32_t>(callerSize) : ownSize;
    // The copy includes the size field: a caller size of 40 comes back as 20 for the error record.
    std::memcpy(callerRecord, own, n);
}

void CopyErrorRecord(UdErrorRecord* caller)
{
    CopySizedRecord(caller, &g_error, sizeof g_error);
}

void CopyFromCallerRecord(void* own, uint32_t ownSize, const void* callerRecord)
{
    std::memset(own, 0, ownSize);
    int32_t size;
    std::memcpy(&size, callerRecord, sizeof size);
    if (size <= 0)
        return;
    std::memcpy(own, callerRecord, static_cast<uint32_t>(size) < ownSize ? static_cast<uint32_t>(size) : ownSize);
}
