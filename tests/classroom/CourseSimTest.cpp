// The simulated course server: its scripted lesson as the console's client receives it,
// the students' answers to roll calls and homework, the picture it sends, its options.

#include "ClientTestKit.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <map>
#include <set>

#include "course/TinyPng.h"

namespace classroomtest {
namespace {

using sim::CourseRecord;
using sim::CourseServer;

// Fixture for tests against the scripted lesson: SetUp() connects with the script on, so messages
// may already be arriving when a test body starts. The tests compare what the client posted to
// window with what the server noted in lesson. Tests that need other timings use ClientTest
// itself, since the options have to be set before Connect().
class ScriptTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        serverOptions.script = true;
        Connect();
    }

    // Waits until the whole scripted round has been posted (its last act is a chat).
    std::vector<Posted> WholeRound()
    {
        // When the chat does not come within 5 s this fails without ending the test, and the
        // caller gets what was posted so far.
        EXPECT_TRUE(WaitUntil([&] {
            std::vector<Posted> all = window.All();
            return std::any_of(all.begin(), all.end(), [](const Posted& p) {
                return p.message == WM_CHAT_RECEIVED && p.Wide() == u"Could you share the slides after class?";
            });
        }, std::chrono::seconds(5)));
        return window.All();
    }
};

TEST_F(ScriptTest, StudentsJoinChatSendEmoticonsFlowersAndAPictureAndComeAndGo)
{
    std::vector<Posted> posted = WholeRound();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(unsigned(WM_STUDENT_LIST), posted[0].message) << "the list comes first";
    EXPECT_EQ(1, posted[0].lParam);
    EXPECT_EQ("t001", std::string(reinterpret_cast<const char*>(posted[0].wParam), 4));

    std::vector<std::string> joined;
    std::vector<std::string> left;
    std::set<std::u16string> chats;
    int emoticons = 0;
    int flowers = 0;
    int pictures = 0;
    for (const Posted& p : posted) {
        switch (p.message) {
        case WM_USER_JOINED: joined.push_back(p.Text()); break;
        case WM_USER_LEFT: left.push_back(p.Text()); break;
        case WM_CHAT_RECEIVED: chats.insert(p.Wide()); break;
        case WM_EMOTICON_RECEIVED:
            ++emoticons;
            EXPECT_GE(p.lParam, 1);
            EXPECT_LE(p.lParam, 32);
            break;
        case WM_FLOWER_RECEIVED:
            ++flowers;
            EXPECT_GE(p.lParam, 1);
            break;
        case WM_PICTURE_RECEIVED: {
            ++pictures;
            const CoursePicture& pic = p.Picture();
            EXPECT_LE(pic.iLen, 1400) << "a picture must fit the client's buffer";
            QImage image;
            ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(pic.pData), pic.iLen, "PNG"));
            EXPECT_EQ(QSize(32, 32), image.size());
            break;
        }
        default: break;
        }
    }
    // Vectors, so the order counts too. s06 stands twice in joined and once in left: the student
    // joins, leaves and returns. That makes 7 joins less 1 leave, the 6 still in at the end.
    EXPECT_EQ((std::vector<std::string>{"s01", "s02", "s03", "s04", "s05", "s06", "s06"}), joined);
    EXPECT_EQ(std::vector<std::string>{"s06"}, left);
    EXPECT_TRUE(chats.count(u"老师好！"));
    EXPECT_TRUE(chats.count(u"Good morning, teacher!"));
    EXPECT_EQ(3, emoticons);
    EXPECT_EQ(2, flowers);
    EXPECT_EQ(1, pictures);
    EXPECT_EQ(6u, lesson.Joined().size());
}

TEST_F(ScriptTest, RollCallAndHomeworkAreAnsweredIntoTheLesson)
{
    WholeRound(); // everybody is in
    CClientManager* client = CClientManager::Instance();
    EXPECT_EQ(0, client->SendNamed(1000));
    EXPECT_EQ(0, client->SendHomeWork("hw002"));
    // One student stays silent at a roll call; every third one gets the homework wrong.
    EXPECT_TRUE(WaitUntil([&] { return lesson.RollCallAnswers(1000) == 5; }));
    EXPECT_TRUE(WaitUntil([&] { return lesson.StatsOf("hw002").answered == 6; }));
    EXPECT_TRUE(lesson.HasRollCall(1000));
    EXPECT_TRUE(lesson.IsAssigned("hw002"));
    const sim::Stats stats = lesson.StatsOf("hw002");
    EXPECT_EQ(4, stats.right);
    EXPECT_EQ(2, stats.wrong);
    // The wait for the roll call ends as soon as the count is 5; the pause gives a sixth answer
    // time to arrive, so that the next check can catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(5, lesson.RollCallAnswers(1000));
}

