// The stop sequence with a long lesson's record: the report is made on a thread of its
// own while the window's loop goes on, and the stop waits for it only so long.

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include "classroom/ClientManager.h"
#include "platform/StartInfo.h"
#include "record/LessonRecord.h"
#include "record/LessonReport.h"
#include "record/RecordFiles.h"
#include "tests/common/LogTail.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/Lumadesk.h"
#include "ui/kit/KitFont.h"

namespace {

using testkit::LogTail;

constexpr char kLiveId[] = "L-STOP";
constexpr int kEvents = 60000; // a few hundred ms to render, even optimised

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

} // namespace

class StopReportTest : public QObject
{
    Q_OBJECT

    shelltest::CManualClock m_clock{1'000'000};
    StartInfo m_info{};
    int m_nClosedPort = 0;
    std::unique_ptr<QTemporaryDir> m_pRoot;
    std::unique_ptr<CLumadesk> m_pMain;

    QWidget* Wnd() const { return m_pMain->Window(); }

private slots:
    void initTestCase()
    {
        LogTail::Path();
        KitInstallFontSubstitutions();
        QTcpServer probe; // a port nobody listens on: the login is refused at once
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_nClosedPort = probe.serverPort();
        probe.close();
        std::strcpy(m_info.CourseServAddr, "127.0.0.1");
        std::strcpy(m_info.MasterID, "T001");
        std::strcpy(m_info.LiveID, kLiveId);
        std::strcpy(m_info.WebServiceUrl, "http://127.0.0.1:9/http/basic");
        g_StartInfo = &m_info;
    }

    void init()
    {
        ClientManagerTuning tuning;
        tuning.nLoginPort = m_nClosedPort;
        tuning.pushSwitch = [](uint8_t) {};
        CClientManager::Instance()->SetTuning(tuning);
        m_pRoot = std::make_unique<QTemporaryDir>();
        WriteKilledLesson(m_pRoot->path());
        LessonParams lesson;
        lesson.szLiveId = QString::fromLatin1(kLiveId);
        lesson.szTeacherId = QStringLiteral("T001");
        lesson.szCourse = QStringLiteral("c");
        QVERIFY(CLessonRecord::Instance()->BeginLesson(m_pRoot->path(), lesson));
        m_pMain = std::make_unique<CLumadesk>(m_clock);
        QCOMPARE(m_pMain->Create(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(Wnd()));
    }

    void cleanup()
    {
        m_pMain.reset();
        CLessonRecord::DestroyInstance();
        CClientManager::DestroyInstance();
        m_pRoot.reset();
    }

    void reportIsMadeWhileTheWindowStaysResponsive()
    {
        LogTail log;
        // The GUI thread's lateness: a 10 ms timer's longest gap while the stop runs.
        QElapsedTimer sinceTick;
        qint64 iMaxGapMs = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] {
            iMaxGapMs = std::max(iMaxGapMs, sinceTick.restart());
        });
        QElapsedTimer stop;
        stop.start();
        m_pMain->OnClose();
        const qint64 iOnCloseMs = stop.elapsed();
        sinceTick.start();
        tick.start();
        QVERIFY(Wnd()->isVisible()); // the report is still being made
        QTRY_VERIFY_WITH_TIMEOUT(!Wnd()->isVisible(), 30000);
        const qint64 iStopMs = stop.elapsed();
        tick.stop();

        QVERIFY(log.Has("INFO", "CLessonRecord::EndLesson", "Lesson report: "));
        QVERIFY(!log.Has("WARN", "CLumadesk::OnClose", "The lesson report is not written"));
        const QString report = QDir(CLessonRecord::Instance()->Folder()).filePath(QLatin1String(kReportFile));
        QVERIFY(QFileInfo(report).size() > kEvents * 10);
        // Long enough to show a blocked loop, and the loop was never held up for long.
        constexpr qint64 kMaxGapMs = 250;
        QVERIFY2(iStopMs - iOnCloseMs > 2 * kMaxGapMs, qPrintable(QString::number(iStopMs - iOnCloseMs)));
        QVERIFY2(iMaxGapMs < kMaxGapMs,
                 qPrintable(QStringLiteral("%1 ms in a stop of %2 ms").arg(iMaxGapMs).arg(iStopMs)));
        // A second close meanwhile changes nothing; afterwards neither.
        m_pMain->OnClose();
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
        QVERIFY2(stop.elapsed() < 1000, qPrintable(QString::number(stop.elapsed())));
        QVERIFY(log.HasLine("WARN", "CLumadesk::OnClose",
                            "The lesson report is not written after 50 ms, closing without it"));
        QVERIFY(!log.Has("INFO", "CLessonRecord::EndLesson", "Lesson report: "));
        // The window goes; the report is still made, by the thread that was left.
        m_pMain.reset();
        CLessonRecord::DestroyInstance();
        QVERIFY(log.WaitFor("INFO", "CLessonRecord::EndLesson", "Lesson report: ", std::chrono::seconds(30)));
    }
};

QTEST_MAIN(StopReportTest)
#include "StopReportTest.moc"
