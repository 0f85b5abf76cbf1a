#pragma once
// What the main window's tests share: a clock moved by hand and the allocations that
// posted window messages carry (the receiver frees them as it would the client's).

#include <QString>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/Clock.h"

namespace shelltest {

class CManualClock final : public Clock
{
public:
    explicit CManualClock(int64_t iStartMs) : iNowMs(iStartMs) {}
    int64_t NowMs() const override { return iNowMs.load(); }
    std::atomic<int64_t> iNowMs;
};

// A user ID as the course client posts it: char[33], terminated.
inline char* NewId(const char* szId)
{
    auto* p = new char[33]();
    std::strncpy(p, szId, 32);
    return p;
}

// A chat text as the course client posts it: char16_t[], terminated.
inline char16_t* NewWide(const QString& text)
{
    auto* p = new char16_t[text.size() + 1]();
    std::memcpy(p, text.utf16(), sizeof(char16_t) * text.size());
    return p;
}

} // namespace shelltest
