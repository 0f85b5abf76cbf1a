// The journal's writer and reader: lines from several threads arrive whole, each
// thread's in its order; a reader skips and counts what a kill or the disk damaged and
// refuses what is not a journal of a version it knows.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "record/JournalReader.h"
#include "record/JournalWriter.h"
#include "record/RecordDir.h"
#include "record/ReportThreads.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

namespace {

// Exercises the journal's write and read paths on files in temporary folders. The writer is driven
// from competing threads and its file is read back with ReadJournal; the reader's tests mostly lay
// their files out with WriteLines, Header and Ev, so that damage stands at chosen lines. Results
// are judged through JournalContents: the events in file order, the counts of segments and damaged
// lines, and an error text. Two tests stand apart and check ForEachOnAllCores and ParseStamp.
// LastEvent goes through InspectSegment instead of ReadJournal, so it covers a second way into the
// reader.
std::string LastEvent(const QString& path)
{
    const QFileInfo info(path);
    return InspectSegment(CRecordDir::OpenForReading(info.absolutePath()), info.fileName()).szLastEvent.toStdString();
}

} // namespace

TEST(JournalWriter, LinesFromSeveralThreadsArriveWholeAndInOrder)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    const auto folder = std::make_shared<CRecordDir>(CRecordDir::OpenForReading(tmp.path()));
    CJournalWriter writer;
    ASSERT_TRUE(writer.Open(folder, QStringLiteral("journal-1.jsonl")));
    EXPECT_FALSE(CJournalWriter().Open(folder, QStringLiteral("journal-1.jsonl")))
        << "an existing journal must never be overwritten";
    // The header is appended before a thread starts, so it is the first line however the threads
    // are scheduled.
    writer.Append(Header());
    constexpr int kThreads = 3, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&writer, t] {
            // The text is 200 characters of three UTF-8 bytes, 600 bytes a line, so lines mixed
            // into each other would show up as damaged ones. The fields thread and i let the check
            // below follow each thread's order.
            for (int i = 0; i < kLines; ++i)
                writer.Append(QJsonDocument(QJsonObject{{"t", "2026-12-18T09:00:00.000"}, {"ev", "chat"},
                                                        {"thread", t}, {"i", i},
                                                        {"text", QString(200, QChar(u'字'))}})
                                  .toJson(QJsonDocument::Compact));
        });
    for (std::thread& th : threads)
        th.join();
    // A plain bool is enough here because it is read after Close() has returned. The check
    // therefore also demands that Close() waits for work posted before it.
    bool bRan = false;
    writer.Post([&bRan] { bRan = true; });
    writer.Close();
    EXPECT_TRUE(bRan);
    EXPECT_EQ(writer.Failures(), 0);
    EXPECT_EQ(Mode(path), 0600u);

    const JournalContents c = ReadJournal({path});
    EXPECT_EQ(c.szError.toStdString(), "");
    EXPECT_EQ(c.nDamagedLines, 0);
    ASSERT_EQ(c.events.size(), size_t(kThreads * kLines));
    // The next i expected from each thread, starting at 0 because the map creates missing entries
    // as zero. Threads may interleave freely, but each one's numbers must rise by one. With 3 *
    // 400 = 1200 events in total, a lost or doubled line fails one of the two checks.
    std::map<int, int> next;
    for (const JournalEvent& e : c.events) {
        const int t = e.fields.value("thread").toInt();
        EXPECT_EQ(e.fields.value("i").toInt(), next[t]++) << "thread " << t;
    }
}

TEST(JournalReader, DamagedLinesAreSkippedAndCounted)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    // After the good join come a cut chat, raw bytes, an array, an object without ev and an empty
    // line, then the good leave. The raw bytes need their explicit length of 10, since they begin
    // with a zero byte that would otherwise end the string at once.
    WriteLines(path, {Header(), Ev("09:00:01", "join", "\"id\":\"s01\""), "{\"t\":\"2026-12-18T09:00:02\",\"ev\":\"chat\",\"te",
                      QByteArray("\x00\xff garbage", 10), "[1,2,3]", "{\"t\":\"x\"}", "", Ev("09:00:05", "leave", "\"id\":\"s01\"")});
    // A line cut off by a kill, without its newline.
    QFile f(path);
    f.open(QIODevice::Append);
    f.write("{\"t\":\"2026-12-18T09:00:06.000\",\"ev\":\"ch");
    f.close();

    const JournalContents c = ReadJournal({path});
    EXPECT_EQ(c.szError.toStdString(), "");
    EXPECT_EQ(c.nSegments, 1);
    // With the cut tail, six lines give no event, yet five count as damaged, which fits the empty
    // line being passed over in silence.
    EXPECT_EQ(c.nDamagedLines, 5);
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_EQ(c.events[0].fields.value("ev").toString().toStdString(), "join");
    EXPECT_EQ(c.events[1].fields.value("ev").toString().toStdString(), "leave");
    // The tail without a newline is not an event, so the search has to step back to the leave line
    // before it.
    EXPECT_EQ(LastEvent(path), "leave");
}

