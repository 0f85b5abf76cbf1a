// The stop time read from its text, and the time left shown beside the clock.

#include "ui/LessonClock.h"

#include <QCoreApplication>
#include <QStringList>

std::optional<int64_t> MsUntilStopTime(const QString& szStopTime, const QDateTime& now)
{
    const QString text = szStopTime.trimmed();
    static const char* const kDateTimeForms[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy/MM/dd HH:mm:ss",
                                                 "yyyy/MM/dd HH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"};
    // The whole text has to match a form, so the order decides nothing but the first hit:
    // "2014-12-01 08:45" lacks the seconds of the first form and is read by the second.
    for (const char* szForm : kDateTimeForms) {
        const QDateTime stop = QDateTime::fromString(text, QLatin1String(szForm));
        if (stop.isValid())
            return now.msecsTo(stop);
    }
    for (const char* szForm : {"HH:mm:ss", "HH:mm"}) {
        const QTime stop = QTime::fromString(text, QLatin1String(szForm));
        // The time is set on the date of now, never on the next day: "08:45" read at 09:00 gives
        // -900000, a stop time already passed.
        if (stop.isValid())
            return now.msecsTo(QDateTime(now.date(), stop));
    }
    return std::nullopt;
}

QString CLessonTimeLeft::Text(int64_t iNowTick) const
{
    if (!m_bKnown)
        return QString();
    // Positive before the stop time. With 1 ms left, (1 + 999) / 1000 shows 0:01; at exactly 0 the
    // text changes to overtime with 0:00, and 1500 ms past it shows 0:01.
    const int64_t iLeftMs = m_iStopTick - iNowTick;
    // Whole seconds towards the stop time: "还剩 0:01" up to its moment, then overtime.
    const int64_t s = iLeftMs > 0 ? (iLeftMs + 999) / 1000 : -iLeftMs / 1000;
    const int64_t h = s / 3600;
    // 3723 s gives 1:02:03. Below an hour the minutes stand first and are not padded.
    const QString span = h > 0 ? QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h),
                                                   static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60))
                               : QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60),
                                                   static_cast<long long>(s % 60));
    return iLeftMs > 0 ? QCoreApplication::translate("CLumadesk", "还剩 %1").arg(span)
                       : QCoreApplication::translate("CLumadesk", "已超时 %1").arg(span);
}
