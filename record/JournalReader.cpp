/*
 * Reads journal segments back into events. ReadSegment pulls lines from CLineReader in batches,
 * has them parsed on several threads, then walks each batch in file order to check the header,
 * count damage and hand events on. One byte budget and one JournalStats run through the segments
 * of a lesson, so a segment's reading depends on what the earlier ones used up. InspectSegment is
 * the cheap alternative: it looks at the first two lines and the tail of one segment only.
 */
#include "record/JournalReader.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unistd.h>

#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "record/ReportThreads.h"

namespace {

// Lines parsed together: enough to keep every core busy, few enough bytes that
// a journal of long lines stays small in memory.
constexpr size_t kBatchLines = 4096;
// Whichever limit is met first closes a batch. The bytes are checked before a line is read, so a
// batch can exceed this by up to one line.
constexpr qint64 kBatchBytes = 8 * 1024 * 1024;

// Valid JSON that is not an object, such as an array, fails too. The target is written only on
// success, so a caller keeps its old object after a failure.
bool ParseLine(const QByteArray& line, QJsonObject* pObject)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *pObject = doc.object();
    return true;
}

// Digits of s from i to i + n, or -1.
int Digits(QStringView s, qsizetype i, qsizetype n)
{
    // The caller must make sure that i + n lies within s. Four digits are the most asked for here,
    // so v cannot overflow.
    int v = 0;
    for (qsizetype k = i; k < i + n; ++k) {
        const char16_t c = s[k].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// Only the presence and type of the two fields are checked. An event whose "t" is a string but no
// time still passes, and its time is then invalid.
bool IsEvent(const QJsonObject& o)
{
    return o.value(QLatin1String("ev")).isString() && o.value(QLatin1String("t")).isString();
}

// The header's version, 0 when the object is no lesson journal's header.
int HeaderVersion(const QJsonObject& o)
{
    const QJsonValue v = o.value(QLatin1String("v"));
    if (o.value(QLatin1String("journal")).toString() != QLatin1String(kJournalKind) || !v.isDouble())
        return 0;
    // JSON numbers arrive as doubles. The range is checked before the cast, because casting a
    // double that does not fit an int is undefined; 1.5 gives 1, and 0.5 gives 0.
    const double d = v.toDouble();
    return d >= 1 && d <= 1e6 ? static_cast<int>(d) : 0;
}

// A line as read and, once parsed (on any thread), its object and time.
struct ReadLine {
    bool bTooLong = false;
    QByteArray bytes;
    bool bParsed = false;
    bool bEvent = false;
    QJsonObject o;
    QDateTime at;

    // Touches nothing but this line's own fields, which is what lets several threads parse
    // different lines of a batch at once. The raw bytes are released at the end, so a parsed batch
    // does not hold both text and objects.
    void Parse()
    {
        bParsed = !bTooLong && ParseLine(bytes, &o);
        bEvent = bParsed && IsEvent(o);
        if (bEvent)
            at = ParseStamp(o.value(QLatin1String("t")).toString());
        bytes = QByteArray();
    }
};

// Lines of a descriptor, each at most kMaxLineBytes; a longer one is consumed and
// reported as such, never held whole.
class CLineReader
{
public:
    explicit CLineReader(int fd) : m_fd(fd) {}

    enum Result {
        Line,
        TooLong,
        End
    };

    // Collects one line across as many chunks as it spans. With "ab" at the end of one chunk and
    // "c\n" at the start of the next, the first pass appends "ab", Fill brings the next chunk, and
    // the second pass appends "c" and returns Line. An empty line in the middle is also Line, so
    // callers have to skip blanks themselves.
    Result Next(QByteArray* pLine)
    {
        pLine->clear();
        bool bTooLong = false;
        for (;;) {
            // The data ran out. An overlong line that was still being consumed is reported first;
            // End follows on the next call.
            if (m_pos >= m_chunk.size() && !Fill())
                return bTooLong ? TooLong
                                : (pLine->isEmpty() ? End : Line); // the last line, without its newline
            const qsizetype nl = m_chunk.indexOf('\n', m_pos);
            const qsizetype end = nl < 0 ? m_chunk.size() : nl;
            if (!bTooLong) {
                // A line of exactly kMaxLineBytes is kept. Past that the collected part is dropped
                // and the loop goes on only to find the newline, so the next call starts on a
                // fresh line.
                if (pLine->size() + (end - m_pos) > kMaxLineBytes) {
                    bTooLong = true;
                    pLine->clear();
                } else {
                    pLine->append(m_chunk.constData() + m_pos, end - m_pos);
                }
            }
            // The newline counts, and so do the bytes of an overlong line; otherwise a file of
            // such lines would never use up the budget.
            m_iConsumed += (nl < 0 ? end : nl + 1) - m_pos;
            m_pos = nl < 0 ? end : nl + 1;
            if (nl >= 0)
                return bTooLong ? TooLong : Line;
        }
    }

    qint64 Consumed() const { return m_iConsumed; }

private:
    bool Fill()
    {
        m_chunk.resize(64 * 1024);
        for (;;) {
            const ssize_t r = read(m_fd, m_chunk.data(), static_cast<size_t>(m_chunk.size()));
            // A signal can interrupt read() before any data arrives; that is no end of file, so it
            // is tried again.
            if (r < 0 && errno == EINTR)
                continue;
            // End of file and a read error both leave an empty chunk, which Next takes as the end
            // of the data.
            m_chunk.resize(r > 0 ? r : 0);
            m_pos = 0;
            return r > 0;
        }
    }

    int m_fd;
    QByteArray m_chunk;
    qsizetype m_pos = 0;
    qint64 m_iConsumed = 0;
};

// Owns a descriptor and closes it on each way out of a function. Copying is disabled, since two
// owners would close the same number twice.
class CFd
{
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// One segment; iBudget: the bytes still to be read of the whole lesson.
void ReadSegment(const CRecordDir& folder, const QString& szName, int nSegment, qint64* pBudget,
                 JournalStats* pStats, const std::function<void(JournalEvent&&)>& onEvent)
{
    const QString where = folder.FilePath(szName);
    CFd fd(folder.OpenFile(szName));
    if (fd.Get() < 0) {
        pStats->szError = QStringLiteral("%1: no such journal, or not a regular file").arg(where);
        return;
    }
    CLineReader reader(fd.Get());
    // Outlives the batches: only the first line that is not blank in the whole segment is tested
    // as header.
    bool bHeader = false;
    bool bEnd = false;
    std::vector<ReadLine> batch;
    while (!bEnd) {
        // A batch of lines is parsed on all cores, then handed on in order.
        batch.clear();
        qint64 iBatchBytes = 0;
        while (batch.size() < kBatchLines && iBatchBytes < kBatchBytes) {
            // Tested before each line, so the line that crosses the budget is still read to its
            // end and the reading stops at the one after it.
            if (reader.Consumed() >= *pBudget) {
                pStats->bCut = true;
                bEnd = true;
                break;
            }
            ReadLine line;
            const CLineReader::Result r = reader.Next(&line.bytes);
            if (r == CLineReader::End) {
                bEnd = true;
                break;
            }
            if (r == CLineReader::Line && line.bytes.trimmed().isEmpty())
                continue;
            line.bTooLong = r == CLineReader::TooLong;
            iBatchBytes += line.bytes.size();
            batch.push_back(std::move(line));
        }
        constexpr size_t kChunk = 256; // lines a thread takes at a time
        ForEachOnAllCores((batch.size() + kChunk - 1) / kChunk, [&batch](size_t k) {
            for (size_t i = k * kChunk; i < std::min(batch.size(), (k + 1) * kChunk); ++i)
                batch[i].Parse();
        });
        for (ReadLine& line : batch) {
            if (!bHeader) {
                const int v = line.bParsed ? HeaderVersion(line.o) : 0;
                if (v > kJournalVersion)
                    pStats->szError =
                        QStringLiteral("%1: a lesson journal of version %2, newer than this program reads (%3)")
                            .arg(where)
                            .arg(v)
                            .arg(kJournalVersion);
                else if (v == 0)
                    pStats->szError = QStringLiteral("%1: not a lesson journal").arg(where);
                // Without a good header nothing of the segment is passed on, not even lines that
                // would parse as events. The caller still goes on to the next segment.
                if (v == 0 || v > kJournalVersion) {
                    bEnd = true;
                    break;
                }
                bHeader = true;
                ++pStats->nSegments;
                continue;
            }
            // Covers overlong lines, broken JSON, and objects without a string "ev" and "t".
            if (!line.bEvent) {
                ++pStats->nDamagedLines;
                if (line.bTooLong)
                    ++pStats->nLongLines;
                continue;
            }
            onEvent({nSegment, std::move(line.o), line.at});
        }
    }
    *pBudget -= std::min(*pBudget, reader.Consumed());
    // No line with content came up, so no other reason has been set by this segment. An error
    // already there from an earlier segment is kept.
    if (!bHeader && pStats->szError.isEmpty())
        pStats->szError = QStringLiteral("%1: empty journal").arg(where);
}

} // namespace

QDateTime ParseStamp(const QString& szStamp)
{
    // The console's own form is parsed by hand: a long lesson has a hundred thousand.
    const QStringView s(szStamp);
    // The size is tested first, which makes the fixed positions after it valid to read.
    if (s.size() == 29 && s[4] == u'-' && s[7] == u'-' && s[10] == u'T' && s[13] == u':' && s[16] == u':' &&
        s[19] == u'.' && (s[23] == u'+' || s[23] == u'-') && s[26] == u':') {
        const int f[] = {Digits(s, 0, 4),  Digits(s, 5, 2),  Digits(s, 8, 2),  Digits(s, 11, 2),
                         Digits(s, 14, 2), Digits(s, 17, 2), Digits(s, 20, 3), Digits(s, 24, 2),
                         Digits(s, 27, 2)};
        if (std::all_of(std::begin(f), std::end(f), [](int v) { return v >= 0; })) {
            const QDate date(f[0], f[1], f[2]);
            const QTime time(f[3], f[4], f[5], f[6]);
            // The sign applies to hours and minutes together: -03:30 gives -(3 * 3600 + 30 * 60) =
            // -12600 seconds.
            const int iOffset = (s[23] == u'-' ? -1 : 1) * (f[7] * 3600 + f[8] * 60);
            if (date.isValid() && time.isValid() && f[7] <= 23 && f[8] <= 59)
                return QDateTime(date, time, Qt::OffsetFromUTC, iOffset);
        }
    }
    return QDateTime::fromString(szStamp, Qt::ISODateWithMs); // also 24:00, "Z", no offset
}

JournalStats ReadJournalFolder(const CRecordDir& folder, const std::function<void(JournalEvent&&)>& onEvent)
{
    JournalStats stats;
    const QStringList segments = JournalSegments(folder);
    if (segments.isEmpty())
        stats.szError = QStringLiteral("%1: no journal").arg(folder.Path());
    qint64 iBudget = kMaxJournalBytes;
    // A bad segment does not stop the loop, only an exhausted budget does. The number handed on is
    // the position in the list, counted from 1.
    for (int i = 0; i < segments.size() && !stats.bCut; ++i)
        ReadSegment(folder, segments[i], i + 1, &iBudget, &stats, onEvent);
    return stats;
}

JournalContents ReadJournal(const CRecordDir& folder)
{
    JournalContents out;
    // The callback fills out.events during the call; the assignment afterwards replaces only the
    // JournalStats part and leaves the events alone.
    static_cast<JournalStats&>(out) =
        ReadJournalFolder(folder, [&out](JournalEvent&& e) { out.events.push_back(std::move(e)); });
    return out;
}

// Each path is split into folder and file name, because ReadSegment opens files through a
// CRecordDir.
JournalContents ReadJournal(const QStringList& segmentPaths)
{
    JournalContents out;
    if (segmentPaths.isEmpty())
        out.szError = QStringLiteral("no journal");
    qint64 iBudget = kMaxJournalBytes;
    for (int i = 0; i < segmentPaths.size() && !out.bCut; ++i) {
        const QFileInfo info(segmentPaths[i]);
        const CRecordDir folder = CRecordDir::OpenForReading(info.absolutePath());
        ReadSegment(folder, info.fileName(), i + 1, &iBudget, &out,
                    [&out](JournalEvent&& e) { out.events.push_back(std::move(e)); });
    }
    return out;
}

SegmentInfo InspectSegment(const CRecordDir& folder, const QString& szName)
{
    SegmentInfo info;
    struct stat st
    {
    };
    CFd fd(folder.OpenFile(szName, &st));
    if (fd.Get() < 0)
        return info;
    CLineReader head(fd.Get());
    QByteArray line;
    QJsonObject o;
    // The header, then the start's lesson event, which comes right after it.
    for (int i = 0; i < 2 && head.Next(&line) == CLineReader::Line;) {
        if (line.trimmed().isEmpty())
            continue; // skipped by the reader as well
        if (!ParseLine(line, &o))
            break;
        // i counts lines with content, so blank ones do not shift the header and the lesson event.
        // A second line of another type leaves info.lesson empty.
        if (i == 0)
            info.bHeader = HeaderVersion(o) >= 1 && HeaderVersion(o) <= kJournalVersion;
        else if (o.value(QLatin1String("ev")).toString() == QLatin1String("lesson"))
            info.lesson = o;
        ++i;
    }
    if (!info.bHeader)
        return info;
    constexpr qint64 kTailBytes = 64 * 1024;
    // For a file of 100000 bytes the tail starts at 34464; one of up to 64 KiB is read from the
    // start, where the header is passed over because it has no "ev".
    const off_t from = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
    if (lseek(fd.Get(), from, SEEK_SET) != from)
        return info;
    // A new reader is needed: head still holds a chunk from before the seek and would continue
    // with that.
    CLineReader tail(fd.Get());
    if (from > 0)
        tail.Next(&line); // begins mid-line
    // Each good event overwrites the one before, so the last one remains. Damaged or overlong
    // lines are passed over, and a line cut off by a kill does not hide the event before it.
    while (tail.Next(&line) != CLineReader::End) {
        if (ParseLine(line, &o) && IsEvent(o))
            info.szLastEvent = o.value(QLatin1String("ev")).toString();
    }
    return info;
}
