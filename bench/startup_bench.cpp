// Start-up: from launching the console to its main window mapped on the screen, against
// the simulated classroom (course server at 127.0.0.1:10000, course web service, room
// control, and for the second case a saved default data source on the simulated live
// server at 127.0.0.1:30002). The console runs under a private Xvfb; this program
// watches the root window for the "Lumadesk" window's MapNotify. The course-server
// login happens inside the window's creation; the time of its exchange, as the
// simulated server sees it, is taken out. Target: below 500 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "live/LiveServer.h"
#include "tools/xvfb-display/XvfbServer.h"
#include "web/CourseWebService.h"
#include "web/RoomControlService.h"

extern "C" {
#include <libavutil/log.h>
}

#if LUMADESK_HAVE_XCB
#include <fcntl.h>
#include <poll.h>
#include <xcb/xcb.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kLaunches = 9;
constexpr double kBudgetMs = 500;

fs::path BuildDir()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

#if LUMADESK_HAVE_XCB

// A private Xvfb and a connection to it that sees every window mapped on its root.
class Screen
{
public:
    ~Screen()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    bool Start()
    {
        if (!m_server.Start({"-screen", "0", "1280x1024x24"}))
            return false;
        m_conn = xcb_connect(m_server.Display().c_str(), nullptr);
        if (xcb_connection_has_error(m_conn))
            return false;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root,
                                     XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
        return true;
    }

    const std::string& Display() const { return m_server.Display(); }

