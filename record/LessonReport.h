#pragma once
// A lesson folder's journal turned into report.html and attendance.csv beside it, for
// the stop sequence, the recovery at start and lumadesk-report alike.

#include <QString>
#include <QStringList>

struct ReportResult {
    bool bOk = false;
    int nEvents = 0;
    int nDamagedLines = 0;
    QString szError; // why no report was written, or why a segment was left out
    QString szHtmlPath;
};

constexpr char kReportFile[] = "report.html";
constexpr char kAttendanceFile[] = "attendance.csv";

// Reads every journal segment of szFolder and writes both files (each whole or not
// at all, mode 0600). Fails, writing nothing, when no segment has a good header.
ReportResult RenderLessonReport(const QString& szFolder);

// The lesson folders under szRoot whose journal is newer than their report (the
// lesson ended without one: a crash, a kill, a power cut), szExclude left out.
QStringList PendingLessonFolders(const QString& szRoot, const QString& szExclude = QString());

// The newest report.html under szRoot, empty when there is none.
QString NewestReport(const QString& szRoot);
