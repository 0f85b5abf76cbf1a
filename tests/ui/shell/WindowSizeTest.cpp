// The main window on other screens and in other sizes: where it starts, how every
// element follows a resize, the minimum, maximise and restore, and the question the
// close button asks while the lesson runs. The course server is a closed loopback port.

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <memory>

#include "classroom/ClientManager.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "tests/common/ModalAnswer.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/LessonClock.h"
#include "ui/LinkIndicators.h"
#include "ui/VideoFullScreen.h"
#include "ui/Lumadesk.h"
#include "ui/WndDisplay.h"
#include "ui/WndFarCtrl.h"
#include "ui/WndHomeWork.h"
#include "ui/WndLayout.h"
#include "ui/WndTalk.h"
#include "ui/WndUserList.h"
#include "ui/kit/KitAnchors.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

using testkit::LogTail;
using testkit::ModalAnswer;

// Drives a real main window through resizes, clicks, key presses and direct message calls, and
// compares what comes out with fixed pixel rectangles, texts, colours and log lines. A new window
// is opened in init() before each test and each data row and closed in cleanup(), so window state
// does not pass from one test to the next. The manual clock, the start info and the process
// environment do live on: tests only add to the clock, and the close question is switched off
// again around each test. Most layout numbers are the 1080 x 800 ones plus or minus the difference
// in size. Where Qt settles something later, the tests poll with a timeout before they measure.
class WindowSizeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CLumadesk> m_pMain;
    // Milliseconds that move only when a test adds to iNowMs. It is not set back between tests, so
    // checks have to work with differences and not with absolute values.
    shelltest::CManualClock m_clock{5'000'000};
    // One copy for the whole suite, handed over by address in initTestCase(). The clock test
    // writes a stop time into it and leaves its last one there for the tests that follow.
    StartInfo m_info{};
    int m_nClosedPort = 0;

    QWidget* Wnd() const { return m_pMain->Window(); }

    // Resizes the window and lets every anchored element follow.
    void ResizeTo(int w, int h)
    {
        // Only for sizes at or above the minimum: Qt holds a smaller request at the minimum, so
        // the wait below would run out.
        Wnd()->resize(w, h);
        QTRY_COMPARE_WITH_TIMEOUT(Wnd()->size(), QSize(w, h), 2000);
        // Once the size is right, the events still queued are handled too, so the caller measures
        // elements that have already moved.
        QCoreApplication::processEvents();
    }

    void SetConfirmClose(bool bOn)
    {
        // The variable has to be set before the reload, which is what makes the change count. It
        // belongs to the process and outlives the window, so a test that turns the question on
        // relies on cleanup() to turn it off.
        qputenv("LUMADESK_CONFIRM_CLOSE", bOn ? "1" : "0");
        ReloadSettings();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(shelltest::StartOfflineSuite(&m_info, &m_nClosedPort));
    }

    // Also called by the clock test's restart, which closes the old window first. When a check
    // fails in here Qt Test skips the test function, so the tests can use m_pMain without looking
    // at it again.
    void init()
    {
        SetConfirmClose(false);
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(m_nClosedPort));
        // The inner parentheses mark the assignment as intended; QVERIFY then tests the pointer it
        // leaves, and a window that did not open ends the test here.
        QVERIFY((m_pMain = shelltest::OpenWindow(m_clock)));
    }

    void cleanup()
    {
        shelltest::CloseWindow(m_pMain);
        SetConfirmClose(false);
    }

    void startsAtItsSizeOrFittedToTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1080, 800);
        QTest::newRow("exactly 1080x800") << QRect(0, 0, 1080, 800) << QRect(0, 0, 1080, 800);
        // The window takes over the area's corner and the smaller of the two heights: it starts at
        // y 32 and is 688 high, so it ends at 720, the bottom of the screen.
        QTest::newRow("1280x720, top panel") << QRect(0, 32, 1280, 688) << QRect(0, 32, 1080, 688);
        QTest::newRow("1366x768, bottom panel") << QRect(0, 0, 1366, 720) << QRect(0, 0, 1080, 720);
        // Close to the limit: 645 is only 5 above the minimum height of 640, so the window is
        // still fitted and not yet held at the minimum.
        QTest::newRow("1280x720, two panels") << QRect(0, 27, 1280, 645) << QRect(0, 27, 1080, 645);
        // Smaller than the minimum: the minimum, at the area's corner.
        QTest::newRow("960x540 (1080p at scale 2)") << QRect(0, 0, 960, 540) << QRect(0, 0, 1080, 640);
        // A panel at the left moves the window to x 64 without narrowing it, since 64 + 1080 =
        // 1144 still ends inside the area's right edge at 1280.
        QTest::newRow("side panel") << QRect(64, 0, 1216, 720) << QRect(64, 0, 1080, 720);
    }
    void startsAtItsSizeOrFittedToTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        // The start rectangle is worked out from the available area alone, so screens of these
        // sizes need not exist on the machine.
        QCOMPARE(CLumadesk::StartGeometry(available), expected);
    }

    // The new size is 400 wider and 150 higher. Fill adds both to the size (712 + 400 = 1112, 418
    // + 150 = 568), right adds 400 to x, the right column adds 400 to x and 150 to the height, and
    // centre moves by half of each (292 + 200 = 492, 180 + 75 = 255).
    void anchorsMapTheRectanglesOntoTheNewSize()
    {
        const QSize base(1080, 800);
        const QSize bigger(1480, 950);
        QCOMPARE(KitAnchoredRect(QRect(2, 130, 712, 418), kAnchorFill, base, bigger), QRect(2, 130, 1112, 568));
        QCOMPARE(KitAnchoredRect(QRect(1028, 0, 47, 22), kAnchorRight, base, bigger), QRect(1428, 0, 47, 22));
        QCOMPARE(KitAnchoredRect(QRect(716, 110, 360, 688), kAnchorRightColumn, base, bigger),
                 QRect(1116, 110, 360, 838));
        QCOMPARE(KitAnchoredRect(QRect(292, 180, 128, 24), kAnchorCentre, base, bigger), QRect(492, 255, 128, 24));
        // Shrinking follows the same sum with a negative difference: 640 - 800 = -160, so the
        // height goes from 418 to 258 while the width stays.
        QCOMPARE(KitAnchoredRect(QRect(2, 130, 712, 418), kAnchorFill, base, QSize(1080, 640)), QRect(2, 130, 712, 258));
    }

    void theVideoAndTheRightColumnTakeTheExtraRoom()
    {
        CWndTalk* pTalk = m_pMain->TalkPage();
        QWidget* pVideo = m_pMain->DisplayPanel()->VideoWindow();
        // The starting values are checked first, so a wrong base layout shows up here and not as a
        // wrong resize further down.
        QCOMPARE(pVideo->geometry(), QRect(2, 130, 712, 418));
        QCOMPARE(pTalk->ChatDisplay()->geometry(), QRect(0, 68, 360, 432));

        ResizeTo(1480, 950); // 400 wider, 150 higher
        QCOMPARE(pVideo->geometry(), QRect(2, 130, 1112, 568));
        QCOMPARE(m_pMain->DisplayPanel()->Caption()->geometry(), QRect(2, 110, 1112, 20));
        // QRect::right() is the last column inside the rectangle, hence the - 1. The video ends
        // before column 2 + 1112 = 1114; less a margin of 2, the button's last column is 1111.
        QCOMPARE(m_pMain->DisplayPanel()->ChangeButton()->geometry().right(), 2 + 1112 - 2 - 1);
        QCOMPARE(m_pMain->CloseButton()->geometry(), QRect(1428, 0, 47, 22));
        // 1395 + 33 = 1428, exactly where the close button begins: the two stay side by side when
        // they move.
        QCOMPARE(m_pMain->MaxButton()->geometry(), QRect(1395, 0, 33, 22));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_pMain->TabButton(i)->geometry(), QRect(1188 + 74 * i, 35, 74, 74));
        // The panels keep their layout under the video: the layout panel at the left,
        // the camera panel at the video's right edge.
        QCOMPARE(m_pMain->LayoutPanel()->Panel()->geometry(), QRect(2, 700, 355, 228));
        // 359 + 400 = 759 across and 550 + 150 = 700 down. The panel's right edge, 759 + 355 =
        // 1114, is the video's right edge as well.
        QCOMPARE(m_pMain->FarCtrlPanel()->Panel()->geometry(), QRect(759, 700, 355, 228));
        QCOMPARE(m_pMain->ClockElement()->geometry(), QRect(10, 927, 80, 18));
        QCOMPARE(m_pMain->LinkIndicators()->Area().y(), 950 - 22);
        // The right column: every page 150 higher, its long view taking all of it.
        for (CWndBase* pPage : {static_cast<CWndBase*>(pTalk), static_cast<CWndBase*>(m_pMain->UserListPage()),
                                static_cast<CWndBase*>(m_pMain->HomeWorkPage())})
            QCOMPARE(pPage->PageElement()->geometry(), QRect(1116, 110, 360, 838));
        QCOMPARE(pTalk->ChatDisplay()->geometry(), QRect(0, 68, 360, 582));
        // The sum comes to 797, the input's last row. In a page 838 high that leaves 40 rows below
        // it, as many as in the 688 high page at the starting size.
        QCOMPARE(pTalk->Input()->geometry().bottom(), 528 + 688 - 568 + 150 - 1);
        // The page elements had their new size while hidden, but what lies on them is laid out
        // when the page is shown. Both tabs are therefore clicked before their list, tree and
        // button are measured.
        m_pMain->TabButton(1)->click();
        m_pMain->TabButton(2)->click();
        QCoreApplication::processEvents();
        QCOMPARE(m_pMain->UserListPage()->ListBox()->geometry(), QRect(0, 0, 360, 802));
        QCOMPARE(m_pMain->HomeWorkPage()->Tree()->geometry(), QRect(0, 0, 360, 802));
        // The tree ends at 802 and the button starts at 838 - 32 = 806, a gap of 4; its last row,
        // 833, is still inside the page.
        QCOMPARE(m_pMain->HomeWorkPage()->AssignButton()->geometry(), QRect(8, 838 - 32, 72, 28));

        // Back to 1080 x 800: exactly where the Parts place everything.
        ResizeTo(1080, 800);
        m_pMain->TabButton(0)->click(); // a hidden page follows once it is shown
        QCoreApplication::processEvents();
        // The values from the start of the test again: an offset that piled up from one resize to
        // the next would show here.
        QCOMPARE(pVideo->geometry(), QRect(2, 130, 712, 418));
        QCOMPARE(m_pMain->FarCtrlPanel()->Panel()->geometry(), QRect(359, 550, 355, 228));
        QCOMPARE(pTalk->ChatDisplay()->geometry(), QRect(0, 68, 360, 432));
        QCOMPARE(m_pMain->CloseButton()->geometry(), QRect(1028, 0, 47, 22));
    }

    void itShrinksToItsMinimumAndNoFurther()
    {
        QCOMPARE(Wnd()->minimumSize(), QSize(CLumadesk::kMinWidth, CLumadesk::kMinHeight));
        ResizeTo(CLumadesk::kMinWidth, CLumadesk::kMinHeight);
        // Nothing overlaps at the minimum: the panels under the video, the chat above the
        // tool strip, the send button inside the window.
        const QRect video = m_pMain->DisplayPanel()->VideoWindow()->geometry();
        const QRect layout = m_pMain->LayoutPanel()->Panel()->geometry();
        // bottom() is the last row inside, so a strict comparison means no shared row. With 160
        // taken off, the video ends at 130 + 258 - 1 = 387 and the panel starts at 550 - 160 =
        // 390.
        QVERIFY(video.bottom() < layout.top());
        // Equality is allowed on purpose: the panel's last row and the clock's first are the same
        // one. At 1480 x 950 both are 927 (700 + 228 - 1, and the clock's y).
        QVERIFY(layout.bottom() <= m_pMain->ClockElement()->geometry().top()); // as at 1080 x 800
        CWndTalk* pTalk = m_pMain->TalkPage();
        QVERIFY(pTalk->ChatDisplay()->height() >= 200);
        QVERIFY(pTalk->ChatDisplay()->geometry().bottom() < pTalk->Input()->geometry().top());
        const QRect page = pTalk->PageElement()->geometry();
        QVERIFY(page.bottom() < CLumadesk::kMinHeight);
        // A button's geometry is relative to its parent, so it is compared with the page's height
        // and not with the page's place in the window.
        for (const CKitButton* pButton : pTalk->PageElement()->findChildren<CKitButton*>())
            QVERIFY2(pButton->geometry().bottom() < page.height(), qPrintable(pButton->text()));
        // resize() is called directly because the requested size must not be reached; ResizeTo
        // would wait for 900 x 500 and fail.
        Wnd()->resize(900, 500);
        QCoreApplication::processEvents();
        QCOMPARE(Wnd()->size(), QSize(CLumadesk::kMinWidth, CLumadesk::kMinHeight));
    }

    void maximiseMaximisesAndRestores()
    {
        const QRect before = Wnd()->geometry();
        QTest::mouseClick(m_pMain->MaxButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Wnd()->isMaximized(), 2000);
        // Read from the window's own screen once it is maximised, so the test does not depend on
        // the size of the machine's screen.
        const QRect screen = Wnd()->screen()->availableGeometry();
        QTRY_COMPARE_WITH_TIMEOUT(Wnd()->geometry(), screen, 2000);
        // 52 is the button's width of 47 plus the gap of 5 at its right, the same as at the normal
        // size: 1080 - 52 = 1028.
        QCOMPARE(m_pMain->CloseButton()->geometry(), QRect(screen.width() - 52, 0, 47, 22));
        QTest::mouseClick(m_pMain->MaxButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Wnd()->isMaximized(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(Wnd()->geometry(), before, 2000);
        QCOMPARE(m_pMain->CloseButton()->geometry(), QRect(1028, 0, 47, 22));
    }

    // F11 or a double-click: the video over the screen with the bottom bar under it;
    // Esc (or F11, or a double-click) brings the window back as it was.
    void theVideoGoesFullScreenAndComesBack()
    {
        QWidget* pVideo = m_pMain->DisplayPanel()->VideoWindow();
        QVERIFY(QTest::qWaitForWindowActive(Wnd()));
        // 0 enters with F11, any other value with a double-click on the video; both ways have to
        // end in the same state, which is checked here once for all callers.
        const auto enter = [&](int how) {
            if (how == 0)
                QTest::keyClick(Wnd(), Qt::Key_F11);
            else
                QTest::mouseDClick(pVideo, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
            QTRY_VERIFY_WITH_TIMEOUT(Wnd()->isFullScreen(), 2000);
            const QRect screen = Wnd()->screen()->geometry();
            // Being full screen and having the full size are waited for separately, because the
            // window system may report the state before the new size arrives.
            QTRY_COMPARE_WITH_TIMEOUT(Wnd()->size(), screen.size(), 2000);
            QCOMPARE(pVideo->geometry(), QRect(0, 0, screen.width(), screen.height() - CVideoFullScreen::kBarHeight));
            const QRect lamps = m_pMain->LinkIndicators()->Area();
            QVERIFY(m_pMain->LinkIndicators()->Indicator(LinkId::Live)->isVisible());
            QVERIFY(lamps.top() >= pVideo->geometry().bottom() && lamps.bottom() < screen.height());
            QVERIFY(m_pMain->ClockElement()->isVisible());
            QVERIFY(!m_pMain->TalkPage()->PageElement()->isVisible());
            QVERIFY(!m_pMain->CloseButton()->isVisible());
            QVERIFY(!m_pMain->FarCtrlPanel()->Panel()->isVisible());
        };
        // Good only for a window that was 1080 x 800 before. The run from the maximised window at
        // the end therefore checks its state by itself.
        const auto leftAsItWas = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!Wnd()->isFullScreen(), 2000);
            QTRY_COMPARE_WITH_TIMEOUT(Wnd()->size(), QSize(1080, 800), 2000);
            QCOMPARE(pVideo->geometry(), QRect(2, 130, 712, 418));
            QVERIFY(m_pMain->TalkPage()->PageElement()->isVisible());
            QVERIFY(!m_pMain->UserListPage()->PageElement()->isVisible()); // hidden before, hidden after
            QVERIFY(m_pMain->CloseButton()->isVisible());
            QCOMPARE(m_pMain->LinkIndicators()->Area().y(), 800 - 22);
        };
        enter(0);
        QTest::keyClick(Wnd(), Qt::Key_Escape);
        leftAsItWas();
        enter(1);
        QTest::mouseDClick(pVideo, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        leftAsItWas();
        // Esc outside the full screen changes nothing.
        QTest::keyClick(Wnd(), Qt::Key_Escape);
        QVERIFY(!Wnd()->isFullScreen());
        // From a maximised window, back to the maximised window.
        QTest::mouseClick(m_pMain->MaxButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Wnd()->isMaximized(), 2000);
        enter(0);
        QTest::keyClick(Wnd(), Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(Wnd()->isMaximized(), 2000);
    }

    // The question: 取消 (and Enter, wherever the focus is) keeps the lesson; 结束 runs
    // the stop sequence; SIGTERM's path (OnClose) never asks.
    void closeButtonAsksWhileTheLessonRuns()
    {
        // The window was opened with the question off, so the setting has to take effect on a
        // window that is already there.
        SetConfirmClose(true);
        LogTail log;
        // The answer is set up before the click, so it is in place when the box appears. The wait
        // ends on either outcome, and a box that never came then fails as a timeout.
        const auto answer = [this](const std::function<void(QMessageBox*)>& action) {
            ModalAnswer<QMessageBox> modal(action);
            QTest::mouseClick(m_pMain->CloseButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(modal.Done() || modal.TimedOut(), 3000);
            QVERIFY(!modal.TimedOut());
        };
        QStringList seen;
        // Title, text and informative text go in first, so places 0 to 2 are fixed; the button
        // texts follow in the box's own order and are only searched for.
        answer([this, &seen](QMessageBox* pBox) {
            seen << pBox->windowTitle() << pBox->text() << pBox->informativeText();
            for (QAbstractButton* pButton : pBox->buttons())
                seen << pButton->text();
            QCOMPARE(pBox->defaultButton()->text(), QStringLiteral("取消"));
            // For the eye: the question over the window.
            QImage shot = Wnd()->grab().toImage();
            // The box is a window of its own and missing from the main window's grab, so it is
            // drawn in at the difference of the two global positions.
            QPainter(&shot).drawPixmap(pBox->mapToGlobal(QPoint(0, 0)) - Wnd()->mapToGlobal(QPoint(0, 0)), pBox->grab());
            shot.save(QStringLiteral("ui_close_question.png"));
            QTest::keyClick(pBox, Qt::Key_Return);
        });
        QCOMPARE(seen.value(0), QStringLiteral("结束本节课？"));
        QCOMPARE(seen.value(1), QStringLiteral("结束本节课？"));
        QVERIFY2(seen.value(2).contains(QStringLiteral("所有学生")), qPrintable(seen.value(2)));
        QVERIFY(seen.contains(QStringLiteral("结束")) && seen.contains(QStringLiteral("取消")));
        // Time for a close that arrives late; without it the next check could pass before the
        // window had a chance to go.
        QTest::qWait(50);
        QVERIFY(Wnd()->isVisible());
        QCOMPARE(log.CountLinesWith("Stop client manager,send close course to serv!"), 0);

        // Enter with the focus on 结束 still does not end it.
        answer([](QMessageBox* pBox) {
            // The box is modal as soon as it shows; the focus moves once it is active.
            QVERIFY(QTest::qWaitForWindowActive(pBox));
            QWidget* pEnd = nullptr;
            for (QAbstractButton* pButton : pBox->buttons())
                if (pButton->text() == QStringLiteral("结束"))
                    pEnd = pButton;
            QVERIFY(pEnd);
            pEnd->setFocus();
            // In a Qt dialog Enter normally presses the push button that has the focus. The key is
            // sent only once the focus is really on this button, otherwise the test would just
            // repeat the first case.
            QTRY_COMPARE(QApplication::focusWidget(), pEnd);
            QTest::keyClick(pEnd, Qt::Key_Return);
        });
        QVERIFY(Wnd()->isVisible());
        // The system's close command asks too.
        {
            ModalAnswer<QMessageBox> modal([](QMessageBox* pBox) { pBox->reject(); });
            // close() returns false when the window refuses its close event, which is how a
            // question that was not confirmed shows to the caller.
            QVERIFY(!Wnd()->close());
            QTRY_VERIFY_WITH_TIMEOUT(modal.Done() || modal.TimedOut(), 3000);
            QVERIFY(!modal.TimedOut());
        }
        QVERIFY(Wnd()->isVisible());
        QCOMPARE(log.CountLinesWith("Stop client manager,send close course to serv!"), 0);

        answer([](QMessageBox* pBox) {
            for (QAbstractButton* pButton : pBox->buttons())
                if (pButton->text() == QStringLiteral("结束"))
                    pButton->click();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!Wnd()->isVisible(), 2000);
        // The log has been followed since the start of the test, so exactly one line means that
        // none of the refused attempts ran the stop sequence and the confirmed one ran it once.
        QCOMPARE(log.CountLinesWith("Stop client manager,send close course to serv!"), 1);
    }

    void theCloseCommandOfTheLauncherNeverAsks()
    {
        SetConfirmClose(true);
        LogTail log;
        m_pMain->OnClose(); // SIGTERM
        // Checked without a wait: the window is already hidden when OnClose returns.
        QVERIFY(!Wnd()->isVisible());
        QVERIFY(!m_pMain->CloseQuestion());
        QCOMPARE(log.CountLinesWith("Stop client manager,send close course to serv!"), 1);
    }

    void sigtermWhileTheQuestionIsOpenEndsTheLesson()
    {
        SetConfirmClose(true);
        // No ModalAnswer here, since the question has to stay open. The click returns while it is
        // showing, otherwise the lines below would not be reached.
        QTest::mouseClick(m_pMain->CloseButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_pMain->CloseQuestion() && m_pMain->CloseQuestion()->isVisible(), 2000);
        m_pMain->OnClose();
        // The question may go only after the event loop has turned, so its disappearance is waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(!m_pMain->CloseQuestion(), 2000);
        QVERIFY(!Wnd()->isVisible());
    }

    void stopTimesAreReadInTheLaunchersForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expectedMs"); // -1: unreadable
        // Each expected value is the distance from 09:00 on 1 December 2014, the fixed "now" of
        // the test: 09:30 is 30 x 60 x 1000 = 1,800,000 ms away. No row expects a real distance of
        // -1 ms, so -1 is free to mean unreadable.
        QTest::newRow("date and time") << "2014-12-01 09:30" << qint64(30 * 60 * 1000);
        QTest::newRow("with seconds") << "2014-12-01 09:00:30" << qint64(30 * 1000);
        QTest::newRow("slashes") << "2014/12/01 10:00" << qint64(3600 * 1000);
        QTest::newRow("ISO") << "2014-12-01T09:05:00" << qint64(5 * 60 * 1000);
        // A time alone counts as today's, and the spaces around it do not matter.
        QTest::newRow("time of day") << " 09:45 " << qint64(45 * 60 * 1000);
        // A stop time that has passed is a valid, negative result (-600,000 ms) and must not be
        // taken for an unreadable one.
        QTest::newRow("past") << "2014-12-01 08:50" << qint64(-10 * 60 * 1000);
        QTest::newRow("words") << "下课" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // Refused, not rolled over into March.
        QTest::newRow("no such day") << "2014-02-30 09:00" << qint64(-1);
    }
    void stopTimesAreReadInTheLaunchersForms()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expectedMs);
        const QDateTime now(QDate(2014, 12, 1), QTime(9, 0));
        const std::optional<int64_t> ms = MsUntilStopTime(text, now);
        QCOMPARE(ms.has_value(), expectedMs != -1);
        if (ms)
            QCOMPARE(*ms, expectedMs);
    }

    // Six minutes before the stop time: the time left in the clock's colour; in the last
    // five minutes and past the stop time, amber; an unreadable stop time: the clock alone.
    void theClockShowsTheTimeLeftAndTurnsAmber()
    {
        // The stop time is put in while no window exists, and init() then opens one that sees it.
        // m_clock keeps its value across the restart.
        const auto restart = [this](const QString& szStop) {
            shelltest::CloseWindow(m_pMain);
            shelltest::Put(m_info.CourseStopTime, 32, szStop);
            init();
        };
        const auto colour = [](QLabel* pLabel) { return pLabel->palette().color(QPalette::WindowText); };
        const QColor amber(0xf0, 0xa8, 0x30);
        // The window reads the wall clock once, somewhere between these two moments
        // (a loaded machine may take seconds to restart it): the time left it shows, in
        // seconds rounded up, is what is left at one of them or between.
        const QString form = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QDateTime before = QDateTime::currentDateTime();
        const QString szStop = before.addSecs(6 * 60 + 30).toString(form);
        restart(szStop);
        const QDateTime after = QDateTime::currentDateTime();
        // Parsed back from the text because the text has no milliseconds: this is the moment the
        // window gets, up to 999 ms before the one computed above.
        const QDateTime stop = QDateTime::fromString(szStop, form); // whole seconds
        // The seconds shown, when they are those left at one of the moments or between
        // (iLaterMs on); -1 otherwise.
        const auto shownSeconds = [&](const QString& text, qint64 iLaterMs) -> qint64 {
            // Adding 999 before dividing rounds up. Started at 12:00:00.400 with a stop at
            // 12:06:30, 389,600 ms are left, which gives 390 and the text 6:30; if the restart
            // took 2 s, 387,600 ms give 388 and 6:28. Anything from 388 to 390 is then accepted.
            const qint64 iLo = (after.msecsTo(stop) - iLaterMs + 999) / 1000;
            const qint64 iHi = (before.msecsTo(stop) - iLaterMs + 999) / 1000;
            for (qint64 sec = iLo; sec <= iHi; ++sec)
                if (text == QStringLiteral("还剩 %1:%2").arg(sec / 60).arg(sec % 60, 2, 10, QChar('0')))
                    return sec;
            // Fails both range checks below, since each asks for more than zero.
            return -1;
        };
        QLabel* pLeft = m_pMain->TimeLeftElement();
        QVERIFY(pLeft->isVisible());
        const qint64 iShown = shownSeconds(pLeft->text(), 0);
        QVERIFY2(iShown > 6 * 60 && iShown <= 6 * 60 + 30, qPrintable(pLeft->text()));
        QVERIFY(colour(m_pMain->ClockElement()) != amber);
        QVERIFY(pLeft->geometry().left() > m_pMain->LinkIndicators()->Area().right());
        // Between 361 and 390 seconds were shown, so 90 seconds later 271 to 300 remain. The upper
        // end, exactly 5:00, already has to be amber.
        m_clock.iNowMs += 90'000;
        // The manual clock wakes no timer, so the tick is called by hand.
        m_pMain->OnTimer(CLumadesk::kClockTimerId);
        const qint64 iLater = shownSeconds(pLeft->text(), 90'000);
        QVERIFY2(iLater > 0 && iLater <= 5 * 60, qPrintable(pLeft->text())); // the last five minutes
        QCOMPARE(colour(m_pMain->ClockElement()), amber);
        QCOMPARE(colour(pLeft), amber);
        // With at most 300 seconds left, 600 more put the lesson at least five minutes past its
        // stop time.
        m_clock.iNowMs += 10 * 60'000;
        m_pMain->OnTimer(CLumadesk::kClockTimerId);
        QVERIFY2(pLeft->text().startsWith(QStringLiteral("已超时 ")), qPrintable(pLeft->text()));
        QCOMPARE(colour(m_pMain->ClockElement()), amber);

        restart(QStringLiteral("下课以后"));
        QVERIFY(!m_pMain->TimeLeftElement()->isVisible());
        m_clock.iNowMs += 3'600'000;
        m_pMain->OnTimer(CLumadesk::kClockTimerId);
        QVERIFY(colour(m_pMain->ClockElement()) != amber);
        // The clock counts from the opening of this window: m_clock had been moved on before the
        // restart, and that time is not in the hour shown.
        QCOMPARE(m_pMain->ClockElement()->text(), QStringLiteral("01:00:00"));
    }

    void theTalkTabCountsWhatCameWhileAnotherPageWasShown()
    {
        // Message parameters carry pointers, so each call makes new strings and hands them over;
        // the test keeps none of them.
        const auto chat = [this] {
            m_pMain->MsgProcFunc(WM_CHAT_RECEIVED, reinterpret_cast<WPARAM>(shelltest::NewId("S1")),
                                 reinterpret_cast<LPARAM>(shelltest::NewWide(QStringLiteral("老师好"))));
        };
        CKitButton* pTalkTab = m_pMain->TabButton(0);
        // The talk page is the one shown after the start, so this message leaves the tab's plain
        // text as it is.
        chat(); // seen at once
        QCOMPARE(pTalkTab->text(), QStringLiteral("讨 论"));
        m_pMain->TabButton(1)->click();
        chat();
        m_pMain->MsgProcFunc(WM_FLOWER_RECEIVED, reinterpret_cast<WPARAM>(shelltest::NewId("S2")), 1);
        m_pMain->MsgProcFunc(WM_EMOTICON_RECEIVED, reinterpret_cast<WPARAM>(shelltest::NewId("S2")), 3);
        m_pMain->MsgProcFunc(WM_EMOTICON_RECEIVED, reinterpret_cast<WPARAM>(shelltest::NewId("S2")), 0); // refused
        // One chat line, one flower and one emoticon; the refused emoticon 0 adds nothing.
        QCOMPARE(m_pMain->UnreadTalkCount(), 3);
        QCOMPARE(pTalkTab->text(), QStringLiteral("讨论(3)"));
        m_pMain->TabButton(2)->click();
        chat();
        // Going from one other page to another does not clear the count: 3 + 1 = 4. Only opening
        // the talk page does.
        QCOMPARE(pTalkTab->text(), QStringLiteral("讨论(4)"));
        pTalkTab->click();
        QCOMPARE(pTalkTab->text(), QStringLiteral("讨 论"));
        QCOMPARE(m_pMain->UnreadTalkCount(), 0);
    }

    void withoutConfirmCloseTheButtonClosesAtOnce()
    {
        LogTail log;
        // The question is off through init(), so the click goes straight to the stop sequence, and
        // the window is hidden when the click returns.
        QTest::mouseClick(m_pMain->CloseButton(), Qt::LeftButton);
        QVERIFY(!m_pMain->CloseQuestion());
        QVERIFY(!Wnd()->isVisible());
        QCOMPARE(log.CountLinesWith("Stop client manager,send close course to serv!"), 1);
    }
};

// The class is defined in a .cpp, so moc's output for it has to be included below, after the full
// definition.
QTEST_MAIN(WindowSizeTest)
#include "WindowSizeTest.moc"
