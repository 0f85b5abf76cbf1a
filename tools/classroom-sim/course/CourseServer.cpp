/*
 * Plays the server side of a course on a loopback address: a short login connection tells the
 * console the session port, then one session connection carries framed messages both ways. One
 * thread answers logins, one accepts the session and reads its frames, and one runs timed events
 * such as joins, chats, roll-call answers and faults. m_lock guards session state, records and
 * events. Writes go under m_sendLock, which is taken first when both are needed. Logins, frames
 * and session ends are recorded, and WaitFor() can wait for them.
 */
#include "course/CourseServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "course/TinyPng.h"
#include "net/Sockets.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The login and session loops wait no longer than this before they look at m_stop again.
constexpr int kPollMs = 100;
constexpr size_t kLoginRecordSize = 65;
// Four bytes of type, unexamined byte and length, then the 32 bytes of the sender's ID.
constexpr size_t kServerHeaderSize = 36;
constexpr size_t kIdSize = 32;

// Message types of the session, as this server knows them.
enum : uint8_t {
    kLogin = 1,        // console: login record / server: student list
    kPic = 3,
    kPhiz = 4,
    kAses = 5,
    kChat = 6,
    kAcInvalid = 8,
    kPalcard = 9,
    kHomework = 10,
    kNamed = 11,
    kAddUser = 14,
    kDelOrClose = 15,  // console: close course / server: a student left
    kHeart = 100,
};

