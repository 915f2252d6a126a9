// The scan server's side of the data source's driver-call packets, shared by
// the in-process network stand-in and the scan server program.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// Serves one request packet (code, request payload) through the driver
// library KEMRA32.DLL of the Windows folder; answers the driver's result and
// fills the reply payload (at most replyLength bytes for a read).
int ServeDriverPacket(uint32_t code, const uint8_t* request, uint32_t length, uint32_t replyLength,
                      std::vector<uint8_t>& reply);

}  // namespace sim
