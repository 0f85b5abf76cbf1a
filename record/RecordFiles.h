#pragma once
// Where the lesson records live and what their files are called: every name is built
// here from our own counters or a reduced ID, never taken from a peer's text as it is.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

class CRecordDir;

// The records' root as an absolute path: the LessonRecordDir setting (a relative one
// taken from the working folder), else $XDG_DATA_HOME/lumadesk/lessons, with
// ~/.local/share when XDG_DATA_HOME is unset or relative.
QString LessonRecordRoot(const std::string& szSetting);

// A live ID as one path component: only ASCII letters, digits, '-' and '_' stay, every
// other byte becomes '_' (so no '/', '.', control character or "..");
// "lesson" when nothing is left.
QString SanitiseLiveId(const QByteArray& liveId);

// The folder of a lesson started on date with this live ID: "<date>_<reduced ID>-<hash>",
// the hash (8 hex digits of SHA-256 over the raw ID) keeping apart IDs that reduce
// alike; the nth lesson of the day with that ID gets "_<n>" after it (n >= 2).
QString LessonFolderName(const QDate& date, const QByteArray& liveId, int n);
// The date of such a folder's name; invalid for any other name.
QDate LessonFolderDate(const QString& szName);

// Writes all n bytes to the descriptor, again after a short write or EINTR.
bool WriteAllTo(int fd, const char* p, size_t n);

// The journal segments of a lesson folder ("journal-1.jsonl", "journal-2.jsonl", ...)
// in segment order, as names.
QStringList JournalSegments(const CRecordDir& folder);
// The segment number of such a file name, 0 for any other name.
int SegmentNumber(const QString& szFileName);
QString SegmentFileName(int nSegment);