// Reads up to want bytes, as many reads as they take, giving up after waitMs.
std::string ReadUpTo(int fd, size_t want, int waitMs)
{
    std::string data;
    // One deadline covers the whole read, so a peer that sends a byte at a time cannot renew the
    // wait. On time-out, close or error the caller gets whatever has arrived, possibly nothing.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (data.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[128];
        // Asks for no more than is still wanted, so bytes after the record stay in the socket.
        ssize_t n = recv(fd, buf, std::min(sizeof(buf), want - data.size()), 0);
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// "t001" becomes those 4 characters and 28 NULs. A longer ID is cut at 32 bytes and then has no
// NUL behind it.
std::string Padded(const std::string& id)
{
    std::string field(kIdSize, '\0');
    std::memcpy(field.data(), id.data(), std::min(id.size(), kIdSize));
    return field;
}

// A server frame: type, a byte not examined, the body length big-endian, the
// sender's user ID NUL-padded to 32 bytes, then the body.
std::string ServerFrame(uint8_t type, const std::string& sender, const std::string& body)
{
    // The length field has 16 bits, so a longer body is cut to 65535 bytes and the header matches
    // what follows. A body of 3000 bytes, 0x0BB8, is written as 0B B8.
    const size_t len = std::min<size_t>(body.size(), 65535);
    std::string frame(kServerHeaderSize - kIdSize, '\0');
    frame[0] = static_cast<char>(type);
    frame[2] = static_cast<char>(len >> 8);
    frame[3] = static_cast<char>(len & 0xFF);
    frame += Padded(sender);
    frame.append(body, 0, len);
    return frame;
}

// What a picture's first bytes say it is.
std::string PictureKind(const std::string& body)
{
    // compare() looks at no more bytes than the body has, so a body shorter than the signature
    // just counts as different.
    if (body.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return "JPEG";
    if (body.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
        return "PNG";
    return "not a JPEG or PNG";
}

enum class ActKind { Chat, Phiz, Ases, Picture, Leave, Join };

// text is set for Chat and null for the other kinds, which make up their own content in Act().
struct ScriptAct {
    ActKind kind;
    int student; // index into the lesson's students, modulo their count
    const char* text;
};

// One round of what the students do once they are in.
const ScriptAct kActs[] = {
    {ActKind::Chat, 0, "老师好！"},
    {ActKind::Chat, 1, "Good morning, teacher!"},
    {ActKind::Phiz, 2, nullptr},
    {ActKind::Ases, 3, nullptr},
    {ActKind::Chat, 4, "这道题我不太明白，可以再讲一遍吗？"},
    {ActKind::Picture, 5, nullptr},
    {ActKind::Chat, 1, "I think the answer is seven."},
    {ActKind::Phiz, 0, nullptr},
    {ActKind::Leave, 5, nullptr},
    {ActKind::Chat, 2, "我懂了，谢谢老师。"},
    {ActKind::Phiz, 3, nullptr},
    {ActKind::Join, 5, nullptr},
    {ActKind::Ases, 4, nullptr},
    {ActKind::Chat, 3, "Could you share the slides after class?"},
};
constexpr int kActCount = static_cast<int>(sizeof(kActs) / sizeof(kActs[0]));

// Act() picks by round % 4 and Drive() encodes one picture from each, so both rely on there being
// four entries.
const uint32_t kPetals[] = {0xE0457B, 0x4F7BE0, 0xE07A2E, 0x9B4FE0};

// What a busy class says, in turn.
const char* const kBusyChat[] = {
    "老师好！", "Good morning, teacher!", "这道题我不太明白，可以再讲一遍吗？", "I think the answer is seven.",
    "我懂了，谢谢老师。", "Could you share the slides after class?", "听得很清楚。", "Can you hear me?",
};

// Steps of the busy class: often enough for an even flow, seldom enough to cost nothing.
constexpr int kDriveMs = 20;

// Wall-clock time, unlike Clock, so that another process can compare the logged moment with its
// own.
long long UnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

const char* CourseFaultName(CourseFault fault)
{
    switch (fault) {
    case CourseFault::CloseSession: return "close";
    case CourseFault::UnknownType: return "unknown";
    case CourseFault::ShortHeader: return "short-header";
    case CourseFault::OversizedBody: return "oversized";
    case CourseFault::Garbage: return "garbage";
    }
    return "?";
}

// Short gaps for tests. With loopActs off the script ends after one round of kActs.
CourseServer::Options CourseServer::Options::Fast()
{
    Options options;
    options.firstJoinMs = 20;
    options.joinGapMs = 15;
    options.actGapMs = 15;
    options.loopActs = false;
    options.answerGapMs = 10;
    return options;
}

CourseServer::CourseServer(Lesson& lesson, Options options) : m_lesson(lesson), m_options(std::move(options)) {}

// Stop() has to come before the members go: destroying a std::thread that is still joinable ends
// the process.
CourseServer::~CourseServer()
{
    Stop();
}

// Returns false when already running, when the host is not a loopback address, or when either port
// cannot be opened. No thread is started in those cases.
bool CourseServer::Start()
{
    if (m_loginFd >= 0)
        return false;
    in_addr addr = {};
    if (!IsLoopback(m_options.host, &addr))
        return false;
    // A restart comes back where the console knows the server.
    const int loginPort = m_loginPort > 0 ? m_loginPort : m_options.loginPort;
    // Stop() leaves both port members as they are, so even with port 0 in the options a restart
    // asks for the number the system picked the first time.
    const int sessionPort = m_sessionPort > 0 ? m_sessionPort : m_options.sessionPort;
    m_loginFd = ListenTcp(addr, loginPort, 8, &m_loginPort);
    if (m_loginFd < 0)
        return false;
    m_listenFd = ListenTcp(addr, sessionPort, 8, &m_sessionPort);
    if (m_listenFd < 0) {
        // Gives the login listener back. A descriptor left in m_loginFd would make the next
        // Start() believe the server is running.
        close(m_loginFd);
        m_loginFd = -1;
        return false;
    }
    // Must be cleared before the threads start, or after a Stop() their loops would end at once.
    m_stop = false;
    m_loginThread = std::thread(&CourseServer::LoginLoop, this);
    m_sessionThread = std::thread(&CourseServer::SessionLoop, this);
    m_schedulerThread = std::thread(&CourseServer::SchedulerLoop, this);
    Say("listening on " + m_options.host + ":" + std::to_string(m_loginPort) + " (login) and :" +
        std::to_string(m_sessionPort) + " (session)");
    return true;
}

// Must not be called from one of the three threads, as it joins them all. A second call finds
// nothing left to join or close.
void CourseServer::Stop()
{
    {
        // Set under the lock, so the scheduler cannot check m_stop, miss this notification and
        // then go to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    // A server that goes down takes no more connections from now on: without this a
    // console that reconnects at once could still log in while the threads wind down.
    // (Shut down, not closed: the threads still poll the descriptors.)
    for (int fd : {m_loginFd, m_listenFd})
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    for (std::thread* t : {&m_loginThread, &m_sessionThread, &m_schedulerThread})
        if (t->joinable())
            t->join();
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_heldLogins)
        close(fd);
    m_heldLogins.clear();
    // Events left from this run must not fire after a restart. Answers carry session 0, so the
    // session check would not stop them.
    m_events.clear();
    for (int* fd : {&m_loginFd, &m_listenFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// Logins are handled one after another on this thread, so a console that is slow to send its
// record holds up the next one for up to two seconds.
void CourseServer::LoginLoop()
{
    while (!m_stop) {
        pollfd p = {m_loginFd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        int fd = accept4(m_loginFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            HandleLogin(fd);
    }
}

// Takes over the descriptor: it is closed after the reply, or kept in m_heldLogins until Stop().
void CourseServer::HandleLogin(int fd)
{
    CourseRecord record;
    record.kind = CourseRecord::Kind::Login;
    // A short record is accepted as it came and recorded, so a test can see exactly what was sent.
    record.body = ReadUpTo(fd, kLoginRecordSize, 2000);
    record.raw = record.body;
    // The name starts after the first byte and runs to the first NUL, or to the end of the data if
    // there is none.
    const std::string master = record.body.size() > 1 ? std::string(record.body.c_str() + 1) : std::string();
    Record(std::move(record));

    // The connection stays open on purpose. Closing it would tell the console at once that no
    // reply is coming, instead of leaving it to wait.
    if (m_options.noLoginReply) {
        Say("login of " + master + " taken, never answered");
        std::lock_guard<std::mutex> guard(m_lock);
        m_heldLogins.push_back(fd);
        return;
    }
    // A refusal code goes before a set reply port, and that before the real session port.
    int value = m_options.refuseCode > 0 ? m_options.refuseCode
                                         : (m_options.replyPort > 0 ? m_options.replyPort : m_sessionPort);
    // The value goes out high byte first, followed by two zero bytes: 8000 is sent as 1F 40 00 00.
    // A port and a refusal code use the same two bytes.
    const char reply[4] = {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF), 0, 0};
    // Lets a test send a reply cut to fewer than 4 bytes, though at least one byte goes out.
    const size_t bytes = static_cast<size_t>(std::clamp(m_options.loginReplyBytes, 1, 4));
    send(fd, reply, bytes, MSG_NOSIGNAL);
    Say(m_options.refuseCode > 0 ? "login of " + master + " refused with " + std::to_string(value)
                                 : "login of " + master + ", session port " + std::to_string(value));
    close(fd);
}

// This thread alone closes the session descriptor. Others may shut it down, so the number polled
// here cannot be reused for another socket in the meantime.
void CourseServer::SessionLoop()
{
    while (!m_stop) {
        int sessionFd;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            sessionFd = m_sessionFd;
        }
        // Without a session the second entry is left out of the poll, and its revents stay 0.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {sessionFd, POLLIN, 0}};
        if (poll(fds, sessionFd >= 0 ? 2 : 1, kPollMs) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // There is one session at a time, so a new connection pushes out the old one,
                // which is recorded as "replaced".
                if (sessionFd >= 0)
                    EndSession("replaced");
                // A console that stops reading must not hold the scheduler's sends for ever.
                timeval tv = {2, 0};
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                // Waiting for the send lock lets a frame that is going out in pieces finish first,
                // so its tail cannot land on the new connection.
                std::lock_guard<std::mutex> send(m_sendLock);
                std::lock_guard<std::mutex> guard(m_lock);
                m_sessionFd = fd;
                // The new number makes the scheduler drop script events that belong to an earlier
                // session.
                ++m_session;
                m_sessionLoggedIn = false;
                m_closedByServer = false;
                m_sessionMuted = false;
                m_inBuffer.clear();
                m_changed.notify_all();
            }
            // The sessionFd polled above may just have been closed by EndSession, so its revents
            // must not be looked at in this turn.
            continue;
        }
        // Any event counts, not just POLLIN: after a hang-up or an error, recv reports which it
        // was.
        if (sessionFd >= 0 && fds[1].revents) {
            char buf[4096];
            ssize_t n = recv(sessionFd, buf, sizeof(buf), 0);
            if (n > 0)
                OnSessionBytes(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                EndSession(n == 0 ? "eof" : "reset");
        }
    }
    // The send lock makes sure that no frame is being written when the descriptor is closed. This
    // close at shutdown leaves no Closed record.
    std::lock_guard<std::mutex> send(m_sendLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_sessionFd >= 0)
        close(m_sessionFd);
    m_sessionFd = -1;
}

// Does nothing when no session is open. It takes both locks itself, so the caller may hold
// neither.
void CourseServer::EndSession(const char* how)
{
    CourseRecord record;
    record.kind = CourseRecord::Kind::Closed;
    {
        std::lock_guard<std::mutex> send(m_sendLock);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_sessionFd < 0)
            return;
        close(m_sessionFd);
        m_sessionFd = -1;
        m_sessionLoggedIn = false;
        // To recv, a close made by Inject() looks like the console's own "eof". The flag keeps the
        // two apart in the record.
        record.body = m_closedByServer ? "closed by server" : how;
        m_inBuffer.clear();
    }
    Say("session ended: " + record.body);
    // Done after the locks are released, as Record() takes m_lock itself and a std::mutex cannot
    // be locked twice by one thread.
    Record(std::move(record));
}

// Console frames: a 4-byte header (body length big-endian, type, reserved), then the body.
void CourseServer::OnSessionBytes(const char* data, size_t len)
{
    // One read may bring part of a frame or several frames. Whole ones are handled below, and the
    // rest waits here for the next read.
    m_inBuffer.append(data, len);
    size_t pos = 0;
    while (m_inBuffer.size() - pos >= 4) {
        const uint8_t* head = reinterpret_cast<const uint8_t*>(m_inBuffer.data() + pos);
        // For example, 00 05 gives a body of 5 bytes, so the frame is complete once 9 bytes are
        // there.
        const size_t bodyLen = (static_cast<size_t>(head[0]) << 8) | head[1];
        if (m_inBuffer.size() - pos < 4 + bodyLen)
            break;
        const uint8_t type = head[2];
        const uint8_t reserved = head[3];
        std::string raw = m_inBuffer.substr(pos, 4 + bodyLen);
        std::string body = raw.substr(4);
        pos += 4 + bodyLen;
        OnFrame(type, reserved, body, std::move(raw));
    }
    m_inBuffer.erase(0, pos);
}

void CourseServer::OnFrame(uint8_t type, uint8_t reserved, const std::string& body, std::string raw)
{
    CourseRecord record;
    record.kind = CourseRecord::Kind::Frame;
    record.type = type;
    record.reserved = reserved;
    record.body = body;
    record.raw = std::move(raw);
    // Recorded before the frame is acted on, so a test woken by this record may look at the lesson
    // or the mute state before the change below has been made.
    Record(std::move(record));

    uint64_t session;
    bool firstLogin = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        session = m_session;
        // A repeated login within one session is recorded but does not start the script a second
        // time.
        if (type == kLogin && !m_sessionLoggedIn) {
            m_sessionLoggedIn = true;
            firstLogin = true;
            m_changed.notify_all();
        }
    }

    switch (type) {
    case kLogin:
        if (firstLogin) {
            Say("session login of " + std::string(body.size() > 1 ? body.c_str() + 1 : ""));
            StartScript(session);
        }
        break;
    case kHeart:
        // With answers switched off the session stays open but heartbeats go unanswered.
        if (m_options.answerHeartbeats)
            Send(kHeart, "", "");
        break;
    case kNamed: {
        if (body.size() < 4)
            break;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(body.data());
        // The roll-call ID is little-endian, unlike the length in the header: 1000 arrives as E8
        // 03 00 00.
        const int namedId = static_cast<int>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                             (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
        std::vector<std::string> joined = m_lesson.Joined();
        m_lesson.StartRollCall(namedId, static_cast<int>(joined.size()));
        // Keeps the number of absent students between 0 and those in the lesson, so the
        // subtraction below cannot go under zero.
        const int absent = std::clamp(m_options.rollCallAbsent, 0, static_cast<int>(joined.size()));
        Say("roll call " + std::to_string(namedId) + ": " + std::to_string(joined.size() - absent) + " of " +
            std::to_string(joined.size()) + " will answer");
        // With 6 students, 2 absent and a gap of 10 ms, four answers are counted after 10, 20, 30
        // and 40 ms. Session 0 keeps them coming even if the console reconnects.
        for (size_t k = 0; k + absent < joined.size(); ++k)
            Schedule(static_cast<int>(k + 1) * m_options.answerGapMs, 0,
                     [this, namedId] { m_lesson.AnswerRollCall(namedId); });
        break;
    }
    case kHomework: {
        const std::string homeworkId = body;
        std::vector<std::string> joined = m_lesson.Joined();
        m_lesson.Assign(homeworkId);
        Say("homework " + homeworkId + " assigned to " + std::to_string(joined.size()) + " students");
        // Every third student gets it wrong.
        for (size_t k = 0; k < joined.size(); ++k) {
            // With six students, those at k = 2 and k = 5 answer wrongly, giving 4 right and 2
            // wrong.
            const bool right = k % 3 != 2;
            Schedule(static_cast<int>(k + 1) * m_options.answerGapMs, 0,
                     [this, homeworkId, right] { m_lesson.Answer(homeworkId, right); });
        }
        break;
    }
    case kAcInvalid: {
        std::lock_guard<std::mutex> guard(m_lock);
        // A body of one byte is about the whole class: 0 mutes it, any other value lifts that.
        // Another length is read as a student's ID up to the first NUL.
        if (body.size() == 1) {
            m_allMuted = body[0] == 0;
        } else {
            const std::string id(body.c_str());
            // Each message flips the student's state: erase finds nothing when the student was not
            // muted, and then the ID is added.
            if (!m_muted.erase(id))
                m_muted.insert(id);
        }
        break;
    }
    case kChat:
        Say("teacher says: " + body);
        break;
    case kPic: {
        // To every student in the lesson, in the form a console reads a student's
        // picture: the header names the teacher as the sender.
        const std::vector<std::string> joined = m_lesson.Joined();
        // Nothing is sent on the session here. One copy of the frame per student is stored, and
        // Relayed() hands them out.
        const std::string frame = ServerFrame(kPic, m_lesson.teacherId, body);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const std::string& id : joined)
                m_relayed.push_back({id, frame});
        }
        Say("teacher's picture (" + std::to_string(body.size()) + " bytes, " + PictureKind(body) + ") relayed to " +
            std::to_string(joined.size()) + " students");
        break;
    }
    case kPalcard:
        Say("notice: " + body);
        break;
    case kDelOrClose:
        // Nothing here closes the session or empties the lesson. The session ends when the
        // connection does.
        Say("course closed by the teacher");
        break;
    default:
        Say("frame of type " + std::to_string(type));
        break;
    }
}

void CourseServer::StartScript(uint64_t session)
{
    // Without the script there is no student list, no lesson clock and no timed fault either. The
    // console's own frames are still answered.
    if (!m_options.script)
        return;
    // The student list: the teacher first, then whoever is in the lesson already.
    std::vector<std::string> joined = m_lesson.Joined();
    // The list is a plain run of 32-byte fields without a count, so the teacher and two students
    // make 96 bytes.
    std::string list = Padded(m_lesson.teacherId);
    for (const std::string& id : joined)
        list += Padded(id);
    Send(kLogin, "", list);
    // When it went, for whoever measures how soon the console shows it.
    Say("student list of " + std::to_string(joined.size() + 1) + " IDs sent at " + std::to_string(UnixMs()));

    const int count = static_cast<int>(m_lesson.students.size());
    for (int i = 0; i < count; ++i) {
        const std::string id = m_lesson.students[static_cast<size_t>(i)].id;
        if (std::find(joined.begin(), joined.end(), id) != joined.end())
            continue;
        // The delay follows the place in the whole class, so students already in leave a gap. With
        // Fast() the third student joins after 20 + 2 * 15 = 50 ms.
        Schedule(m_options.firstJoinMs + i * m_options.joinGapMs, session, [this, id] {
            m_lesson.Join(id);
            Send(kAddUser, id, id + std::string(1, '\0'));
            Say(id + " joined");
        });
    }
    // The first act comes one gap after the last join slot. An empty class is left out because
    // Act() takes the student index modulo the class size.
    if (count > 0 && !Busy())
        Schedule(m_options.firstJoinMs + count * m_options.joinGapMs + m_options.actGapMs, session,
                 [this, session] { Act(0, session); });
    if (Busy())
        Schedule(m_options.firstJoinMs, session, [this, session] {
            // Set when the first step runs, so that the wait before it does not count as time in
            // which the class was talking.
            m_busy.last = Clock::now();
            Drive(session);
        });
    if (m_options.lessonMs > 0) {
        // The lesson's clock runs from the first login; a session after an outage ends it on time.
        if (m_lessonBegun == Clock::time_point{})
            m_lessonBegun = Clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_lessonBegun + std::chrono::milliseconds(m_options.lessonMs) - Clock::now());
        // Tied to the session, so it is dropped if the connection is lost. The next login
        // schedules the end again with the time then left, at once if it is already past.
        Schedule(static_cast<int>(std::max<long long>(0, left.count())), session,
                 [this] { EndLesson(); });
    }
    // The time counts from this session's login, so every new session goes through the same faults
    // again.
    for (const ScheduledFault& fault : m_options.faults)
        Schedule(fault.atMs, session, [this, fault] { Inject(fault.fault); });
}

// Takes m_lock, so it must not be called with that lock held.
bool CourseServer::Talk(const std::string& id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_allMuted && !m_muted.count(id);
}

void CourseServer::Act(int index, uint64_t session)
{
    // index keeps counting across rounds. There are 14 acts, so index 16 is act 2 of round 1.
    const ScriptAct& act = kActs[index % kActCount];
    const int round = index / kActCount;
    const Student& student = m_lesson.students[static_cast<size_t>(act.student) % m_lesson.students.size()];
    const std::string& id = student.id;
    std::vector<std::string> joined = m_lesson.Joined();
    const bool in = std::find(joined.begin(), joined.end(), id) != joined.end();

    switch (act.kind) {
    case ActKind::Join:
        if (!in) {
            m_lesson.Join(id);
            Send(kAddUser, id, id + std::string(1, '\0'));
            Say(id + " came back");
        }
        break;
    case ActKind::Leave:
        if (in) {
            m_lesson.Leave(id);
            Send(kDelOrClose, id, id + std::string(1, '\0'));
            Say(id + " left");
        }
        break;
    default:
        // Muted students keep quiet, and those who left say nothing.
        if (!in || !Talk(id))
            break;
        if (act.kind == ActKind::Chat) {
            Send(kChat, id, act.text);
            Say(student.name + ": " + act.text);
        } else if (act.kind == ActKind::Phiz) {
            int number;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // 7 and 32 are coprime: every emoticon 1..32 comes up once in 32.
                number = (m_phizCounter++ * 7) % 32 + 1;
            }
            Send(kPhiz, id, std::to_string(number));
            Say(student.name + " sends emoticon " + std::to_string(number));
        } else if (act.kind == ActKind::Ases) {
            // Goes 1, 2, 3 and starts over, moving on with each round.
            const int flowers = 1 + round % 3;
            Send(kAses, id, std::to_string(flowers));
            Say(student.name + " sends " + std::to_string(flowers) + " flower(s)");
        } else {
            const std::string png = EncodePng(FlowerPicture(kPetals[round % 4]));
            Send(kPic, id, png);
            Say(student.name + " sends a picture of " + std::to_string(png.size()) + " bytes");
        }
        break;
    }
    // Each act schedules the next one, so a session has at most one act waiting. The chain ends
    // after the last act unless loopActs is set.
    if (index + 1 < kActCount || m_options.loopActs)
        Schedule(m_options.actGapMs, session, [this, index, session] { Act(index + 1, session); });
}

// Any rate above 0 replaces the fixed acts with the flow from Drive().
bool CourseServer::Busy() const
{
    return m_options.chatPerSec > 0 || m_options.phizPerSec > 0 || m_options.picturePerSec > 0 ||
           m_options.churnPerSec > 0;
}

uint32_t CourseServer::NextRandom()
{
    // xorshift32: the same class every run.
    uint32_t& x = m_busy.random;
    // A state of 0 would stay 0 for ever, so m_busy.random has to start from another value.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

void CourseServer::Drive(uint64_t session)
{
    // Returning without scheduling the next step is what ends the chain.
    if (m_busy.over)
        return;
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - m_busy.last).count();
    m_busy.last = now;
    // Rates become amounts owed: 25 chats a second over a 20 ms step add 0.5, so one is sent every
    // second step. Fractions are carried over, and a late step catches up.
    m_busy.chat += m_options.chatPerSec * dt;
    m_busy.phiz += m_options.phizPerSec * dt;
    m_busy.picture += m_options.picturePerSec * dt;
    m_busy.churn += m_options.churnPerSec * dt;

    // Muted students keep quiet; their turn passes.
    const auto speaker = [this] {
        const std::string id = m_lesson.JoinedAt(NextRandom());
        // Empty when nobody is in or the picked student is muted. The loops still take 1 off then,
        // so missed turns do not pile up.
        return id.empty() || !Talk(id) ? std::string() : id;
    };
    for (; m_busy.chat >= 1; m_busy.chat -= 1) {
        const std::string id = speaker();
        if (!id.empty() && Send(kChat, id, kBusyChat[m_busy.sent[0] % std::size(kBusyChat)]))
            ++m_busy.sent[0];
    }
    for (; m_busy.phiz >= 1; m_busy.phiz -= 1) {
        const std::string id = speaker();
        if (!id.empty() && Send(kPhiz, id, std::to_string(m_busy.sent[1] * 7 % 32 + 1)))
            ++m_busy.sent[1];
    }
    // Encoded once and kept, so a high picture rate does not pay for the encoding each time.
    static const std::string pictures[] = {EncodePng(FlowerPicture(kPetals[0])), EncodePng(FlowerPicture(kPetals[1])),
                                           EncodePng(FlowerPicture(kPetals[2])), EncodePng(FlowerPicture(kPetals[3]))};
    for (; m_busy.picture >= 1; m_busy.picture -= 1) {
        const std::string id = speaker();
        if (!id.empty() && Send(kPic, id, pictures[m_busy.sent[2] % 4]))
            ++m_busy.sent[2];
    }
    // A few out at a time: whoever left first comes back first.
    const size_t outAtMost = std::max<size_t>(1, m_lesson.students.size() / 20);
    for (; m_busy.churn >= 1; m_busy.churn -= 1) {
        // With nobody out someone has to leave, and at the limit someone has to come back. In
        // between a random bit decides. For 100 students the limit is 5.
        const bool leave = m_busy.left.empty() || (m_busy.left.size() < outAtMost && (NextRandom() & 1));
        if (leave) {
            const std::string id = m_lesson.JoinedAt(NextRandom());
            // Skipping still runs the loop's subtraction, so this turn is used up and the loop
            // cannot hang on an empty lesson.
            if (id.empty())
                continue;
            m_lesson.Leave(id);
            Send(kDelOrClose, id, id + std::string(1, '\0'));
            m_busy.left.push_back(id);
            ++m_busy.sent[3];
        } else {
            const std::string id = m_busy.left.front();
            m_busy.left.erase(m_busy.left.begin());
            // After a reconnect StartScript lets absent students join again, so someone on this
            // list may be back already.
            if (m_lesson.IsJoined(id))
                continue;
            m_lesson.Join(id);
            Send(kAddUser, id, id + std::string(1, '\0'));
            ++m_busy.sent[4];
        }
    }
    Schedule(kDriveMs, session, [this, session] { Drive(session); });
}

void CourseServer::EndLesson()
{
    // Stays set, so a later session does not start the flow again. m_busy is used by scheduled
    // events only, which share one thread and so need no lock.
    m_busy.over = true;
    for (const std::string& id : m_lesson.Joined()) {
        m_lesson.Leave(id);
        Send(kDelOrClose, id, id + std::string(1, '\0'));
    }
    Say("lesson over: " + std::to_string(m_busy.sent[0]) + " chats, " + std::to_string(m_busy.sent[1]) +
        " emoticons, " + std::to_string(m_busy.sent[2]) + " pictures, " + std::to_string(m_busy.sent[3]) +
        " leaves, " + std::to_string(m_busy.sent[4]) + " comebacks");
}

// Session 0 means the event is not tied to any session. The scheduler is woken because the new
// event may be due before the one it is waiting for.
void CourseServer::Schedule(int afterMs, uint64_t session, std::function<void()> run)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back({Clock::now() + std::chrono::milliseconds(afterMs), session, std::move(run)});
    m_changed.notify_all();
}

