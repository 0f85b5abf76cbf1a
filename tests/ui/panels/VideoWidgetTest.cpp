// The video widget as the player's surface: pictures handed over on another thread are
// painted at their place with black around them, its size is what the player reads,
// and it can go away while a player thread is still presenting.

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "ui/VideoWidget.h"

namespace {

VideoPicture Picture(QColor colour, QRect target, QRect area)
{
    QImage img(target.size(), QImage::Format_RGB32);
    img.fill(colour);
    return VideoPicture{img, area, target};
}

} // namespace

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

    void itCanBeDestroyedWhileAPlayerThreadPresents()
    {
        auto pVideo = std::make_unique<CVideoWidget>(nullptr);
        pVideo->resize(64, 36);
        const std::shared_ptr<SurfaceLink> link = pVideo->Link();
        std::atomic<int> nPresented{0};
        std::thread player([link, &nPresented] {
            const VideoPicture pic = Picture(Qt::green, {0, 0, 64, 36}, {0, 0, 64, 36});
            // As the player does: every call through the link, until it is cut.
            while (link->With([&](VideoSurface& s) {
                s.SurfaceSize();
                s.PresentPicture(pic);
            }))
                ++nPresented;
        });
        QTRY_VERIFY(nPresented > 100);
        QCoreApplication::processEvents();
        pVideo.reset(); // the player thread is inside or between calls
        player.join();  // ends because the link was cut: nothing reaches the dead widget
        QCoreApplication::processEvents(); // repaints queued for it are gone with it
        QVERIFY(!link->With([](VideoSurface&) {}));
    }
};

QTEST_MAIN(VideoWidgetTest)
#include "VideoWidgetTest.moc"
