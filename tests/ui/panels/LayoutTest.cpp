// The layout panel against the simulated room control on 127.0.0.1: the buttons of the
// room's stream count after each update, the layout in effect highlighted, and a click
// that switches the room's layout or, when the request fails, changes nothing.

#define QTEST_QPA_MOUSE_HANDLING
#include <QLabel>
#include <QtTest>

#include <memory>

#include "tests/common/LogTail.h"
#include "tests/ui/panels/PanelTestKit.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/WndLayout.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"
#include "web/ConnWebService.h"

using testkit::LogTail;

namespace {

// The background colour under the button of the layout in effect (0x00FFFF).
const QColor kHighlight(255, 255, 0);

// Whether the button shows the highlight: its corners lie outside the rounded
// background image, where only an opaque background is painted.
bool Highlighted(QWidget* pButton)
{
    const QImage img = pButton->grab().toImage();
    return img.pixelColor(0, 0) == kHighlight && img.pixelColor(img.width() - 1, img.height() - 1) == kHighlight;
}

// A click delivered straight to the widget, without running the event loop.
void ClickWithoutEventLoop(QWidget* pWidget)
{
    const QPointF pos = QRectF(pWidget->rect()).center();
    const QPointF global = pWidget->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &press);
    QApplication::sendEvent(pWidget, &release);
}

} // namespace

class LayoutTest : public QObject
{
    Q_OBJECT

private:
    sim::RoomControlService m_room{{"127.0.0.1", 0}};
    int m_nClosedPort = 0;
    std::unique_ptr<CKitWindow> m_pMain;
    std::unique_ptr<CWndLayout> m_pPanel;

    int Requests(int nMsgCode) const
    {
        int n = 0;
        for (const sim::HttpRequest& r : m_room.Requests())
            n += r.msgCode == nMsgCode;
        return n;
    }
    QList<CKitButton*> ButtonsOnPanel() const { return m_pPanel->Panel()->findChildren<CKitButton*>(); }
    // The buttons that show the highlight or are checked, by position.
    QList<int> Checked() const
    {
        QList<int> out;
        for (int i = 0; i < CWndLayout::kMaxButtons; ++i)
            if (m_pPanel->LayoutButton(i) && m_pPanel->LayoutButton(i)->isChecked())
                out << i;
        return out;
    }
    QList<int> HighlightedButtons() const
    {
        QList<int> out;
        for (int i = 0; i < CWndLayout::kMaxButtons; ++i)
            if (m_pPanel->LayoutButton(i) && Highlighted(m_pPanel->LayoutButton(i)))
                out << i;
        return out;
    }
    // Asks for the layout in effect and waits for the answer.
    void UpdateTo(int nLayout)
    {
        m_room.SetLayout(nLayout);
        QCOMPARE(m_pPanel->UpdateLayout(), 0);
        QVERIFY(m_pPanel->QueryPending());
        QTRY_VERIFY(!m_pPanel->QueryPending());
    }

private slots:
    void initTestCase()
    {
        paneltest::StartSuite(m_room);
        m_nClosedPort = shelltest::RefusingPort();
        QVERIFY(m_nClosedPort > 0);
        paneltest::SetSession("127.0.0.1");
    }

    void cleanupTestCase()
    {
        paneltest::EndSuite(m_room);
    }

    void init()
    {
        paneltest::UseRoomControlPort(m_room.Port());
        m_room.SetFault(sim::HttpFault::None);
        paneltest::ShowPanel(m_pMain, m_pPanel);
        m_room.ClearRequests();
    }

    void cleanup()
    {
        m_pPanel.reset();
        m_pMain.reset();
    }

    void beforeTheFirstConnectionOnlyThePlaceholderShows()
    {
        QCOMPARE(m_pPanel->Panel()->geometry(), QRect(2, 550, 355, 228));
        const auto labels = m_pPanel->Panel()->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2); // the title and the status line
        QCOMPARE(labels[0]->text(), QStringLiteral("视频布局:"));
        QCOMPARE(m_pPanel->Status(), labels[1]);
        QCOMPARE(labels[0]->geometry(), QRect(4, 8, 120, 24));

