#include "record/LessonReport.h"

#include <QDir>
#include <QFileInfo>

#include "record/JournalReader.h"
#include "record/LessonSummary.h"
#include "record/RecordFiles.h"
#include "record/ReportFormat.h"

ReportResult RenderLessonReport(const QString& szFolder)
{
    ReportResult result;
    const JournalContents contents = ReadJournal(JournalSegments(szFolder));
    result.szError = contents.szError;
    result.nDamagedLines = contents.nDamagedLines;
    result.nEvents = static_cast<int>(contents.events.size());
    if (contents.nSegments == 0)
        return result;
    const LessonSummary summary = SummariseLesson(contents);
    const QDir dir(szFolder);
    result.szHtmlPath = dir.filePath(QLatin1String(kReportFile));
    result.bOk = WriteFileAtomically(dir.filePath(QLatin1String(kAttendanceFile)), FormatAttendanceCsv(summary)) &&
                 WriteFileAtomically(result.szHtmlPath, FormatReportHtml(summary, szFolder));
    if (!result.bOk)
        result.szError = QStringLiteral("%1: the report could not be written").arg(szFolder);
    return result;
}

QStringList PendingLessonFolders(const QString& szRoot, const QString& szExclude)
{
    QStringList pending;
    const QString exclude = szExclude.isEmpty() ? QString() : QDir::cleanPath(szExclude);
    const QFileInfoList folders = QDir(szRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& folder : folders) {
        const QString path = folder.absoluteFilePath();
        if (path == exclude)
            continue;
        const QStringList segments = JournalSegments(path);
        if (segments.isEmpty())
            continue;
        const QFileInfo report(QDir(path).filePath(QLatin1String(kReportFile)));
        if (!report.exists() || report.lastModified() < QFileInfo(segments.last()).lastModified())
            pending << path;
    }
    return pending;
}

QString NewestReport(const QString& szRoot)
{
    QString newest;
    QDateTime newestAt;
    const QFileInfoList folders = QDir(szRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const QFileInfo report(QDir(folder.absoluteFilePath()).filePath(QLatin1String(kReportFile)));
        if (report.isFile() && (newest.isEmpty() || report.lastModified() > newestAt)) {
            newest = report.absoluteFilePath();
            newestAt = report.lastModified();
        }
    }
    return newest;
}
