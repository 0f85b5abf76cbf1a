// classroom-sim: the four peers of a classroom on a loopback address, sharing one
// lesson, until SIGINT or SIGTERM. On start it prints (on standard output) the settings
// a console needs to use it, as shell assignments, then "# ready"; while it runs it
// logs what each peer receives (standard error, or --log=FILE).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

extern "C" {
#include <libavutil/log.h>
}

#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "live/LiveServer.h"
#include "net/Sockets.h"
#include "web/CourseWebService.h"
#include "web/RoomControlService.h"

namespace {

constexpr int kMaxStudents = 2000; // a large lecture; a student list holds 2047 IDs

// Parse fills this in and main reads it once. The defaults here are repeated by hand in the Usage
// text, so a change to one needs the other.
struct ProgramOptions {
    std::string host = "127.0.0.1";
    int roomPort = 18080;
    int webPort = 18081;
    int students = 6;
    // May exceed students; the loop in main that lets them join stops at whichever is smaller.
    int early = 2;
    double pace = 1.0;
    int lessonMinutes = 0; // a three-hour lesson compressed into this many minutes
    std::string logPath; // empty: standard error
    bool quiet = false;
    // An empty teacherId, teacherName or liveId keeps what the default lesson has.
    std::string teacherId;
    std::string teacherName;
    std::string liveId;
    sim::LiveServerOptions live;
    sim::CourseServer::Options course;
    // Tells Parse, once all arguments are read, whether the course server follows --host or keeps
    // its own address.
    bool courseHostGiven = false;
    // --outage: a peer stopped at atSec after the start for forSec, then started again.
    struct Outage
    {
        std::string peer; // "live", "course" or "room"
        int atSec = 0;
        int forSec = 0;
        // stopped and restarted each go from false to true once, so an outage runs a single time.
        bool stopped = false;
        bool restarted = false;
    };
    std::vector<Outage> outages;
};

const char* Usage()
{
    return "usage: classroom-sim [options]\n"
           "The simulated classroom for the console: live server, room-control service, course web\n"
           "service and course server on one loopback address, sharing one lesson, until SIGINT or\n"
           "SIGTERM. Prints the console's settings on standard output, then \"# ready\".\n"
           "\n"
           "  --help                    this text\n"
           "  --host=ADDR               a 127.0.0.0/8 address for every peer (127.0.0.1)\n"
           "  --room-port=N             room-control HTTP port (18080; 0 = any free)\n"
           "  --web-port=N              course web-service HTTP port (18081; 0 = any free)\n"
           "  --students=N              students in the lesson (6; at most 2000)\n"
           "  --early=N                 students already in when the teacher logs in (2); the others\n"
           "                            join one by one\n"
           "  --pace=F                  the students' script F times slower (0.1..10; 1: they join\n"
           "                            over the first 6 s, then act every 2.5 s; 0.5 is twice as fast)\n"
           "  --chat-rate=F --emoticon-rate=F --picture-rate=F\n"
           "                            a busy class instead of the scripted acts: chats, emoticons\n"
           "                            and pictures per second from the students who are in\n"
           "  --churn=F                 students leaving and coming back, per second\n"
           "  --lesson=MINUTES          a three-hour lesson in MINUTES (1..180): the students join over\n"
           "                            its first tenth, the class is busy (20 chats, 8 emoticons,\n"
           "                            1 picture, 1 leave or return a second, unless given), each link\n"
           "                            has an outage (course at 40 %, live at 60 %, room at 80 %, unless\n"
           "                            --outage is given), and at its end everyone leaves\n"
           "  --teacher-id=ID --teacher-name=NAME --live-id=ID\n"
           "                            the lesson's teacher and live ID (t001, 王老师, L20261218);\n"
           "                            the web service answers only this lesson\n"
           "  --log=FILE                what each peer receives, appended to FILE (standard error)\n"
           "  --quiet                   no log of what the peers receive\n"
           "  --outage live|course|room AT SECONDS\n"
           "                            stop the live server, the course server or the room-control\n"
           "                            service AT seconds after the start for SECONDS, then start it\n"
           "                            again (may be repeated)\n"
           "\n";
}

// Accepts a decimal number only if it makes up the whole text and lies in [min, max]. On failure
// *out is left alone.
bool ReadInt(const std::string& text, int min, int max, int* out)
{
    // strtol on an empty text converts nothing and leaves end at the terminator, which the test
    // below would take for a valid 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// The counterpart of ReadInt for fractions, with the same rules: the whole text, within the range,
// *out untouched on failure.
bool ReadDouble(const std::string& text, double min, double max, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negated range test because strtod accepts "nan": a NaN fails both comparisons
    // and is refused, where value < min || value > max would let it pass.
    if (errno != 0 || *end != '\0' || !(value >= min && value <= max))
        return false;
    *out = value;
    return true;
}

// The lesson of --lesson: joins over its first tenth, a busy class, an outage of each
// link, and its end.
void CompressLesson(ProgramOptions& o)
{
    // At the limit of 180 minutes this is 10,800,000 ms, well inside an int.
    const int lessonMs = o.lessonMinutes * 60000;
    o.course.lessonMs = lessonMs;
    // At least 1, since --early may equal or exceed --students and the next line divides by this.
    const int joining = std::max(1, o.students - o.early);
    // What remains of the first tenth after the first join is shared among the joiners. For a
    // 10-minute lesson, with firstJoinMs at 2000 and 4 joiners, that is (60000 - 2000) / 4 = 14500
    // ms. The floor of 1 covers a first join later than the tenth.
    o.course.joinGapMs = std::max(1, (lessonMs / 10 - o.course.firstJoinMs) / joining);
    sim::CourseServer::Options& c = o.course;
    // The busy rates come in as a set, only while all four are zero: giving just --chat-rate
    // leaves the other three at zero.
    if (c.chatPerSec == 0 && c.phizPerSec == 0 && c.picturePerSec == 0 && c.churnPerSec == 0) {
        c.chatPerSec = 20;
        c.phizPerSec = 8;
        c.picturePerSec = 1;
        c.churnPerSec = 1;
    }
    // One --outage on the command line replaces all three of these. A 10-minute lesson gets 12 s
    // outages at 240, 360 and 480 s; a 1-minute lesson gets the 5 s minimum at 24, 36 and 48 s.
    if (o.outages.empty()) {
        const int lessonSec = lessonMs / 1000;
        const int forSec = std::max(5, lessonSec / 50);
        for (const auto& [peer, share] : {std::pair{"course", 40}, {"live", 60}, {"room", 80}}) {
            ProgramOptions::Outage outage;
            outage.peer = peer;
            outage.atSec = lessonSec * share / 100;
            outage.forSec = forSec;
            o.outages.push_back(outage);
        }
    }
}

// 0 to run, 1 after --help, -1 on a bad argument (reported on standard error).
int Parse(int argc, char* argv[], ProgramOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        // Only the first '=' splits, so a value may contain more of them. Without one, substr up
        // to npos yields the whole argument as key and the value stays empty, which the number
        // readers refuse.
        const std::string key = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
        bool ok = true;
        // Returns at once, so arguments after --help are not looked at.
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage(), stdout);
            std::fputs(sim::LiveServerUsage(), stdout);
            std::fputs("\n", stdout);
            std::fputs(sim::CourseServerUsage(), stdout);
            return 1;
        } else if (key == "--host") {
            // The value is stored even if it is refused; that does no harm because Parse then
            // returns -1 and main exits before using it.
            ok = sim::IsLoopback(value);
            o.host = value;
        } else if (key == "--room-port") {
            ok = ReadInt(value, 0, 65535, &o.roomPort);
        } else if (key == "--web-port") {
            ok = ReadInt(value, 0, 65535, &o.webPort);
        } else if (key == "--students") {
            ok = ReadInt(value, 1, kMaxStudents, &o.students);
        } else if (key == "--early") {
            // Checked against the fixed maximum and not against o.students, because --students may
            // still follow.
            ok = ReadInt(value, 0, kMaxStudents, &o.early);
        } else if (key == "--pace") {
            ok = ReadDouble(value, 0.1, 10.0, &o.pace);
        } else if (key == "--chat-rate") {
            ok = ReadDouble(value, 0, 1000, &o.course.chatPerSec);
        } else if (key == "--emoticon-rate") {
            ok = ReadDouble(value, 0, 1000, &o.course.phizPerSec);
        } else if (key == "--picture-rate") {
            ok = ReadDouble(value, 0, 1000, &o.course.picturePerSec);
        } else if (key == "--churn") {
            ok = ReadDouble(value, 0, 1000, &o.course.churnPerSec);
        } else if (key == "--lesson") {
            ok = ReadInt(value, 1, 180, &o.lessonMinutes);
        } else if (key == "--teacher-id") {
            ok = !value.empty() && value.size() <= 32;
            o.teacherId = value;
        } else if (key == "--teacher-name") {
            ok = !value.empty();
            o.teacherName = value;
        } else if (key == "--live-id") {
            // This branch has to stay ahead of the "--live-" prefix test below, which would
            // otherwise hand --live-id to the live server's parser.
            ok = !value.empty() && value.size() <= 32;
            o.liveId = value;
        } else if (key == "--log") {
            ok = !value.empty();
            o.logPath = value;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--outage") {
            // The only option whose values are separate arguments. The i + 3 < argc test comes
            // first in the condition, so argv[i + 2] and argv[i + 3] are read only when they
            // exist.
            ProgramOptions::Outage outage;
            outage.peer = i + 1 < argc ? argv[i + 1] : "";
            ok = i + 3 < argc && (outage.peer == "live" || outage.peer == "course" || outage.peer == "room") &&
                 ReadInt(argv[i + 2], 0, 86400, &outage.atSec) &&
                 ReadInt(argv[i + 3], 1, 86400, &outage.forSec);
            if (ok)
                o.outages.push_back(outage);
            // Steps over the three values. When there were too few, ok is false and the function
            // returns before i is used again.
            i += 3;
        } else if (arg.rfind("--live-", 0) == 0) {
            ok = sim::ParseLiveServerArg(arg, o.live);
        } else if (arg.rfind("--course-", 0) == 0) {
            ok = sim::ParseCourseServerArg(arg, o.course);
            // Stays true once set, whatever --course- arguments follow.
            o.courseHostGiven = o.courseHostGiven || key == "--course-host";
        } else {
            std::fprintf(stderr, "classroom-sim: unknown argument %s (see --help)\n", arg.c_str());
            return -1;
        }
        if (!ok) {
            std::fprintf(stderr, "classroom-sim: bad value in %s (see --help)%s\n", arg.c_str(),
                         key == "--host" ? ": only 127.0.0.0/8 addresses" : "");
            return -1;
        }
    }
    // Done after the loop so that the order of --host and --course-host does not matter.
    if (!o.courseHostGiven)
        o.course.host = o.host;
    o.live.host = o.host;
    // --host was checked when it was read; this catches an address that came in through
    // --course-host.
    if (!sim::IsLoopback(o.course.host)) {
        std::fprintf(stderr, "classroom-sim: %s is not a loopback address\n", o.course.host.c_str());
        return -1;
    }
    // Has to come before the scaling below, so that --pace also applies to the join gap and the
    // busy rates it fills in. The lesson's length and the outage times are not scaled.
    if (o.lessonMinutes > 0)
        CompressLesson(o);
    // Adding 0.5 rounds to the nearest millisecond: 5 ms at pace 0.1 becomes 1 ms, but 2 ms
    // becomes 0.
    auto scale = [&o](int& ms) { ms = static_cast<int>(ms * o.pace + 0.5); };
    scale(o.course.firstJoinMs);
    scale(o.course.joinGapMs);
    scale(o.course.actGapMs);
    scale(o.course.answerGapMs);
    // A small gap at a fast pace can round to 0; the gap between acts is kept at 1 ms or more.
    if (o.course.actGapMs < 1)
        o.course.actGapMs = 1;
    // Rates are per second, so they are divided where gaps are multiplied: 20 chats a second at
    // pace 2 become 10. ReadDouble keeps the pace at 0.1 or above, so this never divides by zero.
    for (double* rate : {&o.course.chatPerSec, &o.course.phizPerSec, &o.course.picturePerSec, &o.course.churnPerSec})
        *rate /= o.pace;
    o.course.verbose = !o.quiet;
    return 0;
}

