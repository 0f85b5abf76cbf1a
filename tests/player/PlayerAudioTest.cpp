// Sound out: AAC from libavformat's RTP muxer, through the assembler and the player,
// into a PulseAudio null sink that this test starts (and ends by its pid).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "MediaStream.h"
#include "live/PacketData.h"
#include "player/AudioOutGain.h"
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

// ---- the teacher's volume: the gain ramps, it never jumps ------------------------------

namespace {

template <class T> std::vector<uint8_t> Constant(T sample, int nFrames, int nChannels)
{
    std::vector<uint8_t> out(size_t(nFrames) * size_t(nChannels) * sizeof(T));
    for (size_t i = 0; i < out.size() / sizeof(T); ++i)
        std::memcpy(out.data() + i * sizeof(T), &sample, sizeof(T));
    return out;
}

template <class T> double SampleAt(const std::vector<uint8_t>& pcm, size_t i)
{
    T v;
    std::memcpy(&v, pcm.data() + i * sizeof(T), sizeof(T));
    return double(v);
}

QAudioFormat Format(QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(2);
    f.setSampleFormat(sampleFormat);
    return f;
}

// A full-scale signal muted in two chunks (the sink's pieces): every step is small, the
// second chunk goes on where the first ended, and it is silent after the ramp.
template <class T> void ExpectSmoothMute(QAudioFormat::SampleFormat sampleFormat, T full, double zero)
{
    const QAudioFormat format = Format(sampleFormat);
    const int nRampFrames = kAudioRampMs * 48; // 5 ms at 48 kHz
    std::vector<uint8_t> pcm = Constant<T>(full, 3 * nRampFrames, 2);
    float gain = 1;
    const int64_t nHalf = int64_t(nRampFrames / 2 + 7) * format.bytesPerFrame(); // inside the ramp
    ApplyAudioGain(pcm.data(), nHalf, format, &gain, 0);
    EXPECT_GT(gain, 0);
    ApplyAudioGain(pcm.data() + nHalf, int64_t(pcm.size()) - nHalf, format, &gain, 0);
    EXPECT_EQ(gain, 0);
    const double amplitude = double(full) - zero;
    const size_t nSamples = pcm.size() / sizeof(T);
    double last = double(full);
    for (size_t i = 0; i < nSamples; i += 2) {
        const double v = SampleAt<T>(pcm, i);
        EXPECT_EQ(v, SampleAt<T>(pcm, i + 1)) << "both channels of a frame get the same gain";
        EXPECT_LE(std::abs(v - last), std::abs(amplitude) / (nRampFrames - 1) + 1.0) << "a jump at frame " << i / 2;
        EXPECT_LE(v - zero, last - zero + 1e-6) << "not falling at frame " << i / 2;
        last = v;
        if (i / 2 >= size_t(nRampFrames)) {
            EXPECT_EQ(v, zero) << i / 2;
        }
    }
}

} // namespace

TEST(AudioGain, MutingRampsDownOverAFewMillisecondsInEveryFormat)
{
    ExpectSmoothMute<int16_t>(QAudioFormat::Int16, 30000, 0);
    ExpectSmoothMute<int32_t>(QAudioFormat::Int32, 2000000000, 0);
    ExpectSmoothMute<float>(QAudioFormat::Float, 0.9f, 0);
    ExpectSmoothMute<uint8_t>(QAudioFormat::UInt8, 250, 128);
}

TEST(AudioGain, FullVolumeLeavesThePcmAloneAndAHalfVolumeComesUpSmoothly)
{
    const QAudioFormat format = Format(QAudioFormat::Int16);
    std::vector<uint8_t> pcm = Constant<int16_t>(-20000, 960, 2);
    const std::vector<uint8_t> before = pcm;
    float gain = 1;
    ApplyAudioGain(pcm.data(), int64_t(pcm.size()), format, &gain, 1);
    EXPECT_EQ(pcm, before);

    // From silence up to volume 50 (a quarter of the amplitude).
    const float target = AudioGainOf(AudioVolume{50, false});
    EXPECT_FLOAT_EQ(target, 0.25f);
    gain = 0;
    ApplyAudioGain(pcm.data(), int64_t(pcm.size()), format, &gain, target);
    EXPECT_EQ(gain, target);
    EXPECT_EQ(SampleAt<int16_t>(pcm, 0), std::lround(-20000 / 240.0)); // one step up, not a jump
    EXPECT_EQ(SampleAt<int16_t>(pcm, pcm.size() / 2 - 2), -5000);
}

TEST(AudioGain, TheVolumeIsOneForTheProcess)
{
    EXPECT_EQ(AudioGainOf(AudioVolume{100, false}), 1.0f);
    EXPECT_EQ(AudioGainOf(AudioVolume{100, true}), 0.0f);
    EXPECT_EQ(AudioGainOf(AudioVolume{0, false}), 0.0f);
    SetAudioVolume(AudioVolume{37, true});
    EXPECT_EQ(GetAudioVolume().nPercent, 37);
    EXPECT_TRUE(GetAudioVolume().bMuted);
    SetAudioVolume(AudioVolume{140, false});
    EXPECT_EQ(GetAudioVolume().nPercent, 100);
    EXPECT_FALSE(GetAudioVolume().bMuted);
}
