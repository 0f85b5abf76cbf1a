// The private X server takes a display that no server of the machine has, whatever
// network namespace either runs in, holds its lock while it runs and leaves none.
#include "tools/xvfb-display/XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using xvfb::XvfbServer;

const std::vector<std::string> kScreen = {"-screen", "0", "64x64x24"};

bool HaveXvfb()
{
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

int Number(const std::string& display)
{
    return std::stoi(display.substr(1));
}

// Reads the display number a server writes on fd (its -displayfd), "" after 10 s.
std::string ReadNumber(int fd)
{
    std::string number;
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; ++i) {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char buf[16];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    return number.substr(0, number.find('\n'));
}

// Runs argv as a child with a pipe on its descriptor 3, in a network namespace of its
// own when bOwnNetwork; the child's pid, its descriptor 3's other end in *pFd.
pid_t Spawn(std::vector<std::string> argv, bool bOwnNetwork, int* pFd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (bOwnNetwork && unshare(CLONE_NEWNET) != 0)
            _exit(77);
        dup2(fds[1], 3);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    *pFd = fds[0];
    return pid;
}

void End(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

class XvfbServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveXvfb())
            GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    }
};

TEST_F(XvfbServerTest, TwoServersTakeTwoDisplaysAndLeaveNoLock)
{
    XvfbServer a, b;
    ASSERT_TRUE(a.Start(kScreen));
    ASSERT_TRUE(b.Start(kScreen));
    ASSERT_NE(a.Display(), b.Display());
    // Tests beside this one take the lowest free display too: a display given back may be
    // locked again at once, by another process.
    const int displayA = Number(a.Display());
    const pid_t serverA = a.Pid();
    EXPECT_EQ(XvfbServer::LockOwner(displayA), serverA) << "a running server holds its display's lock";
    EXPECT_FALSE(XvfbServer::LooksFree(displayA));
    a.Stop();
    b.Stop();
    EXPECT_NE(XvfbServer::LockOwner(displayA), serverA) << "the lock stays after the server ended";
}

// What broke runs in namespaces of their own: a server there that took no lock (Xvfb
// -displayfd does not) is invisible to this namespace's abstract sockets; its socket file
// is not.
TEST_F(XvfbServerTest, AServerOfAnotherNetworkNamespaceIsPassedOver)
{
    // A free display, held by a lock of this test's while the lockless server comes up
    // (no other start takes it meanwhile), then given back: only the socket file is left
    // to tell that the display is taken.
    int free = 0;
    int lockFd = -1;
    for (; lockFd < 0; ++free) {
        if (XvfbServer::LooksFree(free))
            lockFd = open(XvfbServer::LockPath(free).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    }
    --free;
    const std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ(write(lockFd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    close(lockFd);
    int fd = -1;
    const pid_t other = Spawn({"Xvfb", ":" + std::to_string(free), "-displayfd", "3", "-screen", "0", "64x64x24",
                               "-nolisten", "tcp"},
                              true, &fd);
    const std::string number = other > 0 ? ReadNumber(fd) : std::string();
    close(fd);
    unlink(XvfbServer::LockPath(free).c_str());
    ASSERT_GT(other, 0);
    if (number.empty()) {
        int status = 0;
        const bool bNoNamespace = waitpid(other, &status, WNOHANG) == other && WIFEXITED(status) &&
                                  WEXITSTATUS(status) == 77;
        End(other);
        if (bNoNamespace)
            GTEST_SKIP() << "no network namespace may be made here";
        FAIL() << "the lockless server did not come up on :" << free;
    }
    EXPECT_FALSE(XvfbServer::LooksFree(free));
    XvfbServer mine;
    const bool bStarted = mine.Start(kScreen);
    const std::string display = mine.Display();
    mine.Stop();
    End(other);
    ASSERT_TRUE(bStarted);
    EXPECT_NE(display, ":" + number) << "took the display of a server in another namespace";
}

// The scripts' form: the number on descriptor 3 once the server takes connections, and
// SIGTERM ends both with 0.
TEST_F(XvfbServerTest, TheProgramSaysItsDisplayAndEndsOnSigterm)
{
    int fd = -1;
    const pid_t tool = Spawn({XVFB_DISPLAY_BINARY, "-screen", "0", "64x64x24"}, false, &fd);
    ASSERT_GT(tool, 0);
    const std::string number = ReadNumber(fd);
    close(fd);
    ASSERT_FALSE(number.empty()) << "no display said";
    EXPECT_FALSE(XvfbServer::LooksFree(std::stoi(number)));
    const pid_t server = XvfbServer::LockOwner(std::stoi(number));
    EXPECT_GT(server, 0);
    kill(tool, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(XvfbServer::LockOwner(std::stoi(number)), server);
    EXPECT_NE(kill(server, 0), 0) << "the server outlived the program";
}

} // namespace
