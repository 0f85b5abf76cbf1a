#pragma once
// The time left to the lesson's stop time from the command line, beside the lesson
// clock: read once at start against the wall clock, then counted on the same tick
// source as the clock, so that it moves with it (and with a test's hand-moved clock).

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// Milliseconds from now to the stop time text, read in the usual forms of a launcher
// ("2014-12-01 08:45", with seconds, with '/' or 'T', or the time of day alone for
// today); none when it cannot be read.
std::optional<int64_t> MsUntilStopTime(const QString& szStopTime, const QDateTime& now);

class CLessonTimeLeft
{
public:
    // The last stretch of the lesson, in which the clock turns amber.
    static constexpr int64_t kWarnBeforeMs = 5 * 60 * 1000;

    CLessonTimeLeft() = default;
    // Counted from iNowTick (the clock's tick) with iMsUntilStop to go.
    CLessonTimeLeft(int64_t iNowTick, int64_t iMsUntilStop) : m_iStopTick(iNowTick + iMsUntilStop), m_bKnown(true) {}

    bool Known() const { return m_bKnown; }
    // "还剩 32:10", "还剩 1:02:03", past the stop time "已超时 3:12"; empty when unknown.
    QString Text(int64_t iNowTick) const;
    // Five minutes before the stop time and after it.
    bool Warn(int64_t iNowTick) const { return m_bKnown && m_iStopTick - iNowTick <= kWarnBeforeMs; }

private:
    int64_t m_iStopTick = 0;
    bool m_bKnown = false;
};
