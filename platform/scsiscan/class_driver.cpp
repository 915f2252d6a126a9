// SCSI scanner class driver stand-in: a table of port names to simulated
// targets and a queue of requests not yet ended.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "scsiscan_standin.h"
#include "sim/scsi_target.h"

namespace scsiscan {
namespace {

// Runs SCSI command records on simulated targets found by port name. Submit copies and checks a
// record, logs it, then runs it inside the call or queues it; CompleteOldest runs the queue's
// front entry, while Cancel drops an entry unrun, and both then tell its waiter. One non-recursive
// mutex guards all state and stays held during target execution and Waiter::Done, so neither may
// call back into the driver from that thread. Queued requests borrow their buffer, waiter and
// status pointers, which must outlive them.
struct Request {
    uint32_t id;
    std::string port;
    Command command;
    void* buffer;
    uint32_t bufferLength;
    Waiter* waiter;
};

// In is tested first, so flags with both bits set (0xC0) count as a read.
sim::DataDirection DirectionOf(uint32_t srbFlags)
{
    if (srbFlags & kSrbFlagsDataIn)
        return sim::DataDirection::In;
    if (srbFlags & kSrbFlagsDataOut)
        return sim::DataDirection::Out;
    return sim::DataDirection::None;
}

uint8_t SrbStatusOf(const sim::ScsiReply& reply, const sim::ScsiCommand& command)
{
    switch (reply.status) {
    case sim::kStatusGood:
        // A good read that returns less than the room offered is still reported as
        // kSrbDataOverrun: 100 bytes against a dataLength of 512 gives 0x12, not 0x01.
        if (command.direction == sim::DataDirection::In && reply.dataInCount < command.dataLength)
            return kSrbDataOverrun;
        return kSrbSuccess;
    case sim::kStatusBusy: return kSrbBusy;
    case sim::kStatusCheckCondition: return kSrbError | kSrbAutosenseValid;
    default: return kSrbError;
    }
}

class StandIn final : public ClassDriver {
public:
    // The pointer is borrowed: the target must live until it is detached or Reset is called.
    // Queued requests look their target up when they run, so detaching a port also affects
    // requests already waiting.
    void Attach(const char* port, sim::ScsiTarget* target) override
    {
        std::lock_guard guard(lock_);
        if (target == nullptr)
            targets_.erase(port);
        else
            targets_[port] = target;
    }

    bool Knows(const char* port) override
    {
        std::lock_guard guard(lock_);
        return targets_.count(port) != 0;
    }

    void SetCompletion(Completion completion) override
    {
        std::lock_guard guard(lock_);
        completion_ = completion;
    }

    // The forced status is used once and a second call replaces the first. A request for an
    // unattached port does not use it up, because Run returns before reaching it.
    void AnswerNext(uint8_t srbStatus) override
    {
        std::lock_guard guard(lock_);
        forced_ = srbStatus;
        forceNext_ = true;
    }

    Submitted Submit(const char* port, const void* command, uint32_t commandLength, void* buffer,
                     uint32_t bufferLength, Waiter* waiter) override
    {
        Submitted answer;
        if (command == nullptr || commandLength < sizeof(Command)) {
            answer.refused = true;
            return answer;
        }
        Request request{0, port, {}, buffer, bufferLength, waiter};
        // The copy lets the caller drop its record after the call, but srbStatus and senseBuffer
        // inside it still point at the caller's memory.
        std::memcpy(&request.command, command, sizeof(Command));
        const Command& c = request.command;
        if (c.size != sizeof(Command) || c.cdbLength == 0 || c.cdbLength > sizeof c.cdb) {
            answer.refused = true;
            return answer;
        }
        std::lock_guard guard(lock_);
        // Logged before running, so requests for unattached ports appear here too; refused ones do
        // not.
        log_.push_back({c.srbFlags, std::vector<uint8_t>(c.cdb, c.cdb + c.cdbLength), c.transferLength,
                        bufferLength, buffer});
        // The waiter is not told in this mode, so it may be null here; the result travels in the
        // answer instead.
        if (completion_ == Completion::AtOnce) {
            answer.done = true;
            answer.count = Run(request);
            return answer;
        }
        // Ids start at 1, leaving 0 for requests that were never queued. Reset keeps the counter,
        // so an old id cannot match a newer request.
        request.id = ++lastId_;
        answer.id = request.id;
        // The mode is fixed at submission; a later SetCompletion does not change requests already
        // queued.
        onItsOwn_[request.id] = completion_ == Completion::Later;
        pending_.push_back(request);
        return answer;
    }

