// Where the scan server's time goes, kept in a block of shared memory named
// after the server's NetBIOS name so that a benchmark in another process can
// read it. Microseconds since the server started.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct ScanServerTimes {
    uint64_t requests;
    uint64_t serveUs;   // answering the requests: the driver and the simulated scanner
    uint64_t replyUs;   // building and sending the replies, the NetBIOS SEND included
};
static_assert(sizeof(ScanServerTimes) == 24);

inline std::string ScanServerTimesName(const std::string& serverName)
{
    return "VeskScanServerTimes." + serverName;
}

}  // namespace sim
