// Requests that do not end at once: a class driver that never completes is
// cancelled after the 60-second wait, and two objects with requests in
// flight each wake on their own request's end.
#include <atomic>
#include <thread>

#include "usd_fixture.h"

namespace {

using RequestWait = UsdFixture;

TEST_F(RequestWait, RequestNeverEndingIsCancelledAfterSixtySeconds)
{
    driver_->SetCompletion(scsiscan::Completion::OnlyCancel);
    std::vector<uint8_t> buffer(4096, 0xA5);
    StiEscapeRecord record;
    std::memset(record.sense, 0x5A, sizeof record.sense);
    const uint32_t status = Escape({0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, buffer.data(), uint32_t(buffer.size()),
                                   &record);
    EXPECT_EQ(status, 0u);   // pending: nothing written
    EXPECT_EQ(build_.Counters().virtualMs, 60000u);
    EXPECT_EQ(driver_->Pending(), 0u);
    // Nothing can end it later: the buffers stay as they were.
    EXPECT_FALSE(driver_->CompleteOldest());
    EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xA5));
    EXPECT_TRUE(scanner_.Log().empty());
}

// Each object sends an INQUIRY from its own thread; one request's end must
// wake only the thread that sent it.
TEST_F(RequestWait, TwoObjectsWakeOnlyOnTheirOwnRequest)
{
    FakeDeviceControl control(veskusd_test::kPort);
    IStiUSD* second = CreateUsd(build_.getClassObject);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Initialize(&control, STI_VERSION_REAL, nullptr), S_OK);
    driver_->SetCompletion(scsiscan::Completion::Later);

    struct InFlight {
        IStiUSD* usd;
        uint8_t inquiry[36] = {};
        uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
        StiEscapeRecord record = {};
        std::atomic<bool> returned{false};
    };
    InFlight first{usd_}, other{second};
    const auto send = [](InFlight* f) {
        f->record.cdb = f->cdb;
        f->record.cdbLength = 6;
        f->record.data = f->inquiry;
        f->record.dataLength = sizeof f->inquiry;
        DWORD actual = 0;
        f->usd->Escape(kStiEscapeFunction, &f->record, sizeof f->record, nullptr, 0, &actual);
        f->returned = true;
    };
    std::thread a(send, &first);
    while (driver_->Pending() < 1)
        std::this_thread::yield();
    std::thread b(send, &other);
    while (driver_->Pending() < 2)
        std::this_thread::yield();

    // The first object's request ends: only its thread returns.
    ASSERT_TRUE(driver_->CompleteOldest());
    a.join();
    EXPECT_TRUE(first.returned);
    EXPECT_FALSE(other.returned);
    EXPECT_EQ(first.record.status, 0x01u);
    EXPECT_EQ(first.inquiry[0], 6);
    ASSERT_TRUE(driver_->CompleteOldest());
    b.join();
    EXPECT_EQ(other.record.status, 0x01u);
    EXPECT_EQ(other.inquiry[0], 6);
    EXPECT_EQ(build_.Counters().virtualMs, 0u);
    second->Release();
}

}  // namespace
