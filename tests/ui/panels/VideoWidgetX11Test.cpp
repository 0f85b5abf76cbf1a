// The video widget's direct X11 output under a private Xvfb: the picture from another
// thread reaches the native window with black bars, the frozen-picture notice shows on
// this path too, exposures and resizes put everything back, widgets over the picture
// stay drawn, a picture without a shared segment is painted by Qt, and the widget can go
// away while a player thread presents. The cases named in tests/ui/panels/CMakeLists.txt
// also run at a device pixel ratio of 2.

#include <QtTest>

#include <QLineEdit>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "VideoTestKit.h"
#include "tests/common/LogTail.h"
#include "tools/xvfb-display/XvfbServer.h"
#include "ui/VideoWidget.h"
#include "ui/VideoWidgetX11.h"
#include "ui/kit/KitElements.h"

namespace {

using videotest::Picture;
using videotest::PresentFromAnotherThread;

// What the X server has in the widget's window now, in device pixels.
QImage OnScreen(CVideoWidget* pVideo)
{
    return pVideo->screen()->grabWindow(pVideo->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Segments of at most 60000 bytes, as with kernel.shmmax at 60000.
int SmallSegment(size_t nBytes)
{
    return nBytes > 60000 ? -1 : shmget(IPC_PRIVATE, nBytes, IPC_CREAT | 0600);
}

// A shown window with the video widget at (20, 20), 200 x 100.
struct VideoWindow {
    QWidget top;
    CVideoWidget* pVideo = new CVideoWidget(&top);
    VideoWindow()
    {
        top.resize(260, 140);
        pVideo->setGeometry(20, 20, 200, 100);
        top.show();
    }
};

// As the player does on this path: converted straight into the output's shared image.
bool DrawFromAnotherThread(CVideoWidget* pVideo, QColor colour, QRect target, QRect area)
{
    bool bDrawn = false;
    std::thread player([&] {
        bDrawn = pVideo->DrawPicture(VideoPicture{QImage(), area, target}, [&](QImage* pImage) {
            if (pImage->size() != target.size())
                return false;
            pImage->fill(colour);
            return true;
        });
    });
    player.join();
    QCoreApplication::sendPostedEvents(pVideo);
    return bDrawn;
}

} // namespace

class VideoWidgetX11Test : public QObject
{
    Q_OBJECT

private slots:
    void picturesGoStraightToTheWindowWithBlackBars()
    {
        VideoWindow window;
        QWidget& top = window.top;
        CVideoWidget* pVideo = window.pVideo;
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(pVideo->IsDirect());
        QVERIFY(pVideo->testAttribute(Qt::WA_NativeWindow));

        PresentFromAnotherThread(pVideo, Picture(Qt::red, {50, 0, 100, 100}, {0, 0, 200, 100}));
        // Put and synced by the player's thread: no repaint is needed to see it.
        QImage shot = OnScreen(pVideo);
        QCOMPARE(shot.size(), QSize(200, 100));
        QCOMPARE(shot.pixelColor(100, 50), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(10, 50), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(190, 50), QColor(Qt::black));

        // Larger: the new bars are black at once, and the next picture takes its place.
        pVideo->resize(300, 100);
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(280, 50), QColor(Qt::black));
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::red)); // the old picture, exposed again
        PresentFromAnotherThread(pVideo, Picture(Qt::blue, {100, 0, 100, 100}, {0, 0, 300, 100}));
        shot = OnScreen(pVideo);
        QCOMPARE(shot.pixelColor(150, 50), QColor(Qt::blue));
        QCOMPARE(shot.pixelColor(60, 50), QColor(Qt::black));

