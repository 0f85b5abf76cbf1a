/*
 * Generates H.264 and AAC test media, or replays the H.264 stream of a file, and sends it as RTP
 * over UDP in real time. Open prepares the encoders and one RTP muxer per stream, and must succeed
 * before Start, which launches the sending thread. That thread picks whichever stream is due next
 * and passes its packets to the muxer, whose write callback receives finished RTP packets. Video
 * then goes through loss, swap and duplication, and both streams go through the delay line when
 * jitter is set, before reaching the sockets. Counters and the list of sent frames are shared with
 * callers under statsLock, and the stop flag is guarded by m_wakeLock.
 */
#include "live/MediaSource.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/socket.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "live/DelayLine.h"
#include "live/TestPicture.h"
#include "net/Sockets.h"

namespace sim {
namespace {

struct CodecDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Steady-clock time, so differences between frame times are not disturbed when the wall clock is
// changed.
int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A dynamic payload type such as 96 gives a second byte of 96, or 224 with the marker, both
// outside the range. Payload types 72 to 76 with the marker set would be mistaken for RTCP.
bool IsRtcp(const uint8_t* buf, int size)
{
    // RTCP packet types 200..204 sit where RTP has marker + payload type (RFC 5761).
    return size >= 2 && buf[1] >= 200 && buf[1] <= 204;
}

} // namespace

// One RTP muxer with its own AVIOContext whose write callback sends each packet.
struct RtpChannel {
    // Owned; null means closed or not opened yet.
    AVFormatContext* fmt = nullptr;
    AVStream* stream = nullptr;
    // Time base of the packets given to Mux. Kept apart from the stream's own, which
    // avformat_write_header may replace.
    AVRational codecTb{1, 1};
    // Set once the header is written; the trailer may be written only after that.
    bool bHeader = false;

    ~RtpChannel() { Close(); }

    // Also cleans up a channel whose OpenRtp failed halfway, and does nothing when called again.
    // The trailer comes first because it still writes through pb.
    void Close()
    {
        if (!fmt)
            return;
        // The trailer frees what the RTP muxer's header allocated.
        if (bHeader)
            av_write_trailer(fmt);
        if (fmt->pb) {
            // avio_context_free does not free the buffer, and avformat_free_context does not free
            // a custom pb, so both are released here.
            av_freep(&fmt->pb->buffer);
            avio_context_free(&fmt->pb);
        }
        avformat_free_context(fmt);
        fmt = nullptr;
    }
};

struct MediaSource::Impl {
    explicit Impl(const MediaOptions& o) : options(o) {}
    // Members are destroyed in reverse order, so without these explicit closes statsLock and sent
    // would be gone before the channels wrote their trailers.
    ~Impl()
    {
        // Closed while the state their write callbacks use is still there, and with
        // nowhere to send what the trailers flush.
        target = MediaTarget{};
        audioRtp.Close();
        videoRtp.Close();
    }

    // A reference to the owning MediaSource's options, which must outlive this object.
    const MediaOptions& options;
    CodecPtr video;
    // Null when audio is off; Run, Sdp and SendGarbage use that as the test for having audio.
    CodecPtr audio;
    FramePtr picture;
    FramePtr sound;
    // Scratch packet shared by file reading and both encoders; each user leaves it unreferenced
    // for the next.
    PacketPtr packet;
    RtpChannel videoRtp;
    RtpChannel audioRtp;
    // When not empty, SendVideo replays these in a loop instead of encoding.
    std::vector<PacketPtr> preEncoded;
    // Samples per channel generated so far: both the next audio pts and the phase of the tone.
    // Like videoIndex it is not reset by Start, so timestamps keep rising over a restart.
    int64_t audioSamples = 0;
    uint32_t videoIndex = 0;
    // Fixed seed, so equal options and an equal sequence of datagrams give the same impairments.
    std::mt19937 random{12345};
    // The impairments' state, the sending thread's own.
    std::vector<uint8_t> heldDatagram; // waits for the next datagram (a swap)
    bool bFrameDamaged = false;        // a datagram of the frame being sent was lost

    // Read by the write callback on the sending thread; set before it starts.
    MediaTarget target;
    // The jitter's delay line while sending with jitter (set before the sending thread
    // starts, reset after it ends).
    std::unique_ptr<DelayLine> delay;

    mutable std::mutex statsLock; // guards stats and sent
    MediaStats stats;
    std::vector<SentFrame> sent;

