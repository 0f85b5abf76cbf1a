/*
 * Gives the fault tests a way to run the real console against misbehaving servers and to measure
 * how long its GUI thread is held up. A RawPeer plays the server: one thread accepts on loopback
 * and hands each connection to a script on a thread of its own. Console builds the main window on
 * the calling thread, and PumpUntil keeps that thread's events turning while a test waits.
 * GuiProbe and BoxAnswerer run on timers there, so they work only while events are processed. Each
 * test program also gets its main function here.
 */
#include "tests/faults/FaultKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QWidget>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/SocketHelper.h"
#include "live/DisplayManager.h"
#include "ui/kit/KitFont.h"

namespace faultkit {

// ---- GuiProbe -------------------------------------------------------------------------

namespace {
constexpr int kProbeMs = 10;
}

// Lateness is the gap between two ticks beyond the 10 ms interval: a GUI thread blocked for 250 ms
// gives a gap of about 260 and a worst value of about 250. A block shows up only at the first tick
// after it, so events must be pumped before WorstLate is read.
GuiProbe::GuiProbe()
{
    m_timer.setInterval(kProbeMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        const auto now = std::chrono::steady_clock::now();
        const long long gapMs = std::chrono::duration_cast<Ms>(now - m_last).count();
        m_worstMs = std::max(m_worstMs, gapMs - kProbeMs);
        m_last = now;
    });
    Reset();
    m_timer.start();
}

void GuiProbe::Reset()
{
    // The reference time moves too; otherwise the first tick after a reset would count a block
    // from before it.
    m_last = std::chrono::steady_clock::now();
    m_worstMs = 0;
}

namespace {
std::string TestName()
{
    // gtest returns null here when no test is running.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("?");
}
} // namespace

void Note(const char* what, Ms time)
{
    std::printf("fault-matrix: %s: %s %lld ms\n", TestName().c_str(), what,
                static_cast<long long>(time.count()));
}

namespace {
// The thread checker slows every thread several times over and gives them their turns
// late: the stop sequence, 0 to 5 ms late in the plain and ASan builds, came to 1.5 to
// 1.8 s under it on a busy machine. The bounds are for the code, so they widen there.
#if defined(__SANITIZE_THREAD__)
constexpr int kCheckerSlowdown = 3;
#else
constexpr int kCheckerSlowdown = 1;
#endif
} // namespace

void ExpectLateBelow(const GuiProbe& probe, Ms bound, const char* what)
{
    // Widened before both the print and the check, so the log shows the bound applied: 500 ms
    // becomes 1500 ms under the thread checker.
    bound *= kCheckerSlowdown;
    std::printf("fault-matrix: %s: %s: GUI thread late at most %lld ms (bound %lld ms)\n", TestName().c_str(),
                what, static_cast<long long>(probe.WorstLate().count()),
                static_cast<long long>(bound.count()));
    EXPECT_LT(probe.WorstLate(), bound) << what;
}

// The predicate runs before the clock is looked at and once more at the deadline, so a zero
// timeout still checks it and a condition met during the last wait counts.
bool PumpUntil(const std::function<bool()>& pred, Ms timeout)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() >= timeout.count())
            return pred();
        // The single shot ends the nested loop after about 5 ms even when no other event comes;
        // without it exec could sleep past the deadline.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Pump(Ms duration)
{
    PumpUntil([] { return false; }, duration);
}

bool RunOnGui(const std::function<void()>& action, Ms timeout)
{
    // Shared with the posted call, because after a timeout the action stays queued and may run
    // once this function has returned. Whatever the action captures by reference must live that
    // long as well.
    auto done = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [action, done] {
        action();
        *done = true;
    });
    return PumpUntil([done] { return *done; }, timeout);
}

// ---- BoxAnswerer ----------------------------------------------------------------------

