/*
 * Formats each line first, then looks it up by tag and text in a small table under the lock. A
 * match inside the interval is only counted; a new line, or a match after the interval, is written
 * once the lock is released.
 */
#include "platform/LogThrottle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void Write(LogLevel level, const char* file, const char* tag, int line, const char* text, int64_t nRepeats)
{
    auto* write = level == LOG_LEVEL_ERROR ? log_error : level == LOG_LEVEL_WARN ? log_warn : log_info;
    if (nRepeats > 0)
        write(file, tag, line, "%s (repeated %lld times)", text, static_cast<long long>(nRepeats));
    else
        write(file, tag, line, "%s", text);
}

} // namespace

CLogThrottle::CLogThrottle(const Clock& clock, int64_t nIntervalMs) : m_clock(clock), m_nIntervalMs(nIntervalMs) {}

void CLogThrottle::Log(LogLevel level, const char* file, const char* tag, int line, const char* fmt, ...)
{
    char szText[kTextSize];
    va_list args;
    va_start(args, fmt);
    // Cut to 255 characters, so lines that differ only beyond that count as the same.
    vsnprintf(szText, sizeof szText, fmt, args);
    va_end(args);
    const int64_t nowMs = m_clock.NowMs();

    int64_t nRepeats = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Entry* pEntry = nullptr;
        for (Entry& entry : m_entries) {
            if (entry.szTag && std::strcmp(entry.szTag, tag) == 0 && std::strcmp(entry.szText, szText) == 0) {
                pEntry = &entry;
                break;
            }
        }
        if (pEntry) {
            // Counted before the interval test, so the line that gets written includes itself:
            // first written at 0 ms, repeated at 3000, 6000 and 12000 ms with the default
            // interval, the last is written as "(repeated 3 times)".
            ++pEntry->nRepeats;
            if (nowMs - pEntry->nLastWrittenMs < m_nIntervalMs)
                return;
            nRepeats = pEntry->nRepeats;
            pEntry->nRepeats = 0;
            pEntry->nLastWrittenMs = nowMs;
        } else {
            // A new line takes the place of the one seen longest ago.
            Entry& entry = m_entries[m_nNextVictim];
            m_nNextVictim = (m_nNextVictim + 1) % kEntries;
            // Keeps the pointer, not a copy: the tag must outlive the entry, as a string literal
            // does.
            entry.szTag = tag;
            std::memcpy(entry.szText, szText, sizeof szText);
            entry.nLastWrittenMs = nowMs;
            entry.nRepeats = 0;
        }
    }
    Write(level, file, tag, line, szText, nRepeats);
}
