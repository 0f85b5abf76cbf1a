// The request envelopes the pages and the room-control requests are formed with, and
// the checks every course web-service answer goes through.

#include <string>

#include <gtest/gtest.h>

#include "web/CourseReply.h"
#include "web/WebRequest.h"
#include "web/XmlReader.h"

namespace {

// Compares whole strings, so the declaration, the element order and the absence of blanks are all
// pinned. XmlTag is used with a text value and with a number, and both must give plain element
// text.
TEST(WebRequest, CourseEnvelopeIsTheServiceForm)
{
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>20002</MsgCode></MsgHead>"
              "<MsgBody><LiveID>L1</LiveID><MasterID>t001</MasterID></MsgBody></ReqMsg>",
              FormCourseRequest(20002, XmlTag("LiveID", "L1") + XmlTag("MasterID", "t001")));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>20005</MsgCode></MsgHead>"
              "<MsgBody><CallNameID>1000</CallNameID></MsgBody></ReqMsg>",
              FormCourseRequest(20005, XmlTag("CallNameID", 1000)));
}

// The room-control head has ModId and SessionId after MsgCode, which the course head does not. The
// body is passed in as finished markup and must not be escaped again.
TEST(WebRequest, RoomControlEnvelopeCarriesModIdAndSessionId)
{
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30006</MsgCode>"
              "<ModId>Player</ModId><SessionId>0</SessionId></MsgHead><MsgBody><GetMtInfoReq><ConfID>CLSRM_1"
              "</ConfID></GetMtInfoReq></MsgBody></ReqMsg>",
              FormRoomControlRequest(30006, "<GetMtInfoReq><ConfID>CLSRM_1</ConfID></GetMtInfoReq>"));
}

TEST(WebRequest, ValuesAreEscapedAndNeverCut)
{
    // IDs that carry markup stay one well-formed value.
    const std::string request = FormCourseRequest(20001, XmlTag("UserID", "a</UserID><UserID>b"));
    // Parses the request back instead of comparing text, which shows what a receiver would read
    // from it.
    XmlReply reply(request.c_str());
    auto* body = XmlChild(reply.Root(), "MsgBody");
    auto* first = XmlChild(body, "UserID");
    ASSERT_NE(nullptr, XmlText(first));
    EXPECT_STREQ("a</UserID><UserID>b", XmlText(first));
    // Without escaping, the value would close its element and open another, giving the receiver
    // two UserIDs, "a" and "b".
    EXPECT_EQ(nullptr, XmlNext(first, "UserID"));

    // A request longer than the 1024 bytes a fixed buffer would hold arrives whole.
    std::string body20001;
    // Each tag takes 8 + 32 + 9 = 49 bytes, so 40 of them give 1960, well past 1024 even before
    // the envelope.
    for (int i = 0; i < 40; ++i)
        body20001 += XmlTag("UserID", std::string(32, static_cast<char>('a' + i % 26)));
    const std::string big = FormCourseRequest(20001, body20001);
    EXPECT_GT(big.size(), 1024u);
    // The two closing tags are 10 + 9 = 19 characters. Finding them at the very end shows that
    // nothing was cut off.
    EXPECT_EQ("</MsgBody></ReqMsg>", big.substr(big.size() - 19));
    EXPECT_EQ(std::string(3000, 'x'), FormatText("%s", std::string(3000, 'x').c_str()));
    EXPECT_EQ("", FormatText("%s", ""));
}

// One reply text with the check it must end at and the result number that check maps to. The name
// becomes part of the gtest name, so it must be unique and made of letters, digits and
// underscores.
struct CheckCase {
    const char* name;
    const char* reply;
    CourseReplyCheck check;
    int result;
};

// The numbers come in groups: 35 for a missing root, head or result code, 71 for a result code of
// 0, and 37 for a missing body. A body is looked for once the result code has passed.
const CheckCase kChecks[] = {
    {"ok", "<R><MsgHead><ResultCode>1</ResultCode></MsgHead><MsgBody/></R>", CourseReplyCheck::Ok, 0},
    {"no_root", "garbage", CourseReplyCheck::NoRoot, 35},
    {"no_head", "<R><MsgBody/></R>", CourseReplyCheck::NoMsgHead, 35},
    {"no_result", "<R><MsgHead/><MsgBody/></R>", CourseReplyCheck::NoResultCode, 35},
    {"result_without_text", "<R><MsgHead><ResultCode/></MsgHead><MsgBody/></R>", CourseReplyCheck::NoResultCode, 35},
    {"result_zero", "<R><MsgHead><ResultCode>0</ResultCode></MsgHead><MsgBody/></R>", CourseReplyCheck::ResultZero,
     71},
    // Any nonzero value is success for this service, negative ones included.
    {"result_negative", "<R><MsgHead><ResultCode>-1</ResultCode></MsgHead><MsgBody/></R>", CourseReplyCheck::Ok, 0},
    {"no_body", "<R><MsgHead><ResultCode>1</ResultCode></MsgHead></R>", CourseReplyCheck::NoMsgBody, 37},
    // MsgBody is looked for under the root, not inside the head.
    {"body_inside_head", "<R><MsgHead><ResultCode>1</ResultCode><MsgBody/></MsgHead></R>",
     CourseReplyCheck::NoMsgBody, 37},
};

class CourseReplyTable : public testing::TestWithParam<CheckCase>
{
};

TEST_P(CourseReplyTable, ChecksInOrder)
{
    const CheckCase& c = GetParam();
    XmlReply reply(c.reply);
    // Starts as a pointer that is neither null nor usable, so a failed check passes the test only
    // if CheckCourseReply itself sets the body to null.
    const tinyxml2::XMLElement* body = reinterpret_cast<const tinyxml2::XMLElement*>(1);
    EXPECT_EQ(c.check, CheckCourseReply(reply, &body));
    EXPECT_EQ(c.result, CourseReplyResult(c.check));
    if (c.check == CourseReplyCheck::Ok) {
        // Stops here on null, because the next line reads the element's name.
        ASSERT_NE(nullptr, body);
        EXPECT_STREQ("MsgBody", body->Name());
    } else {
        EXPECT_EQ(nullptr, body);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CourseReplyTable, testing::ValuesIn(kChecks),
                         [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// The texts are compared word for word. ResultZero has no text of its own, so whoever logs the
// result must be ready for a null pointer.
TEST(CourseReply, LogTextsAreTheServiceMessages)
{
    EXPECT_STREQ("Get root node failed!", CourseReplyLogText(CourseReplyCheck::NoRoot));
    EXPECT_STREQ("Get msg head node failed!", CourseReplyLogText(CourseReplyCheck::NoMsgHead));
    EXPECT_STREQ("Get result node failed!", CourseReplyLogText(CourseReplyCheck::NoResultCode));
    EXPECT_STREQ("Get body node failed!", CourseReplyLogText(CourseReplyCheck::NoMsgBody));
    EXPECT_EQ(nullptr, CourseReplyLogText(CourseReplyCheck::ResultZero));
}

} // namespace