    // Both channels pass the same opaque pointer, so the choice of callback is what tells the
    // streams apart.
    static int WriteVideo(void* opaque, uint8_t* buf, int size) { return Send(opaque, buf, size, true); }
    static int WriteAudio(void* opaque, uint8_t* buf, int size) { return Send(opaque, buf, size, false); }

    // Runs inside av_write_frame, once per packet. It reports the full size even for a datagram
    // dropped on purpose, so the muxer sees no write error.
    static int Send(void* opaque, uint8_t* buf, int size, bool bVideo)
    {
        auto* self = static_cast<Impl*>(opaque);
        // The muxer interleaves its RTCP sender reports; the console has no RTCP port.
        if (IsRtcp(buf, size))
            return size;
        // The marker is the top bit of byte 1 and ends a video frame. The 12-byte minimum is the
        // fixed RTP header and also covers the timestamp bytes read below.
        const bool bMarker = size >= 12 && (buf[1] & 0x80);
        if (bVideo)
            self->SendImpaired(buf, size, bMarker);
        else
            self->SendDatagram(buf, size, false);
        // Locked only after the sending above, so Stats and SentFrames do not wait for a socket
        // call.
        std::lock_guard<std::mutex> guard(self->statsLock);
        if (bVideo) {
            // Counts what the muxer produced: a dropped datagram is included and a duplicate is
            // not counted twice.
            ++self->stats.videoDatagrams;
            if (bMarker) {
                SentFrame f;
                f.index = static_cast<uint32_t>(self->stats.videoFrames++);
                // Big-endian: bytes 00 01 5F 90 give 90000.
                f.rtpTimestamp = (uint32_t(buf[4]) << 24) | (buf[5] << 16) | (buf[6] << 8) | buf[7];
                // With jitter this is only the time of queueing; SentLate moves it later.
                f.lastDatagramNs = SteadyNs();
                // SendImpaired has already run, so losing the marker datagram itself also makes
                // the frame incomplete.
                f.complete = !self->bFrameDamaged;
                self->bFrameDamaged = false;
                self->sent.push_back(f);
            }
        } else {
            ++self->stats.audioDatagrams;
        }
        return size;
    }

    // The video datagrams through the impairments of the options (the sending thread's).
    void SendImpaired(const uint8_t* buf, int size, bool bMarker)
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // A rate of 0 is tested first and draws no random number, so an impairment that is off
        // does not shift the decisions of the others.
        if (options.lossRate > 0 && chance(random) < options.lossRate) {
            bFrameDamaged = true;
            return;
        }
        // One datagram is held at a time, and never a frame's last, which would otherwise have to
        // wait for the next frame.
        if (!bMarker && heldDatagram.empty() && options.swapRate > 0 && chance(random) < options.swapRate) {
            heldDatagram.assign(buf, buf + size);
            return;
        }
        SendDatagram(buf, size_t(size), true);
        if (options.duplicateRate > 0 && chance(random) < options.duplicateRate)
            SendDatagram(buf, size_t(size), true);
        // Released behind the datagram just sent: with 1 held, the order is 2, 1, 3. If 2 is lost,
        // it becomes 3, 1.
        if (!heldDatagram.empty()) {
            SendDatagram(heldDatagram.data(), heldDatagram.size(), true);
            heldDatagram.clear();
        }
    }

    void SendDatagram(const void* buf, size_t size, bool bVideo)
    {
        // With jitter, audio and garbage take this path too, and reach SendNow later through
        // SentLate.
        if (delay) {
            delay->Push(static_cast<const uint8_t*>(buf), size, bVideo);
            return;
        }
        SendNow(buf, size, bVideo);
    }

    // A video datagram that left the delay line: its frame was sent when its last
    // datagram was.
    void SentLate(const std::vector<uint8_t>& datagram, bool bVideo)
    {
        SendNow(datagram.data(), datagram.size(), bVideo);
        // Too short to hold an RTP timestamp, as some garbage datagrams are.
        if (!bVideo || datagram.size() < 12)
            return;
        const uint32_t ts = (uint32_t(datagram[4]) << 24) | (datagram[5] << 16) | (datagram[6] << 8) | datagram[7];
        const int64_t now = SteadyNs();
        std::lock_guard<std::mutex> guard(statsLock);
        // Searches from the newest frame and gives up after 16, so the cost stays bounded however
        // long the list grows.
        for (auto it = sent.rbegin(); it != sent.rend() && it - sent.rbegin() < 16; ++it)
            if (it->rtpTimestamp == ts) {
                it->lastDatagramNs = std::max(it->lastDatagramNs, now);
                break;
            }
    }

