// The two HTTP peers misbehaving: the room-control service (camera and layout requests,
// made on the room-control worker) and the course web service (member and homework
// requests, made on the pages' inquiry threads): the GUI thread never waits for them. For every fault the console stays up, logs the
// specified lines, keeps its GUI thread responsive and shows nothing it did not get.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTreeWidget>

#include <curl/curl.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "lesson/Lesson.h"
#include "live/DisplayManager.h"
#include "platform/Settings.h"
#include "platform/WindowMessage.h"
#include "tests/faults/FaultKit.h"
#include "ui/WndFarCtrl.h"
#include "ui/WndHomeWork.h"
#include "ui/WndLayout.h"
#include "ui/WndUserList.h"
#include "ui/kit/KitElements.h"
#include <QLabel>

#include "web/CourseWebService.h"
#include "web/RoomControlService.h"

using namespace faultkit;

namespace {

enum class Fault
{
    Refused,
    Silent,
    ClosedMidMessage,
    GarbageBytes,
    MalformedXml,
    OversizedLength,
    SlowAnswer
};

struct Case
{
    const char* name;
    Fault fault;
    int curlCode; // what the client reports; 0: the answer arrives and its XML is judged
};

const Case kCases[] = {
    {"refused", Fault::Refused, CURLE_COULDNT_CONNECT},
    {"silent", Fault::Silent, CURLE_OPERATION_TIMEDOUT},
    {"closed_mid_message", Fault::ClosedMidMessage, CURLE_PARTIAL_FILE},
    {"garbage_bytes", Fault::GarbageBytes, CURLE_UNSUPPORTED_PROTOCOL},
    {"malformed_xml", Fault::MalformedXml, 0},
    {"oversized_length", Fault::OversizedLength, CURLE_WRITE_ERROR},
    {"two_second_answer", Fault::SlowAnswer, CURLE_OPERATION_TIMEDOUT},
};

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

constexpr char kClientTag[] = "CConnWebService::ConnWebService";

// A peer for the case: the simulated service itself for what it can be told to do, a
// raw loopback peer for what it cannot. Returns the port the console is pointed at.
class FaultyHttpPeer
{
public:
    FaultyHttpPeer(Fault fault, sim::XmlHttpService& service) : m_service(service)
    {
        switch (fault) {
        case Fault::Refused:
            m_port = ClosedPort();
            return;
        case Fault::MalformedXml:
            service.SetFault(sim::HttpFault::Malformed);
            m_port = service.Port();
            return;
        case Fault::SlowAnswer:
            service.SetFault(sim::HttpFault::Slow);
            m_port = service.Port();
            return;
        case Fault::Silent:
            m_raw = std::make_unique<RawPeer>([this](int fd) { m_raw->HoldUntilStop(fd); });
            break;
        case Fault::ClosedMidMessage:
            // The head promises 400 bytes; 60 come, then the connection closes.
            m_raw = std::make_unique<RawPeer>([](int fd) {
                RawPeer::ReadHttpRequest(fd);
                RawPeer::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n"
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RspMsg><MsgHe");
                shutdown(fd, SHUT_RDWR);
            });
            break;
        case Fault::GarbageBytes:
            m_raw = std::make_unique<RawPeer>([](int fd) {
                RawPeer::ReadHttpRequest(fd);
                std::mt19937 rng(1024);
                std::string junk(300, '\0');
                for (char& c : junk)
                    c = static_cast<char>(rng());
                junk[0] = '\x16'; // no status line
                RawPeer::WriteAll(fd, junk);
                shutdown(fd, SHUT_RDWR);
            });
            break;
        case Fault::OversizedLength:
            // A body announced as 100 GB that keeps coming as fast as loopback carries it.
            m_raw = std::make_unique<RawPeer>([this](int fd) {
                RawPeer::ReadHttpRequest(fd);
                RawPeer::WriteAll(fd,
                                  "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n<RspMsg><MsgBody>");
                const std::string chunk(64 * 1024, 'x');
                while (!m_raw->Stopping() && RawPeer::WriteAll(fd, chunk)) {
                }
            });
            break;
        }
        EXPECT_TRUE(m_raw->Start());
        m_port = m_raw->Port();
    }
    ~FaultyHttpPeer()
    {
        if (m_raw)
            m_raw->Stop();
        m_service.SetFault(sim::HttpFault::None);
    }
    int Port() const { return m_port; }

private:
    sim::XmlHttpService& m_service;
    std::unique_ptr<RawPeer> m_raw;
    int m_port = 0;
};

// What the member list page is told when two students are in the lesson.
void PostStudentList(CLumadesk& main, const std::vector<std::string>& ids)
{
    auto* pList = new char[ids.size() * 32]();
    for (size_t i = 0; i < ids.size(); ++i)
        std::strncpy(pList + 32 * i, ids[i].c_str(), 32);
    if (!PostWindowMessage(main.Handle(), WM_STUDENT_LIST, reinterpret_cast<WPARAM>(pList),
                           static_cast<LPARAM>(ids.size())))
        delete[] pList;
}

int MemberRowsWithNames(CLumadesk& main)
{
    const QListWidget* pList = main.UserListPage()->ListBox();
    int n = 0;
    for (int i = 1; i < pList->count(); ++i)
        n += main.UserListPage()->RecordOf(i) && main.UserListPage()->RecordOf(i)->bHasName;
    return n;
}

class WebFaultTest : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        m_lesson = sim::Lesson::Default(2);
        m_room = std::make_unique<sim::RoomControlService>(sim::RoomControlService::Options{"127.0.0.1", 0});
        m_web =
            std::make_unique<sim::CourseWebService>(m_lesson, sim::CourseWebService::Options{"127.0.0.1", 0});
        ASSERT_TRUE(m_room->Start());
        ASSERT_TRUE(m_web->Start());
    }

    void MakeConsole(int nWebPort)
    {
        m_console.info = LessonInfo("http://127.0.0.1:" + std::to_string(nWebPort) + "/http/basic");
        std::strcpy(m_console.info.MasterID, m_lesson.teacherId.c_str());
        std::strcpy(m_console.info.LiveID, m_lesson.liveId.c_str());
        ClientManagerTuning tuning;
        tuning.nLoginPort = ClosedPort(); // no course server: the login fails at once
        tuning.pushSwitch = [](uint8_t) {};
        ASSERT_TRUE(m_console.Create(tuning));
    }

    sim::Lesson m_lesson;
    std::unique_ptr<sim::RoomControlService> m_room;
    std::unique_ptr<sim::CourseWebService> m_web;
    Console m_console;
    LogTail m_log;
    GuiProbe m_probe;
    BoxAnswerer m_boxes;
};

