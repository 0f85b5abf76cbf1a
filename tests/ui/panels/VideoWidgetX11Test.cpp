// The video widget's direct X11 output under a private Xvfb: the picture from another
// thread reaches the native window with black bars, the frozen-picture notice shows on
// this path too, exposures and resizes put everything back, and the widget can go away
// while a player thread presents.

#include <QtTest>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include "VideoTestKit.h"
#include "ui/VideoWidget.h"
#include "ui/kit/KitElements.h"

namespace {

using videotest::Picture;
using videotest::PresentFromAnotherThread;

// What the X server has in the widget's window now.
QImage OnScreen(CVideoWidget* pVideo)
{
    return pVideo->screen()->grabWindow(pVideo->winId()).toImage().convertToFormat(QImage::Format_RGB32);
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

// A private X server for the whole run: Xvfb picks its display and says which.
int main(int argc, char** argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    pollfd pfd = {fds[0], POLLIN, 0};
    if (xvfb < 0 || poll(&pfd, 1, 10000) <= 0 || read(fds[0], buf, sizeof buf - 1) <= 0) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    close(fds[0]);
    setenv("DISPLAY", (":" + std::to_string(atoi(buf))).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus goes with this X server (libdbus's failed attempt would leak).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        VideoWidgetX11Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return rc;
}

#include "VideoWidgetX11Test.moc"
