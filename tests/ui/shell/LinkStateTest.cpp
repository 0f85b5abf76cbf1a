// What the window shows of its links: the three lamps right of the lesson clock with
// their tooltips, the talk page's lines about the course-server link and its refused
// sends, and messages from senders without a row. The link states are posted as the
// links' owners post them; the course server is a closed loopback port.

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

#include "classroom/ClientManager.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/LinkIndicators.h"
#include "ui/Lumadesk.h"
#include "ui/WndTalk.h"
#include "ui/WndUserList.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

using shelltest::NewId;
using shelltest::NewWide;

// Takes the place of the real sender behind the talk page and keeps each chat and notice it is
// handed. Empty lists therefore prove that the page refused a message before any sender saw it.
// Both methods return 0, after which the page clears its input.
class CRecordingSender final : public CTalkSender
{
public:
    // fromUtf16 copies the characters, so the list holds no pointer into the caller's buffer.
    int SendPalcard(const char16_t* szText) override
    {
        palcards << QString::fromUtf16(szText);
        return 0;
    }
    int SendChat(const char16_t* szText) override
    {
        chats << QString::fromUtf16(szText);
        return 0;
    }
    int SendPicture(const QByteArray&) override { return 0; }
    QStringList palcards;
    QStringList chats;
};

// The expected lamp colours. LampColour() must match them exactly; the painted pixel is compared
// by hue alone.
const QColor kGreen(0x3c, 0xc8, 0x5a);
const QColor kAmber(0xf0, 0xa8, 0x30);
const QColor kRed(0xff, 0x5c, 0x5c);
const QColor kUnlit(0x8c, 0x8c, 0x8c);

} // namespace

// addColumn<LinkId> and QFETCH carry the value in a QVariant, which needs the type declared to the
// meta-type system, at global scope and before its first use.
Q_DECLARE_METATYPE(LinkId)

class LinkStateTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CLumadesk> m_pMain;
    // Time stands still unless a case adds to iNowMs, so the seconds in a tooltip can be checked
    // exactly. No case here sets the clock back, hence the steps move it by differences and never
    // rely on its absolute value.
    shelltest::CManualClock m_clock{7'000'000};
    StartInfo m_info{};
    // Filled once by initTestCase; every init() points the course client at it again.
    int m_nClosedPort = 0;
    // A member, so it outlives each window whose talk page holds a pointer to it.
    CRecordingSender m_sender;

    // Calls the window procedure directly instead of queueing, so the lamp and the talk page have
    // already changed when it returns. Link, phase and attempt share the WPARAM; the delay until
    // the next attempt travels alone in the LPARAM.
    void Post(LinkId link, LinkPhase phase, int nAttempt = 0, LPARAM iDelayMs = 0)
    {
        m_pMain->MsgProcFunc(WM_LINK_STATE, LinkStateParam(link, phase, nAttempt), iDelayMs);
    }
    CLinkIndicator* Lamp(LinkId link) const { return m_pMain->LinkIndicators()->Indicator(link); }
    QColor LampPixel(LinkId link) const
    {
        // The most vivid pixel of the lamp: its shape (disc, ring, cross) leaves the
        // centre empty in some states.
        const QImage img = Lamp(link)->grab().toImage();
        // The starting candidate. It stays the answer when the whole lamp is grey, because the
        // comparison below is strict and greys score zero.
        QColor best = img.pixelColor(5, img.height() / 2);
        // The score is saturation times value: kRed gives 163 * 255 = 41565, any grey gives 0, so
        // one coloured pixel beats all unlit ones. Only the ten leftmost columns are searched.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < 10; ++x)
                if (img.pixelColor(x, y).hsvSaturation() * img.pixelColor(x, y).value() > best.hsvSaturation() * best.value())
                    best = img.pixelColor(x, y);
        return best;
    }
    QString Chat() const { return m_pMain->TalkPage()->ChatDisplay()->toPlainText(); }
    // The name is relative, so the picture lands in the working directory. A case that needs proof
    // of the written file reads it back through the returned path, as screenshotsOfEachState does.
    QString SaveShot(const QString& szName) const
    {
        const QString szPath = szName + QStringLiteral(".png");
        m_pMain->Window()->grab().save(szPath);
        return szPath;
    }

