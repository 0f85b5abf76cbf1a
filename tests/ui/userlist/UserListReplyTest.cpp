// The member list page's 20001 and 20005 messages as texts: the requests it forms and
// what it reads from the answers, including the answers a service should not give.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/UserListReply.h"
#include "web/XmlReader.h"
#include "tests/common/LogTail.h"

namespace {

using testkit::LogTail;

// FormUserInfoRequests and FormNamedResultRequest are compared with this text byte for byte, so
// its quotes and spacing are part of what the tests fix.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The inner text goes in unescaped, so a case can pass several elements or leave out the head or
// body.
std::string Reply(const std::string& inner)
{
    return kHead + "<RspMsg>" + inner + "</RspMsg>";
}

// The UserID texts of a 20001 request, in order.
std::vector<std::string> IdsOf(const std::string& request)
{
    std::vector<std::string> ids;
    // Reading the request back through the XML reader undoes the entities, so a&amp;b returns as
    // a&b and can be compared with the ID passed in.
    XmlReply xml(request.c_str());
    const tinyxml2::XMLElement* pBody = XmlChild(xml.Root(), "MsgBody");
    // An element without text still adds an empty string, so the result has one entry per UserID
    // element.
    for (const tinyxml2::XMLElement* p = XmlChild(pBody, "UserID"); p; p = XmlNext(p, "UserID"))
        ids.push_back(XmlText(p) ? XmlText(p) : "");
    return ids;
}

bool ValidUtf8(const char* s)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE5 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as 0x80 matches none
        // of these and gives 0, which is refused.
        const int len = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        if (!len)
            return false;
        // A character cut short meets the terminating NUL here; NUL is not a continuation byte, so
        // the loop returns before reading past the end.
        for (int i = 1; i < len; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += len;
    }
    return true;
}

TEST(UserInfoRequest, SplitsLongListsAndQueriesEveryIdOnce)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        std::string id = "student-" + std::to_string(i);
        // The number stands before the padding, so the IDs stay distinct at full width.
        id.resize(32, 'x'); // full-width IDs: 18 fit in one request
        ids.push_back(id);
    }
    const std::vector<std::string> requests = FormUserInfoRequests(ids);
    ASSERT_EQ(3u, requests.size());
    std::vector<std::string> asked;
    for (const std::string& r : requests) {
        // Each full-width ID takes 49 bytes with its tags and the frame around them 117, so 18 IDs
        // make 999 bytes and a 19th would make 1048. Forty IDs therefore split into 18, 18 and 4.
        EXPECT_LE(r.size(), 1023u);
        EXPECT_EQ(0u, r.find(kHead + "<ReqMsg><MsgHead><MsgCode>20001</MsgCode></MsgHead><MsgBody><UserID>"));
        for (const std::string& id : IdsOf(r))
            asked.push_back(id);
    }
    // Comparing the joined lists in order catches an ID lost, repeated or moved where one request
    // ends and the next begins.
    EXPECT_EQ(ids, asked);
    EXPECT_EQ(18u, IdsOf(requests[0]).size());

    EXPECT_TRUE(FormUserInfoRequests({}).empty());
}

TEST(UserInfoRequest, EscapesIds)
{
    // Written raw, the second ID would close its own element and open another, so the request
    // would no longer hold the two IDs given.
    const std::vector<std::string> requests = FormUserInfoRequests({"a&b", "</UserID><x>"});
    ASSERT_EQ(1u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("<UserID>a&amp;b</UserID><UserID>&lt;/UserID&gt;&lt;x&gt;</UserID>"));
    EXPECT_EQ((std::vector<std::string>{"a&b", "</UserID><x>"}), IdsOf(requests[0]));
}

