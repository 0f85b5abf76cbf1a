// The simulated room-control and course web services, spoken to through the console's
// own client and reader: the replies the console relies on, the state they keep, and
// the scripted misbehaviour the fault tests use.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/web/CurlEnvironment.h"
#include "web/ConnWebService.h"
#include "web/CourseReply.h"
#include "web/CourseWebService.h"
#include "web/RoomControlService.h"
#include "web/WebRequest.h"
#include "web/XmlReader.h"

namespace {

using tinyxml2::XMLElement;

// A non-zero client result marks the test failed but does not stop it, since gtest's fatal
// assertions need a void function. The caller then goes on with whatever is in reply.
std::string Post(const std::string& url, const std::string& request)
{
    std::string reply;
    EXPECT_EQ(0, CConnWebService::ConnWebService(url, request, reply));
    return reply;
}

// Takes a missing MsgHead or ReturnCode as -1000. XmlInt alone would read the absent element as 0,
// and these tests take 0 for success.
int ReturnCodeOf(const XmlReply& reply)
{
    const char* text = XmlText(XmlChild(XmlChild(reply.Root(), "MsgHead"), "ReturnCode"));
    return text ? XmlDecimal(text) : -1000;
}

class RoomControlSim : public testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so test processes running side by side do not
        // collide. Url() tells the tests where the service ended up.
        sim::RoomControlService::Options options;
        options.port = 0;
        m_room = std::make_unique<sim::RoomControlService>(options);
        ASSERT_TRUE(m_room->Start());
    }

    std::string Send(int code, const std::string& body) { return Post(m_room->Url(), FormRoomControlRequest(code, body)); }

    std::unique_ptr<sim::RoomControlService> m_room;
};

// One service lives through the whole test, and each step builds on the state the steps before it
// left. A request added or removed here changes the count of six checked at the end.
TEST_F(RoomControlSim, KeepsLayoutCameraAndPushState)
{
    XmlReply layout(Send(30006, "<GetMtInfoReq><ConfID>CLSRM_1</ConfID></GetMtInfoReq>").c_str());
    EXPECT_EQ(0, ReturnCodeOf(layout));
    // A freshly started service reports layout 1, which is also what the refusal test compares
    // with.
    EXPECT_EQ(1, XmlInt(XmlChild(XmlChild(XmlChild(layout.Root(), "MsgBody"), "GetMtInfoResp"), "Layout")));

    XmlReply switched(Send(30007, "<DirectCtrlReq><ConfID>CLSRM_1</ConfID><Layout>12</Layout></DirectCtrlReq>").c_str());
    EXPECT_EQ(0, ReturnCodeOf(switched));
    EXPECT_EQ(12, m_room->Layout());
    // Changes the layout from the service's side, not through a request. The next GetMtInfoReq has
    // to report 18 and not the 12 that DirectCtrlReq set.
    m_room->SetLayout(18);
    XmlReply after(Send(30006, "<GetMtInfoReq><ConfID>CLSRM_1</ConfID></GetMtInfoReq>").c_str());
    EXPECT_EQ(18, XmlInt(XmlChild(XmlChild(XmlChild(after.Root(), "MsgBody"), "GetMtInfoResp"), "Layout")));

    XmlReply camera(Send(30005, "<TiltCtrlReq><ConfID>CLSRM_1</ConfID><StrmId>1</StrmId><TiltType>5</TiltType>"
                                "<Speed>3</Speed><CamAddr>0</CamAddr></TiltCtrlReq>")
                        .c_str());
    EXPECT_EQ(0, ReturnCodeOf(camera));
    // The four numbers of the TiltCtrlReq must come back field by field. StrmId 1, TiltType 5,
    // Speed 3 and CamAddr 0 differ from each other, so swapped fields would show.
    const sim::CameraCommand cmd = m_room->LastCamera();
    EXPECT_EQ(1, cmd.strmId);
    EXPECT_EQ(5, cmd.tiltType);
    EXPECT_EQ(3, cmd.speed);
    EXPECT_EQ(0, cmd.camAddr);
    EXPECT_EQ(1, m_room->CameraCommands());

    // The address travels escaped inside the XML, so "t=a&amp;b=c" in the request must be kept as
    // "t=a&b=c".
    Send(30008, "<UrlInfoReq><ConfID>CLSRM_1</ConfID><bPushStream>1</bPushStream><UrlInfoResp>"
                "rtmp://127.0.0.1/live?t=a&amp;b=c/L1</UrlInfoResp></UrlInfoReq>");
    EXPECT_TRUE(m_room->Pushing());
    EXPECT_EQ("rtmp://127.0.0.1/live?t=a&b=c/L1", m_room->PushUrl());
    Send(30008, "<UrlInfoReq><ConfID>CLSRM_1</ConfID><bPushStream>0</bPushStream><UrlInfoResp>x</UrlInfoResp>"
                "</UrlInfoReq>");
    EXPECT_FALSE(m_room->Pushing());
    // Starting and stopping the push each count as a push request, so the two 30008 messages give
    // 2 although the state is off again.
    EXPECT_EQ(2, m_room->PushRequests());
    EXPECT_EQ(6u, m_room->Requests().size());
}

