// The course server's options as the simulator program's "--course-..." arguments.

#include "course/CourseServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <netinet/in.h>

namespace sim {

namespace {

// The whole text has to be one number within min..max, both ends included. *out is written only on
// success, so a refused value leaves the option as it was.
bool ReadInt(const std::string& text, int min, int max, int* out)
{
    // strtol reads "" as 0 with end on the terminator, so without this test "--course-login-port="
    // would pass as port 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number fail. The range is compared while the value is still a long, before the
    // cast narrows it.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

// The defaults in parentheses are literals, not read from Options, so a changed default or a new
// option has to be entered here as well.
const char* CourseServerUsage()
{
    return "course server (127.0.0.1):\n"
           "  --course-host=ADDR          a 127.0.0.0/8 address (127.0.0.1)\n"
           "  --course-login-port=N       login port (10000; 0 = any free)\n"
           "  --course-session-port=N     session port named in the login reply (0 = any free)\n"
           "  --course-refuse=CODE        refuse every login with CODE (1..99)\n"
           "  --course-no-reply           take the login record and never answer\n"
           "  --course-reply-bytes=N      bytes of the login reply (4; 2 is enough, 1 is short)\n"
           "  --course-no-script          no students: only the session itself\n"
           "  --course-once               one round of the students' acts instead of repeating\n"
           "  --course-fast               test timings (the lesson in well under a second)\n"
           "  --course-first-join=MS --course-join-gap=MS\n"
           "                              when the students join (800, then every 900)\n"
           "  --course-act-gap=MS         between the acts after the joins (2500)\n"
           "  --course-answer-gap=MS      between students answering a roll call or homework (700)\n"
           "  --course-absent=N           students who do not answer a roll call (1)\n"
           "  --course-fault=KIND@MS      after the session login: close | unknown | short-header |\n"
           "                              oversized | garbage (may be given several times)\n"
           "  --course-cut=OFFSETS[@MS]   send every frame in pieces cut at these ascending offsets\n"
           "                              (e.g. 20,40; the header is 36 bytes), MS apart (30)\n"
           "  --course-verbose            one line per event on standard error\n";
}

// Returns false for an unknown key, a refused value, a flag given with "=" and a valued option
// given without it. Arguments act on options one after the other: a later one overrides an earlier
// one, except --course-fault, which adds to the list.
bool ParseCourseServerArg(const std::string& arg, CourseServer::Options& options)
{
    // Only the first '=' splits the argument. Without one, eq is npos and substr(0, eq) yields the
    // whole argument as the key.
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    const bool hasValue = eq != std::string::npos;
    if (!hasValue) {
        if (key == "--course-no-reply")
            options.noLoginReply = true;
        else if (key == "--course-no-script")
            options.script = false;
        else if (key == "--course-once")
            options.loopActs = false;
        else if (key == "--course-verbose")
            options.verbose = true;
        else if (key == "--course-fast") {
            const bool loop = options.loopActs;
            // Only the four timings are taken from Fast(), so other options given earlier survive.
            // An explicit --course-act-gap=MS has to follow --course-fast, or it is overwritten
            // here.
            const CourseServer::Options fast = CourseServer::Options::Fast();
            options.firstJoinMs = fast.firstJoinMs;
            options.joinGapMs = fast.joinGapMs;
            options.actGapMs = fast.actGapMs;
            options.answerGapMs = fast.answerGapMs;
            options.loopActs = loop;
        } else
            return false;
        return true;
    }
    struct IntOption {
        const char* name;
        int* field;
        int min;
        int max;
    };
    // The table holds pointers into the caller's options and is therefore built anew on each call.
    // Both limits are inclusive.
    const IntOption ints[] = {
        {"--course-login-port", &options.loginPort, 0, 65535},
        {"--course-session-port", &options.sessionPort, 0, 65535},
        {"--course-refuse", &options.refuseCode, 1, 99},
        {"--course-reply-bytes", &options.loginReplyBytes, 1, 4},
        {"--course-first-join", &options.firstJoinMs, 0, 3600000},
        {"--course-join-gap", &options.joinGapMs, 0, 3600000},
        {"--course-act-gap", &options.actGapMs, 1, 3600000},
        {"--course-answer-gap", &options.answerGapMs, 0, 3600000},
        {"--course-absent", &options.rollCallAbsent, 0, 1000},
    };
    for (const IntOption& option : ints)
        if (key == option.name)
            return ReadInt(value, option.min, option.max, option.field);
    if (key == "--course-host") {
        in_addr addr = {};
        if (inet_pton(AF_INET, value.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
            return false;
        options.host = value;
        return true;
    }
    if (key == "--course-cut") {
        // OFFSETS[@MS], e.g. 20,40@30
        const size_t at = value.find('@');
        if (at != std::string::npos && !ReadInt(value.substr(at + 1), 0, 10000, &options.cutGapMs))
            return false;
        std::vector<size_t> cuts;
        const std::string list = value.substr(0, at);
        size_t from = 0;
        // For "20,40" (size 5) the pieces start at 0 and 3, then from becomes 6 and the loop ends.
        // The <= also visits the empty piece after a trailing comma, as in "20,", so that ReadInt
        // refuses it; an empty list fails the same way.
        while (from <= list.size()) {
            const size_t comma = std::min(list.find(',', from), list.size());
            int offset = 0;
            if (!ReadInt(list.substr(from, comma - from), 1, 65571, &offset) ||
                (!cuts.empty() && static_cast<size_t>(offset) <= cuts.back()))
                return false;
            cuts.push_back(static_cast<size_t>(offset));
            from = comma + 1;
        }
        // A second --course-cut replaces the offsets of the first instead of extending them.
        options.cutAt = cuts;
        return true;
    }
    if (key == "--course-fault") {
        // KIND@MS, e.g. close@20000
        const size_t at = value.find('@');
        const std::string kind = value.substr(0, at);
        CourseServer::ScheduledFault fault;
        // The time is required: "close" alone is refused, "close@20000" is due at 20 s. The upper
        // limit is 24 hours.
        if (at == std::string::npos || !ReadInt(value.substr(at + 1), 0, 86400000, &fault.atMs))
            return false;
        const CourseFault kinds[] = {CourseFault::CloseSession, CourseFault::UnknownType, CourseFault::ShortHeader,
                                     CourseFault::OversizedBody, CourseFault::Garbage};
        // The accepted words come from CourseFaultName, so a new kind has to be added to this list
        // before it can be given as an argument.
        for (CourseFault candidate : kinds) {
            if (kind == CourseFaultName(candidate)) {
                fault.fault = candidate;
                options.faults.push_back(fault);
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace sim