        QVERIFY(m_pPanel->Placeholder());
        QCOMPARE(m_pPanel->Placeholder()->geometry(), QRect(35, 39, 71, 47));
        QCOMPARE(ButtonsOnPanel().size(), 1);
        QCOMPARE(m_pPanel->LayoutButton(0), nullptr);
        // It has no handler: a click asks nothing of the room.
        QTest::mouseClick(m_pPanel->Placeholder(), Qt::LeftButton);
        QCOMPARE(m_room.Requests().size(), size_t(0));
    }

    void eachLayoutBelongsToItsStreamCount_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("position");
        QTest::newRow("1") << 1 << 1 << 0;
        const int two[] = {16, 17, 2, 3, 6, 7, 8, 9};
        for (int i = 0; i < 8; ++i)
            QTest::addRow("%d", two[i]) << two[i] << 2 << i;
        const int three[] = {18, 19, 20, 10, 11, 12, 13, 14, 15};
        for (int i = 0; i < 9; ++i)
            QTest::addRow("%d", three[i]) << three[i] << 3 << i;
        for (int none : {0, -1, 4, 5, 21, 100})
            QTest::addRow("none %d", none) << none << 0 << -1;
    }
    void eachLayoutBelongsToItsStreamCount()
    {
        QFETCH(int, layout);
        QFETCH(int, streams);
        QFETCH(int, position);
        QCOMPARE(CWndLayout::GetStreamCount(layout), streams);
        QCOMPARE(CWndLayout::LayoutRow(streams).indexOf(layout), position);
    }

    void threeStreamsGiveNineButtonsWithTheLayoutInEffectHighlighted()
    {
        const LogTail log;
        UpdateTo(12);
        QCOMPARE(Requests(30006), 1);
        QCOMPARE(m_pPanel->StreamCount(), 3);
        // 12 is the sixth of 18, 19, 20, 10, 11, 12, ...: position 5, in the middle row.
        QCOMPARE(m_pPanel->CurrentIndex(), 5);
        QVERIFY(log.HasLine("INFO", "CWndLayout::UpdateLayout", "Stream count: 3,layout: 5"));

        const int ids[9] = {18, 19, 20, 10, 11, 12, 13, 14, 15};
        for (int i = 0; i < 9; ++i) {
            QVERIFY(m_pPanel->LayoutButton(i));
            QCOMPARE(m_pPanel->ButtonLayoutId(i), ids[i]);
            QCOMPARE(m_pPanel->LayoutButton(i)->geometry(), QRect(QList{35, 141, 247}[i % 3], QList{39, 101, 163}[i / 3], 71, 47));
        }
        QCOMPARE(ButtonsOnPanel().size(), 9); // the placeholder is gone
        QCOMPARE(m_pPanel->Placeholder(), nullptr);
        QCOMPARE(Checked(), QList<int>{5});
        QCOMPARE(HighlightedButtons(), QList<int>{5});
    }

    void oneStreamGivesOneButtonAndARebuildLeavesNoOldButton()
    {
        UpdateTo(12);
        UpdateTo(16);
        QCOMPARE(m_pPanel->StreamCount(), 2);
        QCOMPARE(ButtonsOnPanel().size(), 8);
        QCOMPARE(m_pPanel->LayoutButton(8), nullptr);
        QCOMPARE(Checked(), QList<int>{0});

        UpdateTo(1);
        QCOMPARE(m_pPanel->StreamCount(), 1);
        QCOMPARE(m_pPanel->CurrentIndex(), 0);
        QCOMPARE(ButtonsOnPanel().size(), 1);
        QCOMPARE(m_pPanel->ButtonLayoutId(0), 1);
        QCOMPARE(m_pPanel->LayoutButton(0)->geometry(), QRect(35, 39, 71, 47));
        QCOMPARE(HighlightedButtons(), QList<int>{0});
    }

    void aLayoutInNoRowCreatesNoButtons()
    {
        const LogTail log;
        UpdateTo(5);
        QVERIFY(log.HasLine("ERROR", "CWndLayout::GetLayoutInfo", "Get Stream count from layout 5 failed"));
        QVERIFY(log.HasLine("INFO", "CWndLayout::UpdateLayout", "Get layout info failed!"));
        QCOMPARE(m_pPanel->StreamCount(), 0);
        QCOMPARE(m_pPanel->LayoutButton(0), nullptr);
        QVERIFY(m_pPanel->Placeholder());
        QCOMPARE(ButtonsOnPanel().size(), 1);
    }

    void anUnreadableLayoutLeavesTheButtonsAsTheyWere()
    {
        UpdateTo(16);
        const LogTail log;
        m_room.ClearRequests();
        m_room.SetFault(sim::HttpFault::Malformed, 2);
        m_room.SetLayout(12);
        QCOMPARE(m_pPanel->UpdateLayout(), 0);
        QTRY_VERIFY(log.HasLine("ERROR", "CWndLayout::GetLayoutInfo", "Get layout -1 failed"));
        QVERIFY(log.HasLine("INFO", "CWndLayout::UpdateLayout", "Get layout info failed!"));
        QCOMPARE(m_pPanel->Status()->text(), QStringLiteral("失败，正在重试…"));
        QVERIFY(m_pPanel->QueryPending());
        QCOMPARE(ButtonsOnPanel().size(), 8);
        QCOMPARE(m_pPanel->StreamCount(), 2);
        QCOMPARE(HighlightedButtons(), QList<int>{0});
        // The failure is logged once; the repeats (0.5 s, then 1 s later) bring the
        // layout in effect when the room answers again.
        QTRY_COMPARE_WITH_TIMEOUT(m_pPanel->StreamCount(), 3, 5000);
        QCOMPARE(log.CountLines("ERROR", "CWndLayout::GetLayoutInfo", "Get layout -1 failed"), 1);
        QCOMPARE(Requests(30006), 3);
        QCOMPARE(m_pPanel->Status()->text(), QStringLiteral("已完成"));
        QCOMPARE(HighlightedButtons(), QList<int>{5});

        // No service at all: the same.
        paneltest::UseRoomControlPort(m_nClosedPort);
        QCOMPARE(m_pPanel->UpdateLayout(), 0);
        QTRY_COMPARE(m_pPanel->Status()->text(), QStringLiteral("失败，正在重试…"));
        QCOMPARE(ButtonsOnPanel().size(), 9);
    }

    // Room control not up (a failed request anywhere): the layout is read again until it
    // answers, so the buttons come back by themselves; nothing before a first connection.
    void theLayoutIsReadAgainWhileRoomControlIsNotUp()
    {
        m_pPanel->OnRoomControlState(LinkPhase::Reconnecting);
        QVERIFY(!m_pPanel->QueryPending());
        UpdateTo(16);
        m_room.ClearRequests();
        m_room.SetLayout(12);
        m_pPanel->OnRoomControlState(LinkPhase::Up);
        QVERIFY(!m_pPanel->QueryPending());
        m_pPanel->OnRoomControlState(LinkPhase::Reconnecting);
        m_pPanel->OnRoomControlState(LinkPhase::Reconnecting); // one query at a time
        QTRY_COMPARE(m_pPanel->StreamCount(), 3);
        QCOMPARE(Requests(30006), 1);
    }

    void aClickSwitchesTheLayoutOnlyWhenTheRequestGoesThrough()
    {
        UpdateTo(16);
        CKitButton* pThree = m_pPanel->LayoutButton(3);
        QCOMPARE(m_pPanel->ButtonLayoutId(3), 3);

        // The request fails: nothing changes but the log line.
        const LogTail failed;
        paneltest::UseRoomControlPort(m_nClosedPort);
        // The click is delivered without running the event loop (QTest::mouseClick runs it),
        // so the worker's answer, which comes back as an event, cannot have been shown yet.
        ClickWithoutEventLoop(pThree);
        QVERIFY(m_pPanel->SwitchPending());
        QCOMPARE(m_pPanel->Status()->text(), QStringLiteral("正在发送…"));
        QTRY_VERIFY(failed.HasLine("INFO", "CWndLayout::OnLayoutLButtonUp", "Direct layout to 3 failed!"));
        QCOMPARE(m_pPanel->Status()->text(), QStringLiteral("失败，正在重试…"));
        QCOMPARE(m_pPanel->CurrentIndex(), 0);
        QCOMPARE(Checked(), QList<int>{0});
        QCOMPARE(HighlightedButtons(), QList<int>{0});
        QCOMPARE(m_room.Layout(), 16);

        // Failing on the layout in effect keeps its highlight too; this click replaces
        // the switch to 3 that waited for its repeat.
        const LogTail again;
        QTest::mouseClick(m_pPanel->LayoutButton(0), Qt::LeftButton);
        QTRY_VERIFY(again.HasLine("INFO", "CWndLayout::OnLayoutLButtonUp", "Direct layout to 16 failed!"));
        QCOMPARE(HighlightedButtons(), QList<int>{0});

        // The request goes through: 3 is highlighted and in effect.
        const LogTail done;
        paneltest::UseRoomControlPort(m_room.Port());
        QTest::mouseClick(pThree, Qt::LeftButton);
        QTRY_VERIFY(done.HasLine("INFO", "CWndLayout::OnLayoutLButtonUp", "Direct layout to 3 success!"));
        QCOMPARE(m_pPanel->Status()->text(), QStringLiteral("已完成"));
        QVERIFY(!m_pPanel->SwitchPending());
        QCOMPARE(failed.CountLines("INFO", "CWndLayout::OnLayoutLButtonUp", "Direct layout to 3 failed!"), 1);
        QCOMPARE(m_pPanel->CurrentIndex(), 3);
        QCOMPARE(Checked(), QList<int>{3});
        QCOMPARE(HighlightedButtons(), QList<int>{3});
        QCOMPARE(m_room.Layout(), 3);
        QCOMPARE(m_pPanel->StreamCount(), 2);
    }
};

QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
