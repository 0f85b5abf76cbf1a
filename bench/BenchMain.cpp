// main() for every benchmark: runs them as usual, then prints each group's ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"

namespace bench {
namespace {

// A function-local static exists from its first use, so benchmark files can set targets from their
// static initialisers, before main and in any link order.
std::map<std::string, double>& Targets()
{
    static std::map<std::string, double> targets;
    return targets;
}

// Keeps each benchmark's best time (over its repetitions) besides printing the runs as
// the console reporter does. The best is the figure least disturbed by other load.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Aggregate rows such as mean and median are skipped, as are failed runs: only
            // measured repetitions compete for the best time.
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            const std::string& name = r.run_name.function_name;
            // Real time per iteration, in the unit the benchmark was registered with, so a group's
            // cases must share one unit for their ratio to mean anything.
            const double t = r.GetAdjustedRealTime();
            auto it = m_times.find(name);
            if (it == m_times.end() || t < it->second)
                m_times[name] = t;
        }
    }

    // Works on the finished table, so a baseline may run before or after the cases compared with
    // it. With a baseline of 1.5 and a case of 3.0 the ratio is 2.00x, which still meets a target
    // of 2.0.
    void PrintRatios() const
    {
        for (const auto& [name, time] : m_times) {
            const size_t slash = name.find('/');
            if (slash == std::string::npos || name.compare(slash + 1, std::string::npos, "baseline") == 0)
                continue;
            const std::string group = name.substr(0, slash);
            const auto base = m_times.find(group + "/baseline");
            // A baseline that failed or was filtered out has no entry, and its group prints no
            // ratios.
            if (base == m_times.end() || base->second <= 0)
                continue;
            const double ratio = time / base->second;
            const auto target = Targets().find(group);
            if (target != Targets().end())
                std::printf("ratio %s: %.2fx the baseline, best of each (target <= %.2fx: %s)\n", name.c_str(), ratio,
                            target->second, ratio <= target->second ? "met" : "NOT MET");
            else
                std::printf("ratio %s: %.2fx the baseline, best of each\n", name.c_str(), ratio);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

void RatioTarget(const char* group, double maxRatio) { Targets()[group] = maxRatio; }

} // namespace bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