BoxAnswerer::BoxAnswerer()
{
    m_timer.setInterval(10);
    // A modal box opened with exec spins its own event loop, and this timer fires inside it. That
    // is how a box gets answered while the code that opened it is still blocked.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* pBox = qobject_cast<QMessageBox*>(w);
            if (!pBox || !pBox->isVisible())
                continue;
            // Non-modal boxes block nothing and are the tests' to look at: closing them
            // here raced with the checks that wait for them. Their text counts once.
            if (pBox->isModal()) {
                m_texts << pBox->text();
                pBox->done(QMessageBox::Ok);
            } else if (!m_seen.contains(pBox)) {
                m_seen << pBox;
                m_texts << pBox->text();
            }
        }
    });
    m_timer.start();
}

// ---- RawPeer --------------------------------------------------------------------------

RawPeer::RawPeer(Script script, int port) : m_script(std::move(script)), m_requestedPort(port) {}

RawPeer::~RawPeer()
{
    Stop();
}

bool RawPeer::Start()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    int one = 1;
    // Lets a restarted peer bind a requested port while old connections on it are still in
    // TIME_WAIT. With port 0 the kernel picks a free one, which getsockname then reports.
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(m_requestedPort));
    socklen_t len = sizeof(addr);
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        close(m_listenFd);
        // -1 marks the peer as not running, which makes Stop return at once.
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // Cleared before the thread starts, since AcceptLoop returns as soon as it sees the flag set.
    m_stop = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void RawPeer::AcceptLoop()
{
    for (;;) {
        // The poll has no timeout; the byte that Stop writes to the pipe is what wakes it.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents || m_stop)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard<std::mutex> guard(m_lock);
        m_fds.push_back(fd);
        // The script's end does not close the connection. The descriptor stays open until Stop, so
        // a script that wants the client to see the end must call shutdown itself.
        m_threads.emplace_back([this, fd] { m_script(fd); });
    }
}

void RawPeer::Stop()
{
    if (m_listenFd < 0)
        return;
    m_stop = true;
    const char c = 1;
    (void)!write(m_wake[1], &c, 1);
    // Joined first, so no connection can be added once the lists are taken below.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    close(m_listenFd);
    m_listenFd = -1;
    std::vector<std::thread> threads;
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fds.swap(m_fds);
        threads.swap(m_threads);
    }
    // The shutdown wakes scripts blocked in a read or write, without which the joins could hang.
    // Closing waits until the threads are done, because a closed number could be reused while a
    // script still works with it.
    for (int fd : fds)
        shutdown(fd, SHUT_RDWR);
    for (std::thread& t : threads)
        t.join();
    for (int fd : fds)
        close(fd);
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

// Collects until the time is up or the client ends the connection, and returns what came either
// way.
std::string RawPeer::ReadFor(int fd, Ms time)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return out;
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

std::string RawPeer::ReadExactly(int fd, size_t n, Ms timeout)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now()).count();
        pollfd pfd = {fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return out;
        char buf[4096];
        // Never takes more than is still missing, so later bytes stay for the next read: with 65
        // wanted and 40 in, it asks for at most 25. A result shorter than n means timeout, end or
        // error.
        const ssize_t got = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0)
            return out;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

std::string RawPeer::ReadHttpRequest(int fd, Ms timeout)
{
    std::string in;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t length = 0;
            const size_t at = in.find("Content-Length:");
            if (at != std::string::npos && at < end)
                length = std::strtoul(in.c_str() + at + 15, nullptr, 10);
            // The 4 is the blank line's "\r\n\r\n". With it at offset 100 and a Content-Length of
            // 20, the request is complete at 124 bytes; without that header it ends at the blank
            // line.
            if (in.size() >= end + 4 + length)
                return in;
        }
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now()).count();
        pollfd pfd = {fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return in;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return in;
        in.append(buf, static_cast<size_t>(n));
    }
}

