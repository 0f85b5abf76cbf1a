// The classroom-sim program as the demo runs it: it refuses what it must not do, prints
// settings that reach its peers, logs what each peer receives (without the live
// password) and ends cleanly on SIGTERM and SIGINT.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "tests/common/ChildProcess.h"
#include "tests/e2e/XDisplay.h"

namespace fs = std::filesystem;

namespace {

// Owns one simulator process and the read end of its standard output. A test calls Start, then
// ReadUntil, then Settings on what was read, then Stop. An ASSERT that leaves the test early still
// ends the child, through the destructor.
class SimProgram
{
public:
    ~SimProgram()
    {
        // Stop sets pid back to -1 once it has reaped the child, so this never signals a number
        // the system may have given to another process.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    bool Start(const std::vector<std::string>& args)
    {
        int fds[2];
        // O_CLOEXEC keeps these descriptors from being inherited by other programs the test
        // starts; a stray copy of the write end would delay end of file.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        pid = testkit::StartProgram(CLASSROOM_SIM_BINARY, fs::current_path(), args, {}, fds[1]);
        // With the write end still open here, read would never report end of file after the child
        // exits.
        close(fds[1]);
        out = fds[0];
        return pid > 0;
    }

    // Standard output until `line` has come (or the program ended, or 15 s passed).
    bool ReadUntil(const std::string& line)
    {
        // The search covers everything read so far, so a line that arrived during an earlier call
        // is found without reading. Each pass counts as 100 ms, however quickly its data came.
        for (int waited = 0; text.find(line) == std::string::npos && waited < 15000; waited += 100) {
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            // When the child has exited and the pipe is empty, poll reports a hang-up and read
            // returns 0, which ends the wait early.
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
        return text.find(line) != std::string::npos;
    }

    // The NAME=VALUE lines of the settings, quotes removed.
    std::map<std::string, std::string> Settings() const
    {
        std::map<std::string, std::string> values;
        // A line such as export ROOM_PORT='8080' gives ROOM_PORT and 8080. Lines starting with #
        // do not match, nor do names with digits or lower-case letters.
        const std::regex assignment(R"(^(?:export )?([A-Z_]+)='?([^'\n]*)'?$)");
        std::smatch m;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            // If a name is printed twice, the later value wins.
            if (std::regex_match(line, m, assignment))
                values[m[1]] = m[2];
            start = end + 1;
        }
        return values;
    }

    // Returns the exit code, or 128 plus the signal number if a signal killed the child (SIGTERM,
    // 15, gives 143). After about 10 s it returns -1 and keeps pid, so the destructor can still
    // kill the child.
    int Stop(int sig)
    {
        kill(pid, sig);
        int status = 0;
        for (int waited = 0; waited < 10000; waited += 20) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // Output written just before the exit is still in the pipe; reading it here lets a
                // test look for the last line in text.
                ReadUntil("# stopped");
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }

    // Positive only while there is a child left to reap.
    pid_t pid = -1;
    int out = -1;
    // Only ever grows: ReadUntil appends to it, and Settings parses all of it.
    std::string text;
};

// Returns a connected loopback socket that the caller must close, or -1.
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A file that cannot be opened reads as an empty string, so the searches for expected log lines
// then fail.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A refusal is exit code 2 without the ready line. If the program accepted an argument and went on
// serving, Run would kill it at its time limit and return -1, which fails the check too.
TEST(ClassroomSimProgram, RefusesBadArguments)
{
    const char* const bad[] = {
        "--host=10.0.0.1",        // not loopback: the simulator never serves a LAN address
        "--host=192.168.1.10",
        "--course-host=8.8.8.8",
        "--host=localhost",       // an address, not a name
        "--students=0",
        "--students=2001",        // more than a student list holds
        "--pace=0",
        "--chat-rate=-1",
        "--lesson=0",
        "--room-port=65536",
        "--live-fault=nonsense",
        "--no-such-option",
    };
    for (const char* arg : bad) {
        std::string out;
        EXPECT_EQ(2, e2e::Run({CLASSROOM_SIM_BINARY, arg}, &out)) << arg;
        EXPECT_EQ(std::string::npos, out.find("# ready")) << arg;
    }
    // Run discards standard error, so the help text has to come on standard output to be found.
    std::string help;
    ASSERT_EQ(0, e2e::Run({CLASSROOM_SIM_BINARY, "--help"}, &help));
    for (const char* option : {"--host=", "--room-port=", "--web-port=", "--students=", "--pace=", "--log=",
                               "--live-port=", "--course-login-port=", "--chat-rate=", "--churn=", "--lesson=",
                               "live|course|room"})
        EXPECT_NE(std::string::npos, help.find(option)) << option;
}

TEST(ClassroomSimProgram, PrintsSettingsThatReachItsPeersAndLogsWhatTheyReceive)
{
    // The process id keeps test runs in the same directory apart, and removing a leftover file
    // means the lines checked below come from this run.
    const fs::path log = fs::current_path() / ("classroom_sim_" + std::to_string(getpid()) + ".log");
    fs::remove(log);
    SimProgram sim;
    // Port 0 lets the system pick free ports, so the real numbers have to be taken from the
    // printed output.
    ASSERT_TRUE(sim.Start({"--live-port=0", "--room-port=0", "--web-port=0", "--course-login-port=0",
                           "--students=3", "--early=0", "--teacher-id=T42", "--live-id=L42", "--log=" + log.string()}));
    // Matching the newline too means the whole line has arrived. The settings are parsed right
    // after this, so they must be printed before it.
    ASSERT_TRUE(sim.ReadUntil("# ready\n")) << sim.text;
    std::map<std::string, std::string> s = sim.Settings();
    // The address bytes 127, 0, 0, 1 read as a little-endian number: 127 + 1 * 16777216 =
    // 16777343.
    EXPECT_EQ("16777343", s["CLASSROOM_SIM_DEFADDR"]); // 127.0.0.1 as Source.ini stores it
    EXPECT_EQ("T42", s["CLASSROOM_SIM_TEACHER_ID"]);
    std::smatch m;
    // A missing setting gives an empty string, which the match below rejects before stoi sees it.
    // The string needs a name because m keeps iterators into it.
    const std::string url = s["LUMADESK_WEB_SERVICE_URL"];
    ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/http/basic))"))) << url;
    const int webPort = std::stoi(m[1]);
    const int roomPort = std::stoi(s["LUMADESK_ROOM_CONTROL_PORT"]);

