#include "tools/xvfb-display/XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb {

namespace {

constexpr int kDisplays = 200;
constexpr auto kReadyLimit = std::chrono::seconds(10);
// The child's exit code when the lock was taken between the look and the start.
constexpr int kLockTaken = 75;

std::string SocketPath(int display)
{
    return std::string("/tmp/.X11-unix/X").append(std::to_string(display));
}

} // namespace

std::string XvfbServer::LockPath(int display)
{
    return std::string("/tmp/.X").append(std::to_string(display)).append("-lock");
}

pid_t XvfbServer::LockOwner(int display)
{
    const int fd = open(LockPath(display).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[32] = {};
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? static_cast<pid_t>(std::atol(buf)) : -1;
}

bool XvfbServer::LooksFree(int display)
{
    struct stat st{};
    if (lstat(SocketPath(display).c_str(), &st) == 0)
        return false;
    const std::string lock = LockPath(display);
    if (lstat(lock.c_str(), &st) != 0)
        return true;
    const pid_t owner = LockOwner(display);
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
        unlink(lock.c_str());
    return false;
}

XvfbServer::~XvfbServer()
{
    Stop();
}

bool XvfbServer::Start(const std::vector<std::string>& args, bool bQuiet)
{
    Stop();
    for (int display = 0; display < kDisplays; ++display) {
        if (LooksFree(display) && StartOn(display, args, bQuiet))
            return true;
    }
    return false;
}

bool XvfbServer::StartOn(int display, const std::vector<std::string>& args, bool bQuiet)
{
    const std::string name = std::string(":").append(std::to_string(display));
    const std::string lock = LockPath(display);
    std::vector<std::string> argv = {"Xvfb", name, "-displayfd", "3"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-nolisten", "tcp"});
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;

    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A caller that waits for its signals with them blocked must not pass that on.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The lock, made as X servers make it and with the pid Xvfb will have: with
        // -displayfd Xvfb makes none itself. O_EXCL: of two starts only one gets it.
        const int lockFd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lockFd < 0)
            _exit(kLockTaken);
        char pid[16];
        const int len = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
        if (write(lockFd, pid, static_cast<size_t>(len)) != len)
            _exit(kLockTaken);
        close(lockFd);
        // -displayfd: Xvfb writes the display's number here once it takes connections.
        dup2(fds[1], 3);
        if (bQuiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
        }
        execvp(cargv[0], cargv.data());
        unlink(lock.c_str());
        _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return false;
    }
    m_number = display;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
    while (number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd = {fds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // it ended: the display was taken after all
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number != std::to_string(display)) {
        Stop();
        return false;
    }
    m_display = name;
    return true;
}

void XvfbServer::Stop(rusage* pUsage)
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        rusage usage{};
        while (wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        if (pUsage)
            *pUsage = usage;
        // Only a lock of its own: a child that found it taken leaves the other one's.
        if (LockOwner(m_number) == m_pid)
            unlink(LockPath(m_number).c_str());
    }
    m_pid = -1;
    m_number = -1;
    m_display.clear();
}

} // namespace xvfb
