// Pictures scaled band by band while they decode against the same pictures scaled whole
// after decoding: B-frames (pictures out of decoding order), several slices per picture
// (no bands), and a change of the shown size while pictures wait in the decoder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaStream.h"
#include "player/VideoPipeline.h"

namespace {

// Places every picture at a size the test sets; keeps what is presented.
class Sink : public CVideoSink
{
public:
    bool Place(QSize, int, int, QRect* pArea, QRect* pTarget) override
    {
        *pArea = *pTarget = QRect(QPoint(0, 0), size);
        return true;
    }
    void Present(const VideoPicture& picture) override { shown.push_back(picture.image.copy()); }

    QSize size;
    std::vector<QImage> shown;
};

// The plain decoder, each picture converted whole by a converter of its own.
std::vector<QImage> Reference(const mediakit::EncodedStream& stream, const std::vector<QSize>& sizes)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
    EXPECT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
    AvFramePtr frame(av_frame_alloc());
    std::vector<QImage> out;
    for (const mediakit::EncodedAu& au : stream.aus) {
        AvPacketPtr pkt = MakePacket(au.data.data(), int(au.data.size()));
        avcodec_send_packet(ctx.get(), pkt.get());
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            CPictureConverter converter;
            QImage image = CPictureConverter::MakeImage(sizes[out.size()]);
            EXPECT_TRUE(converter.Convert(frame.get(), &image));
            out.push_back(image.copy());
            av_frame_unref(frame.get());
        }
    }
    return out;
}

struct BandCase {
    const char* name;
    bool bZeroLatency; // with four slices per picture
    bool bResize;      // the shown size changes after the tenth picture
    bool bBanded;      // whether pictures are expected to take the band path
};

class VideoPipelineBands : public testing::TestWithParam<BandCase>
{
};

TEST_P(VideoPipelineBands, PicturesEqualThoseScaledWhole)
{
    const mediakit::EncodedStream stream = mediakit::EncodeVideo(mediakit::SlicedVideo(30, 12, GetParam().bZeroLatency));
    ASSERT_EQ(stream.aus.size(), 30u);

    CVideoPipeline pipeline;
    ASSERT_TRUE(pipeline.IsOpen());
    Sink sink;
    std::vector<QSize> sizes;
    for (const mediakit::EncodedAu& au : stream.aus) {
        // Odd sizes, shrunk by factors that are no simple fraction.
        sink.size = GetParam().bResize && sink.shown.size() >= 10 ? QSize(251, 141) : QSize(301, 173);
        AvPacketPtr pkt = MakePacket(au.data.data(), int(au.data.size()));
        ASSERT_GE(pipeline.Decode(pkt.get(), sink), 0);
        sizes.resize(sink.shown.size(), sink.size);
    }
    const std::vector<QImage> want = Reference(stream, sizes);
    ASSERT_EQ(sink.shown.size(), want.size());
    ASSERT_GE(want.size(), 26u); // the decoder still holds the last few
    // Band by band or whole, a picture is shrunk the same way: the same pixels.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(sink.shown[i] == want[i]) << "picture " << i;
    // Not the first few (no shown size yet), nor those decoding when the size changed.
    if (GetParam().bBanded)
        EXPECT_GE(pipeline.BandedPictures(), int64_t(want.size()) - (GetParam().bResize ? 8 : 4));
    else
        EXPECT_EQ(pipeline.BandedPictures(), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoPipelineBands,
                         testing::Values(BandCase{"b_frames", false, false, true},
                                         BandCase{"b_frames_resized", false, true, true},
                                         BandCase{"four_slices", true, false, false}),
                         [](const testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

} // namespace
