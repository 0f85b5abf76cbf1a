#pragma once
// A lesson folder's journal turned into report.html and attendance.csv beside it, for
// the stop sequence, the recovery at start and lumadesk-report alike; and the start's
// housekeeping of the records' root.

#include <QDate>
#include <QString>
#include <QStringList>

class CRecordDir;

struct ReportResult {
    bool bOk = false;
    int nEvents = 0;
    int nDamagedLines = 0;
    int nLongLines = 0;
    bool bCut = false; // the journal was longer than a report reads: the rest was left
    QString szError; // why no report was written, or why a segment was left out
    QString szHtmlPath;
};

constexpr char kReportFile[] = "report.html";
constexpr char kAttendanceFile[] = "attendance.csv";

// Reads every journal segment of the folder and writes both files (each whole or not
// at all, mode 0600). Fails, writing nothing, when no segment has a good header.
ReportResult RenderLessonReport(const CRecordDir& folder);
// The same for a folder by path (a link as the folder itself is refused).
ReportResult RenderLessonReport(const QString& szFolder);

// The lesson folders under root whose journal is newer than their report (the lesson
// ended without one: a crash, a kill, a power cut), the folder szExclude left out.
// Only folders of the user's own, never a link.
QStringList PendingLessonFolders(const CRecordDir& root, const QString& szExclude = QString());

// Removes the lesson folders whose date is more than nKeepDays before today (0 keeps
// all), szExclude left alone; one INFO line each. The names removed.
QStringList RemoveOldLessons(const CRecordDir& root, int nKeepDays, const QDate& today,
                             const QString& szExclude = QString());

// The newest report.html under szRoot, empty when there is none.
QString NewestReport(const QString& szRoot);
