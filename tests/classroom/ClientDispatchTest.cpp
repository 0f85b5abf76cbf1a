// The server's messages as the receive thread reads them and what it posts to the main
// window; the session-breaking ones.

#include "ClientTestKit.h"

namespace classroomtest {
namespace {

using sim::CourseRecord;

std::string Padded(const std::string& id)
{
    std::string field(32, '\0');
    std::memcpy(field.data(), id.data(), std::min<size_t>(id.size(), 32));
    return field;
}

class DispatchTest : public ClientTest
{
protected:
    // Sends one message and then a marker; returns what was posted before the marker,
    // so that a message that posts nothing is seen to have been read and dropped.
    std::vector<Posted> Exchange(uint8_t type, const std::string& sender, const std::string& body)
    {
        const size_t from = window.All().size();
        EXPECT_TRUE(server->Send(type, sender, body));
        EXPECT_TRUE(server->Send(5, "marker", "77"));
        const int marker = window.WaitFor(
            [](const Posted& p) { return p.message == WM_FLOWER_RECEIVED && p.Text() == "marker"; }, from);
        EXPECT_GE(marker, 0) << "the message after it was not read";
        std::vector<Posted> all = window.All();
        return std::vector<Posted>(all.begin() + static_cast<long>(from),
                                   all.begin() + (marker < 0 ? static_cast<long>(all.size()) : marker));
    }

    void SetUp() override
    {
        ClientTest::SetUp();
        Connect();
    }
};

TEST_F(DispatchTest, StudentListCountsWholeRecordsAndCopiesTheWholeBody)
{
    const std::string body = Padded("t001") + Padded("s01") + "abcdef"; // 70 bytes
    std::vector<Posted> posted = Exchange(1, "", body);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_STUDENT_LIST), posted[0].message);
    EXPECT_EQ(2, posted[0].lParam);
    EXPECT_EQ(Hex(body), Hex(std::string(reinterpret_cast<const char*>(posted[0].wParam), 70)));
    EXPECT_TRUE(log.Has("INFO", "RecvUserMsg", "Recv stud list,count: 2\n"));

    posted = Exchange(1, "", "");
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_STUDENT_LIST), posted[0].message);
    EXPECT_EQ(0, posted[0].lParam);
    EXPECT_NE(0u, posted[0].wParam);
}

TEST_F(DispatchTest, StudentListIsReadWholeUpToItsLengthField)
{
    // The longest list the 16-bit length allows: 2047 IDs and 31 bytes of a 2048th. No
    // other body is kept beyond 1400 bytes; a list cut there would drop 2004 students.
    std::string body;
    for (int i = 0; i < 2047; ++i)
        body += Padded("s" + std::to_string(i));
    body += std::string(31, 'x');
    ASSERT_EQ(65535u, body.size());
    std::vector<Posted> posted = Exchange(1, "", body);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(2047, posted[0].lParam);
    const char* pList = reinterpret_cast<const char*>(posted[0].wParam);
    EXPECT_EQ(0, std::memcmp(body.data(), pList, 2047 * 32));
    EXPECT_TRUE(log.Has("INFO", "RecvUserMsg", "Recv stud list,count: 2047\n"));
    EXPECT_FALSE(log.Has("WARN", "RecvUserMsg", "discarded"));
}

struct NumberCase {
    uint8_t type;
    const char* body;
    unsigned message;
    LPARAM expected;
    const char* line;
};

TEST_F(DispatchTest, EmoticonAndFlowerNumbersAreReadAsDecimalText)
{
    const NumberCase cases[] = {
        {4, "12abc", WM_EMOTICON_RECEIVED, 12, "Recv phiz 12 from: s02"},
        {4, "", WM_EMOTICON_RECEIVED, 0, "Recv phiz 0 from: s02"},
        {4, "  -5", WM_EMOTICON_RECEIVED, -5, "Recv phiz -5 from: s02"},
        {4, "99999999999", WM_EMOTICON_RECEIVED, 2147483647, "Recv phiz 2147483647 from: s02"},
        {5, "3", WM_FLOWER_RECEIVED, 3, "Recv ases: 3 from s02"},
        {5, "x1", WM_FLOWER_RECEIVED, 0, "Recv ases: 0 from s02"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.body);
        std::vector<Posted> posted = Exchange(c.type, "s02", c.body);
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(c.message, posted[0].message);
        EXPECT_EQ("s02", posted[0].Text());
        EXPECT_EQ(c.expected, posted[0].lParam);
        EXPECT_TRUE(log.HasLine("INFO", "RecvUserMsg", c.line));
    }
}