    bool CompleteOldest() override
    {
        std::lock_guard guard(lock_);
        if (pending_.empty())
            return false;
        Request request = pending_.front();
        pending_.pop_front();
        const uint32_t count = Run(request);
        // Told last, so status and sense are already in place when the waiter hears of the end.
        request.waiter->Done(count);
        return true;
    }

    bool CompletesOnItsOwn(uint32_t id) override
    {
        std::lock_guard guard(lock_);
        auto it = onItsOwn_.find(id);
        return it != onItsOwn_.end() && it->second;
    }

    void Cancel(uint32_t id) override
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(pending_.begin(), pending_.end(), [id](const Request& r) { return r.id == id; });
        // An id that has already ended, or was never queued, is ignored, so its waiter is not told
        // twice.
        if (it == pending_.end())
            return;
        Waiter* waiter = it->waiter;
        pending_.erase(it);
        waiter->Done(0);
    }

    std::vector<LogEntry> Log() override
    {
        std::lock_guard guard(lock_);
        return log_;
    }

    size_t Pending() override
    {
        std::lock_guard guard(lock_);
        return pending_.size();
    }

    // Pending requests are dropped without telling their waiters.
    void Reset() override
    {
        std::lock_guard guard(lock_);
        targets_.clear();
        log_.clear();
        pending_.clear();
        onItsOwn_.clear();
        completion_ = Completion::AtOnce;
        forceNext_ = false;
    }

private:
    // Runs the request on its port's target and writes status and sense
    // where the record points; answers the byte count.
    uint32_t Run(const Request& request)
    {
        const Command& c = request.command;
        auto target = targets_.find(request.port);
        if (target == targets_.end()) {
            WriteStatus(c, kSrbSelectionTimeout);
            return 0;
        }
        sim::ScsiCommand command;
        command.cdb = c.cdb;
        command.cdbLength = c.cdbLength;
        command.direction = DirectionOf(c.srbFlags);
        if (command.direction != sim::DataDirection::None && request.buffer != nullptr) {
            command.data = static_cast<uint8_t*>(request.buffer);
            // The smaller length wins: a record asking for 255 bytes with a 96-byte buffer offers
            // the target 96.
            command.dataLength = std::min(c.transferLength, request.bufferLength);
        }
        const sim::ScsiReply reply = target->second->Execute(command);
        uint8_t status = SrbStatusOf(reply, command);
        // Replaced only after Execute, so the target's state and the byte count still follow the
        // real reply.
        if (forceNext_) {
            status = forced_;
            forceNext_ = false;
        }
        // The test uses the final status, so a forced one with the autosense bit also copies
        // sense, from the real reply. A senseLength of 18 copies 18 bytes, 64 copies 36.
        if ((status & kSrbAutosenseValid) && c.senseBuffer != nullptr)
            std::memcpy(c.senseBuffer, reply.sense, std::min<uint32_t>(c.senseLength, kSenseBytes));
        WriteStatus(c, status);
        switch (command.direction) {
        case sim::DataDirection::In: return reply.dataInCount;
        // Writes count all or nothing, whereas reads report what arrived even when the status is
        // not good.
        case sim::DataDirection::Out: return reply.status == sim::kStatusGood ? command.dataLength : 0;
        default: return 0;
        }
    }

    static void WriteStatus(const Command& c, uint8_t status)
    {
        if (c.srbStatus != nullptr)
            *c.srbStatus = status;
    }

    std::mutex lock_;
    std::map<std::string, sim::ScsiTarget*> targets_;
    std::vector<LogEntry> log_;
    std::deque<Request> pending_;
    // Entries stay after their request ends, until Reset, so CompletesOnItsOwn can still answer
    // for it.
    std::map<uint32_t, bool> onItsOwn_;
    Completion completion_ = Completion::AtOnce;
    uint32_t lastId_ = 0;
    bool forceNext_ = false;
    uint8_t forced_ = 0;
};

}  // namespace

ClassDriver& TheClassDriver()
{
    static StandIn standIn;
    return standIn;
}

}  // namespace scsiscan
