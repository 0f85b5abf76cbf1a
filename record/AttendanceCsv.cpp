#include "record/ReportFormat.h"

#include <QStringList>

QString CsvField(const QString& szText)
{
    QString text = szText;
    if (!text.isEmpty()) {
        const QChar c = text.at(0);
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
            c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString FormatMinutes(qint64 iMs)
{
    return QString::number(static_cast<double>(iMs < 0 ? 0 : iMs) / 60000.0, 'f', 1);
}

namespace {

QString Stamp(const QDateTime& at)
{
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString Row(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& f : fields)
        quoted << CsvField(f);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

QByteArray FormatAttendanceCsv(const LessonSummary& s)
{
    QStringList header = {QStringLiteral("学生ID"), QStringLiteral("姓名"), QStringLiteral("首次进入"),
                          QStringLiteral("最后离开"), QStringLiteral("在场分钟")};
    for (const LessonSummary::RollCall& r : s.rollCalls)
        header << QStringLiteral("第%1次点名时在场").arg(r.nNumber);
    QString out = Row(header);
    for (const LessonSummary::Member& m : s.members) {
        QStringList row = {m.szId, s.NameOf(m.szId), Stamp(m.firstJoin),
                           m.bPresent ? QStringLiteral("下课时在场") : Stamp(m.lastLeave),
                           FormatMinutes(m.iPresentMs)};
        for (const LessonSummary::RollCall& r : s.rollCalls)
            row << (r.Had(m.szId) ? QStringLiteral("是") : QStringLiteral("否"));
        out += Row(row);
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}