TEST_F(DispatchTest, ChatIsConvertedFromUtf8UpToItsFirstNul)
{
    std::vector<Posted> posted = Exchange(6, "s01", "你好 teacher");
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_CHAT_RECEIVED), posted[0].message);
    EXPECT_EQ("s01", posted[0].Text());
    EXPECT_EQ(u"你好 teacher", posted[0].Wide());
    EXPECT_TRUE(log.HasLine("INFO", "RecvUserMsg", "Recv chat data from: s01"));

    posted = Exchange(6, "s01", std::string("ab\0cd", 5));
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(u"ab", posted[0].Wide());
}

TEST_F(DispatchTest, SenderFillingAllThirtyTwoBytesIsKeptWhole)
{
    const std::string sender(32, 'q');
    std::vector<Posted> posted = Exchange(4, sender, "1");
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(sender, posted[0].Text());
}

TEST_F(DispatchTest, JoinedAndLeftUsersComeFromTheBody)
{
    std::vector<Posted> posted = Exchange(14, "server", std::string("s03\0", 4));
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_USER_JOINED), posted[0].message);
    EXPECT_EQ("s03", posted[0].Text());
    EXPECT_EQ(0, posted[0].lParam);
    EXPECT_TRUE(log.HasLine("INFO", "RecvUserMsg", "Recv add user msg!"));

    posted = Exchange(14, "server", "");
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_USER_JOINED), posted[0].message);
    EXPECT_EQ("", posted[0].Text());

    posted = Exchange(15, "server", std::string(40, 'z')); // no NUL: cut to 32
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_USER_LEFT), posted[0].message);
    EXPECT_EQ(std::string(32, 'z'), posted[0].Text());
    EXPECT_TRUE(log.HasLine("INFO", "RecvUserMsg", "Recv del user msg!"));
}

TEST_F(DispatchTest, PictureTravelsWithItsLength)
{
    std::string picture("\x89PNG\r\n\x1a\n", 8);
    picture += std::string("\0\1\2\3 image bytes\0 with NULs", 27);
    std::vector<Posted> posted = Exchange(3, "s05", picture);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_PICTURE_RECEIVED), posted[0].message);
    EXPECT_EQ("s05", posted[0].Text());
    const CoursePicture& pic = posted[0].Picture();
    ASSERT_EQ(static_cast<int>(picture.size()), pic.iLen);
    EXPECT_EQ(Hex(picture), Hex(std::string(reinterpret_cast<const char*>(pic.pData), pic.iLen)));
    EXPECT_TRUE(log.HasLine("INFO", "RecvUserMsg", "Recv pic data from: s05"));
}

TEST_F(DispatchTest, HeartbeatAnswersAndUnknownTypesAreReadAndDropped)
{
    EXPECT_TRUE(Exchange(100, "", "").empty());
    EXPECT_TRUE(Exchange(2, "s01", std::string(10, 'u')).empty());
    EXPECT_TRUE(log.HasLine("WARN", "RecvUserMsg", "Recv unknow msg: 2"));
    EXPECT_TRUE(Exchange(200, "s01", "").empty());
    EXPECT_TRUE(log.HasLine("WARN", "RecvUserMsg", "Recv unknow msg: 200"));
}