// Two callers share one vector but own separate halves: this thread counts in 0 to 4999, the other
// in 5000 to 9999. A job handed to the wrong caller would raise a count in the wrong half.
TEST(ReportThreads, EveryJobRunsOnceAlsoWithTwoReportsAtOnce)
{
    // The start-up recovery and the stop can make reports at the same time.
    constexpr size_t kJobs = 5000;
    // The counters are atomic so that a job run twice at the same moment still counts as two. The
    // vector gets its full size here because atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> runs(2 * kJobs);
    std::thread other([&] {
        for (int round = 0; round < 20; ++round)
            ForEachOnAllCores(kJobs, [&](size_t i) { ++runs[kJobs + i]; });
    });
    for (int round = 0; round < 20; ++round)
        ForEachOnAllCores(kJobs, [&](size_t i) { ++runs[i]; });
    other.join();
    // Twenty rounds must give exactly 20: less means a job was lost, more that it ran twice.
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 20) << i;
    // With no jobs the call must return without running the callback.
    ForEachOnAllCores(0, [](size_t) { FAIL() << "no job to run"; });
}

TEST(JournalReader, StampsReadAsQtReadsThem)
{
    // The console's own form takes a shortcut; every stamp must still mean what Qt says.
    for (const char* stamp : {"2026-12-18T09:00:00.000+08:00", "2026-12-18T23:59:59.999-05:30",
                              "2026-02-28T00:00:00.001+00:00", "2026-12-18T24:00:00.000+08:00",
                              "2026-12-18T09:00:00.000Z", "2026-12-18T09:00:00+08:00", "2026-02-30T09:00:00.000+08:00",
                              "2026-12-18T09:60:00.000+08:00", "2026-12-18T09:00:00.000+24:00", "2026-12-18T0x:00:00.000+08:00",
                              "x", ""}) {
        const QString text = QString::fromLatin1(stamp);
        // Qt's own answer is the expected value, so the list can mix good stamps with edge cases
        // such as hour 24, 30 February or an offset of 24 hours without fixing the verdict here.
        const QDateTime want = QDateTime::fromString(text, Qt::ISODateWithMs);
        const QDateTime got = ParseStamp(text);
        ASSERT_EQ(got.isValid(), want.isValid()) << stamp;
        if (want.isValid()) {
            EXPECT_EQ(got.toMSecsSinceEpoch(), want.toMSecsSinceEpoch()) << stamp;
            // The same instant can be written with different offsets: 09:00+08:00 and 01:00Z have
            // equal milliseconds since the epoch. Offset and wall-clock time are therefore
            // compared separately.
            EXPECT_EQ(got.offsetFromUtc(), want.offsetFromUtc()) << stamp;
            EXPECT_EQ(got.time(), want.time()) << stamp;
        }
    }
}

TEST(JournalReader, ALongJournalArrivesWholeAndInOrder)
{
    // Lines are parsed in batches on several threads: none may be lost or moved.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    std::vector<QByteArray> lines{Header()};
    constexpr int kLines = 10000;
    for (int i = 0; i < kLines; ++i)
        lines.push_back(i == 5000 ? QByteArray("{damaged")
                                  : Ev(QString::asprintf("09:%02d:%02d", i / 60 % 60, i % 60).toLatin1().constData(), "chat",
                                       "\"n\":" + std::to_string(i)));
    WriteLines(path, lines);
    const JournalContents c = ReadJournal({path});
    EXPECT_EQ(c.nDamagedLines, 1);
    ASSERT_EQ(c.events.size(), size_t(kLines - 1));
    for (size_t k = 0; k < c.events.size(); ++k) {
        const int i = int(k < 5000 ? k : k + 1);
        ASSERT_EQ(c.events[k].fields.value("n").toInt(), i);
        ASSERT_EQ(c.events[k].at.time(), QTime(9, i / 60 % 60, i % 60));
    }
}

TEST(JournalReader, WhatIsNotAJournalOfAKnownVersionIsRefused)
{
    QTemporaryDir tmp;
    const QString good = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    WriteLines(good, {Header(), Ev("09:00:01", "join", "\"id\":\"s01\"")});
    const struct {
        const char* name;
        std::vector<QByteArray> lines;
    } bad[] = {
        {"no header", {Ev("09:00:01", "join", "\"id\":\"s02\"")}},
        {"newer version", {Header(1, 2), Ev("09:00:01", "join", "\"id\":\"s02\"")}},
        {"other kind", {"{\"journal\":\"other\",\"v\":1}"}},
        {"empty", {}},
    };
    // The same journal-2 path is written anew for each case. The bad segments use id s02 or hold
    // no event, so what they contain is distinct from the good one's s01.
    for (const auto& b : bad) {
        const QString path = tmp.filePath(QStringLiteral("journal-2.jsonl"));
        WriteLines(path, b.lines);
        const JournalContents alone = ReadJournal({path});
        EXPECT_EQ(alone.nSegments, 0) << b.name;
        EXPECT_FALSE(alone.szError.isEmpty()) << b.name;
        EXPECT_TRUE(alone.events.empty()) << b.name;
        // Beside a good segment, the good one still reads.
        const JournalContents both = ReadJournal({good, path});
        EXPECT_EQ(both.nSegments, 1) << b.name;
        // The single event is the good segment's join; the join that follows a refused header must
        // not slip in.
        EXPECT_EQ(both.events.size(), 1u) << b.name;
    }
    // A missing file and an empty list of paths are errors too, not an empty lesson.
    EXPECT_FALSE(ReadJournal({tmp.filePath(QStringLiteral("missing.jsonl"))}).szError.isEmpty());
    EXPECT_FALSE(ReadJournal(QStringList()).szError.isEmpty());
}

