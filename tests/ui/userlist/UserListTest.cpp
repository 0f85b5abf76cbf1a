// The member list page as a teacher meets it, against the simulated course web service
// (names and roll-call answers) and, where the wire matters, the simulated course server
// with the console's own course-server client. The roll-call clock is moved by hand; the
// inquiry thread's queue wait is shortened so that its passes come every 20 ms.

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/SocketHelper.h"
#include "base/TextConvert.h"
#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "tests/ui/PageClassroom.h"
#include "ui/WndUserList.h"
#include "ui/kit/KitElements.h"
#include "web/ConnWebService.h"
#include "web/CourseWebService.h"

namespace {

using testkit::LogTail;

constexpr char kTag[] = "CWndUserList::";
constexpr int kWaitMs = 5000;

class CManualClock final : public Clock
{
public:
    int64_t NowMs() const override { return iNowMs.load(); }
    void Advance(int64_t ms) { iNowMs += ms; }
    std::atomic<int64_t> iNowMs{9'000'000};
};

// A student list as the course-server client delivers it: 32-byte fields, not
// terminated when full.
std::unique_ptr<char[]> IdArray(const std::vector<std::string>& ids)
{
    auto p = std::make_unique<char[]>(ids.size() * 32 + 1);
    std::memset(p.get(), 0, ids.size() * 32 + 1);
    for (size_t i = 0; i < ids.size(); ++i)
        std::memcpy(p.get() + i * 32, ids[i].data(), std::min<size_t>(ids[i].size(), 32));
    return p;
}

std::string Tag(const char* op)
{
    return std::string(kTag) + op;
}

} // namespace

class UserListTest : public QObject, protected pagetest::CPageClassroom
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void teacherFirstInAnotherCaseIsNotAsked();
    void loneTeacherIsNotAsked();
    void fortyStudentsAreAllListed();
    void answerWithOddUsers();
    void emptyBatchAndUnknownCommandSendNothing();
    void joinFloodIsFoldedIntoOneLookup();
    void failedAnswerAddsNoRows();
    void deleteUnknownUserChangesNothing();
    void muteAllCoversLateJoinerAndUnmuteCoversEveryone();
    void contextMenuNeverOnTeacherRow();
    void rollCallShowsSimulatedAnswers();
    void rollCallEndsAfterThreeFailedPolls();
    void rollCallWithoutStudentsShowsMessageBox();
    void closeWndKeepsTeacherRow();
    void failedLookupIsRetriedAfterFiveSecondsThenWithTheNextList();
    void unreachableLookupIsRepeatedUntilTheServiceAnswers();
    void repeatedListReconcilesTheRows();
    void joinAndLeaveBeforeTheAnswerKeepTheCount();
    void teacherInsideAMergedBatchIsNotAsked();
    void rollCallCountsListedStudentsWithoutAnswers();
    void countFollowsTheClassThroughAReconnection();
    void wholeClassesThroughTheClient_data();
    void wholeClassesThroughTheClient();
    void filterFieldOnceTheClassOutgrowsTheList();
    void mutingAndRollCallRefusedWhileTheCourseLinkIsDown();

private:
    void Push(const std::vector<std::string>& ids) { m_page->PushInquiry(IdArray(ids), static_cast<int>(ids.size())); }
    void List(const std::vector<std::string>& ids)
    {
        m_page->ReconcileList(IdArray(ids), static_cast<int>(ids.size()));
    }
    QStringList RowIds() const
    {
        QStringList out;
        for (int i = 1; i < List()->count(); ++i)
            out << QString::fromLatin1(m_page->RecordOf(i)->szUserId);
        return out;
    }
    QListWidget* List() const { return m_page->ListBox(); }
    QString TalkIcon(int row) const { return List()->item(row)->data(CWndUserList::TalkIconRole).toString(); }
    QString TalkTip(int row) const { return List()->item(row)->data(CWndUserList::TalkTipRole).toString(); }
    QMenu* OpenMenuAt(int row);
    // bScript: the simulated students' one round (the list on every session login, joins,
    // acts); and the client reconnects after a lost session.
    void ConnectCourseServer(bool bScript = false);

    CManualClock m_clock;
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<CWndUserList> m_page;
    LogTail m_logFromInit;
    int m_nChats = 0;        // chats the client received (GUI thread)
};

void UserListTest::initTestCase()
{
    QVERIFY(StartSuite());

    // What MsgProcFunc does with the course-server client's user messages, on the GUI thread.
    RegisterWindowReceiver(&m_windowAnchor, [this](unsigned message, WPARAM w, LPARAM l) {
        QMetaObject::invokeMethod(
            this,
            [this, message, w, l] {
                std::unique_ptr<char[]> pId(reinterpret_cast<char*>(w));
                if (!m_page) {
                    ReleaseCourseMessage(message, reinterpret_cast<WPARAM>(pId.release()), l);
                } else if (message == WM_STUDENT_LIST) {
                    m_page->ReconcileList(std::move(pId), static_cast<int>(l));
                } else if (message == WM_USER_JOINED) {
                    m_page->UserJoined(std::move(pId));
                } else if (message == WM_USER_LEFT) {
                    m_page->DeleteUser(pId.get());
                } else if (message == WM_CHAT_RECEIVED) {
                    ++m_nChats;
                    ReleaseCourseMessage(message, reinterpret_cast<WPARAM>(pId.release()), l);
                } else {
                    ReleaseCourseMessage(message, reinterpret_cast<WPARAM>(pId.release()), l);
                }
            },
            Qt::QueuedConnection);
    });
}