    // Waits for a window titled `title` to be mapped; when it was, false on time-out.
    bool WaitForMap(const char* title, Clock::time_point deadline, Clock::time_point* pWhen)
    {
        const int fd = xcb_get_file_descriptor(m_conn);
        while (Clock::now() < deadline) {
            xcb_generic_event_t* ev = xcb_poll_for_event(m_conn);
            if (!ev) {
                pollfd pfd = {fd, POLLIN, 0};
                poll(&pfd, 1, 5);
                continue;
            }
            const auto when = Clock::now();
            const bool bMap = (ev->response_type & ~0x80) == XCB_MAP_NOTIFY;
            const xcb_window_t w = bMap ? reinterpret_cast<xcb_map_notify_event_t*>(ev)->window : 0;
            free(ev);
            if (bMap && Title(w) == title) {
                *pWhen = when;
                return true;
            }
        }
        return false;
    }

private:
    std::string Title(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        if (!r)
            return {};
        std::string t(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        free(r);
        return t;
    }

    xvfb::XvfbServer m_server;
    xcb_connection_t* m_conn = nullptr;
};

struct Launch
{
    double shownMs = -1; // launch to window mapped
    double loginMs = 0;  // the course-server login exchange inside it
};

// One start of the console: its window shown, then closed by SIGTERM as the launcher
// would. The classroom's peers run in this process.
Launch LaunchOnce(Screen& screen, sim::CourseServer& course, const fs::path& work, const std::string& webUrl,
                  int nRoomPort)
{
    Launch out;
    fs::remove_all(work / "Log");
    const size_t nRecords = course.Records().size();
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0)
            _exit(126);
        // Its decoder's notes (a stream joined between key frames) are not ours to print.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("DISPLAY", screen.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LUMADESK_CONFIG_DIR", work.c_str(), 1);
        setenv("LUMADESK_WEB_SERVICE_URL", webUrl.c_str(), 1);
        setenv("LUMADESK_ROOM_CONTROL_PORT", std::to_string(nRoomPort).c_str(), 1);
        const std::string exe = (BuildDir() / "lumadesk").string();
        execl(exe.c_str(), exe.c_str(), "rtmp://127.0.0.1/live", "127.0.0.1", "t001", "王老师", "L20261218",
              "物理 第一课", "2014-12-01 08:00", "2014-12-01 09:30", static_cast<char*>(nullptr));
        _exit(127);
    }
    Clock::time_point shown;
    if (screen.WaitForMap("Lumadesk", t0 + std::chrono::seconds(20), &shown))
        out.shownMs = Ms(shown - t0).count();

    // The login record's arrival to the session's login frame: the exchange the console
    // waited for inside the window's creation.
    const std::vector<sim::CourseRecord> records = course.Records();
    Clock::time_point login{}, session{};
    for (size_t i = nRecords; i < records.size(); ++i) {
        if (records[i].kind == sim::CourseRecord::Kind::Login && login == Clock::time_point{})
            login = records[i].at;
        if (records[i].kind == sim::CourseRecord::Kind::Frame && records[i].type == 1 &&
            session == Clock::time_point{})
            session = records[i].at;
    }
    if (login != Clock::time_point{} && session > login)
        out.loginMs = Ms(session - login).count();

    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return out;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return out;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Startup(benchmark::State& state, bool bDefaultSource)
{
    if (!fs::exists(BuildDir() / "lumadesk")) {
        state.SkipWithError("the console is not built");
        return;
    }
    av_log_set_level(AV_LOG_ERROR); // the simulated server's encoder statistics
    Screen screen;
    if (!screen.Start()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    sim::Lesson lesson = sim::Lesson::Default(6);
    sim::CourseServer::Options courseOptions = sim::CourseServer::Options::Fast();
    courseOptions.script = false;
    sim::CourseServer course(lesson, courseOptions); // 127.0.0.1:10000, the console's port
    sim::CourseWebService web(lesson, sim::CourseWebService::Options{"127.0.0.1", 0});
    sim::RoomControlService room(sim::RoomControlService::Options{"127.0.0.1", 0});
    sim::LiveServerOptions liveOptions;
    liveOptions.media.width = 640;
    liveOptions.media.height = 360;
    sim::LiveServer live(liveOptions); // 127.0.0.1:30002
    if (!course.Start() || !web.Start() || !room.Start() || (bDefaultSource && !live.Start())) {
        state.SkipWithError("a simulated peer could not start (ports 10000 and 30002 must be free)");
        return;
    }
    const fs::path work = fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    if (bDefaultSource)
        std::ofstream(work / "Source.ini") << "[Source]\nDefAddr=16777343\n"; // 127.0.0.1
    else
        fs::remove(work / "Source.ini");

    std::vector<double> shown, net;
    for (auto _ : state) {
        LaunchOnce(screen, course, work, web.Url(), room.Port()); // caches warm
        for (int i = 0; i < kLaunches; ++i) {
            const Launch l = LaunchOnce(screen, course, work, web.Url(), room.Port());
            if (l.shownMs < 0) {
                state.SkipWithError("the window was not shown within 20 s");
                break;
            }
            shown.push_back(l.shownMs);
            net.push_back(l.shownMs - l.loginMs);
        }
        state.SetIterationTime(Median(net) / 1000);
    }
    fs::remove_all(work);
    if (shown.empty())
        return;
    const double m = Median(net);
    state.counters["shown_ms"] = Median(shown);
    state.counters["login_excluded_ms"] = m;
    std::printf("ratio Startup/%s: %.2fx the %.0f ms budget (median %.0f ms of %d launches, %.0f ms with the "
                "course-server login; target <= 1.00x: %s)\n",
                bDefaultSource ? "window_shown_with_default_source" : "window_shown", m / kBudgetMs,
                kBudgetMs, m, kLaunches, Median(shown), m < kBudgetMs ? "met" : "NOT MET");
}

const bool s_registered = [] {
    benchmark::RegisterBenchmark("Startup/window_shown", Startup, false)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("Startup/window_shown_with_default_source", Startup, true)
        ->UseManualTime()
        ->Iterations(1);
    return true;
}();

#else

const bool s_registered = [] {
    std::printf("startup_bench: built without xcb, nothing to measure\n");
    return true;
}();

#endif

} // namespace