private slots:
    // Qt Test runs this once before the first case, and runs no case at all if a check in it
    // fails.
    void initTestCase()
    {
        QVERIFY(shelltest::StartOfflineSuite(&m_info, &m_nClosedPort));
        shelltest::Put(m_info.MasterName, 64, QStringLiteral("王老师"));
    }

    // Runs before every case and every data row. The tuning has to be in place before the window
    // opens, since the window's start already makes the first connection attempt.
    void init()
    {
        ClientManagerTuning tuning = shelltest::WindowTuning(m_nClosedPort);
        tuning.iReconnect = 0; // no attempt may post behind the steps' backs
        CClientManager::Instance()->SetTuning(tuning);
        // The inner parentheses make the assignment itself the condition: an empty pointer fails
        // the case here, before anything dereferences it.
        QVERIFY((m_pMain = shelltest::OpenWindow(m_clock)));
        // The course client's own posts of its failed first connect come first; the steps
        // start from unlit lamps.
        QCoreApplication::sendPostedEvents();
        for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
            Post(link, LinkPhase::Idle);
        // Cleared after the Idle posts, so that no line left by the failed first connect or by
        // these posts can count in a case that compares the whole chat text.
        m_pMain->TalkPage()->ChatDisplay()->clear();
        // Assigning a fresh object empties both lists but keeps the address, which is what
        // SetSender stores below.
        m_sender = CRecordingSender();
        m_pMain->TalkPage()->SetSender(&m_sender);
    }

    // Also runs after a failed case. A check that leaves a case early therefore passes neither a
    // tooltip nor a window on to the next one.
    void cleanup()
    {
        QToolTip::hideText();
        shelltest::CloseWindow(m_pMain);
    }

    // ---- lamps ---------------------------------------------------------------------

    void lampsFollowEachLink_data()
    {
        // Each row gets its own init() and cleanup(). Room control has no row because its tooltip
        // words its failures differently; its own case follows.
        QTest::addColumn<LinkId>("link");
        QTest::addColumn<QString>("caption");
        QTest::newRow("course") << LinkId::Course << QStringLiteral("课堂");
        QTest::newRow("live") << LinkId::Live << QStringLiteral("视频");
    }
    void lampsFollowEachLink()
    {
        QFETCH(LinkId, link);
        QFETCH(QString, caption);
        CLinkIndicator* pLamp = Lamp(link);
        QVERIFY(pLamp && pLamp->isVisible());
        QCOMPARE(pLamp->Caption(), caption);

        // The rows are one sequence, each starting from the state the row before it left. The
        // attempt number counts attempts already begun: Reconnecting with 0 announces the 1st,
        // Connecting with 1 says the 1st is under way, Reconnecting with 1 announces the 2nd. The
        // lamp is amber until that first attempt has failed and red from then on.
        const struct
        {
            LinkPhase phase;
            int nAttempt;
            LPARAM iDelayMs;
            QColor colour;
            const char* szWords;
            const char* szCountdown; // null: no countdown line
        } steps[] = {
            {LinkPhase::Idle, 0, 0, kUnlit, "未连接", nullptr},
            {LinkPhase::Connecting, 0, 0, kAmber, "正在连接", nullptr},
            {LinkPhase::Up, 0, 0, kGreen, "已连接", nullptr},
            {LinkPhase::Reconnecting, 0, 3000, kAmber, "连接已断开，正在重新连接", "第 1 次重新连接: 3 秒后"},
            {LinkPhase::Connecting, 1, 0, kAmber, "正在连接", "第 1 次重新连接: 正在进行"},
            {LinkPhase::Reconnecting, 1, 8000, kRed, "连接已断开，正在重新连接", "第 2 次重新连接: 8 秒后"},
            {LinkPhase::Lost, 2, 0, kRed, "连接已断开", nullptr},
            {LinkPhase::Up, 0, 0, kGreen, "已连接", nullptr},
        };
        for (const auto& step : steps) {
            // The Idle row posts nothing and so checks the state init() left behind.
            if (step.phase != LinkPhase::Idle)
                Post(link, step.phase, step.nAttempt, step.iDelayMs);
            const QString where = QStringLiteral("phase %1").arg(int(step.phase));
            QCOMPARE(pLamp->Phase(), step.phase);
            QCOMPARE(pLamp->LampColour(), step.colour);
            // Hue in degrees, with 4 to spare, so brightness does not matter. A grey has no hue
            // (Qt gives -1), which is why the unlit colour is exempt.
            QVERIFY2(std::abs(LampPixel(link).hue() - step.colour.hue()) <= 4 || step.colour == kUnlit,
                     qPrintable(where + QStringLiteral(": painted ") + LampPixel(link).name()));
            const QString tip = pLamp->TipText();
            // The closing line break matters: the words for Lost are the beginning of the words
            // for Reconnecting, and without it the longer text would pass for the shorter.
            QVERIFY2(tip.contains(QStringLiteral(": ") + QString::fromUtf8(step.szWords) + QLatin1Char('\n')),
                     qPrintable(tip));
            // The clock has not moved since the post, so each new phase is zero seconds old.
            QVERIFY2(tip.contains(QStringLiteral("（0秒）")), qPrintable(tip));
            // Checks both directions: a countdown where one is due, and none in the phases that
            // have no attempt ahead.
            QCOMPARE(tip.contains(QStringLiteral("次重新连接")), step.szCountdown != nullptr);
            if (step.szCountdown)
                QVERIFY2(tip.contains(QString::fromUtf8(step.szCountdown)), qPrintable(tip));
        }
        // "Since when" and the countdown move with the clock; a repeated phase keeps its start.
        Post(link, LinkPhase::Reconnecting, 0, 5000);
        // 1200 ms into the phase the age is rounded down to 1 second, while the 3800 ms left of
        // 5000 are rounded up to 4. The countdown thus does not reach zero before the attempt is
        // due.
        m_clock.iNowMs += 1200;
        QVERIFY2(pLamp->TipText().contains(QStringLiteral("（1秒）")), qPrintable(pLamp->TipText()));
        QVERIFY(pLamp->TipText().contains(QStringLiteral("4 秒后")));
        // The same phase again, 1200 ms after it began: the delay starts over, the phase's start
        // must not.
        Post(link, LinkPhase::Reconnecting, 1, 5000);
        // 1200 + 64000 ms make 65.2 seconds, shown as 1 minute 05. Had the repeated post reset the
        // start, it would read 1 minute 04. The 5 second delay is long over, so the attempt counts
        // as under way.
        m_clock.iNowMs += 64'000;
        QVERIFY2(pLamp->TipText().contains(QStringLiteral("（1分05秒）")), qPrintable(pLamp->TipText()));
        QVERIFY(pLamp->TipText().contains(QStringLiteral("正在进行")));
        // The other lamps did not move.
        for (LinkId other : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
            if (other != link)
                QCOMPARE(Lamp(other)->Phase(), LinkPhase::Idle);
    }

    // Room control repeats its failed requests: amber while it does, red once they have
    // failed for thirty seconds, green with the first answer.
    void roomControlTurnsRedOnlyAfterThirtySecondsOfRepeats()
    {
        CLinkIndicator* pLamp = Lamp(LinkId::RoomControl);
        QCOMPARE(pLamp->Caption(), QStringLiteral("中控"));
        Post(LinkId::RoomControl, LinkPhase::Up);
        QCOMPARE(pLamp->LampColour(), kGreen);
        // For this link the number is the count of failed requests, shown as it is, not the
        // attempt to come.
        Post(LinkId::RoomControl, LinkPhase::Reconnecting, 1);
        QCOMPARE(pLamp->LampColour(), kAmber);
        QVERIFY2(pLamp->TipText().contains(QStringLiteral("请求失败，正在重试（已失败 1 次）")), qPrintable(pLamp->TipText()));
        // The second post comes 29 seconds after the first failure and must not restart the count;
        // otherwise the lamp would still be amber one second later.
        m_clock.iNowMs += 29'000;
        Post(LinkId::RoomControl, LinkPhase::Reconnecting, 6);
        QCOMPARE(pLamp->LampColour(), kAmber);
        QVERIFY(pLamp->TipText().contains(QStringLiteral("已失败 6 次")));
        // Now exactly 30 seconds, and nothing is posted: the colour has to follow from the clock
        // at the moment it is asked for.
        m_clock.iNowMs += 1'000;
        QCOMPARE(pLamp->LampColour(), kRed);
        // The painted lamp must agree too, although no message told it to change; grab() renders
        // the widget anew.
        QVERIFY2(std::abs(LampPixel(LinkId::RoomControl).hue() - kRed.hue()) <= 4,
                 qPrintable(LampPixel(LinkId::RoomControl).name()));
        Post(LinkId::RoomControl, LinkPhase::Up);
        QCOMPARE(pLamp->LampColour(), kGreen);
        // A new failure starts the thirty seconds afresh.
        Post(LinkId::RoomControl, LinkPhase::Reconnecting, 1);
        QCOMPARE(pLamp->LampColour(), kAmber);
    }

    void unknownLinksAndPhasesAreIgnored()
    {
        // Made before the two posts, because it counts only lines logged after its creation.
        testkit::LogTail log;
        m_pMain->MsgProcFunc(WM_LINK_STATE, LinkStateParam(static_cast<LinkId>(3), LinkPhase::Up, 0), 0);
        // The link is a valid one here, only the phase is not. The whole message is dropped all
        // the same, with the same log line as for an unknown link.
        m_pMain->MsgProcFunc(WM_LINK_STATE, LinkStateParam(LinkId::Live, static_cast<LinkPhase>(9), 0), 0);
        QCOMPARE(log.CountLinesWith("for no known link"), 2);
        for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
            QCOMPARE(Lamp(link)->Phase(), LinkPhase::Idle);
    }

    void videoTooltipReadsTheFiguresOnlyWhileShown()
    {
        // The source below captures this local by reference, so it has to be replaced before the
        // method ends, which the last steps do.
        std::atomic<int> nReads{0};
        m_pMain->SetFiguresSource([&nReads](VideoFigures* pFigures) {
            ++nReads;
            pFigures->dPicturesPerSec = 24.96;
            pFigures->dKbitPerSec = 812.4;
            pFigures->nDatagramsLost = 3;
            pFigures->nDatagramsLate = 5;
            pFigures->dJitterMs = 12.4;
            pFigures->nDatagramsReordered = 11;
            pFigures->nLastPictureAgeMs = 240;
            return 0;
        });
        Post(LinkId::Live, LinkPhase::Up);
        QTest::qWait(300);
        QCOMPARE(nReads.load(), 0); // nothing read while nobody looks

        CLinkIndicator* pLamp = Lamp(LinkId::Live);
        // A help event is what Qt sends once the mouse has rested on a widget. Sending it directly
        // spares the hover delay and any dependence on the real cursor.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), pLamp->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(pLamp, &help);
        QVERIFY(QToolTip::isVisible());
        // Shows the rounding: 24.96 pictures become 25.0, 812.4 kbit/s become 812, 12.4 ms become
        // 12, and an age of 240 ms becomes 0.2 seconds.
        QVERIFY2(QToolTip::text().contains(
                     QStringLiteral("画面: 25.0 帧/秒，812 kbit/s\n丢失数据报: 3，迟到: 5，乱序数据报: 11\n"
                                    "网络抖动: 12 毫秒\n最后一帧画面: 0.2 秒前")),
                 qPrintable(QToolTip::text()));
        // Refreshed twice a second while shown: the countdown and figures move.
        const int nShown = nReads.load();
        QElapsedTimer refreshed;
        refreshed.start();
        QTRY_VERIFY_WITH_TIMEOUT(nReads.load() - nShown >= 2, 5000);
        // Two refreshes lie at least one interval apart: no faster than the timer.
        QVERIFY2(refreshed.elapsed() >= CLinkIndicator::kTipRefreshMs, qPrintable(QString::number(refreshed.elapsed())));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // One interval and a little more, so a refresh already due when the tooltip vanished is
        // over before the count is taken. In the 1100 ms that follow, a timer still running would
        // show itself.
        QTest::qWait(CLinkIndicator::kTipRefreshMs + 100);
        const int nHidden = nReads.load();
        QTest::qWait(1100);
        QCOMPARE(nReads.load(), nHidden);

        // No figures to give: the tooltip says the state only.
        m_pMain->SetFiguresSource([](VideoFigures*) { return -1; });
        // TipText() builds the text without a visible tooltip. A source that returns non-zero has
        // its figures ignored.
        QVERIFY(!pLamp->TipText().contains(QStringLiteral("帧/秒")));
        QVERIFY(!Lamp(LinkId::Course)->TipText().contains(QStringLiteral("帧/秒")));
    }

    void videoTooltipSaysWhatTheSoundDoes_data()
    {
        // The state travels as int, so SoundState needs no meta-type declaration.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("none yet") << int(SoundState::None) << QStringLiteral("声音: 尚无声音");
        QTest::newRow("playing") << int(SoundState::Playing) << QStringLiteral("声音: 正在播放");
        QTest::newRow("muted") << int(SoundState::Muted) << QStringLiteral("声音: 已静音");
        QTest::newRow("no device") << int(SoundState::NoDevice) << QStringLiteral("声音: 没有输出设备");
    }
    void videoTooltipSaysWhatTheSoundDoes()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        m_pMain->SetFiguresSource([state](VideoFigures* pFigures) {
            pFigures->sound = static_cast<SoundState>(state);
            return 0;
        });
        Post(LinkId::Live, LinkPhase::Up);
        const QString tip = Lamp(LinkId::Live)->TipText();
        // The sound line stands last, on a line of its own and with no line break after it.
        QVERIFY2(tip.endsWith(QLatin1Char('\n') + text), qPrintable(tip));
        m_pMain->SetFiguresSource([](VideoFigures*) { return -1; });
    }

    // The lamps sit in the bottom bar right of the clock, over nothing of the layout:
    // outside their own rectangle the window is pixel for pixel what it was without them.
    void lampsCoverNothingOfTheLayout()
    {
        QWidget* pWnd = m_pMain->Window();
        const QRect area = m_pMain->LinkIndicators()->Area();
        const QRect clock = m_pMain->ClockElement()->geometry();
        // The lamps may begin up to two pixels above the clock's top edge, but must lie wholly to
        // its right and end inside the window.
        QVERIFY2(area.left() > clock.right() && area.top() >= clock.top() - 2 &&
                     area.bottom() <= pWnd->height() - 1,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())));
        // Direct children are enough: their geometry is in window coordinates, the same as the
        // area, and deeper widgets are clipped to them. The lamps themselves and hidden pages are
        // passed over.
        for (QWidget* pChild : pWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<CLinkIndicator*>(pChild) || !pChild->isVisible())
                continue;
            QVERIFY2(!pChild->geometry().intersects(area),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                    .arg(QString::fromLatin1(pChild->metaObject()->className()))
                                    .arg(pChild->x())
                                    .arg(pChild->y())
                                    .arg(pChild->width())
                                    .arg(pChild->height())));
        }

        Post(LinkId::Course, LinkPhase::Up);
        Post(LinkId::Live, LinkPhase::Reconnecting, 0, 3000);
        Post(LinkId::RoomControl, LinkPhase::Lost);
        // Both pictures are brought to one format, so that equal colours give equal pixel values.
        // The manual clock stands still between the two grabs, so the lesson clock adds no
        // difference.
        const QImage with = pWnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
            Lamp(link)->hide();
        const QImage without = pWnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(with.size(), without.size());
        int nDiffering = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    QVERIFY2(area.contains(x, y),
                             qPrintable(QStringLiteral("pixel %1,%2 changed").arg(x).arg(y)));
                    ++nDiffering;
                }
        // Without this, lamps that paint nothing would pass the comparison above.
        QVERIFY(nDiffering > 100); // the lamps do show
    }

    // One screenshot per state, for a person to judge (written next to the test).
    void screenshotsOfEachState()
    {
        const struct
        {
            const char* szName;
            LinkPhase course, live, room;
        } shots[] = {
            {"links_idle", LinkPhase::Idle, LinkPhase::Idle, LinkPhase::Idle},
            {"links_connecting", LinkPhase::Connecting, LinkPhase::Connecting, LinkPhase::Connecting},
            {"links_up", LinkPhase::Up, LinkPhase::Up, LinkPhase::Up},
            {"links_mixed", LinkPhase::Up, LinkPhase::Reconnecting, LinkPhase::Lost},
        };
        for (const auto& shot : shots) {
            // Indexed by the link's number, so the order here must match the values of LinkId.
            const LinkPhase phases[3] = {shot.course, shot.live, shot.room};
            for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
                Post(link, phases[int(link)], 0, 5000);
            const QString path = SaveShot(QString::fromLatin1(shot.szName));
            // Reading the file back proves that it was written and that it has the full window
            // size.
            QVERIFY(QImage(path).size() == QSize(CLumadesk::kWidth, CLumadesk::kHeight));
            const QRect area = m_pMain->LinkIndicators()->Area().adjusted(-8, -6, 8, 4);
            // The lamps with a small margin, enlarged three times. chopped(4) takes off ".png":
            // links_up.png gives links_up_zoom.png.
            QVERIFY(m_pMain->Window()
                        ->grab(area)
                        .scaled(area.size() * 3)
                        .save(path.chopped(4) + QStringLiteral("_zoom.png")));
        }
    }

    // ---- the talk page and the course link ---------------------------------------------

    void chatTellsAboutTheCourseLinkAndKeepsRefusedText()
    {
        CWndTalk* pTalk = m_pMain->TalkPage();
        Post(LinkId::Course, LinkPhase::Connecting);
        Post(LinkId::Course, LinkPhase::Up);
        QCOMPARE(Chat(), QString()); // the first connect says nothing

        Post(LinkId::Course, LinkPhase::Reconnecting, 0, 2000);
        QCOMPARE(Chat(), QStringLiteral("与课堂服务器的连接已断开，正在重新连接…\n"));
        Post(LinkId::Course, LinkPhase::Connecting, 1);
        Post(LinkId::Course, LinkPhase::Reconnecting, 1, 4000);
        QCOMPARE(Chat().count(QStringLiteral("已断开")), 1); // one line per outage, not per attempt

        // Chat, notice and muting everyone are refused; what was typed stays.
        pTalk->Input()->setPlainText(QStringLiteral("请打开课本第 12 页"));
        // All three actions are tried while the link is between attempts. Each must add its own
        // refusal line and leave its state as it was.
        QTest::mouseClick(pTalk->SendButton(), Qt::LeftButton);
        QTest::mouseClick(pTalk->PublishButton(), Qt::LeftButton);
        pTalk->ClickToolBtn(CWndTalk::ToolMuteAll);
        QCOMPARE(m_sender.chats, QStringList());
        QCOMPARE(m_sender.palcards, QStringList());
        // The page may not show everyone as muted when the server was never told.
        QVERIFY(!pTalk->AllMuted());
        QCOMPARE(pTalk->Input()->toPlainText(), QStringLiteral("请打开课本第 12 页"));
        QVERIFY(Chat().contains(QStringLiteral("与课堂服务器的连接已断开，消息未发送\n")));
        QVERIFY(Chat().contains(QStringLiteral("与课堂服务器的连接已断开，公告未发送\n")));
        QVERIFY(Chat().contains(QStringLiteral("与课堂服务器的连接已断开，全体禁言未发送\n")));
        SaveShot(QStringLiteral("links_chat_refused"));

        // Back: the line, and the kept text goes out with the next click.
        Post(LinkId::Course, LinkPhase::Up);
        QVERIFY(Chat().endsWith(QStringLiteral("已重新连接\n")));
        QTest::mouseClick(pTalk->SendButton(), Qt::LeftButton);
        // Exactly one entry: the click refused earlier was not queued for later sending, only the
        // text stayed in the input.
        QCOMPARE(m_sender.chats, QStringList{QStringLiteral("请打开课本第 12 页")});
        QCOMPARE(pTalk->Input()->toPlainText(), QString());

        // A reconnection that gives up says so once more; a stop sequence says nothing.
        Post(LinkId::Course, LinkPhase::Reconnecting, 0, 1000);
        Post(LinkId::Course, LinkPhase::Lost, 3);
        // The outage after a successful connect gets a line of its own again, and giving up adds a
        // second.
        QVERIFY(Chat().endsWith(
            QStringLiteral("与课堂服务器的连接已断开，正在重新连接…\n与课堂服务器的连接已断开\n")));
        const QString before = Chat();
        Post(LinkId::Course, LinkPhase::Idle);
        QCOMPARE(Chat(), before);
    }

    void messagesFromSendersWithoutARowShowUnderTheIdUntilTheRowComes()
    {
        testkit::LogTail log;
        // The window procedure takes over the ID and the text, so each message gets freshly
        // allocated ones and nothing is freed here.
        m_pMain->MsgProcFunc(WM_CHAT_RECEIVED, reinterpret_cast<WPARAM>(NewId("S042")),
                             reinterpret_cast<LPARAM>(NewWide(QStringLiteral("老师好"))));
        m_pMain->MsgProcFunc(WM_FLOWER_RECEIVED, reinterpret_cast<WPARAM>(NewId("S042")), 1);
        m_pMain->MsgProcFunc(WM_EMOTICON_RECEIVED, reinterpret_cast<WPARAM>(NewId("S043")), 3);
        QVERIFY(Chat().startsWith(QStringLiteral("S042 ")));
        // One header each for the chat and the flower; the emoticon came from S043.
        QCOMPARE(Chat().count(QStringLiteral("S042 ")), 2);
        QCOMPARE(Chat().count(QStringLiteral("S043 ")), 1);
        QVERIFY(Chat().contains(QStringLiteral("老师好")));
        QCOMPARE(log.CountLinesWith("Sender S042 has no row yet, shown under its ID"), 2);

        // The row comes: both of S042's entries carry the name, S043's keeps its ID.
        emit m_pMain->UserListPage()->MemberListed(QStringLiteral("S042"), QStringLiteral("李雷"));
        // The signal is emitted by hand in place of the member list, so no server is needed. The
        // page must find the entries it showed under this ID and replace the ID in all of them.
        QCOMPARE(Chat().count(QStringLiteral("李雷 ")), 2);
        QVERIFY(!Chat().contains(QStringLiteral("S042")));
        QVERIFY(Chat().contains(QStringLiteral("S043 ")));
        QVERIFY(Chat().startsWith(QStringLiteral("李雷 ")));
        QVERIFY(Chat().contains(QStringLiteral("老师好")));
        // The header keeps its look.
        QTextCursor cursor(m_pMain->TalkPage()->ChatDisplay()->document());
        // Selects the first character, which belongs to the first header. The replaced name must
        // carry the header's colour and not that of the surrounding text.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QCOMPARE(cursor.charFormat().foreground().color(), KitColor(0xFF0000));
        // A second row for the same ID changes nothing more.
        emit m_pMain->UserListPage()->MemberListed(QStringLiteral("S042"), QStringLiteral("韩梅梅"));
        // After the first renaming no entry waits for this ID any more, so a later name finds
        // nothing to replace.
        QVERIFY(!Chat().contains(QStringLiteral("韩梅梅")));
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it.
QTEST_MAIN(LinkStateTest)
#include "LinkStateTest.moc"