void UserListTest::cleanupTestCase()
{
    EndSuite();
}

void UserListTest::init()
{
    QVERIFY(StartService(40));

    m_logFromInit.Mark();
    m_nChats = 0;
    m_main = std::make_unique<QWidget>();
    m_main->resize(1080, 800);
    m_page = std::make_unique<CWndUserList>(m_clock, 20);
    QCOMPARE(m_page->CreateWnd(m_main.get()), 0);
    m_page->AddMasterRow(QStringLiteral("王老师"));
    m_page->PageElement()->show();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void UserListTest::cleanup()
{
    m_page->CloseWnd();
    m_page.reset();
    m_main.reset();
    EndCase();
}

QMenu* UserListTest::OpenMenuAt(int row)
{
    const QRect rc = List()->visualItemRect(List()->item(row));
    m_page->ShowContextMenu(rc.center());
    return m_page->ContextMenu();
}

void UserListTest::ConnectCourseServer(bool bScript)
{
    ClientManagerTuning tuning = PageTuning();
    if (bScript) {
        tuning.iReconnect = 1;
        tuning.reconnectStepsMs = {50, 100, 200};
    }
    QVERIFY(StartCourseServer(bScript, tuning, kWaitMs)); // without the script, the test says who joins
}

// ---- rows ------------------------------------------------------------------------------

void UserListTest::teacherFirstInAnotherCaseIsNotAsked()
{
    QVERIFY(m_logFromInit.HasLine("INFO", Tag("CreateWnd"), "Create userlist page!"));
    QTRY_VERIFY(m_logFromInit.HasLine("INFO", Tag("InquireThreadProc"), "Start InquireThreadProc()!"));

    LogTail log;
    Push({"T001", "s01", "s02"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 3, kWaitMs);

    const std::vector<sim::HttpRequest> requests = m_web->Requests();
    QCOMPARE(requests.size(), size_t(1));
    QVERIFY(requests[0].body.find("<UserID>T001</UserID>") == std::string::npos);
    QVERIFY(requests[0].body.find("<UserID>s01</UserID><UserID>s02</UserID>") != std::string::npos);
    QVERIFY(log.HasLine("INFO", Tag("InquireUser"), "The first list node is master!"));

    QCOMPARE(List()->item(0)->text(), QStringLiteral("王老师"));
    QCOMPARE(List()->item(1)->text(), QStringLiteral("张伟"));
    QCOMPARE(List()->item(2)->text(), QStringLiteral("Alice Martin"));
    QCOMPARE(List()->item(1)->data(CWndUserList::ImageIndexRole).toInt(), 1);
    QCOMPARE(TalkIcon(1), QStringLiteral("image/UserList/open.png"));
    QCOMPARE(TalkTip(1), QString());
    QCOMPARE(m_page->GetMemberCount(), 3);
    QCOMPARE(m_page->GetUserName("S01"), QStringLiteral("张伟")); // IDs compare without case
    QVERIFY(m_page->GetUserName("s99").isNull());
    QCOMPARE(List()->visualItemRect(List()->item(1)).height(), 40);
}

void UserListTest::loneTeacherIsNotAsked()
{
    // A lesson that starts without students: the list holds only the teacher, who
    // already has row 0.
    LogTail log;
    Push({"t001"});
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("INFO", Tag("InquireUser"), "The first list node is master!"), kWaitMs);
    Push({"s01"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kWaitMs);
    QCOMPARE(List()->item(1)->text(), QStringLiteral("张伟"));
    QCOMPARE(m_page->GetMemberCount(), 2);
    const std::vector<sim::HttpRequest> requests = m_web->Requests();
    QCOMPARE(requests.size(), size_t(1));
    QVERIFY(requests[0].body.find("<UserID>t001</UserID>") == std::string::npos);
}

void UserListTest::fortyStudentsAreAllListed()
{
    // Full-width IDs, as a real course server hands them out: 18 fit in a request.
    std::vector<std::string> ids{"t001"};
    for (sim::Student& s : m_lesson->students) {
        s.id = "student-" + s.id;
        s.id.resize(32, 'x');
        ids.push_back(s.id);
    }
    QCOMPARE(ids.size(), size_t(41));
    Push(ids);
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 41, kWaitMs);
    QCOMPARE(m_page->GetMemberCount(), 41);
    for (int i = 1; i <= 40; ++i)
        QCOMPARE(QString::fromLatin1(m_page->RecordOf(i)->szUserId), QString::fromStdString(ids[size_t(i)]));
    const std::vector<sim::HttpRequest> requests = m_web->Requests();
    QCOMPARE(requests.size(), size_t(3));
    for (const sim::HttpRequest& r : requests)
        QVERIFY(r.body.size() <= 1023);
    QCOMPARE(List()->item(40)->text(), QString::fromStdString(m_lesson->students.back().name));
}

void UserListTest::answerWithOddUsers()
{
    m_web->SetRawReply(20001,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RspMsg><MsgHead><ResultCode>1</ResultCode></MsgHead>"
                       "<MsgBody>"
                       "<User><UserID>s09</UserID><UserName>陈静</UserName><Identity>2</Identity></User>"   // not asked
                       "<User><UserID>s02</UserID><UserName>第一个</UserName><Identity>2</Identity></User>"
                       "<User><UserID>s02</UserID><UserName>第二个</UserName><Identity>2</Identity></User>" // twice
                       "<User><UserID>s03</UserID><Identity>2</Identity></User>"                           // no name
                       "<User><UserID>s04</UserID><UserName>Bob</UserName></User>"                          // no identity
                       "<User><UserID>s05</UserID><UserName>X</UserName><Identity>7</Identity></User>"      // neither
                       "<User><UserName>无名</UserName></User>"                                            // no ID
                       "</MsgBody></RspMsg>");
    Push({"t001", "s02", "s03", "s04"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 6, kWaitMs);

    // One row per member: the second s02 is not added.
    const char* const ids[] = {nullptr, "s09", "s02", "s03", "s04", "s05"};
    for (int i = 1; i < 6; ++i)
        QCOMPARE(QString::fromLatin1(m_page->RecordOf(i)->szUserId), QString::fromLatin1(ids[i]));
    QCOMPARE(List()->item(3)->text(), QString());
    QVERIFY(m_page->GetUserName("s03").isNull());
    QCOMPARE(List()->item(4)->data(CWndUserList::ImageIndexRole).toInt(), 1); // a student by default
    QCOMPARE(TalkIcon(4), QStringLiteral("image/UserList/open.png"));
    QCOMPARE(List()->item(5)->data(CWndUserList::ImageIndexRole).toInt(), -1); // identity 7: nothing
    QCOMPARE(TalkIcon(5), QString());

    LogTail log;
    QCOMPARE(m_page->GetUserName("s02"), QStringLiteral("第一个"));
    m_page->DeleteUser("S02");
    QVERIFY(log.HasLine("INFO", Tag("DeleteUser"), "Find User: 第一个, delete it!"));
    QCOMPARE(List()->count(), 5);
    QVERIFY(m_page->GetUserName("s02").isNull());
    QCOMPARE(m_page->GetMemberCount(), 5);
}

void UserListTest::emptyBatchAndUnknownCommandSendNothing()
{
    m_page->PushInquiry(std::make_unique<char[]>(1), 0);
    m_page->PushCmd(InquiryCmd::Owning(20099, std::make_unique<char[]>(32), 1));
    Push({"s01"}); // queued behind: once it is answered, the two before it are done
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kWaitMs);
    QCOMPARE(m_web->Requests().size(), size_t(1));
    QCOMPARE(m_page->QueuedCount(), size_t(0));
}

// Joins faster than the lookups go: a full queue folds them into its last lookup.
void UserListTest::joinFloodIsFoldedIntoOneLookup()
{
    CWndUserList page(m_clock, 20); // not created: nothing takes from its queue
    const auto id = [](int i) {
        auto p = std::make_unique<char[]>(33);
        std::snprintf(p.get(), 33, "s%03d", i);
        return p;
    };
    const int nMax = static_cast<int>(CWndBase::kMaxQueuedCmds);
    for (int i = 0; i < nMax + 3; ++i)
        page.PushInquiry(id(i), 1);
    QCOMPARE(page.QueuedCount(), CWndBase::kMaxQueuedCmds);
    std::unique_ptr<InquiryCmd> last;
    for (int i = 0; i < nMax; ++i)
        last = page.WaitCmd(0, nullptr);
    QCOMPARE(last->nCount, 4);
    const char* pIds = static_cast<const char*>(last->pData);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QString::fromLatin1(pIds + i * 32), QStringLiteral("s%1").arg(nMax - 1 + i, 3, 10, QLatin1Char('0')));
}

