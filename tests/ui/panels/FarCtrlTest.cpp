// The camera panel as a teacher uses it, against the simulated room control on
// 127.0.0.1: the pad sends a press and a release command per move, wherever the pointer
// is let go; the speed buttons set the speed; preset "1" recalls or stores.

// Mouse events go through the window as a real pointer's do, so grabs take effect.
#define QTEST_QPA_MOUSE_HANDLING
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <memory>

#include "tests/common/LogTail.h"
#include "tests/ui/panels/PanelTestKit.h"
#include "ui/WndFarCtrl.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"
#include "live/DisplayManager.h"
#include "web/ConnWebService.h"

using paneltest::Camera;
using paneltest::CameraRequests;
using testkit::LogTail;

class FarCtrlTest : public QObject
{
    Q_OBJECT

private:
    sim::RoomControlService m_room{{"127.0.0.1", 0}};
    std::unique_ptr<CKitWindow> m_pMain;
    std::unique_ptr<CWndFarCtrl> m_pPanel;

    CKitButton* Dir(int k) const { return m_pPanel->DirectionButton(k); }
    QPoint InPanel(int x, int y) const { return QPoint(x, y); }

    // Presses a direction button, drags the pointer to `path` in turn (panel
    // coordinates) and lets go at the last point.
    void PressDragRelease(int k, const QList<QPoint>& path)
    {
        QTest::mousePress(Dir(k), Qt::LeftButton);
        for (const QPoint& p : path)
            QTest::mouseMove(m_pPanel->Panel(), p);
        QTest::mouseRelease(m_pPanel->Panel(), Qt::LeftButton, {}, path.isEmpty() ? Dir(k)->geometry().center() : path.last());
    }

private slots:
    void initTestCase()
    {
        paneltest::StartSuite(m_room);
        paneltest::UseRoomControlPort(m_room.Port());
        paneltest::SetSession("127.0.0.1");
    }

    void cleanupTestCase()
    {
        paneltest::EndSuite(m_room);
    }

    void init()
    {
        paneltest::ShowPanel(m_pMain, m_pPanel);
        m_room.ClearRequests();
    }

    void cleanup()
    {
        m_pPanel.reset();
        m_pMain.reset();
    }

    void panelIsBuiltWhereTheLayoutPutsIt()
    {
        QCOMPARE(m_pPanel->Panel()->geometry(), QRect(359, 550, 355, 228));
        QCOMPARE(m_pPanel->Panel()->parentWidget(), m_pMain.get());
        const auto labels = m_pPanel->Panel()->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2); // the title and the status line
        QCOMPARE(labels[0]->text(), QStringLiteral("远遥控制:"));
        QCOMPARE(labels[0]->geometry(), QRect(4, 8, 120, 24));
        QCOMPARE(m_pPanel->Status(), labels[1]);
        QCOMPARE(m_pPanel->Status()->text(), QString());

