#pragma once
// Reads a lesson's journal segments back. The first line of a segment is its header
// ({"journal":"lumadesk-lesson","v":1,...}); every further line is one event object
// with at least "ev" and "t". A line that is not such an object (cut off by a kill,
// damaged on the disk, longer than any line the console writes) is skipped and
// counted, never fatal. The read is bounded: a line holds at most kMaxLineBytes, and
// after kMaxJournalBytes of a lesson the rest is left unread, so a journal that is
// not what it claims costs seconds and a bounded amount of memory.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CRecordDir;

constexpr int kJournalVersion = 1;
constexpr char kJournalKind[] = "lumadesk-lesson";
constexpr qint64 kMaxLineBytes = 1024 * 1024;
constexpr qint64 kMaxJournalBytes = 96LL * 1024 * 1024;

struct JournalEvent {
    int nSegment = 0;
    QJsonObject fields; // "ev", "t", "n" and the event's own fields
    QDateTime at;       // "t"; invalid when it is no time
};

// An event's time as the console writes it ("2026-12-18T09:00:00.000+08:00"), or any
// other ISO 8601 form; invalid when it is none.
QDateTime ParseStamp(const QString& szStamp);

struct JournalStats {
    int nSegments = 0;     // segments with a good header
    int nDamagedLines = 0; // the long lines among them
    int nLongLines = 0;
    bool bCut = false; // kMaxJournalBytes reached: the rest was not read
    QString szError;   // empty, or why a segment was left out (missing, not a journal)
};

struct JournalContents : JournalStats {
    std::vector<JournalEvent> events; // in file order, segment after segment
};

// Reads the folder's segments in order, each event handed to onEvent as it is read. A
// segment without a good header (not a journal, or a newer version) is left out and
// named in szError; the others still count.
JournalStats ReadJournalFolder(const CRecordDir& folder, const std::function<void(JournalEvent&&)>& onEvent);
JournalContents ReadJournal(const CRecordDir& folder);
// The same for segment files by path, all in one folder (tests, tools).
JournalContents ReadJournal(const QStringList& segmentPaths);

// What a start needs to know of a segment before it continues the lesson: whether its
// header is good, its lesson event (from its head) and the type of its last good event
// (from its last 64 KiB, so a long segment is not read whole).
struct SegmentInfo {
    bool bHeader = false;
    QJsonObject lesson;
    QString szLastEvent;
};
SegmentInfo InspectSegment(const CRecordDir& folder, const QString& szName);
