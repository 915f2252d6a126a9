// The command mutex and the cross-process driver lock, with a second
// process holding them.
#include "driver_fixture.h"

namespace {

// Checks who obtains the command mutex and the driver lock, how long a refused caller waits and
// what its error record then holds. A Peer takes the object in its own process, signals ready and
// keeps it until Finish or its destructor releases it, so a test acts only after WaitReady. Lock
// and Unlock wrap the two lock commands for this process, and PeerLock does the same from outside.
class Locks : public DriverFixture {
protected:
    void SetUp() override { Load(); }

    uint32_t Lock(uint32_t* timeout, UdErrorRecord* err = nullptr, int* result = nullptr)
    {
        uint32_t answer = 0;
        int r = Command(UC_LOCK_DRIVER, timeout, &answer, err);
        // The lock answer and the return value are separate results: a lock held elsewhere gives
        // kLockHeldElsewhere in one and UD_REFUSED in the other.
        if (result)
            *result = r;
        return answer;
    }
    int Unlock(uint32_t value) { return Command(UC_UNLOCK_DRIVER, &value); }

    // A second process that takes the lock through the library.
    std::unique_ptr<Peer> PeerLock(bool unlockAtEnd)
    {
        // The peer signals ready after its attempt whatever the outcome, so ready does not mean it
        // has the lock. Its exit code, read through Finish, tells that.
        auto peer = std::make_unique<Peer>(std::string("lock ") + kCannedDriverFile + (unlockAtEnd ? " 1" : " 0"));
        EXPECT_TRUE(peer->Started());
        EXPECT_TRUE(peer->WaitReady());
        return peer;
    }
};

TEST_F(Locks, CommandMutexHeldByAnotherProcessTimesOut)
{
    Peer holder("hold CommandMutex");
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(holder.WaitReady());

    UdDriverInfoReply info;
    UdErrorRecord err = MarkedRecord();
    const UdErrorRecord marked = err;
    DWORD start = GetTickCount();
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info, &err), UD_REFUSED);
    // The lower bound leaves some room for the coarse steps of the tick count.
    EXPECT_GE(ElapsedSince(start), 1900u);
    EXPECT_TRUE(SameBytes(err, marked));
    int32_t handle = 0;
    EXPECT_EQ(Dll().open(&handle, 0, &err), UD_REFUSED);
    EXPECT_EQ(Dll().close(0, &err), UD_REFUSED);
    EXPECT_TRUE(SameBytes(err, marked));
    // The refused calls must not have reached the lower layers.
    EXPECT_EQ(Canned().callCount, 0);

    // The lock commands and GET_PERIPHERAL_TYPE bypass the command mutex.
    uint32_t type = 9;
    EXPECT_EQ(Command(UC_GET_PERIPHERAL_TYPE, nullptr, &type), UD_OK);
    // type started at 9, so a 0 shows that the call wrote it.
    EXPECT_EQ(type, 0u);
    uint32_t none = 0;
    EXPECT_EQ(Lock(&none), kLockObtained);
    EXPECT_EQ(Unlock(kUnlockRelease), UD_OK);

    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info, &err), UD_OK);
}

TEST_F(Locks, CommandMutexOfADeadHolderIsTaken)
{
    Peer holder("die-holding CommandMutex");
    ASSERT_TRUE(holder.WaitReady());
    // Exit code 0 shows that the peer really had the mutex; it exits with 90 when it can't get it.
    EXPECT_EQ(holder.Finish(), 0);
    UdDriverInfoReply info;
    // Windows hands a mutex whose owner exited to the next waiter with WAIT_ABANDONED, which
    // grants ownership, so the command has to count that as success.
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
}

TEST_F(Locks, LockHeldByAnotherProcessAnswers88)
{
    auto peer = PeerLock(true);

    // No time-out record: a single test, no wait.
    UdErrorRecord err = MarkedRecord();
    int result = 0;
    DWORD start = GetTickCount();
    EXPECT_EQ(Lock(nullptr, &err, &result), kLockHeldElsewhere);
    EXPECT_LT(ElapsedSince(start), 1000u);
    EXPECT_EQ(result, UD_REFUSED);
    // The fields not listed are zero, so equality also requires that no marker byte is left in the
    // record.
    UdErrorRecord expected = {20, kErrorLockedElsewhere, kStepLockDriver};
    EXPECT_TRUE(SameBytes(err, expected));

    uint32_t timeout = 300;
    start = GetTickCount();
    EXPECT_EQ(Lock(&timeout), kLockHeldElsewhere);
    EXPECT_GE(ElapsedSince(start), 250u);

    EXPECT_EQ(peer->Finish(), static_cast<int>(kLockObtained));
    EXPECT_EQ(Lock(nullptr), kLockObtained);
}

TEST_F(Locks, LockWaitIsCappedAtSixSeconds)
{
    auto peer = PeerLock(true);
    uint32_t timeout = 60000;
    DWORD start = GetTickCount();
    EXPECT_EQ(Lock(&timeout), kLockHeldElsewhere);
    uint32_t waited = ElapsedSince(start);
    // The request is for 60 seconds. The upper bound matches the peer's own 30-second wait, after
    // which it would give up the lock by itself.
    EXPECT_GE(waited, 5800u);
    EXPECT_LT(waited, 30000u);
}

TEST_F(Locks, SameThreadLocksTwiceAndReleasesTwice)
{
    EXPECT_EQ(Lock(nullptr), kLockObtained);
    EXPECT_EQ(Lock(nullptr), kLockObtained);
    EXPECT_EQ(Unlock(kUnlockRelease), UD_OK);
    // Two locks and one release leave one hold, so the peer is refused. The keep value below
    // changes nothing, and the second release finally lets a peer in.
    EXPECT_EQ(PeerLock(false)->Finish(), static_cast<int>(kLockHeldElsewhere));
    // 34 answers 0 and keeps the lock.
    EXPECT_EQ(Unlock(kUnlockKeep), UD_OK);
    EXPECT_EQ(PeerLock(false)->Finish(), static_cast<int>(kLockHeldElsewhere));
    EXPECT_EQ(Unlock(kUnlockRelease), UD_OK);
    EXPECT_EQ(PeerLock(true)->Finish(), static_cast<int>(kLockObtained));
}

TEST_F(Locks, LockOfAHolderThatExitedIsFree)
{
    EXPECT_EQ(PeerLock(false)->Finish(), static_cast<int>(kLockObtained));
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Lock(nullptr, &err), kLockObtained);
    // The marker is still there: taking over the lock of an exited holder is not reported as an
    // error.
    EXPECT_EQ(err.errorCode, static_cast<int32_t>(0xABABABAB));
    EXPECT_EQ(Unlock(kUnlockRelease), UD_OK);
}

} // namespace