void UserListTest::failedAnswerAddsNoRows()
{
    LogTail log;
    m_web->SetFault(sim::HttpFault::Malformed, 1);
    Push({"t001", "s01"});
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("ERROR", Tag("GetUserInfo"), "Get root node failed!"), kWaitMs);

    // The service gone: the request fails; the page stays usable.
    m_web->Stop();
    Push({"t001", "s02"});
    QTRY_VERIFY_WITH_TIMEOUT(log.Has("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (70)"), kWaitMs);
    QCOMPARE(List()->count(), 1);
    QCOMPARE(m_page->GetMemberCount(), 1);
}

void UserListTest::deleteUnknownUserChangesNothing()
{
    Push({"t001", "s01"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kWaitMs);
    LogTail log;
    m_page->DeleteUser("zz9");
    m_page->DeleteUser("t001"); // the teacher's row is never a member row
    QVERIFY(log.HasLine("WARN", Tag("DeleteUser"), "Have not find user: zz9"));
    QVERIFY(log.HasLine("WARN", Tag("DeleteUser"), "Have not find user: t001"));
    QCOMPARE(List()->count(), 2);
    QCOMPARE(m_page->GetMemberCount(), 2);
}

// ---- muting ----------------------------------------------------------------------------

void UserListTest::muteAllCoversLateJoinerAndUnmuteCoversEveryone()
{
    ConnectCourseServer();
    Push({"t001", "s01", "s02"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 3, kWaitMs);

    // s01 muted through the menu, one by one.
    QMenu* pMenu = OpenMenuAt(1);
    QVERIFY(pMenu);
    QCOMPARE(pMenu->actions()[0]->text(), QStringLiteral("禁言"));
    pMenu->actions()[0]->trigger();
    pMenu->close();
    QCOMPARE(m_page->RecordOf(1)->bTalk, uint8_t(0));
    QCOMPARE(TalkIcon(1), QStringLiteral("image/UserList/close.png"));
    QCOMPARE(TalkTip(1), QStringLiteral("禁言"));
    QCOMPARE(TalkIcon(2), QStringLiteral("image/UserList/open.png"));
    QTRY_VERIFY_WITH_TIMEOUT(m_course->IsMuted("s01"), kWaitMs);
    QCOMPARE(OpenMenuAt(1)->actions()[0]->text(), QStringLiteral("解除禁言"));
    m_page->ContextMenu()->close();

    // The tooltip shows over the icon only.
    const QRect rc = List()->visualItemRect(List()->item(1));
    QHelpEvent overIcon(QEvent::ToolTip, rc.topLeft() + QPoint(320, 22),
                        List()->viewport()->mapToGlobal(rc.topLeft() + QPoint(320, 22)));
    QApplication::sendEvent(List()->viewport(), &overIcon);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("禁言"));
    QHelpEvent overText(QEvent::ToolTip, rc.topLeft() + QPoint(60, 20),
                        List()->viewport()->mapToGlobal(rc.topLeft() + QPoint(60, 20)));
    QApplication::sendEvent(List()->viewport(), &overText);
    QTRY_COMPARE(QToolTip::text(), QString());

    // Everyone muted; a student who joins later comes in muted.
    LogTail log;
    m_page->InvalidTalk();
    QVERIFY(log.HasLine("INFO", Tag("InvalidTalk"), "Set all user ac invalid: 0"));
    QVERIFY(!m_page->AllMayTalk());
    QTRY_VERIFY_WITH_TIMEOUT(m_course->AllMuted(), kWaitMs);
    QVERIFY(m_course->Send(14, "s03", std::string("s03") + '\0')); // joins, through the client
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 4, kWaitMs);
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(m_page->RecordOf(i)->bTalk, uint8_t(0));
        QCOMPARE(TalkIcon(i), QStringLiteral("image/UserList/close.png"));
        QCOMPARE(TalkTip(i), QStringLiteral("禁言"));
    }

    // Toggled back: everyone may talk, s01 too, and no tooltip is left behind.
    m_page->InvalidTalk();
    QVERIFY(log.HasLine("INFO", Tag("InvalidTalk"), "Set all user ac invalid: 1"));
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(m_page->RecordOf(i)->bTalk, uint8_t(1));
        QCOMPARE(TalkIcon(i), QStringLiteral("image/UserList/open.png"));
        QCOMPARE(TalkTip(i), QString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_course->AllMuted(), kWaitMs);
    // On the wire: one member (the ID and its NUL), then all (the flag byte).
    const std::vector<sim::CourseRecord> frames = m_course->Frames(8);
    QCOMPARE(frames.size(), size_t(3));
    QCOMPARE(frames[0].body, std::string("s01") + '\0');
    QCOMPARE(frames[1].body, std::string(1, '\0'));
    QCOMPARE(frames[2].body, std::string(1, '\1'));

    // A student who leaves is removed through the client as well.
    QVERIFY(m_course->Send(15, "s02", std::string("s02") + '\0'));
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 3, kWaitMs);
    QVERIFY(m_page->GetUserName("s02").isNull());
}

