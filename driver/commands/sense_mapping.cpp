// Transport statuses and sense data to the error codes of the error record.
#include "sequences.h"

#include "../api/driver_state.h"
#include "../transport/transport.h"

namespace {

// Turns a failed transport status into the error code of g_error. A check condition is judged by
// the shared sense buffer, which must still hold that command's sense; other statuses are looked
// up in a table. A status or sense without an entry leaves the earlier errorCode standing.
struct StatusCode {
    int status;
    int32_t errorCode;
};

constexpr StatusCode kStatusCodes[] = {
    {8, 50}, {240, 65}, {241, 69}, {242, 66}, {243, 1}, {244, 49}, {245, 49}, {246, 48}, {247, 67}, {248, 68},
};

struct SenseCode {
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
    int32_t errorCode;
};

constexpr SenseCode kSenseCodes[] = {
    {3, 0x14, 1, 0x3D00},   {5, 0x20, 0, 0xF100},   {5, 0x24, 0, 0xF200}, {5, 0x25, 0, 0xF300},
    {5, 0x26, 0, 0xF400},   {5, 0x2C, 1, 0xF500},   {5, 0x2C, 2, 0xF600}, {9, 0x80, 1, 51},
};

constexpr uint8_t kKeyHardware = 4;
constexpr uint8_t kKeyUnitAttention = 6;

// Key 4 and key 6 are settled before the table, whatever their ASC and ASCQ. A byte 21 of 0x3D
// gives 0x3D00, the form the table uses.
void MapSenseData(const uint8_t* sense)
{
    uint8_t key = sense[2] & 0x0F;
    if (key == kKeyHardware) {
        // The scanner's own fault code.
        g_error.errorCode = sense[21] * 256;
        return;
    }
    if (key == kKeyUnitAttention) {
        g_error.errorCode = 50;
        return;
    }
    // Key, ASC and ASCQ must all match.
    for (const SenseCode& c : kSenseCodes) {
        if (c.key == key && c.asc == sense[12] && c.ascq == sense[13]) {
            g_error.errorCode = c.errorCode;
            return;
        }
    }
}

} // namespace

void MapScsiStatus(int transportStatus)
{
    if (transportStatus == kTransportCheckCondition) {
        MapSenseData(SharedSenseBuffer());
        return;
    }
    g_error.transportStatus = static_cast<uint8_t>(transportStatus);
    for (const StatusCode& c : kStatusCodes) {
        if (c.status == transportStatus) {
            g_error.errorCode = c.errorCode;
            return;
        }
    }
}
