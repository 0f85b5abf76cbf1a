// What a kill or a power cut leaves of a lesson. The writer is stopped between each of
// its steps (every sync and every rename goes through a hook that first copies the
// folder as a kill at that moment would leave it): every copy reads as a whole journal
// whose pictures are all there, and a report that is either the old one or the new one.
// Every rename and every new file is followed by the sync of its folder, the journal's
// sync comes at most a second after the last one, and the queue holds its bound.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "record/JournalReader.h"
#include "record/JournalWriter.h"
#include "record/LessonRecord.h"
#include "record/LessonReport.h"
#include "record/RecordDir.h"
#include "tests/common/LogTail.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;
using namespace std::chrono;

namespace {

bool IsFolder(int fd)
{
    struct stat st
    {
    };
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The real calls again at the end of a test, however it ends.
struct CResetOps {
    ~CResetOps() { ResetFileOps(); }
};

// Every step of the writer, and a copy of the lesson folder before each.
class CStepRecorder
{
public:
    explicit CStepRecorder(QString szSnapshots) : m_szSnapshots(std::move(szSnapshots))
    {
        FileOps().sync = [this](int fd) {
            Step(IsFolder(fd) ? "sync folder" : "sync file");
            return fsync(fd);
        };
        FileOps().rename = [this](int dirFd, const char* from, const char* to) {
            Step(std::string("rename ") + to);
            return renameat(dirFd, from, dirFd, to);
        };
    }
    ~CStepRecorder() { ResetFileOps(); }

    void Watch(const QString& szFolder)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_szFolder = szFolder;
    }
    std::vector<std::string> Steps() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_steps;
    }
    QStringList Snapshots() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_snapshots;
    }

private:
    void Step(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_steps.push_back(step);
        if (m_szFolder.isEmpty())
            return;
        const QString copy = QDir(m_szSnapshots).filePath(QString::number(m_steps.size()));
        QDir().mkpath(copy);
        for (const QString& name : QDir(m_szFolder).entryList(QDir::Files | QDir::Hidden))
            QFile::copy(QDir(m_szFolder).filePath(name), QDir(copy).filePath(name));
        m_snapshots << copy;
    }

    mutable std::mutex m_lock; // guards every field below (the writer thread and the test's)
    QString m_szSnapshots;
    QString m_szFolder;
    std::vector<std::string> m_steps;
    QStringList m_snapshots;
};

LessonParams Info()
{
    return {QStringLiteral("初二物理"), QStringLiteral("王老师"), QStringLiteral("t001"),
            QStringLiteral("L1"),       QStringLiteral("09:00"),  QStringLiteral("09:45")};
}

} // namespace

TEST(JournalDurability, AKillBetweenAnyTwoStepsLeavesAWholeRecord)
{
    QTemporaryDir tmp;
    CStepRecorder recorder(tmp.filePath(QStringLiteral("snapshots")));
    const QByteArray picture = PngOf(Qt::darkCyan, {300, 200});
    {
        CLessonRecord record;
        ASSERT_TRUE(record.BeginLesson(tmp.filePath(QStringLiteral("records")), Info()));
        recorder.Watch(record.Folder());
        record.Joined(QStringLiteral("s01"));
        record.Picture(QStringLiteral("s01"), picture);
        record.Chat(QStringLiteral("s01"), QStringLiteral("看图"));
        // The report of the lesson so far, then the final one over it.
        std::promise<QString> rendered;
        record.RenderNow([&rendered](const QString& path) { rendered.set_value(path); });
        ASSERT_FALSE(rendered.get_future().get().isEmpty());
        record.Picture(QStringLiteral("s01"), picture);
        record.EndLesson();
    }

    // Each rename, and each file made, is followed at once by its folder's sync.
    const std::vector<std::string> steps = recorder.Steps();
    int nRenames = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].rfind("rename ", 0) == 0) {
            ++nRenames;
            ASSERT_LT(i + 1, steps.size());
            EXPECT_EQ(steps[i + 1], "sync folder") << "after " << steps[i];
        }
    }
    EXPECT_EQ(nRenames, 2 * 2 + 2 * 2) << "two pictures with their thumbnails, two reports of two files each";

    const QStringList snapshots = recorder.Snapshots();
    ASSERT_GE(snapshots.size(), 10);
    for (const QString& copy : snapshots) {
        const JournalContents c = ReadJournal(CRecordDir::OpenForReading(copy));
        EXPECT_EQ(c.nDamagedLines, 0) << copy.toStdString();
        for (const JournalEvent& e : c.events) {
            if (e.fields.value("ev").toString() == QLatin1String("picture")) {
                EXPECT_EQ(ReadAll(QDir(copy).filePath(e.fields.value("file").toString())), picture)
                    << copy.toStdString() << ": the journal names a picture that is not whole";
            }
        }
        const QByteArray html = ReadAll(QDir(copy).filePath(QLatin1String(kReportFile)));
        EXPECT_TRUE(html.isEmpty() || html.endsWith("</html>\n")) << copy.toStdString();
        // What the next start renders from it.
        if (c.nSegments > 0) {
            EXPECT_TRUE(RenderLessonReport(copy).bOk) << copy.toStdString();
        }
    }
}

