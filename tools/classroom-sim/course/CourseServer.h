#pragma once
// The simulated course server: a login listener (the console sends its 65-byte login
// record, the reply names the session port or refuses), a session listener that speaks
// the session's frames, and scripted students from the shared Lesson who join over the
// first seconds, chat in Chinese and English, send emoticons, flowers and a picture,
// leave and come back, and answer roll calls and homework (the Lesson keeps the counts
// that the course web service reports). Every frame the console sends is recorded.
// It can be told to misbehave for fault tests. Binds 127.0.0.0/8 addresses only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lesson/Lesson.h"

namespace sim {

// Things the server can be told to do wrong on the session.
enum class CourseFault {
    CloseSession,  // shut the session connection down
    UnknownType,   // a message of type 2 with a 10-byte body (then the script goes on)
    ShortHeader,   // 10 bytes of a 36-byte header, then nothing more on this session
    OversizedBody, // a chat message declaring and carrying 3000 bytes, beyond the 1400 a client holds
    Garbage,       // 200 pseudo-random bytes, then nothing more on this session
};

// What the server recorded, in arrival order.
// A frame the server passed on to a student (the students are simulated: it is kept
// here instead of going out on a connection).
struct RelayedFrame {
    std::string studentId;
    std::string frame; // the 36-byte server header and the body, as a console reads it
};

struct CourseRecord {
    enum class Kind {
        Login,  // a login record on the login port (body = the 65 bytes)
        Frame,  // a frame on the session (type, body, raw = header and body as received)
        Closed, // the console ended the session (body "eof" or "reset")
    };
    Kind kind = Kind::Frame;
    int type = -1;
    int reserved = 0;
    std::string body;
    std::string raw;
    std::chrono::steady_clock::time_point at;
};

class CourseServer
{
public:
    struct ScheduledFault {
        int atMs = 0; // after the session login
        CourseFault fault = CourseFault::CloseSession;
    };

    struct Options {
        std::string host = "127.0.0.1"; // loopback only
        int loginPort = 10000;          // 0 = any free port (LoginPort())
        int sessionPort = 0;            // 0 = any free port (SessionPort())

        // Login
        int refuseCode = 0;       // 1..99: every login is refused with this code
        bool noLoginReply = false; // take the login record and never answer (held until Stop)
        int loginReplyBytes = 4;  // 1..4: the port in bytes 0-1 (big-endian), then zeros
        int replyPort = 0;        // nonzero: name this port in the reply instead of the session port

        // Session
        bool answerHeartbeats = true; // a type-100 message for every heartbeat

        // Script: timings in milliseconds from the session login.
        bool script = true;      // false: only what a test sends with Send/SendRaw/Inject
        int firstJoinMs = 800;   // the first student joins
        int joinGapMs = 900;     // the next ones follow one by one
        int actGapMs = 2500;     // between the acts after the joins (chat, emoticon, ...)
        bool loopActs = true;    // repeat the acts until stopped; false: one round
        int answerGapMs = 700;   // students answer a roll call or homework one after another
        int rollCallAbsent = 1;  // joined students who do not answer a roll call
        // A busy class instead of the scripted acts (all 0: the acts): events per second
        // from students who are in, from the first join on, until the lesson ends.
        double chatPerSec = 0;
        double phizPerSec = 0;    // emoticons
        double picturePerSec = 0;
        double churnPerSec = 0;   // in turn a student leaves and one who left comes back
        int lessonMs = 0;         // > 0: after this long the lesson is over and everyone leaves
        std::vector<ScheduledFault> faults;
        // Every frame to the console goes out in pieces cut at these offsets (ascending,
        // inside the frame; header 0-35, body from 36), cutGapMs apart: a message that
        // arrives in several TCP segments, as over a smaller MTU.
        std::vector<size_t> cutAt;
        int cutGapMs = 30;

        bool verbose = false; // one line per event on standard error

        // Timings for tests: the whole script in well under a second.
        static Options Fast();
    };

    CourseServer(Lesson& lesson, Options options);
    ~CourseServer();
    CourseServer(const CourseServer&) = delete;
    CourseServer& operator=(const CourseServer&) = delete;

    // Binds both listeners and starts serving; false when the host is not a 127.0.0.0/8
    // address, a port is taken or it already runs. After a Stop, Start binds the ports
    // it had before: Stop then Start is the server restarting (an outage); the records
    // and the lesson are kept.
    bool Start();
    // Closes the listeners and any session (the console sees it end), as a server that
    // goes down.
    void Stop();

