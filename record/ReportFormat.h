#pragma once
// The report's two files from a lesson's summary: one self-contained HTML page (styles
// and picture thumbnails inside it) and the attendance as CSV. Every text that came
// from a peer or the command line is escaped for where it goes.

#include <QByteArray>
#include <QString>

#include "record/LessonSummary.h"

class CRecordDir;

// The largest picture file a report reads.
constexpr qint64 kMaxPictureBytes = 8LL * 1024 * 1024;

// folder: where the pictures named in the summary are read from, by plain names only.
QByteArray FormatReportHtml(const LessonSummary& s, const CRecordDir& folder);
// RFC 4180 with a UTF-8 byte-order mark (spreadsheets then read the Chinese right).
QByteArray FormatAttendanceCsv(const LessonSummary& s);

// One CSV field: quoted, quotes doubled, and a text that a spreadsheet would take for a
// formula (= + - @, tab, carriage return first) prefixed with '.
QString CsvField(const QString& szText);
// What the report and the sheet say of a student still there when the record ends:
// "下课时在场" only when the lesson ended through the stop sequence.
QString PresentAtEndWord(const LessonSummary& s);
// Minutes with one decimal ("12.5").
QString FormatMinutes(qint64 iMs);