void UserListTest::contextMenuNeverOnTeacherRow()
{
    // Only the teacher's row.
    QVERIFY(!OpenMenuAt(0));
    Push({"t001", "s01"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kWaitMs);
    QVERIFY(!OpenMenuAt(0));
    m_page->ShowContextMenu(QPoint(10, List()->viewport()->height() - 5)); // empty space
    QVERIFY(!m_page->ContextMenu());

    QMenu* pMenu = OpenMenuAt(1);
    QVERIFY(pMenu);
    QCOMPARE(List()->currentRow(), 1);
    QCOMPARE(pMenu->actions().size(), 2);
    QCOMPARE(pMenu->actions()[1]->text(), QStringLiteral("全体点名"));
    QVERIFY(pMenu->actions()[1]->isEnabled());
    pMenu->close();

    // A choice without a selection, and an unknown item.
    LogTail log;
    List()->clearSelection();
    m_page->OnMenuSelect(1);
    QVERIFY(log.HasLine("ERROR", Tag("OnMenuSelect"), "Select menu id: 1, get select item data failed!"));
    QCOMPARE(m_page->RecordOf(1)->bTalk, uint8_t(1));
    List()->setCurrentRow(1);
    m_page->OnMenuSelect(5);
    QVERIFY(log.HasLine("ERROR", Tag("OnMenuSelect"), "Select menu id is 5"));
}

// ---- roll call -------------------------------------------------------------------------

void UserListTest::rollCallShowsSimulatedAnswers()
{
    ConnectCourseServer();
    for (const char* id : {"s01", "s02", "s03"})
        m_lesson->Join(id);
    Push({"t001", "s01", "s02", "s03"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 4, kWaitMs);

    m_page->RollCallButton()->click();
    QVERIFY(m_page->IsNamedRunning());
    QVERIFY(!m_page->RollCallButton()->isEnabled());
    QMenu* pMenu = OpenMenuAt(1);
    QVERIFY(!pMenu->actions()[1]->isEnabled()); // greyed while the roll call runs
    pMenu->actions()[1]->trigger();             // and ignored if chosen anyway
    pMenu->close();
    m_page->StartNamed();
    // The simulated students answer: two of the three (one stays absent).
    QTRY_COMPARE_WITH_TIMEOUT(m_lesson->RollCallAnswers(1000), 2, kWaitMs);
    QCOMPARE(m_course->Frames(11).size(), size_t(1));
    QCOMPARE(m_course->Frames(11)[0].body, std::string("\xE8\x03\0\0", 4)); // 1000, little-endian

    // Joins and leaves during the roll call do not change the denominator.
    m_page->DeleteUser("s03");
    Push({"s04"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 4, kWaitMs);

    m_clock.Advance(15000);
    QTest::qWait(150); // several passes of the thread: not due yet
    QCOMPARE(RequestCount(20005), 0);

    m_clock.Advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->StatusText()->text(), QStringLiteral("第1次点名结果: 2/3"), kWaitMs);
    QVERIFY(!m_page->IsNamedRunning());
    QVERIFY(m_page->RollCallButton()->isEnabled());
    QCOMPARE(m_page->NamedId(), 1001);
    QCOMPARE(RequestCount(20005), 1);
    const std::string body = m_web->Requests().back().body;
    QVERIFY(body.find("<LiveID>L20261218</LiveID><MasterID>t001</MasterID><CallNameID>1000</CallNameID>") !=
            std::string::npos);
}

void UserListTest::rollCallEndsAfterThreeFailedPolls()
{
    Push({"t001", "s01"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kWaitMs);
    m_web->SetFault(sim::HttpFault::Malformed);
    LogTail log;

    m_page->RollCallButton()->click();
    m_clock.Advance(15001);
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20005), 1, kWaitMs);
    m_clock.Advance(20000); // 20 s after the failed poll is not yet more than 20 s
    QTest::qWait(150);
    QCOMPARE(RequestCount(20005), 1);
    QVERIFY(m_page->IsNamedRunning());
    QCOMPARE(m_page->StatusText()->text(), QString());

    m_clock.Advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20005), 2, kWaitMs);
    m_clock.Advance(20001);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->StatusText()->text(), QStringLiteral("获取第1次点名结果失败!"), kWaitMs);
    QVERIFY(m_page->RollCallButton()->isEnabled());
    QVERIFY(!m_page->IsNamedRunning());
    QCOMPARE(log.CountLines("ERROR", Tag("InquireThreadProc"), "Get named result(3 times) failed,namedID: 1000"), 1);

    m_clock.Advance(120000); // never a fourth poll
    QTest::qWait(150);
    QCOMPARE(RequestCount(20005), 3);

    // The next roll call has its own number and three fresh tries.
    m_web->SetFault(sim::HttpFault::None);
    m_page->RollCallButton()->click();
    m_clock.Advance(15001);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->StatusText()->text(), QStringLiteral("第2次点名结果: 0/1"), kWaitMs);
}