    void SendNow(const void* buf, size_t size, bool bVideo)
    {
        const int sock = bVideo ? target.videoSocket : target.audioSocket;
        if (sock < 0)
            return;
        for (const sockaddr_in& to : bVideo ? target.video : target.audio) {
            // Start has checked the targets already; this repeats the loopback rule at the point
            // of sending.
            if (!IsLoopback(to))
                continue;
            sendto(sock, buf, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }

    bool OpenVideo()
    {
        // Chosen by name because the preset and tune options below belong to this encoder.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return false;
        video.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = video.get();
        c->width = options.width;
        c->height = options.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick per frame, so a picture's pts is simply its index.
        c->time_base = AVRational{1, options.fps};
        c->framerate = AVRational{options.fps, 1};
        // Without a configured length, a keyframe comes every two seconds: 50 frames at 25 fps.
        c->gop_size = options.gopFrames > 0 ? options.gopFrames : 2 * options.fps;
        // Without B-frames packets leave in display order, with no reordering delay.
        c->max_b_frames = 0;
        c->bit_rate = options.videoBitrate;
        av_opt_set(c->priv_data, "preset", options.preset.c_str(), 0);
        // Turns off lookahead and frame delay, so a picture's packet is available right after it
        // is sent to the encoder. Private options must be set before avcodec_open2.
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        if (avcodec_open2(c, codec, nullptr) < 0)
            return false;
        picture.reset(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = options.width;
        picture->height = options.height;
        return av_frame_get_buffer(picture.get(), 0) >= 0;
    }

    bool OpenAudio()
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return false;
        audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audio.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = options.audioSampleRate;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&c->ch_layout, &stereo);
        c->bit_rate = 64000;
        c->time_base = AVRational{1, options.audioSampleRate};
        if (avcodec_open2(c, codec, nullptr) < 0)
            return false;
        sound.reset(av_frame_alloc());
        sound->format = AV_SAMPLE_FMT_FLTP;
        // frame_size is known only once the encoder is open, and av_frame_get_buffer needs it to
        // size the planes.
        sound->nb_samples = c->frame_size;
        sound->sample_rate = c->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &c->ch_layout);
        return av_frame_get_buffer(sound.get(), 0) >= 0;
    }

