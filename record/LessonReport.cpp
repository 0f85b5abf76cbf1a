/*
 * Turns the journal in a lesson folder into its attendance table and HTML report, and looks
 * through the records' root for folders to render, remove or show. Events go from the journal
 * reader straight into a summariser, which must be finished before either file is formatted. The
 * root functions go by a folder's dated name or by file modification times, so no list of finished
 * lessons is kept.
 */
#include "record/LessonReport.h"

#include <QFile>

#include "base/Log.h"
#include "record/JournalReader.h"
#include "record/LessonSummary.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "record/ReportFormat.h"

namespace {

// Whole seconds would make a journal and a report written within the same second look equally old.
// The cast comes before the multiplication so that it is done in 64 bits: 12 s and 5 ns give
// 12000000005.
qint64 ModifiedNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

ReportResult RenderLessonReport(const CRecordDir& folder)
{
    ReportResult result;
    LessonSummary summary;
    CLessonSummariser summariser(summary);
    const JournalStats stats =
        ReadJournalFolder(folder, [&summariser](JournalEvent&& e) { summariser.Add(e); });
    summariser.Finish(stats);
    // Copied before the early return, so that a caller still learns the error and the counts when
    // no segment was usable.
    result.szError = stats.szError;
    result.nDamagedLines = stats.nDamagedLines;
    result.nLongLines = stats.nLongLines;
    result.bCut = stats.bCut;
    result.nEvents = summary.nEvents;
    if (stats.nSegments == 0)
        return result;
    result.szHtmlPath = folder.FilePath(QLatin1String(kReportFile));
    // The report is written last and only if the table succeeded. PendingLessonFolders looks at
    // the report alone, so a folder whose table failed does not get a fresh report and pass for
    // done. The path is set even on failure: go by bOk.
    result.bOk = folder.WriteWhole(QLatin1String(kAttendanceFile), FormatAttendanceCsv(summary)) &&
                 folder.WriteWhole(QLatin1String(kReportFile), FormatReportHtml(summary, folder));
    if (!result.bOk)
        result.szError = QStringLiteral("%1: the report could not be written").arg(folder.Path());
    return result;
}

ReportResult RenderLessonReport(const QString& szFolder)
{
    CRecordDir::Refusal why = CRecordDir::Refusal::None;
    const CRecordDir folder = CRecordDir::OpenForReading(szFolder, &why);
    if (!folder.IsOpen()) {
        ReportResult result;
        result.szError = QStringLiteral("%1: %2").arg(szFolder, QLatin1String(CRecordDir::RefusalText(why)));
        return result;
    }
    return RenderLessonReport(folder);
}

QStringList PendingLessonFolders(const CRecordDir& root, const QString& szExclude)
{
    QStringList pending;
    for (const QString& name : root.Entries()) {
        if (name == szExclude || name.startsWith(QLatin1Char('.')))
            continue;
        const CRecordDir folder = root.OpenChild(name, false);
        if (!folder.IsOpen())
            continue;
        const QStringList segments = JournalSegments(folder);
        struct stat journal
        {
        };
        // The last segment stands for the whole journal; a folder without segments has nothing to
        // render.
        if (segments.isEmpty() || !folder.StatEntry(segments.last(), &journal))
            continue;
        struct stat report
        {
        };
        // Equal times count as done: a journal at 10.0 s is pending with a report of 9.9 s, but
        // not with one of 10.0 s.
        if (!folder.StatEntry(QLatin1String(kReportFile), &report) ||
            ModifiedNs(report) < ModifiedNs(journal))
            pending << name;
    }
    return pending;
}

QStringList RemoveOldLessons(const CRecordDir& root, int nKeepDays, const QDate& today,
                             const QString& szExclude)
{
    QStringList removed;
    if (nKeepDays <= 0)
        return removed;
    for (const QString& name : root.Entries()) {
        const QDate date = LessonFolderDate(name);
        // A name that gives no valid date is left alone. With nKeepDays 30, a folder 30 days old
        // stays and one of 31 days goes; a date in the future gives a negative age and stays.
        if (name == szExclude || !date.isValid() || date.daysTo(today) <= nKeepDays)
            continue;
        if (root.RemoveChild(name)) {
            removed << name;
            LOGI("CLessonRecord::RemoveOld", "Lesson record older than %d days removed: %s", nKeepDays,
                 QFile::encodeName(root.FilePath(name)).constData());
        } else {
            LOGW("CLessonRecord::RemoveOld", "Lesson record older than %d days not removed: %s", nKeepDays,
                 QFile::encodeName(root.FilePath(name)).constData());
        }
    }
    return removed;
}

QString NewestReport(const QString& szRoot)
{
    const CRecordDir root = CRecordDir::OpenRoot(szRoot, false);
    QString newest;
    qint64 newestAt = 0;
    for (const QString& name : root.Entries()) {
        const CRecordDir folder = root.OpenChild(name, false);
        struct stat st
        {
        };
        // The test for an empty name accepts the first report whatever its time, so the starting 0
        // is never compared with a real one. Between equal times the first found wins.
        if (folder.IsOpen() && folder.StatEntry(QLatin1String(kReportFile), &st) && S_ISREG(st.st_mode) &&
            (newest.isEmpty() || ModifiedNs(st) > newestAt)) {
            newest = folder.FilePath(QLatin1String(kReportFile));
            newestAt = ModifiedNs(st);
        }
    }
    return newest;
}