// Camera and layout requests run on the room-control worker: the GUI thread does not
// wait for them; the panels show what became of them, and the failed ones are repeated.
TEST_P(WebFaultTest, RoomControl)
{
    const Case& c = GetParam();
    FaultyHttpPeer peer(c.fault, *m_room);
    setenv("LUMADESK_ROOM_CONTROL_PORT", std::to_string(peer.Port()).c_str(), 1);
    ReloadSettings();
    MakeConsole(m_web->Port());
    // As after a connected data source.
    CDisplayManager* dm = CDisplayManager::Instance();
    std::strcpy(dm->szServerIP, "127.0.0.1");
    std::strcpy(dm->szConfID, "CLSRM_1");
    CLumadesk& main = *m_console.Main();
    CWndFarCtrl* pFar = main.FarCtrlPanel();
    CWndLayout* pLayout = main.LayoutPanel();

    m_log.Mark();
    m_probe.Reset();
    CKitButton* pUp = pFar->DirectionButton(CWndFarCtrl::Up);
    ASSERT_TRUE(RunOnGui([&] { pFar->OnFarCtrlLButtonDown(pUp); }, 5s));
    ASSERT_TRUE(RunOnGui([&] { pFar->OnFarCtrlLButtonUp(pUp); }, 5s));
    ASSERT_TRUE(PostWindowMessage(main.Handle(), WM_SOURCE_CONNECTED, 0, 0));

    if (c.fault == Fault::SlowAnswer) {
        // Two seconds is within the worker's time-outs: everything goes through.
        ASSERT_TRUE(PumpUntil([&] { return pLayout->StreamCount() > 0 && pFar->Status()->text() == "已完成"; }, 20s));
    } else {
        // One after the other on the worker: a silent peer takes the time-out for each.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return pLayout->Status()->text() == "失败，正在重试…" && pFar->Status()->text() == "失败，正在重试…";
            },
            25s))
            << m_log.Text();
        if (c.curlCode != 0) {
            const std::string line = "Recv Curl Code " + std::to_string(c.curlCode) + ": message ";
            EXPECT_TRUE(m_log.Has("ERROR", kClientTag, line + "30005 to 127.0.0.1:"));
            EXPECT_TRUE(m_log.Has("ERROR", kClientTag, line + "30006 to 127.0.0.1:"));
            EXPECT_GE(m_log.CountLines("INFO", "CDisplayManager::FarCtrl", "Exit FarCtrl, Connect Web Error"), 2);
            EXPECT_TRUE(m_log.HasLine("INFO", "CDisplayManager::GetMergeMode", "GetMergeMode, Connnect Web Error"));
        } else {
            EXPECT_GE(m_log.CountLines("INFO", "CDisplayManager::AnalysisFarCtrl", "AnalysisFarCtrl，Root is NULL"),
                      2);
            EXPECT_GE(m_log.CountLines("INFO", "CDisplayManager::FarCtrl", "Analysis FarCtrl Msg Error!"), 2);
            EXPECT_TRUE(m_log.HasLine("INFO", "CDisplayManager::AnalysisMergeModeResponse", "Root is NULL!"));
            EXPECT_TRUE(m_log.HasLine("INFO", "CDisplayManager::GetMergeMode", "GetMergeMode, Get Web Msg Error"));
        }
        if (c.fault == Fault::OversizedLength) {
            EXPECT_GE(m_log.CountLines("ERROR", kClientTag, "Reply longer than 4194304 bytes, transfer stopped"), 2);
        }
        // No layout is shown that the room did not report.
        EXPECT_EQ(pLayout->StreamCount(), 0);
    }
    ExpectLateBelow(m_probe, 500ms, "camera press, release and layout");
    EXPECT_TRUE(m_console.StaysUp());
    EXPECT_TRUE(m_console.Close());
}

