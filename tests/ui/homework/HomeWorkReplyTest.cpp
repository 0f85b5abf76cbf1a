// The homework page's 20002, 20003 and 20004 messages as texts: the requests it forms
// and what it reads from the answers, including answers a service should not give.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TextConvert.h"
#include "tests/common/LogTail.h"
#include "ui/HomeWorkReply.h"

namespace {

using testkit::LogTail;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The result code is a parameter so that a refusal can carry a body that is otherwise good; "1" is
// the code the parsers accept. MsgCode is 0 whichever message is answered, and the parsers have to
// take it so.
std::string Reply(const std::string& body, const char* resultCode = "1")
{
    return kDecl + "<RspMsg><MsgHead><MsgCode>0</MsgCode><ResultCode>" + resultCode + "</ResultCode></MsgHead><MsgBody>" +
           body + "</MsgBody></RspMsg>";
}

class HomeWorkReplyTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Both are needed before the first test: the tests count log lines, and the answers hold
        // UTF-8 text that must be converted the same way under any locale.
        LogTail::Path();
        SetCodePages("UTF-8", "UTF-8");
    }
};

// Answers that fail the shared checks, with the code and the log line of each.
struct BadAnswer {
    std::string text;
    // 35 stands for an answer unreadable down to its result node, 37 for a missing body and 71 for
    // a refusal by the service.
    int code;
    const char* log;
};

const std::vector<BadAnswer>& BadAnswers()
{
    // The rows go from the outside in: root, head, result node, result code, body. Text that
    // breaks off in the middle counts as having no root. The refused row carries nodes that the
    // parsers could read, so that only its result code can make it fail.
    static const std::vector<BadAnswer> answers = {
        {"", 35, "Get root node failed!"},
        {"<RspMsg><MsgHead><ResultCode>1", 35, "Get root node failed!"},
        {kDecl + "<RspMsg><MsgBody/></RspMsg>", 35, "Get msg head node failed!"},
        {kDecl + "<RspMsg><MsgHead><ResultCode/></MsgHead><MsgBody/></RspMsg>", 35, "Get result node failed!"},
        {Reply("<HomeWork><ID>x</ID></HomeWork><CurrResult>1</CurrResult><WrongResult>1</WrongResult>", "0"), 71,
         "Get homework detail info,resp return failed!"},
        {kDecl + "<RspMsg><MsgHead><ResultCode>1</ResultCode></MsgHead></RspMsg>", 37, "Get body node failed!"},
    };
    return answers;
}

} // namespace

TEST_F(HomeWorkReplyTest, RequestsAreTheServiceFormsWithEscapedValues)
{
    // The whole text is compared, so the order of the nodes counts too.
    EXPECT_EQ(kDecl + "<ReqMsg><MsgHead><MsgCode>20002</MsgCode></MsgHead><MsgBody><LiveID>L1</LiveID>"
                      "<MasterID>t001</MasterID></MsgBody></ReqMsg>",
              FormHomeWorkListRequest("L1", "t001"));
    EXPECT_EQ(kDecl + "<ReqMsg><MsgHead><MsgCode>20004</MsgCode></MsgHead><MsgBody><HomeWorkID>hw001</HomeWorkID>"
                      "</MsgBody></ReqMsg>",
              FormHomeWorkInfoRequest("hw001"));
    EXPECT_EQ(kDecl + "<ReqMsg><MsgHead><MsgCode>20003</MsgCode></MsgHead><MsgBody><LiveID>L1</LiveID>"
                      "<HomeWorkID>hw001</HomeWorkID></MsgBody></ReqMsg>",
              FormHomeWorkResultRequest("L1", "hw001"));
    // An ID from the answer never changes the request's structure.
    const std::string req = FormHomeWorkInfoRequest("a</HomeWorkID><X>&'\"");
    // Unescaped, this ID would close its own node and open a node X. All five characters that XML
    // reserves are in it. The null arguments below give empty nodes, not missing ones.
    EXPECT_NE(std::string::npos, req.find("<HomeWorkID>a&lt;/HomeWorkID&gt;&lt;X&gt;&amp;&apos;&quot;</HomeWorkID>"));
    EXPECT_NE(std::string::npos, FormHomeWorkResultRequest(nullptr, nullptr).find("<LiveID></LiveID><HomeWorkID></HomeWorkID>"));
}

