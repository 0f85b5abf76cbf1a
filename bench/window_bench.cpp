// What the user gets: the live stream from the simulated live server, over loopback,
// through the console's session and player into the real video widget, mapped in a
// window of a private Xvfb. In the same run ffmpeg decodes the same RTP stream and
// nothing else (the floor). Two kinds of stream, each at 1080p25 (6 Mbit/s, GOP 50) and
// 720p30 (3 Mbit/s, GOP 60), libx264 veryfast: the test picture (zerolatency: no
// B-frames, many slices) and a natural scene as an encoder box sends it (B-frames, one
// slice per picture; EncodeNaturalScene). Prints the console's CPU over ffmpeg's, the
// time from a frame's last datagram to its picture on the screen (p50, p99), the frames
// shown, and both peak RSS figures.
//
//   window_bench [--seconds=N] [--size=1080|720] [--content=picture|natural] [--fps=N]
//                [--bitrate=BPS] [--pane=WxH] [--scene=mandelbrot|testsrc2]
//                [--display=x11|wayland|both] [--screenshot=PNG]
//
// Without --size and --content each stream runs in a child process of its own, so that
// the peak RSS of one is not the other's, and the natural 1080p25 stream then also runs
// under Wayland (--display=both: weston's headless compositor, the widget's own
// painting) against X11 in the same run. Run it in a private network namespace: the
// session uses the console's fixed ports.

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/SocketHelper.h"
#include "kit/LiveRun.h"
#include "live/DisplayManager.h"
#include "live/TestPicture.h"
#include "player/PlayerStats.h"
#include "ui/VideoWidget.h"

extern char** environ;

namespace {

// The video pane of the console's main window.
constexpr int kPaneWidth = 712;
constexpr int kPaneHeight = 418;

struct Options {
    benchkit::StreamPlan plan;
    std::string size;    // "1080", "720"; empty: both, each in a child
    std::string content; // "picture", "natural"; empty: both, each in a child
    std::string display = "x11"; // "x11", "wayland"; "both": each in a child, compared
    std::string screenshot; // where the window goes as a PNG at the end (one stream only)
    int paneWidth = kPaneWidth;
    int paneHeight = kPaneHeight;
};

// The natural scene's file, kept beside this program: encoding it takes longer than a run.
std::string NaturalScenePath(const benchkit::StreamPlan& plan)
{
    char szName[128];
    snprintf(szName, sizeof szName, "window_bench_%s_%dx%d_%d_%d_%d_%s.nut", plan.scene.c_str(), plan.width,
             plan.height, plan.fps, plan.bitrate, plan.Frames(), plan.preset.c_str());
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / szName).string();
}

// Notes, for each frame number, when its picture first went to the screen: after the
// widget's paint, or after the direct X11 output's put (on the player's thread).
class ShownWatch
{
public:
    explicit ShownWatch(CVideoWidget* pVideo)
    {
        pVideo->SetShownHook([this](const VideoPicture& picture) {
            const int64_t now = benchkit::SteadyNs();
            const QImage& img = picture.image;
            const int n = sim::ReadFrameNumber(img.constBits(), int(img.bytesPerLine()), img.width(), img.height());
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_nShows;
            if (n >= 0)
                m_shown.emplace(n, now);
        });
    }
    std::map<int, int64_t> Shown() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_shown;
    }
    int Shows() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nShows;
    }

private:
    mutable std::mutex m_lock; // guards m_shown and m_nShows
    std::map<int, int64_t> m_shown;
    int m_nShows = 0;
};

