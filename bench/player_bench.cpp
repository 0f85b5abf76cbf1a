// The player's decode + convert per picture (libavcodec, then libswscale to RGB32 at the
// picture's own size, as for a 1080p video area) against bare libavcodec decoding of the
// same access units with the same decoder settings.

#include <benchmark/benchmark.h>

#include "MediaStream.h"
#include "bench/BenchRatio.h"
#include "player/VideoPipeline.h"

namespace {

// The packets are encoded on the first call and then shared by both benchmarks and all their
// iterations, so the two sides decode identical input. 60 frames at a GOP of 30 span two GOPs.
std::vector<AvPacketPtr>& Units()
{
    static std::vector<AvPacketPtr> units = [] {
        mediakit::VideoOptions opt;
        opt.width = 1920;
        opt.height = 1080;
        opt.frames = 60;
        opt.gop = 30;
        opt.threads = 0;
        std::vector<AvPacketPtr> out;
        for (const auto& au : mediakit::EncodeVideo(opt).aus) {
            const auto bytes = mediakit::WithFourByteStartCodes(au.data);
            out.push_back(MakePacket(bytes.data(), int(bytes.size())));
        }
        return out;
    }();
    return units;
}

// A surface that shows the picture at its own size and keeps nothing.
class NullSink : public CVideoSink
{
public:
    // Area and target are both the full picture, for example (0,0) 1920x1080, so the conversion
    // has no scaling to do.
    bool Place(QSize picture, int, int, QRect* pArea, QRect* pTarget) override
    {
        *pArea = *pTarget = QRect(QPoint(0, 0), picture);
        return true;
    }
    void Present(const VideoPicture& picture) override { benchmark::DoNotOptimize(picture.image.constBits()); }
};

void BareDecode(benchmark::State& state)
{
    int64_t nPictures = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
        // Declared after ctx, so it is destroyed before the codec context it is attached to.
        CSliceThreads threads;
        // Thread settings must be in the context before avcodec_open2, which reads them when it
        // sets up the decoder.
        CSliceThreads::Configure(ctx.get());
        avcodec_open2(ctx.get(), codec, nullptr);
        threads.Attach(ctx.get());
        AvFramePtr frame(av_frame_alloc());
        for (const AvPacketPtr& pkt : Units()) {
            threads.Choose(pkt.get());
            avcodec_send_packet(ctx.get(), pkt.get());
            // One packet may yield no picture or several, so this drains until the decoder wants
            // more input. No flush follows the last unit: only pictures actually handed out are
            // counted.
            while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
                ++nPictures;
                av_frame_unref(frame.get());
            }
        }
    }
    state.SetItemsProcessed(nPictures);
    // The inverted rate is seconds per picture: 300 pictures in 1.5 s give 0.005, which the
    // console prints as 5m.
    state.counters["ms_per_picture"] = benchmark::Counter(double(nPictures), benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}

void DecodeConvert(benchmark::State& state)
{
    int64_t nPictures = 0;
    NullSink sink;
    for (auto _ : state) {
        // Built anew in each iteration, so decoder set-up is timed here just as it is in
        // BareDecode.
        CVideoPipeline pipeline;
        for (const AvPacketPtr& pkt : Units()) {
            const int n = pipeline.Decode(pkt.get(), sink);
            // A negative result adds nothing instead of lowering the count.
            nPictures += n > 0 ? n : 0;
        }
    }
    state.SetItemsProcessed(nPictures);
    state.counters["ms_per_picture"] = benchmark::Counter(double(nPictures), benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}

const bool s_registered = [] {
    Units(); // encoded before any timing starts
    bench::RatioTarget("Player1080p", 1.2);
    // Wall time is used because CPU time would cover only the calling thread and miss work done on
    // decoder threads.
    benchmark::RegisterBenchmark("Player1080p/baseline", BareDecode)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Repetitions(7)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Player1080p/DecodeConvert", DecodeConvert)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Repetitions(7)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