TEST_F(HomeWorkReplyTest, BadAnswersFailEachParserWithItsCodeAndLog)
{
    // The parsers share their checks but log under tags of their own, so every parser meets every
    // bad answer with the tag it must use.
    const struct {
        const char* tag;
        std::function<int(const char*)> parse;
    } parsers[] = {
        {"CWndHomeWork::GetHomeWorkList",
         [](const char* s) {
             std::vector<std::unique_ptr<HomeWorkItem>> items;
             const int ret = ParseHomeWorkList(s, &items);
             // A failed parse hands over no questions, not even from the refused answer, which has
             // one.
             EXPECT_TRUE(items.empty());
             return ret;
         }},
        {"CWndHomeWork::GetHomeWorkInfoProc",
         [](const char* s) {
             HomeWorkDetail detail;
             return ParseHomeWorkInfo(s, &detail);
         }},
        {"CWndHomeWork::GetHomeWorkResultProc",
         [](const char* s) {
             // -1 occurs in none of the answers. The refused one says 1, so a count stored before
             // the result code was checked would show.
             int right = -1;
             int wrong = -1;
             const int ret = ParseHomeWorkResult(s, &right, &wrong);
             EXPECT_EQ(-1, right);
             return ret;
         }},
    };
    for (const auto& p : parsers) {
        for (const BadAnswer& a : BadAnswers()) {
            // A new LogTail for each answer limits the count to this call's lines; several rows
            // share the same message and tag.
            LogTail log;
            EXPECT_EQ(a.code, p.parse(a.text.c_str())) << p.tag << ": " << a.text;
            EXPECT_EQ(1, log.CountLines("ERROR", p.tag, a.log)) << p.tag << ": " << a.text;
        }
        LogTail log;
        // A null pointer gives the same code as text without a root.
        EXPECT_EQ(35, p.parse(nullptr));
    }
}

TEST_F(HomeWorkReplyTest, ListKeepsOrderDefaultsAndCutsLongIds)
{
    const std::string id40(40, 'i');
    // 31 ASCII bytes and a three-byte character across byte 32.
    const std::string idUtf8 = std::string(31, 'u') + "题x";
    std::vector<std::unique_ptr<HomeWorkItem>> items;
    ASSERT_EQ(0, ParseHomeWorkList(Reply("<HomeWork><ID>hw001</ID><Name>下列哪个数是质数？</Name><Type>1</Type></HomeWork>"
                                         "<Other/>"
                                         "<HomeWork><Name>no id, no type</Name></HomeWork>"
                                         "<HomeWork><ID>" + id40 + "</ID><Type>257</Type></HomeWork>"
                                         "<HomeWork><ID>" + idUtf8 + "</ID><Type>-3</Type><Name/></HomeWork>")
                                       .c_str(),
                                   &items));
    // Five nodes but four records: the foreign node is passed over, while a question without ID or
    // type still gets its record, with an empty ID and type 0.
    ASSERT_EQ(4u, items.size());
    EXPECT_STREQ("hw001", items[0]->szHomeWorkId);
    EXPECT_EQ(u"下列哪个数是质数？", items[0]->szText);
    EXPECT_EQ(1, items[0]->nType);
    EXPECT_STREQ("", items[1]->szHomeWorkId);
    EXPECT_EQ(0, items[1]->nType);
    EXPECT_EQ(u"no id, no type", items[1]->szText);
    // An ID keeps 32 bytes at most, so 8 of the 40 are dropped.
    EXPECT_EQ(std::string(32, 'i'), items[2]->szHomeWorkId);
    EXPECT_EQ(1, items[2]->nType); // kept in 8 bits
    // The character would take bytes 32 to 34. Cutting at 32 would leave a third of it, so the ID
    // ends before it, at 31 bytes.
    EXPECT_EQ(std::string(31, 'u'), items[3]->szHomeWorkId);
    // -3 in 8 bits is 256 - 3 = 253.
    EXPECT_EQ(253, items[3]->nType);
    EXPECT_TRUE(items[3]->szText.empty());
    for (const auto& item : items) {
        // The parser fills in only what the service says; the page's own state starts out unset.
        EXPECT_FALSE(item->bAssigned || item->bDetailFetched || item->bResultFetched);
        EXPECT_EQ(nullptr, item->pTreeItem);
    }

    items.clear();
    // An empty body is a good answer with no questions, unlike a missing one, which gives 37.
    EXPECT_EQ(0, ParseHomeWorkList(Reply("").c_str(), &items));
    EXPECT_TRUE(items.empty());
}

