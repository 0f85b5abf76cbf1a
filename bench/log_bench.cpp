// The log's cost per line: log_info (lock, format, time stamp, write, flush, the count
// that rotates the file every 100000 lines) against a bare fwrite + fflush of the same
// line's bytes, into files in the same folder. Target: at least 0.8x the bare loop's
// lines per second, that is at most 1.25x its time per line.
//
// Both loops write to the same disk, whose speed drifts with whatever else the machine
// does; so they are measured in alternating rounds, and each case reports its rounds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Log.h"
#include "bench/BenchRatio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinesPerRound = 2000;
constexpr int kRounds = 40;

// A scratch folder beside this program (the build tree's disk, where a console's Log
// folder would be), removed at exit.
const fs::path& Folder()
{
    static const fs::path dir = [] {
        std::error_code ec;
        fs::path base = fs::read_symlink("/proc/self/exe", ec).parent_path();
        if (ec || access(base.c_str(), W_OK) != 0)
            base = fs::temp_directory_path();
        fs::path d = base / ("log-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(Folder()); });
        return d;
    }();
    return dir;
}

// A line as the log writes it for the call in LogRound, byte for byte but the time.
const std::string kLine =
    "[2026-12-18 12:00:00]-INFO- [CDisplayManager::StartLive]:  PlayType:2,Addr:127.0.0.1, "
    "ConfID:CLSRM_1, FileName: - [log_bench.cpp(64)]\n";

void BareRound(FILE* f)
{
    for (int i = 0; i < kLinesPerRound; ++i) {
        std::fwrite(kLine.data(), 1, kLine.size(), f);
        std::fflush(f);
    }
}

void LogRound()
{
    for (int i = 0; i < kLinesPerRound; ++i)
        log_info("bench/log_bench.cpp", "CDisplayManager::StartLive", 64,
                 "PlayType:%d,Addr:%s, ConfID:%s, FileName:%s", 2, "127.0.0.1", "CLSRM_1", "");
}

struct Rounds
{
    std::vector<double> bare; // seconds per round
    std::vector<double> log;
    bool bOk = false;
};

double Seconds(const std::function<void()>& round)
{
    const auto t0 = std::chrono::steady_clock::now();
    round();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const Rounds& Measure()
{
    static const Rounds rounds = [] {
        Rounds r;
        FILE* f = std::fopen((Folder() / "bare.log").c_str(), "a+e");
        if (!f || g_Logger->OpenLog((Folder() / "Lumadesk.log").c_str()) != 0)
            return r;
        BareRound(f); // both files exist and have blocks before timing starts
        LogRound();
        for (int i = 0; i < kRounds; ++i) {
            // Which goes first alternates, so neither always meets the disk after the other.
            if (i % 2) {
                r.bare.push_back(Seconds([f] { BareRound(f); }));
                r.log.push_back(Seconds(LogRound));
            } else {
                r.log.push_back(Seconds(LogRound));
                r.bare.push_back(Seconds([f] { BareRound(f); }));
            }
        }
        std::fclose(f);
        r.bOk = true;
        return r;
    }();
    return rounds;
}

void Report(benchmark::State& state, const std::vector<double> Rounds::*which)
{
    const Rounds& r = Measure();
    if (!r.bOk) {
        state.SkipWithError("the log files could not be opened");
        return;
    }
    const std::vector<double>& v = r.*which;
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(v[i++ % v.size()]);
    state.SetItemsProcessed(state.iterations() * kLinesPerRound);
}

const bool s_registered = [] {
    bench::RatioTarget("LogLines", 1.25);
    benchmark::RegisterBenchmark("LogLines/baseline", Report, &Rounds::bare)
        ->UseManualTime()
        ->Iterations(kRounds);
    benchmark::RegisterBenchmark("LogLines/log_info", Report, &Rounds::log)
        ->UseManualTime()
        ->Iterations(kRounds);
    return true;
}();

} // namespace
