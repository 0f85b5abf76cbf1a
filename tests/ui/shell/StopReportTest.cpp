// The stop sequence with a long lesson's record: the report is made on a thread of its
// own while the window's loop goes on, and the stop waits for it only so long. The
// report's thread is held at the report's rename, so how fast this machine renders
// decides nothing.

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>

#include "classroom/ClientManager.h"
#include "platform/StartInfo.h"
#include "record/LessonRecord.h"
#include "record/LessonReport.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "tests/common/LogTail.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/Lumadesk.h"
#include "ui/kit/KitFont.h"

namespace {

using testkit::LogTail;

constexpr char kLiveId[] = "L-STOP";
constexpr int kEvents = 60000;

// A journal segment of a lesson killed after kEvents chat lines: the console's start
// continues that lesson's folder.
void WriteKilledLesson(const QString& szRoot)
{
    const QString folder = QDir(szRoot).filePath(LessonFolderName(QDate::currentDate(), kLiveId, 1));
    QVERIFY(QDir().mkpath(folder));
    QFile journal(QDir(folder).filePath(SegmentFileName(1)));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    QByteArray text = R"({"journal":"lumadesk-lesson","v":1,"segment":1,"t":"2026-12-18T09:00:00.000+08:00"})"
                      "\n"
                      R"({"ev":"lesson","course":"c","teacher":"t","teacherId":"T001","liveId":"L-STOP",)"
                      R"("start":"","stop":"","n":1,"t":"2026-12-18T09:00:00.000+08:00"})"
                      "\n";
    for (int i = 2; i <= kEvents; ++i)
        text += QStringLiteral(R"({"ev":"chat","id":"s%1","text":"第 %2 条消息","n":%2,"t":"2026-12-18T09:%3:%4.000+08:00"})"
                               "\n")
                    .arg(i % 300)
                    .arg(i)
                    .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0')).toUtf8();
    QCOMPARE(journal.write(text), text.size());
}

// Holds the thread that writes report.html at its rename until released (or for 5 s,
// should that thread be the window's own); every other rename goes through.
class CReportGate
{
public:
    CReportGate()
    {
        FileOps().rename = [this](int dirFd, const char* from, const char* to) {
            if (std::strcmp(to, kReportFile) == 0) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_bEntered = true;
                m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_bReleased; });
            }
            return renameat(dirFd, from, dirFd, to);
        };
    }
    ~CReportGate()
    {
        Release();
        ResetFileOps();
    }
    bool Entered() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_bEntered;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bReleased = true;
        }
        m_wake.notify_all();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEntered = false;
    bool m_bReleased = false;
};

} // namespace

class StopReportTest : public QObject
{
    Q_OBJECT

    shelltest::CManualClock m_clock{1'000'000};
    StartInfo m_info{};
    int m_nClosedPort = 0;
    std::unique_ptr<QTemporaryDir> m_pRoot;
    std::unique_ptr<CReportGate> m_pGate;
    std::unique_ptr<CLumadesk> m_pMain;

    QWidget* Wnd() const { return m_pMain->Window(); }

private slots:
    void initTestCase()
    {
        QVERIFY(shelltest::StartOfflineSuite(&m_info, &m_nClosedPort, kLiveId));
    }

    void init()
    {
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(m_nClosedPort));
        m_pRoot = std::make_unique<QTemporaryDir>();
        m_pGate = std::make_unique<CReportGate>(); // before any record is opened
        WriteKilledLesson(m_pRoot->path());
        LessonParams lesson;
        lesson.szLiveId = QString::fromLatin1(kLiveId);
        lesson.szTeacherId = QStringLiteral("T001");
        lesson.szCourse = QStringLiteral("c");
        QVERIFY(CLessonRecord::Instance()->BeginLesson(m_pRoot->path(), lesson));
        QVERIFY((m_pMain = shelltest::OpenWindow(m_clock)));
    }

    void cleanup()
    {
        if (m_pGate)
            m_pGate->Release();
        m_pMain.reset();
        CLessonRecord::DestroyInstance();
        CClientManager::DestroyInstance();
        m_pGate.reset();
        m_pRoot.reset();
    }

    void reportIsMadeWhileTheWindowStaysResponsive()
    {
        LogTail log;
        // Rendering 60,000 events takes seconds under the sanitizers on a busy machine;
        // the stop's own bound is the next test's matter.
        m_pMain->SetReportWait(120000);
        // The window's loop turns while the report's thread is held.
        int nTicks = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] { ++nTicks; });
        m_pMain->OnClose();
        tick.start();
        QVERIFY(Wnd()->isVisible()); // the report is still being made
        QTRY_VERIFY_WITH_TIMEOUT(m_pGate->Entered(), 30000);
        const int nAtGate = nTicks;
        QTRY_VERIFY_WITH_TIMEOUT(nTicks >= nAtGate + 5, 5000);
        QVERIFY(Wnd()->isVisible());
        QVERIFY(!Wnd()->isEnabled()); // nothing more to do in it meanwhile
        m_pMain->OnClose(); // a second close meanwhile changes nothing
        QVERIFY(Wnd()->isVisible());

        m_pGate->Release();
        QTRY_VERIFY_WITH_TIMEOUT(!Wnd()->isVisible(), 30000);
        tick.stop();
        QVERIFY(log.Has("INFO", "CLessonRecord::EndLesson", "Lesson report: "));
        QVERIFY(!log.Has("WARN", "CLumadesk::OnClose", "The lesson report is not written"));
        const QString report = QDir(CLessonRecord::Instance()->Folder()).filePath(QLatin1String(kReportFile));
        QVERIFY(QFileInfo(report).size() > kEvents * 10);
        m_pMain->OnClose(); // and afterwards neither
        QVERIFY(!Wnd()->isVisible());
    }

    void stopGivesUpOnASlowReportAfterItsBound()
    {
        LogTail log;
        m_pMain->SetReportWait(50);
        QElapsedTimer stop;
        stop.start();
        m_pMain->OnClose();
        m_pMain->OnClose(); // a second close request waits as well
        QVERIFY(Wnd()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!Wnd()->isVisible(), 5000);
        QVERIFY2(stop.elapsed() < 3000, qPrintable(QString::number(stop.elapsed())));
        QVERIFY(log.HasLine("WARN", "CLumadesk::OnClose",
                            "The lesson report is not written after 50 ms, closing without it"));
        QVERIFY(!log.Has("INFO", "CLessonRecord::EndLesson", "Lesson report: "));
        // The window goes; the report is still made, by the thread that was left.
        m_pMain.reset();
        m_pGate->Release();
        CLessonRecord::DestroyInstance();
        QVERIFY(log.WaitFor("INFO", "CLessonRecord::EndLesson", "Lesson report: ", std::chrono::seconds(30)));
    }
};

QTEST_MAIN(StopReportTest)
#include "StopReportTest.moc"