void CourseServer::SchedulerLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        // Among events due at the same moment the earliest one added is taken, so those run in the
        // order they were scheduled.
        auto next = std::min_element(m_events.begin(), m_events.end(),
                                     [](const Event& a, const Event& b) { return a.due < b.due; });
        if (next == m_events.end()) {
            m_changed.wait(lock);
            continue;
        }
        if (next->due > Clock::now()) {
            // A copy: the vector may grow while this thread waits.
            const Clock::time_point due = next->due;
            m_changed.wait_until(lock, due);
            continue;
        }
        // Taken out of the list before the lock is released, because the event may schedule others
        // and so move the vector's contents.
        Event event = std::move(*next);
        m_events.erase(next);
        // Script events die with their session; answers (session 0) outlive it.
        if (event.session != 0 && (event.session != m_session || m_sessionFd < 0))
            continue;
        // Events send, schedule and query the mute state, and each of these takes m_lock. Running
        // them under the lock would block this thread on itself.
        lock.unlock();
        event.run();
        lock.lock();
    }
}

// Returns false when there is no session, when it is muted, or when the write fails.
bool CourseServer::Send(uint8_t type, const std::string& senderId, const std::string& body)
{
    const std::string frame = ServerFrame(type, senderId, body);
    if (m_options.cutAt.empty())
        return SendRaw(frame);
    // Held across all pieces and pauses, so no other frame can slip in between two parts of this
    // one.
    std::lock_guard<std::mutex> send(m_sendLock);
    size_t from = 0;
    for (size_t at : m_options.cutAt) {
        // Offsets must rise. One that is not past the last cut, or is beyond the end, is skipped:
        // a 40-byte frame cut at 4, 36 and 100 goes out as 4, 32 and 4 bytes.
        if (at <= from || at >= frame.size())
            continue;
        if (!SendLocked(frame.substr(from, at - from)))
            return false;
        from = at;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.cutGapMs));
    }
    return SendLocked(frame.substr(from));
}

