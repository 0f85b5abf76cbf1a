#pragma once
// What the fault tests share: the whole console in the test process (the main window
// with its panels and pages, on the offscreen platform), a probe that measures how long
// the GUI thread was kept from its event loop, a loopback peer that misbehaves in the
// ways the simulated peers have no switch for, and the answering of the modal message
// boxes the console opens.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/ClientManager.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "tests/common/LogTail.h"
#include "ui/Lumadesk.h"

namespace faultkit {

using namespace std::chrono_literals;

// The setting as the console reads it, for one test.
class ReconnectSetting
{
public:
    explicit ReconnectSetting(const char* szValue)
    {
        setenv("LUMADESK_RECONNECT", szValue, 1);
        ReloadSettings();
    }
    ~ReconnectSetting()
    {
        unsetenv("LUMADESK_RECONNECT");
        ReloadSettings();
    }
    ReconnectSetting(const ReconnectSetting&) = delete;
    ReconnectSetting& operator=(const ReconnectSetting&) = delete;
};

using Ms = std::chrono::milliseconds;

// A timer every 10 ms on the GUI thread. Its worst lateness is how long, at most, the
// GUI thread was kept from its event loop since the last Reset: while it is late no
// click, paint or window message is handled.
class GuiProbe : public QObject
{
public:
    GuiProbe();
    void Reset();
    Ms WorstLate() const { return Ms(m_worstMs); }

private:
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    long long m_worstMs = 0;
};

// Expects the probe to have been late by less than the bound for what the GUI thread
// waited for, and prints what it measured (the figures in docs/reliability.md).
void ExpectLateBelow(const GuiProbe& probe, Ms bound, const char* what);
// Prints a time the test measured, with the test's name.
void Note(const char* what, Ms time);

// Runs the GUI thread's event loop until pred() holds or the time is up; pred's last
// answer. The probe and the console's timers and posted messages run meanwhile.
bool PumpUntil(const std::function<bool()>& pred, Ms timeout);
// Runs the event loop for a while.
void Pump(Ms duration);
// Runs action on the GUI thread from inside its event loop (as a click would), then
// pumps until it has returned; false when it did not return within the time.
bool RunOnGui(const std::function<void()>& action, Ms timeout);

// Answers every modal message box that opens while it lives and records the text of
// every box, modal or not (a non-modal one is left open for the test to look at).
class BoxAnswerer
{
public:
    BoxAnswerer();
    const QStringList& Texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
    QList<QPointer<QMessageBox>> m_seen; // the non-modal boxes already recorded
};

// A TCP listener on 127.0.0.1 that runs a script on every connection it accepts, each
// on a thread of its own. Scripts block as long as they like: Stop shuts every
// connection down, which ends their reads and writes, and waits for them.
class RawPeer
{
public:
    using Script = std::function<void(int fd)>;

    explicit RawPeer(Script script, int port = 0);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }
    bool Stopping() const { return m_stop.load(); }

    // Script helpers. ReadFor collects what arrives within the time (or until the peer
    // closes); ReadHttpRequest reads one request up to the end of its body.
    static std::string ReadFor(int fd, Ms time);
    static std::string ReadHttpRequest(int fd, Ms timeout = 2000ms);
    static std::string ReadExactly(int fd, size_t n, Ms timeout = 2000ms);
    static bool WriteAll(int fd, const std::string& bytes);
    // Waits until Stop (a peer that accepted and then says nothing).
    void HoldUntilStop(int fd) const;

private:
    void AcceptLoop();

    Script m_script;
    int m_requestedPort;
    int m_port = 0;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::mutex m_lock; // guards m_fds and m_threads
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

// A loopback port with nothing listening on it.
int ClosedPort();

// Common scripts.
RawPeer::Script Silent(const RawPeer& peer);
// An HTTP answer with this status line, headers and body, sent after the request.
RawPeer::Script HttpAnswer(std::string answer);

// The lesson's start information, every address on loopback; the web-service URL is
// set by the tests that use one.
StartInfo LessonInfo(const std::string& szWebServiceUrl);

// The whole console in this process, as the entry point runs it: created and shown,
// and closed through the stop sequence. The course-server client logs in at loginPort
// (a closed port when the test is not about the course server).
class Console
{
public:
    Console();
    ~Console();

    // Creates and shows the main window; the course-server login runs inside (on the
    // GUI thread, as in the console) and the time it took is kept.
    bool Create(const ClientManagerTuning& tuning);
    // The stop sequence; false when it did not complete within the time.
    bool Close(Ms timeout = 10s);

    CLumadesk* Main() const { return m_pMain.get(); }
    Ms CreateTime() const { return m_createTime; }
    // The window and its pages still answer: a posted message reaches the window
    // procedure and the window is visible.
    bool StaysUp();

    StartInfo info{};

private:
    std::unique_ptr<CLumadesk> m_pMain;
    Ms m_createTime{0};
    bool m_bClosed = false;
};

// The log of this test process.
using testkit::LogTail;

} // namespace faultkit