TEST_F(HomeWorkReplyTest, DetailKeepsEveryItemWithItsKey)
{
    // Five items with unusual keys or texts come first, then 300 plain ones, which makes 305.
    std::string body = "<Topic>地球绕太阳一周</Topic><Type>3</Type>"
                       "<Item IsKey=\"1\"></Item><Item/><Item IsKey=\"0\">错</Item><Item IsKey=\"256\">x</Item>"
                       "<Item IsKey=\" 7z\">y</Item>";
    for (int i = 0; i < 300; ++i)
        body += "<Item>o</Item>";
    HomeWorkDetail detail;
    ASSERT_EQ(0, ParseHomeWorkInfo(Reply(body).c_str(), &detail));
    EXPECT_TRUE(detail.bHasTopic);
    EXPECT_EQ(u"地球绕太阳一周", detail.szTopic);
    EXPECT_TRUE(detail.bHasType);
    EXPECT_EQ(3, detail.nType);
    ASSERT_EQ(305u, detail.options.size()); // more than an 8-bit count holds
    EXPECT_EQ(1, detail.options[0].bKey);
    // An empty node has no text at all rather than an empty text, which FormatHomeWorkInfo treats
    // differently.
    EXPECT_FALSE(detail.options[0].szText.has_value());
    EXPECT_EQ(0, detail.options[1].bKey);
    EXPECT_FALSE(detail.options[1].szText.has_value());
    EXPECT_EQ(u"错", detail.options[2].szText.value());
    EXPECT_EQ(0, detail.options[3].bKey); // 256 in 8 bits
    // Leading blanks are skipped and reading stops at the first character that is no digit. The
    // value stays 7 and is not reduced to 1.
    EXPECT_EQ(7, detail.options[4].bKey);
    EXPECT_EQ(u"o", detail.options[304].szText.value());

    HomeWorkDetail bare;
    // Nothing in the body is required, so this succeeds; the two flags tell a missing topic or
    // type from a given one.
    ASSERT_EQ(0, ParseHomeWorkInfo(Reply("").c_str(), &bare));
    EXPECT_FALSE(bare.bHasTopic);
    EXPECT_FALSE(bare.bHasType);
    EXPECT_TRUE(bare.options.empty());
}

TEST_F(HomeWorkReplyTest, ResultNeedsBothCounts)
{
    int right = 0;
    int wrong = 0;
    // The counts stand in reverse order here: they are found by name, not by position.
    ASSERT_EQ(0, ParseHomeWorkResult(Reply("<WrongResult>1</WrongResult><CurrResult>2</CurrResult>").c_str(), &right, &wrong));
    EXPECT_EQ(2, right);
    EXPECT_EQ(1, wrong);
    ASSERT_EQ(0, ParseHomeWorkResult(Reply("<CurrResult>99999999999</CurrResult><WrongResult>x</WrongResult>").c_str(),
                                     &right, &wrong));
    // A number beyond the int range stops at INT_MAX, and text that is no number reads as 0;
    // neither is a failure.
    EXPECT_EQ(INT_MAX, right);
    EXPECT_EQ(0, wrong);

    // An empty count fails like a missing one, and the log names the one that was not found.
    const struct {
        const char* body;
        const char* log;
    } cases[] = {
        {"<WrongResult>1</WrongResult>", "Get CurrResult failed!"},
        {"<CurrResult/><WrongResult>1</WrongResult>", "Get CurrResult failed!"},
        {"<CurrResult>2</CurrResult>", "Get WrongResult failed!"},
    };
    for (const auto& c : cases) {
        LogTail log;
        // Reset for each case, because neither output may be written on failure, not even the
        // right count of 2 that the last case does contain.
        right = wrong = -1;
        EXPECT_EQ(37, ParseHomeWorkResult(Reply(c.body).c_str(), &right, &wrong)) << c.body;
        EXPECT_EQ(1, log.CountLines("ERROR", "CWndHomeWork::GetHomeWorkResultProc", c.log)) << c.body;
        EXPECT_EQ(-1, right);
        EXPECT_EQ(-1, wrong);
    }
}