        // Hidden and shown again (an exposure): the picture is put back.
        top.hide();
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(150, 50), QColor(Qt::blue));
    }

    // The player converts into the shared image itself: no copy, yet the picture is
    // there for exposures and for CurrentPicture() like a presented one.
    void picturesDrawnInPlaceShowAndStay()
    {
        VideoWindow window;
        QWidget& top = window.top;
        CVideoWidget* pVideo = window.pVideo;
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(pVideo->IsDirect());

        QVERIFY(DrawFromAnotherThread(pVideo, Qt::yellow, {30, 0, 140, 100}, {0, 0, 200, 100}));
        QImage shot = OnScreen(pVideo);
        QCOMPARE(shot.pixelColor(100, 50), QColor(Qt::yellow));
        QCOMPARE(shot.pixelColor(169, 99), QColor(Qt::yellow));
        QCOMPARE(shot.pixelColor(10, 50), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(185, 50), QColor(Qt::black));
        const VideoPicture current = pVideo->CurrentPicture();
        QCOMPARE(current.image.size(), QSize(140, 100));
        QCOMPARE(current.image.pixelColor(70, 50), QColor(Qt::yellow));
        QCOMPARE(pVideo->PicturesReceived(), int64_t(1));

        // A presented picture after it, then a drawn one again: each replaces the last.
        PresentFromAnotherThread(pVideo, Picture(Qt::red, {50, 0, 100, 100}, {0, 0, 200, 100}));
        QCOMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::red));
        QVERIFY(DrawFromAnotherThread(pVideo, Qt::cyan, {50, 0, 100, 100}, {0, 0, 200, 100}));
        QCOMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::cyan));

        top.hide();
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::cyan));
        QCOMPARE(OnScreen(pVideo).pixelColor(20, 50), QColor(Qt::black));
    }

    // The window's static texts draw on its background beside the native video window
    // (a translucent label would be cleared to black there).
    void textsBesideTheVideoKeepTheWindowsBackground()
    {
        QWidget top;
        top.resize(300, 140);
        top.setAutoFillBackground(true);
        QPalette pal = top.palette();
        pal.setColor(QPalette::Window, QColor(40, 90, 160));
        top.setPalette(pal);
        auto* pVideo = new CVideoWidget(&top);
        pVideo->setGeometry(0, 40, 200, 100);
        QLabel* pLabel = KitCreateStatic(0, 0, 200, 30, &top, QStringLiteral("课堂"), top.font(), 0xFFFFFF);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(pVideo->IsDirect());
        pLabel->setText(QStringLiteral("课堂 2")); // repainted with the native window there
        QTRY_COMPARE(top.screen()->grabWindow(top.winId()).toImage().pixelColor(190, 15), QColor(40, 90, 160));
    }

    void theFrozenNoticeShowsOnTheDirectPathToo()
    {
        QWidget top;
        top.resize(200, 100);
        auto* pVideo = new CVideoWidget(&top);
        pVideo->setGeometry(0, 0, 200, 100);
        int64_t nowMs = 1000;
        pVideo->SetClock([&nowMs] { return nowMs; });
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(pVideo->IsDirect());
        PresentFromAnotherThread(pVideo, Picture(Qt::white, {0, 0, 200, 100}, {0, 0, 200, 100}));
        QCOMPARE(OnScreen(pVideo).pixelColor(3, 3), QColor(Qt::white));

        nowMs += CVideoWidget::kFrozenAfterMs + 100;
        QTRY_VERIFY_WITH_TIMEOUT(pVideo->IsSignalLost(), 2000);
        QTRY_VERIFY(OnScreen(pVideo).pixelColor(3, 3).lightness() < 160);
        const QImage shot = OnScreen(pVideo);
        int nText = 0;
        for (int x = 40; x < 160; ++x)
            for (int y = 20; y < 80; ++y)
                nText += shot.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(nText > 0);

        PresentFromAnotherThread(pVideo, Picture(Qt::white, {0, 0, 200, 100}, {0, 0, 200, 100}));
        QVERIFY(!pVideo->IsSignalLost());
        QCOMPARE(OnScreen(pVideo).pixelColor(3, 3), QColor(Qt::white));
    }

    // Run at ratios 1 and 2: the surface is the widget in device pixels, and a picture
    // placed in it fills the whole window, sharp, resized or not.
    void picturesFillTheAreaInDevicePixels()
    {
        VideoWindow window;
        CVideoWidget* pVideo = window.pVideo;
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QVERIFY(pVideo->IsDirect());
        const qreal dpr = pVideo->devicePixelRatio();
        QCOMPARE(dpr, qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? 2.0 : 1.0);
        for (const QSize logical : {QSize(200, 100), QSize(240, 120)}) {
            pVideo->resize(logical);
            const QSize surface = logical * dpr;
            QTRY_COMPARE(pVideo->SurfaceSize(), surface);
            // Left half red, right half blue: a quarter-sized or blurred put shows at once.
            QImage img(surface, QImage::Format_RGB32);
            img.fill(Qt::red);
            for (int y = 0; y < img.height(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)) + surface.width() / 2, surface.width() / 2,
                            qRgb(0, 0, 255));
            PresentFromAnotherThread(pVideo, VideoPicture{img, QRect(QPoint(), surface), QRect(QPoint(), surface)});
            QImage shot;
            QTRY_VERIFY((shot = OnScreen(pVideo)).pixelColor(surface.width() - 1, surface.height() - 1) == QColor(Qt::blue));
            QCOMPARE(shot.size(), surface);
            QCOMPARE(shot.pixelColor(0, 0), QColor(Qt::red));
            QCOMPARE(shot.pixelColor(surface.width() / 2 - 1, surface.height() / 2), QColor(Qt::red));
            QCOMPARE(shot.pixelColor(surface.width() / 2, surface.height() / 2), QColor(Qt::blue));
        }
    }

    // Run at ratios 1 and 2: what Qt draws over the picture (the data-source panel's
    // address box) stays drawn while pictures keep coming, and the picture takes its
    // place back once it is hidden.
    void widgetsOverThePictureStayDrawn()
    {
        VideoWindow window;
        CVideoWidget* pVideo = window.pVideo;
        auto* pEdit = new QLineEdit(pVideo);
        pEdit->setGeometry(60, 40, 80, 24);
        pEdit->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: #fff4e9; }"));
        pEdit->hide();
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QVERIFY(pVideo->IsDirect());
        const qreal dpr = pVideo->devicePixelRatio();
        const QSize surface = pVideo->SurfaceSize();
        videotest::LinkPresenter player(pVideo->Link(),
                                        Picture(Qt::red, QRect(QPoint(), surface), QRect(QPoint(), surface)));
        QTRY_VERIFY(player.Presented() > 5);
        const QPoint inside = QPoint(70, 50) * dpr;
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(inside), QColor(Qt::red));

        pEdit->show();
        // A card a little larger than what it holds, black around the box.
        QCOMPARE(pVideo->Covered(), QRegion(QRect(QPoint(54, 34) * dpr, QSize(92, 36) * dpr)));
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(QPoint(57, 50) * dpr), QColor(Qt::black));
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(inside), QColor(0xff, 0xf4, 0xe9));
        // Still there after many more pictures; the picture goes on around it.
        const int nSeen = player.Presented();
        QTRY_VERIFY(player.Presented() > nSeen + 20);
        const QImage shot = OnScreen(pVideo);
        QCOMPARE(shot.pixelColor(inside), QColor(0xff, 0xf4, 0xe9));
        QCOMPARE(shot.pixelColor(QPoint(138, 62) * dpr), QColor(0xff, 0xf4, 0xe9));
        QCOMPARE(shot.pixelColor(QPoint(57, 50) * dpr), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(QPoint(30, 50) * dpr), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(QPoint(150, 50) * dpr), QColor(Qt::red));

        pEdit->hide();
        QVERIFY(pVideo->Covered().isEmpty());
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(inside), QColor(Qt::red));
    }

    // Without a segment for the picture's size (kernel.shmmax too small) the picture is
    // painted by Qt, the log says so once, and a later picture tries the direct output again.
    void aPictureWithoutASegmentIsPaintedByQt()
    {
        VideoWindow window;
        CVideoWidget* pVideo = window.pVideo;
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QVERIFY(pVideo->IsDirect());
        testkit::LogTail log;
        CX11VideoOut::SetSegmentMaker(SmallSegment);
        const QRect whole(QPoint(), pVideo->SurfaceSize()); // 200 x 100 x 4 bytes: too large

        // As the player does: in place first, and when that is refused its own picture.
        QVERIFY(!DrawFromAnotherThread(pVideo, Qt::green, whole, whole));
        QVERIFY(pVideo->IsDirectFallenBack());
        PresentFromAnotherThread(pVideo, Picture(Qt::green, whole, whole));
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::green));
        for (int i = 0; i < 10; ++i) {
            QVERIFY(!DrawFromAnotherThread(pVideo, Qt::magenta, whole, whole));
            PresentFromAnotherThread(pVideo, Picture(Qt::magenta, whole, whole));
        }
        QTRY_COMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::magenta));
        QCOMPARE(log.Count("WARN", "CVideoWidget::DrawPicture", "Video output: no shared-memory segment"), 1);

        // A smaller picture fits at once; then segments come back, and after the wait
        // the full-sized one goes straight to the window again.
        const QRect small(50, 25, 100, 50);
        QVERIFY(DrawFromAnotherThread(pVideo, Qt::yellow, small, whole));
        QVERIFY(!pVideo->IsDirectFallenBack());
        QCOMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::yellow));
        QVERIFY(!DrawFromAnotherThread(pVideo, Qt::green, whole, whole));
        CX11VideoOut::SetSegmentMaker(nullptr);
        for (int i = 0; i < CVideoWidget::kDirectRetryPictures; ++i)
            PresentFromAnotherThread(pVideo, Picture(Qt::magenta, whole, whole));
        QVERIFY(DrawFromAnotherThread(pVideo, Qt::cyan, whole, whole));
        QVERIFY(!pVideo->IsDirectFallenBack());
        QCOMPARE(OnScreen(pVideo).pixelColor(100, 50), QColor(Qt::cyan));
        QCOMPARE(log.Count("WARN", "CVideoWidget::DrawPicture", "Video output: no shared-memory segment"), 2);
        QVERIFY(log.Has("INFO", "CVideoWidget::DrawPicture", "Video output: X11 shared-memory images again"));
    }

    void itCanBeDestroyedWhileAPlayerThreadPresents()
    {
        auto pTop = std::make_unique<QWidget>();
        pTop->resize(64, 36);
        auto* pVideo = new CVideoWidget(pTop.get());
        pVideo->resize(64, 36);
        pTop->show();
        QVERIFY(QTest::qWaitForWindowExposed(pTop.get()));
        QVERIFY(pVideo->IsDirect());
        const std::shared_ptr<SurfaceLink> link = pVideo->Link();
        videotest::LinkPresenter player(link, Picture(Qt::green, {0, 0, 64, 36}, {0, 0, 64, 36}));
        QTRY_VERIFY(player.Presented() > 50);
        pTop.reset(); // the native window goes while the player's thread puts into it
        player.Join();
        QCoreApplication::processEvents();
        QVERIFY(!link->With([](VideoSurface&) {}));
    }
};

// A private X server for the whole run, on a display free on the whole machine.
int main(int argc, char** argv)
{
    xvfb::XvfbServer xvfb;
    if (!xvfb.Start({"-screen", "0", "640x480x24"})) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus goes with this X server (libdbus's failed attempt would leak).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        VideoWidgetX11Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    return rc;
}

#include "VideoWidgetX11Test.moc"
