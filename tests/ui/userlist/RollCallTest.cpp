// The roll-call schedule on a clock moved by hand: when a poll is due, how failures
// are retried and end the roll call, and what a new roll call starts with.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ui/RollCall.h"
#include "tests/common/LogTail.h"

namespace {

using Outcome = CRollCall::Outcome;
using testkit::LogTail;

class CManualClock final : public Clock
{
public:
    int64_t NowMs() const override { return iNowMs.load(); }
    void Advance(int64_t ms) { iNowMs += ms; }
    std::atomic<int64_t> iNowMs{7'000'000};
};

// A fetch that answers from a script of results and records the IDs and times polled.
struct ScriptedFetch {
    std::vector<int> results; // taken in turn; 0 is success
    int nAnswers = 0;
    std::vector<int> polledIds;
    std::vector<int64_t> polledAt;
    const CManualClock* pClock = nullptr;

    CRollCall::Fetch Bind()
    {
        return [this](int nNamedId, int* pAnswers) {
            polledIds.push_back(nNamedId);
            polledAt.push_back(pClock->NowMs());
            const size_t i = polledIds.size() - 1;
            const int result = i < results.size() ? results[i] : 0;
            if (result == 0)
                *pAnswers = nAnswers;
            return result;
        };
    }
};

class RollCallTest : public testing::Test
{
protected:
    RollCallTest() : rollCall(clock) { fetch.pClock = &clock; }

    // Moves the clock in steps of one second up to `ms` after now, polling at each
    // step as the inquiry thread's passes do; the outcomes that were not NotDue.
    std::vector<Outcome> RunFor(int64_t ms, int64_t stepMs = 1000)
    {
        std::vector<Outcome> outcomes;
        for (int64_t t = 0; t < ms; t += stepMs) {
            clock.Advance(stepMs);
            Outcome o = rollCall.Poll(fetch.Bind());
            if (o.kind != Outcome::NotDue)
                outcomes.push_back(o);
        }
        return outcomes;
    }

    CManualClock clock;
    CRollCall rollCall;
    ScriptedFetch fetch;
};

TEST_F(RollCallTest, PolledOnlyOnceMoreThanFifteenSecondsHavePassed)
{
    fetch.nAnswers = 4;
    EXPECT_EQ(Outcome::NotDue, rollCall.Poll(fetch.Bind()).kind); // nothing running
    ASSERT_TRUE(rollCall.Start(6));
    const int64_t start = clock.NowMs();

    clock.Advance(15000);
    EXPECT_EQ(Outcome::NotDue, rollCall.Poll(fetch.Bind()).kind);
    EXPECT_TRUE(fetch.polledIds.empty());

    LogTail log;
    clock.Advance(1);
    const Outcome o = rollCall.Poll(fetch.Bind());
    EXPECT_EQ(Outcome::Succeeded, o.kind);
    EXPECT_EQ(std::vector<int>{1000}, fetch.polledIds);
    EXPECT_EQ(start + 15001, fetch.polledAt[0]);
    EXPECT_EQ(1, o.nNumber);
    EXPECT_EQ(4, o.nAnswers);
    EXPECT_EQ(5, o.nExpected); // six rows, the teacher's not counted
    EXPECT_FALSE(rollCall.IsRunning());
    EXPECT_EQ(1001, rollCall.NamedId());
    EXPECT_TRUE(log.HasLine("INFO", "CWndUserList::InquireThreadProc", "Get named result success!"));

    // Ended: never polled again.
    RunFor(120000);
    EXPECT_EQ(1u, fetch.polledIds.size());
}

TEST_F(RollCallTest, ThreeFailuresEndItAboutFiftyFiveSecondsAfterTheStart)
{
    fetch.results = {70, 35, 71};
    LogTail log;
    ASSERT_TRUE(rollCall.Start(3));
    const int64_t start = clock.NowMs();

    const std::vector<Outcome> outcomes = RunFor(180000, 250);
    ASSERT_EQ(3u, outcomes.size()); // a fourth poll is never made
    EXPECT_EQ(Outcome::Retry, outcomes[0].kind);
    EXPECT_EQ(Outcome::Retry, outcomes[1].kind);
    EXPECT_EQ(Outcome::Failed, outcomes[2].kind);
    EXPECT_EQ(1, outcomes[2].nNumber);
    EXPECT_EQ(3, outcomes[2].nFailures);

    // 15 s, then 20 s after each failed poll (to the first step past each deadline).
    ASSERT_EQ(3u, fetch.polledAt.size());
    EXPECT_EQ(15250, fetch.polledAt[0] - start);
    EXPECT_EQ(35500, fetch.polledAt[1] - start);
    EXPECT_EQ(55750, fetch.polledAt[2] - start);
    EXPECT_EQ((std::vector<int>{1000, 1000, 1000}), fetch.polledIds);

    EXPECT_FALSE(rollCall.IsRunning());
    EXPECT_EQ(1001, rollCall.NamedId()); // a failed roll call uses up its number
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(log.HasLine("ERROR", "CWndUserList::InquireThreadProc",
                            "Get named result(" + std::to_string(n) + " times) failed,namedID: 1000"));
}

TEST_F(RollCallTest, EveryRollCallHasThreeFreshTries)
{
    // Two failures and a success, twice: had the count carried over, the second roll
    // call would have ended at its first failure.
    fetch.results = {70, 70, 0, 70, 70, 0};
    fetch.nAnswers = 2;
    for (int number = 1; number <= 2; ++number) {
        ASSERT_TRUE(rollCall.Start(4));
        const std::vector<Outcome> outcomes = RunFor(80000);
        ASSERT_EQ(3u, outcomes.size());
        EXPECT_EQ(Outcome::Succeeded, outcomes[2].kind);
        EXPECT_EQ(number, outcomes[2].nNumber);
        EXPECT_EQ(2, outcomes[2].nFailures);
    }
    EXPECT_EQ((std::vector<int>{1000, 1000, 1000, 1001, 1001, 1001}), fetch.polledIds);
}

TEST_F(RollCallTest, StartWhileRunningChangesNothing)
{
    ASSERT_TRUE(rollCall.Start(4));
    clock.Advance(10000);
    EXPECT_FALSE(rollCall.Start(9));
    EXPECT_EQ(3, rollCall.ExpectedAnswers()); // the denominator of the first start
    EXPECT_EQ(1000, rollCall.NamedId());

    // The schedule still runs from the first start.
    clock.Advance(5001);
    const Outcome o = rollCall.Poll(fetch.Bind());
    EXPECT_EQ(Outcome::Succeeded, o.kind);
    EXPECT_EQ(3, o.nExpected);
}

} // namespace