// A journal made to hurt its reader: lines of hundreds of megabytes, a file that is no
// journal at all. The read stays bounded and says what is wrong.
TEST(JournalReader, HostileSegmentsAreReadWithinBounds)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Header() + "\n" + Ev("09:00:01", "join", "\"id\":\"s01\"") + "\n");
        // A line just within the cap is read; one just over it and a 40 MB one are skipped.
        const QByteArray within = Ev("09:00:02", "chat", "\"id\":\"s01\",\"text\":\"" +
                                                             std::string(kMaxLineBytes - 100, 'a') + "\"");
        // The text leaves 100 bytes for the rest of the line. Should the form Ev() writes outgrow
        // them, the test stops here instead of blaming the reader.
        ASSERT_LE(within.size(), kMaxLineBytes);
        f.write(within + "\n");
        f.write(QByteArray(kMaxLineBytes + 1, 'b') + "\n");
        const QByteArray block(1 << 20, 'c');
        // The blocks have no newline between them, so together they form one line of 40 MiB.
        for (int i = 0; i < 40; ++i)
            f.write(block);
        // The newline ends the huge line. The leave after it shows that the reader finds its place
        // again after skipping.
        f.write("\n" + Ev("09:00:03", "leave", "\"id\":\"s01\"") + "\n");
    }
    const JournalContents c = ReadJournal({path});
    EXPECT_EQ(c.szError.toStdString(), "");
    EXPECT_EQ(c.nDamagedLines, 2);
    // The two oversized lines appear in both counts, as damaged and as long.
    EXPECT_EQ(c.nLongLines, 2);
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_EQ(c.events[1].fields.value("text").toString().size(), kMaxLineBytes - 100);
    EXPECT_EQ(c.events[2].fields.value("ev").toString().toStdString(), "leave");

    const struct {
        QByteArray bytes;
        const char* says;
    } bad[] = {
        {QByteArray(3 << 20, '\x9c'), "not a lesson journal"}, // no newline at all
        {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a lesson journal"},
        {"{\"journal\":\"lumadesk-lesson\",\"v\":0}\n", "not a lesson journal"},
        {Header(1, 7) + "\n", "a lesson journal of version 7, newer than this program reads (1)"},
    };
    for (const auto& b : bad) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b.bytes);
        // Closing flushes QFile's buffer; ReadJournal opens the path by itself and would otherwise
        // miss the bytes.
        f.close();
        const JournalContents r = ReadJournal({path});
        EXPECT_EQ(r.nSegments, 0) << b.says;
        // Just the end of the message is compared, which leaves room for other text in front of
        // it. Version 0 counts as no journal at all, while 7 is named as too new.
        EXPECT_TRUE(r.szError.endsWith(QLatin1String(b.says))) << r.szError.toStdString();
    }
    // Not a regular file, or a link: nothing is read through it.
    QFile::remove(path);
    // /dev/zero never ends, so a reader that followed the link would go on reading without finding
    // a line.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    EXPECT_EQ(ReadJournal({path}).nSegments, 0);
}

TEST(JournalReader, TheLastEventOfALongSegmentComesFromItsTail)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    std::vector<QByteArray> lines = {Header()};
    for (int i = 0; i < 2000; ++i)
        lines.push_back(Ev("09:00:01", "chat", "\"id\":\"s01\",\"text\":\"" + std::string(60, 'x') + "\""));
    lines.push_back(Ev("09:45:00", "end"));
    WriteLines(path, lines);
    // The 2000 chats carry 120000 bytes of text alone, well over 64 KiB, so the last event lies
    // far from the file's start.
    ASSERT_GT(QFileInfo(path).size(), 64 * 1024);
    EXPECT_EQ(LastEvent(path), "end");
    QFile f(path);
    f.open(QIODevice::Append);
    f.write("{\"t\":\"2026-12-18T09:46:00.000\",\"ev\":\"ch"); // cut off by a kill
    f.close();
    EXPECT_EQ(LastEvent(path), "end");
    lines.pop_back();
    WriteLines(path, lines);
    // With the end line taken away a chat is last again, so the answer is whatever stands last and
    // not the result of a search for an end.
    EXPECT_EQ(LastEvent(path), "chat");
}
