#pragma once
// Reads a lesson's journal segments back. The first line of a segment is its header
// ({"journal":"lumadesk-lesson","v":1,...}); every further line is one event object
// with at least "ev" and "t". A line that is not such an object (cut off by a kill,
// damaged on the disk) is skipped and counted, never fatal.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

constexpr int kJournalVersion = 1;
constexpr char kJournalKind[] = "lumadesk-lesson";

struct JournalEvent {
    int nSegment = 0;
    QJsonObject fields; // "ev", "t", "n" and the event's own fields
};

struct JournalContents {
    std::vector<JournalEvent> events; // in file order, segment after segment
    int nSegments = 0;                 // segments with a good header
    int nDamagedLines = 0;
    QString szError; // empty, or why nothing could be read (missing file, no header)
};

// Reads the segments in order. A segment without a good header (not a journal, or a
// newer major version) is left out and named in szError; the result holds what the
// other segments gave.
JournalContents ReadJournal(const QStringList& segments);

// The event type of the last good line in the last 64 KiB of a segment, empty when
// there is none.
QString LastEventOf(const QString& szSegment);
