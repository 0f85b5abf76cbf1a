// A whole lesson at the size users have: the real console in a private Xvfb against the
// simulator (classroom-sim) with 500 students and a three-hour lesson compressed into
// minutes: chat, emoticons, pictures, students leaving and coming back, roll calls
// clicked as a teacher would, an outage of each link. Then a class of 2,000 listed at
// once. The console's GUI probe (LUMADESK_GUI_PROBE) writes the lateness of a 10 ms timer
// and when a student list's rows are all in; this program samples the console's CPU and
// resident memory from /proc once a second.
//
// Targets: CPU in the last tenth of the lesson at most 1.10 times the first tenth;
// resident memory grown after the first minute at most 20 MiB; the timer's lateness p99
// at most 16 ms and at most 100 ms; a list of 500 shown within 200 ms of being sent, of
// 2,000 within 1 s; the stop sequence with the report within 1 s of the close.
// LUMADESK_LESSON_BENCH_MINUTES (10) sets the lesson's length; the rates follow, so that
// the lesson carries at least 100,000 events (LUMADESK_LESSON_BENCH_EVENTS, for a quick
// look at fewer: the targets then say so).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/LiveRun.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kStudents = 500;
constexpr int kLargeClass = 2000;
constexpr long kMinEvents = 100000;

fs::path BuildDir()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

