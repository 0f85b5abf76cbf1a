// The data-source panel against the simulated live server on 127.0.0.1:30002 and the
// simulated room control: typing and connecting, the addresses remembered in
// Source.ini, the default connected at start, the messages shown when an address is no
// address or the source does not answer, and the moving picture in the video area. The
// last cases run the whole main window: a saved default connects by itself, the layout
// panel follows, and the camera buttons reach the room.

#define QTEST_QPA_MOUSE_HANDLING
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <cstring>
#include <memory>

#include "classroom/ClientManager.h"
#include "live/LiveServer.h"
#include "live/TestPicture.h"
#include "platform/StartInfo.h"
#include "tests/common/LogTail.h"
#include "tests/ui/panels/PanelTestKit.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/Lumadesk.h"
#include "ui/SourceIni.h"
#include "ui/VideoWidget.h"
#include "ui/WndDisplay.h"
#include "ui/WndFarCtrl.h"
#include "ui/WndLayout.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"
#include "web/ConnWebService.h"

using paneltest::Camera;
using testkit::LogTail;

namespace {

const QString kFormatError = QStringLiteral("数据源地址格式不正确,\n请重新输入!");
const QString kConnectError = QStringLiteral("连接数据源失败,\n请检查数据源!");

sim::LiveServerOptions SmallServer()
{
    sim::LiveServerOptions o;
    o.media.width = 320;
    o.media.height = 180;
    o.media.videoBitrate = 300000;
    return o;
}

bool Near(const QColor& a, const sim::Rgb& b, int tolerance = 24)
{
    return std::abs(a.red() - b.r) <= tolerance && std::abs(a.green() - b.g) <= tolerance
        && std::abs(a.blue() - b.b) <= tolerance;
}

void WriteIni(const QByteArray& text)
{
    QFile f(CSourceIni::DefaultPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QStringList IniLines()
{
    QFile f(CSourceIni::DefaultPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('['))
            out << QString::fromUtf8(line.trimmed());
    return out;
}

// Width of the drop-down button as the style lays the box out.
int DropDownWidth(QComboBox* pBox)
{
    QStyleOptionComboBox opt;
    opt.initFrom(pBox);
    opt.editable = true;
    opt.frame = pBox->hasFrame();
    return pBox->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, pBox).width();
}

} // namespace

class DisplayTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<sim::LiveServer> m_pLive;
    sim::RoomControlService m_room{{"127.0.0.1", 0}};
    int m_nClosedPort = 0;
    StartInfo m_info{};

    // The panel in a bare main window that records what is posted to it.
    std::unique_ptr<CKitWindow> m_pMain;
    std::unique_ptr<CWndDisplay> m_pPanel;
    QList<unsigned> m_posted;

    void StartLive()
    {
        m_pLive = std::make_unique<sim::LiveServer>(SmallServer());
        QVERIFY(m_pLive->Start());
    }

