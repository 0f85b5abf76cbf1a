// The assembler against an independent packetizer: libavformat's RTP muxer. The access
// units that come out must be the encoder's own, byte for byte, and decode to the same
// pictures; the AAC frames must be the encoder's behind a correct ADTS header.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "MediaStream.h"
#include "live/PacketData.h"

using namespace mediakit;

namespace {

struct Assembled {
    std::vector<Bytes> frames;
    int sizeWidth = 0;
};

Assembled AssembleVideo(std::vector<Bytes> datagrams)
{
    CPacketData p;
    Assembled out;
    for (Bytes& d : datagrams) {
        if (p.PacketData(d.data(), int(d.size()), 0) && p.nVideoLen > 0) {
            out.frames.emplace_back(p.pVideoBuf.get(), p.pVideoBuf.get() + p.nVideoLen);
            p.nVideoLen = 0;
        }
    }
    out.sizeWidth = p.nWidth;
    return out;
}

std::vector<Bytes> ExpectedAus(const EncodedStream& s)
{
    std::vector<Bytes> out;
    for (const EncodedAu& au : s.aus)
        out.push_back(WithFourByteStartCodes(au.data));
    return out;
}

int NalCount(const Bytes& au, int type)
{
    int n = 0;
    for (size_t i = 0; i + 4 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1 && (au[i + 4] & 0x1F) == type)
            ++n;
    }
    return n;
}

uint32_t Timestamp(const Bytes& d) { return (uint32_t(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7]; }

void ExpectSamePictures(const std::vector<Bytes>& got, const std::vector<Bytes>& want)
{
    const auto a = DecodeH264(got);
    const auto b = DecodeH264(want);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].width, b[i].width);
        EXPECT_TRUE(a[i].planes == b[i].planes) << "picture " << i;
    }
}

} // namespace

class VideoRoundTrip : public ::testing::TestWithParam<bool>
{
};

TEST_P(VideoRoundTrip, AccessUnitsAreTheEncodersByteForByte)
{
    VideoOptions opt;
    opt.bZeroLatency = GetParam();
    opt.threads = opt.bZeroLatency ? 4 : 1;
    const EncodedStream stream = EncodeVideo(opt);
    ASSERT_EQ(stream.aus.size(), size_t(opt.frames));
    const std::vector<Bytes> datagrams = Packetize(stream, {});
    const std::vector<Bytes> want = ExpectedAus(stream);

    // The stream exercises what it is meant to: fragments everywhere; B-frames reorder
    // timestamps without zerolatency, several slices per picture with it.
    std::set<int> types;
    bool bReordered = false;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        types.insert(datagrams[i][12] & 0x1F);
        if (i > 0 && int32_t(Timestamp(datagrams[i]) - Timestamp(datagrams[i - 1])) < 0)
            bReordered = true;
    }
    EXPECT_TRUE(types.count(24) && types.count(28));
    if (opt.bZeroLatency)
        EXPECT_GT(NalCount(want[1], 1), 1);
    else
        EXPECT_TRUE(bReordered);

    const Assembled got = AssembleVideo(datagrams);
    ASSERT_EQ(got.frames.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(got.frames[i] == want[i]) << "access unit " << i << ": " << got.frames[i].size() << " bytes, want "
                                              << want[i].size();
    ExpectSamePictures(got.frames, want);
}

TEST_P(VideoRoundTrip, LostDatagramCostsOnlyItsFrame)
{
    VideoOptions opt;
    opt.bZeroLatency = GetParam();
    opt.threads = opt.bZeroLatency ? 4 : 1;
    opt.frames = 12;
    const EncodedStream stream = EncodeVideo(opt);
    std::vector<Bytes> datagrams = Packetize(stream, {});
    const std::vector<Bytes> want = ExpectedAus(stream);

    // Drop a middle fragment of the second access unit (the first fragmented P picture).
    const uint32_t firstTs = Timestamp(datagrams[0]);
    size_t drop = 0;
    for (size_t i = 1; i + 1 < datagrams.size() && !drop; ++i) {
        const Bytes& d = datagrams[i];
        if (Timestamp(d) != firstTs && (d[12] & 0x1F) == 28 && !(d[13] & 0xC0))
            drop = i;
    }
    ASSERT_NE(drop, 0u);
    // The muxer sends access units in encoder order, each under its own timestamp.
    size_t lostIndex = 0;
    for (size_t i = 1; i <= drop; ++i)
        lostIndex += Timestamp(datagrams[i]) != Timestamp(datagrams[i - 1]);
    datagrams.erase(datagrams.begin() + long(drop));

    const Assembled got = AssembleVideo(datagrams);
    std::vector<Bytes> wantLeft;
    for (size_t i = 0; i < want.size(); ++i)
        if (i != lostIndex)
            wantLeft.push_back(want[i]);
    EXPECT_TRUE(got.frames == wantLeft) << "lost access unit " << lostIndex;
}

