// The frame assembler on a recorded 1080p stream (libx264 through libavformat's RTP
// muxer, made in-process), against a plain memcpy of the same payload bytes into a frame
// buffer: the least any assembler must do.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "MediaStream.h"
#include "bench/BenchRatio.h"
#include "live/PacketData.h"

namespace {

struct Recording {
    std::vector<mediakit::Bytes> datagrams;
    int64_t nPayloadBytes = 0;
};

Recording& Stream()
{
    static Recording r = [] {
        mediakit::VideoOptions opt;
        opt.width = 1920;
        opt.height = 1080;
        opt.frames = 60;
        opt.gop = 30;
        opt.threads = 0;
        Recording rec;
        rec.datagrams = mediakit::Packetize(mediakit::EncodeVideo(opt), {});
        for (const auto& d : rec.datagrams)
            rec.nPayloadBytes += int64_t(d.size()) - 12;
        return rec;
    }();
    return r;
}

void SetCounters(benchmark::State& state)
{
    const Recording& r = Stream();
    state.SetItemsProcessed(state.iterations() * int64_t(r.datagrams.size()));
    state.SetBytesProcessed(state.iterations() * r.nPayloadBytes);
}

void Memcpy(benchmark::State& state)
{
    Recording& r = Stream();
    std::unique_ptr<uint8_t[]> frame(new uint8_t[CPacketData::kBufSize]());
    for (auto _ : state) {
        size_t n = 0;
        for (const auto& d : r.datagrams) {
            std::memcpy(frame.get() + n, d.data() + 12, d.size() - 12);
            n += d.size() - 12;
            if (d[1] & 0x80) { // marker: the frame is handed over
                benchmark::DoNotOptimize(frame.get());
                n = 0;
            }
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void Assemble(benchmark::State& state)
{
    Recording& r = Stream();
    auto p = std::make_unique<CPacketData>();
    int64_t nFrames = 0;
    for (auto _ : state) {
        p->Reset();
        for (auto& d : r.datagrams) {
            const uint8_t indicator = d[12]; // PacketData rewrites an FU-A's first byte
            if (p->PacketData(d.data(), int(d.size()), 0)) {
                benchmark::DoNotOptimize(p->pVideoBuf.get());
                p->nVideoLen = 0;
                ++nFrames;
            }
            d[12] = indicator;
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state);
    state.counters["frames"] = benchmark::Counter(double(nFrames) / double(state.iterations()));
}

const bool s_registered = [] {
    Stream(); // recorded before any timing starts
    bench::RatioTarget("Assembler1080p", 2.0);
    benchmark::RegisterBenchmark("Assembler1080p/baseline", Memcpy)->UseRealTime()->Repetitions(5);
    benchmark::RegisterBenchmark("Assembler1080p/PacketData", Assemble)->UseRealTime()->Repetitions(5);
    return true;
}();

} // namespace