long long UnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child process with its own environment additions, working folder and output files.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
            const fs::path& out, const fs::path& err)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string& s) { return s.rfind(key, 0) == 0; }))
            envText.push_back(entry);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (std::string& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (std::string& s : argText)
        args.push_back(s.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid(); // a signal to the bench's group leaves the children to the bench
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fdOut < 0 || fdErr < 0)
            _exit(127);
        dup2(fdOut, STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Ends a child with SIGTERM; how long it took, or -1 when it had to be killed.
double Stop(pid_t pid, std::chrono::milliseconds limit = 15s)
{
    if (pid <= 0)
        return 0;
    const int64_t from = benchkit::SteadyNs();
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (benchkit::SteadyNs() - from > std::chrono::nanoseconds(limit).count()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
    return double(benchkit::SteadyNs() - from) / 1e6;
}

// utime + stime of a process, in seconds; -1 when it is gone.
double CpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The xdotool calls a teacher's clicks are made of; quiet when xdotool is missing.
bool Xdo(const std::string& display, const std::string& args, std::string* pOut = nullptr)
{
    // Bounded: a connection to an X server that does not answer must not hold the lesson.
    const std::string cmd = "DISPLAY=" + display + " timeout 5 xdotool " + args + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return false;
    char buf[256];
    std::string out;
    while (fgets(buf, sizeof buf, pipe))
        out += buf;
    const int rc = pclose(pipe);
    if (pOut)
        *pOut = out;
    return rc == 0;
}

struct Sample {
    long long atMs = 0; // unix time
    double cpuSeconds = 0;
    long rssKiB = 0;
};

// One console against one simulator, in a folder of its own.
class Lesson
{
public:
    Lesson(const fs::path& work, const benchkit::PrivateXServer& x) : m_work(work), m_display(x.Display())
    {
        fs::create_directories(m_work / "config");
        fs::create_directories(m_work / "run");
        fs::create_directories(m_work / "runtime");
        fs::permissions(m_work / "runtime", fs::perms::owner_all);
    }
    ~Lesson()
    {
        Stop(m_console);
        Stop(m_sim);
    }

    bool StartSim(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{(BuildDir() / "classroom-sim").string(), "--log=" + SimLog().string()};
        argv.insert(argv.end(), options.begin(), options.end());
        m_sim = Spawn(argv, {}, m_work, m_work / "sim.env", SimLog());
        for (int i = 0; i < 150; ++i) {
            if (ReadFile(m_work / "sim.env").find("# ready") != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    bool StartConsole()
    {
        std::map<std::string, std::string> settings;
        std::istringstream lines(ReadFile(m_work / "sim.env"));
        const std::regex assignment(R"(^(?:export )?([A-Z_]+)='?([^']*)'?$)");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, assignment))
                settings[m[1]] = m[2];
        }
        std::ofstream(m_work / "config" / "Source.ini")
            << "[Source]\nDefAddr=" << settings["CLASSROOM_SIM_DEFADDR"] << "\nAddrNum=0\n";
        const std::vector<std::string> env{
            "DISPLAY=" + m_display,
            "QT_QPA_PLATFORM=xcb",
            "XDG_RUNTIME_DIR=" + (m_work / "runtime").string(),
            "LC_ALL=C.UTF-8",
            "LUMADESK_CONFIG_DIR=" + (m_work / "config").string(),
            "LUMADESK_LESSON_RECORD_DIR=" + (m_work / "lessons").string(),
            "LUMADESK_CONFIRM_CLOSE=0",
            "LUMADESK_GUI_PROBE=" + Probe().string(),
            "LUMADESK_WEB_SERVICE_URL=" + settings["LUMADESK_WEB_SERVICE_URL"],
            "LUMADESK_ROOM_CONTROL_PORT=" + settings["LUMADESK_ROOM_CONTROL_PORT"],
        };
        const auto launch = [&] {
            return Spawn({(BuildDir() / "lumadesk").string(), "rtmp://127.0.0.1/live", "127.0.0.1", "t001", "王老师",
                          "L20261218", "初二物理 · 光的折射", "2026-12-19 09:00", "2026-12-19 12:00"},
                         env, m_work / "run", m_work / "console.out", m_work / "console.err");
        };
        m_console = launch();
        // Xvfb resets when its last client has gone: a console started at that moment finds
        // no display and ends at once. It is started again, twice at most.
        for (int i = 0, launches = 1; i < 100 && m_window.empty(); ++i) {
            int status = 0;
            if (waitpid(m_console, &status, WNOHANG) == m_console) {
                if (launches++ == 3)
                    return false;
                std::this_thread::sleep_for(500ms);
                m_console = launch();
                continue;
            }
            std::string out;
            if (Xdo(m_display, "search --onlyvisible --name '^Lumadesk$'", &out) && !out.empty())
                m_window = out.substr(0, out.find('\n'));
            else
                std::this_thread::sleep_for(100ms);
        }
        return m_console > 0;
    }

    // A click at a point of the window, as the demo's tour makes it.
    void Click(int x, int y)
    {
        if (!m_window.empty())
            Xdo(m_display, "mousemove --window " + m_window + " " + std::to_string(x) + " " + std::to_string(y) +
                               " click 1");
    }
    // Members tab, 全体点名, back to the chat: the teacher calls the roll.
    void RollCall()
    {
        Click(899, 72);
        std::this_thread::sleep_for(300ms);
        Click(760, 780);
        std::this_thread::sleep_for(300ms);
        Click(825, 72);
        ++m_nRollCalls;
    }

    Sample Measure() const { return {UnixMs(), CpuSecondsOf(m_console), benchkit::RssKiB(m_console)}; }
    // The stop sequence, from the close to the process's end.
    double Close()
    {
        const double ms = Stop(m_console);
        m_console = -1;
        return ms;
    }
    bool ConsoleAlive() const { return m_console > 0 && kill(m_console, 0) == 0; }
    std::string SimText() const { return ReadFile(SimLog()); }
    // Whether the simulator's log has said this since the last call (read from where it ended).
    bool SimSays(const std::string& text)
    {
        std::ifstream in(SimLog(), std::ios::binary);
        in.seekg(m_simSeen);
        std::string fresh((std::istreambuf_iterator<char>(in)), {});
        const size_t cut = fresh.rfind('\n');
        if (cut == std::string::npos)
            return false;
        m_simSeen += std::streamoff(cut + 1);
        return fresh.substr(0, cut).find(text) != std::string::npos;
    }
    std::string ProbeText() const { return ReadFile(Probe()); }
    int RollCalls() const { return m_nRollCalls; }
    const fs::path& Work() const { return m_work; }

private:
    fs::path SimLog() const { return m_work / "sim.log"; }
    fs::path Probe() const { return m_work / "probe.txt"; }

    fs::path m_work;
    std::string m_display;
    pid_t m_sim = -1;
    pid_t m_console = -1;
    std::string m_window;
    int m_nRollCalls = 0;
    std::streamoff m_simSeen = 0;
};

struct Probe {
    std::vector<std::pair<long long, double>> lateMs; // (unix ms, lateness in ms)
    std::vector<std::pair<long long, long>> rows;     // a list's rows all in: (unix ms, rows)
};

Probe ReadProbe(const std::string& text)
{
    Probe probe;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, what;
        long long at = 0, value = 0;
        words >> kind >> at;
        if (kind == "T" && words >> value)
            probe.lateMs.emplace_back(at, double(value) / 1000.0);
        else if (kind == "M" && words >> what >> value && what == "list")
            probe.rows.emplace_back(at, long(value));
    }
    return probe;
}

// When the simulator sent each student list: (unix ms, IDs).
std::vector<std::pair<long long, long>> ListsSent(const std::string& simLog)
{
    std::vector<std::pair<long long, long>> sent;
    const std::regex line(R"(student list of (\d+) IDs sent at (\d+))");
    for (auto it = std::sregex_iterator(simLog.begin(), simLog.end(), line); it != std::sregex_iterator(); ++it)
        sent.emplace_back(std::stoll((*it)[2]), std::stol((*it)[1]));
    return sent;
}

// How long after each list was sent its rows were all in (the first mark after it).
std::vector<double> ListShownMs(const Probe& probe, const std::vector<std::pair<long long, long>>& sent)
{
    std::vector<double> shown;
    for (const auto& [at, ids] : sent) {
        (void)ids;
        const auto mark = std::find_if(probe.rows.begin(), probe.rows.end(),
                                       [at = at](const auto& r) { return r.first >= at; });
        if (mark != probe.rows.end())
            shown.push_back(double(mark->first - at));
    }
    return shown;
}

void Target(const char* what, double value, const char* unit, double limit)
{
    std::printf("target %s: %.2f %s (<= %.2f: %s)\n", what, value, unit, limit, value <= limit ? "met" : "NOT MET");
}

// CPU seconds used between two unix times, interpolated between the samples.
double CpuAt(const std::vector<Sample>& samples, long long atMs)
{
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].atMs >= atMs) {
            const Sample& a = samples[i - 1];
            const Sample& b = samples[i];
            const double f = b.atMs == a.atMs ? 1 : double(atMs - a.atMs) / double(b.atMs - a.atMs);
            return a.cpuSeconds + f * (b.cpuSeconds - a.cpuSeconds);
        }
    }
    return samples.empty() ? 0 : samples.back().cpuSeconds;
}

