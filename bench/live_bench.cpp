// The live path at 1080p30: the simulated live server, in a process of its own, streams
// over loopback into the console's session (receiver, frame assemblers, player, a
// surface of the video pane's size, 712 × 418). In the same run ffmpeg decodes the same
// RTP stream (the decode-only floor). Prints the frames delivered, the CPU seconds per
// second of video of both and their ratio, and the time from a frame's last datagram
// to the frame on the surface (p50, p99).
//
//   live_bench [--seconds=N] [--fps=N] [--bitrate=BPS] [--preset=NAME] [--impair=swap|loss|jitter]
//
// --impair=swap has the server swap 2 % of the video datagrams with their successor and
// send 1 % twice; --impair=loss drops 0.5 % besides; --impair=jitter delays every
// datagram by 80 ± 20 ms of its own (nothing lost: they overtake each other), and a
// frame's last datagram is then when it really left. The frames delivered are counted
// against the frames whose datagrams all left the server.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/Log.h"
#include "base/SocketHelper.h"
#include "live/DisplayManager.h"
#include "live/LiveServer.h"
#include "live/TestPicture.h"
#include "player/PlayerStats.h"
#include "player/VideoSurface.h"

extern char** environ;

namespace {

// Where the reference decoder listens (RTP; RTCP on the next port up).
constexpr int kRefVideoPort = 41000;
constexpr int kRefAudioPort = 41002;

struct BenchOptions {
    int seconds = 10;
    int fps = 30;
    int bitrate = 6000000;
    std::string preset = "veryfast";
    std::string impair; // "", "swap", "loss" or "jitter"
};

int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds(const rusage& ru)
{
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Keeps, for each frame number the picture carries, when it first reached the surface.
class TimingSurface final : public VideoSurface
{
public:
    ~TimingSurface() override { Detach(); }
    QSize SurfaceSize() const override { return QSize(712, 418); }
    void PresentPicture(const VideoPicture& picture) override
    {
        const int64_t now = SteadyNs();
        const QImage& img = picture.image;
        const int number =
            sim::ReadFrameNumber(img.constBits(), static_cast<int>(img.bytesPerLine()), img.width(), img.height());
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nPictures;
        if (number >= 0)
            m_arrivals.emplace(number, now);
    }
    std::map<int, int64_t> Arrivals() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_arrivals;
    }
    int Pictures() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nPictures;
    }

private:
    mutable std::mutex m_lock; // guards m_arrivals and m_nPictures
    std::map<int, int64_t> m_arrivals;
    int m_nPictures = 0;
};

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The server process: pre-encodes, serves one session, reports each frame's send time.
[[noreturn]] void RunServer(const BenchOptions& b, const std::string& sdpPath, int toParent, int fromParent)
{
    av_log_set_level(AV_LOG_ERROR);
    sim::LiveServerOptions o;
    o.media.width = 1920;
    o.media.height = 1080;
    o.media.fps = b.fps;
    o.media.videoBitrate = b.bitrate;
    o.media.preset = b.preset;
    o.media.busyPicture = true;
    o.media.preEncodedFrames = b.seconds * b.fps;
    o.media.stopAfterFrames = b.seconds * b.fps;
    if (b.impair == "jitter") {
        o.media.jitterMeanMs = 80;
        o.media.jitterSpreadMs = 20;
    } else if (!b.impair.empty()) {
        o.media.swapRate = 0.02;
        o.media.duplicateRate = 0.01;
        o.media.lossRate = b.impair == "loss" ? 0.005 : 0.0;
    }
    sim::LiveServer server(o);
    server.AddMirror(kRefVideoPort, kRefAudioPort);
    if (!server.Start()) {
        WriteAll(toParent, "fail\n");
        _exit(1);
    }
    std::ofstream(sdpPath) << server.Sdp(kRefVideoPort, kRefAudioPort);
    WriteAll(toParent, "ready\n");

    const int frames = o.media.stopAfterFrames;
    server.WaitUntil([&] { return server.Media().videoFrames >= frames; }, std::chrono::seconds(b.seconds * 3 + 30));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::ostringstream out;
    for (const sim::SentFrame& f : server.SentFrames())
        out << f.index << ' ' << f.lastDatagramNs << ' ' << (f.complete ? 1 : 0) << '\n';
    out << "end\n";
    WriteAll(toParent, out.str());
    ReadLine(fromParent); // until the console has stopped
    server.Stop();
    _exit(0);
}

