/*
 * Turns a LessonSummary into an attendance sheet: a header row, then one row per member, as UTF-8
 * CSV. Cells go through CsvField inside Row, so quoting happens in one place and callers hand over
 * plain text. The roll-call columns come last, and header and member rows walk s.rollCalls in the
 * same order, which keeps each answer under its heading.
 */
#include "record/ReportFormat.h"

#include <QCoreApplication>
#include <QStringList>

QString CsvField(const QString& szText)
{
    QString text = szText;
    if (!text.isEmpty()) {
        // Spreadsheets can take a cell that starts with one of these as a formula, even a quoted
        // one; the apostrophe keeps it text, so =1+1 goes out as "'=1+1".
        const QChar c = text.at(0);
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
            c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b".
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString FormatMinutes(qint64 iMs)
{
    // A negative time counts as 0; 90000 ms gives 1.5.
    return QString::number(static_cast<double>(iMs < 0 ? 0 : iMs) / 60000.0, 'f', 1);
}

QString PresentAtEndWord(const LessonSummary& s)
{
    // Only the stop sequence ends a lesson; a record cut off by a kill or a crash does not
    // say who stayed to its end.
    return s.bEnded ? QCoreApplication::translate("LessonReport", "下课时在场")
                    : QCoreApplication::translate("LessonReport", "记录中断时在场");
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
    QStringList header = {QCoreApplication::translate("AttendanceSheet", "学生ID"),
                          QCoreApplication::translate("AttendanceSheet", "姓名"),
                          QCoreApplication::translate("AttendanceSheet", "首次进入"),
                          QCoreApplication::translate("AttendanceSheet", "最后离开"),
                          QCoreApplication::translate("AttendanceSheet", "在场分钟"),
                          QCoreApplication::translate("AttendanceSheet", "讨论"),
                          QCoreApplication::translate("AttendanceSheet", "表情"),
                          QCoreApplication::translate("AttendanceSheet", "送花"),
                          QCoreApplication::translate("AttendanceSheet", "图片")};
    for (const LessonSummary::RollCall& r : s.rollCalls)
        header << QCoreApplication::translate("AttendanceSheet", "第%1次点名时在场").arg(r.nNumber);
    QString out = Row(header);
    const QString yes = QCoreApplication::translate("AttendanceSheet", "是");
    const QString no = QCoreApplication::translate("AttendanceSheet", "否");
    for (const LessonSummary::Member& m : s.members) {
        // These cells must keep the order of the header list above. Someone still present has no
        // last leave, so a word stands in that column instead of a time.
        QStringList row = {m.szId, s.NameOf(m.szId), Stamp(m.firstJoin),
                           m.bPresent ? PresentAtEndWord(s) : Stamp(m.lastLeave), FormatMinutes(m.iPresentMs)};
        for (int n : {m.nChats, m.nEmoticons, m.nFlowers, m.nPictures})
            row << QString::number(n);
        for (const LessonSummary::RollCall& r : s.rollCalls)
            row << (r.Had(m.szId) ? yes : no);
        out += Row(row);
    }
    // The byte order mark tells spreadsheet programs that this is UTF-8; without it the Chinese
    // headings may come out garbled.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}