bool CourseServer::SendRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> send(m_sendLock);
    return SendLocked(bytes);
}

void CourseServer::MuteSession()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Used after a deliberately broken frame, so that later frames are not read as its missing
    // rest. The next connection clears it.
    m_sessionMuted = true;
}

// The caller holds m_sendLock but not m_lock. Closing the session needs m_sendLock as well, so fd
// stays open during the write, and a slow write does not block users of m_lock.
bool CourseServer::SendLocked(const std::string& bytes)
{
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fd = m_sessionMuted ? -1 : m_sessionFd;
    }
    if (fd < 0)
        return false;
    return WriteAll(fd, bytes.data(), bytes.size());
}

void CourseServer::Inject(CourseFault fault)
{
    Say(std::string("fault: ") + CourseFaultName(fault));
    switch (fault) {
    case CourseFault::CloseSession: {
        // Shut down only: the session thread, which polls the descriptor, closes it.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_sessionFd >= 0) {
            m_closedByServer = true;
            shutdown(m_sessionFd, SHUT_RDWR);
        }
        break;
    }
    case CourseFault::UnknownType:
        // Type 2 is not among the types listed above, but the frame is otherwise well formed.
        Send(2, "sys", std::string(10, 'u'));
        break;
    case CourseFault::ShortHeader:
        // Sends 10 of the 36 header bytes and then nothing more, so the console is left waiting
        // inside a header.
        SendRaw(ServerFrame(kChat, "s01", "cut").substr(0, 10));
        MuteSession();
        break;
    case CourseFault::OversizedBody: {
        std::string text;
        while (text.size() < 3000)
            text += "0123456789";
        text.resize(3000);
        const std::string sender = m_lesson.students.empty() ? "s01" : m_lesson.students.front().id;
        Send(kChat, sender, text);
        break;
    }
    case CourseFault::Garbage: {
        std::string bytes(200, '\0');
        // A fixed starting value gives the same 200 bytes each time, so a failure can be repeated.
        uint32_t x = 0x2545F491u;
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        SendRaw(bytes);
        MuteSession();
        break;
    }
    }
}

