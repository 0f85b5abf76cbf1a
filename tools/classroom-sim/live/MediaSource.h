#pragma once
// The live server's media: the test picture encoded with libx264 (yuv420p, tune
// zerolatency) and a stereo AAC tone, packetised by libavformat's RTP muxer (RFC 6184
// for H.264, RFC 3640 for AAC) and sent as one UDP datagram per RTP packet, from
// sockets the caller owns, to 127.0.0.0/8 destinations only.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace sim {

struct MediaOptions {
    int width = 640;
    int height = 360;
    int fps = 25;
    int videoBitrate = 1000000;       // bits per second
    int gopFrames = 0;                // key-frame interval; 0 = every 2 s
    std::string preset = "ultrafast"; // libx264 preset
    bool audio = true;
    int audioSampleRate = 24000;      // AAC-LC core rate (the server announces twice this)
    int toneHz = 440;
    int preEncodedFrames = 0;         // > 0: encode this many frames up front and loop them
    bool garbage = false;             // mix malformed datagrams into both streams
    bool busyPicture = false;         // textured background (see DrawTestPicture)
    // An H.264 stream in a file libavformat reads (SPS/PPS in-band before each key frame),
    // sent instead of the test picture, looped; its pictures need not be in sending order
    // (B-frames). width, height, videoBitrate and gopFrames then do not apply; fps does.
    std::string videoFile;
    int stopAfterFrames = 0;          // > 0: stop sending after this many video frames
    int maxPacketSize = 1472;         // RTP packet (= datagram) size limit
    // A real network's harm to the video datagrams, each a probability per datagram:
    // sent after the next one (never a picture's last), sent twice, not sent at all.
    double swapRate = 0;
    double duplicateRate = 0;
    double lossRate = 0;
    // Jitter on both streams: each datagram leaves jitterMeanMs ± jitterSpreadMs late
    // (uniform), so they overtake each other. A frame's lastDatagramNs is then when its
    // last datagram really left.
    int jitterMeanMs = 0;
    int jitterSpreadMs = 0;
};

// Where the media goes. The sockets are the caller's; every destination must be a
// 127.0.0.0/8 address.
struct MediaTarget {
    int videoSocket = -1;
    int audioSocket = -1;
    std::vector<sockaddr_in> video;
    std::vector<sockaddr_in> audio;
};

struct MediaStats {
    int videoFrames = 0;
    int audioFrames = 0;
    int videoDatagrams = 0;
    int audioDatagrams = 0;
    int garbageDatagrams = 0;
};

// A video frame as it left: its index in sending order, its RTP timestamp and when
// its last datagram (the one with the marker bit) was sent, in steady-clock ns.
struct SentFrame {
    uint32_t index = 0;
    uint32_t rtpTimestamp = 0;
    int64_t lastDatagramNs = 0;
    bool complete = true; // every datagram of it was sent (none lost to lossRate)
};

class MediaSource
{
public:
    explicit MediaSource(MediaOptions options = {});
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Sets up the encoders and the RTP muxers and pre-encodes if asked; false on error.
    bool Open();
    // Starts sending on a thread of its own. false when not open, already sending, or
    // a destination is not on loopback.
    bool Start(const MediaTarget& target);
    void Stop();
    bool IsRunning() const;

    // An SDP describing the streams as received on 127.0.0.1 at these ports.
    std::string Sdp(int videoPort, int audioPort) const;
    MediaStats Stats() const;
    std::vector<SentFrame> SentFrames() const;
    const MediaOptions& Options() const { return m_options; }

    struct Impl;

private:
    void Run();

    const MediaOptions m_options;
    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_wakeLock; // guards m_bStopping (with m_wake)
    std::condition_variable m_wake;
    bool m_bStopping = false;
};

} // namespace sim