// A value as a single-quoted shell word.
std::string ShellQuote(const std::string& value)
{
    // Inside single quotes the shell treats only the quote itself specially, so each one closes
    // the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty value
    // gives '', still a word.
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

using SteadyClock = std::chrono::steady_clock;

// Local wall-clock time of a steady-clock instant, "HH:MM:SS.mmm".
std::string Stamp(SteadyClock::time_point at)
{
    // The two clocks have unrelated starting points, so the instant's age is measured on the
    // steady clock and taken off the present wall time. If the system clock is set in between, the
    // stamp follows the new setting.
    const auto wall = std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(SteadyClock::now() - at);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local = {};
    // The reentrant form, because the peers' threads are running and localtime shares one buffer.
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// The bytes of a wire text made readable on one line: control bytes as \xNN, cut after
// `limit` bytes.
std::string Printable(const std::string& bytes, size_t limit = 160)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, do not turn negative and count
        // as control bytes; they pass through unchanged and names stay readable.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The limit counts input bytes, not output: 160 control bytes come out as 640 characters
    // before the dots.
    if (bytes.size() > limit)
        out += "...";
    return out;
}

// An XML request without its declaration and envelope head, which every request repeats.
std::string XmlGist(const std::string& xml)
{
    std::string text = xml;
    // A declaration that is never closed is left in place, and so is a text without <MsgBody>
    // below: nothing is dropped unless its end was found.
    if (text.rfind("<?xml", 0) == 0) {
        const size_t end = text.find("?>");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    const size_t body = text.find("<MsgBody>");
    if (body != std::string::npos)
        text = text.substr(body);
    // A log is no place for the console's live-server password.
    const std::string open = "<Password>", close = "</Password>";
    const size_t pw = text.find(open);
    // A missing opening tag passes npos on, so the single test below covers both tags. This must
    // run before Printable, whose cut could remove the closing tag that the search needs.
    const size_t pwEnd = pw == std::string::npos ? pw : text.find(close, pw);
    if (pwEnd != std::string::npos)
        text.replace(pw + open.size(), pwEnd - pw - open.size(), "***");
    return Printable(text);
}

// Boils one record down to a log line. The kind is looked at first, because login and closing
// records are worded from their body alone; type matters only for the rest.
std::string CourseFrameGist(const sim::CourseRecord& record)
{
    using Kind = sim::CourseRecord::Kind;
    if (record.kind == Kind::Login) {
        const std::string& b = record.body;
        // The master's text starts at byte 1 and the live text at byte 33. Each ends at its first
        // zero byte or at the string's own terminator, and the size tests keep the start inside
        // the body.
        const std::string master = b.size() > 1 ? std::string(b.c_str() + 1) : std::string();
        const std::string live = b.size() > 33 ? std::string(b.c_str() + 33) : std::string();
        return "login record, master " + master + ", live " + live + " (" + std::to_string(b.size()) + " bytes)";
    }
    if (record.kind == Kind::Closed)
        return "session closed (" + record.body + ")";
    const std::string& b = record.body;
    switch (record.type) {
    case 1:
        return "session login";
    case 6:
        return "chat: " + Printable(b);
    case 8:
        // The length tells the two forms apart: exactly one byte is a switch for everybody,
        // non-zero meaning they may talk; otherwise the body is the ID of one student.
        if (b.size() == 1)
            return std::string("talk permission for all: ") + (b[0] ? "may talk" : "muted");
        return "talk permission toggled for " + std::string(b.c_str());
    case 9:
        return "notice: " + Printable(b);
    case 10:
        return "homework " + Printable(b);
    case 11: {
        if (b.size() < 4)
            return "roll call with a short body";
        const auto* p = reinterpret_cast<const unsigned char*>(b.data());
        // Built byte by byte, lowest first, so neither the host's byte order nor alignment
        // matters: 2A 01 00 00 gives 298. The top byte is shifted as unsigned because it can reach
        // the sign bit.
        const int id = static_cast<int>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24));
        return "roll call " + std::to_string(id);
    }
    case 15:
        return "close course";
    case 100:
        return "heartbeat";
    // Types without wording of their own are still logged, with their number.
    default:
        return "type " + std::to_string(record.type) + ": " + Printable(b);
    }
}

