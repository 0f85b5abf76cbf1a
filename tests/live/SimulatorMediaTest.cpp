// The simulated live server's media and its loopback rule, on ports of its own.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "live/LiveServer.h"
#include "live/MediaSource.h"

namespace {

using namespace std::chrono_literals;

struct UdpSocket {
    int fd = -1;
    int port = 0;
    UdpSocket()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        int big = 4 * 1024 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    }
    ~UdpSocket() { close(fd); }
    static sockaddr_in Loopback(int port, const char* host = "127.0.0.1")
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host, &addr.sin_addr);
        return addr;
    }
};

std::vector<std::vector<uint8_t>> Drain(int fd, std::chrono::milliseconds quiet)
{
    std::vector<std::vector<uint8_t>> out;
    uint8_t buf[65536];
    pollfd pfd{fd, POLLIN, 0};
    while (poll(&pfd, 1, static_cast<int>(quiet.count())) > 0) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n >= 0)
            out.emplace_back(buf, buf + n);
    }
    return out;
}

} // namespace

TEST(SimulatedMedia, RefusesDestinationsOffLoopback)
{
    av_log_set_level(AV_LOG_ERROR);
    sim::MediaOptions options;
    options.width = 160;
    options.height = 96;
    sim::MediaSource source(options);
    ASSERT_TRUE(source.Open());
    UdpSocket out;
    sim::MediaTarget target;
    target.videoSocket = out.fd;
    target.audioSocket = out.fd;
    target.video.push_back(UdpSocket::Loopback(9, "127.0.0.1"));
    target.audio.push_back(UdpSocket::Loopback(9, "192.168.1.10"));
    EXPECT_FALSE(source.Start(target));
    EXPECT_FALSE(source.IsRunning());

    sim::LiveServerOptions server;
    server.host = "0.0.0.0";
    EXPECT_FALSE(sim::LiveServer(server).Start());
}

// What the console's assembler relies on: RTP version 2, datagrams of at most 1472
// bytes, the marker on the last packet of each access unit, and one AAC frame per
// audio datagram behind a 4-byte AU header section (RFC 3640).
TEST(SimulatedMedia, SendsRtpTheAssemblerCanTake)
{
    av_log_set_level(AV_LOG_ERROR);
    sim::MediaOptions options;
    options.width = 320;
    options.height = 192;
    options.audioSampleRate = 24000;
    sim::MediaSource source(options);
    ASSERT_TRUE(source.Open());
    UdpSocket from, video, audio;
    sim::MediaTarget target;
    target.videoSocket = from.fd;
    target.audioSocket = from.fd;
    target.video.push_back(UdpSocket::Loopback(video.port));
    target.audio.push_back(UdpSocket::Loopback(audio.port));
    ASSERT_TRUE(source.Start(target));
    // Until enough has left, however slowly a loaded machine encodes.
    const auto enough = [&] {
        const sim::MediaStats sent = source.Stats();
        return sent.videoFrames >= 10 && sent.audioFrames >= 6;
    };
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         !enough() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    source.Stop();

    const auto videoPackets = Drain(video.fd, 100ms);
    const auto audioPackets = Drain(audio.fd, 100ms);
    const sim::MediaStats stats = source.Stats();
    ASSERT_GE(stats.videoFrames, 10);
    int markers = 0;
    for (const auto& p : videoPackets) {
        ASSERT_GE(p.size(), 13u);
        EXPECT_LE(p.size(), 1472u);
        EXPECT_EQ(p[0] >> 6, 2);
        markers += (p[1] & 0x80) != 0;
    }
    EXPECT_EQ(markers, stats.videoFrames);
    ASSERT_GE(audioPackets.size(), 5u);
    for (const auto& p : audioPackets) {
        ASSERT_GE(p.size(), 16u);
        // AU-headers-length 16 bits: exactly one AU header.
        EXPECT_EQ((p[12] << 8) | p[13], 16);
    }
    // At most the frame the muxer still holds has not left.
    EXPECT_GE(static_cast<int>(audioPackets.size()), stats.audioFrames - 1);
}
