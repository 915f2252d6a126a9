// One request of a DDE client: the browser exchanges of the data source's
// help and of the setup's user guide.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <string>

// Time-out of one request transaction, in ms.
inline constexpr DWORD kDdeRequestTimeout = 5000;
// Longest service, topic or item a DDE string handle takes.
inline constexpr size_t kMaxDdeString = 255;

// Connects to service and topic and requests item as text. 0, or the DDE
// library's error code of the step that failed; everything is released.
UINT DdeRequest(const std::string& service, const std::string& topic, const std::string& item);