    // Reads every packet of options.videoFile into preEncoded, timed in frames, and opens
    // the video channel with the file's stream parameters.
    bool OpenVideoFile()
    {
        AVFormatContext* in = nullptr;
        if (avformat_open_input(&in, options.videoFile.c_str(), nullptr, nullptr) < 0)
            return false;
        // Closes the input on every return below, after the return value has been computed, so
        // codecpar is still valid while OpenRtp copies it.
        struct InputCloser {
            AVFormatContext** p;
            ~InputCloser() { avformat_close_input(p); }
        } closer{&in};
        if (avformat_find_stream_info(in, nullptr) < 0)
            return false;
        const int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0 || in->streams[index]->codecpar->codec_id != AV_CODEC_ID_H264)
            return false;
        const AVRational frameTb{1, options.fps};
        const AVRational fileTb = in->streams[index]->time_base;
        while (av_read_frame(in, packet.get()) >= 0) {
            if (packet->stream_index == index) {
                // With a file time base of 1/12800 and 25 fps, pts 1024 becomes frame 2.
                av_packet_rescale_ts(packet.get(), fileTb, frameTb);
                // The clone holds its own reference to the data, so it survives the unref below.
                preEncoded.emplace_back(av_packet_clone(packet.get()));
            }
            av_packet_unref(packet.get());
        }
        return !preEncoded.empty() && OpenRtp(videoRtp, in->streams[index]->codecpar, frameTb, true);
    }

    // Describes the stream from an opened encoder; the temporary parameters are freed on success
    // and failure alike.
    bool OpenRtp(RtpChannel& ch, AVCodecContext* codec, bool bVideo)
    {
        AVCodecParameters* par = avcodec_parameters_alloc();
        const bool bOk = par && avcodec_parameters_from_context(par, codec) >= 0 &&
                         OpenRtp(ch, par, codec->time_base, bVideo);
        avcodec_parameters_free(&par);
        return bOk;
    }

    bool OpenRtp(RtpChannel& ch, const AVCodecParameters* par, AVRational tb, bool bVideo)
    {
        ch.codecTb = tb;
        if (avformat_alloc_output_context2(&ch.fmt, nullptr, "rtp", nullptr) < 0)
            return false;
        ch.stream = avformat_new_stream(ch.fmt, nullptr);
        if (!ch.stream || avcodec_parameters_copy(ch.stream->codecpar, par) < 0)
            return false;
        ch.stream->time_base = tb;
        const int size = options.maxPacketSize;
        // The buffer is as large as one datagram, and max_packet_size below tells the muxer to
        // keep each RTP packet within it.
        auto* buffer = static_cast<uint8_t*>(av_malloc(size));
        // The callback keeps this address, so the Impl must stay where it is while the channel is
        // open.
        ch.fmt->pb = avio_alloc_context(buffer, size, 1, this, nullptr, bVideo ? WriteVideo : WriteAudio, nullptr);
        if (!ch.fmt->pb) {
            // On failure the buffer still belongs to the caller.
            av_free(buffer);
            return false;
        }
        ch.fmt->pb->max_packet_size = size;
        ch.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        // One AAC frame per RTP packet.
        ch.fmt->max_delay = 0;
        ch.bHeader = avformat_write_header(ch.fmt, nullptr) >= 0;
        return ch.bHeader;
    }

    // Encodes the next picture; its packets go to `out` (or to the muxer when null).
    bool EncodePicture(uint32_t index, const std::string& clock, std::vector<PacketPtr>* out)
    {
        // The encoder may still hold a reference to the previous picture; this gives the frame its
        // own buffer before drawing.
        if (av_frame_make_writable(picture.get()) < 0)
            return false;
        DrawTestPicture(picture.get(), index, clock, options.busyPicture);
        picture->pts = index;
        if (avcodec_send_frame(video.get(), picture.get()) < 0)
            return false;
        while (avcodec_receive_packet(video.get(), packet.get()) == 0) {
            if (out) {
                out->emplace_back(av_packet_clone(packet.get()));
                av_packet_unref(packet.get());
            } else {
                Mux(videoRtp, packet.get());
            }
        }
        return true;
    }

    // Consumes the packet: its timestamps are rewritten and its data released, so callers that
    // need it again pass a clone.
    void Mux(RtpChannel& ch, AVPacket* pkt)
    {
        // For example, frame 25 at 25 fps becomes 90000 on the 90 kHz RTP video clock.
        av_packet_rescale_ts(pkt, ch.codecTb, ch.stream->time_base);
        // Each channel has a single stream, while a packet from a file may carry another index.
        pkt->stream_index = 0;
        av_write_frame(ch.fmt, pkt);
        av_packet_unref(pkt);
    }

    void SendVideo()
    {
        const uint32_t n = videoIndex++;
        if (!preEncoded.empty()) {
            const auto count = static_cast<uint32_t>(preEncoded.size());
            // Cloned because Mux changes and releases its packet, and the stored one is needed on
            // the next lap.
            PacketPtr pkt(av_packet_clone(preEncoded[n % count].get()));
            // Keeps timestamps rising over laps: with 50 packets, n = 120 replays packet 20 with
            // offset 100, giving pts 120.
            const int64_t offset = int64_t(n / count) * count;
            pkt->pts += offset;
            pkt->dts += offset;
            Mux(videoRtp, pkt.get());
        } else {
            EncodePicture(n, WallClock(), nullptr);
        }
        // After frames 5, 15, 25 and so on.
        if (options.garbage && n % 10 == 5)
            SendGarbage();
    }

    void SendAudio()
    {
        AVFrame* f = sound.get();
        if (av_frame_make_writable(f) < 0)
            return;
        // Radians per sample: 1000 Hz at 24000 samples per second gives a cycle of 24 samples.
        const double step = 2.0 * M_PI * options.toneHz / options.audioSampleRate;
        for (int i = 0; i < f->nb_samples; ++i) {
            // The phase comes from the running sample number, so the tone has no jump between
            // frames.
            const float v = 0.2f * static_cast<float>(std::sin(step * double(audioSamples + i)));
            reinterpret_cast<float*>(f->data[0])[i] = v;
            reinterpret_cast<float*>(f->data[1])[i] = v;
        }
        f->pts = audioSamples;
        // Advanced before encoding, so a failed frame leaves a gap in the timestamps rather than
        // shifting later audio.
        audioSamples += f->nb_samples;
        if (avcodec_send_frame(audio.get(), f) < 0)
            return;
        while (avcodec_receive_packet(audio.get(), packet.get()) == 0) {
            Mux(audioRtp, packet.get());
            // Locked after Mux, never around it: Mux calls Send, which takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> guard(statsLock);
            ++stats.audioFrames;
        }
    }

    // Datagrams a receiver must survive: not RTP, empty, too long for its buffer, too
    // short for the RTP header, and headers whose CSRC list runs past the end.
    void SendGarbage()
    {
        std::vector<std::vector<uint8_t>> junk;
        std::vector<uint8_t> noise(200);
        for (auto& b : noise)
            b = static_cast<uint8_t>(random());
        // The top two bits hold the RTP version, which is 2 in real packets.
        noise[0] &= 0x3F; // version 0
        junk.push_back(noise);
        junk.push_back({});
        junk.push_back(std::vector<uint8_t>(4000, 0x80));
        // Starts like a valid header with payload type 96 but ends inside the timestamp.
        junk.push_back({0x80, 0x60, 0x00, 0x01, 0x00, 0x00});
        // A complete 12-byte header with no payload.
        junk.push_back({0x80, 0x60, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02});
        std::vector<uint8_t> csrc(40, 0);
        csrc[0] = 0x8F; // 15 CSRCs: a 72-byte header in a 40-byte datagram
        csrc[12] = 0x41;
        junk.push_back(csrc);
        for (const auto& d : junk) {
            // Goes around SendImpaired, so garbage is never dropped or swapped and leaves the
            // damage flag of real frames alone.
            SendDatagram(d.data(), d.size(), true);
            if (audio)
                SendDatagram(d.data(), d.size(), false);
        }
        std::lock_guard<std::mutex> guard(statsLock);
        // Six datagrams per call, or twelve with audio.
        stats.garbageDatagrams += static_cast<int>(junk.size()) * (audio ? 2 : 1);
    }

    static std::string WallClock()
    {
        time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char text[16];
        snprintf(text, sizeof(text), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        return text;
    }
};

