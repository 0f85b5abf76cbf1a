/*
 * Produces synthetic H.264 and AAC streams in memory, cuts them into RTP datagrams and decodes
 * H.264 units back into raw pictures. The two encode functions open an encoder, push generated
 * frames through one shared send-and-collect helper, flush it, and then store the codec parameters
 * and time base beside the units. Packetize reads those parameters and that time base as well as
 * the units, so it needs a stream whose encoder did open. FFmpeg objects are held by owning
 * pointers, except the muxer context, which Packetize frees by hand.
 */
#include "MediaStream.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace mediakit {
namespace {

// FFmpeg's free functions take the address of a pointer and null it; here that is only the
// deleter's own copy, which is enough because unique_ptr drops its pointer itself.
struct CodecCtxDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecCtx = std::unique_ptr<AVCodecContext, CodecCtxDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// Mixes the bits so that neighbouring inputs give unrelated values. Unsigned arithmetic wraps, so
// the same input gives the same texture on every run.
uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

// Fills all three planes from the frame number alone, so repeated runs encode the same pictures.
// The height must exceed a sixth of the width, or the modulo for sy has no positive divisor. At
// 320 x 240 the square is 53 wide, and frame 39 puts it at x = 273 % 267 = 6, y = 117.
void DrawPicture(AVFrame* f, int n)
{
    const int w = f->width;
    const int h = f->height;
    const int sq = w / 6;
    const int sx = (n * 7) % (w - sq);
    const int sy = (n * 3) % (h - sq);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            int v = (x + 2 * y + 3 * n) & 0xFF;
            // Halving gives 0 to 127, so with the offset and up to 15 of noise the result is 40 to
            // 182: it fits a byte and stays darker than the square's 230.
            v = v / 2 + 40 + int(Hash(uint32_t(x * 7919 + y * 104729 + n)) & 15);
            if (x >= sx && x < sx + sq && y >= sy && y < sy + sq)
                v = 230;
            row[x] = uint8_t(v);
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(64 + (x + n) % 128);
            f->data[2][y * f->linesize[2] + x] = uint8_t(192 - (y + n) % 128);
        }
    }
}

// Sends one frame (or the flush) and collects every packet that comes out.
void Drain(AVCodecContext* ctx, const AVFrame* frame, EncodedStream* out)
{
    if (avcodec_send_frame(ctx, frame) < 0)
        return;
    Packet pkt(av_packet_alloc());
    // Ends when the encoder wants more input or, after the flush, has nothing left. One frame may
    // yield no packet at all, because the encoder can hold pictures back.
    while (avcodec_receive_packet(ctx, pkt.get()) == 0) {
        EncodedAu au;
        // The bytes are copied because the unref below gives up the packet's buffer before the
        // next round.
        au.data.assign(pkt->data, pkt->data + pkt->size);
        au.pts = pkt->pts;
        au.dts = pkt->dts;
        au.bKey = pkt->flags & AV_PKT_FLAG_KEY;
        out->aus.push_back(std::move(au));
        av_packet_unref(pkt.get());
    }
}

void FinishParams(AVCodecContext* ctx, EncodedStream* out)
{
    // Must follow avcodec_open2, which fills in values such as the extradata.
    out->params.reset(avcodec_parameters_alloc());
    avcodec_parameters_from_context(out->params.get(), ctx);
    out->timeBase = ctx->time_base;
}

} // namespace