pid_t SpawnReference(const std::string& sdpPath, const std::string& logPath)
{
    const char* argv[] = {"ffmpeg", "-hide_banner", "-nostdin", "-protocol_whitelist", "file,udp,rtp", "-buffer_size", "4194304", "-i",
                          sdpPath.c_str(), "-f", "null", "-", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// true once something listens on the UDP port (ffmpeg has opened its input).
bool UdpPortBound(int port)
{
    std::ifstream in("/proc/net/udp");
    std::string line;
    char needle[16];
    snprintf(needle, sizeof(needle), ":%04X ", port);
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos && line.find(needle) < 20)
            return true;
    return false;
}

int LastFrameCount(const std::string& logPath)
{
    std::ifstream in(logPath);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    size_t at = text.rfind("frame=");
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + 6);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    BenchOptions b;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0)
            b.seconds = atoi(a.c_str() + 10);
        else if (a.rfind("--fps=", 0) == 0)
            b.fps = atoi(a.c_str() + 6);
        else if (a.rfind("--bitrate=", 0) == 0)
            b.bitrate = atoi(a.c_str() + 10);
        else if (a.rfind("--preset=", 0) == 0)
            b.preset = a.substr(9);
        else if (a == "--impair=swap" || a == "--impair=loss" || a == "--impair=jitter")
            b.impair = a.substr(9);
    }
    const int frames = b.seconds * b.fps;
    const std::string sdpPath = "live_bench_" + std::to_string(getpid()) + ".sdp";
    const std::string refLog = "live_bench_" + std::to_string(getpid()) + "_ffmpeg.log";

    // The server is forked before this process starts any thread.
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
        return 1;
    pid_t serverPid = fork();
    if (serverPid == 0) {
        close(up[0]);
        close(down[1]);
        RunServer(b, sdpPath, up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    printf("live_bench: 1920x1080 at %d fps, %d frames (%d s), %d bit/s, x264 %s\n", b.fps, frames, b.seconds,
           b.bitrate, b.preset.c_str());
    fflush(stdout);
    if (ReadLine(up[0]) != "ready") {
        fprintf(stderr, "live_bench: the simulated server did not start\n");
        return 1;
    }

    pid_t refPid = SpawnReference(sdpPath, refLog);
    if (refPid < 0) {
        fprintf(stderr, "live_bench: cannot start ffmpeg\n");
        return 1;
    }
    for (int i = 0; i < 100 && !UdpPortBound(kRefVideoPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    stSocketStartup();
    av_log_set_level(AV_LOG_ERROR);
    TimingSurface surface;
    CDisplayManager* dm = CDisplayManager::Instance();
    dm->SetShowRect(0, &surface, RECT{});
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    if (dm->StartPlay("127.0.0.1") != 1) {
        fprintf(stderr, "live_bench: the session did not start\n");
        kill(refPid, SIGKILL);
        kill(serverPid, SIGKILL);
        return 1;
    }

    std::map<int, int64_t> sent;
    std::vector<int> complete;
    for (std::string line = ReadLine(up[0]); !line.empty() && line != "end"; line = ReadLine(up[0])) {
        int index = 0;
        long long ns = 0;
        int whole = 0;
        if (sscanf(line.c_str(), "%d %lld %d", &index, &ns, &whole) == 3) {
            sent.emplace(index, ns);
            if (whole)
                complete.push_back(index);
        }
    }
    Smart_WaitIdle(dm->hPlayer, 5000);
    getrusage(RUSAGE_SELF, &after);
    SmartPlayerStats stats;
    Smart_GetStats(dm->hPlayer, &stats);
    dm->StopLive();
    dm->SetShowRect(0, nullptr, RECT{});
    WriteAll(down[1], "done\n");

    kill(refPid, SIGINT);
    int status = 0;
    rusage refUsage{};
    wait4(refPid, &status, 0, &refUsage);
    waitpid(serverPid, &status, 0);
    const int refFrames = LastFrameCount(refLog);

    const std::map<int, int64_t> seen = surface.Arrivals();
    std::vector<double> latencyMs;
    for (const auto& [index, at] : seen) {
        auto s = sent.find(index);
        if (s != sent.end())
            latencyMs.push_back(double(at - s->second) / 1e6);
    }
    const double video = double(frames) / b.fps;
    const double consoleCpu = (CpuSeconds(after) - CpuSeconds(before)) / video;
    const double refCpu = CpuSeconds(refUsage) / video;

    printf("frames sent          %zu\n", sent.size());
    printf("console delivered    %zu (%.1f %%), pictures presented %d, dropped in the player %lld\n", seen.size(),
           100.0 * double(seen.size()) / frames, surface.Pictures(), static_cast<long long>(stats.nVideoDropped));
    printf("ffmpeg decoded       %d\n", refFrames);
    if (!b.impair.empty()) {
        size_t nCompleteSeen = 0;
        for (int index : complete)
            nCompleteSeen += seen.count(index);
        VideoFigures figures;
        dm->GetVideoFigures(&figures);
        printf("impaired (%s)       %zu of %zu complete frames delivered (%.1f %%), %zu frames incomplete at the sender\n",
               b.impair.c_str(), nCompleteSeen, complete.size(),
               complete.empty() ? 0.0 : 100.0 * double(nCompleteSeen) / double(complete.size()),
               sent.size() - complete.size());
        // After a loss the decoder conceals until the next key frame, so pictures whose
        // frame number still reads undercount; the access units the receiver handed on
        // are the frames it delivered (an incomplete frame never reaches the player).
        const long long nUnits = static_cast<long long>(stats.nVideoQueued + stats.nVideoDropped);
        printf("access units         %lld to the player for %zu complete frames (%.1f %%)\n", nUnits,
               complete.size(), complete.empty() ? 0.0 : 100.0 * double(nUnits) / double(complete.size()));
        printf("receiver             %lld datagrams lost, %lld late (given up, then came), %lld reordered, "
               "jitter %.1f ms\n",
               static_cast<long long>(figures.nDatagramsLost), static_cast<long long>(figures.nDatagramsLate),
               static_cast<long long>(figures.nDatagramsReordered), figures.dJitterMs);
    }
    if (refFrames > 0 && !seen.empty())
        printf("CPU per decoded frame: console over ffmpeg %.2f\n",
               ((CpuSeconds(after) - CpuSeconds(before)) / double(seen.size())) /
                   (CpuSeconds(refUsage) / double(refFrames)));
    printf("CPU s per s of video console %.3f  ffmpeg %.3f\n", consoleCpu, refCpu);
    // run-bench.sh collects the lines that start with "ratio ".
    printf("ratio live/console_cpu_over_ffmpeg %.2f (target <= 1.3)\n", refCpu > 0 ? consoleCpu / refCpu : 0.0);
    printf("last datagram -> surface  p50 %.1f ms  p99 %.1f ms  (%zu frames)\n", Percentile(latencyMs, 0.50),
           Percentile(latencyMs, 0.99), latencyMs.size());
    // run-bench.sh collects the lines that start with "figures ".
    printf("figures live/%s complete frames delivered %.1f %%, last datagram -> surface p50 %.1f ms p99 %.1f ms\n",
           b.impair.empty() ? "plain" : b.impair.c_str(), [&] {
               size_t n = 0;
               for (int index : complete)
                   n += seen.count(index);
               return complete.empty() ? 0.0 : 100.0 * double(n) / double(complete.size());
           }(), Percentile(latencyMs, 0.50), Percentile(latencyMs, 0.99));
    remove(sdpPath.c_str());
    remove(refLog.c_str());
    return seen.empty() ? 1 : 0;
}