bool RawPeer::WriteAll(int fd, const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a
        // SIGPIPE that would end the test program.
        const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

void RawPeer::HoldUntilStop(int fd) const
{
    // Reads and drops whatever comes until the connection is shut down by Stop.
    while (!m_stop) {
        pollfd pfd = {fd, POLLIN, 0};
        // The short wait lets the loop notice m_stop even when the client sends nothing.
        if (poll(&pfd, 1, 50) > 0) {
            char buf[4096];
            if (recv(fd, buf, sizeof(buf), 0) <= 0)
                return;
        }
    }
}

RawPeer::Script Silent(const RawPeer& peer)
{
    // Holds the peer by reference, so the peer must outlive the script's run.
    return [&peer](int fd) { peer.HoldUntilStop(fd); };
}

RawPeer::Script HttpAnswer(std::string answer)
{
    return [answer](int fd) {
        RawPeer::ReadHttpRequest(fd);
        RawPeer::WriteAll(fd, answer);
    };
}

// The port was just bound but never listened on, so a connect to it is refused rather than left
// waiting.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// ---- The console ----------------------------------------------------------------------

StartInfo LessonInfo(const std::string& szWebServiceUrl)
{
    StartInfo info{};
    std::strcpy(info.PushStreamUrl, "rtmp://127.0.0.1/live");
    std::strcpy(info.CourseServAddr, "127.0.0.1");
    std::strcpy(info.MasterID, "T001");
    std::strcpy(info.LiveID, "L001");
    std::snprintf(info.WebServiceUrl, sizeof info.WebServiceUrl, "%s", szWebServiceUrl.c_str());
    const auto put = [](char16_t* field, size_t n, const std::u16string& text) {
        // Copies at most n - 1 units, 63 for a field of 64; the terminator is the zero left by
        // info{}. The sizes passed below count char16_t units, not bytes.
        std::memcpy(field, text.data(), sizeof(char16_t) * std::min(text.size(), n - 1));
    };
    put(info.MasterName, 64, u"王老师");
    put(info.CourseStartTime, 32, u"2014-12-01 08:00");
    put(info.CourseStopTime, 32, u"2014-12-01 08:45");
    put(info.CourseName, 128, u"物理 第一课");
    return info;
}

Console::Console() = default;

// The window goes before the managers it works with, and g_StartInfo last, as it points into this
// object.
Console::~Console()
{
    Close();
    m_pMain.reset();
    CClientManager::DestroyInstance();
    CDisplayManager::DestroyInstance();
    g_StartInfo = nullptr;
}

bool Console::Create(const ClientManagerTuning& tuning)
{
    // Start data and tuning must be in place before the window's Create, because the login runs
    // inside it. Only that call is timed.
    g_StartInfo = &info;
    CClientManager::Instance()->SetTuning(tuning);
    m_pMain = std::make_unique<CLumadesk>();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = m_pMain->Create();
    m_createTime = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0);
    return rc == 1 && m_pMain->Window() && m_pMain->Window()->isVisible();
}

// Only the first call closes; later ones return true whatever the first returned. The timeout
// applies to each of the two waits, so a failing close can take twice as long.
bool Console::Close(Ms timeout)
{
    if (!m_pMain || m_bClosed)
        return true;
    m_bClosed = true;
    // The window closes once the lesson report is written.
    return RunOnGui([this] { m_pMain->OnClose(); }, timeout) &&
           PumpUntil([this] { return !m_pMain->Window() || !m_pMain->Window()->isVisible(); }, timeout);
}

bool Console::StaysUp()
{
    if (!m_pMain || !m_pMain->Window() || !m_pMain->Window()->isVisible())
        return false;
    bool bRan = false;
    // A visible window alone could belong to a stuck console; the posted call shows that events
    // still get their turn.
    QTimer::singleShot(0, qApp, [&bRan] { bRan = true; });
    return PumpUntil([&bRan] { return bRan; }, 2s);
}

} // namespace faultkit

// Every fault test program: the application object on the offscreen platform, the
// socket layer and the log, then the cases.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Tests close the console's window and go on pumping events, while Qt's default would quit the
    // application with the last window.
    app.setQuitOnLastWindowClosed(false);
    KitInstallFontSubstitutions();
    stSocketStartup();
    testkit::LogTail::Path();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