INSTANTIATE_TEST_SUITE_P(Tune, VideoRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ZeroLatency" : "Default"; });

TEST(VideoRoundTrip1080, LoneSpsFromTheEncoderGivesTheMacroblockSize)
{
    VideoOptions opt;
    opt.width = 1920;
    opt.height = 1080;
    opt.frames = 1;
    opt.preset = "ultrafast";
    const EncodedStream stream = EncodeVideo(opt);
    ASSERT_FALSE(stream.aus.empty());
    const Bytes au = WithFourByteStartCodes(stream.aus[0].data);
    // The SPS is the first unit; send it alone, as a server that does not aggregate would.
    size_t end = 4;
    while (end + 4 <= au.size() && !(au[end] == 0 && au[end + 1] == 0 && au[end + 2] == 0 && au[end + 3] == 1))
        ++end;
    ASSERT_EQ(au[4] & 0x1F, 7);
    Bytes d = {0x80, 0x60, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    d.insert(d.end(), au.begin() + 4, au.begin() + long(end));
    CPacketData p;
    p.PacketData(d.data(), int(d.size()), 0);
    EXPECT_EQ(p.nWidth, 1920);
    EXPECT_EQ(p.nHeight, 1088);
}

namespace {

struct CodecCtxDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};

// Decodes AAC units; with params the decoder gets the encoder's configuration, without
// it reads each unit's ADTS header.
std::vector<std::vector<float>> DecodeAac(const std::vector<Bytes>& units, const AVCodecParameters* params)
{
    std::vector<std::vector<float>> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    std::unique_ptr<AVCodecContext, CodecCtxDeleter> ctx(avcodec_alloc_context3(codec));
    if (params)
        avcodec_parameters_to_context(ctx.get(), params);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return out;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    for (const Bytes& u : units) {
        av_new_packet(pkt, int(u.size()));
        std::memcpy(pkt->data, u.data(), u.size());
        avcodec_send_packet(ctx.get(), pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx.get(), f) == 0) {
            std::vector<float> s;
            for (int c = 0; c < f->ch_layout.nb_channels; ++c) {
                auto* p = reinterpret_cast<const float*>(f->data[c]);
                s.insert(s.end(), p, p + f->nb_samples);
            }
            out.push_back(std::move(s));
            av_frame_unref(f);
        }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    return out;
}

} // namespace

TEST(AudioRoundTrip, EachDatagramBecomesTheEncodersFrameBehindAnAdtsHeader)
{
    AudioOptions opt; // 24 kHz stereo: the core of a 48 kHz stream, as nSampleRate / 2 says
    const EncodedStream stream = EncodeAudio(opt);
    ASSERT_GT(stream.aus.size(), 30u);
    RtpOptions rtp;
    rtp.maxDelayUs = 0;
    rtp.payloadType = 97;
    std::vector<Bytes> datagrams = Packetize(stream, rtp);
    // One frame per datagram; the muxer sends each frame when the next one arrives, so
    // the last one stays behind.
    ASSERT_EQ(datagrams.size() + 1, stream.aus.size());

    CPacketData p;
    p.nSampleRate = 48000;
    std::vector<Bytes> adts;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        Bytes& d = datagrams[i];
        ASSERT_EQ(p.PacketData(d.data(), int(d.size()), 1), 1);
        const Bytes frame(p.pAudioBuf.get(), p.pAudioBuf.get() + p.nAudioLen);
        const Bytes& raw = stream.aus[i].data;
        ASSERT_EQ(frame.size(), raw.size() + 7);
        EXPECT_TRUE(Bytes(frame.begin() + 7, frame.end()) == raw) << "frame " << i;
        // ADTS fields read back independently (ISO/IEC 14496-3 1.A.2.2).
        EXPECT_EQ((frame[0] << 4) | (frame[1] >> 4), 0xFFF);
        EXPECT_EQ(frame[1] & 0x01, 1) << "no CRC";
        EXPECT_EQ(frame[2] >> 6, 1) << "AAC LC";
        EXPECT_EQ((frame[2] >> 2) & 0x0F, 6) << "24000 Hz";
        EXPECT_EQ(((frame[2] & 1) << 2) | (frame[3] >> 6), 2) << "two channels";
        EXPECT_EQ(((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5), int(frame.size()));
        adts.push_back(frame);
        p.nAudioLen = 0;
    }

    std::vector<Bytes> raws;
    for (size_t i = 0; i < datagrams.size(); ++i)
        raws.push_back(stream.aus[i].data);
    const auto fromAdts = DecodeAac(adts, nullptr);
    const auto fromRaw = DecodeAac(raws, stream.params.get());
    ASSERT_EQ(fromAdts.size(), fromRaw.size());
    ASSERT_FALSE(fromAdts.empty());
    EXPECT_TRUE(fromAdts == fromRaw);
}
