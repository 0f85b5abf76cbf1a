// The console's frames on the wire: the login record on both connections, the 4-byte
// header of every outgoing type, and the heartbeat.

#include "ClientTestKit.h"

#include "base/TextConvert.h"

namespace classroomtest {
namespace {

using sim::CourseRecord;

// Builds the login record the client is expected to send: 65 zero bytes, then 1 at index 0, the
// master id from index 1 and the live id from index 33. What an id leaves of its 32 bytes stays
// zero, so "t001" fills indexes 1 to 4 and indexes 5 to 32 are zero.
std::string LoginRecord(const std::string& master, const std::string& live)
{
    std::string record(65, '\0');
    record[0] = 1;
    // Cut at 32 bytes, so a long master id can't run into the live id's field, nor a long live id
    // past the record's end.
    std::memcpy(&record[1], master.data(), std::min<size_t>(master.size(), 32));
    std::memcpy(&record[33], live.data(), std::min<size_t>(live.size(), 32));
    return record;
}

// Takes ints so that values such as 0xE8 can be listed without a narrowing error; the zero bytes
// of a header are kept in the string.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST_F(ClientTest, LoginRecordGoesOnBothConnections)
{
    Connect();
    const std::string record = LoginRecord("t001", "L20261218");
    std::vector<CourseRecord> records = server->Records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(CourseRecord::Kind::Login, records[0].kind);
    EXPECT_EQ(Hex(record), Hex(records[0].raw)) << "the first connection carries no frame header";

    std::vector<CourseRecord> logins = server->Frames(1);
    ASSERT_EQ(1u, logins.size());
    // 0x41 is 65, the record's length, and 0x01 is the type Frames(1) picked out; the record after
    // them is the same as on the first connection.
    EXPECT_EQ(Hex(Bytes({0x00, 0x41, 0x01, 0x00}) + record), Hex(logins[0].raw));
    EXPECT_TRUE(log.Has("INFO", "LoginCourseServ", "Login success,get port: " + std::to_string(server->SessionPort())));
    EXPECT_TRUE(log.Has("INFO", "SetServInfo", "Client manager have running,login course serv!"));
    EXPECT_EQ(std::vector<uint8_t>{1}, PushCalls());
}

TEST_F(ClientTest, IdsThatFillTheirFieldHaveNoTerminator)
{
    const std::string master(32, 'm');
    const std::string live(32, 'l');
    std::strcpy(info.MasterID, master.c_str());
    std::strcpy(info.LiveID, live.c_str());
    Connect();
    std::vector<CourseRecord> logins = server->Frames(1);
    ASSERT_EQ(1u, logins.size());
    // The body is 1 + 32 + 32 = 65 bytes with no zero between the ids, so a reader has to split it
    // by position and not look for a terminator.
    EXPECT_EQ(std::string(1, '\1') + master + live, logins[0].body);
}

// One row of the wire table: send must return 0, put exactly the bytes of expected on the wire,
// header included, and log successLine as a whole INFO message under tag.
struct WireCase {
    const char* name;
    std::function<int(CClientManager*)> send;
    std::string expected;
    const char* tag;
    std::string successLine;
};

TEST_F(ClientTest, EveryOutgoingTypeHasItsWireForm)
{
    // The header's second byte is the body length and its third the type. SendNamed(1000) is
    // 0x3E8, so its body is E8 03 00 00. Type 8 has two forms: without a student the body is the
    // flag byte, with one it is the id and a zero byte that stays 0 even for flag 1. The cases
    // after close course still go out on the same session.
    const WireCase cases[] = {
        {"named 1000", [](CClientManager* c) { return c->SendNamed(1000); },
         Bytes({0x00, 0x04, 0x0B, 0x00, 0xE8, 0x03, 0x00, 0x00}), "SendNamed", "Send named(1000) msg to course serv!"},
        {"named -2, little-endian two's complement", [](CClientManager* c) { return c->SendNamed(-2); },
         Bytes({0x00, 0x04, 0x0B, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}), "SendNamed", "Send named(-2) msg to course serv!"},
        {"mute all", [](CClientManager* c) { return c->SendACInvalid(nullptr, 0); },
         Bytes({0x00, 0x01, 0x08, 0x00, 0x00}), "SendACInvalid", "Send ac invalid(0) to all stud!"},
        {"let all talk", [](CClientManager* c) { return c->SendACInvalid(nullptr, 1); },
         Bytes({0x00, 0x01, 0x08, 0x00, 0x01}), "SendACInvalid", "Send ac invalid(1) to all stud!"},
        {"one student, flag 0", [](CClientManager* c) { return c->SendACInvalid("s01", 0); },
         Bytes({0x00, 0x04, 0x08, 0x00, 0x73, 0x30, 0x31, 0x00}), "SendACInvalid", "Send ac invalid(0) to s01"},
        {"one student, flag 1: the flag is not sent", [](CClientManager* c) { return c->SendACInvalid("s01", 1); },
         Bytes({0x00, 0x04, 0x08, 0x00, 0x73, 0x30, 0x31, 0x00}), "SendACInvalid", "Send ac invalid(1) to s01"},
        {"close course", [](CClientManager* c) { return c->SendCloseCourse(); }, Bytes({0x00, 0x00, 0x0F, 0x00}),
         "SendCloseCourse", "Send close msg to course serv!"},
        {"chat in UTF-8", [](CClientManager* c) { return c->SendChat(u"你好"); },
         Bytes({0x00, 0x06, 0x06, 0x00, 0xE4, 0xBD, 0xA0, 0xE5, 0xA5, 0xBD}), "SendChat", "Send chat: 你好"},
        {"empty chat", [](CClientManager* c) { return c->SendChat(u""); }, Bytes({0x00, 0x00, 0x06, 0x00}),
         "SendChat", "Send chat: "},
        {"notice", [](CClientManager* c) { return c->SendPalcard(u"Quiz at 10 点"); },
         Bytes({0x00, 0x0E, 0x09, 0x00}) + "Quiz at 10 \xE7\x82\xB9", "SendPalcard", "Send palcard: Quiz at 10 点"},
        {"homework", [](CClientManager* c) { return c->SendHomeWork("hw001"); },
         Bytes({0x00, 0x05, 0x0A, 0x00}) + "hw001", "SendHomeWork", "Send homework(hw001) msg to course serv!"},
    };
    CClientManager* client = Connect();
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the send, so the new frame is the record at index before. The wait is
        // needed because a send can return before the server has noted the frame.
        const size_t before = server->Records().size();
        EXPECT_EQ(0, c.send(client));
        ASSERT_TRUE(server->WaitFor([&](const std::vector<CourseRecord>& r) { return r.size() > before; }, 2000));
        const std::vector<CourseRecord> records = server->Records();
        EXPECT_EQ(Hex(c.expected), Hex(records[before].raw));
        EXPECT_TRUE(log.HasLine("INFO", c.tag, c.successLine));
    }
}

TEST_F(ClientTest, HeartbeatIsAnEmptyType100FrameRepeated)
{
    // Set before Connect() so that the heartbeat starts with it; at 30 ms, three beats need about
    // 90 ms of the 3000 allowed.
    tuning.iHeartIntervalMs = 30;
    Connect();
    ASSERT_TRUE(server->WaitFor([](const std::vector<CourseRecord>& r) {
        return std::count_if(r.begin(), r.end(), [](const CourseRecord& x) { return x.type == 100; }) >= 3;
    }, 3000));
    for (const CourseRecord& beat : server->Frames(100))
        EXPECT_EQ("00 00 64 00", Hex(beat.raw));
    // The server's answers (type 100) are taken and nothing reaches the window.
    EXPECT_TRUE(window.All().empty());
    EXPECT_EQ(2, CClientManager::Instance()->ThreadCount());
}

TEST_F(ClientTest, BodyTooLongForTheLengthFieldIsNotSent)
{
    CClientManager* client = Connect();
    // An 'a' is one byte in UTF-8, so the body would be 70000 bytes, above the 65535 that two
    // length bytes can express.
    const std::u16string text(70000, u'a');
    const size_t before = server->Records().size();
    EXPECT_EQ(1, client->SendChat(text.c_str()));
    EXPECT_TRUE(log.Has("ERROR", "SendChat", "Send chat body failed: 1"));
    // The next message still arrives whole: nothing of the refused one went out.
    EXPECT_EQ(0, client->SendNamed(7));
    ASSERT_TRUE(server->WaitFor([&](const std::vector<CourseRecord>& r) { return r.size() > before; }, 2000));
    // Type 11 is the roll call. Had the chat's header gone out before the length was checked,
    // something else would stand here.
    EXPECT_EQ(11, server->Records()[before].type);
}

TEST_F(ClientTest, SendsBeforeAnySessionDoNothing)
{
    CClientManager* client = Client();
    EXPECT_EQ(0, client->SendChat(u"hello"));
    EXPECT_EQ(0, client->SendPalcard(u"notice"));
    EXPECT_EQ(0, client->SendACInvalid(nullptr, 0));
    EXPECT_EQ(0, client->SendACInvalid("s01", 1));
    EXPECT_EQ(0, client->SendNamed(1000));
    EXPECT_EQ(0, client->SendHomeWork("hw001"));
    EXPECT_EQ(0, client->SendCloseCourse());
    // With no session a send returns 0 and logs nothing, so 0 is no proof that a message went out.
    // After a stop, as in the next test, sends return an error instead.
    EXPECT_EQ("", log.Text());
}

TEST_F(ClientTest, SendsOnAClosedSessionFailAtOnce)
{
    CClientManager* client = Connect();
    client->StopClientManager();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ST_TRANSFER_FAILED, client->SendChat(u"late"));
    EXPECT_EQ(ST_TRANSFER_FAILED, client->SendNamed(1001));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(log.Has("ERROR", "SendChat", "Send chat head failed: 16"));
    EXPECT_TRUE(log.Has("ERROR", "SendNamed", "Send named head failed: 16"));
}

} // namespace
} // namespace classroomtest
