#pragma once
// Reference media for the assembler and player tests, benchmarks and fuzz seeds: a
// synthetic picture encoded with libx264 and a tone encoded with FFmpeg's AAC encoder,
// packetized by libavformat's RTP muxer into datagrams held in memory.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mediakit {

using Bytes = std::vector<uint8_t>;

struct EncodedAu {
    Bytes data; // as the encoder gave it (Annex B for H.264, raw frames for AAC)
    int64_t pts = 0;
    int64_t dts = 0;
    bool bKey = false;
};

struct CodecParamsDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

struct EncodedStream {
    std::vector<EncodedAu> aus; // in decoding order
    std::unique_ptr<AVCodecParameters, CodecParamsDeleter> params;
    AVRational timeBase{1, 25};
};

struct VideoOptions {
    int width = 320;
    int height = 240;
    int frames = 30;
    int gop = 10;
    bool bZeroLatency = false; // -tune zerolatency: no B-frames, sliced threads
    int threads = 1;           // with zerolatency: the number of slices per picture
    std::string preset = "veryfast";
    int crf = 23;
    std::string profile;    // e.g. "baseline", "main"; empty: what the preset gives
    std::string x264Params; // extra x264 options, "key=value:key=value"
};

struct AudioOptions {
    int sampleRate = 24000;
    int channels = 2;
    int frames = 40;
    int bitRate = 64000;
};

// Encodes a moving gradient with texture (yuv420p). Empty stream on failure.
EncodedStream EncodeVideo(const VideoOptions& opt);

// The player's slice tests' stream: 640 x 360 from four x264 threads, which with
// zerolatency give four slices per picture (sliced threads, no B-frames).
inline VideoOptions SlicedVideo(int frames, int gop, bool bZeroLatency, std::string x264Params = {})
{
    VideoOptions opt;
    opt.width = 640;
    opt.height = 360;
    opt.frames = frames;
    opt.gop = gop;
    opt.bZeroLatency = bZeroLatency;
    opt.threads = 4;
    opt.x264Params = std::move(x264Params);
    return opt;
}
// Encodes a 440 Hz tone, one raw AAC frame per unit.
EncodedStream EncodeAudio(const AudioOptions& opt);

struct RtpOptions {
    int firstSeq = 65500; // near the wrap, so every stream crosses 65535 -> 0
    int payloadType = 96;
    int maxDelayUs = -1;  // AVFormatContext.max_delay; 0 sends one AAC frame per datagram
    int maxPacketSize = 1472;
};

// Packetizes the stream with libavformat's "rtp" muxer; one entry per datagram
// (RTCP left out).
std::vector<Bytes> Packetize(const EncodedStream& stream, const RtpOptions& opt);

// The access unit with every NAL unit behind 00 00 00 01 and no trailing zero bytes.
Bytes WithFourByteStartCodes(const Bytes& annexB);

// A decoded picture: its planes one after the other, line by line without padding.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes planes;
};

// A decoded yuv420p frame's picture.
Picture PictureOf(const AVFrame* f);

// Decodes H.264 access units one by one (flushing at the end).
std::vector<Picture> DecodeH264(const std::vector<Bytes>& aus);

} // namespace mediakit
