#include "record/JournalReader.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

#include "record/RecordDir.h"
#include "record/RecordFiles.h"

namespace {

bool ParseLine(const QByteArray& line, QJsonObject* pObject)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *pObject = doc.object();
    return true;
}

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
    const double d = v.toDouble();
    return d >= 1 && d <= 1e6 ? static_cast<int>(d) : 0;
}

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

    Result Next(QByteArray* pLine)
    {
        pLine->clear();
        bool bTooLong = false;
        for (;;) {
            if (m_pos >= m_chunk.size() && !Fill())
                return bTooLong ? TooLong
                                : (pLine->isEmpty() ? End : Line); // the last line, without its newline
            const qsizetype nl = m_chunk.indexOf('\n', m_pos);
            const qsizetype end = nl < 0 ? m_chunk.size() : nl;
            if (!bTooLong) {
                if (pLine->size() + (end - m_pos) > kMaxLineBytes) {
                    bTooLong = true;
                    pLine->clear();
                } else {
                    pLine->append(m_chunk.constData() + m_pos, end - m_pos);
                }
            }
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
            if (r < 0 && errno == EINTR)
                continue;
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
    QByteArray line;
    bool bHeader = false;
    for (;;) {
        if (reader.Consumed() >= *pBudget) {
            pStats->bCut = true;
            break;
        }
        const CLineReader::Result r = reader.Next(&line);
        if (r == CLineReader::End)
            break;
        if (r == CLineReader::Line && line.trimmed().isEmpty())
            continue;
        QJsonObject o;
        const bool bParsed = r == CLineReader::Line && ParseLine(line, &o);
        if (!bHeader) {
            const int v = bParsed ? HeaderVersion(o) : 0;
            if (v > kJournalVersion)
                pStats->szError =
                    QStringLiteral("%1: a lesson journal of version %2, newer than this program reads (%3)")
                        .arg(where)
                        .arg(v)
                        .arg(kJournalVersion);
            else if (v == 0)
                pStats->szError = QStringLiteral("%1: not a lesson journal").arg(where);
            if (v == 0 || v > kJournalVersion)
                break;
            bHeader = true;
            ++pStats->nSegments;
            continue;
        }
        if (!bParsed || !IsEvent(o)) {
            ++pStats->nDamagedLines;
            if (r == CLineReader::TooLong)
                ++pStats->nLongLines;
            continue;
        }
        onEvent({nSegment, std::move(o)});
    }
    *pBudget -= std::min(*pBudget, reader.Consumed());
    if (!bHeader && pStats->szError.isEmpty())
        pStats->szError = QStringLiteral("%1: empty journal").arg(where);
}

} // namespace

JournalStats ReadJournalFolder(const CRecordDir& folder, const std::function<void(JournalEvent&&)>& onEvent)
{
    JournalStats stats;
    const QStringList segments = JournalSegments(folder);
    if (segments.isEmpty())
        stats.szError = QStringLiteral("%1: no journal").arg(folder.Path());
    qint64 iBudget = kMaxJournalBytes;
    for (int i = 0; i < segments.size() && !stats.bCut; ++i)
        ReadSegment(folder, segments[i], i + 1, &iBudget, &stats, onEvent);
    return stats;
}

JournalContents ReadJournal(const CRecordDir& folder)
{
    JournalContents out;
    static_cast<JournalStats&>(out) =
        ReadJournalFolder(folder, [&out](JournalEvent&& e) { out.events.push_back(std::move(e)); });
    return out;
}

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
        if (i == 0)
            info.bHeader = HeaderVersion(o) >= 1 && HeaderVersion(o) <= kJournalVersion;
        else if (o.value(QLatin1String("ev")).toString() == QLatin1String("lesson"))
            info.lesson = o;
        ++i;
    }
    if (!info.bHeader)
        return info;
    constexpr qint64 kTailBytes = 64 * 1024;
    const off_t from = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
    if (lseek(fd.Get(), from, SEEK_SET) != from)
        return info;
    CLineReader tail(fd.Get());
    if (from > 0)
        tail.Next(&line); // begins mid-line
    while (tail.Next(&line) != CLineReader::End) {
        if (ParseLine(line, &o) && IsEvent(o))
            info.szLastEvent = o.value(QLatin1String("ev")).toString();
    }
    return info;
}
