#pragma once
// The pieces of a live run that the benchmarks share: the simulated live server in a
// process of its own, ffmpeg decoding the same RTP stream as the floor, a private Xvfb,
// and the arithmetic of the report. Everything stays on loopback.

#include "tools/xvfb-display/XvfbServer.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace benchkit {

int64_t SteadyNs();
double CpuSeconds(const rusage& ru);
// The resident set of a process now (VmRSS), in KiB; -1 when unknown.
long RssKiB(pid_t pid);
// p in [0, 1]; 0 for no values.
double Percentile(std::vector<double> values, double p);

struct StreamPlan {
    int width = 1920;
    int height = 1080;
    int fps = 25;
    int bitrate = 6000000;
    int gopFrames = 50;
    std::string preset = "veryfast";
    int seconds = 10;
    int refVideoPort = 41000; // where ffmpeg listens (RTP; RTCP on the next port up)
    int refAudioPort = 41002;
    // Non-empty: this file's stream (EncodeNaturalScene) instead of the test picture.
    std::string videoFile;
    // The natural scene's lavfi source: "mandelbrot" (zooming, with sensor noise: costs
    // what camera video costs to decode) or "testsrc2" (flat areas, cheap to decode).
    std::string scene = "mandelbrot";
    int Frames() const { return seconds * fps; }
};

// A stream as an encoder box sends it: a moving textured scene (plan.scene) encoded by ffmpeg with libx264 at the
// plan's preset, size, rate, bit rate and GOP, with B-frames (the preset's), one slice
// per picture, SPS/PPS before each key frame. Each picture carries its display number
// where the test picture has its frame number (sim::ReadFrameNumber reads it). A file
// already at `path` is taken as it is (the encoding takes half a minute at 1080p).
bool EncodeNaturalScene(const StreamPlan& plan, const std::string& path);

// The simulated live server, forked before the caller starts any thread. It encodes the
// stream up front, writes the SDP for the reference decoder, serves one session and,
// once every frame has left, reports when each frame's last datagram was sent.
class ServerProcess
{
public:
    ~ServerProcess();
    // Returns once the server listens; false when it did not start.
    bool Start(const StreamPlan& plan, const std::string& sdpPath);
    // Blocks until the server has sent everything: frame number (in display order, as the
    // picture shows it) -> when its last datagram left, steady-clock ns.
    std::map<int, int64_t> ReadSentFrames();
    // Lets the server end and waits for it.
    void Finish();

private:
    pid_t m_pid = -1;
    int m_fromServer = -1;
    int m_toServer = -1;
};

// ffmpeg -i sdp -f null -: decode only. Started before the media flows.
class ReferenceDecoder
{
public:
    ~ReferenceDecoder();
    bool Start(const std::string& sdpPath, const std::string& logPath, int videoPort);
    // Ends it (SIGINT, as a user would) and collects its resource use.
    void Stop();
    int FramesDecoded() const; // from its last "frame=" line; -1 when none
    const rusage& Usage() const { return m_usage; }
    // Its resident set once it listened, before any media came (KiB).
    long RssBeforeKiB() const { return m_nRssBeforeKiB; }

private:
    pid_t m_pid = -1;
    std::string m_logPath;
    rusage m_usage{};
    long m_nRssBeforeKiB = -1;
};

// A private X server on a display free on the whole machine.
class PrivateXServer
{
public:
    ~PrivateXServer();
    bool Start(const char* szScreen = "1280x1024x24");
    const std::string& Display() const { return m_server.Display(); }
    void Stop();
    const rusage& Usage() const { return m_usage; }

private:
    xvfb::XvfbServer m_server;
    rusage m_usage{};
};

// A private Wayland compositor: weston's headless backend (pixman renderer: it reads the
// buffers as a desktop compositor does) on a socket in a runtime folder of its own.
class PrivateWayland
{
public:
    ~PrivateWayland();
    bool Start(int width, int height);
    const std::string& RuntimeDir() const { return m_runtimeDir; }
    const std::string& Socket() const { return m_socket; }
    void Stop();
    const rusage& Usage() const { return m_usage; }

private:
    pid_t m_pid = -1;
    std::string m_runtimeDir;
    std::string m_socket = "wayland-bench";
    rusage m_usage{};
};

} // namespace benchkit