// A refusal has to leave the state alone: the layout stays at 1 and no camera command is counted.
// ReturnCode 2 answers a wrong ConfID, and 1 answers a message the service does not know.
TEST_F(RoomControlSim, RefusesOtherRoomsAndUnknownMessages)
{
    XmlReply otherRoom(Send(30007, "<DirectCtrlReq><ConfID>CLSRM_2</ConfID><Layout>12</Layout></DirectCtrlReq>").c_str());
    EXPECT_EQ(2, ReturnCodeOf(otherRoom));
    EXPECT_EQ(1, m_room->Layout());
    EXPECT_EQ(1, ReturnCodeOf(XmlReply(Send(30009, "").c_str())));
    // 30005 is a known code, but its body holds no TiltCtrlReq, so it is refused just like the
    // unknown code 30009.
    EXPECT_EQ(1, ReturnCodeOf(XmlReply(Send(30005, "<Other/>").c_str())));
    EXPECT_EQ(0, m_room->CameraCommands());
    // Not a request at all: status 400, recorded with code 0.
    EXPECT_EQ("request is not a ReqMsg with a MsgCode", Post(m_room->Url(), "hello"));
    EXPECT_EQ(0, m_room->Requests().back().msgCode);
}

// Sends the same request throughout, so that any change in the reply comes from the scripted fault
// and not from the question.
TEST_F(RoomControlSim, ScriptedFaultsLastForTheirCount)
{
    const std::string request = FormRoomControlRequest(30006, "<GetMtInfoReq><ConfID>CLSRM_1</ConfID></GetMtInfoReq>");
    m_room->SetFault(sim::HttpFault::Malformed, 1);
    // A malformed reply still arrives as a good transfer, so Post passes. It is the reader that
    // finds no root element.
    EXPECT_EQ(nullptr, XmlReply(Post(m_room->Url(), request).c_str()).Root());
    EXPECT_EQ(0, ReturnCodeOf(XmlReply(Post(m_room->Url(), request).c_str()))); // back to normal

    // With a count of 2 the next two replies are empty, and the third request is answered normally
    // again without any reset.
    m_room->SetFault(sim::HttpFault::Empty, 2);
    EXPECT_EQ("", Post(m_room->Url(), request));
    EXPECT_EQ("", Post(m_room->Url(), request));
    EXPECT_NE("", Post(m_room->Url(), request));

    // A raw reply is tied to a message code and sent in place of the normal one. The 3 proves that
    // this text was read, and ClearRawReply brings the 0 back.
    m_room->SetRawReply(30006, "<R><MsgHead><ReturnCode>3</ReturnCode></MsgHead></R>");
    EXPECT_EQ(3, ReturnCodeOf(XmlReply(Post(m_room->Url(), request).c_str())));
    m_room->ClearRawReply(30006);
    EXPECT_EQ(0, ReturnCodeOf(XmlReply(Post(m_room->Url(), request).c_str())));
}

// The service is told to hold its reply for 30 seconds, far longer than the client waits. Stop()
// must cut that delay short instead of sitting it out.
TEST_F(RoomControlSim, StopReleasesAHeldBackReply)
{
    m_room->SetFault(sim::HttpFault::Slow);
    m_room->SetSlowDelay(std::chrono::seconds(30));
    // The address is captured by value before the thread starts, so the client thread never
    // touches m_room.
    auto pending = std::async(std::launch::async, [url = m_room->Url()] {
        std::string reply;
        return CConnWebService::ConnWebService(url, FormRoomControlRequest(30006, ""), reply);
    });
    EXPECT_NE(0, pending.get()); // the client gave up after its second
    // The clock starts after the client has given up, so the 3 seconds bound Stop() alone. A
    // Stop() that waited for the held reply would take most of the 30.
    const auto start = std::chrono::steady_clock::now();
    m_room->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(m_room->IsRunning());
}