    void MakePanel()
    {
        m_pMain = std::make_unique<CKitWindow>();
        m_pMain->setGeometry(0, 0, 1080, 800);
        m_pMain->SetMessageProc(
            [this](unsigned message, WPARAM wParam, LPARAM lParam) {
                if (wParam == 0 && lParam == 0)
                    m_posted << message;
                return 0;
            },
            nullptr);
        m_pMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pMain.get()));
        m_pPanel = std::make_unique<CWndDisplay>();
        m_pPanel->Create(m_pMain.get());
        m_pPanel->ConnectDefault();        // as the console does once its window is shown
        QCoreApplication::processEvents(); // delivers the posts
    }

    void Type(const QString& szText)
    {
        m_pPanel->AddressBox()->lineEdit()->clear();
        QTest::keyClicks(m_pPanel->AddressBox()->lineEdit(), szText);
    }

    void ClickConnect()
    {
        QTest::mouseClick(m_pPanel->ConnectButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    bool ControlsShown() const
    {
        return m_pPanel->AddressBox()->isVisible() && m_pPanel->ConnectButton()->isVisible()
            && m_pPanel->DefaultCheck()->isVisible();
    }
    bool ControlsHidden() const
    {
        return !m_pPanel->AddressBox()->isVisible() && !m_pPanel->ConnectButton()->isVisible()
            && !m_pPanel->DefaultCheck()->isVisible();
    }

    // The moving test picture fills the video area, corners in their colours, its
    // aspect kept with black bars above and below.
    void VerifyPictureShown(CVideoWidget* pVideo)
    {
        QTRY_VERIFY_WITH_TIMEOUT(pVideo->PicturesReceived() > 3, 10000);
        const VideoPicture pic = pVideo->CurrentPicture();
        QCOMPARE(pic.area, QRect(0, 0, 712, 418));
        QCOMPARE(pic.target.width(), 712);
        QVERIFY(std::abs(pic.target.height() - 400) <= 1);
        QVERIFY(std::abs(pic.target.center().y() - 209) <= 1);

        const QImage shot = pVideo->grab().toImage();
        QCOMPARE(shot.size(), QSize(712, 418));
        const int top = pic.target.top();
        const int bottom = pic.target.bottom();
        QCOMPARE(shot.pixelColor(356, top / 2), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(356, (bottom + 418) / 2), QColor(Qt::black));
        const struct {
            QPoint at;
            sim::Rgb colour;
        } corners[] = {
            {{40, top + 40}, {255, 0, 0}},
            {{671, top + 40}, {0, 255, 0}},
            {{40, bottom - 40}, {0, 0, 255}},
            {{671, bottom - 40}, {255, 255, 255}},
            {{356, top + 20}, sim::kPictureBackground},
        };
        for (const auto& c : corners)
            QVERIFY2(Near(shot.pixelColor(c.at), c.colour),
                     qPrintable(QStringLiteral("at %1,%2: %3").arg(c.at.x()).arg(c.at.y()).arg(shot.pixelColor(c.at).name())));
        // It moves: the frame number painted into the picture goes up.
        const QImage first = pic.image;
        const int n0 = sim::ReadFrameNumber(first.constBits(), int(first.bytesPerLine()), first.width(), first.height());
        QVERIFY(n0 >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage now = pVideo->CurrentPicture().image;
                return sim::ReadFrameNumber(now.constBits(), int(now.bytesPerLine()), now.width(), now.height()) > n0;
            }(),
            5000);
    }

private slots:
    void initTestCase()
    {
        paneltest::StartSuite(m_room);
        m_room.SetLayout(12);
        paneltest::UseRoomControlPort(m_room.Port());
        m_nClosedPort = shelltest::RefusingPort();
        QVERIFY(m_nClosedPort > 0);
        shelltest::UseOfflineStartInfo(&m_info);
    }

    void cleanupTestCase()
    {
        paneltest::EndSuite(m_room);
        g_StartInfo = nullptr;
    }

    void init()
    {
        QFile::remove(CSourceIni::DefaultPath());
        m_posted.clear();
        m_room.ClearRequests();
    }

    void cleanup()
    {
        CDisplayManager::Instance()->StopLive();
        m_pPanel.reset();
        m_pMain.reset();
        if (m_pLive)
            m_pLive->Stop();
        m_pLive.reset();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void aFirstStartShowsTheEmptyAddressBox()
    {
        StartLive();
        const LogTail log;
        paneltest::CBoxWatcher boxes;
        MakePanel();
        QVERIFY(log.HasLine("INFO", "CWndDisplay::Create", "Create displya module!"));

        QCOMPARE(m_pPanel->VideoWindow()->geometry(), QRect(2, 130, 712, 418));
        QCOMPARE(m_pPanel->Caption()->geometry(), QRect(2, 110, 712, 20));
        QCOMPARE(m_pPanel->Caption()->text(), QString());
        QVERIFY(m_pPanel->Caption()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(ControlsShown());
        QComboBox* pBox = m_pPanel->AddressBox();
        QCOMPARE(pBox->parentWidget(), m_pPanel->VideoWindow());
        QCOMPARE(pBox->geometry(), QRect(292, 180, 128, 24));
        QCOMPARE(pBox->lineEdit()->placeholderText(), QStringLiteral("请输入数据源地址!"));
        QCOMPARE(pBox->currentText(), QString());
        QCOMPARE(pBox->count(), 0);
        QCOMPARE(DropDownWidth(pBox), 0);
        QCOMPARE(m_pPanel->ConnectButton()->text(), QStringLiteral("连 接"));
        QCOMPARE(m_pPanel->ConnectButton()->geometry(), QRect(292, 228, 72, 28));
        QCOMPARE(m_pPanel->DefaultCheck()->text(), QStringLiteral("设为默认"));
        QCOMPARE(m_pPanel->DefaultCheck()->geometry(), QRect(290, 206, 72, 20));
        QVERIFY(m_pPanel->DefaultCheck()->isChecked());

        // Nothing was contacted, nothing posted, nothing shown, nothing written.
        QCOMPARE(m_pLive->Connections(), 0);
        QCOMPARE(m_posted, QList<unsigned>());
        QCOMPARE(boxes.Texts(), QStringList());
        QVERIFY(!QFile::exists(CSourceIni::DefaultPath()));

        // The box takes at most 16 characters.
        Type(QStringLiteral("127.0.0.1.2.3.4.5.6"));
        QCOMPARE(pBox->currentText(), QStringLiteral("127.0.0.1.2.3.4."));
    }

    void aTypedTextThatIsNoAddressContactsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("broadcast") << "255.255.255.255";
        QTest::newRow("three parts") << "1.2.3";
        QTest::newRow("part above 255") << "1.2.3.256";
        QTest::newRow("empty") << "";
        QTest::newRow("name") << "localhost";
        // Its first 15 characters are an address, but the text as typed is none.
        QTest::newRow("16 characters") << "127.100.100.1000";
    }
    void aTypedTextThatIsNoAddressContactsNothing()
    {
        QFETCH(QString, text);
        StartLive();
        MakePanel();
        paneltest::CBoxWatcher boxes;
        Type(text);
        ClickConnect();
        QCOMPARE(boxes.Texts(), QStringList{kFormatError});
        QCOMPARE(boxes.Titles(), QStringList{QStringLiteral("错误")});
        QCOMPARE(m_pLive->Connections(), 0);
        QCOMPARE(m_posted, QList<unsigned>());
        QVERIFY(ControlsShown());
        QVERIFY(!QFile::exists(CSourceIni::DefaultPath()));
    }

    void connectingAsDefaultSavesOnlyDefAddrAndTheNextStartConnectsAtOnce()
    {
        StartLive();
        MakePanel();
        paneltest::CBoxWatcher boxes;
        Type(QStringLiteral("127.0.0.1"));
        // Enter connects too, pressed as on the teacher's keyboard: to the window, which
        // hands it to the box that holds the focus after a click into it.
        m_pMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pMain.get()));
        QTest::mouseClick(m_pPanel->AddressBox()->lineEdit(), Qt::LeftButton);
        QVERIFY(m_pPanel->AddressBox()->hasFocus());
        QTest::keyClick(m_pMain->windowHandle(), Qt::Key_Return);
        QCoreApplication::processEvents();

        QCOMPARE(boxes.Texts(), QStringList());
        QCOMPARE(m_pLive->Connections(), 1);
        QVERIFY(m_pLive->IsStreaming());
        QCOMPARE(m_posted, QList<unsigned>{WM_SOURCE_CONNECTED});
        QCOMPARE(m_pPanel->Caption()->text(), QStringLiteral("数据源地址: 127.0.0.1"));
        QVERIFY(ControlsHidden());
        QVERIFY(m_pPanel->IsDefault());
        QCOMPARE(IniLines(), QStringList{QStringLiteral("DefAddr=16777343")});
        VerifyPictureShown(m_pPanel->VideoWidget());

        // The next start: connected before the window is seen, no controls.
        CDisplayManager::Instance()->StopLive();
        m_pPanel.reset();
        m_posted.clear();
        MakePanel();
        QCOMPARE(m_pLive->Connections(), 2);
        QCOMPARE(m_posted, QList<unsigned>{WM_SOURCE_CONNECTED});
        QCOMPARE(m_pPanel->CurrentAddr(), QStringLiteral("127.0.0.1"));
        QCOMPARE(m_pPanel->AddressBox()->currentText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(m_pPanel->Caption()->text(), QStringLiteral("数据源地址: 127.0.0.1"));
        QVERIFY(ControlsHidden());
        QCOMPARE(boxes.Texts(), QStringList());
        // Nothing is written at an automatic connect.
        QCOMPARE(IniLines(), QStringList{QStringLiteral("DefAddr=16777343")});
    }

    void connectingNotAsDefaultAppendsToTheRememberedAddresses()
    {
        QByteArray text = "[Source]\nAddrNum=9\n";
        for (int i = 1; i <= 9; ++i)
            text += "Addr0" + QByteArray::number(i) + "=" + QByteArray::number(i * 16777216 + 127) + "\n";
        WriteIni(text);
        StartLive();
        MakePanel();
        QComboBox* pBox = m_pPanel->AddressBox();
        QVERIFY(ControlsShown());
        QCOMPARE(pBox->count(), 9);
        QCOMPARE(pBox->itemText(0), QStringLiteral("127.0.0.1"));
        QCOMPARE(pBox->itemText(8), QStringLiteral("127.0.0.9"));
        QCOMPARE(pBox->currentText(), QString()); // only a default goes into the box
        QCOMPARE(DropDownWidth(pBox), 16);
        QCOMPARE(m_pLive->Connections(), 0);

        // Picked from the list, "设为默认" unchecked.
        pBox->setCurrentIndex(0);
        QTest::mouseClick(m_pPanel->DefaultCheck(), Qt::LeftButton);
        QVERIFY(!m_pPanel->DefaultCheck()->isChecked());
        ClickConnect();
        QCOMPARE(m_pLive->Connections(), 1);
        QVERIFY(!m_pPanel->IsDefault());
        QVERIFY(IniLines().contains(QStringLiteral("Addr10=16777343")));
        QVERIFY(IniLines().contains(QStringLiteral("AddrNum=10")));
        QVERIFY(!IniLines().join(QLatin1Char(' ')).contains(QStringLiteral("DefAddr")));
        QCOMPARE(CSourceIni().RememberedAddrs().size(), 10);
    }

    void aSourceThatDoesNotAnswerLeavesTheControlsAndStillPosts()
    {
        // Nothing listens on 127.0.0.1:30002.
        MakePanel();
        paneltest::CBoxWatcher boxes;
        Type(QStringLiteral("127.0.0.1"));
        ClickConnect();
        QCOMPARE(boxes.Texts(), QStringList{kConnectError});
        QCOMPARE(boxes.Titles(), QStringList{QStringLiteral("错误")});
        QCOMPARE(m_posted, QList<unsigned>{WM_SOURCE_CONNECTED});
        QVERIFY(ControlsShown());
        QCOMPARE(m_pPanel->Caption()->text(), QString());
        QVERIFY(!QFile::exists(CSourceIni::DefaultPath()));

        // A saved default that does not answer: the message, then the controls.
        m_pPanel.reset();
        m_posted.clear();
        WriteIni("[Source]\nDefAddr=16777343\n");
        MakePanel();
        QCOMPARE(boxes.Texts(), (QStringList{kConnectError, kConnectError}));
        QCOMPARE(m_posted, QList<unsigned>{WM_SOURCE_CONNECTED});
        QVERIFY(ControlsShown());
        QCOMPARE(m_pPanel->AddressBox()->currentText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(IniLines(), QStringList{QStringLiteral("DefAddr=16777343")});
    }

    // "更换" brings the controls back; connecting elsewhere first switches pushing off on
    // the old host and ends the old session, then the new source plays.
    void switchingTheSourceStopsTheOldSessionFirst()
    {
        sim::RoomControlService room2({"127.0.0.2", m_room.Port()});
        QVERIFY(room2.Start());
        sim::LiveServerOptions options = SmallServer();
        options.host = "127.0.0.2";
        sim::LiveServer live2(options);
        QVERIFY(live2.Start());
        StartLive();
        MakePanel();
        QVERIFY(!m_pPanel->ChangeButton()->isVisible()); // nothing to change yet
        Type(QStringLiteral("127.0.0.1"));
        ClickConnect();
        QVERIFY(m_pPanel->IsConnected());
        QVERIFY(m_pPanel->ChangeButton()->isVisible());
        QVERIFY(m_pLive->IsStreaming());

        // "更换" twice: shown, then put away again; the session is untouched.
        QTest::mouseClick(m_pPanel->ChangeButton(), Qt::LeftButton);
        QVERIFY(ControlsShown());
        QCOMPARE(m_pPanel->ChangeButton()->text(), QStringLiteral("取消"));
        QTest::mouseClick(m_pPanel->ChangeButton(), Qt::LeftButton);
        QVERIFY(ControlsHidden());
        QVERIFY(m_pLive->IsStreaming());

        // Pushing as the course session asks for it once it is up.
        CDisplayManager::Instance()->SetPushStreamUrl(1);
        QTRY_COMPARE(m_room.PushRequests(), 1);
        QVERIFY(m_room.Pushing());

        m_posted.clear();
        LogTail log;
        paneltest::CBoxWatcher boxes;
        QTest::mouseClick(m_pPanel->ChangeButton(), Qt::LeftButton);
        Type(QStringLiteral("127.0.0.2"));
        ClickConnect();
        QCOMPARE(boxes.Texts(), QStringList());
        QCOMPARE(m_room.PushRequests(), 2);
        QVERIFY(!m_room.Pushing());
        // Pushing on goes through the room-control worker.
        QTRY_COMPARE(room2.PushRequests(), 1);
        QTRY_VERIFY(room2.Pushing());
        QTRY_VERIFY(!m_pLive->IsStreaming());
        QCOMPARE(live2.Connections(), 1);
        QVERIFY(live2.IsStreaming());
        const int nLeave = log.LineWith("Leave source 127.0.0.1 for another");
        const int nReleased = log.LineWith("Release Display!");
        const int nStart = log.LineWith("Addr:127.0.0.2");
        QVERIFY2(nLeave >= 0 && nLeave < nReleased && nReleased < nStart,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(nLeave).arg(nReleased).arg(nStart)));
        QCOMPARE(m_posted, QList<unsigned>{WM_SOURCE_CONNECTED});
        QCOMPARE(m_pPanel->Caption()->text(), QStringLiteral("数据源地址: 127.0.0.2"));
        QVERIFY(ControlsHidden());
        QCOMPARE(m_pPanel->ChangeButton()->text(), QStringLiteral("更换"));
        VerifyPictureShown(m_pPanel->VideoWidget());
        // The layout panel's request on WM_SOURCE_CONNECTED now reaches the new host.
        m_room.ClearRequests();
        room2.ClearRequests();
        room2.SetLayout(12);
        QVERIFY(CDisplayManager::Instance()->GetMergeMode() >= 0);
        QCOMPARE(m_room.Requests().size(), size_t(0));
        QCOMPARE(room2.Requests().size(), size_t(1));

        CDisplayManager::Instance()->SetPushStreamUrl(0); // the course session's stop
        QVERIFY(!room2.Pushing());
        CDisplayManager::Instance()->StopLive();
        live2.Stop();
        room2.Stop();
    }

    // A typed source that failed is retried in the background; typing another address
    // gives it up at once: no attempt reaches it later, even once it answers.
    void typingAnotherAddressEndsTheRetriesOfTheLastAtOnce()
    {
        CDisplayManager::Instance()->SetReconnectDelays({100});
        MakePanel();
        paneltest::CBoxWatcher boxes;
        Type(QStringLiteral("127.0.0.1"));
        ClickConnect();
        QCOMPARE(boxes.Texts(), QStringList{kConnectError});
        LogTail log;
        QTest::keyClick(m_pPanel->AddressBox()->lineEdit(), Qt::Key_Backspace);
        QVERIFY(log.Has("INFO", "CWndDisplay::CancelRetry", "Stop retrying source 127.0.0.1"));
        QVERIFY(log.Has("INFO", "CDisplayManager::Release", "Release Display!"));
        StartLive();
        QTest::qWait(500); // five retry periods
        QCOMPARE(m_pLive->Connections(), 0);
        QVERIFY(!m_pPanel->IsConnected());
        CDisplayManager::Instance()->SetReconnectDelays({});
    }

    // ---- the whole main window ---------------------------------------------------

    // The saved default does not answer at start; it comes up on a later attempt: the
    // failure box goes, the caption, "更换" and the layouts come as after a first success.
    void aDefaultThatAnswersLaterIsShownConnected()
    {
        WriteIni("[Source]\nDefAddr=16777343\n");
        CDisplayManager::Instance()->SetReconnectDelays({100});
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(m_nClosedPort));
        auto pConsole = std::make_unique<CLumadesk>();
        QCOMPARE(pConsole->Create(), 1);
        CWndDisplay* pPanel = pConsole->DisplayPanel();
        QVERIFY(pPanel->ErrorNotice() && pPanel->ErrorNotice()->isVisible());
        QCOMPARE(pPanel->Caption()->text(), QString());
        QVERIFY(!pPanel->ChangeButton()->isVisible());
        m_room.ClearRequests();

        StartLive();
        QTRY_VERIFY_WITH_TIMEOUT(pPanel->IsConnected(), 5000);
        QCOMPARE(pPanel->Caption()->text(), QStringLiteral("数据源地址: 127.0.0.1"));
        QTRY_VERIFY(!pPanel->ErrorNotice());
        QVERIFY(pPanel->ChangeButton()->isVisible());
        QCOMPARE(pPanel->ChangeButton()->text(), QStringLiteral("更换"));
        QVERIFY(!pPanel->AddressBox()->isVisible());
        // The layout panel asks the room again, now that the source is up.
        QTRY_VERIFY(!m_room.Requests().empty());
        QCOMPARE(m_room.Requests().front().msgCode, 30006);
        QCOMPARE(IniLines(), QStringList{QStringLiteral("DefAddr=16777343")});
        VerifyPictureShown(pPanel->VideoWidget());

        pConsole->OnClose();
        pConsole.reset();
        CClientManager::DestroyInstance();
        CDisplayManager::Instance()->SetReconnectDelays({});
    }


    void theConsoleConnectsItsDefaultPlaysAndSteersTheRoom()
    {
        WriteIni("[Source]\nDefAddr=16777343\n");
        StartLive();
        // The course server refuses: not this test's concern.
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(m_nClosedPort));
        paneltest::CBoxWatcher boxes;
        auto pConsole = std::make_unique<CLumadesk>();
        QCOMPARE(pConsole->Create(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(pConsole->Window()));

        QCOMPARE(m_pLive->Connections(), 1);
        QCOMPARE(boxes.Texts(), QStringList());
        QCOMPARE(pConsole->DisplayPanel()->Caption()->text(), QStringLiteral("数据源地址: 127.0.0.1"));
        // WM_SOURCE_CONNECTED had the layout panel read the room's layout.
        QTRY_COMPARE(pConsole->LayoutPanel()->StreamCount(), 3);
        QCOMPARE(pConsole->LayoutPanel()->CurrentIndex(), 5);
        QVERIFY(pConsole->LayoutPanel()->LayoutButton(8));
        VerifyPictureShown(pConsole->DisplayPanel()->VideoWidget());

        // The camera reaches the room.
        CKitButton* pUp = pConsole->FarCtrlPanel()->DirectionButton(CWndFarCtrl::Up);
        QTest::mouseClick(pUp, Qt::LeftButton);
        QTRY_COMPARE(paneltest::CameraRequests(m_room), (QList<Camera>{{0, 2, 1}, {0, 16, 1}}));

        pConsole->OnClose();
        pConsole.reset();
        CClientManager::DestroyInstance();
    }

    void aFailedConnectStillRefreshesTheLayoutPanel()
    {
        // A default nobody answers at: the message box, then the layout panel asks the
        // room control of that host all the same.
        WriteIni("[Source]\nDefAddr=16777343\n");
        CClientManager::Instance()->SetTuning(shelltest::WindowTuning(m_nClosedPort));
        paneltest::CBoxWatcher boxes;
        auto pConsole = std::make_unique<CLumadesk>();
        QCOMPARE(pConsole->Create(), 1);
        QCOMPARE(boxes.Texts(), QStringList{kConnectError});
        QTRY_COMPARE(pConsole->LayoutPanel()->StreamCount(), 3);
        QCOMPARE(pConsole->LayoutPanel()->Placeholder(), nullptr);

        pConsole->OnClose();
        pConsole.reset();
        CClientManager::DestroyInstance();
    }
};

QTEST_MAIN(DisplayTest)
#include "DisplayTest.moc"
