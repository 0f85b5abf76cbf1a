// The video widget as the player's surface: pictures handed over on another thread are
// painted at their place with black around them, its size is what the player reads,
// it can go away while a player thread is still presenting, and a picture that stops
// coming is dimmed under a notice. And the speaker button on the video area's caption.

#include <QtTest>

#include <memory>

#include <QMenu>
#include <QSlider>
#include <QWheelEvent>

#include <cstdlib>

#include "VideoTestKit.h"
#include "platform/Settings.h"
#include "player/AudioOutGain.h"
#include "ui/VideoWidget.h"
#include "ui/VideoWidgetSound.h"

using videotest::Picture;
using videotest::PresentFromAnotherThread;

class VideoWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void aPictureFromThePlayersThreadIsPaintedInPlace()
    {
        QWidget top;
        top.resize(240, 120);
        auto* pVideo = new CVideoWidget(&top);
        pVideo->setGeometry(0, 0, 200, 100);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(pVideo->SurfaceSize(), QSize(200, 100));

        // Before any picture: black all over.
        QImage shot = pVideo->grab().toImage();
        QCOMPARE(shot.pixelColor(100, 50), QColor(Qt::black));

        // A square picture in a wide surface: bars left and right.
        std::thread player([pVideo] { pVideo->PresentPicture(Picture(Qt::red, {50, 0, 100, 100}, {0, 0, 200, 100})); });
        player.join();
        QTRY_COMPARE(pVideo->PicturesReceived(), int64_t(1));
        shot = pVideo->grab().toImage();
        QCOMPARE(shot.pixelColor(10, 50), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(52, 50), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(147, 50), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(190, 50), QColor(Qt::black));

        // A picture placed for an earlier size is scaled into its place until the next.
        QImage small(50, 25, QImage::Format_RGB32);
        small.fill(Qt::blue);
        pVideo->PresentPicture(VideoPicture{small, {0, 0, 200, 100}, {0, 0, 100, 50}});
        QTRY_COMPARE(pVideo->PicturesReceived(), int64_t(2));
        shot = pVideo->grab().toImage();
        QCOMPARE(shot.pixelColor(90, 45), QColor(Qt::blue));
        QCOMPARE(shot.pixelColor(150, 75), QColor(Qt::black));

        pVideo->resize(300, 150);
        QCOMPARE(pVideo->SurfaceSize(), QSize(300, 150));
    }

    void aFrozenPictureIsDimmedUnderANoticeUntilTheNextOne()
    {
        QWidget top;
        top.resize(200, 100);
        auto* pVideo = new CVideoWidget(&top);
        pVideo->setGeometry(0, 0, 200, 100);
        int64_t nowMs = 1000;
        pVideo->SetClock([&nowMs] { return nowMs; });
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        const auto present = [pVideo] {
            PresentFromAnotherThread(pVideo, Picture(Qt::white, {0, 0, 200, 100}, {0, 0, 200, 100}));
        };
        // The centre holds the notice's text; the corner shows the dimming alone.
        const auto corner = [pVideo] { return pVideo->grab().toImage().pixelColor(3, 3); };
        const auto textPixels = [pVideo] {
            const QImage shot = pVideo->grab().toImage();
            int n = 0;
            for (int x = 40; x < 160; ++x)
                for (int y = 20; y < 80; ++y)
                    n += shot.pixelColor(x, y) == QColor(Qt::white);
            return n;
        };

        // No picture yet: nothing to call frozen, however long it takes.
        nowMs += 60000;
        QTest::qWait(300);
        QVERIFY(!pVideo->IsSignalLost());

        present();
        QCOMPARE(corner(), QColor(Qt::white));
        nowMs += CVideoWidget::kFrozenAfterMs - 100;
        QTest::qWait(300);
        QVERIFY(!pVideo->IsSignalLost());

        nowMs += 200;
        QTRY_VERIFY_WITH_TIMEOUT(pVideo->IsSignalLost(), 2000);
        const QColor dimmed = corner();
        QVERIFY2(dimmed.lightness() < 160 && dimmed.lightness() > 0, qPrintable(dimmed.name()));
        const int oneLine = textPixels();
        QVERIFY(oneLine > 0 && oneLine < 120 * 60 / 2);

        // While the session reconnects a second line says so.
        pVideo->SetLinkState(LinkPhase::Reconnecting);
        QVERIFY(textPixels() > oneLine);

        // The next picture takes the notice away.
        present();
        QVERIFY(!pVideo->IsSignalLost());
        QCOMPARE(corner(), QColor(Qt::white));

        // Stopped (Idle): no watch, even long after the last picture.
        pVideo->SetLinkState(LinkPhase::Idle);
        nowMs += 10 * CVideoWidget::kFrozenAfterMs;
        QTest::qWait(300);
        QVERIFY(!pVideo->IsSignalLost());
        // A new session gets its full 3 s from its start before the old picture is flagged.
        pVideo->SetLinkState(LinkPhase::Connecting);
        nowMs += CVideoWidget::kFrozenAfterMs - 100;
        QTest::qWait(300);
        QVERIFY(!pVideo->IsSignalLost());
        nowMs += 200;
        QTRY_VERIFY_WITH_TIMEOUT(pVideo->IsSignalLost(), 2000);
    }

    void itCanBeDestroyedWhileAPlayerThreadPresents()
    {
        auto pVideo = std::make_unique<CVideoWidget>(nullptr);
        pVideo->resize(64, 36);
        const std::shared_ptr<SurfaceLink> link = pVideo->Link();
        videotest::LinkPresenter player(link, Picture(Qt::green, {0, 0, 64, 36}, {0, 0, 64, 36}));
        QTRY_VERIFY(player.Presented() > 100);
        QCoreApplication::processEvents();
        pVideo.reset(); // the player thread is inside or between calls
        player.Join();  // ends because the link was cut: nothing reaches the dead widget
        QCoreApplication::processEvents(); // repaints queued for it are gone with it
        QVERIFY(!link->With([](VideoSurface&) {}));
    }
};

