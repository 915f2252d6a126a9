// A Program Manager stand-in for tests: a DDE server under a service name of
// the test's choosing, topic "PROGMAN", on a thread of its own. It records
// every command executed in it and refuses those that begin with a text the
// test names. One server at a time.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <mutex>
#include <string>
#include <vector>

namespace sim {

class ProgmanServer {
public:
    explicit ProgmanServer(const char* service);
    ~ProgmanServer();
    ProgmanServer(const ProgmanServer&) = delete;
    ProgmanServer& operator=(const ProgmanServer&) = delete;

    // Whether the service was registered.
    bool Running() const { return running_; }
    // From now on commands beginning with this text are answered "not
    // processed" (an empty text: none).
    void Refuse(const std::string& prefix);
    // The commands executed so far, refused ones included.
    std::vector<std::string> Commands() const;

private:
    static DWORD WINAPI Run(void* self);
    static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                                      HDDEDATA data, ULONG_PTR, ULONG_PTR);
    HDDEDATA Execute(HDDEDATA data);

    std::string service_;
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;
    DWORD threadId_ = 0;
    DWORD instance_ = 0;
    HSZ serviceName_ = nullptr;
    HSZ topicName_ = nullptr;
    bool running_ = false;
    mutable std::mutex lock_;
    std::string refused_;
    std::vector<std::string> commands_;
};

}  // namespace sim