TEST(JournalDurability, TheJournalIsSyncedAtMostASecondAfterTheLastSync)
{
    QTemporaryDir tmp;
    std::mutex lock;
    std::vector<steady_clock::time_point> syncs; // guarded by lock
    const CResetOps reset;
    FileOps().sync = [&](int fd) {
        if (!IsFolder(fd)) {
            std::lock_guard<std::mutex> guard(lock);
            syncs.push_back(steady_clock::now());
        }
        return fsync(fd);
    };
    const auto lastSync = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return syncs.empty() ? steady_clock::time_point() : syncs.back();
    };
    const auto count = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return syncs.size();
    };
    {
        CJournalWriter writer;
        ASSERT_TRUE(writer.Open(std::make_shared<CRecordDir>(CRecordDir::OpenForReading(tmp.path())),
                                QStringLiteral("journal-1.jsonl")));
        writer.Append(Header());
        ASSERT_TRUE(testkit::WaitUntil([&] { return count() == 1; }));
        const auto first = lastSync();
        // Lines that keep coming within the second must not put the next sync off.
        std::this_thread::sleep_until(first + milliseconds(500));
        writer.Append(Ev("09:00:01", "join", "\"id\":\"s01\""));
        std::this_thread::sleep_until(first + milliseconds(900));
        writer.Append(Ev("09:00:02", "join", "\"id\":\"s02\""));
        ASSERT_TRUE(testkit::WaitUntil([&] { return count() == 2; }));
        EXPECT_LT(lastSync() - first, milliseconds(1300));
        writer.Close();
    }
}

TEST(JournalDurability, AFullQueueRefusesLinesAndSaysSoOnceInTheLogAndTheJournal)
{
    QTemporaryDir tmp;
    testkit::LogTail log;
    CJournalWriter writer;
    ASSERT_TRUE(writer.Open(std::make_shared<CRecordDir>(CRecordDir::OpenForReading(tmp.path())),
                            QStringLiteral("journal-1.jsonl")));
    writer.Append(Header());
    // The disk stalls: the writer thread hangs in a task until released.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    writer.Post([released] { released.wait(); });
    const QByteArray line = Ev("09:00:01", "chat", "\"id\":\"s01\",\"text\":\"flood\"");
    int nRefused = 0;
    for (size_t i = 0; i < CJournalWriter::kMaxQueuedLines + 50; ++i)
        nRefused += writer.Append(line) ? 0 : 1;
    EXPECT_GE(nRefused, 50);
    EXPECT_EQ(writer.Dropped(), nRefused);
    EXPECT_EQ(log.Count("WARN", "CJournalWriter::Append", "The journal's queue is full"), 1);
    release.set_value();
    writer.Close();

    const JournalContents c = ReadJournal({tmp.filePath(QStringLiteral("journal-1.jsonl"))});
    EXPECT_EQ(c.nDamagedLines, 0);
    int nDropped = 0;
    size_t nChats = 0;
    for (const JournalEvent& e : c.events) {
        if (e.fields.value("ev").toString() == QLatin1String("dropped"))
            nDropped += e.fields.value("count").toInt();
        else
            ++nChats;
    }
    EXPECT_EQ(nDropped, nRefused);
    EXPECT_EQ(nChats + size_t(nRefused), CJournalWriter::kMaxQueuedLines + 50);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