void UserListTest::rollCallWithoutStudentsShowsMessageBox()
{
    m_page->RollCallButton()->click();
    QMessageBox* pBox = m_page->NoStudentNotice();
    QVERIFY(pBox);
    QCOMPARE(pBox->text(), QStringLiteral("还没有学生登录，无法点名!"));
    QCOMPARE(pBox->windowTitle(), QStringLiteral("错误"));
    QCOMPARE(pBox->parentWidget(), m_main.get());
    QVERIFY(!m_page->IsNamedRunning());
    QVERIFY(m_page->RollCallButton()->isEnabled());
    pBox->close();
    QTRY_VERIFY(!m_page->NoStudentNotice());
}

void UserListTest::closeWndKeepsTeacherRow()
{
    Push({"t001", "s01", "s02"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 3, kWaitMs);
    LogTail log;
    m_page->CloseWnd();
    QCOMPARE(m_page->ThreadState(), 0);
    QVERIFY(log.HasLine("INFO", Tag("InquireThreadProc"), "Quit InquireThreadProc()!"));
    QCOMPARE(List()->count(), 1);
    QCOMPARE(List()->item(0)->text(), QStringLiteral("王老师"));
    QCOMPARE(m_page->GetMemberCount(), 1);
}

// ---- lookups that fail, lists that come again --------------------------------------------

void UserListTest::failedLookupIsRetriedAfterFiveSecondsThenWithTheNextList()
{
    LogTail log;
    m_web->SetRawReply(20001, "not a reply");
    Push({"s01"});
    QTRY_VERIFY_WITH_TIMEOUT(
        log.HasLine("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (35), retry in 5 s"), kWaitMs);
    QCOMPARE(RequestCount(20001), 1);

    // Not before the five seconds; then once more, failing again.
    m_clock.Advance(CWndUserList::kRetryDelayMs - 1);
    QTest::qWait(300);
    QCOMPARE(RequestCount(20001), 1);
    m_clock.Advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20001), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("WARN", Tag("OnLookupFailed"),
                                         "Look up of 1 users failed (35), retry with the next student list"),
                             kWaitMs);
    m_clock.Advance(60000);
    QTest::qWait(300);
    QCOMPARE(RequestCount(20001), 2);

    // The next list names s01 (still without a row) and a new student: both are asked.
    m_web->ClearRawReply(20001);
    List({"T001", "s01", "s02"});
    QCOMPARE(List()->count(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20001), 3, kWaitMs);
    QVERIFY(m_web->Requests().back().body.find("<UserID>s01</UserID><UserID>s02</UserID>") !=
            std::string::npos);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->GetUserName("s01"), QStringLiteral("张伟"), kWaitMs);

    // A student who left is not asked for again.
    m_web->SetRawReply(20001, "not a reply");
    Push({"s03"});
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20001), 4, kWaitMs);
    // The failure reached the page (its first was s01's): only then can the leave undo it.
    QTRY_COMPARE_WITH_TIMEOUT(
        log.CountLines("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (35), retry in 5 s"), 2, kWaitMs);
    m_page->DeleteUser("s03");
    m_clock.Advance(CWndUserList::kRetryDelayMs);
    QTest::qWait(300);
    QCOMPARE(RequestCount(20001), 4);
}

