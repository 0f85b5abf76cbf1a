// xvfb-display [XVFB ARGS...]: Xvfb on the first display that is free on the whole
// machine, whatever network namespace this runs in (see XvfbServer.h). Like Xvfb's
// -displayfd it writes the display's number and a newline to descriptor 3 once the
// server takes connections (to standard output when 3 is not open), then stays until
// SIGTERM, SIGINT or SIGHUP, which stop the server, or until the server ends.
//
// Exit: 0 when stopped by a signal, 1 when no display came up, else the server's own code.
#include "tools/xvfb-display/XvfbServer.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    // Blocked before the server starts, so that none is lost; taken by sigwaitinfo below.
    sigset_t waited;
    sigemptyset(&waited);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&waited, sig);
    sigprocmask(SIG_BLOCK, &waited, nullptr);

    xvfb::XvfbServer server;
    if (!server.Start(std::vector<std::string>(argv + 1, argv + argc), false)) {
        std::fprintf(stderr, "xvfb-display: no Xvfb came up on any display\n");
        return 1;
    }
    const int out = fcntl(3, F_GETFD) >= 0 ? 3 : STDOUT_FILENO;
    const std::string line = server.Display().substr(1) + "\n";
    if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "xvfb-display: could not say the display (%s)\n", server.Display().c_str());
    if (out == 3)
        close(3);

    for (;;) {
        siginfo_t info{};
        if (sigwaitinfo(&waited, &info) < 0)
            continue;
        if (info.si_signo != SIGCHLD) {
            server.Stop();
            return 0;
        }
        // Looked at, not reaped: Stop() reaps it.
        siginfo_t child{};
        if (waitid(P_PID, static_cast<id_t>(server.Pid()), &child, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            child.si_pid == server.Pid()) {
            std::fprintf(stderr, "xvfb-display: Xvfb on %s ended by itself\n", server.Display().c_str());
            server.Stop();
            return child.si_code == CLD_EXITED ? child.si_status : 1;
        }
    }
}
