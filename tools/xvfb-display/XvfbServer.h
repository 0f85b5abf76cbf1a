#pragma once
// A private Xvfb on a display that is free on the whole machine, for the tests, the
// benchmarks and the demo (through the xvfb-display program).
//
// Xvfb's -displayfd alone judges a display free by its abstract socket, which each network
// namespace has apart, and takes no lock file: runs in namespaces of their own all took :0
// and raced on the files in /tmp named after it (the socket /tmp/.X11-unix/X0, the compiled
// keymap), and an Xvfb died right after it came up. Here a display is taken only when
// /tmp/.X11-unix/X<n> is absent (no server of any namespace has it) and the lock file
// /tmp/.X<n>-lock can be made, as every X server makes it: both are one for the whole
// machine. -displayfd still says when the server takes connections.

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace xvfb {

class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with these arguments (say {"-screen", "0", "640x480x24"}; "-nolisten tcp"
    // is added) on the first free display; false when none came up, each given 10 s.
    // With bQuiet its standard output and error go to /dev/null, else they are this
    // process's. Xvfb gets SIGTERM when the thread that started it ends.
    bool Start(const std::vector<std::string>& args, bool bQuiet = true);
    // SIGTERM, then waits for it and removes its lock; what it used, when pUsage is given.
    void Stop(rusage* pUsage = nullptr);

    const std::string& Display() const { return m_display; } // ":N"
    pid_t Pid() const { return m_pid; }

    // The lock file of display n, and whether that display looks free: no socket, and no
    // lock of a live process (a lock whose process is gone is removed, the display still
    // passed over this time: another start may be removing it too).
    static std::string LockPath(int display);
    static bool LooksFree(int display);
    // The process named in display n's lock ("%10d\n", as X servers write it); -1 when
    // there is none or it cannot be read.
    static pid_t LockOwner(int display);

private:
    bool StartOn(int display, const std::vector<std::string>& args, bool bQuiet);
    pid_t m_pid = -1;
    int m_number = -1;
    std::string m_display;
};

} // namespace xvfb
