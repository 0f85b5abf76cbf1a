// Sound out: AAC from libavformat's RTP muxer, through the assembler and the player,
// into a PulseAudio null sink that this test starts (and ends by its pid).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "MediaStream.h"
#include "live/PacketData.h"
#include "player/PlayerStats.h"
#include "player/SmartPlayer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A private PulseAudio server with a null sink, under its own XDG_RUNTIME_DIR.
class PulseServer
{
public:
    PulseServer()
    {
        char dirTemplate[] = "/tmp/lumadesk-pulse-XXXXXX";
        if (!mkdtemp(dirTemplate))
            return;
        m_dir = dirTemplate;
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + m_dir + "/pulse/native").c_str(), 1);
        const char* argv[] = {"pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1", "--use-pid-file=yes",
                              "-L", "module-null-sink", "-L", "module-native-protocol-unix", nullptr};
        pid_t launcher = 0;
        if (posix_spawnp(&launcher, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return;
        int status = 0;
        waitpid(launcher, &status, 0); // the daemon forks away; its pid is in the pid file
        for (int i = 0; i < 100 && !m_pid; ++i) {
            std::ifstream pidFile(m_dir + "/pulse/pid");
            pidFile >> m_pid;
            if (!m_pid || !fs::exists(m_dir + "/pulse/native")) {
                m_pid = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~PulseServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            for (int i = 0; i < 100 && kill(m_pid, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (kill(m_pid, 0) == 0)
                kill(m_pid, SIGKILL);
        }
        if (!m_dir.empty()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
        }
    }
    bool Running() const { return m_pid > 0; }

private:
    std::string m_dir;
    pid_t m_pid = 0;
};

} // namespace

TEST(PlayerAudio, FramesFromTheAssemblerArePlayedAtTheOutputRate)
{
    PulseServer pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "pulseaudio could not be started";
    int argc = 1;
    char name[] = "player_audio_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Smart_SysInit();

    mediakit::AudioOptions opt;
    opt.frames = 12;
    const auto stream = mediakit::EncodeAudio(opt);
    mediakit::RtpOptions rtp;
    rtp.maxDelayUs = 0;
    auto datagrams = mediakit::Packetize(stream, rtp);
    ASSERT_GE(datagrams.size(), 10u);
    datagrams.resize(10); // 10 x 1024 samples at 24 kHz: under the half-second ring

    const int h = Smart_Init();
    CPacketData packet;
    packet.nSampleRate = 48000;
    for (auto& d : datagrams) {
        ASSERT_EQ(packet.PacketData(d.data(), int(d.size()), 1), 1);
        Smart_SetAudioData(h, packet.pAudioBuf.get(), packet.nAudioLen, 48000);
        packet.nAudioLen = 0;
    }
    ASSERT_EQ(Smart_WaitIdle(h, 10000), 0);

    SmartPlayerStats s;
    Smart_GetStats(h, &s);
    ASSERT_EQ(s.nAudioState, 1);
    EXPECT_EQ(s.nAudioFramesDecoded, 10);
    // Played at the sink's rate (48 kHz stereo 16-bit when it takes that): 10 frames of
    // 1024 samples at 24 kHz are 0.427 s, whatever rate the caller named.
    const double expected = 10 * 1024 / 24000.0 * 48000 * 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        Smart_GetStats(h, &s);
        if (s.nAudioBytesPlayed >= 0.95 * expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(double(s.nAudioBytesPlayed), 0.95 * expected);
    EXPECT_LE(double(s.nAudioBytesPlayed), 1.01 * expected);
    Smart_UnInit(h);
}
