// The media path's log lines under a flood: the first written, then at most one
// "(repeated N times)" line per interval, on a clock moved by hand.

#include <gtest/gtest.h>

#include "platform/LogThrottle.h"
#include "tests/common/LogTail.h"

namespace {

class HandClock : public Clock
{
public:
    int64_t NowMs() const override { return m_nowMs; }
    int64_t m_nowMs = 1000;
};

TEST(LogThrottle, RepeatsAreCountedAndReportedOncePerInterval)
{
    testkit::LogTail::Path();
    testkit::LogTail log;
    HandClock clock;
    CLogThrottle throttle(clock, 10000);
    const char* tag = "CPacketData::PacketData";

    for (int i = 0; i < 500; ++i) {
        THROTTLED_LOGE(throttle, tag, "the nalu type(%d), can not process.", 9);
        clock.m_nowMs += 10; // 5 s in all
    }
    EXPECT_EQ(log.CountLines("ERROR", tag, "the nalu type(9), can not process."), 1);
    EXPECT_EQ(log.Count("ERROR", tag, "the nalu type(9), can not process. (repeated"), 0);

    // Another line is its own: written at once, and does not reset the first one's count.
    THROTTLED_LOGE(throttle, tag, "the nalu type(%d), can not process.", 10);
    EXPECT_EQ(log.CountLines("ERROR", tag, "the nalu type(10), can not process."), 1);

    clock.m_nowMs += 5000; // the interval since the first line is over
    THROTTLED_LOGE(throttle, tag, "the nalu type(%d), can not process.", 9);
    EXPECT_EQ(log.CountLines("ERROR", tag, "the nalu type(9), can not process. (repeated 500 times)"), 1);
    for (int i = 0; i < 10; ++i)
        THROTTLED_LOGE(throttle, tag, "the nalu type(%d), can not process.", 9);
    EXPECT_EQ(log.Count("ERROR", tag, "the nalu type(9), can not process."), 2);

    clock.m_nowMs += 10000;
    THROTTLED_LOGE(throttle, tag, "the nalu type(%d), can not process.", 9);
    EXPECT_EQ(log.CountLines("ERROR", tag, "the nalu type(9), can not process. (repeated 11 times)"), 1);
}

} // namespace