TEST(NamedResultRequest, HasTheServiceForm)
{
    EXPECT_EQ(kHead + "<ReqMsg><MsgHead><MsgCode>20005</MsgCode></MsgHead><MsgBody><LiveID>L20261218</LiveID>"
                      "<MasterID>t001</MasterID><CallNameID>1000</CallNameID></MsgBody></ReqMsg>",
              FormNamedResultRequest("L20261218", "t001", 1000));
    EXPECT_NE(std::string::npos, FormNamedResultRequest("L<1>", "t&", 1).find("<LiveID>L&lt;1&gt;</LiveID><MasterID>t&amp;</MasterID>"));
}

TEST(UserInfoReply, ReadsEveryUserInDocumentOrder)
{
    const std::string longId(40, 'k');
    std::string longName;
    for (int i = 0; i < 30; ++i)
        longName += "张"; // 90 bytes of three-byte characters
    const std::string text = Reply(
        "<MsgHead><ResultCode>0</ResultCode></MsgHead><MsgBody>"
        "<User><UserID>s02</UserID><UserName>李娜</UserName><Identity>2</Identity></User>"
        "<Note>ignored</Note>"
        "<User><UserID>s02</UserID><UserName>李娜</UserName><Identity>2</Identity></User>"
        "<User><UserID>s03</UserID><Identity>1</Identity></User>"          // no name
        "<User><UserName>nobody</UserName></User>"                           // no ID: skipped
        "<User><UserID></UserID><UserName>empty</UserName></User>"           // empty ID: skipped
        "<User><UserID>s04</UserID><UserName>Bob</UserName></User>"          // no identity
        "<User><UserID>s05</UserID><Identity> 258x</Identity></User>"         // 8 bits of 258
        "<User><UserID>s06</UserID><Identity>teacher</Identity></User>"      // no digits
        "<User><UserID>" + longId + "</UserID><UserName>" + longName + "</UserName></User>"
        "</MsgBody>");
    std::vector<UserItem> users;
    ASSERT_EQ(0, ParseUserInfoReply(text.c_str(), &users)); // MsgHead is not read
    // Of nine User elements the two without a usable ID are dropped. The repeated s02 stays, since
    // the parser does not remove duplicates; the page does that when it adds rows.
    ASSERT_EQ(7u, users.size());

    // A missing Identity defaults to 2, while one without digits reads as 0. For s05, 258 & 0xFF
    // leaves 2.
    const struct {
        const char* id;
        const char* name;
        bool hasName;
        int identity;
    } expected[] = {
        {"s02", "李娜", true, 2}, {"s02", "李娜", true, 2}, {"s03", "", false, 1}, {"s04", "Bob", true, 2},
        {"s05", "", false, 2},   {"s06", "", false, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(expected[i].id, users[i].szUserId);
        EXPECT_STREQ(expected[i].name, users[i].szUserName);
        // szUserName is empty when the name is missing, so only this flag records that none was
        // given.
        EXPECT_EQ(expected[i].hasName, users[i].bHasName);
        EXPECT_EQ(expected[i].identity, users[i].nIdentity);
        EXPECT_EQ(1, users[i].bTalk);
    }
    // Cut to the fields: 32 bytes of the ID, 21 whole characters (63 bytes) of the name.
    EXPECT_EQ(std::string(32, 'k'), users[6].szUserId);
    // 63 bytes hold exactly 21 three-byte characters; a 22nd would need 66.
    EXPECT_EQ(longName.substr(0, 63), users[6].szUserName);
}

TEST(UserInfoReply, FailuresAreLoggedAndReturned)
{
    const struct {
        const char* text;
        int result;
        const char* log;
    } cases[] = {
        {nullptr, 35, "Get root node failed!"},
        {"", 35, "Get root node failed!"},
        {"<RspMsg><MsgHead>", 35, "Get root node failed!"},
        {"<RspMsg><MsgHead/></RspMsg>", 37, "Get body node failed!"},
        {"<RspMsg><Other><MsgBody/></Other></RspMsg>", 37, "Get body node failed!"}, // only a child of the root counts
    };
    for (const auto& c : cases) {
        // The first case has a null text, which must not be streamed into the trace.
        SCOPED_TRACE(c.text ? c.text : "(null)");
        LogTail log;
        std::vector<UserItem> users;
        EXPECT_EQ(c.result, ParseUserInfoReply(c.text, &users));
        EXPECT_TRUE(users.empty());
        EXPECT_TRUE(log.HasLine("ERROR", "CWndUserList::GetUserInfo", c.log));
    }
    std::vector<UserItem> users;
    // An empty body is a success with no users, unlike a missing body, which gives 37.
    EXPECT_EQ(0, ParseUserInfoReply(Reply("<MsgBody></MsgBody>").c_str(), &users));
    EXPECT_TRUE(users.empty());
}

// Where a reply lacks several things, the first failed check decides the result: the second case
// has a valid ResponseNum but no MsgHead, so it gives 35.
TEST(NamedResultReply, ChecksInOrder)
{
    const std::string head1 = "<MsgHead><ResultCode>1</ResultCode></MsgHead>";
    const struct {
        std::string text;
        int result;
        const char* log;
        int answers;
    } cases[] = {
        {"not xml", 35, "Get root node failed!", -1},
        {Reply("<MsgBody><ResponseNum>3</ResponseNum></MsgBody>"), 35, "Get msg head node failed!", -1},
        {Reply("<MsgHead></MsgHead><MsgBody/>"), 35, "Get result node failed!", -1},
        {Reply("<MsgHead><ResultCode></ResultCode></MsgHead><MsgBody/>"), 35, "Get result node failed!", -1},
        {Reply("<MsgHead><ResultCode>0</ResultCode></MsgHead><MsgBody><ResponseNum>3</ResponseNum></MsgBody>"), 71,
         "Get named result,resp return failed!", -1},
        {Reply(head1), 37, "Get body node failed!", -1},
        {Reply(head1 + "<MsgBody><ResponseNum/></MsgBody>"), 37, "Get CurrResult failed!", -1},
        {Reply(head1 + "<MsgBody><ResponseNum>7</ResponseNum></MsgBody>"), 0, nullptr, 7},
        {Reply(head1 + "<MsgBody><ResponseNum> 12 of 20</ResponseNum></MsgBody>"), 0, nullptr, 12},
        {Reply("<MsgHead><ResultCode>-2</ResultCode></MsgHead><MsgBody><ResponseNum>x</ResponseNum></MsgBody>"), 0,
         nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogTail log;
        // Starting from -1 shows that a failed parse leaves the count untouched; 0 would not do,
        // as the last case reads 0 from a text without digits.
        int answers = -1;
        EXPECT_EQ(c.result, ParseNamedResultReply(c.text.c_str(), &answers));
        EXPECT_EQ(c.answers, answers);
        if (c.log)
            EXPECT_TRUE(log.HasLine("ERROR", "CWndUserList::GetNamedResult", c.log));
        else
            EXPECT_EQ(std::string::npos, log.Text().find("-ERROR-"));
    }
}

TEST(CopyUtf8Cut, NeverSplitsACharacter)
{
    // The size includes the terminator: 6 leaves five bytes for text, so of two three-byte
    // characters only the first fits.
    const struct {
        const char* text;
        size_t size;
        const char* expected;
    } cases[] = {
        {"abcdef", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},          // é would need bytes 3 and 4
        {"a\xC3\xA9z", 4, "a\xC3\xA9"},  // é fits exactly
        {"\xE5\xBC\xA0\xE4\xBC\x9F", 6, "\xE5\xBC\xA0"},
        {"ab\xF0\x9F\x98\x80", 6, "ab"},  // a four-byte character
        {"short", 64, "short"},
        {"", 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[64];
        // With no zero byte left in the buffer, a missing terminator shows up as trailing X
        // characters.
        std::memset(buf, 'X', sizeof(buf));
        CopyUtf8Cut(buf, c.size, c.text);
        EXPECT_STREQ(c.expected, buf);
        EXPECT_TRUE(ValidUtf8(buf));
    }
}

} // namespace