// Covers the ways Start() can refuse: an address that is not loopback, a second call on a running
// service, and a port that another service holds.
TEST(SimServiceStart, BindsLoopbackOnlyAndOnePortOnce)
{
    sim::RoomControlService::Options options;
    options.port = 0;
    options.host = "0.0.0.0";
    EXPECT_FALSE(sim::RoomControlService(options).Start());
    options.host = "192.168.1.10";
    EXPECT_FALSE(sim::RoomControlService(options).Start());

    options.host = "127.0.0.1";
    sim::RoomControlService first(options);
    ASSERT_TRUE(first.Start());
    EXPECT_FALSE(first.Start()); // already running
    // Port() gives the number the system chose for port 0, so the second service asks for exactly
    // the port the first one listens on.
    options.port = first.Port();
    sim::RoomControlService second(options);
    EXPECT_FALSE(second.Start()); // port taken
}

// The service works on the fixture's own m_lesson, so a test changes the lesson directly and then
// reads the effect over HTTP. m_lesson is declared before m_web and is therefore destroyed after
// it.
class CourseWebSim : public testing::Test
{
protected:
    void SetUp() override
    {
        m_lesson = sim::Lesson::Default();
        sim::CourseWebService::Options options;
        options.port = 0;
        m_web = std::make_unique<sim::CourseWebService>(m_lesson, options);
        ASSERT_TRUE(m_web->Start());
    }

    // Sends a request and returns its checked MsgBody (null when a check failed).
    const XMLElement* Ask(int code, const std::string& body, XmlReply*& holder,
                          CourseReplyCheck expected = CourseReplyCheck::Ok)
    {
        // Each reply is held by its own pointer, so an XmlReply stays at its address when the
        // vector grows. Bodies returned by earlier calls stay valid until the test ends.
        m_replies.push_back(std::make_unique<XmlReply>(Post(m_web->Url(), FormCourseRequest(code, body)).c_str()));
        holder = m_replies.back().get();
        const XMLElement* pBody = nullptr;
        EXPECT_EQ(expected, CheckCourseReply(*holder, &pBody)) << "message " << code;
        return pBody;
    }

    // The LiveID and MasterID pair that messages 20002 and 20005 are asked with. The refusal test
    // swaps one of the two for a foreign value.
    std::string Lesson() const { return XmlTag("LiveID", m_lesson.liveId) + XmlTag("MasterID", m_lesson.teacherId); }

    sim::Lesson m_lesson;
    std::unique_ptr<sim::CourseWebService> m_web;
    std::vector<std::unique_ptr<XmlReply>> m_replies;
};

// Rows come back in the order asked for, and the unknown "nobody" is left out without failing the
// whole request. Identity is 1 for the teacher and 2 for the students.
TEST_F(CourseWebSim, NamesTheAskedUsersChineseIncluded)
{
    XmlReply* reply = nullptr;
    const XMLElement* body = Ask(20001, XmlTag("UserID", "t001") + XmlTag("UserID", "s01") + XmlTag("UserID", "nobody") +
                                            XmlTag("UserID", "s02"),
                                 reply);
    std::vector<std::string> rows;
    for (auto* u = XmlChild(body, "User"); u; u = XmlNext(u, "User"))
        rows.push_back(std::string(XmlText(XmlChild(u, "UserID"))) + "|" + XmlText(XmlChild(u, "UserName")) + "|" +
                       std::to_string(XmlInt(XmlChild(u, "Identity"))));
    EXPECT_EQ((std::vector<std::string>{"t001|王老师|1", "s01|张伟|2", "s02|Alice Martin|2"}), rows);
}

