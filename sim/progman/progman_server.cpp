/*
 * Runs a DDE server on a worker thread and logs the commands it receives. The constructor starts
 * the thread and waits until registration has succeeded or failed; the thread then pumps messages,
 * through which DDEML delivers transactions to Callback. The command log and the refused prefix
 * are shared with the calling threads under lock_.
 */
#include "sim/progman_server.h"

#include <ddeml.h>

namespace sim {

namespace {

ProgmanServer* gServer;

} // namespace

ProgmanServer::ProgmanServer(const char* service) : service_(service)
{
    // Set before the thread starts, because Callback gets no object pointer and finds the server
    // here.
    gServer = this;
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, &threadId_);
    if (thread_)
        WaitForSingleObject(ready_, INFINITE);
}

ProgmanServer::~ProgmanServer()
{
    if (thread_) {
        // The thread's queue surely exists by now: Run creates it before signalling ready_, and
        // the constructor waited for that.
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    CloseHandle(ready_);
    // Cleared only after the thread has ended, so no callback can still need it.
    gServer = nullptr;
}

void ProgmanServer::Refuse(const std::string& prefix)
{
    std::lock_guard guard(lock_);
    refused_ = prefix;
}

std::vector<std::string> ProgmanServer::Commands() const
{
    std::lock_guard guard(lock_);
    return commands_;
}

DWORD WINAPI ProgmanServer::Run(void* self)
{
    auto* server = static_cast<ProgmanServer*>(self);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    // DDEML ties an instance to its thread, so setup, message loop and teardown all stay in Run.
    if (DdeInitializeA(&server->instance_, Callback, APPCLASS_STANDARD | CBF_SKIP_ALLNOTIFICATIONS, 0) ==
        DMLERR_NO_ERROR) {
        server->serviceName_ = DdeCreateStringHandleA(server->instance_, server->service_.c_str(), CP_WINANSI);
        server->topicName_ = DdeCreateStringHandleA(server->instance_, "PROGMAN", CP_WINANSI);
        server->running_ = DdeNameService(server->instance_, server->serviceName_, nullptr, DNS_REGISTER) != nullptr;
    }
    // Signalled on failure too, or the constructor would wait forever.
    SetEvent(server->ready_);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (server->instance_) {
        DdeNameService(server->instance_, server->serviceName_, nullptr, DNS_UNREGISTER);
        DdeFreeStringHandle(server->instance_, server->serviceName_);
        DdeFreeStringHandle(server->instance_, server->topicName_);
        DdeUninitialize(server->instance_);
    }
    return 0;
}

HDDEDATA CALLBACK ProgmanServer::Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR,
                                          ULONG_PTR)
{
    ProgmanServer* server = gServer;
    if (!server)
        return nullptr;
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(
            static_cast<INT_PTR>(DdeCmpStringHandles(topic, server->topicName_) == 0));
    case XTYP_EXECUTE:
        return server->Execute(data);
    default:
        return nullptr;
    }
}

HDDEDATA ProgmanServer::Execute(HDDEDATA data)
{
    DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string command(size, '\0');
    DdeGetData(data, reinterpret_cast<BYTE*>(command.data()), size, 0);
    // Cuts at the first NUL, as the data may carry a terminator: the 4 bytes "[A]\0" become 3
    // characters.
    command.resize(command.find('\0') == std::string::npos ? command.size() : command.find('\0'));
    std::lock_guard guard(lock_);
    commands_.push_back(command);
    // The match is case-sensitive, and a command shorter than the prefix never matches.
    if (!refused_.empty() && command.compare(0, refused_.size(), refused_) == 0)
        return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

}  // namespace sim
