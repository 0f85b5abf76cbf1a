/*
 * Starts and ends the processes around a live benchmark and collects their send times, frame
 * counts and resource use. The forked server writes the SDP file before it reports "ready" over a
 * pipe, so the reference decoder, which reads that file, is started after ServerProcess::Start and
 * before a session begins. Once the stream has left, the server sends one line per frame and waits
 * for a line from the parent before it stops. CPU usage is filled in when a process is reaped, so
 * Usage() means something only after Stop().
 */
#include "kit/LiveRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "live/LiveServer.h"
#include "live/TestPicture.h"

extern char** environ;

namespace benchkit {

namespace {

// A pipe may take only part of the text at a time, so the rest is written in further rounds; a
// signal's interruption is retried.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe and lost to the next
// call. End of file also ends the line, so an empty result can mean that the writer has gone.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// True once something listens on the UDP port of the loopback.
bool UdpPortBound(int port)
{
    std::ifstream in("/proc/net/udp");
    char needle[16];
    snprintf(needle, sizeof(needle), ":%04X ", port);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(needle);
        // The kernel prints ports in hexadecimal, so 41000 is looked for as ":A028 ". The local
        // port's colon stands near column 15 and the remote one's near 29; the limit of 20 accepts
        // only the local port.
        if (at != std::string::npos && at < 20)
            return true;
    }
    return false;
}

// Runs in the forked child and leaves through _exit, so the parent's inherited exit handlers and
// unflushed stdio buffers are not run or written a second time.
[[noreturn]] void ServeOneSession(const StreamPlan& plan, const std::string& sdpPath, int toParent, int fromParent)
{
    av_log_set_level(AV_LOG_ERROR);
    sim::LiveServerOptions o;
    o.media.width = plan.width;
    o.media.height = plan.height;
    o.media.fps = plan.fps;
    o.media.videoBitrate = plan.bitrate;
    o.media.gopFrames = plan.gopFrames;
    o.media.preset = plan.preset;
    o.media.busyPicture = true;
    o.media.preEncodedFrames = plan.Frames();
    o.media.stopAfterFrames = plan.Frames();
    o.media.videoFile = plan.videoFile;
    sim::LiveServer server(o);
    server.AddMirror(plan.refVideoPort, plan.refAudioPort);
    if (!server.Start()) {
        WriteAll(toParent, "fail\n");
        _exit(1);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // parent reads "ready".
    std::ofstream(sdpPath) << server.Sdp(plan.refVideoPort, plan.refAudioPort);
    WriteAll(toParent, "ready\n");
    // A ten-second plan waits 60 seconds at most. The result is not checked: after a timeout the
    // frames recorded so far are reported.
    server.WaitUntil([&] { return server.Media().videoFrames >= plan.Frames(); },
                     std::chrono::seconds(plan.seconds * 3 + 30));
    // The last datagrams are on their way; their send times are all recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Pictures leave in decoding order; each one's RTP timestamp (RFC 6184: 90 kHz, from
    // its presentation time) gives its place in display order, the number it shows.
    const std::vector<sim::SentFrame> frames = server.SentFrames();
    // At 25 fps one picture lasts 3600 ticks.
    const uint32_t step = 90000 / uint32_t(plan.fps);
    int32_t first = 0;
    // With B-frames a picture sent later can be shown before the first one sent, which makes its
    // offset negative; subtracting the smallest offset makes the numbers start at 0. Offsets 0,
    // 10800, 3600 give pictures 0, 3, 1. The signed 32-bit difference also holds across a wrap of
    // the timestamp. With no frames neither loop runs, so front() is not reached.
    for (const sim::SentFrame& f : frames)
        first = std::min(first, int32_t(f.rtpTimestamp - frames.front().rtpTimestamp));
    std::ostringstream out;
    for (const sim::SentFrame& f : frames) {
        const int32_t ticks = int32_t(f.rtpTimestamp - frames.front().rtpTimestamp) - first;
        out << ticks / int32_t(step) << ' ' << f.lastDatagramNs << '\n';
    }
    out << "end\n";
    WriteAll(toParent, out.str());
    ReadLine(fromParent); // until the console has stopped
    // _exit runs no destructors, so the server is stopped explicitly.
    server.Stop();
    _exit(0);
}

} // namespace

int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long RssKiB(pid_t pid)
{
    char szPath[64];
    snprintf(szPath, sizeof szPath, "/proc/%d/status", int(pid));
    std::ifstream in(szPath);
    std::string line;
    while (std::getline(in, line)) {
        // atol skips the padding after the label and stops at the unit. A process that has exited
        // but is not yet reaped has no such line and gives -1.
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    }
    return -1;
}

double CpuSeconds(const rusage& ru)
{
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank without interpolating: of 10 values, p 0.99 gives 8.91 + 0.5,
    // index 9, the largest.
    const size_t i = size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

bool EncodeNaturalScene(const StreamPlan& plan, const std::string& path)
{
    // Nothing compares the file with the plan, so plans that differ need different paths.
    if (access(path.c_str(), R_OK) == 0)
        return true;
    const int w = plan.width, h = plan.height;
    // The frame-number cells of the test picture (sim/TestPicture.h): a black band at
    // y 12..14 sixteenths, x 4..12, with a white cell for each bit set, MSB first.
    const int x0 = w * 4 / 16, x1 = w * 12 / 16, y0 = h * 12 / 16, y1 = h * 14 / 16;
    std::string graph = plan.scene + "=size=" + std::to_string(w) + "x" + std::to_string(h) +
                        ":rate=" + std::to_string(plan.fps);
    if (plan.scene == "mandelbrot")
        graph += ",noise=alls=6:allf=t+u";
    char box[160];
    snprintf(box, sizeof box, ",drawbox=x=%d:y=%d:w=%d:h=%d:color=black:t=fill", x0, y0, x1 - x0, y1 - y0);
    graph += box;
    for (int bit = 0; bit < sim::kFrameNumberBits; ++bit) {
        // Both edges are computed from the whole width, so neighbouring cells meet exactly and
        // rounding does not add up.
        const int cx0 = x0 + (x1 - x0) * bit / sim::kFrameNumberBits;
        const int cx1 = x0 + (x1 - x0) * (bit + 1) / sim::kFrameNumberBits;
        // The filter evaluates n, the frame number, for each picture. The last cell divides by 1
        // and the one before it by 2, so frame 5 (binary 101) lights the last and the third from
        // last.
        snprintf(box, sizeof box, ",drawbox=x=%d:y=%d:w=%d:h=%d:color=white:t=fill:enable='mod(floor(n/%d),2)'", cx0,
                 y0, cx1 - cx0, y1 - y0, 1 << (sim::kFrameNumberBits - 1 - bit));
        graph += box;
    }
    // Only a complete encoding gets the final name; an interrupted one would otherwise be taken as
    // finished by the access check above.
    const std::string partial = path + ".part";
    const std::string frames = std::to_string(plan.Frames());
    const std::string bitrate = std::to_string(plan.bitrate);
    const std::string gop = std::to_string(plan.gopFrames);
    // The nut format is named because ffmpeg cannot infer one from the ".part" ending.
    const char* argv[] = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          graph.c_str(), "-frames:v", frames.c_str(), "-c:v", "libx264", "-preset",
                          plan.preset.c_str(), "-b:v", bitrate.c_str(), "-maxrate", bitrate.c_str(), "-bufsize",
                          bitrate.c_str(), "-g", gop.c_str(), "-pix_fmt", "yuv420p", "-bsf:v",
                          "dump_extra=freq=keyframe", "-f", "nut", partial.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && rename(partial.c_str(), path.c_str()) == 0;
}

ServerProcess::~ServerProcess() { Finish(); }

bool ServerProcess::Start(const StreamPlan& plan, const std::string& sdpPath)
{
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
        return false;
    m_pid = fork();
    if (m_pid == 0) {
        close(up[0]);
        close(down[1]);
        ServeOneSession(plan, sdpPath, up[1], down[0]);
    }
    // The parent must drop its copy of the write end, or ReadLine would block forever after the
    // child died.
    close(up[1]);
    close(down[0]);
    m_fromServer = up[0];
    m_toServer = down[1];
    // After a "fail" the child still has to be reaped; m_pid stays set so that Finish does it.
    return m_pid > 0 && ReadLine(m_fromServer) == "ready";
}

std::map<int, int64_t> ServerProcess::ReadSentFrames()
{
    std::map<int, int64_t> sent;
    // An empty line means the server ended early; the frames read until then are returned.
    for (std::string line = ReadLine(m_fromServer); !line.empty() && line != "end"; line = ReadLine(m_fromServer)) {
        int index = 0;
        long long ns = 0;
        if (sscanf(line.c_str(), "%d %lld", &index, &ns) == 2)
            sent.emplace(index, ns);
    }
    return sent;
}

void ServerProcess::Finish()
{
    if (m_pid <= 0)
        return;
    // The child reads this line only after sending its report, so ReadSentFrames belongs before
    // Finish.
    WriteAll(m_toServer, "done\n");
    int status = 0;
    waitpid(m_pid, &status, 0);
    close(m_fromServer);
    close(m_toServer);
    m_pid = -1;
}

ReferenceDecoder::~ReferenceDecoder() { Stop(); }

bool ReferenceDecoder::Start(const std::string& sdpPath, const std::string& logPath, int videoPort)
{
    m_logPath = logPath;
    const char* argv[] = {"ffmpeg", "-hide_banner", "-nostdin", "-protocol_whitelist", "file,udp,rtp",
                          "-buffer_size", "4194304", "-i", sdpPath.c_str(), "-f", "null", "-", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // ffmpeg writes its progress to stderr, where FramesDecoded finds its count.
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (m_pid <= 0)
        return false;
    // It must listen before the first datagram leaves, or it misses the first key frame.
    for (int i = 0; i < 200 && !UdpPortBound(videoPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    m_nRssBeforeKiB = RssKiB(m_pid);
    // Checked again because the loop also ends when its 200 rounds of 25 ms, five seconds, run
    // out.
    return UdpPortBound(videoPort);
}

void ReferenceDecoder::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGINT);
    int status = 0;
    // wait4 reaps the process and returns the usage of this child alone.
    wait4(m_pid, &status, 0, &m_usage);
    m_pid = -1;
}

int ReferenceDecoder::FramesDecoded() const
{
    std::ifstream in(m_logPath);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // ffmpeg repeats its status during the run, so the last match is the newest count; it is final
    // only after Stop.
    const size_t at = text.rfind("frame=");
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + 6);
}

PrivateXServer::~PrivateXServer() { Stop(); }

bool PrivateXServer::Start(const char* szScreen)
{
    return m_server.Start({"-screen", "0", szScreen});
}

void PrivateXServer::Stop()
{
    if (m_server.Pid() > 0)
        m_server.Stop(&m_usage);
}

PrivateWayland::~PrivateWayland() { Stop(); }

bool PrivateWayland::Start(int width, int height)
{
    char szDir[] = "/tmp/window_bench-XXXXXX";
    if (!mkdtemp(szDir)) // 0700, as a runtime folder must be
        return false;
    m_runtimeDir = szDir;
    const std::string sizeW = "--width=" + std::to_string(width);
    const std::string sizeH = "--height=" + std::to_string(height);
    const std::string socket = "--socket=" + m_socket;
    m_pid = fork();
    if (m_pid == 0) {
        setenv("XDG_RUNTIME_DIR", szDir, 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman", "--idle-time=0", sizeW.c_str(),
               sizeH.c_str(), socket.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; the parent then sees the exit in its polling loop.
        _exit(127);
    }
    const std::string path = m_runtimeDir + "/" + m_socket;
    for (int i = 0; i < 400 && m_pid > 0; ++i) {
        // The socket's appearance is the sign that weston accepts clients; the wait is at most 400
        // rounds of 25 ms, ten seconds.
        if (access(path.c_str(), F_OK) == 0)
            return true;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // The process is already reaped, so Stop must not signal a pid that the system may
            // reuse.
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void PrivateWayland::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        wait4(m_pid, &status, 0, &m_usage);
        m_pid = -1;
    }
    // Separate from the process check, so the folder also goes when weston never started, and only
    // after weston has ended. The error_code form does not throw on a failed removal, which
    // matters because the destructor calls this.
    if (!m_runtimeDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_runtimeDir, ec);
        m_runtimeDir.clear();
    }
}

} // namespace benchkit