TEST_F(CourseWebSim, ListsAndDetailsQuestionsOfEveryType)
{
    XmlReply* reply = nullptr;
    const XMLElement* list = Ask(20002, Lesson(), reply);
    std::vector<int> types;
    for (auto* hw = XmlChild(list, "HomeWork"); hw; hw = XmlNext(hw, "HomeWork")) {
        ASSERT_NE(nullptr, XmlText(XmlChild(hw, "ID")));
        ASSERT_NE(nullptr, XmlText(XmlChild(hw, "Name")));
        types.push_back(XmlInt(XmlChild(hw, "Type")));
    }
    // Each of the types 1 to 4 must occur at least once, in any order, so further questions may be
    // added to the default lesson.
    for (int type = 1; type <= 4; ++type)
        EXPECT_NE(types.end(), std::find(types.begin(), types.end(), type)) << "type " << type;

    // Multiple choice: keys marked by IsKey.
    const XMLElement* detail = Ask(20004, XmlTag("HomeWorkID", "hw002"), reply);
    EXPECT_EQ(2, XmlInt(XmlChild(detail, "Type")));
    std::string keys;
    // The label moves on with each Item, marked or not. "AC" therefore means that the first and
    // third options are keys.
    char label = 'A';
    for (auto* item = XmlChild(detail, "Item"); item; item = XmlNext(item, "Item"), ++label)
        if (XmlAttrInt(item, "IsKey"))
            keys += label;
    EXPECT_EQ("AC", keys);

    // True or false: options without text.
    const XMLElement* judge = Ask(20004, XmlTag("HomeWorkID", "hw003"), reply);
    EXPECT_STREQ("地球绕太阳一周大约需要三百六十五天。", XmlText(XmlChild(judge, "Topic")));
    auto* first = XmlChild(judge, "Item");
    ASSERT_NE(nullptr, first);
    // An Item without text gives null and not "", and its IsKey attribute must still be readable.
    EXPECT_EQ(nullptr, XmlText(first));
    EXPECT_EQ(1, XmlAttrInt(first, "IsKey"));

    // An unknown HomeWorkID is answered with a well-formed reply whose ResultCode is 0.
    Ask(20004, XmlTag("HomeWorkID", "hw999"), reply, CourseReplyCheck::ResultZero);
}

TEST_F(CourseWebSim, CountsAnswersAndRollCalls)
{
    // Two right answers and one wrong must show up as CurrResult 2 and WrongResult 1.
    m_lesson.Assign("hw001");
    m_lesson.Answer("hw001", true);
    m_lesson.Answer("hw001", true);
    m_lesson.Answer("hw001", false);
    XmlReply* reply = nullptr;
    const XMLElement* stats = Ask(20003, XmlTag("LiveID", m_lesson.liveId) + XmlTag("HomeWorkID", "hw001"), reply);
    EXPECT_EQ(2, XmlInt(XmlChild(stats, "CurrResult")));
    EXPECT_EQ(1, XmlInt(XmlChild(stats, "WrongResult")));

    // Six is the number of students called. ResponseNum counts the answers instead, so two answers
    // to 1000 give 2, and the answer to 1001 leaves that unchanged.
    m_lesson.StartRollCall(1000, 6);
    m_lesson.AnswerRollCall(1000);
    m_lesson.AnswerRollCall(1000);
    m_lesson.AnswerRollCall(1001); // no such roll call: not counted anywhere
    const XMLElement* named = Ask(20005, Lesson() + XmlTag("CallNameID", 1000), reply);
    EXPECT_EQ(2, XmlInt(XmlChild(named, "ResponseNum")));
}

// Each request breaks one thing: a foreign LiveID, a foreign MasterID, a foreign LiveID in the
// statistics, and an unknown message code.
TEST_F(CourseWebSim, RefusesAnotherLessonOrTeacher)
{
    XmlReply* reply = nullptr;
    Ask(20002, XmlTag("LiveID", "other") + XmlTag("MasterID", m_lesson.teacherId), reply, CourseReplyCheck::ResultZero);
    Ask(20005, XmlTag("LiveID", m_lesson.liveId) + XmlTag("MasterID", "t999") + XmlTag("CallNameID", 1000), reply,
        CourseReplyCheck::ResultZero);
    Ask(20003, XmlTag("LiveID", "other") + XmlTag("HomeWorkID", "hw001"), reply, CourseReplyCheck::ResultZero);
    Ask(20009, "", reply, CourseReplyCheck::ResultZero);
    // Refused requests are recorded too, so all four are there.
    EXPECT_EQ(4u, m_web->Requests().size());
}

} // namespace