TEST_F(ClientTest, MutedStudentsStopTalking)
{
    serverOptions.script = true;
    serverOptions.firstJoinMs = 0;
    serverOptions.joinGapMs = 0;
    // An act every 40 ms puts about ten into the 400 ms watched below, so a chat has the chance to
    // show if muting fails.
    serverOptions.actGapMs = 40;
    CClientManager* client = Connect();
    ASSERT_TRUE(WaitUntil([&] { return lesson.Joined().size() == 6; }));
    EXPECT_EQ(0, client->SendACInvalid(nullptr, 0));
    EXPECT_EQ(0, client->SendACInvalid("s02", 0));
    // Both orders must have reached the server before the mark is taken; chats posted earlier are
    // legitimate and lie below from.
    ASSERT_TRUE(WaitUntil([&] { return server->AllMuted() && server->IsMuted("s02"); }));
    const size_t from = window.All().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (size_t i = from; i < window.All().size(); ++i)
        EXPECT_NE(unsigned(WM_CHAT_RECEIVED), window.All()[i].message);

    EXPECT_EQ(0, client->SendACInvalid(nullptr, 1)); // all may talk again, s02 stays muted
    ASSERT_TRUE(WaitUntil([&] { return !server->AllMuted(); }));
    // The mute for the whole class and the one for a single student are kept apart: lifting the
    // first leaves the second in force.
    EXPECT_TRUE(server->IsMuted("s02"));
    EXPECT_FALSE(server->IsMuted("s01"));
}

TEST_F(ClientTest, BusyClassKeepsItsRatesUntilTheLessonEnds)
{
    lesson = sim::Lesson::Default(40);
    // The 40 are in before the client connects, so no WM_USER_JOINED is expected for them; the
    // joins counted below are returns.
    for (int i = 0; i < 40; ++i)
        lesson.Join(lesson.students[size_t(i)].id);
    serverOptions.script = true;
    // Over 500 ms these rates come to about 200 chats, 100 emoticons, 20 pictures and 50 comings
    // and goings. The bounds below are wide around that: 60 to 260 for the chats, and a lower
    // limit alone for emoticons and pictures.
    serverOptions.chatPerSec = 400;
    serverOptions.phizPerSec = 200;
    serverOptions.picturePerSec = 40;
    serverOptions.churnPerSec = 100;
    serverOptions.lessonMs = 500;
    serverOptions.firstJoinMs = 0;
    Connect();
    // At the end of the lesson everyone leaves: nobody is in, and nothing follows.
    ASSERT_TRUE(WaitUntil([&] { return lesson.Joined().empty(); }, std::chrono::seconds(5)));
    // The lesson may be empty before the last leave messages have reached the window; the pause
    // lets them arrive, and would also show anything sent after the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<Posted> posted = window.All();
    std::map<unsigned, int> count;
    std::set<std::string> in;
    for (const Posted& p : posted) {
        ++count[p.message];
        if (p.message == WM_USER_JOINED)
            in.insert(p.Text());
        else if (p.message == WM_USER_LEFT)
            in.erase(p.Text());
        if (p.message == WM_PICTURE_RECEIVED) {
            QImage image;
            ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(p.Picture().pData), p.Picture().iLen, "PNG"));
        }
    }
    EXPECT_TRUE(in.empty());
    // Half a second at the rates, give or take the machine: the mix holds, nothing piles up.
    EXPECT_GT(count[WM_CHAT_RECEIVED], 60);
    EXPECT_LT(count[WM_CHAT_RECEIVED], 260);
    EXPECT_GT(count[WM_EMOTICON_RECEIVED], 30);
    EXPECT_GT(count[WM_PICTURE_RECEIVED], 5);
    EXPECT_GT(count[WM_USER_JOINED], 5); // students who left came back
    // A class that starts with 40 and ends empty has 40 more leaves than joins: with 10 returns
    // there must be at least 50 leaves.
    EXPECT_GE(count[WM_USER_LEFT], 40 + count[WM_USER_JOINED]);
    EXPECT_EQ(0, count[WM_FLOWER_RECEIVED]) << "a busy class replaces the scripted acts";
}

