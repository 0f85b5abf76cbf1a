// The main window as a teacher meets it: the frame and title bar, the lesson clock, the
// tabs, the dispatch of the window messages the workers post, the stop sequence, and a
// screenshot of the frame. The course server is a closed loopback port (login refused).

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "web/CourseWebService.h"
#include "live/DisplayManager.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/Lumadesk.h"
#include "ui/WndHomeWork.h"
#include "ui/WndTalk.h"
#include "ui/WndUserList.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

using shelltest::NewId;
using shelltest::NewWide;

using testkit::LogTail;

// The lines the log got since the mark, as the Qt checks take them.
QStringList LogLines(const LogTail& log)
{
    QStringList out;
    for (const std::string& line : log.Lines())
        out << QString::fromStdString(line);
    return out;
}

// Builds what the picture message carries: an array of one record and, if asked, its bytes in a
// second array. Both pass to the window procedure with the message, so the caller frees neither.
// Without data the record stands for a picture that arrived empty.
CoursePicture* NewPicture(bool bWithData)
{
    auto* p = new CoursePicture[1];
    if (bWithData) {
        // A genuine PNG encoded in memory, so the talk page has an image it can decode.
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buf, "PNG");
        p[0].iLen = int(png.size());
        p[0].pData = new unsigned char[png.size()];
        // The bytes go into an array of their own because the QByteArray ends with this function.
        std::memcpy(p[0].pData, png.constData(), png.size());
    }
    return p;
}

// Everything the talk page's text views show.
QString TalkText(CLumadesk& mainWnd)
{
    QString all;
    for (const QTextEdit* edit : mainWnd.TalkPage()->PageElement()->findChildren<QTextEdit*>())
        all += edit->toPlainText() + QLatin1Char('\n');
    return all;
}

QColor Pixel(const QImage& img, QPoint p)
{
    return img.pixelColor(p);
}

// Allows 3 levels of difference in each channel: 100 against 103 passes, 100 against 104 does not.
// Alpha is not compared.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

Q_DECLARE_METATYPE(WPARAM)

class LumadeskTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CLumadesk> m_pMain;
    // Advances only where a case adds to it. The cases that move it put it back, so every window
    // is created at the same reading.
    shelltest::CManualClock m_clock{5'000'000};
    // The windows take the course details from here at creation. Cases that change it have to
    // restore it, since later cases expect the texts set in initTestCase.
    StartInfo m_info{};
    int m_nClosedPort = 0;

    QWidget* Wnd() const { return m_pMain->Window(); }