// Member and homework requests run on the inquiry threads: the GUI thread does not wait
// for them at all.
TEST_P(WebFaultTest, CourseWebService)
{
    const Case& c = GetParam();
    FaultyHttpPeer peer(c.fault, *m_web);
    MakeConsole(peer.Port()); // the homework page asks for the question list at once
    CLumadesk& main = *m_console.Main();
    PostStudentList(main, {m_lesson.teacherId, m_lesson.students[0].id});

    if (c.fault == Fault::SlowAnswer) {
        // Two seconds is within the inquiry threads' time-outs.
        ASSERT_TRUE(PumpUntil(
            [&] { return main.HomeWorkPage()->Tree()->topLevelItemCount() > 0 && MemberRowsWithNames(main) == 1; },
            15s));
        ExpectLateBelow(m_probe, 500ms, "member and homework requests");
        EXPECT_TRUE(m_console.StaysUp());
        EXPECT_TRUE(m_console.Close());
        return;
    }
    if (c.curlCode != 0) {
        const std::string line = "Recv Curl Code " + std::to_string(c.curlCode) + ": message ";
        ASSERT_TRUE(PumpUntil(
            [&] {
                return m_log.Has("ERROR", kClientTag, line + "20001 to 127.0.0.1:") &&
                       m_log.Has("ERROR", kClientTag, line + "20002 to 127.0.0.1:");
            },
            10s))
            << m_log.Text();
    } else {
        ASSERT_TRUE(PumpUntil(
            [&] {
                return m_log.HasLine("ERROR", "CWndHomeWork::GetHomeWorkList", "Get root node failed!") &&
                       m_log.HasLine("ERROR", "CWndUserList::GetUserInfo", "Get root node failed!");
            },
            5s))
            << m_log.Text();
    }
    Pump(100ms);
    ExpectLateBelow(m_probe, 500ms, "member and homework requests");
    // Only the line that says the list could not be fetched.
    ASSERT_TRUE(PumpUntil([&] { return main.HomeWorkPage()->FailureLine(20002, nullptr) != nullptr; }, 5s));
    EXPECT_EQ(main.HomeWorkPage()->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(MemberRowsWithNames(main), 0);
    EXPECT_TRUE(m_console.StaysUp());
    EXPECT_TRUE(m_console.Close());
}

INSTANTIATE_TEST_SUITE_P(Faults, WebFaultTest, testing::ValuesIn(kCases), CaseName);

// A service that goes away and comes back on its port: the requests made meanwhile
// fail, the next ones succeed, with nothing to restart in the console.
class WebRestartTest : public WebFaultTest
{
};

TEST_F(WebRestartTest, RoomControlServiceComesBack)
{
    const int nPort = ClosedPort();
    m_room = std::make_unique<sim::RoomControlService>(sim::RoomControlService::Options{"127.0.0.1", nPort});
    ASSERT_TRUE(m_room->Start());
    setenv("LUMADESK_ROOM_CONTROL_PORT", std::to_string(nPort).c_str(), 1);
    ReloadSettings();
    MakeConsole(m_web->Port());
    CDisplayManager* dm = CDisplayManager::Instance();
    std::strcpy(dm->szServerIP, "127.0.0.1");
    std::strcpy(dm->szConfID, "CLSRM_1");

    EXPECT_EQ(dm->FarCtrl(CWndFarCtrl::PressCode(CWndFarCtrl::Up), 0, 5), 1);
    m_room->Stop();
    m_log.Mark();
    m_probe.Reset();
    int nDown = -1;
    ASSERT_TRUE(RunOnGui([&] { nDown = dm->FarCtrl(CWndFarCtrl::PressCode(CWndFarCtrl::Down), 0, 5); }, 5s));
    EXPECT_EQ(nDown, 0);
    EXPECT_TRUE(m_log.Has("ERROR", kClientTag, "Recv Curl Code " + std::to_string(CURLE_COULDNT_CONNECT) + ":"));

    m_room = std::make_unique<sim::RoomControlService>(sim::RoomControlService::Options{"127.0.0.1", nPort});
    ASSERT_TRUE(m_room->Start());
    int nLeft = -1;
    ASSERT_TRUE(RunOnGui([&] { nLeft = dm->FarCtrl(CWndFarCtrl::PressCode(CWndFarCtrl::Left), 0, 5); }, 5s));
    EXPECT_EQ(nLeft, 1);
    EXPECT_EQ(m_room->LastCamera().tiltType, CWndFarCtrl::PressCode(CWndFarCtrl::Left));
    ExpectLateBelow(m_probe, 1500ms, "camera presses");
    EXPECT_TRUE(m_console.StaysUp());
    EXPECT_TRUE(m_console.Close());
}

TEST_F(WebRestartTest, CourseWebServiceComesBack)
{
    const int nPort = ClosedPort();
    m_web =
        std::make_unique<sim::CourseWebService>(m_lesson, sim::CourseWebService::Options{"127.0.0.1", nPort});
    ASSERT_TRUE(m_web->Start());
    MakeConsole(nPort);
    CLumadesk& main = *m_console.Main();
    ASSERT_TRUE(PumpUntil([&] { return main.HomeWorkPage()->Tree()->topLevelItemCount() > 0; }, 5s));

    m_web->Stop();
    m_log.Mark();
    PostStudentList(main, {m_lesson.teacherId, m_lesson.students[0].id});
    const std::string refused = "Recv Curl Code " + std::to_string(CURLE_COULDNT_CONNECT) + ": message 20001";
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has("ERROR", kClientTag, refused); }, 5s));
    EXPECT_EQ(MemberRowsWithNames(main), 0);

    m_web =
        std::make_unique<sim::CourseWebService>(m_lesson, sim::CourseWebService::Options{"127.0.0.1", nPort});
    ASSERT_TRUE(m_web->Start());
    PostStudentList(main, {m_lesson.teacherId, m_lesson.students[1].id});
    EXPECT_TRUE(PumpUntil([&] { return MemberRowsWithNames(main) == 1; }, 5s));
    ExpectLateBelow(m_probe, 500ms, "member requests");
    EXPECT_TRUE(m_console.StaysUp());
    EXPECT_TRUE(m_console.Close());
}

} // namespace