fs::path MakeWorkDir()
{
    std::string tmpl = (fs::temp_directory_path() / "lesson_bench.XXXXXX").string();
    return mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
}

void LessonAtScale(benchmark::State& state)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // a long run shows how far it got
    const char* szMinutes = std::getenv("LUMADESK_LESSON_BENCH_MINUTES");
    const int minutes = std::clamp(szMinutes ? std::atoi(szMinutes) : 10, 1, 180);
    const char* szEvents = std::getenv("LUMADESK_LESSON_BENCH_EVENTS");
    const long wanted = std::max(1000L, szEvents ? std::atol(szEvents) : kMinEvents);
    // The events wanted in the lesson, in the mix of a lively class.
    const double perSec = double(wanted) * 1.08 / (minutes * 60.0);
    const double chat = perSec * 0.62, phiz = perSec * 0.28, pictures = perSec * 0.04, churn = perSec * 0.06;

    for (auto _ : state) {
        const fs::path work = MakeWorkDir();
        benchkit::PrivateXServer x;
        if (work.empty() || !x.Start("1280x1024x24")) {
            state.SkipWithError("no Xvfb");
            return;
        }
        char rates[200];
        std::snprintf(rates, sizeof rates, "%.1f %.1f %.1f %.1f", chat, phiz, pictures, churn);
        std::printf("lesson: %d students, three hours in %d minutes; per second %s chats, emoticons, pictures, "
                    "leaves or returns\n",
                    kStudents, minutes, rates);
        std::fflush(stdout);

        std::vector<Sample> samples;
        Probe probe;
        std::string simLog;
        double stopMs = 0;
        long long lessonFrom = 0, lessonTo = 0;
        {
            Lesson lesson(work / "lesson", x);
            char arg[4][64];
            std::snprintf(arg[0], sizeof arg[0], "--chat-rate=%.2f", chat);
            std::snprintf(arg[1], sizeof arg[1], "--emoticon-rate=%.2f", phiz);
            std::snprintf(arg[2], sizeof arg[2], "--picture-rate=%.2f", pictures);
            std::snprintf(arg[3], sizeof arg[3], "--churn=%.2f", churn);
            if (!lesson.StartSim({"--students=" + std::to_string(kStudents), "--early=" + std::to_string(kStudents),
                                  "--lesson=" + std::to_string(minutes), arg[0], arg[1], arg[2], arg[3]}) ||
                !lesson.StartConsole()) {
                state.SkipWithError("the simulator or the console did not start");
                return;
            }
            const long long lessonMs = minutes * 60000LL;
            lessonFrom = UnixMs();
            // Roll calls spread over the lesson, none in its first or last tenth.
            std::vector<long long> rollCalls;
            for (int share : {15, 30, 45, 65, 85})
                rollCalls.push_back(lessonFrom + lessonMs * share / 100);
            size_t nextRollCall = 0;
            while (lesson.ConsoleAlive()) {
                samples.push_back(lesson.Measure());
                if (nextRollCall < rollCalls.size() && UnixMs() >= rollCalls[nextRollCall]) {
                    lesson.RollCall();
                    ++nextRollCall;
                }
                if (lesson.SimSays("course: lesson over"))
                    break;
                if (UnixMs() - lessonFrom > lessonMs + 60000)
                    break; // the simulator never ended it
                std::this_thread::sleep_for(1s);
            }
            lessonTo = UnixMs();
            std::this_thread::sleep_for(2s); // the last students leave
            samples.push_back(lesson.Measure());
            stopMs = lesson.Close();
            probe = ReadProbe(lesson.ProbeText());
            simLog = lesson.SimText();
            std::printf("lesson: %d roll calls clicked; console and simulator files in %s\n", lesson.RollCalls(),
                        lesson.Work().c_str());
        }

        // What the lesson carried, as the simulator counted it.
        std::smatch m;
        long events = 0;
        if (std::regex_search(simLog, m, std::regex(R"(lesson over: (\d+) chats, (\d+) emoticons, (\d+) pictures, )"
                                                     R"((\d+) leaves, (\d+) comebacks)"))) {
            for (int i = 1; i <= 5; ++i)
                events += std::stol(m[i]);
            std::printf("lesson: %s\n", m[0].str().c_str());
        }
        const std::regex outage("outage: the [a-z -]+ stopped");
        const long outages =
            long(std::distance(std::sregex_iterator(simLog.begin(), simLog.end(), outage), std::sregex_iterator()));
        std::printf("lesson: %ld events from the students (at least %ld wanted), %ld link outages\n", events,
                    kMinEvents, outages);

        // CPU in the first and the last tenth of the lesson.
        const long long tenth = (lessonTo - lessonFrom) / 10;
        const double firstCpu = (CpuAt(samples, lessonFrom + tenth) - CpuAt(samples, lessonFrom)) / (tenth / 1000.0);
        const double lastCpu = (CpuAt(samples, lessonTo) - CpuAt(samples, lessonTo - tenth)) / (tenth / 1000.0);
        std::printf("lesson: console CPU %.1f %% in the first tenth, %.1f %% in the last\n", firstCpu * 100,
                    lastCpu * 100);
        // Every tenth, so that a rise through the lesson shows apart from a busy moment.
        std::printf("lesson: console CPU by tenth:");
        for (int k = 0; k < 10; ++k)
            std::printf(" %.1f", 100 * (CpuAt(samples, lessonFrom + (k + 1) * tenth) - CpuAt(samples, lessonFrom + k * tenth)) /
                                     (tenth / 1000.0));
        std::printf(" %%\n");
        // Resident memory after the first minute and at the end.
        long rssMinute = 0, rssEnd = 0, rssMax = 0;
        for (const Sample& s : samples) {
            if (s.rssKiB <= 0)
                continue;
            if (rssMinute == 0 && s.atMs >= lessonFrom + 60000)
                rssMinute = s.rssKiB;
            rssEnd = s.rssKiB;
            rssMax = std::max(rssMax, s.rssKiB);
        }
        std::printf("lesson: console RSS %.1f MiB after the first minute, %.1f MiB at the end, %.1f MiB at most\n",
                    rssMinute / 1024.0, rssEnd / 1024.0, rssMax / 1024.0);
        // The GUI thread from the first list shown to the lesson's end (start-up is not in it).
        const std::vector<std::pair<long long, long>> sent = ListsSent(simLog);
        const std::vector<double> shown = ListShownMs(probe, sent);
        const long long from = probe.rows.empty() ? lessonFrom : probe.rows.front().first;
        std::vector<double> late;
        for (const auto& [at, ms] : probe.lateMs)
            if (at > from && at <= lessonTo)
                late.push_back(ms);
        const double p99 = benchkit::Percentile(late, 0.99);
        const double lateMax = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
        std::printf("lesson: 10 ms timer late by p50 %.2f ms, p99 %.2f ms, max %.1f ms over %zu ticks\n",
                    benchkit::Percentile(late, 0.5), p99, lateMax, late.size());
        for (size_t i = 0; i < shown.size(); ++i)
            std::printf("lesson: student list %zu (%ld IDs) shown %.0f ms after it was sent\n", i + 1,
                        sent[i].second, shown[i]);

        // A class of 2,000 listed at once.
        std::printf("large class: %d students listed at once\n", kLargeClass);
        double largeShownMs = -1;
        {
            Lesson large(work / "large", x);
            if (large.StartSim({"--students=" + std::to_string(kLargeClass),
                                "--early=" + std::to_string(kLargeClass)}) &&
                large.StartConsole()) {
                for (int i = 0; i < 100 && ReadProbe(large.ProbeText()).rows.empty(); ++i)
                    std::this_thread::sleep_for(100ms);
                std::this_thread::sleep_for(1s);
                const std::vector<double> largeShown =
                    ListShownMs(ReadProbe(large.ProbeText()), ListsSent(large.SimText()));
                if (!largeShown.empty())
                    largeShownMs = largeShown.front();
            }
        }

        std::printf("lesson: the stop sequence with the report took %.0f ms after the close\n", stopMs);
        Target("lesson CPU last/first tenth", firstCpu > 0 ? lastCpu / firstCpu : 99, "x", 1.10);
        Target("lesson RSS grown after the first minute", (rssEnd - rssMinute) / 1024.0, "MiB", 20);
        Target("lesson GUI timer lateness p99", p99, "ms", 16);
        Target("lesson GUI timer lateness max", lateMax, "ms", 100);
        Target("list of 500 shown", shown.empty() ? 99999 : shown.front(), "ms", 200);
        Target("list of 2000 shown", largeShownMs < 0 ? 99999 : largeShownMs, "ms", 1000);
        Target("stop sequence with the report", stopMs < 0 ? 99999 : stopMs, "ms", 1000);
        Target("lesson events below 100,000", events >= kMinEvents ? 0 : 1, "", 0);
        std::fflush(stdout);
        state.SetIterationTime(double(lessonTo - lessonFrom) / 1000.0);
        state.counters["events"] = double(events);
    }
}

} // namespace

BENCHMARK(LessonAtScale)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