        QCOMPARE(m_pPanel->PresetCheck()->text(), QStringLiteral("设置预置位"));
        QCOMPARE(m_pPanel->PresetCheck()->geometry(), QRect(20, 56, 120, 20));
        QVERIFY(!m_pPanel->PresetCheck()->isChecked());
        const QString speeds[3] = {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(m_pPanel->SpeedButton(k)->text(), speeds[k]);
            QCOMPARE(m_pPanel->SpeedButton(k)->geometry(), QRect(20 + 48 * k, 108, 48, 32));
        }
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(m_pPanel->PresetButton(k)->text(), QString::number(k + 1));
            QCOMPARE(m_pPanel->PresetButton(k)->geometry(), QRect(20 + 42 * k, 84, 32, 32));
        }
        // up, down, left, right, plus, minus: placed off the last preset button's edge.
        const QRect pad[6] = {{242, 46, 32, 32}, {242, 122, 32, 32}, {200, 84, 32, 32},
                              {284, 84, 32, 32}, {242, 82, 32, 16},  {242, 102, 32, 16}};
        for (int k = 0; k < 6; ++k)
            QCOMPARE(Dir(k)->geometry(), pad[k]);
        for (QAbstractButton* b : m_pPanel->Panel()->findChildren<QAbstractButton*>())
            QCOMPARE(b->focusPolicy(), Qt::TabFocus); // Tab, not a click, takes the focus

        // "低" is shown checked, and the moves use its speed from the start.
        QVERIFY(m_pPanel->SpeedButton(0)->isChecked());
        QCOMPARE(m_pPanel->Speed(), 1);
    }

    void eachDirectionSendsItsPressAndReleaseCodes_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("press");
        QTest::newRow("up") << int(CWndFarCtrl::Up) << 2;
        QTest::newRow("down") << int(CWndFarCtrl::Down) << 3;
        QTest::newRow("left") << int(CWndFarCtrl::Left) << 0;
        QTest::newRow("right") << int(CWndFarCtrl::Right) << 1;
        QTest::newRow("plus") << int(CWndFarCtrl::Plus) << 8;
        QTest::newRow("minus") << int(CWndFarCtrl::Minus) << 9;
    }
    void eachDirectionSendsItsPressAndReleaseCodes()
    {
        QFETCH(int, direction);
        QFETCH(int, press);
        const LogTail log;
        QTest::mousePress(Dir(direction), Qt::LeftButton);
        // The press alone starts the move; nothing repeats while the button is held.
        QTRY_COMPARE(CameraRequests(m_room), (QList<Camera>{{0, press, 1}}));
        QTest::qWait(50);
        QCOMPARE(CameraRequests(m_room), (QList<Camera>{{0, press, 1}}));
        QTest::mouseRelease(Dir(direction), Qt::LeftButton);
        QTRY_COMPARE(CameraRequests(m_room), (QList<Camera>{{0, press, 1}, {0, press + 14, 1}}));
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnFarCtrlLButtonDown",
                        QString::asprintf("Start FarCtrl for %d, speed: 1,stream: 0", press).toStdString()));
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnFarCtrlLButtonUp",
                        QString::asprintf("Stop FarCtrl for %d, speed: 1,stream: 0", press + 14).toStdString()));
        QCOMPARE(m_room.LastCamera().camAddr, 0);
    }

    void upWithMediumSpeedSendsTwoThenSixteenAtFive()
    {
        const LogTail log;
        QTest::mouseClick(m_pPanel->SpeedButton(1), Qt::LeftButton);
        QVERIFY(m_pPanel->SpeedButton(1)->isChecked());
        QVERIFY(!m_pPanel->SpeedButton(0)->isChecked());
        QCOMPARE(m_pPanel->Speed(), 5);
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnRadioClick", "Set farctrl speed: 5"));

        QTest::mouseClick(Dir(CWndFarCtrl::Up), Qt::LeftButton);
        QTRY_COMPARE(CameraRequests(m_room), (QList<Camera>{{0, 2, 5}, {0, 16, 5}}));

        QTest::mouseClick(m_pPanel->SpeedButton(2), Qt::LeftButton);
        QCOMPARE(m_pPanel->Speed(), 10);
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnRadioClick", "Set farctrl speed: 10"));
    }

    void aMoveStopsWhereverThePointerIsLetGo()
    {
        // Off the button, back over it and off again: one start, one stop, the stop
        // when the button comes up over the panel's title.
        PressDragRelease(CWndFarCtrl::Plus, {{300, 200}, Dir(CWndFarCtrl::Plus)->geometry().center(), {30, 20}});
        QTRY_COMPARE(CameraRequests(m_room), (QList<Camera>{{0, 8, 1}, {0, 22, 1}}));
        QCOMPARE(QWidget::mouseGrabber(), nullptr);

        // Let go outside the panel, over the main window.
        m_room.ClearRequests();
        QTest::mousePress(Dir(CWndFarCtrl::Minus), Qt::LeftButton);
        QTest::mouseMove(m_pMain.get(), QPoint(900, 300));
        QTest::mouseRelease(m_pMain.get(), Qt::LeftButton, {}, QPoint(900, 300));
        QTRY_COMPARE(CameraRequests(m_room), (QList<Camera>{{0, 9, 1}, {0, 23, 1}}));

        // A press and release on the panel away from the pad sends nothing.
        m_room.ClearRequests();
        QTest::mouseClick(m_pPanel->Panel(), Qt::LeftButton, {}, QPoint(180, 200));
        QCOMPARE(CDisplayManager::Instance()->RoomControlQueue().Pending(), 0u);
        QVERIFY(!CDisplayManager::Instance()->RoomControlQueue().Busy());
        QCOMPARE(CameraRequests(m_room), QList<Camera>());
    }

    void presetOneRecallsOrStoresAndTheOthersDoNothing()
    {
        const LogTail log;
        for (int k = 1; k < 4; ++k)
            QTest::mouseClick(m_pPanel->PresetButton(k), Qt::LeftButton);
        QCOMPARE(CameraRequests(m_room), QList<Camera>());
        QVERIFY(log.Text().find("CWndFarCtrl::OnPresetLButtonUp") == std::string::npos);

        QTest::mouseClick(m_pPanel->PresetButton(0), Qt::LeftButton);
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnPresetLButtonUp", "goto preset(1)"));

        QTest::mouseClick(m_pPanel->PresetCheck(), Qt::LeftButton);
        QVERIFY(m_pPanel->PresetMode());
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnPresetClick", "Select for set preset!"));
        QTest::mouseClick(m_pPanel->PresetButton(0), Qt::LeftButton);
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnPresetLButtonUp", "Set preset(1)"));
        // Storing leaves the mode as it is.
        QVERIFY(m_pPanel->PresetMode());

        QTest::mouseClick(m_pPanel->PresetCheck(), Qt::LeftButton);
        QVERIFY(!m_pPanel->PresetMode());
        QVERIFY(log.HasLine("INFO", "CWndFarCtrl::OnPresetClick", "Cancle select for set preset!"));
        QTest::mouseClick(m_pPanel->PresetButton(0), Qt::LeftButton);

        // Presets carry speed 0, whatever speed is chosen for the moves.
        QTRY_COMPARE(CameraRequests(m_room), (QList<Camera>{{0, 10, 0}, {0, 11, 0}, {0, 10, 0}}));
    }

    // The panel never waits: it shows the command pending, then what became of it. A
    // move that failed is not sent again (the camera would move after its stop); its
    // stop and a preset recall are, until they go through.
    void failedStopsAndRecallsAreRepeatedAndMovesAreNot()
    {
        m_room.SetFault(sim::HttpFault::Malformed, 2); // the press and the release
        QTest::mouseClick(Dir(CWndFarCtrl::Up), Qt::LeftButton);
        QTRY_COMPARE(m_pPanel->Status()->text(), QStringLiteral("失败，正在重试…"));
        // Half a second later the stop goes through.
        QTRY_COMPARE(m_pPanel->Status()->text(), QStringLiteral("已完成"));
        QCOMPARE(CameraRequests(m_room), (QList<Camera>{{0, 2, 1}, {0, 16, 1}, {0, 16, 1}}));

        m_room.ClearRequests();
        m_room.SetFault(sim::HttpFault::Malformed, 1);
        QTest::mouseClick(m_pPanel->PresetButton(0), Qt::LeftButton);
        QTRY_COMPARE(m_pPanel->Status()->text(), QStringLiteral("已完成"));
        QCOMPARE(CameraRequests(m_room), (QList<Camera>{{0, 10, 0}, {0, 10, 0}}));

        // A move that fails alone stays failed.
        m_room.ClearRequests();
        m_room.SetFault(sim::HttpFault::Malformed, 1);
        QTest::mousePress(Dir(CWndFarCtrl::Left), Qt::LeftButton);
        QTRY_COMPARE(m_pPanel->Status()->text(), QStringLiteral("发送失败"));
        QTest::qWait(700);
        QCOMPARE(CameraRequests(m_room), (QList<Camera>{{0, 0, 1}}));
        QTest::mouseRelease(Dir(CWndFarCtrl::Left), Qt::LeftButton);
        QTRY_COMPARE(m_pPanel->Status()->text(), QStringLiteral("已完成"));
        QCOMPARE(CameraRequests(m_room), (QList<Camera>{{0, 0, 1}, {0, 14, 1}}));
    }
};

QTEST_MAIN(FarCtrlTest)
#include "FarCtrlTest.moc"