TEST_F(ClientTest, ScheduledFaultsComeAfterTheSessionLogin)
{
    serverOptions.script = true;
    // The session has to outlive the first fault: an unknown type costs a warning, and the close
    // 30 ms later is still noticed on the same session.
    serverOptions.faults = {{30, sim::CourseFault::UnknownType}, {60, sim::CourseFault::CloseSession}};
    Connect();
    EXPECT_TRUE(log.WaitFor("WARN", "RecvUserMsg", "Recv unknow msg: 2"));
    EXPECT_TRUE(log.WaitFor("ERROR", "RecvUserMsg", "Recv msg head failed: 23"));
    // The console may see the end of the session before the server's own thread has
    // noted it.
    EXPECT_TRUE(server->WaitFor(
        [](const std::vector<CourseRecord>& records) {
            return std::any_of(records.begin(), records.end(), [](const CourseRecord& r) {
                return r.kind == CourseRecord::Kind::Closed && r.body == "closed by server";
            });
        },
        3000));
}

TEST(CourseSimPicture, FlowerIsAValidPngSmallEnoughForOneMessage)
{
    const std::string png = sim::EncodePng(sim::FlowerPicture(0xE0457B));
    EXPECT_LE(png.size(), 1400u);
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray(png.data(), static_cast<int>(png.size())), "PNG"));
    ASSERT_EQ(QSize(32, 32), image.size());
    // 0xE0457B is the petal colour passed in, split into E0, 45 and 7B. Setting the top byte on
    // the pixel leaves alpha out of the comparison.
    EXPECT_EQ(qRgb(0xE0, 0x45, 0x7B), image.pixel(21, 12) | 0xFF000000) << "a petal";
    EXPECT_EQ(qRgb(0xF2, 0xC2, 0x30), image.pixel(15, 12) | 0xFF000000) << "the flower's heart";
    EXPECT_EQ(qRgb(0xF4, 0xF1, 0xE8), image.pixel(0, 0) | 0xFF000000) << "the ground";
}

TEST(CourseSimServer, BindsLoopbackOnly)
{
    sim::Lesson lesson = sim::Lesson::Default(2);
    // The host has to be a numeric loopback address: even the name localhost is refused.
    for (const char* host : {"0.0.0.0", "192.168.1.10", "localhost"}) {
        CourseServer::Options options;
        options.host = host;
        options.loginPort = 0;
        CourseServer server(lesson, options);
        EXPECT_FALSE(server.Start()) << host;
    }
    CourseServer::Options options;
    // Another address from the loopback range is accepted as well as the usual one. Port 0 lets
    // the system pick a free port, so the real one is read from LoginPort() after Start().
    options.host = "127.0.0.2";
    options.loginPort = 0;
    CourseServer server(lesson, options);
    EXPECT_TRUE(server.Start());
    EXPECT_NE(0, server.LoginPort());
    EXPECT_NE(server.LoginPort(), server.SessionPort());
}

TEST(CourseSimServer, ProgramArguments)
{
    // One options object takes the arguments in turn, and each --course-fault adds to its list
    // instead of replacing it: the two below give two faults, in the order given.
    CourseServer::Options options;
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-login-port=0", options));
    EXPECT_EQ(0, options.loginPort);
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-refuse=7", options));
    EXPECT_EQ(7, options.refuseCode);
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-fault=oversized@1500", options));
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-fault=close@20000", options));
    ASSERT_EQ(2u, options.faults.size());
    EXPECT_EQ(sim::CourseFault::OversizedBody, options.faults[0].fault);
    EXPECT_EQ(1500, options.faults[0].atMs);
    EXPECT_EQ(sim::CourseFault::CloseSession, options.faults[1].fault);
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-fast", options));
    EXPECT_EQ(CourseServer::Options::Fast().actGapMs, options.actGapMs);
    EXPECT_TRUE(options.loopActs) << "--course-fast keeps the script repeating";
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-no-reply", options));
    EXPECT_TRUE(options.noLoginReply);
    EXPECT_TRUE(sim::ParseCourseServerArg("--course-cut=20,40@5", options));
    EXPECT_EQ((std::vector<size_t>{20, 40}), options.cutAt);
    EXPECT_EQ(5, options.cutGapMs);

    EXPECT_NE(nullptr, std::strstr(sim::CourseServerUsage(), "--course-fault=KIND@MS"));
    // The refusals mark the limits: a refuse code of 0 or 100 is out while 7 passes, a fault needs
    // a known kind and a time, and cut positions must rise with none left empty, so 20,40 passes
    // and 40,20 does not.
    for (const char* bad : {"--course-refuse=100", "--course-refuse=0", "--course-login-port=x",
                            "--course-fault=melt@10", "--course-fault=close", "--course-host=10.0.0.200",
                            "--course-bogus", "--live-port=1", "--course-cut=40,20", "--course-cut=",
                            "--course-cut=20,,40", "--course-cut=20@x"})
        EXPECT_FALSE(sim::ParseCourseServerArg(bad, options)) << bad;
}

} // namespace
} // namespace classroomtest