// The service cannot be reached: the lookup is asked again after 0.5 s, 1 s, 2 s, ... (the
// test's clock) until it answers, and the row gets its name.
void UserListTest::unreachableLookupIsRepeatedUntilTheServiceAnswers()
{
    LogTail log;
    const std::string url = m_info.WebServiceUrl;
    std::strcpy(m_info.WebServiceUrl, "http://127.0.0.1:9/http/basic"); // nothing listens
    Push({"s01"});
    QTRY_VERIFY_WITH_TIMEOUT(
        log.HasLine("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (70), retry in 500 ms"), kWaitMs);
    m_clock.Advance(499);
    QTest::qWait(300);
    QVERIFY(!log.Has("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (70), retry in 1000 ms"));
    m_clock.Advance(1);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.HasLine("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (70), retry in 1000 ms"), kWaitMs);
    m_clock.Advance(1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.HasLine("WARN", Tag("OnLookupFailed"), "Look up of 1 users failed (70), retry in 2000 ms"), kWaitMs);
    QCOMPARE(RequestCount(20001), 0);

    std::strcpy(m_info.WebServiceUrl, url.c_str());
    m_clock.Advance(2000);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->GetUserName("s01"), QStringLiteral("张伟"), kWaitMs);
    QCOMPARE(RequestCount(20001), 1);
}

void UserListTest::repeatedListReconcilesTheRows()
{
    // Every listed student has a row at once, under the ID, before any answer came
    // (answers reach the page only through its event loop).
    QSignalSpy listed(m_page.get(), &CWndUserList::MemberListed);
    LogTail log;
    List({"T001", "s01", "s02", "s03"});
    QCOMPARE(RowIds(), (QStringList{QStringLiteral("s01"), QStringLiteral("s02"), QStringLiteral("s03")}));
    QCOMPARE(List()->item(1)->text(), QStringLiteral("s01"));
    QCOMPARE(List()->item(1)->data(CWndUserList::ImageIndexRole).toInt(), 1);
    QCOMPARE(TalkIcon(1), QStringLiteral("image/UserList/open.png"));
    QCOMPARE(m_page->GetMemberCount(), 4);
    QVERIFY(m_page->GetUserName("s01").isNull()); // the talk page shows such a sender under the ID

    // Renamed when the answer comes; the list's first ID, the teacher's, is logged and
    // not asked for.
    QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 3, kWaitMs);
    QCOMPARE(listed[0], (QVariantList{QStringLiteral("s01"), QStringLiteral("张伟")}));
    QCOMPARE(List()->item(1)->text(), QStringLiteral("张伟"));
    QCOMPARE(List()->item(3)->text(), QStringLiteral("李娜"));
    QVERIFY(log.HasLine("INFO", Tag("InquireUser"), "The first list node is master!"));
    QCOMPARE(m_web->Requests().size(), size_t(1));
    QVERIFY(m_web->Requests()[0].body.find("<MsgBody><UserID>s01</UserID><UserID>s02</UserID><UserID>s03</UserID>"
                                           "</MsgBody>") != std::string::npos);

    // After a reconnection: s01 and s03 have gone, s04 came, s02 is still there.
    m_web->ClearRequests();
    List({"T001", "S02", "s04"});
    QCOMPARE(RowIds(), (QStringList{QStringLiteral("s02"), QStringLiteral("s04")}));
    QCOMPARE(List()->item(2)->text(), QStringLiteral("s04"));
    QCOMPARE(m_page->GetMemberCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(List()->item(2)->text(), QStringLiteral("Bob"), kWaitMs);
    QCOMPARE(m_web->Requests().size(), size_t(1));
    QVERIFY(m_web->Requests()[0].body.find("<MsgBody><UserID>s04</UserID></MsgBody>") != std::string::npos);
    QCOMPARE(log.CountLines("INFO", Tag("InquireUser"), "The first list node is master!"), 2);

    // The same list again: nothing is asked, nothing doubles.
    List({"T001", "s02", "s04"});
    QTest::qWait(100);
    QCOMPARE(RowIds(), (QStringList{QStringLiteral("s02"), QStringLiteral("s04")}));
    QCOMPARE(m_web->Requests().size(), size_t(1));
    QCOMPARE(m_page->GetMemberCount(), 3);
}

