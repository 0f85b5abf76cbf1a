// Slice threads for key frames only: the pictures are those a one-thread decoder gives,
// key frames (and units far larger than usual) go to libavcodec's threads, every other
// unit's slices run on the calling thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "MediaStream.h"
#include "player/SliceThreads.h"

namespace {

using mediakit::Bytes;

// Stands between CSliceThreads and libavcodec's own threaded execute, counting its calls.
std::atomic<int> g_nThreadedCalls{0};
decltype(AVCodecContext::execute) g_realExecute = nullptr;
int CountingExecute(AVCodecContext* pCtx, int (*func)(AVCodecContext*, void*), void* pArg, int* pRet, int nCount,
                    int nSize)
{
    ++g_nThreadedCalls;
    return g_realExecute(pCtx, func, pArg, pRet, nCount, nSize);
}

struct Decoder {
    explicit Decoder(int nThreads, bool bCounted)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx.reset(avcodec_alloc_context3(codec));
        CSliceThreads::Configure(ctx.get(), nThreads);
        bOpen = avcodec_open2(ctx.get(), codec, nullptr) == 0;
        if (bOpen && bCounted) {
            g_realExecute = ctx->execute;
            ctx->execute = &CountingExecute;
        }
        threads.Attach(ctx.get());
    }
    // The picture of one unit, planes one after the other.
    Bytes Decode(const Bytes& unit, bool bKey)
    {
        AvPacketPtr pkt = MakePacket(unit.data(), int(unit.size()));
        if (bKey)
            pkt->flags |= AV_PKT_FLAG_KEY;
        threads.Choose(pkt.get());
        if (avcodec_send_packet(ctx.get(), pkt.get()) < 0 || avcodec_receive_frame(ctx.get(), frame.get()) < 0)
            return {};
        Bytes out = mediakit::PictureOf(frame.get()).planes;
        av_frame_unref(frame.get());
        return out;
    }

    CSliceThreads threads;
    AvCodecContextPtr ctx;
    AvFramePtr frame{av_frame_alloc()};
    bool bOpen = false;
};

// Two kinds of four-slice stream: slices deblocked each on its own (x264's sliced
// threads), and deblocked across their edges, which libavcodec postpones to after the
// slices whenever it has several slice contexts, threads or not.
struct StreamCase {
    const char* name;
    bool bZeroLatency;
    const char* x264Params;
};

class SliceThreadsStreamTest : public testing::TestWithParam<StreamCase>
{
};

TEST_P(SliceThreadsStreamTest, KeyFramesDecodeOnTheThreadsAndThePicturesMatchOneThread)
{
    const mediakit::EncodedStream stream =
        mediakit::EncodeVideo(mediakit::SlicedVideo(16, 5, GetParam().bZeroLatency, GetParam().x264Params));
    ASSERT_EQ(stream.aus.size(), 16u);

    Decoder one(1, false);
    Decoder hybrid(4, true);
    ASSERT_TRUE(one.bOpen && hybrid.bOpen);
    for (size_t i = 0; i < stream.aus.size(); ++i) {
        const mediakit::EncodedAu& au = stream.aus[i];
        SCOPED_TRACE(testing::Message() << "unit " << i << (au.bKey ? " (key)" : ""));
        g_nThreadedCalls = 0;
        const Bytes got = hybrid.Decode(au.data, au.bKey);
        EXPECT_EQ(hybrid.threads.LastWasParallel(), au.bKey);
        // Four slices reach execute once; a P picture's must not go to the threads.
        EXPECT_EQ(g_nThreadedCalls.load() > 0, au.bKey);
        const Bytes want = one.Decode(au.data, au.bKey);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(got == want) << "the picture differs from a one-thread decoder's";
    }
    EXPECT_FALSE(one.threads.LastWasParallel()); // one thread: nothing to choose
}

INSTANTIATE_TEST_SUITE_P(Streams, SliceThreadsStreamTest,
                         testing::Values(StreamCase{"sliced_threads", true, ""},
                                         StreamCase{"deblocked_across_slices", false, "slices=4:bframes=0"}),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(SliceThreadsTest, ChoosesByKeyFlagAndSizeAgainstTheUsual)
{
    Decoder d(2, false);
    ASSERT_TRUE(d.bOpen);
    struct Step {
        int size;
        bool bKey;
        bool bParallel;
    };
    // Against the moving mean of the non-key units; there is none before the first.
    const Step steps[] = {
        {1000, false, false},  {1000, false, false}, {1000, false, false}, {40000, true, true},
        {1000, false, false}, {2900, false, false}, {5000, false, true},  {1000, false, false},
        {800, true, true},    {1000, false, false},
    };
    Bytes filler;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.size << (step.bKey ? " key" : ""));
        filler.assign(size_t(step.size), 0);
        AvPacketPtr pkt = MakePacket(filler.data(), step.size);
        if (step.bKey)
            pkt->flags |= AV_PKT_FLAG_KEY;
        d.threads.Choose(pkt.get());
        EXPECT_EQ(d.threads.LastWasParallel(), step.bParallel);
    }
}

} // namespace