MediaSource::MediaSource(MediaOptions options) : m_options(std::move(options)) {}

// The thread must be joined before the members it uses are destroyed.
MediaSource::~MediaSource()
{
    Stop();
}

// Builds into a local object and publishes it only when complete, so a failed Open leaves nothing
// behind and can be tried again. Once open, it returns true without doing anything.
bool MediaSource::Open()
{
    if (m_impl)
        return true;
    auto impl = std::make_unique<Impl>(m_options);
    impl->packet.reset(av_packet_alloc());
    if (!m_options.videoFile.empty()) {
        if (!impl->OpenVideoFile())
            return false;
    } else if (!impl->OpenVideo() || !impl->OpenRtp(impl->videoRtp, impl->video.get(), true)) {
        return false;
    }
    if (m_options.audio && (!impl->OpenAudio() || !impl->OpenRtp(impl->audioRtp, impl->audio.get(), false)))
        return false;
    if (!m_options.audio)
        impl->audio.reset();
    // Pre-encoded pictures show media time instead of wall time: picture 100 at 25 fps reads
    // 00:00:04.
    for (int i = 0; m_options.videoFile.empty() && i < m_options.preEncodedFrames; ++i) {
        char clock[16];
        const int s = i / m_options.fps;
        snprintf(clock, sizeof(clock), "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        if (!impl->EncodePicture(static_cast<uint32_t>(i), clock, &impl->preEncoded))
            return false;
    }
    m_impl = std::move(impl);
    return true;
}

bool MediaSource::Start(const MediaTarget& target)
{
    if (!m_impl || m_bRunning)
        return false;
    // Every address is checked before any state changes, so one bad target refuses the whole
    // start.
    for (const auto* list : {&target.video, &target.audio})
        for (const sockaddr_in& to : *list)
            if (!IsLoopback(to)) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &to.sin_addr, text, sizeof(text));
                fprintf(stderr, "classroom-sim live: refusing to send media to %s (not loopback)\n", text);
                return false;
            }
    // Assigning to a thread that is still joinable would terminate the program.
    if (m_thread.joinable())
        m_thread.join(); // a sender that ended by itself (stopAfterFrames)
    m_impl->target = target;
    if (m_options.jitterMeanMs > 0 || m_options.jitterSpreadMs > 0) {
        Impl* impl = m_impl.get();
        impl->delay = std::make_unique<DelayLine>(
            m_options.jitterMeanMs, m_options.jitterSpreadMs,
            [impl](const std::vector<uint8_t>& datagram, bool bVideo) { impl->SentLate(datagram, bVideo); });
    }
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        // Cleared before the thread starts, or Run would see the previous stop and leave at once.
        m_bStopping = false;
    }
    // Set before the thread exists; set afterwards, it could overwrite the false of a run that had
    // already ended.
    m_bRunning = true;
    m_thread = std::thread(&MediaSource::Run, this);
    return true;
}