// Both early returns leave aus empty and params null, which is how a caller recognises failure.
EncodedStream EncodeVideo(const VideoOptions& opt)
{
    av_log_set_level(AV_LOG_ERROR); // libx264's statistics would bury the test output
    EncodedStream out;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return out;
    CodecCtx ctx(avcodec_alloc_context3(codec));
    ctx->width = opt.width;
    ctx->height = opt.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so the frame number serves directly as pts.
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    ctx->gop_size = opt.gop;
    ctx->thread_count = opt.threads;
    // The encoder's private options take effect when it is opened, so they are all set before
    // avcodec_open2.
    av_opt_set(ctx->priv_data, "preset", opt.preset.c_str(), 0);
    av_opt_set_int(ctx->priv_data, "crf", opt.crf, 0);
    if (opt.bZeroLatency)
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (!opt.profile.empty())
        av_opt_set(ctx->priv_data, "profile", opt.profile.c_str(), 0);
    if (!opt.x264Params.empty())
        av_opt_set(ctx->priv_data, "x264-params", opt.x264Params.c_str(), 0);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return out;

    Frame frame(av_frame_alloc());
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    av_frame_get_buffer(frame.get(), 0);
    for (int n = 0; n < opt.frames; ++n) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a fresh one in that case, so drawing can't alter a queued picture.
        av_frame_make_writable(frame.get());
        DrawPicture(frame.get(), n);
        frame->pts = n;
        Drain(ctx.get(), frame.get(), &out);
    }
    Drain(ctx.get(), nullptr, &out);
    FinishParams(ctx.get(), &out);
    return out;
}

EncodedStream EncodeAudio(const AudioOptions& opt)
{
    EncodedStream out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return out;
    CodecCtx ctx(avcodec_alloc_context3(codec));
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = opt.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, opt.channels);
    ctx->bit_rate = opt.bitRate;
    // One tick is one sample, so pts is the number of samples sent before the frame: 0, 1024, 2048
    // for frames of 1024 samples.
    ctx->time_base = {1, opt.sampleRate};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return out;

    Frame frame(av_frame_alloc());
    frame->format = ctx->sample_fmt;
    // The encoder sets frame_size on opening, so the frame can't be sized earlier.
    frame->nb_samples = ctx->frame_size;
    frame->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    int64_t t = 0;
    for (int n = 0; n < opt.frames; ++n) {
        av_frame_make_writable(frame.get());
        for (int c = 0; c < opt.channels; ++c) {
            // The sample format is planar: each channel has its own array of floats.
            auto* p = reinterpret_cast<float*>(frame->data[c]);
            // Counting from t carries the phase over frame borders, so the tone has no jumps
            // there. Adding c shifts each channel by one radian, which keeps the channels
            // distinguishable.
            for (int i = 0; i < frame->nb_samples; ++i)
                p[i] = 0.4f * std::sin(2.0 * M_PI * 440.0 * double(t + i) / opt.sampleRate + c);
        }
        frame->pts = t;
        t += frame->nb_samples;
        Drain(ctx.get(), frame.get(), &out);
    }
    Drain(ctx.get(), nullptr, &out);
    FinishParams(ctx.get(), &out);
    return out;
}

namespace {

// Write callback of the muxer's output; opaque is Packetize's vector. It reports dropped RTCP as
// written too, so the muxer sees no error. The second byte holds marker and payload type: type 96
// gives 96 or 224 and is kept, while types 72 to 76 with the marker would look like RTCP.
int CaptureDatagram(void* opaque, uint8_t* buf, int size)
{
    auto* out = static_cast<std::vector<Bytes>*>(opaque);
    // RTCP (payload types 200-204) shares the output; the media tests want RTP only.
    if (size >= 2 && buf[1] >= 200 && buf[1] <= 204)
        return size;
    out->emplace_back(buf, buf + size);
    return size;
}

} // namespace