    int LoginPort() const { return m_loginPort; }
    int SessionPort() const { return m_sessionPort; }

    std::vector<CourseRecord> Records() const;
    // Frames of one type received on the session, in order.
    std::vector<CourseRecord> Frames(int type) const;
    int LoginCount() const;
    // Waits until pred holds for the records, at most timeoutMs; pred's last answer.
    bool WaitFor(const std::function<bool(const std::vector<CourseRecord>&)>& pred, int timeoutMs) const;
    bool WaitForSession(int timeoutMs) const; // a session has sent its login frame
    bool HasSession() const;

    // To the console on the current session; false without one.
    bool Send(uint8_t type, const std::string& senderId, const std::string& body);
    bool SendRaw(const std::string& bytes);
    void Inject(CourseFault fault);

    // What the teacher's console sent on to the students (its pictures), in order.
    std::vector<RelayedFrame> Relayed() const;

    // Talk permissions as the console set them.
    bool AllMuted() const;
    bool IsMuted(const std::string& studentId) const;

private:
    struct Event {
        std::chrono::steady_clock::time_point due;
        uint64_t session; // 0: any; otherwise dropped once that session has ended
        std::function<void()> run;
    };

    void LoginLoop();
    void SessionLoop();
    void SchedulerLoop();
    void HandleLogin(int fd);
    bool SendLocked(const std::string& bytes); // under m_sendLock
    void MuteSession(); // nothing more is sent on the current session
    void OnSessionBytes(const char* data, size_t len);
    void OnFrame(uint8_t type, uint8_t reserved, const std::string& body, std::string raw);
    void EndSession(const char* how);
    void StartScript(uint64_t session);
    void Schedule(int afterMs, uint64_t session, std::function<void()> run);
    void Act(int index, uint64_t session);
    bool Busy() const;
    // One step of the busy class: what fell due since the last step at the rates.
    void Drive(uint64_t session);
    void EndLesson();
    uint32_t NextRandom();
    bool Talk(const std::string& id) const;
    void Record(CourseRecord record);
    void Say(const std::string& line) const;

    Lesson& m_lesson;
    const Options m_options;
    int m_loginPort = 0;
    int m_sessionPort = 0;
    int m_loginFd = -1;
    int m_listenFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_loginThread;
    std::thread m_sessionThread;
    std::thread m_schedulerThread;

    // Only the session thread closes m_sessionFd; others shut it down.
    std::mutex m_sendLock; // one message at a time on the session; taken before m_lock
    mutable std::mutex m_lock; // guards everything below
    mutable std::condition_variable m_changed; // records, session, events or m_stop changed
    int m_sessionFd = -1;
    uint64_t m_session = 0;       // number of the current session, counting from 1
    bool m_sessionLoggedIn = false;
    bool m_closedByServer = false; // the session was shut down by Inject(CloseSession)
    bool m_sessionMuted = false;   // after a cut header or garbage: no more bytes on it
    std::string m_inBuffer;       // session bytes not yet a whole frame (session thread)
    std::vector<CourseRecord> m_records;
    std::vector<int> m_heldLogins; // login connections kept open without a reply
    std::vector<Event> m_events;
    bool m_allMuted = false;
    std::set<std::string> m_muted;
    std::vector<RelayedFrame> m_relayed;
    int m_phizCounter = 0;

    // The busy class, on the scheduler thread only.
    struct BusyClass {
        std::chrono::steady_clock::time_point last;
        double chat = 0, phiz = 0, picture = 0, churn = 0; // events due, fractions kept
        uint32_t random = 0x9E3779B9u;
        std::vector<std::string> left; // who left, in order: the first comes back first
        long long sent[5] = {};        // chats, emoticons, pictures, leaves, joins
        bool over = false;             // the lesson has ended
    } m_busy;
    // When the first session logged in: the lesson's clock (session thread only).
    std::chrono::steady_clock::time_point m_lessonBegun{};
};

const char* CourseFaultName(CourseFault fault);

// Reads one "--course-..." argument of the simulator program into options; false when
// the argument is not one of them or is malformed (CourseServerUsage lists them).
bool ParseCourseServerArg(const std::string& arg, CourseServer::Options& options);
const char* CourseServerUsage();

} // namespace sim