// A separate class: it changes the process-wide volume and the settings file.
class SoundButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void theSpeakerSetsRemembersAndMutesTheSound()
    {
        setenv("LUMADESK_VOLUME", "30", 1);
        ReloadSettings();
        auto pButton = std::make_unique<CSoundButton>(nullptr);
        pButton->resize(24, 18);
        QCOMPARE(pButton->Volume(), 30);
        QCOMPARE(GetAudioVolume().nPercent, 30);
        QCOMPARE(pButton->Slider()->value(), 30);
        QVERIFY(pButton->Popup()->actions().contains(pButton->MuteAction()));
        const QImage loud = pButton->grab().toImage();

        // The slider moved by keys: heard at once and remembered.
        unsetenv("LUMADESK_VOLUME");
        pButton->Slider()->setValue(60);
        QCOMPARE(GetAudioVolume().nPercent, 60);
        ReloadSettings();
        QCOMPARE(GetSettings().Volume, 60);
        // The wheel over the button: 5 a notch.
        QWheelEvent wheel(QPointF(5, 5), pButton->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(pButton.get(), &wheel);
        QCOMPARE(pButton->Volume(), 65);
        QCOMPARE(pButton->Slider()->value(), 65);

        // Muted: silent, said in the tooltip, drawn crossed; the volume stays for later.
        pButton->MuteAction()->trigger();
        QVERIFY(pButton->IsMuted());
        QVERIFY(GetAudioVolume().bMuted);
        QCOMPARE(AudioGainOf(GetAudioVolume()), 0.0f);
        QVERIFY(pButton->toolTip().contains(QStringLiteral("已静音")));
        QVERIFY(pButton->grab().toImage() != loud);
        pButton->MuteAction()->trigger();
        QVERIFY(!GetAudioVolume().bMuted);
        QCOMPARE(GetAudioVolume().nPercent, 65);
        ReloadSettings();
        QCOMPARE(GetSettings().Volume, 65);
        SetAudioVolume(AudioVolume{});
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    VideoWidgetTest video;
    SoundButtonTest sound;
    return QTest::qExec(&video, argc, argv) | QTest::qExec(&sound, argc, argv);
}
#include "VideoWidgetTest.moc"
