#pragma once
// Where the lesson records live and how their files are made: folders 0700, files
// 0600, every name built here from our own counters or a sanitised ID, never from a
// peer's text.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The records' root: the LessonRecordDir setting, else $XDG_DATA_HOME/lumadesk/lessons,
// with ~/.local/share when XDG_DATA_HOME is unset or relative.
QString LessonRecordRoot(const std::string& szSetting);

// A live ID as one path component: only ASCII letters, digits, '-' and '_' stay, every
// other byte becomes '_' (so no '/', '.', control character or "..");
// "lesson" when nothing is left.
QString SanitiseLiveId(const QByteArray& liveId);

// Creates the folder and its missing parents with mode 0700; true when it exists.
bool MakePrivateDir(const QString& szPath);

// Writes all n bytes to the descriptor, again after a short write or EINTR.
bool WriteAllTo(int fd, const char* p, size_t n);

// Writes the file whole or not at all (a temporary file renamed over it), mode 0600.
bool WriteFileAtomically(const QString& szPath, const QByteArray& data);

// The journal segments of a lesson folder ("journal-1.jsonl", "journal-2.jsonl", ...)
// in segment order, as full paths.
QStringList JournalSegments(const QString& szFolder);
// The segment number of such a file name, 0 for any other name.
int SegmentNumber(const QString& szFileName);
QString SegmentFileName(int nSegment);