// Writes what the peers received since the last call, in the order it arrived. The
// HTTP services keep no arrival times: their requests count as arriving when first seen.
class ReceiveLog
{
public:
    // Keeps references only, so the four peers must outlive the log; main declares them before it.
    ReceiveLog(const sim::LiveServer& live, const sim::RoomControlService& room, const sim::CourseWebService& web,
               const sim::CourseServer& course)
        : m_live(live), m_room(room), m_web(web), m_course(course)
    {
    }

    // Each peer hands over its whole list, and the m_...Seen counters mark how much of it has been
    // written. This relies on the lists only ever growing at the end. There is no lock here: main
    // calls it from one thread.
    void Flush()
    {
        std::vector<Entry> entries;
        const auto now = SteadyClock::now();
        const std::vector<sim::ControlRequest> live = m_live.Requests();
        for (; m_liveSeen < live.size(); ++m_liveSeen) {
            const sim::ControlRequest& r = live[m_liveSeen];
            entries.push_back({r.when, "live", std::to_string(r.msgCode) + " " + XmlGist(r.text)});
        }
        // Streaming is a state that is sampled, not a recorded event, so a start and stop that
        // both fall between two calls leave no line.
        const bool streaming = m_live.IsStreaming();
        if (streaming != m_streaming) {
            m_streaming = streaming;
            entries.push_back({now, "live", streaming ? "media started" : "media stopped"});
        }
        Http("room", m_room.Requests(), m_roomSeen, now, entries);
        Http("web", m_web.Requests(), m_webSeen, now, entries);
        const std::vector<sim::CourseRecord> course = m_course.Records();
        for (; m_courseSeen < course.size(); ++m_courseSeen)
            entries.push_back({course[m_courseSeen].at, "course", CourseFrameGist(course[m_courseSeen])});
        // Stable, because the HTTP requests of one call all carry the same time and must keep the
        // order they were received in. Sorting reaches no further than this call's entries.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.at < b.at; });
        for (const Entry& e : entries)
            std::fprintf(stderr, "%s %-6s <- %s\n", Stamp(e.at).c_str(), e.peer, e.text.c_str());
    }

private:
    // peer points at string literals, so it needs no copy.
    struct Entry {
        SteadyClock::time_point at;
        const char* peer;
        std::string text;
    };