    // The printed URL and port are the services': each answers its own message.
    httplib::Client webClient("127.0.0.1", webPort);
    auto list = webClient.Post("/http/basic",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>20002</MsgCode>"
                               "</MsgHead><MsgBody><LiveID>L42</LiveID><MasterID>T42</MasterID></MsgBody></ReqMsg>",
                               "text/xml");
    // The result is dereferenced next, so a failed request has to end the test here.
    ASSERT_TRUE(list);
    EXPECT_NE(std::string::npos, list->body.find("<ResultCode>1</ResultCode>"));
    httplib::Client roomClient("127.0.0.1", roomPort);
    auto layout = roomClient.Post("/http/basic.action",
                                  "<?xml version=\"1.0\"?><ReqMsg><MsgHead><MsgCode>30006</MsgCode></MsgHead>"
                                  "<MsgBody><GetMtInfoReq><ConfID>CLSRM_1</ConfID></GetMtInfoReq></MsgBody></ReqMsg>",
                                  "text/xml");
    ASSERT_TRUE(layout);
    EXPECT_NE(std::string::npos, layout->body.find("<ReturnCode>0</ReturnCode>"));

    // The live server and the course server at the ports named in the comments.
    ASSERT_TRUE(std::regex_search(sim.text, m, std::regex(R"(live server +127\.0\.0\.1:(\d+))")));
    const int livePort = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(sim.text, m, std::regex(R"(course server +127\.0\.0\.1:(\d+))")));
    const int loginPort = std::stoi(m[1]);
    int fd = Connect(livePort);
    ASSERT_GE(fd, 0);
    const std::string login = "<?xml version=\"1.0\"?><ReqMsg><MsgHead><MsgCode>34100</MsgCode></MsgHead><MsgBody>"
                              "<LoginReq><UserName>teacher</UserName><Password>hunter2</Password></LoginReq>"
                              "</MsgBody></ReqMsg>";
    // An 8-byte header goes before the XML. Its first two bytes carry the body length, low byte
    // first, and the rest stay zero: the 177 bytes of this login give B1 00.
    std::string frame(8, '\0');
    frame[0] = static_cast<char>(login.size() & 0xFF);
    frame[1] = static_cast<char>(login.size() >> 8);
    frame += login;
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send; otherwise SIGPIPE
    // could kill the test process.
    ASSERT_EQ(static_cast<ssize_t>(frame.size()), send(fd, frame.data(), frame.size(), MSG_NOSIGNAL));
    char reply[8];
    // MSG_WAITALL keeps a header that arrives in pieces from being taken for a short one; an early
    // close still gives fewer than 8.
    EXPECT_EQ(8, recv(fd, reply, sizeof reply, MSG_WAITALL)); // its answer's header
    close(fd);
    fd = Connect(loginPort);
    ASSERT_GE(fd, 0);
    // A fixed record of 1 + 32 + 32 = 65 bytes: a leading 1, the master id from offset 1 and the
    // live id from offset 33, both padded with zeros. Each replace swaps three bytes for three, so
    // the size stays 65.
    std::string record(65, '\0');
    record[0] = 1;
    record.replace(1, 3, "T42");
    record.replace(33, 3, "L42");
    ASSERT_EQ(65, send(fd, record.data(), record.size(), MSG_NOSIGNAL));
    EXPECT_EQ(4, recv(fd, reply, 4, MSG_WAITALL)); // the session port
    close(fd);

    // Stopping comes before reading the log, so the process has finished writing it.
    EXPECT_EQ(0, sim.Stop(SIGTERM));
    EXPECT_NE(std::string::npos, sim.text.find("# stopped"));
    const std::string text = ReadFile(log);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} web +<- 20002 <MsgBody><LiveID>L42)"))) << text;
    EXPECT_NE(std::string::npos, text.find("room   <- 30006")) << text;
    EXPECT_NE(std::string::npos, text.find("live   <- 34100")) << text;
    // Two checks belong together: the masked element proves the login was logged, and the absence
    // of the password proves no other line carries it.
    EXPECT_NE(std::string::npos, text.find("<Password>***</Password>")) << text;
    EXPECT_EQ(std::string::npos, text.find("hunter2")) << "the password is in the log";
    EXPECT_NE(std::string::npos, text.find("course <- login record, master T42, live L42")) << text;
    fs::remove(log);
}

// Exit code 0 shows that the program handles the signal itself; death by an unhandled SIGINT would
// come back from Stop as 128 + 2 = 130.
TEST(ClassroomSimProgram, CtrlCStopsItToo)
{
    SimProgram sim;
    ASSERT_TRUE(sim.Start({"--live-port=0", "--room-port=0", "--web-port=0", "--course-login-port=0", "--quiet"}));
    ASSERT_TRUE(sim.ReadUntil("# ready\n"));
    EXPECT_EQ(0, sim.Stop(SIGINT));
}

} // namespace