int RunStream(const Options& opt)
{
    const benchkit::StreamPlan& plan = opt.plan;
    const std::string stem = "window_bench_" + std::to_string(getpid());
    const std::string sdpPath = stem + ".sdp";
    const std::string refLog = stem + "_ffmpeg.log";

    // Every child is forked before this process starts any thread.
    const bool bWayland = opt.display == "wayland";
    const int screenWidth = std::max(1280, opt.paneWidth + 200);
    const int screenHeight = std::max(1024, opt.paneHeight + 150);
    benchkit::PrivateXServer xserver;
    benchkit::PrivateWayland wayland;
    char szScreen[32];
    snprintf(szScreen, sizeof szScreen, "%dx%dx24", screenWidth, screenHeight);
    if (bWayland ? !wayland.Start(screenWidth, screenHeight) : !xserver.Start(szScreen)) {
        fprintf(stderr, "window_bench: %s did not start\n", bWayland ? "weston" : "Xvfb");
        return 1;
    }
    benchkit::ServerProcess server;
    if (!server.Start(plan, sdpPath)) {
        fprintf(stderr, "window_bench: the simulated server did not start\n");
        return 1;
    }
    benchkit::ReferenceDecoder reference;
    if (!reference.Start(sdpPath, refLog, plan.refVideoPort)) {
        fprintf(stderr, "window_bench: ffmpeg did not start listening\n");
        return 1;
    }

    std::map<int, int64_t> sent;
    std::map<int, int64_t> shown;
    SmartPlayerStats stats;
    rusage before{}, after{};
    bool bDirect = false;
    int nShows = 0;
    long rssBeforeKiB = -1;
    {
        // The whole of Qt lives in this block: it is gone before its X server goes.
        if (bWayland) {
            unsetenv("DISPLAY");
            setenv("XDG_RUNTIME_DIR", wayland.RuntimeDir().c_str(), 1);
            setenv("WAYLAND_DISPLAY", wayland.Socket().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "wayland", 1);
        } else {
            setenv("DISPLAY", xserver.Display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        int argc = 1;
        char name[] = "window_bench";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        QWidget top;
        top.setWindowTitle(QStringLiteral("window_bench"));
        top.resize(opt.paneWidth + 200, opt.paneHeight + 150);
        auto* pVideo = new CVideoWidget(&top);
        pVideo->setGeometry(100, 75, opt.paneWidth, opt.paneHeight);
        ShownWatch watch(pVideo);
        top.show();
        while (!top.windowHandle() || !top.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

        stSocketStartup();
        av_log_set_level(AV_LOG_ERROR);
        CDisplayManager* dm = CDisplayManager::Instance();
        dm->SetShowRect(0, pVideo, RECT{});
        rssBeforeKiB = benchkit::RssKiB(getpid());
        getrusage(RUSAGE_SELF, &before);
        if (dm->StartPlay("127.0.0.1") != 1) {
            fprintf(stderr, "window_bench: the session did not start\n");
            return 1;
        }
        std::thread reader([&] {
            sent = server.ReadSentFrames();
            // The last pictures are still in the player; let them reach the screen.
            Smart_WaitIdle(dm->hPlayer, 5000);
            QMetaObject::invokeMethod(
                &app,
                [&] {
                    // What the X server shows: the last picture and its bars (Wayland
                    // lets no client read the screen: the window's own rendering there).
                    const QPixmap shot = bWayland ? top.grab() : top.screen()->grabWindow(top.winId());
                    if (!opt.screenshot.empty() && !shot.save(QString::fromStdString(opt.screenshot)))
                        fprintf(stderr, "window_bench: the screenshot was not written\n");
                    QTimer::singleShot(300, qApp, &QCoreApplication::quit);
                },
                Qt::QueuedConnection);
        });
        QApplication::exec();
        reader.join();
        getrusage(RUSAGE_SELF, &after);
        Smart_GetStats(dm->hPlayer, &stats);
        dm->StopLive();
        dm->SetShowRect(0, nullptr, RECT{});
        bDirect = pVideo->IsDirect();
        shown = watch.Shown();
        nShows = watch.Shows();
    }
    server.Finish();
    reference.Stop();
    xserver.Stop();
    wayland.Stop();
    const int refFrames = reference.FramesDecoded();

    std::vector<double> latencyMs;
    for (const auto& [index, at] : shown) {
        const auto s = sent.find(index);
        if (s != sent.end())
            latencyMs.push_back(double(at - s->second) / 1e6);
    }
    const int frames = plan.Frames();
    const double video = double(frames) / plan.fps;
    const double consoleCpu = benchkit::CpuSeconds(after) - benchkit::CpuSeconds(before);
    const double refCpu = benchkit::CpuSeconds(reference.Usage());

    const bool bNatural = !plan.videoFile.empty();
    std::string tag = std::to_string(plan.height) + "p" + std::to_string(plan.fps);
    if (bNatural)
        tag = "natural/" + (plan.scene == "mandelbrot" ? std::string() : plan.scene + "/") + tag;
    const bool bPane = opt.paneWidth == kPaneWidth && opt.paneHeight == kPaneHeight;
    if (!bPane)
        tag += "/pane" + std::to_string(opt.paneWidth) + "x" + std::to_string(opt.paneHeight);
    if (bWayland)
        tag += "/wayland";
    printf("window_bench %s: %s, %dx%d at %d fps, %d frames, %d bit/s, GOP %d, x264 %s, pane %dx%d\n", tag.c_str(),
           bNatural ? (plan.scene + ", B-frames").c_str() : "test picture, zerolatency", plan.width, plan.height, plan.fps,
           frames, plan.bitrate, plan.gopFrames, plan.preset.c_str(), opt.paneWidth, opt.paneHeight);
    // With B-frames the decoder holds the last pictures until more units come: those at
    // the end of the stream are still inside it when the stream stops (ffmpeg's too).
    int nMissing = 0;
    const int nLastShown = shown.empty() ? -1 : shown.rbegin()->first;
    for (int i = 0; i <= nLastShown; ++i)
        nMissing += shown.count(i) ? 0 : 1;
    printf("  %s; frames sent %zu; shown %zu (%.1f %%) in %d puts, %d missing before the last shown (%d); "
           "decoded %lld, dropped in the player %lld; ffmpeg decoded %d\n",
           bDirect ? "direct X11 output" : bWayland ? "widget painting under Wayland" : "widget painting", sent.size(),
           shown.size(),
           100.0 * double(shown.size()) / frames, nShows, nMissing, nLastShown,
           static_cast<long long>(stats.nPicturesDecoded), static_cast<long long>(stats.nVideoDropped), refFrames);
    printf("  CPU s per s of video: console %.3f, ffmpeg %.3f; %s %.2f s in all\n", consoleCpu / video,
           refCpu / video, bWayland ? "weston" : "Xvfb",
           benchkit::CpuSeconds(bWayland ? wayland.Usage() : xserver.Usage()));
    // run-bench.sh collects the lines that start with "ratio ".
    // The targets are those of the console's video pane on X11; other panes and Wayland
    // are measured against them, not held to them.
    const double target = !bNatural ? 1.10 : plan.height >= 1080 ? 1.05 : 1.08;
    char szTarget[48] = "(no target of its own)";
    if (!bWayland && bPane)
        snprintf(szTarget, sizeof szTarget, "(target <= %.2f)", target);
    printf("ratio window/%s/console_cpu_over_ffmpeg %.2f %s\n", tag.c_str(), refCpu > 0 ? consoleCpu / refCpu : 0.0,
           szTarget);
    // With B-frames a picture waits in the decoder for those shown before it (the stream's
    // reorder delay, ffmpeg's too): the latency target is the zerolatency stream's.
    printf("  last datagram -> on screen p50 %.1f ms, p99 %.1f ms (%zu frames; %s)\n",
           benchkit::Percentile(latencyMs, 0.50), benchkit::Percentile(latencyMs, 0.99), latencyMs.size(),
           bNatural ? "B-frames: the reorder delay included" : "p99 < 20 ms aimed at");
    // Beside the peaks, what each grew by from before the media came to its peak: the
    // console's window, Qt and fonts are there with or without video, ffmpeg's libraries too.
    const double consolePeak = double(after.ru_maxrss) / 1024.0;
    const double refPeak = double(reference.Usage().ru_maxrss) / 1024.0;
    printf("  peak RSS console %.0f MiB, ffmpeg %.0f MiB; grown while streaming: console %.0f MiB, ffmpeg %.0f MiB\n",
           consolePeak, refPeak, consolePeak - double(rssBeforeKiB) / 1024.0,
           refPeak - double(reference.RssBeforeKiB()) / 1024.0);
    fflush(stdout);
    remove(sdpPath.c_str());
    remove(refLog.c_str());
    return shown.empty() ? 1 : 0;
}

// Runs this program once per stream, with the same other arguments, and returns what
// each printed (also passed on to this program's output); empty for a stream that failed.
std::vector<std::string> RunEach(int argc, char** argv, const std::vector<std::vector<std::string>>& streams,
                                 int* pStatus)
{
    std::vector<std::string> outputs;
    for (const std::vector<std::string>& stream : streams) {
        std::vector<std::string> args(argv, argv + argc);
        args.insert(args.end(), stream.begin(), stream.end());
        std::vector<char*> cargs;
        for (std::string& a : args)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) {
            *pStatus = 1;
            outputs.emplace_back();
            continue;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid = -1;
        const bool bSpawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, cargs.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; bSpawned && (n = read(out[0], buf, sizeof buf)) > 0;) {
            fwrite(buf, 1, size_t(n), stdout);
            text.append(buf, size_t(n));
        }
        fflush(stdout);
        close(out[0]);
        int rc = 0;
        if (!bSpawned || waitpid(pid, &rc, 0) != pid || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
            *pStatus = 1;
            text.clear();
        }
        outputs.push_back(text);
    }
    return outputs;
}

// The console's CPU per second of video from a stream's report; 0 when absent.
double ConsoleCpu(const std::string& report)
{
    const size_t at = report.find("CPU s per s of video: console ");
    return at == std::string::npos ? 0 : atof(report.c_str() + at + 30);
}

// The same stream under X11 (the direct output) and under Wayland (the widget's painting).
int CompareDisplays(int argc, char** argv, const Options& opt)
{
    int status = 0;
    const std::vector<std::string> out = RunEach(argc, argv, {{"--display=x11"}, {"--display=wayland"}}, &status);
    const double x11 = ConsoleCpu(out[0]), wayland = ConsoleCpu(out[1]);
    printf("ratio window/%s%s/wayland_console_cpu_over_x11 %.2f (target <= 1.25)\n",
           opt.content == "natural" ? "natural/" : "", opt.size == "720" ? "720p30" : "1080p25",
           x11 > 0 ? wayland / x11 : 0.0);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    bool bFps = false, bBitrate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // run-bench.sh hands every benchmark the same arguments: a Google Benchmark filter
        // that names others (no "window" in it, and not a "-" exclusion) leaves this one out.
        if (a.rfind("--benchmark_filter=", 0) == 0 && a.compare(19, 1, "-") != 0 &&
            a.find("window") == std::string::npos)
            return 0;
        if (a.rfind("--seconds=", 0) == 0)
            opt.plan.seconds = atoi(a.c_str() + 10);
        else if (a.rfind("--size=", 0) == 0)
            opt.size = a.substr(7);
        else if (a.rfind("--content=", 0) == 0)
            opt.content = a.substr(10);
        else if (a.rfind("--fps=", 0) == 0)
            bFps = (opt.plan.fps = atoi(a.c_str() + 6)) > 0;
        else if (a.rfind("--scene=", 0) == 0)
            opt.plan.scene = a.substr(8);
        else if (a.rfind("--display=", 0) == 0)
            opt.display = a.substr(10);
        else if (a.rfind("--screenshot=", 0) == 0)
            opt.screenshot = a.substr(13);
        else if (a.rfind("--bitrate=", 0) == 0)
            bBitrate = (opt.plan.bitrate = atoi(a.c_str() + 10)) > 0;
        else if (a.rfind("--pane=", 0) == 0 && sscanf(a.c_str() + 7, "%dx%d", &opt.paneWidth, &opt.paneHeight) != 2)
            return 2;
    }
    int status = 0;
    if (opt.content.empty() && opt.size.empty() && opt.display == "x11") {
        RunEach(argc, argv, {{"--content=picture"}, {"--content=natural"}, {"--content=natural", "--size=1080", "--display=both"}},
                &status);
        return status;
    }
    if (opt.content.empty()) {
        RunEach(argc, argv, {{"--content=picture"}, {"--content=natural"}}, &status);
        return status;
    }
    if (opt.size.empty()) {
        RunEach(argc, argv, {{"--size=1080"}, {"--size=720"}}, &status);
        return status;
    }
    if (opt.display == "both")
        return CompareDisplays(argc, argv, opt);
    if (opt.size == "720") {
        opt.plan.width = 1280;
        opt.plan.height = 720;
        if (!bFps)
            opt.plan.fps = 30;
        if (!bBitrate)
            opt.plan.bitrate = 3000000;
    }
    // A key frame every two seconds.
    opt.plan.gopFrames = 2 * opt.plan.fps;
    if (opt.content == "natural") {
        opt.plan.videoFile = NaturalScenePath(opt.plan);
        if (!benchkit::EncodeNaturalScene(opt.plan, opt.plan.videoFile)) {
            fprintf(stderr, "window_bench: the natural scene was not encoded (ffmpeg with libx264 and lavfi)\n");
            return 1;
        }
    }
    return RunStream(opt);
}