void UserListTest::joinAndLeaveBeforeTheAnswerKeepTheCount()
{
    // The answers come slowly: a student joins and leaves while the lookup is under way.
    m_web->SetSlowDelay(std::chrono::milliseconds(300));
    m_web->SetFault(sim::HttpFault::Slow);
    m_page->UserJoined(IdArray({"s01"}));
    m_page->UserJoined(IdArray({"s02"}));
    m_page->UserJoined(IdArray({"s02"})); // joined twice: one row
    QCOMPARE(RowIds(), (QStringList{QStringLiteral("s01"), QStringLiteral("s02")}));
    QCOMPARE(m_page->GetMemberCount(), 3);
    m_page->DeleteUser("s01");
    QCOMPARE(m_page->GetMemberCount(), 2);

    // The late answer renames s02 and brings no row back for s01.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->GetUserName("s02"), QStringLiteral("Alice Martin"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20001), 2, kWaitMs);
    QTest::qWait(400);
    QCOMPARE(RowIds(), QStringList{QStringLiteral("s02")});
    QCOMPARE(m_page->GetMemberCount(), 2);

    // A student who comes back is listed and asked for again.
    m_web->SetFault(sim::HttpFault::None);
    m_page->UserJoined(IdArray({"s01"}));
    QCOMPARE(m_page->GetMemberCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->GetUserName("s01"), QStringLiteral("张伟"), kWaitMs);
}

