#pragma once
// What the course-server client tests share: a start-info record, a recording window
// that takes ownership of what the client posts, the log read back, and a fixture that
// runs the simulated course server on ephemeral loopback ports.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/SocketHelper.h"
#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "platform/LinkState.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"

namespace classroomtest {

// One window message as the client posted it; the data is released with the record.
struct Posted {
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

    std::string Text() const { return wParam ? std::string(reinterpret_cast<const char*>(wParam)) : std::string(); }
    std::u16string Wide() const
    {
        return lParam ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string();
    }
    const CoursePicture& Picture() const { return *reinterpret_cast<const CoursePicture*>(lParam); }
};

// The main window as the client knows it: an opaque handle with a receiver that records.
class RecordingWindow
{
public:
    RecordingWindow()
    {
        RegisterWindowReceiver(Handle(), [this](unsigned message, WPARAM w, LPARAM l) {
            std::lock_guard<std::mutex> guard(m_lock);
            // The link's phases are kept apart: the tests of the messages count those alone.
            if (message == WM_LINK_STATE)
                m_links.push_back({message, w, l});
            else
                m_posted.push_back({message, w, l});
            m_changed.notify_all();
        });
    }
    ~RecordingWindow()
    {
        UnregisterWindowReceiver(Handle());
        for (const Posted& p : m_posted)
            ReleaseCourseMessage(p.message, p.wParam, p.lParam);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    WindowHandle Handle() { return &m_anchor; }

    // Waits until at least n messages have come; a copy of the list (the data stays owned here).
    std::vector<Posted> WaitForCount(size_t n, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_posted.size() >= n; });
        return m_posted;
    }
    std::vector<Posted> All()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }
    // The course link's phases as posted, in order.
    std::vector<LinkPhase> Phases()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<LinkPhase> phases;
        for (const Posted& p : m_links)
            if (LinkOf(p.wParam) == LinkId::Course)
                phases.push_back(PhaseOf(p.wParam));
        return phases;
    }
    std::vector<Posted> LinkStates()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_links;
    }
    // Waits until the last posted phase of the course link is phase.
    bool WaitForPhase(LinkPhase phase, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return !m_links.empty() && PhaseOf(m_links.back().wParam) == phase; });
    }
    // Waits for the first message that matches, from the given index on; its index or -1.
    int WaitFor(const std::function<bool(const Posted&)>& match, size_t from = 0, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        int index = -1;
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_posted.size(); ++i)
                if (match(m_posted[i])) {
                    index = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return index;
    }

private:
    char m_anchor = 0;
    std::mutex m_lock; // guards m_posted and m_links
    std::condition_variable m_changed;
    std::vector<Posted> m_posted;
    std::vector<Posted> m_links; // WM_LINK_STATE, nothing to release
};

// The client's log lines, asked for by the operation's name alone.
class LogReader : public testkit::LogTail
{
public:
    LogReader() : LogTail("CClientManager::") {}
};

using testkit::WaitUntil;

inline std::string Hex(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof(buf), "%02X ", c);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

// A fresh client and a simulated course server per test. The heartbeat is slowed to
// a minute unless a test wants it, so that no beat falls between a test's frames.
class ClientTest : public ::testing::Test
{
protected:
    ClientTest() : lesson(sim::Lesson::Default(6)) {}

    void SetUp() override
    {
        stSocketStartup();
        LogReader::Path();
        info = {};
        std::strcpy(info.MasterID, "t001");
        std::strcpy(info.LiveID, "L20261218");
        std::strcpy(info.CourseServAddr, "127.0.0.1");
        g_StartInfo = &info;
        serverOptions = sim::CourseServer::Options::Fast();
        serverOptions.loginPort = 0;
        serverOptions.script = false;
        tuning.iHeartIntervalMs = 60000;
        tuning.iLoginReplyWaitMs = 300;
        // No reconnection unless a test asks for it: the behaviour the console had before.
        tuning.iReconnect = 0;
        tuning.pushSwitch = [this](uint8_t on) {
            std::lock_guard<std::mutex> guard(pushLock);
            pushCalls.push_back(on);
        };
    }

    void TearDown() override
    {
        CClientManager::DestroyInstance();
        if (server)
            server->Stop();
        g_StartInfo = nullptr;
    }

    // Starts the server with serverOptions and points the client's login port at it.
    void StartServer()
    {
        server = std::make_unique<sim::CourseServer>(lesson, serverOptions);
        ASSERT_TRUE(server->Start());
        tuning.nLoginPort = server->LoginPort();
    }

    CClientManager* Client()
    {
        CClientManager* client = CClientManager::Instance();
        client->SetTuning(tuning);
        return client;
    }

    // Server, client, login and session: the client runs when this returns.
    CClientManager* Connect()
    {
        StartServer();
        CClientManager* client = Client();
        EXPECT_EQ(0, client->SetServInfo(window.Handle()));
        EXPECT_TRUE(server->WaitForSession(3000));
        return client;
    }

    std::vector<uint8_t> PushCalls()
    {
        std::lock_guard<std::mutex> guard(pushLock);
        return pushCalls;
    }

    StartInfo info = {};
    sim::Lesson lesson;
    sim::CourseServer::Options serverOptions;
    std::unique_ptr<sim::CourseServer> server;
    ClientManagerTuning tuning;
    RecordingWindow window;
    LogReader log;
    std::mutex pushLock; // guards pushCalls
    std::vector<uint8_t> pushCalls;
};

} // namespace classroomtest
