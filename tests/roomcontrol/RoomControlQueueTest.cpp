// The room-control worker's order and repeats, with a clock the test moves: requests run
// in the order they came, a failed one that may be repeated comes again after 0.5, 1, 2 s
// and on, one that may not is reported failed at once, a newer request of its kind
// replaces a waiting repeat, and a stop drops what waits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/ReconnectSchedule.h"
#include "live/RoomControlQueue.h"
#include "tests/common/LogTail.h"

namespace {

using Outcome = CRoomControlQueue::Outcome;

class ManualClock final : public Clock
{
public:
    int64_t NowMs() const override { return iNowMs.load(); }
    std::atomic<int64_t> iNowMs{1'000'000};
};

class RoomControlQueueTest : public testing::Test
{
protected:
    // An attempt that fails while `failing` holds, and records that it ran.
    CRoomControlQueue::Attempt Attempt(const std::string& name, const std::atomic<bool>& failing)
    {
        return [this, name, &failing] {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ran.push_back(name);
            return !failing.load();
        };
    }
    CRoomControlQueue::Reporter Reporter(const std::string& name)
    {
        return [this, name](const CRoomControlQueue::Report& r) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reports.push_back({name, r});
        };
    }
    std::vector<std::string> Ran()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ran;
    }
    size_t Reports()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports.size();
    }
    CRoomControlQueue::Report LastReport()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports.back().second;
    }
    // Moves the clock and waits until the worker has looked at it and is idle again.
    bool Advance(int64_t ms, size_t nReports)
    {
        m_clock.iNowMs += ms;
        m_queue.Wake();
        return testkit::WaitUntil([&] { return Reports() >= nReports && !m_queue.Busy(); });
    }

    ManualClock m_clock;
    CRoomControlQueue m_queue{m_clock};
    std::mutex m_lock; // guards the two below
    std::vector<std::string> m_ran;
    std::vector<std::pair<std::string, CRoomControlQueue::Report>> m_reports;
};

TEST_F(RoomControlQueueTest, RepeatsAfterTheBackoffUntilDone)
{
    std::atomic<bool> failing{true};
    m_queue.Submit("30006", true, Attempt("layout", failing), Reporter("layout"));
    ASSERT_TRUE(Advance(0, 1));
    EXPECT_EQ(LastReport().outcome, Outcome::Repeating);
    EXPECT_EQ(LastReport().nNextDelayMs, 500);
    // Not before its time.
    ASSERT_TRUE(Advance(499, 1));
    EXPECT_EQ(Ran().size(), 1u);
    const std::vector<int> steps = ReconnectSchedule::RequestStepsMs();
    EXPECT_EQ(steps, (std::vector<int>{500, 1000, 2000, 4000, 8000, 16000, 30000}));
    ASSERT_TRUE(Advance(1, 2));
    EXPECT_EQ(LastReport().nNextDelayMs, 1000);
    ASSERT_TRUE(Advance(1000, 3));
    EXPECT_EQ(LastReport().nNextDelayMs, 2000);
    EXPECT_EQ(LastReport().nFailures, 3);
    failing = false;
    ASSERT_TRUE(Advance(2000, 4));
    EXPECT_EQ(LastReport().outcome, Outcome::Done);
    EXPECT_EQ(Ran().size(), 4u);
    EXPECT_EQ(m_queue.Pending(), 0u);
}

TEST_F(RoomControlQueueTest, KeepsTheOrderAndRepeatsOnlyWhatMayBe)
{
    std::atomic<bool> failing{true};
    std::atomic<bool> fine{false};
    m_queue.Submit("30005", false, Attempt("move", failing), Reporter("move"));
    m_queue.Submit("30005", true, Attempt("stop", failing), Reporter("stop"));
    m_queue.Submit("30006", true, Attempt("layout", fine), Reporter("layout"));
    ASSERT_TRUE(Advance(0, 3));
    // A move not yet tried is never replaced by its stop.
    EXPECT_EQ(Ran(), (std::vector<std::string>{"move", "stop", "layout"}));
    EXPECT_EQ(m_queue.Pending(), 1u); // the stop's repeat
    ASSERT_TRUE(Advance(500, 4));
    EXPECT_EQ(Ran().back(), "stop");
}

TEST_F(RoomControlQueueTest, ANewerRequestOfTheKindReplacesAWaitingRepeat)
{
    std::atomic<bool> failing{true};
    std::atomic<bool> fine{false};
    m_queue.Submit("30007", true, Attempt("to 3", failing), Reporter("to 3"));
    ASSERT_TRUE(Advance(0, 1));
    m_queue.Submit("30007", true, Attempt("to 16", fine), Reporter("to 16"));
    ASSERT_TRUE(Advance(0, 2));
    ASSERT_TRUE(Advance(10'000, 2));
    EXPECT_EQ(Ran(), (std::vector<std::string>{"to 3", "to 16"}));
    EXPECT_EQ(m_queue.Pending(), 0u);

    // Cancel drops it too (pushing switched off while "on" waits).
    m_queue.Submit("30008 127.0.0.1", true, Attempt("on", failing));
    ASSERT_TRUE(testkit::WaitUntil([&] { return Ran().size() == 3 && !m_queue.Busy(); }));
    EXPECT_TRUE(m_queue.HasKind("30008 127.0.0.1"));
    m_queue.Cancel("30008 127.0.0.1");
    EXPECT_FALSE(m_queue.HasKind("30008 127.0.0.1"));
}

TEST_F(RoomControlQueueTest, AStopDropsWhatWaitsAndRefusesMore)
{
    std::atomic<bool> failing{true};
    m_queue.Submit("30006", true, Attempt("layout", failing), Reporter("layout"));
    ASSERT_TRUE(Advance(0, 1));
    m_queue.Stop();
    EXPECT_EQ(m_queue.Pending(), 0u);
    m_queue.Submit("30006", true, Attempt("late", failing));
    EXPECT_EQ(m_queue.Pending(), 0u);
    m_queue.Restart();
    m_queue.Submit("30006", true, Attempt("again", failing), Reporter("again"));
    ASSERT_TRUE(Advance(0, 2));
    EXPECT_EQ(Ran(), (std::vector<std::string>{"layout", "again"}));
}

} // namespace