void UserListTest::teacherInsideAMergedBatchIsNotAsked()
{
    // While the first lookup is under way the queue fills up (64 commands), and what
    // comes then is merged into the last one: the list's leading teacher ID then stands
    // inside a batch.
    m_web->SetSlowDelay(std::chrono::milliseconds(300));
    m_web->SetFault(sim::HttpFault::Slow, 1);
    m_page->UserJoined(IdArray({"s01"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_page->QueuedCount(), size_t(0), kWaitMs); // s01 is being asked for
    for (int i = 1; i <= 64; ++i)
        m_page->UserJoined(IdArray({QString::asprintf("x%02d", i).toStdString()}));
    QCOMPARE(m_page->QueuedCount(), size_t(64));
    List({"t001", "s01", "s03"});
    QTRY_COMPARE_WITH_TIMEOUT(m_page->GetUserName("s03"), QStringLiteral("李娜"), kWaitMs);
    for (const sim::HttpRequest& r : m_web->Requests())
        QVERIFY(r.body.find("<UserID>t001</UserID>") == std::string::npos);
    QCOMPARE(RowIds(), (QStringList{QStringLiteral("s01"), QStringLiteral("s03")}));
    QCOMPARE(m_page->GetMemberCount(), 3);
}

void UserListTest::rollCallCountsListedStudentsWithoutAnswers()
{
    // No lookup succeeds: the listed students are counted all the same.
    m_web->SetFault(sim::HttpFault::Malformed);
    List({"t001", "s01", "s02"});
    m_page->UserJoined(IdArray({"s03"}));
    QCOMPARE(m_page->GetMemberCount(), 4);
    m_page->RollCallButton()->click();
    QVERIFY(!m_page->NoStudentNotice());
    QVERIFY(m_page->IsNamedRunning());
    m_web->SetFault(sim::HttpFault::None);
    m_clock.Advance(15001);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->StatusText()->text(), QStringLiteral("第1次点名结果: 0/3"), kWaitMs);
}

void UserListTest::countFollowsTheClassThroughAReconnection()
{
    // Six in before the teacher, two who join, one who leaves and comes back, chats; then
    // the course server goes down and comes back, lists the class again and the round
    // goes on. The count is the teacher and whoever the server has in, at every rest.
    *m_lesson = sim::Lesson::Default(8);
    for (const char* id : {"s01", "s02", "s03", "s04", "s05", "s06"})
        m_lesson->Join(id);
    ConnectCourseServer(true);
    const auto settled = [this](int nChats) {
        return m_nChats == nChats && m_page->GetMemberCount() == 1 + int(m_lesson->Joined().size()) &&
               !m_page->GetUserName("s06").isNull();
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(6), kWaitMs); // the round's six chats: it is over
    QCOMPARE(m_page->GetMemberCount(), 9);
    const QStringList before = RowIds();

    m_course->Stop();
    QVERIFY(m_course->Start());
    QTRY_VERIFY_WITH_TIMEOUT(settled(12), 2 * kWaitMs);
    QCOMPARE(m_page->GetMemberCount(), 9);
    QStringList after = RowIds();
    QCOMPARE(after.size(), 8);
    after.sort();
    QStringList expected = before;
    expected.sort();
    QCOMPARE(after, expected);
}

void UserListTest::wholeClassesThroughTheClient_data()
{
    QTest::addColumn<int>("students");
    QTest::newRow("60") << 60;
    QTest::newRow("2000") << 2000;
}

void UserListTest::wholeClassesThroughTheClient()
{
    // The course server's list of a whole class, through the console's own client: every
    // student has a row at once and is looked up; none is dropped; the list again (as
    // after a reconnection) changes nothing.
    QFETCH(int, students);
    *m_lesson = sim::Lesson::Default(students);
    ConnectCourseServer();
    std::string list(32, '\0');
    std::memcpy(list.data(), "t001", 4);
    for (const sim::Student& student : m_lesson->students) {
        std::string field(32, '\0');
        std::memcpy(field.data(), student.id.data(), student.id.size());
        list += field;
    }
    QVERIFY(m_course->Send(1, "", list));
    QTRY_COMPARE_WITH_TIMEOUT(m_page->GetMemberCount(), students + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->PendingRows(), 0, kWaitMs);
    QCOMPARE(List()->count(), students + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->GetUserName(m_lesson->students.back().id.c_str()).isNull(), 4 * kWaitMs);
    for (const sim::Student& student : m_lesson->students)
        QCOMPARE(m_page->GetUserName(student.id.c_str()), QString::fromStdString(student.name));
    int asked = 0;
    for (const sim::HttpRequest& r : m_web->Requests())
        for (size_t at = r.body.find("<UserID>"); at != std::string::npos; at = r.body.find("<UserID>", at + 1))
            ++asked;
    QCOMPARE(asked, students);

    const size_t requests = m_web->Requests().size();
    const LogTail log;
    QVERIFY(m_course->Send(1, "", list));
    QVERIFY(m_course->Send(5, "marker", "1")); // read after the list
    // The marker read: the list is in the page's queue; its hand-over runs, and no
    // lookup it might wrongly start is missed.
    QTRY_VERIFY_WITH_TIMEOUT(log.Has("INFO", "CClientManager::RecvUserMsg", "Recv ases: 1 from marker"), kWaitMs);
    QCoreApplication::processEvents();
    QTest::qWait(200);
    QCOMPARE(m_page->GetMemberCount(), students + 1);
    QCOMPARE(List()->count(), students + 1);
    QCOMPARE(m_web->Requests().size(), requests);
}

void UserListTest::filterFieldOnceTheClassOutgrowsTheList()
{
    std::vector<std::string> ids{"t001"};
    for (int i = 1; i <= 15; ++i)
        ids.push_back(m_lesson->students[size_t(i - 1)].id);
    List(ids); // 16 rows of 40 pixels fit the list's 652, 17 do not
    QVERIFY(m_page->FilterField()->isHidden());
    Push({"s16"});
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->FilterField()->isHidden(), kWaitMs);
    QVERIFY(List()->viewport()->geometry().top() > m_page->FilterField()->geometry().bottom());
    QCOMPARE(List()->geometry(), QRect(0, 0, 360, 652)); // the box keeps its place in the page

    // By name or ID, in any case; the teacher's row stays.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->GetUserName("s15").isNull(), kWaitMs);
    const auto shown = [this] {
        QStringList out;
        for (int i = 1; i < List()->count(); ++i)
            if (!List()->isRowHidden(i))
                out << QString::fromLatin1(m_page->RecordOf(i)->szUserId);
        return out;
    };
    m_page->FilterField()->setText(QStringLiteral("CHLOÉ"));
    QCOMPARE(shown(), QStringList{QStringLiteral("s06")});
    QVERIFY(!List()->isRowHidden(0));
    m_page->FilterField()->setText(QStringLiteral("S1"));
    QCOMPARE(shown().size(), 7); // s10 to s16
    // A student who joins while a filter is set follows it.
    m_page->UserJoined(IdArray({"s18"}));
    QCOMPARE(shown().size(), 8);
    m_page->UserJoined(IdArray({"s20"}));
    QCOMPARE(shown().size(), 8);
    m_page->FilterField()->clear();
    QCOMPARE(shown().size(), 18);

    // A class small again puts the field away.
    List({"t001", "s01"});
    QVERIFY(m_page->FilterField()->isHidden());
    QCOMPARE(List()->viewport()->geometry().top(), 0);
}

void UserListTest::mutingAndRollCallRefusedWhileTheCourseLinkIsDown()
{
    ConnectCourseServer();
    Push({"s01"});
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kWaitMs);
    m_page->SetCourseLinkDown(true);
    List()->setCurrentRow(1);
    m_page->OnMenuSelect(CWndUserList::MenuMute);
    QCOMPARE(m_page->RecordOf(1)->bTalk, uint8_t(1));
    QCOMPARE(m_page->StatusText()->text(), QStringLiteral("连接已断开，禁言未发送"));
    m_page->OnWndLButtonUp();
    QVERIFY(!m_page->IsNamedRunning());
    QCOMPARE(m_page->StatusText()->text(), QStringLiteral("连接已断开，点名未发送"));

    m_page->SetCourseLinkDown(false);
    m_page->OnMenuSelect(CWndUserList::MenuMute);
    QCOMPARE(m_page->RecordOf(1)->bTalk, uint8_t(0));
    QTRY_COMPARE_WITH_TIMEOUT(m_course->Frames(8).size(), size_t(1), kWaitMs);
}

QTEST_MAIN(UserListTest)
#include "UserListTest.moc"