// May be called repeatedly or without a Start.
void MediaSource::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        // Changed under the lock so that the waiting thread cannot miss it between testing the
        // flag and going to sleep.
        m_bStopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, when the sending thread can no longer push into the delay line.
    if (m_impl && m_impl->delay) {
        m_impl->delay->Stop();
        m_impl->delay.reset();
    }
    m_bRunning = false;
}

bool MediaSource::IsRunning() const
{
    return m_bRunning;
}

// Every deadline is computed from the start time and a frame count, so lateness does not add up:
// an overdue frame is sent at once until the schedule is caught up.
void MediaSource::Run()
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto frameTime = std::chrono::nanoseconds(1000000000LL / m_options.fps);
    const int samplesPerFrame = m_impl->audio ? m_impl->audio->frame_size : 0;
    int64_t videoFrames = 0;
    int64_t audioFrames = 0;
    for (;;) {
        const auto nextVideo = start + videoFrames * frameTime;
        auto next = nextVideo;
        bool bAudio = false;
        if (samplesPerFrame > 0) {
            // Multiplies before dividing to keep precision: audio frame 3 of 1024 samples at 24000
            // Hz is due at 128 ms.
            const auto nextAudio = start + std::chrono::nanoseconds(audioFrames * samplesPerFrame * 1000000000LL /
                                                                    m_options.audioSampleRate);
            // On a tie, as at the very start, video goes first.
            if (nextAudio < nextVideo) {
                next = nextAudio;
                bAudio = true;
            }
        }
        {
            std::unique_lock<std::mutex> lock(m_wakeLock);
            // True means a stop was requested; false means the deadline was reached.
            if (m_wake.wait_until(lock, next, [this] { return m_bStopping; }))
                break;
        }
        if (bAudio) {
            m_impl->SendAudio();
            ++audioFrames;
        } else {
            // Tested when the next picture falls due, so audio due before then is still sent: 50
            // frames at 25 fps end both streams at 2 s.
            if (m_options.stopAfterFrames > 0 && videoFrames >= m_options.stopAfterFrames)
                break;
            m_impl->SendVideo();
            ++videoFrames;
        }
    }
    // The thread stays joinable after ending by itself; the next Start or Stop joins it.
    m_bRunning = false;
}

// Needs Open but not Start, and returns an empty string on failure.
std::string MediaSource::Sdp(int videoPort, int audioPort) const
{
    if (!m_impl)
        return std::string();
    AVFormatContext* ctx[2] = {m_impl->videoRtp.fmt, m_impl->audioRtp.fmt};
    const int n = m_impl->audio ? 2 : 1;
    const int ports[2] = {videoPort, audioPort};
    for (int i = 0; i < n; ++i) {
        char url[64];
        snprintf(url, sizeof(url), "rtp://127.0.0.1:%d", ports[i]);
        // av_sdp_create takes address and port from the url. It is allocated with av_strdup
        // because avformat_free_context will free it.
        av_freep(&ctx[i]->url);
        ctx[i]->url = av_strdup(url);
    }
    char sdp[4096] = {};
    if (av_sdp_create(ctx, n, sdp, sizeof(sdp)) < 0)
        return std::string();
    return sdp;
}

MediaStats MediaSource::Stats() const
{
    if (!m_impl)
        return {};
    std::lock_guard<std::mutex> guard(m_impl->statsLock);
    return m_impl->stats;
}

// A snapshot: with jitter, lastDatagramNs of the newest frames may still move later after it is
// taken.
std::vector<SentFrame> MediaSource::SentFrames() const
{
    if (!m_impl)
        return {};
    std::lock_guard<std::mutex> guard(m_impl->statsLock);
    return m_impl->sent;
}

} // namespace sim