void CourseServer::Record(CourseRecord record)
{
    record.at = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(std::move(record));
    m_changed.notify_all();
}

std::vector<CourseRecord> CourseServer::Records() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
}

std::vector<CourseRecord> CourseServer::Frames(int type) const
{
    std::vector<CourseRecord> frames;
    // Records() returns a copy, so moving entries out of it leaves the server's own list whole.
    for (CourseRecord& record : Records())
        if (record.kind == CourseRecord::Kind::Frame && record.type == type)
            frames.push_back(std::move(record));
    return frames;
}

// Counts logins that were refused, cut short or never answered as well.
int CourseServer::LoginCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(std::count_if(m_records.begin(), m_records.end(), [](const CourseRecord& r) {
        return r.kind == CourseRecord::Kind::Login;
    }));
}

// pred runs with m_lock held, so it must look only at the records passed in. Calling Records() or
// another locking method from it would hang.
bool CourseServer::WaitFor(const std::function<bool(const std::vector<CourseRecord>&)>& pred, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_records); });
}

// A connection alone is not enough: the login frame must have arrived on it as well. HasSession()
// is already true from the moment of connecting.
bool CourseServer::WaitForSession(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_sessionFd >= 0 && m_sessionLoggedIn; });
}

bool CourseServer::HasSession() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionFd >= 0;
}

std::vector<RelayedFrame> CourseServer::Relayed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_relayed;
}

bool CourseServer::AllMuted() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_allMuted;
}

// Students muted one by one stay muted when the mute of the whole class is lifted.
bool CourseServer::IsMuted(const std::string& studentId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_allMuted || m_muted.count(studentId) != 0;
}

void CourseServer::Say(const std::string& line) const
{
    if (m_options.verbose)
        std::fprintf(stderr, "course: %s\n", line.c_str());
}

} // namespace sim