    // seen is the caller's own counter, taken by reference, so that one function serves both HTTP
    // services.
    static void Http(const char* peer, const std::vector<sim::HttpRequest>& requests, size_t& seen,
                     SteadyClock::time_point now, std::vector<Entry>& entries)
    {
        for (; seen < requests.size(); ++seen)
            entries.push_back({now, peer, std::to_string(requests[seen].msgCode) + " " + XmlGist(requests[seen].body)});
    }

    const sim::LiveServer& m_live;
    const sim::RoomControlService& m_room;
    const sim::CourseWebService& m_web;
    const sim::CourseServer& m_course;
    size_t m_liveSeen = 0;
    size_t m_roomSeen = 0;
    size_t m_webSeen = 0;
    size_t m_courseSeen = 0;
    bool m_streaming = false;
};

// Must run after the peers have started: a port asked for as 0 has its real number only then.
// Every line is a comment or an assignment, so a shell can evaluate the whole output, and free
// text is quoted for that reason.
void PrintSettings(const ProgramOptions& o, const sim::Lesson& lesson, const sim::LiveServer& live,
                   const sim::RoomControlService& room, const sim::CourseWebService& web,
                   const sim::CourseServer& course)
{
    std::printf("# classroom-sim: the simulated classroom on %s, %d students\n", o.host.c_str(),
                static_cast<int>(lesson.students.size()));
    std::printf("#   live server          %s:%d (control), media from UDP ports %d (video) and %d (audio)\n",
                o.host.c_str(), live.ControlPort(), live.VideoSendPort(), live.AudioSendPort());
    std::printf("#   room control         http://%s:%d/http/basic.action\n", o.host.c_str(), room.Port());
    std::printf("#   course web service   %s\n", web.Url().c_str());
    std::printf("#   course server        %s:%d (login), %d (session)\n", o.course.host.c_str(), course.LoginPort(),
                course.SessionPort());
    if (live.ControlPort() != 30002 || course.LoginPort() != 10000)
        std::printf("# note: the console reaches the live server at 30002 and the course server at 10000 only\n");
    std::printf("# The console's settings:\n");
    std::printf("export LUMADESK_WEB_SERVICE_URL=%s\n", ShellQuote(web.Url()).c_str());
    std::printf("export LUMADESK_ROOM_CONTROL_PORT=%d\n", room.Port());
    if (!o.live.userName.empty())
        std::printf("export LUMADESK_LIVE_USER_NAME=%s\n", ShellQuote(o.live.userName).c_str());
    if (!o.live.password.empty())
        std::printf("export LUMADESK_LIVE_PASSWORD=%s\n", ShellQuote(o.live.password).c_str());
    std::printf("# Source.ini [Source] DefAddr of %s, so that its video plays at once:\n", o.host.c_str());
    // The result of inet_pton goes unchecked because Parse has already accepted the host as a
    // loopback address.
    in_addr addr = {};
    inet_pton(AF_INET, o.host.c_str(), &addr);
    // The address's four bytes in network order read as a little-endian signed integer.
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
    const int32_t defAddr =
        static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    std::printf("CLASSROOM_SIM_DEFADDR=%d\n", defAddr);
    // Assigned without export, so unlike the LUMADESK_ variables these stay in the shell that
    // evaluates them and do not reach the programs it starts.
    std::printf("CLASSROOM_SIM_TEACHER_ID=%s\n", ShellQuote(lesson.teacherId).c_str());
    std::printf("CLASSROOM_SIM_TEACHER_NAME=%s\n", ShellQuote(lesson.teacherName).c_str());
    std::printf("CLASSROOM_SIM_LIVE_ID=%s\n", ShellQuote(lesson.liveId).c_str());
    std::printf("# The console's eight arguments for this lesson:\n");
    std::printf("#   lumadesk rtmp://%s/live %s %s %s %s COURSE_NAME START_TIME STOP_TIME\n", o.host.c_str(),
                o.course.host.c_str(), lesson.teacherId.c_str(), ShellQuote(lesson.teacherName).c_str(),
                lesson.liveId.c_str());
    std::printf("# ready\n");
    // Output to a pipe is buffered in blocks; without the flush a script waiting for "# ready"
    // would not see it while the simulator runs.
    std::fflush(stdout);
}

} // namespace

