#pragma once
// Running a built program as its launcher does, for the tests that exercise the whole
// program: started in a folder of its own with a UTF-8 locale, waited for with a limit.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

// Starts szProgram with args in dir, LC_ALL=C.UTF-8 and the extra environment
// variables given, its standard output on stdoutFd and its standard error on stderrFd
// when those are set; the child's pid.
inline pid_t StartProgram(const char* szProgram, const std::filesystem::path& dir,
                          const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          int stdoutFd = -1, int stderrFd = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (stdoutFd >= 0 && dup2(stdoutFd, STDOUT_FILENO) < 0)
            _exit(127);
        if (stderrFd >= 0 && dup2(stderrFd, STDERR_FILENO) < 0)
            _exit(127);
        setenv("LC_ALL", "C.UTF-8", 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(szProgram)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(szProgram, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child to end, calling onPoll every 10 ms meanwhile: its exit code, -2
// when it did not exit by itself, -1 when it did not end within limit (it is then
// killed).
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit, const std::function<void()>& onPoll = {})
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (onPoll)
            onPoll();
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

} // namespace testkit
