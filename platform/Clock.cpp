// The steady clock as the tick count.

#include "platform/Clock.h"

#include <chrono>

namespace {

class CSteadyClock final : public Clock
{
public:
    int64_t NowMs() const override { return GetTickCountMs(); }
};

} // namespace

Clock& SystemClock()
{
    static CSteadyClock clock;
    return clock;
}

int64_t GetTickCountMs()
{
    using namespace std::chrono;
    // Unaffected by changes to the wall clock; the starting point is unspecified, so only
    // differences between two ticks mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