// Exits with 0 after --help or a stop signal, 1 when a peer did not start and 2 on a bad argument.
// Signals are set up before any peer exists, and settings are printed once all are running.
int main(int argc, char* argv[])
{
    ProgramOptions o;
    const int parsed = Parse(argc, argv, o);
    if (parsed != 0)
        return parsed > 0 ? 0 : 2;

    // The peers' threads inherit this mask, so the signals wait for the main thread. A
    // shell starts background programs with SIGINT ignored: back to the default first.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // sigtimedwait below also needs the signals blocked: they then stay pending until it collects
    // them, where the default action would end the process without stopping the peers.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A peer or reader that closes its end then makes a write fail with an error, where the
    // default action would end the whole process.
    signal(SIGPIPE, SIG_IGN);

    // The encoders' chatter would drown the log of what the peers receive.
    av_log_set_level(AV_LOG_ERROR);

    // Declared before the peers that are given it, so it is destroyed after them. The IDs and the
    // early joins are settled before the course server and web service are built from it.
    sim::Lesson lesson = sim::Lesson::Default(o.students);
    if (!o.teacherId.empty())
        lesson.teacherId = o.teacherId;
    if (!o.teacherName.empty())
        lesson.teacherName = o.teacherName;
    if (!o.liveId.empty())
        lesson.liveId = o.liveId;
    // The course server's first student list then names the teacher and these students,
    // as a real one does for a lesson that began before the teacher's console.
    for (int i = 0; i < o.early && i < o.students; ++i)
        lesson.Join(lesson.students[static_cast<size_t>(i)].id);

    sim::RoomControlService::Options roomOptions;
    roomOptions.host = o.host;
    roomOptions.port = o.roomPort;
    sim::CourseWebService::Options webOptions;
    webOptions.host = o.host;
    webOptions.port = o.webPort;

    sim::LiveServer live(o.live);
    sim::RoomControlService room(roomOptions);
    sim::CourseWebService web(lesson, webOptions);
    sim::CourseServer course(lesson, o.course);

    // Gives the four unrelated classes one shape, so that starting them and reporting a failure is
    // a single loop.
    struct Peer {
        const char* name;
        std::function<bool()> start;
    };
    const Peer peers[] = {
        {"live server", [&] { return live.Start(); }},
        {"room-control service", [&] { return room.Start(); }},
        {"course web service", [&] { return web.Start(); }},
        {"course server", [&] { return course.Start(); }},
    };
    for (const Peer& peer : peers) {
        if (!peer.start()) {
            std::fprintf(stderr, "classroom-sim: the %s did not start (port taken?)\n", peer.name);
            // All four are stopped, including those whose turn to start had not come, so every
            // Stop has to accept a peer that is not running.
            course.Stop();
            web.Stop();
            room.Stop();
            live.Stop();
            return 1;
        }
    }

    // Opened only now, so a peer that fails to start is still reported on the caller's own
    // standard error.
    if (!o.logPath.empty()) {
        const int fd = open(o.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // Not fatal: the log then simply stays on standard error.
        if (fd < 0) {
            std::fprintf(stderr, "classroom-sim: cannot open %s: %s\n", o.logPath.c_str(), std::strerror(errno));
        } else {
            // From here on everything written to stderr lands in the file, including ReceiveLog's
            // lines. Descriptor 2 keeps the file open, so the first one can be closed.
            dup2(fd, STDERR_FILENO); // the course server's own event lines go there too
            close(fd);
        }
    }
    PrintSettings(o, lesson, live, room, web, course);

    ReceiveLog log(live, room, web, course);
    // Outage times count from here, with all peers up and the settings printed.
    const auto started = std::chrono::steady_clock::now();
    // The peer goes as a crashed or unplugged one would, and comes back as itself.
    const auto runOutages = [&] {
        // Read once per call, so every outage is judged by the same instant.
        const auto elapsed = std::chrono::steady_clock::now() - started;
        for (ProgramOptions::Outage& outage : o.outages) {
            const bool bLive = outage.peer == "live";
            const bool bRoom = outage.peer == "room";
            const char* szName = bLive ? "live server" : bRoom ? "room-control service" : "course server";
            // Each call moves an outage on by one step at most. With AT 10 and SECONDS 5 the peer
            // stops on the first pass at or after 10 s and starts on the first at or after 15 s.
            if (!outage.stopped && elapsed >= std::chrono::seconds(outage.atSec)) {
                outage.stopped = true;
                if (bLive)
                    live.Stop();
                else if (bRoom)
                    room.Stop();
                else
                    course.Stop();
                std::fprintf(stderr, "classroom-sim: outage: the %s stopped for %d s\n", szName,
                             outage.forSec);
            } else if (outage.stopped && !outage.restarted &&
                       elapsed >= std::chrono::seconds(outage.atSec + outage.forSec)) {
                // Set before the attempt, so a failed restart is reported once and not tried
                // again.
                outage.restarted = true;
                const bool bStarted = bLive ? live.Start() : bRoom ? room.Start() : course.Start();
                std::fprintf(stderr, "classroom-sim: outage: the %s %s\n", szName,
                             bStarted ? "started again" : "did not start again (port taken?)");
            }
        }
    };
    int signal = 0;
    // sigtimedwait returns -1 when the wait runs out, so the loop turns about every 50 ms to serve
    // the outages and the log, and ends on the number of a stop signal. That last turn still does
    // both.
    while (signal <= 0) {
        const timespec wait = {0, 50 * 1000 * 1000};
        signal = sigtimedwait(&stopSignals, nullptr, &wait);
        runOutages();
        if (!o.quiet)
            log.Flush();
    }
    std::fprintf(stderr, "classroom-sim: %s, stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    // The course server first: a console still running sees its session end, not a
    // web service that vanished under a request.
    course.Stop();
    web.Stop();
    room.Stop();
    live.Stop();
    // Once more after the stops, for what came in since the loop's last turn.
    if (!o.quiet)
        log.Flush();
    std::printf("# stopped\n");
    return 0;
}