TEST_F(DispatchTest, BodyBeyondTheBufferIsCutAndTheStreamStaysInStep)
{
    std::string text;
    for (int i = 0; text.size() < 3000; ++i)
        text += std::to_string(i % 10);
    std::vector<Posted> posted = Exchange(6, "s01", text);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(unsigned(WM_CHAT_RECEIVED), posted[0].message);
    EXPECT_EQ(std::u16string(text.begin(), text.begin() + 1400), posted[0].Wide());
    EXPECT_TRUE(log.HasLine("WARN", "RecvUserMsg", "Recv msg 6 with body of 3000 bytes, kept 1400, discarded 1600"));

    // A body of exactly 1400 bytes has no terminator of its own.
    posted = Exchange(6, "s01", text.substr(0, 1400));
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(1400u, posted[0].Wide().size());
}

TEST_F(DispatchTest, MessagesNobodyTakesAreFreedAndReceivingGoesOn)
{
    // Without a receiver every post fails and the client keeps what it made (a leak
    // here fails the sanitizer run).
    UnregisterWindowReceiver(window.Handle());
    EXPECT_TRUE(server->Send(1, "", Padded("t001")));
    EXPECT_TRUE(server->Send(3, "s01", "png"));
    EXPECT_TRUE(server->Send(4, "s01", "3"));
    EXPECT_TRUE(server->Send(5, "s01", "1"));
    EXPECT_TRUE(server->Send(6, "s01", "hi"));
    EXPECT_TRUE(server->Send(14, "", "s02"));
    EXPECT_TRUE(server->Send(15, "", "s02"));
    ASSERT_TRUE(log.WaitFor("INFO", "RecvUserMsg", "Recv del user msg!"));
    EXPECT_EQ(2, CClientManager::Instance()->ThreadCount());
}

class BrokenSessionTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Connect();
    }
    // The client shut the session down: the server sees it end.
    bool SessionEnded()
    {
        return server->WaitFor([](const std::vector<CourseRecord>& r) {
            return !r.empty() && r.back().kind == CourseRecord::Kind::Closed;
        }, 3000);
    }
};

// Part of a header and then silence: the read waits its 5 s for the rest, then gives up.
TEST_F(BrokenSessionTest, ShortHeaderEndsTheReceiveThread)
{
    server->Inject(sim::CourseFault::ShortHeader);
    EXPECT_FALSE(log.WaitFor("ERROR", "RecvUserMsg", "Recv msg head failed: ", std::chrono::milliseconds(4500)));
    EXPECT_TRUE(log.WaitFor("ERROR", "RecvUserMsg", "Recv msg head failed: 30,len: 10/36,errno = ",
                            std::chrono::seconds(3)));
    EXPECT_TRUE(log.WaitFor("INFO", "RecvThreadProc", "Quit RecvThreadProc!"));
    EXPECT_TRUE(SessionEnded());
    EXPECT_EQ(1, CClientManager::Instance()->ThreadCount()) << "the heartbeat goes on until its writes fail";
}

// The server closes with part of a body sent: the read fails at once.
TEST_F(BrokenSessionTest, ShortBodyEndsTheReceiveThread)
{
    std::string frame(36, '\0');
    frame[0] = 6;
    frame[3] = 50;
    std::memcpy(&frame[4], "s01", 3);
    server->SendRaw(frame + std::string(20, 'b'));
    server->Inject(sim::CourseFault::CloseSession);
    EXPECT_TRUE(log.WaitFor("ERROR", "RecvUserMsg", "Recv msg body failed: 30,len: 20/50,errno = "));
    EXPECT_TRUE(SessionEnded());
    EXPECT_TRUE(window.All().empty());
}

TEST_F(BrokenSessionTest, ServerClosingTheSessionIsAFailedHeaderRead)
{
    server->Inject(sim::CourseFault::CloseSession);
    EXPECT_TRUE(log.WaitFor("ERROR", "RecvUserMsg", "Recv msg head failed: 23,len: 0/36,errno = "));
    EXPECT_TRUE(log.WaitFor("INFO", "RecvThreadProc", "Quit RecvThreadProc!"));
}

TEST_F(BrokenSessionTest, GarbageNeverOverrunsAndStopStaysPrompt)
{
    server->Inject(sim::CourseFault::Garbage);
    server->Inject(sim::CourseFault::Garbage);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, CClientManager::Instance()->StopClientManager());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(0, CClientManager::Instance()->ThreadCount());
}

} // namespace
} // namespace classroomtest