private slots:
    void initTestCase()
    {
        QVERIFY(shelltest::StartOfflineSuite(&m_info, &m_nClosedPort));
        shelltest::Put(m_info.MasterName, 64, QStringLiteral("王老师"));
        shelltest::Put(m_info.CourseStartTime, 32, QStringLiteral("2014-12-01 08:00"));
        shelltest::Put(m_info.CourseStopTime, 32, QStringLiteral("2014-12-01 08:45"));
        shelltest::Put(m_info.CourseName, 128, QStringLiteral("初二物理·光的折射"));
    }

    void init()
    {
        // Set anew for every case, because two of them point the client at a course server of
        // their own.
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(m_nClosedPort));
        // The mark has to precede the window, or the homework page's failure line could come
        // before it and the wait below would time out.
        LogTail start;
        QVERIFY((m_pMain = shelltest::OpenWindow(m_clock)));
        // The homework page asks for its questions at creation, on its own thread (the
        // service refuses here): its lines must not fall into a case's own log.
        QTRY_VERIFY_WITH_TIMEOUT(start.Has("WARN", "CWndHomeWork::ShowFetchFailure", "Message 20002"), 3000);
    }

    // Can be handed an empty pointer: postsPendingAtDestructionAreReleasedAndLaterOnesRefused has
    // already destroyed its window by then.
    void cleanup() { shelltest::CloseWindow(m_pMain); }

    void frameAndTitleBarSitWhereTheyBelong()
    {
        QCOMPARE(Wnd()->geometry().size(), QSize(1080, 800));
        QCOMPARE(Wnd()->windowTitle(), QStringLiteral("Lumadesk"));
        QVERIFY(Wnd()->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(m_pMain->Handle(), static_cast<WindowHandle>(Wnd()));

        // The four buttons touch without a gap: 929 + 33 = 962, 962 + 33 = 995, 995 + 33 = 1028,
        // and the close button ends 5 pixels short of the window's right edge.
        QCOMPARE(m_pMain->CloseButton()->geometry(), QRect(1028, 0, 47, 22));
        QCOMPARE(m_pMain->MaxButton()->geometry(), QRect(995, 0, 33, 22));
        QCOMPARE(m_pMain->MinButton()->geometry(), QRect(962, 0, 33, 22));
        QCOMPARE(m_pMain->MenuButton()->geometry(), QRect(929, 0, 33, 22));
        QCOMPARE(m_pMain->ClockElement()->geometry(), QRect(10, 777, 80, 18));
        QCOMPARE(m_pMain->ClockElement()->text(), QStringLiteral("00:00:00"));

        const QString infos[3] = {QStringLiteral("开始时间: 2014-12-01 08:00"), QStringLiteral("结束时间: 2014-12-01 08:45"),
                                  QStringLiteral("课程名称: 初二物理·光的折射")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_pMain->InfoLine(i)->text(), infos[i]);
            QCOMPARE(m_pMain->InfoLine(i)->pos(), QPoint(248, 32 + 24 * i));
            // The mouse has to pass through these lines to the window beneath, otherwise a drag
            // could not begin on them.
            QVERIFY(m_pMain->InfoLine(i)->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        const QString captions[3] = {QStringLiteral("讨 论"), QStringLiteral("成员(1)"), QStringLiteral("作 业")};
        // Each tab is 74 wide, so the next begins where the last ends: 788, 862, 936. The members
        // caption shows 1 until the first clock tick brings the real count.
        const int xs[3] = {788, 862, 936};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_pMain->TabButton(i)->text(), captions[i]);
            QCOMPARE(m_pMain->TabButton(i)->geometry(), QRect(xs[i], 35, 74, 74));
        }
    }

    void infoTextsAreCutAt63Characters()
    {
        // The caption counts towards the limit: its 6 characters leave room for 57 of the 70.
        const QString name(70, QChar(u'课'));
        QString cut = CLumadesk::FormatInfo(QStringLiteral("课程名称: "), reinterpret_cast<const char16_t*>(name.utf16()));
        QCOMPARE(cut.size(), 63);
        QVERIFY(cut.startsWith(QStringLiteral("课程名称: ")));
        // A character outside the basic plane is never cut in half.
        const QString wide = QString(57, QChar(u'a')) + QString::fromUcs4(U"\U00020000\U00020000");
        cut = CLumadesk::FormatInfo(QStringLiteral("12345"), reinterpret_cast<const char16_t*>(wide.utf16()));
        QCOMPARE(cut.size(), 62);
        QVERIFY(!cut.back().isHighSurrogate());
        // A missing value gives the caption alone.
        QCOMPARE(CLumadesk::FormatInfo(QStringLiteral("开始时间: "), nullptr), QStringLiteral("开始时间: "));
    }

    void longCourseNameStaysClearOfTheTabs()
    {
        // The info lines are filled at creation, so the window from init() has to go and a new one
        // has to be made after the name has changed.
        m_pMain.reset();
        const QString longName(127, QChar(u'长'));
        // 127 units and a terminator fill the field of 128 completely, the longest name it can
        // hold.
        std::memcpy(m_info.CourseName, longName.utf16(), sizeof(char16_t) * 127);
        m_info.CourseName[127] = 0;
        m_pMain = std::make_unique<CLumadesk>(m_clock);
        QCOMPARE(m_pMain->Create(), 1);
        QLabel* line = m_pMain->InfoLine(2);
        // 788 is the left edge of the first tab.
        QVERIFY(line->geometry().right() < 788);
        // The tooltip holds the text as FormatInfo cut it, caption included, even though the line
        // itself may show less.
        QCOMPARE(line->toolTip().size(), 63);
        const QString name = QStringLiteral("初二物理·光的折射");
        // Cleared as a whole first: the name put back has only 9 characters and is copied without
        // a terminator, so the rest of the long one would otherwise follow it.
        std::memset(m_info.CourseName, 0, sizeof(m_info.CourseName));
        std::memcpy(m_info.CourseName, name.utf16(), sizeof(char16_t) * name.size());
    }

    // Part seconds are dropped (999 ms is still 00:00:00, 3599999 ms is 00:59:59). 3723 seconds
    // are 3600 + 120 + 3. The hours do not wrap at 24, and from 100 on they take a third digit.
    void clockCountsFromCreation_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << QStringLiteral("00:00:00");
        QTest::newRow("just under a second") << qint64(999) << QStringLiteral("00:00:00");
        QTest::newRow("1h 2m 3s") << qint64(3723000) << QStringLiteral("01:02:03");
        QTest::newRow("59:59") << qint64(3599999) << QStringLiteral("00:59:59");
        QTest::newRow("100 hours") << qint64(360000000) << QStringLiteral("100:00:00");
    }
    void clockCountsFromCreation()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        // The formatting is checked alone first, then through a timer tick, which must measure
        // from the window's creation.
        QCOMPARE(CLumadesk::FormatClock(elapsedMs), text);
        const int64_t start = m_clock.iNowMs;
        m_clock.iNowMs = start + elapsedMs;
        m_pMain->OnTimer(CLumadesk::kClockTimerId);
        // Put back before the comparison, because a failing QCOMPARE leaves the method at once and
        // would pass the moved clock on to later cases.
        m_clock.iNowMs = start;
        QCOMPARE(m_pMain->ClockElement()->text(), text);
    }

    void clockTimerTicksEverySecondOnlyForTimer511()
    {
        m_clock.iNowMs += 7000;
        // A foreign timer ID must not refresh the text, although the clock has moved on 7 seconds.
        // No event loop runs between these lines, so the real timer cannot interfere.
        m_pMain->OnTimer(510);
        QCOMPARE(m_pMain->ClockElement()->text(), QStringLiteral("00:00:00"));
        // The real timer fires within a second and a half.
        QTRY_COMPARE_WITH_TIMEOUT(m_pMain->ClockElement()->text(), QStringLiteral("00:00:07"), 2500);
        m_clock.iNowMs -= 7000;
    }

    // The caption starts at 1 and the homework page at 0. One tick hands the member list's count
    // to both, so they agree only from then on.
    void membersTabShowsTheCountAfterTheFirstTick()
    {
        QCOMPARE(m_pMain->TabButton(1)->text(), QStringLiteral("成员(1)"));
        QCOMPARE(m_pMain->HomeWorkPage()->MemberCount(), 0);
        m_pMain->OnTimer(CLumadesk::kClockTimerId);
        const int n = m_pMain->UserListPage()->GetMemberCount();
        QCOMPARE(m_pMain->TabButton(1)->text(), QStringLiteral("成员(%1)").arg(n));
        QCOMPARE(m_pMain->HomeWorkPage()->MemberCount(), n);
    }

    void tabsShowOnePageAtATime()
    {
        QWidget* pages[3] = {m_pMain->TalkPage()->PageElement(), m_pMain->UserListPage()->PageElement(),
                             m_pMain->HomeWorkPage()->PageElement()};
        QVERIFY(m_pMain->TabButton(0)->isChecked());
        // The sequence reaches every tab, goes back to the first, and jumps over the middle one.
        // After each click all three pages are checked, so a page left visible is noticed.
        for (int pick : {1, 2, 0, 2}) {
            QTest::mouseClick(m_pMain->TabButton(pick), Qt::LeftButton);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(m_pMain->TabButton(i)->isChecked(), i == pick);
                QCOMPARE(pages[i]->isVisible(), i == pick);
            }
        }
    }

    void dispatchChecksTargetsAndParameters_data()
    {
        QTest::addColumn<uint>("message");
        QTest::addColumn<bool>("withId");
        QTest::addColumn<int>("lKind"); // 0 zero, 1 negative, 2 positive, 3 text, 4 picture, 5 empty picture
        QTest::addColumn<QString>("error");
        // An empty error text marks a message that must be handled without an error line. The
        // others name the text of the one line expected; emoticons, pictures and flowers share
        // theirs.
        const QString none;
        QTest::newRow("list") << uint(WM_STUDENT_LIST) << true << 2 << none;
        QTest::newRow("list without ids") << uint(WM_STUDENT_LIST) << false << 2 << QStringLiteral("Add New User Failed!");
        QTest::newRow("joined") << uint(WM_USER_JOINED) << true << 0 << none;
        QTest::newRow("joined without id") << uint(WM_USER_JOINED) << false << 0 << QStringLiteral("Add New User Failed!");
        QTest::newRow("left") << uint(WM_USER_LEFT) << true << 0 << none;
        QTest::newRow("left without id") << uint(WM_USER_LEFT) << false << 0 << QStringLiteral("Del User Failed!");
        QTest::newRow("chat") << uint(WM_CHAT_RECEIVED) << true << 3 << none;
        QTest::newRow("chat without text") << uint(WM_CHAT_RECEIVED) << true << 0 << QStringLiteral("Send chat Failed!");
        QTest::newRow("chat without sender") << uint(WM_CHAT_RECEIVED) << false << 3 << QStringLiteral("Send chat Failed!");
        QTest::newRow("emoticon") << uint(WM_EMOTICON_RECEIVED) << true << 2 << none;
        QTest::newRow("emoticon 0") << uint(WM_EMOTICON_RECEIVED) << true << 0 << QStringLiteral("Send picture Failed!");
        QTest::newRow("emoticon negative") << uint(WM_EMOTICON_RECEIVED) << true << 1 << QStringLiteral("Send picture Failed!");
        QTest::newRow("emoticon without sender") << uint(WM_EMOTICON_RECEIVED) << false << 2 << QStringLiteral("Send picture Failed!");
        QTest::newRow("picture") << uint(WM_PICTURE_RECEIVED) << true << 4 << none;
        QTest::newRow("picture missing") << uint(WM_PICTURE_RECEIVED) << true << 0 << QStringLiteral("Send picture Failed!");
        QTest::newRow("picture empty") << uint(WM_PICTURE_RECEIVED) << true << 5 << QStringLiteral("Send picture Failed!");
        QTest::newRow("flower") << uint(WM_FLOWER_RECEIVED) << true << 2 << none;
        QTest::newRow("flower 0") << uint(WM_FLOWER_RECEIVED) << true << 0 << QStringLiteral("Send picture Failed!");
        QTest::newRow("flower negative") << uint(WM_FLOWER_RECEIVED) << true << 1 << QStringLiteral("Send picture Failed!");
        QTest::newRow("mute all") << uint(WM_MUTE_ALL_CHANGED) << false << 0 << none;
        QTest::newRow("source connected") << uint(WM_SOURCE_CONNECTED) << false << 0 << none;
        // A number the window does not know, with both parameters zero: it is passed over without
        // an error and still returns 0.
        QTest::newRow("someone else's message") << 4242u << false << 0 << none;
    }
    void dispatchChecksTargetsAndParameters()
    {
        QFETCH(uint, message);
        QFETCH(bool, withId);
        QFETCH(int, lKind);
        QFETCH(QString, error);

        WPARAM wParam = 0;
        if (withId) {
            if (message == WM_STUDENT_LIST) {
                // The list message carries its IDs in one block of 32-byte slots, and the LPARAM
                // gives their number, here 2. The parentheses zero the block, so each ID is
                // terminated and its slot padded.
                auto* ids = new char[64]();
                std::strcpy(ids, "T001");
                std::strcpy(ids + 32, "S001");
                wParam = reinterpret_cast<WPARAM>(ids);
            } else {
                wParam = reinterpret_cast<WPARAM>(NewId("S001"));
            }
        }
        LPARAM lParam = 0;
        // Every row allocates its own data, because the procedure frees what it is given and a
        // shared buffer would be freed twice.
        switch (lKind) {
        case 1: lParam = -3; break;
        case 2: lParam = 2; break;
        case 3: lParam = reinterpret_cast<LPARAM>(NewWide(QStringLiteral("老师好"))); break;
        case 4: lParam = reinterpret_cast<LPARAM>(NewPicture(true)); break;
        case 5: lParam = reinterpret_cast<LPARAM>(NewPicture(false)); break;
        default: break;
        }

        // The mark is set right before the dispatch, so only lines from the handling count.
        LogTail log;
        const QString talkBefore = TalkText(*m_pMain);
        // The procedure owns the parameters on every path (the leak checker sees the rest).
        QCOMPARE(m_pMain->MsgProcFunc(message, wParam, lParam), 0);
        const QString talkAfter = TalkText(*m_pMain);
        if (!error.isEmpty())
            QCOMPARE(talkAfter, talkBefore); // a failed message shows nothing
        const QStringList lines = LogLines(log);
        // Both filters are needed: other parts may log errors of their own meanwhile, and only the
        // window procedure's error lines are judged here.
        const QStringList failures = lines.filter(QStringLiteral("[CLumadesk::MsgProcFunc]")).filter(QStringLiteral("-ERROR-"));
        if (error.isEmpty()) {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        } else {
            // Exactly one: a refused message is reported once.
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures[0].contains(error), qPrintable(failures[0]));
        }
        if (message == WM_SOURCE_CONNECTED)
            QVERIFY(log.LineWith("Conn source success,update layout!") >= 0);
        QVERIFY(Wnd()->isVisible());
    }

    void workerPostsArriveOnTheGuiThread()
    {
        LogTail log;
        WindowHandle h = m_pMain->Handle();
        bool posted = false;
        // The chat message deliberately has no text. Handling it must log an error, and that line
        // shows when the handling took place.
        std::thread worker([&] { posted = PostWindowMessage(h, WM_CHAT_RECEIVED, reinterpret_cast<WPARAM>(NewId("S9")), 0); });
        worker.join();
        QVERIFY(posted);
        // The worker has ended and its post is in the queue, but this thread has not run its event
        // loop since. A line already logged would mean the handling ran inside the post.
        QCOMPARE(log.CountLinesWith("Send chat Failed!"), 0); // not handled on the worker
        // The wait runs the event loop, and only now may the message be delivered, once.
        QTRY_COMPARE(log.CountLinesWith("Send chat Failed!"), 1);
    }

    void postsPendingAtDestructionAreReleasedAndLaterOnesRefused()
    {
        WindowHandle h = m_pMain->Handle();
        // Nothing here runs the event loop before the window is destroyed, so both messages are
        // still queued at that point.
        QVERIFY(PostWindowMessage(h, WM_USER_JOINED, reinterpret_cast<WPARAM>(NewId("S1")), 0));
        QVERIFY(PostWindowMessage(h, WM_CHAT_RECEIVED, reinterpret_cast<WPARAM>(NewId("S1")),
                                  reinterpret_cast<LPARAM>(NewWide(QStringLiteral("再见")))));
        m_pMain.reset(); // the queued events go with the window and free their data
        char* id = NewId("S2");
        // h keeps the value of the destroyed window. Posting to it has to fail, and a failed post
        // leaves the ID with the caller.
        QVERIFY(!PostWindowMessage(h, WM_USER_LEFT, reinterpret_cast<WPARAM>(id), 0));
        delete[] id; // refused: still the sender's
    }

    void startFailureShowsOneNonBlockingNotice()
    {
        QVERIFY(!m_pMain->StartFailureNotice());
        m_pMain->MsgProcFunc(WM_START_FAILURE, 0, 0);
        QMessageBox* box = m_pMain->StartFailureNotice();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(box->text().contains(QStringLiteral("课程服务器")));
        // A second failure must reuse the notice already open; the same pointer proves that no
        // other box was stacked on it.
        m_pMain->MsgProcFunc(WM_START_FAILURE, 0, 0);
        QCOMPARE(m_pMain->StartFailureNotice(), box);
        // The console goes on working underneath.
        QTest::mouseClick(m_pMain->TabButton(2), Qt::LeftButton);
        QVERIFY(m_pMain->HomeWorkPage()->PageElement()->isVisible());
        box->close();
        // The pointer need not be cleared the moment the box closes, so the check gives the event
        // loop time.
        QTRY_VERIFY(!m_pMain->StartFailureNotice());
    }

    void refusedLoginShowsTheNoticeAtStart()
    {
        // The window from init() belongs to the closed port. It has to go before the client can be
        // pointed at a server that answers and refuses.
        shelltest::CloseWindow(m_pMain);
        sim::Lesson lesson = sim::Lesson::Default();
        sim::CourseServer::Options options;
        // Port 0 lets the system choose a free one, so the real number is known only after Start()
        // and is read from LoginPort() for the tuning.
        options.loginPort = 0;
        options.refuseCode = 7;
        options.script = false;
        sim::CourseServer server(lesson, options);
        QVERIFY(server.Start());
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(server.LoginPort()));

        m_pMain = std::make_unique<CLumadesk>(m_clock);
        QCOMPARE(m_pMain->Create(), 1);
        QTRY_VERIFY(m_pMain->StartFailureNotice());
        QVERIFY(m_pMain->StartFailureNotice()->isVisible());
        QVERIFY(Wnd()->isVisible());
        server.Stop();
    }

    void classroomFillsTheMembersTabAndCloseEndsTheCourse()
    {
        // A whole classroom on loopback: students join through the course server, their
        // names come from the course web service.
        shelltest::CloseWindow(m_pMain);
        sim::Lesson lesson = sim::Lesson::Default(4);
        sim::CourseWebService::Options webOptions;
        webOptions.port = 0;
        sim::CourseWebService web(lesson, webOptions);
        QVERIFY(web.Start());
        sim::CourseServer::Options options = sim::CourseServer::Options::Fast();
        options.loginPort = 0;
        options.loopActs = false;
        sim::CourseServer server(lesson, options);
        QVERIFY(server.Start());

        // The whole struct is kept and put back at the end, because the next lines overwrite the
        // IDs and the service address that later windows would read.
        const StartInfo saved = m_info;
        // The teacher and live IDs have to be those of the simulated lesson. snprintf cuts to the
        // field's size and always terminates.
        std::snprintf(m_info.MasterID, sizeof(m_info.MasterID), "%s", lesson.teacherId.c_str());
        std::snprintf(m_info.LiveID, sizeof(m_info.LiveID), "%s", lesson.liveId.c_str());
        std::snprintf(m_info.WebServiceUrl, sizeof(m_info.WebServiceUrl), "%s", web.Url().c_str());
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(server.LoginPort()));

        // Created only now, after both servers run and the tuning and start data are set, since
        // creation begins the login.
        m_pMain = std::make_unique<CLumadesk>(m_clock);
        QCOMPARE(m_pMain->Create(), 1);
        QVERIFY(server.WaitForSession(3000));
        // More than one means that at least one student has come in beside the first entry.
        QTRY_VERIFY_WITH_TIMEOUT(m_pMain->UserListPage()->GetMemberCount() > 1, 5000);
        QCOMPARE(m_pMain->TabButton(1)->text(), QStringLiteral("成员(1)")); // until the tick
        m_pMain->OnTimer(CLumadesk::kClockTimerId);
        // Read after the tick and compared with what the tick displayed, so the case does not
        // depend on how many students have joined by then.
        const int n = m_pMain->UserListPage()->GetMemberCount();
        QCOMPARE(m_pMain->TabButton(1)->text(), QStringLiteral("成员(%1)").arg(n));
        QCOMPARE(m_pMain->HomeWorkPage()->MemberCount(), n);
        // The students' chat reaches the talk page under their names.
        const auto namedChat = [&] {
            const QString text = TalkText(*m_pMain);
            for (const sim::Student& st : lesson.students)
                if (text.contains(QString::fromStdString(st.name)))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(namedChat(), 8000);

        m_pMain->OnClose();
        QVERIFY(!Wnd()->isVisible());
        // Closing has to reach the server as a frame of type 15. It travels over a socket, so the
        // server's records are watched for up to 3 seconds.
        QVERIFY(server.WaitFor([](const std::vector<sim::CourseRecord>& records) {
            for (const auto& r : records)
                if (r.kind == sim::CourseRecord::Kind::Frame && r.type == 15)
                    return true;
            return false;
        }, 3000));
        // The window goes before the server stops, so the client does not see its connection break
        // while it is still in use.
        shelltest::CloseWindow(m_pMain);
        server.Stop();
        m_info = saved;
    }

    // (Maximise and restore: WindowSizeTest.)
    void menuLeavesTheWindowMinimiseMinimises()
    {
        const QRect before = Wnd()->geometry();
        LogTail log;
        QTest::mouseClick(m_pMain->MenuButton(), Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(Wnd()->geometry(), before);
        QVERIFY(Wnd()->isVisible());
        QCOMPARE(Wnd()->windowState(), Qt::WindowNoState);
        // The menu button leaves no trace in the log either; together with the unchanged geometry
        // and state this shows the click has no effect on the window.
        QVERIFY(LogLines(log).isEmpty());
        QTest::mouseClick(m_pMain->MinButton(), Qt::LeftButton);
        QVERIFY(Wnd()->windowState() & Qt::WindowMinimized);
    }

    void dragMovesTheWindowOnlyFromFreePoints()
    {
        // Plays press, move and release to the widget a real mouse would hit. childAt() passes
        // over widgets that are transparent to the mouse; where no child is left, the window
        // itself receives the events. sendEvent() delivers at once, so the position can be
        // compared right after the call.
        const auto drag = [this](QPoint from, QPoint by) {
            QWidget* target = Wnd()->childAt(from);
            QWidget* receiver = target ? target : Wnd();
            // The receiver wants the point in its own coordinates, while the drag is measured in
            // global ones, which stay valid when the window moves.
            const QPoint local = receiver->mapFrom(Wnd(), from);
            const QPoint global = Wnd()->mapToGlobal(from);
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(receiver, &press);
            // A move has no button that caused it, only one held down; the release below is the
            // reverse.
            QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(receiver, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(receiver, &release);
        };
        QPoint start = Wnd()->pos();
        drag(QPoint(600, 12), QPoint(30, 20)); // the title bar
        QCOMPARE(Wnd()->pos(), start + QPoint(30, 20));
        start = Wnd()->pos();
        drag(QPoint(100, 40), QPoint(10, 10)); // the logo lets clicks through
        QCOMPARE(Wnd()->pos(), start + QPoint(10, 10));
        start = Wnd()->pos();
        drag(QPoint(900, 400), QPoint(25, 25)); // a page covers this point
        QCOMPARE(Wnd()->pos(), start);
    }

    void closeButtonRunsTheStopSequenceInOrder()
    {
        LogTail log;
        // The click inside a running message loop: the loop returns when the window has
        // closed (a fallback ends it with 99 should it not).
        QTimer::singleShot(0, this, [this] { QTest::mouseClick(m_pMain->CloseButton(), Qt::LeftButton); });
        QTimer::singleShot(5000, qApp, [] { qApp->exit(99); });
        QCOMPARE(qApp->exec(), 0);
        // Course-server client, live session, member list page (its inquiry thread
        // ends), homework page.
        const int client = log.LineWith("Stop client manager,send close course to serv!");
        const int live = log.LineWith("Release Display!");
        const int members = log.LineWith("[CWndUserList::InquireThreadProc]:  Quit InquireThreadProc()!");
        const int homework = log.LineWith("Start Delete homework list!");
        QVERIFY2(client >= 0, qPrintable(LogLines(log).join('\n')));
        QVERIFY2(live > client, qPrintable(LogLines(log).join('\n')));
        QVERIFY2(members > live, qPrintable(LogLines(log).join('\n')));
        QVERIFY2(homework > members, qPrintable(LogLines(log).join('\n')));
        QVERIFY(!Wnd()->isVisible());
        // Closing again does not stop everything a second time.
        m_pMain->OnClose();
        QCOMPARE(log.CountLinesWith("Stop client manager,send close course to serv!"), 1);
    }

    void systemCloseCommandRunsTheSameSequence()
    {
        LogTail log;
        // close() returns true only if the window accepts the close event. The order of the steps
        // is checked in the case above, here only that this way leads into the same sequence.
        QVERIFY(Wnd()->close()); // window manager close, Alt+F4
        QVERIFY(log.LineWith("Stop client manager,send close course to serv!") >= 0);
        QVERIFY(log.LineWith("Release Display!") >= 0);
        QVERIFY(!Wnd()->isVisible());
    }

    void screenshotShowsTheFrameImages()
    {
        // The images come from <build>/image; without them the frame is blank.
        const CKitImage frame = CKitImage::Whole(QStringLiteral("image/skin/frame.jpg"), KitDrawType::Tile);
        const CKitImage border = CKitImage::Adaptive(QStringLiteral("image/skin/framemod_sim.png"), 12, 48, 122, 166);
        const CKitImage tab = CKitImage::Whole(QStringLiteral("image/background/normal.png"));
        const QPixmap closeStrip = KitLoadImage(QStringLiteral("image/background/sys_button_close.png"));
        // Checked first, because with missing images the expected picture and the window would
        // both be blank and would match.
        QVERIFY2(!frame.IsNull() && !border.IsNull() && !tab.IsNull() && !closeStrip.isNull(),
                 qPrintable(QStringLiteral("image folder missing or incomplete: ") + KitImagePath(QStringLiteral("image"))));

        const QImage shot = Wnd()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QStringLiteral("ui_shell_screenshot.png"));
        QCOMPARE(shot.size(), QSize(1080, 800));

        QImage expected(1080, 800, QImage::Format_RGB32);
        // The window's background colour shows wherever the images drawn over it are transparent.
        expected.fill(Wnd()->palette().color(QPalette::Window));
        {
            QPainter painter(&expected);
            // The order of painting counts: the border lies over the frame picture, the tab and
            // the close button over both.
            frame.Draw(painter, expected.rect());
            border.Draw(painter, expected.rect());
            tab.Draw(painter, QRect(862, 35, 74, 74));
            // Only the first 47 pixels of the strip are drawn, the close button's picture while
            // the mouse is not on it.
            painter.drawPixmap(QRect(1028, 0, 47, 22), closeStrip, QRect(0, 0, 47, 22));
        }
        // Points that only the frame covers: title bar, header, the four edges; then the
        // unchecked members tab and the close button.
        const QPoint probes[] = {{600, 10}, {700, 60}, {1, 400}, {1078, 300}, {500, 792}, {400, 1},
                                 {865, 38}, {1030, 2}, {1050, 11}};
        for (QPoint p : probes)
            QVERIFY2(Near(Pixel(shot, p), Pixel(expected, p)),
                     qPrintable(QStringLiteral("pixel %1,%2: %3 expected %4")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(Pixel(shot, p).name(), Pixel(expected, p).name())));
        // The header and the body are not one flat colour.
        QVERIFY(Pixel(shot, {600, 10}) != Pixel(shot, {1, 400}) || Pixel(shot, {700, 60}) != Pixel(shot, {500, 792}));
    }
};

QTEST_MAIN(LumadeskTest)
#include "LumadeskTest.moc"