std::vector<Bytes> Packetize(const EncodedStream& stream, const RtpOptions& opt)
{
    std::vector<Bytes> out;
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "rtp", nullptr) < 0)
        return out;
    AVStream* st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_copy(st->codecpar, stream.params.get());
    st->time_base = stream.timeBase;

    constexpr int kIoSize = 65536;
    auto* ioBuf = static_cast<uint8_t*>(av_malloc(kIoSize));
    oc->pb = avio_alloc_context(ioBuf, kIoSize, 1, &out, nullptr, CaptureDatagram, nullptr);
    // Set before the header is written, because the muxer takes its payload size from it. The
    // muxer flushes after each packet, so one callback is one datagram.
    oc->pb->max_packet_size = opt.maxPacketSize;
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (opt.maxDelayUs >= 0)
        oc->max_delay = opt.maxDelayUs;

    AVDictionary* dict = nullptr;
    av_dict_set_int(&dict, "seq", opt.firstSeq, 0);
    av_dict_set_int(&dict, "payload_type", opt.payloadType, 0);
    av_dict_set_int(&dict, "ssrc", 0x1234abcd, 0);
    av_dict_set(&dict, "rtpflags", "skip_rtcp", 0);
    // Options the muxer recognises are taken out of dict and the rest stay in it, so it is freed
    // whether or not this succeeds.
    const int rc = avformat_write_header(oc, &dict);
    av_dict_free(&dict);
    if (rc >= 0) {
        Packet pkt(av_packet_alloc());
        for (const EncodedAu& au : stream.aus) {
            av_new_packet(pkt.get(), int(au.data.size()));
            std::memcpy(pkt->data, au.data.data(), au.data.size());
            pkt->pts = au.pts;
            pkt->dts = au.dts;
            pkt->stream_index = 0;
            // Writing the header may have replaced the stream's time base. For video the RTP muxer
            // uses 1/90000, so pts 1 in 1/25 becomes 3600.
            av_packet_rescale_ts(pkt.get(), stream.timeBase, st->time_base);
            // This call leaves the packet with the caller, hence the unref after it.
            av_write_frame(oc, pkt.get());
            av_packet_unref(pkt.get());
        }
        av_write_trailer(oc);
    }
    av_freep(&oc->pb->buffer); // the context does not own its buffer
    avio_context_free(&oc->pb);
    avformat_free_context(oc);
    return out;
}

// Accepts three- and four-byte start codes mixed and drops anything before the first; input
// without one gives an empty result. For 00 00 01 67 AA 00 00 00 01 68 the second code is found at
// index 6, the zero at index 5 is trimmed, and the units are 67 AA and 68.
Bytes WithFourByteStartCodes(const Bytes& in)
{
    Bytes out;
    const size_t n = in.size();
    size_t i = 0;
    auto isStart = [&](size_t p) { return p + 3 <= n && in[p] == 0 && in[p + 1] == 0 && in[p + 2] == 1; };
    while (i < n && !isStart(i))
        ++i;
    while (i < n) {
        i += 3;
        size_t j = i;
        while (j < n && !isStart(j))
            ++j;
        size_t end = j;
        // Also removes the extra zero of a following four-byte start code. A NAL unit's own last
        // byte is not zero, so no payload is lost.
        while (end > i && in[end - 1] == 0)
            --end;
        static const uint8_t sc[4] = {0, 0, 0, 1};
        out.insert(out.end(), sc, sc + 4);
        out.insert(out.end(), in.begin() + long(i), in.begin() + long(end));
        i = j;
    }
    return out;
}

namespace {

void CollectPictures(AVCodecContext* ctx, AVFrame* f, std::vector<Picture>* out)
{
    while (avcodec_receive_frame(ctx, f) == 0) {
        out->push_back(PictureOf(f));
        av_frame_unref(f);
    }
}

} // namespace

// Copies row by row because linesize can include padding, which would make equal pictures compare
// unequal. Chroma sizes round up: a 5 x 5 picture has 3 x 3 chroma planes.
Picture PictureOf(const AVFrame* f)
{
    Picture p;
    p.width = f->width;
    p.height = f->height;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (f->width + 1) / 2 : f->width;
        const int h = plane ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = f->data[plane] + y * f->linesize[plane];
            p.planes.insert(p.planes.end(), row, row + w);
        }
    }
    return p;
}

std::vector<Picture> DecodeH264(const std::vector<Bytes>& aus)
{
    std::vector<Picture> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    CodecCtx ctx(avcodec_alloc_context3(codec));
    // Frame threading would delay the output by further pictures.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return out;
    Frame f(av_frame_alloc());
    Packet pkt(av_packet_alloc());
    for (const Bytes& au : aus) {
        // Allocates the zeroed padding after the data that FFmpeg's decoders may read into.
        av_new_packet(pkt.get(), int(au.size()));
        std::memcpy(pkt->data, au.data(), au.size());
        avcodec_send_packet(ctx.get(), pkt.get());
        av_packet_unref(pkt.get());
        CollectPictures(ctx.get(), f.get(), &out);
    }
    // A null packet starts draining, which releases pictures still held for reordering.
    avcodec_send_packet(ctx.get(), nullptr);
    CollectPictures(ctx.get(), f.get(), &out);
    return out;
}

} // namespace mediakit
