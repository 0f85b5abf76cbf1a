// The homework page as a teacher meets it, against the simulated course web service
// (questions, details, statistics) and, where assignment goes on the wire, the simulated
// course server with the console's own course-server client. Each test creates its
// page once it has set the service up, because the page asks for the list at once.

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/SocketHelper.h"
#include "base/TextConvert.h"
#include "classroom/ClientManager.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "tests/ui/PageClassroom.h"
#include "ui/WndHomeWork.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitWindow.h"
#include "web/ConnWebService.h"
#include "web/CourseWebService.h"

namespace {

using testkit::LogTail;

// The limit for a single wait. The QTRY macros go on as soon as their condition holds, so only a
// failing test takes this long.
constexpr int kWaitMs = 5000;
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The page logs under class and method name, so a test names just the method.
std::string Tag(const char* op)
{
    return std::string("CWndHomeWork::") + op;
}

// Used for canned replies of the web service. The code 1 lets the page read the body; with 0 it
// counts as refused, whatever the body holds.
std::string Answer(const std::string& body, int resultCode = 1)
{
    return std::string(kDecl) + "<RspMsg><MsgHead><ResultCode>" + std::to_string(resultCode) +
           "</ResultCode></MsgHead><MsgBody>" + body + "</MsgBody></RspMsg>";
}

QString Cjk(int n, char16_t first = u'\u4E00')
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(static_cast<char16_t>(first + i));
    return s;
}

// The index has a data role of its own, because an icon cannot tell which image it was made from.
// -1 marks a line without image.
int ImageOf(const QTreeWidgetItem* pItem)
{
    return pItem->data(0, CWndHomeWork::ImageIndexRole).toInt();
}

// Whether the line's icon draws anything (lines without image keep a blank one).
bool ShowsImage(const QTreeWidgetItem* pItem)
{
    // Converted to ARGB32 first, so that the alpha can be read the same way whatever format the
    // pixmap had. One pixel that is not fully transparent is enough.
    const QImage img = pItem->icon(0).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return true;
    return false;
}

QStringList ChildTexts(const QTreeWidgetItem* pItem)
{
    QStringList texts;
    for (int i = 0; i < pItem->childCount(); ++i)
        texts << pItem->child(i)->text(0);
    return texts;
}

// A page whose inquiry thread cannot be started.
class CNoThreadHomeWork final : public CWndHomeWork
{
protected:
    // Stands for a system that refuses the thread. The function passed in is dropped without
    // running, so nothing ever works through the page's queue.
    bool StartInquireThread(std::function<void()>) override { return false; }
};

} // namespace

// Qt's moc requires QObject as the first base, so the classroom comes second. One object runs all
// the tests, which is why init and cleanup must bring its members back to the same state around
// each of them.
class HomeWorkTest : public QObject, protected pagetest::CPageClassroom
{
    Q_OBJECT

private slots:
    // Qt Test calls these four itself: the first two once around the whole run, the other two
    // around each test and each data row. The remaining slots run in the order of their
    // declaration, and one ending in _data supplies the rows for its namesake.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void lessonQuestionsOfAllTypesWithDetails();
    void captionsTypesAndIds();
    void listWithoutQuestions_data();
    void listWithoutQuestions();
    void assigningTwiceSendsOnce();
    void assigningWhileTheCourseLinkIsDownIsRefused();
    void menuFollowsTheSteps();
    void detailLineAssignsItsQuestion();
    void statisticsAfterSimulatedAnswers();
    void statisticsCounts_data();
    void statisticsCounts();
    void queuedTwiceShowsOnce();
    void failedFetchesCanBeRepeated();
    void unreachableFetchesSaySoAndComeWhenARepeatSucceeds();
    void oddCommandsAreSkipped();
    void threadThatCannotStartIsNotAwaited();
    void closeReleasesQuestionsAndDropsLateAnswers();
    void screenshot();

private:
    void CreatePage(std::unique_ptr<CWndHomeWork> pPage = nullptr);
    void ConnectCourseServer();
    QTreeWidget* Tree() const { return m_page->Tree(); }
    QTreeWidgetItem* Question(int i) const { return Tree()->topLevelItem(i); }
    // The record belongs to the page and is released when the page closes, so a pointer from here
    // must not be kept beyond that.
    HomeWorkItem* Record(int i) const { return CWndHomeWork::RecordOf(Question(i)); }
    QMenu* OpenMenuOn(QTreeWidgetItem* pItem);
    QList<bool> MenuStates(int question);
    void Fetch(int question);

    // Members are destroyed in reverse order, so the page would go before its parent window even
    // if cleanup had not run.
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<CWndHomeWork> m_page;
};

void HomeWorkTest::initTestCase()
{
    QVERIFY(StartSuite());
    // The course-server client's posts (student list, joins) are not this page's.
    RegisterWindowReceiver(&m_windowAnchor, [](unsigned message, WPARAM w, LPARAM l) {
        // No test reads these messages, so each one is released as it comes.
        ReleaseCourseMessage(message, w, l);
    });
}

void HomeWorkTest::cleanupTestCase()
{
    EndSuite();
}

void HomeWorkTest::init()
{
    // A new lesson and service for each test, so that canned replies, faults, answers and counted
    // requests do not carry over to the next.
    QVERIFY(StartService(4));
}

void HomeWorkTest::cleanup()
{
    // The page has to go first: its inquiry thread uses the web service and the start information,
    // which EndCase takes away. A test that closed its page but kept it gets a second CloseWnd
    // here, so that call has to bear repetition.
    if (m_page)
        m_page->CloseWnd();
    m_page.reset();
    m_main.reset();
    EndCase();
}

void HomeWorkTest::CreatePage(std::unique_ptr<CWndHomeWork> pPage)
{
    // A test that needs another kind of window puts it into m_main beforehand, and it is then left
    // as it is.
    if (!m_main) {
        m_main = std::make_unique<QWidget>();
        m_main->resize(1080, 800);
    }
    m_page = pPage ? std::move(pPage) : std::make_unique<CWndHomeWork>();
    // A failed check in a helper leaves only the helper. The test is marked as failed, but its own
    // code goes on after the call.
    QCOMPARE(m_page->CreateWnd(m_main.get()), 0);
    m_page->PageElement()->show();
    m_main->show();
    // Later steps ask for row rectangles and click into the tree, which needs a window that is
    // laid out and on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

// The tests call this before CreatePage, so that the session stands by the time a question is
// assigned.
void HomeWorkTest::ConnectCourseServer()
{
    QVERIFY(StartCourseServer(false, PageTuning(), kWaitMs)); // the test says who is in the lesson
}

QMenu* HomeWorkTest::OpenMenuOn(QTreeWidgetItem* pItem)
{
    // The position is in the tree's viewport, as a right click in the middle of the row would give
    // it. The result is null when the row has no menu.
    m_page->ShowContextMenu(Tree()->visualItemRect(pItem).center());
    return m_page->ContextMenu();
}

// Enabled states of the three menu items on a question.
QList<bool> HomeWorkTest::MenuStates(int question)
{
    // An empty result means that no menu came up. Otherwise the order is assign, details,
    // statistics. The menu is closed again so that it does not stay open over the steps that
    // follow.
    QMenu* pMenu = OpenMenuOn(Question(question));
    QList<bool> states;
    if (!pMenu)
        return states;
    for (QAction* pAction : pMenu->actions())
        states << pAction->isEnabled();
    pMenu->close();
    return states;
}

// Opens a question and waits for its detail lines.
void HomeWorkTest::Fetch(int question)
{
    // Only for a question that has no details yet: with them in place, an activation asks for
    // nothing.
    m_page->OnTreeItemActivate(Question(question));
    // A failure's line is a child of the question too, so a child alone does not prove that the
    // details came; there must be no failure line either.
    QTRY_VERIFY_WITH_TIMEOUT(Question(question)->childCount() > 0 && !m_page->FailureLine(20004, Record(question)),
                             kWaitMs);
}

// ---- list and details -----------------------------------------------------------------

void HomeWorkTest::lessonQuestionsOfAllTypesWithDetails()
{
    // Created before the page, whose first log lines are written during CreateWnd.
    LogTail log;
    CreatePage();
    QVERIFY(log.HasLine("INFO", Tag("CreateWnd"), "Create homework page!"));
    // The list comes from the inquiry thread some time after CreatePage has returned. Everything
    // that reads rows or records relies on this wait.
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    QVERIFY(log.HasLine("INFO", Tag("InquireThreadProc"), "Start InquireThreadProc()!"));
    QVERIFY(log.HasLine("INFO", Tag("GetHomeWorkList"), "Get home work list end,count: 5"));
    QCOMPARE(RequestCount(20002), 1);
    QVERIFY(m_web->Requests()[0].body.find("<MsgBody><LiveID>L20261218</LiveID><MasterID>t001</MasterID></MsgBody>") !=
            std::string::npos);

    // The tree ends at 652; the button starts four pixels below and ends at 656 + 28 = 684, inside
    // the page's height of 688 that the screenshot test measures.
    QCOMPARE(Tree()->geometry(), QRect(0, 0, 360, 652));
    QCOMPARE(m_page->AssignButton()->geometry(), QRect(8, 656, 72, 28));
    QCOMPARE(m_page->AssignButton()->text(), QStringLiteral("布置作业"));
    QCOMPARE(Tree()->iconSize(), QSize(24, 24));

    QCOMPARE(Question(0)->text(0), QStringLiteral("下列哪个数是质数？"));
    // Whole titles, elided to the row by the tree, whole in the tooltip.
    for (int i : {1, 3}) {
        QVERIFY2(!Question(i)->text(0).endsWith(QStringLiteral("...")), qPrintable(Question(i)->text(0)));
        QCOMPARE(Question(i)->toolTip(0), Question(i)->text(0));
    }
    QVERIFY(Question(3)->text(0).startsWith(QStringLiteral("中华人民共和国的首都是哪一座城市？请在横")));
    // The row ends within the viewport although its title is wider than the row. So the title is
    // shortened in drawing only, while text and tooltip keep it whole.
    const QRect row = Tree()->visualItemRect(Question(3));
    QVERIFY(row.right() < Tree()->viewport()->width());
    QVERIFY(Tree()->fontMetrics().horizontalAdvance(Question(3)->text(0)) > row.width());
    QCOMPARE(Tree()->textElideMode(), Qt::ElideRight);
    // The image is the type minus 1: the first four questions have the types 1 to 4, and the fifth
    // is single choice again.
    const int images[] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(ImageOf(Question(i)), images[i]);
        QVERIFY(ShowsImage(Question(i)));
        QVERIFY(!Question(i)->isExpanded());
        QCOMPARE(QString::fromLatin1(Record(i)->szHomeWorkId), QStringLiteral("hw00%1").arg(i + 1));
    }

    // The fifth question stays closed on purpose; the double click further down needs one without
    // details.
    for (int i = 0; i < 4; ++i)
        Fetch(i);
    QCOMPARE(ChildTexts(Question(0)),
             QStringList({"题型: 单选题", "题目: 下列哪个数是质数？", "选项: ", "A: 4", "B: 6", "C: 7", "D: 9", "正确答案: C"}));
    QCOMPARE(ChildTexts(Question(1)).last(), QStringLiteral("正确答案: AC"));
    QCOMPARE(ChildTexts(Question(2)),
             QStringList({"题型: 判断题", "题目: 地球绕太阳一周大约需要三百六十五天。", "选项: 对  对  ", "正确答案: 正确"}));
    // 33 characters: 20 with the prefix and the type image, then 13.
    QCOMPARE(ChildTexts(Question(3)),
             QStringList({"题型: 填空题", "题目: 中华人民共和国的首都是哪一座城市？请在横", "线上填写城市的名称：____。",
                          "选项: 北京", "正确答案: 北京"}));
    // Past the four type images the list goes on with 4 for the type line, 5 for the options and 6
    // for the key; the statistics line of later tests has 7.
    QCOMPARE(ImageOf(Question(3)->child(0)), 4);
    QCOMPARE(ImageOf(Question(3)->child(1)), 3);
    QCOMPARE(ImageOf(Question(3)->child(2)), -1);
    QVERIFY(ShowsImage(Question(3)->child(1)));
    QVERIFY(!ShowsImage(Question(3)->child(2)));
    QCOMPARE(ImageOf(Question(3)->child(3)), 5);
    QCOMPARE(ImageOf(Question(3)->child(4)), 6);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(Question(i)->isExpanded());
        QVERIFY(Record(i)->bDetailFetched);
        // Each detail line leads to its question's record. That is what lets the button and the
        // menu work while a detail line is selected.
        for (int c = 0; c < Question(i)->childCount(); ++c)
            QCOMPARE(CWndHomeWork::RecordOf(Question(i)->child(c)), Record(i));
    }
    QCOMPARE(RequestCount(20004), 4);
    QVERIFY(m_web->Requests().back().body.find("<MsgBody><HomeWorkID>hw004</HomeWorkID></MsgBody>") != std::string::npos);

    // Opening again: expanded, or collapsed with its details there, or a detail line.
    m_page->OnTreeItemActivate(Question(0));
    // None of these four activations may send a request: the first question is open, the second is
    // closed but has its details, the third call gets a detail line and the last one nothing. The
    // five requests counted at the end are the four fetches above and the double click.
    Question(1)->setExpanded(false);
    m_page->OnTreeItemActivate(Question(1));
    m_page->OnTreeItemActivate(Question(2)->child(1));
    m_page->OnTreeItemActivate(nullptr);
    // A double click on a collapsed question is an opening too.
    Tree()->scrollToItem(Question(4));
    // Taken after scrolling, because the open questions above may have pushed this row out of
    // view, and the click needs its position on the screen.
    const QPoint pt = Tree()->visualItemRect(Question(4)).center();
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, pt); // the first click of the two
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, pt);
    QTRY_VERIFY_WITH_TIMEOUT(Question(4)->childCount() > 0, kWaitMs);
    // A needless request would arrive a little later; the wait gives it time to show up in the
    // count.
    QTest::qWait(100);
    QCOMPARE(RequestCount(20004), 5);
}

void HomeWorkTest::captionsTypesAndIds()
{
    const std::string name20 = Cjk(20).toStdString();
    const std::string name21 = Cjk(21).toStdString();
    // Each entry tests one thing: an ID with characters that XML reserves together with a title of
    // 20 characters, a title of 21, a missing type, a type past the four known ones, and an ID
    // longer than a record keeps.
    m_web->SetRawReply(20002, Answer("<HomeWork><ID>a&amp;&lt;b</ID><Name>" + name20 + "</Name><Type>1</Type></HomeWork>"
                                     "<HomeWork><ID>q2</ID><Name>" + name21 + "</Name><Type>2</Type></HomeWork>"
                                     "<HomeWork><ID>q3</ID><Name>no type</Name></HomeWork>"
                                     "<HomeWork><ID>q4</ID><Name>type six</Name><Type>6</Type></HomeWork>"
                                     "<HomeWork><ID>" + std::string(40, 'L') + "</ID><Name>long id</Name>"
                                     "<Type>1</Type></HomeWork>"));
    const std::string topic40 = Cjk(40).toStdString();
    // The canned reply answers every detail request alike, whichever ID is asked for, so the first
    // and the last question below get the same details.
    m_web->SetRawReply(20004, Answer("<Topic>" + topic40 + "</Topic><Type>1</Type><Item>4</Item><Item>6</Item>"
                                     "<Item IsKey=\"1\">7</Item><Item IsKey=\"0\">9</Item>"));
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    QCOMPARE(Question(0)->text(0), Cjk(20));
    QCOMPARE(Question(1)->text(0), Cjk(21));
    QCOMPARE(ImageOf(Question(2)), -1); // no type, no image
    QVERIFY(!ShowsImage(Question(2)));
    QCOMPARE(ImageOf(Question(3)), 5); // type - 1 in the image list
    QCOMPARE(QString::fromLatin1(Record(4)->szHomeWorkId), QString(32, 'L'));

    // The IDs go out escaped and cut.
    Fetch(0);
    // The record holds the ID unescaped, as a&<b. The request has to escape it again, or its XML
    // would be broken.
    QVERIFY(m_web->Requests().back().body.find("<HomeWorkID>a&amp;&lt;b</HomeWorkID>") != std::string::npos);
    Fetch(4);
    // The service sees the ID as the record kept it: 32 of the 40 letters.
    QVERIFY(m_web->Requests().back().body.find("<HomeWorkID>" + std::string(32, 'L') + "</HomeWorkID>") !=
            std::string::npos);

    // Forty characters give exactly two text lines; the topic replaces the name.
    QCOMPARE(ChildTexts(Question(0)),
             QStringList({"题型: 单选题", "题目: " + Cjk(20), Cjk(20, u'\u4E00' + 20), "选项: ", "A: 4", "B: 6", "C: 7",
                          "D: 9", "正确答案: C"}));
    QCOMPARE(ImageOf(Question(0)->child(1)), 0);
    QCOMPARE(ImageOf(Question(0)->child(2)), -1);
    QCOMPARE(Record(0)->szText, Cjk(40).toStdU16String());
    // QCOMPARE wants both sides to have the same type, hence size_t around the 4.
    QCOMPARE(Record(0)->options.size(), size_t(4));
}

void HomeWorkTest::listWithoutQuestions_data()
{
    // An empty reply means that the service is stopped; an empty level means that no log line is
    // awaited.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty body") << QString::fromStdString(Answer("")) << "INFO" << "Get home work list end,count: 0";
    // The refused answer does contain a question, which must not reach the tree.
    QTest::newRow("refused") << QString::fromStdString(Answer("<HomeWork><ID>x</ID></HomeWork>", 0)) << "ERROR"
                             << "Get homework detail info,resp return failed!";
    QTest::newRow("no body") << QString::fromStdString(std::string(kDecl) +
                                                       "<RspMsg><MsgHead><ResultCode>1</ResultCode></MsgHead></RspMsg>")
                             << "ERROR" << "Get body node failed!";
    // A null QString counts as empty too, and that is what the test goes by.
    QTest::newRow("service down") << QString() << "" << "";
}

void HomeWorkTest::listWithoutQuestions()
{
    QFETCH(QString, reply);
    QFETCH(QString, level);
    QFETCH(QString, message);
    // Done before the page exists, because its first request would otherwise get the lesson's
    // normal list.
    if (reply.isEmpty())
        m_web->Stop();
    else
        m_web->SetRawReply(20002, reply.toStdString());
    LogTail log;
    CreatePage();
    if (!level.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(log.HasLine(level.toLatin1().constData(), Tag("GetHomeWorkList"), message.toStdString()),
                                 kWaitMs);
    if (level == QLatin1String("INFO")) {
        // The tree has no rows before the hand-over either, so without this wait the check would
        // pass too early.
        QTest::qWait(100); // the empty list's hand-over runs
        QCOMPARE(Tree()->topLevelItemCount(), 0); // an empty list is no failure
    } else {
        // Only the line that says the list could not be fetched (the service down: once
        // the request has failed).
        QTRY_VERIFY_WITH_TIMEOUT(m_page->FailureLine(20002, nullptr), kWaitMs);
        // The one row is the failure's line itself. It stands at the top level, since there is no
        // question to put it under.
        QCOMPARE(Tree()->topLevelItemCount(), 1);
    }
    // Counted only while the service runs; a stopped one is asked again by the page.
    if (m_web->IsRunning())
        QCOMPARE(RequestCount(20002), 1); // an answer that says no is not asked again
}

// ---- assignment and menu --------------------------------------------------------------

void HomeWorkTest::assigningTwiceSendsOnce()
{
    ConnectCourseServer();
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    // Set before the click, because the assignment takes the count of that moment and leaves the
    // teacher out: 5 - 1 = 4.
    m_page->SetMemberCount(5);

    LogTail log;
    Tree()->setCurrentItem(Question(0));
    m_page->AssignButton()->click();
    QVERIFY(log.HasLine("INFO", Tag("FixUpHomeWork"), "Fix up homework: hw001"));
    QVERIFY(Record(0)->bAssigned);
    QCOMPARE(Record(0)->nMembersAtAssign.load(), 4); // the students: the teacher answers nothing
    // The frame with code 10 carries the assignment, and its body is the bare ID of the question.
    QTRY_COMPARE_WITH_TIMEOUT(m_course->Frames(10).size(), size_t(1), kWaitMs);
    QCOMPARE(m_course->Frames(10)[0].body, std::string("hw001"));
    QTRY_VERIFY_WITH_TIMEOUT(m_lesson->IsAssigned("hw001"), kWaitMs);

    // The button stays enabled; the menu item cannot be chosen but may still arrive.
    m_page->SetMemberCount(9);
    QVERIFY(m_page->AssignButton()->isEnabled());
    m_page->AssignButton()->click();
    // The button, the menu and the direct call all end in FixUpHomeWork, which refuses each of
    // them; hence the three log lines below.
    m_page->OnMenuSelect(CWndHomeWork::MenuAssign);
    // 75 is the result for a question already assigned.
    QCOMPARE(m_page->FixUpHomeWork(Record(0)), 75);
    QCOMPARE(log.CountLines("ERROR", Tag("FixUpHomeWork"), "Have fix up this homework: hw001"), 3);
    QCOMPARE(Record(0)->nMembersAtAssign.load(), 4);
    // A second frame would need a moment to arrive, so the count is taken after a pause.
    QTest::qWait(200);
    QCOMPARE(m_course->Frames(10).size(), size_t(1));
}

void HomeWorkTest::assigningWhileTheCourseLinkIsDownIsRefused()
{
    ConnectCourseServer();
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    m_page->SetMemberCount(3);
    // The connection itself stays up and only the page is told that it is down. That no frame
    // arrives is therefore the page's own doing.
    m_page->SetCourseLinkDown(true);
    Tree()->setCurrentItem(Question(0));
    m_page->AssignButton()->click();
    // The record must stay unassigned, or the click after the link's return would be refused as a
    // repeat.
    QVERIFY(!Record(0)->bAssigned);
    QVERIFY(m_page->Notice());
    QCOMPARE(m_page->Notice()->text(), QStringLiteral("与课堂服务器的连接已断开，作业未布置，请稍后再试!"));
    m_page->Notice()->close();
    QTest::qWait(100);
    QCOMPARE(m_course->Frames(10).size(), size_t(0));

    // Back up: the same click assigns.
    m_page->SetCourseLinkDown(false);
    m_page->AssignButton()->click();
    QVERIFY(Record(0)->bAssigned);
    // Three members less the teacher.
    QCOMPARE(Record(0)->nMembersAtAssign.load(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_course->Frames(10).size(), size_t(1), kWaitMs);
}

void HomeWorkTest::menuFollowsTheSteps()
{
    // No course server runs in this test. Assigning marks the record all the same, and that is
    // enough for the menu's steps.
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);

    QMenu* pMenu = OpenMenuOn(Question(1));
    QVERIFY(pMenu);
    // Opening the menu selects its row, and the commands chosen from it act on the selected row.
    QCOMPARE(Tree()->currentItem(), Question(1));
    QStringList texts;
    for (QAction* pAction : pMenu->actions())
        texts << pAction->text();
    QCOMPARE(texts, QStringList({"布置作业", "获取详细信息", "获取作业结果"}));
    pMenu->close();
    // Assigning and fetching details are open from the start, while statistics wait for the
    // assignment.
    QCOMPARE(MenuStates(1), QList<bool>({true, true, false}));

    // Each step through the menu's own items.
    OpenMenuOn(Question(1))->actions()[1]->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Question(1)->childCount() > 0, kWaitMs);
    // Details that are there are not offered a second time.
    QCOMPARE(MenuStates(1), QList<bool>({true, false, false}));
    OpenMenuOn(Question(1))->actions()[0]->trigger();
    QVERIFY(Record(1)->bAssigned);
    QCOMPARE(MenuStates(1), QList<bool>({false, false, true}));
    OpenMenuOn(Question(1))->actions()[2]->trigger();
    // The statistics line stands behind the detail lines, so it is the last child; its image, 7,
    // tells it from the key line that was last before.
    QTRY_VERIFY_WITH_TIMEOUT(Record(1)->bResultFetched && ImageOf(Question(1)->child(Question(1)->childCount() - 1)) == 7,
                             kWaitMs);
    QCOMPARE(MenuStates(1), QList<bool>({false, false, false}));
    // Results are offered only after assignment; details do not need it.
    QCOMPARE(MenuStates(2), QList<bool>({true, true, false}));

    // No menu on the statistics line or on empty space; the statistics line is selected.
    m_page->ContextMenu()->close();
    // The page may let go of a closed menu only once events have run. One left over would spoil
    // the checks below, which expect none.
    QTRY_VERIFY(!m_page->ContextMenu());
    QTreeWidgetItem* pStats = Question(1)->child(Question(1)->childCount() - 1);
    QVERIFY(!OpenMenuOn(pStats));
    QCOMPARE(Tree()->currentItem(), pStats);
    // A point just above the lower edge of the viewport, where no row reaches.
    m_page->ShowContextMenu(QPoint(10, Tree()->viewport()->height() - 5));
    QVERIFY(!m_page->ContextMenu());

    LogTail log;
    m_page->OnMenuSelect(CWndHomeWork::MenuDetail); // the statistics line has no record
    QVERIFY(log.HasLine("ERROR", Tag("OnMenuSelect"), "Select menu id: 2, get select item data failed!"));
    Tree()->clearSelection();
    m_page->OnMenuSelect(CWndHomeWork::MenuAssign);
    QVERIFY(log.HasLine("ERROR", Tag("OnMenuSelect"), "Select menu id: 1, get select item data failed!"));
    Tree()->setCurrentItem(Question(0));
    // 9 is no command of the menu. A question with a record is selected, so only the number can be
    // the reason for the refusal.
    m_page->OnMenuSelect(9);
    QVERIFY(log.HasLine("ERROR", Tag("OnMenuSelect"), "Select menu id is 9"));
    QVERIFY(!Record(0)->bAssigned);
}

void HomeWorkTest::detailLineAssignsItsQuestion()
{
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);

    // Nothing selected: the message box on the main window.
    LogTail log;
    // With nothing selected the button must not fall back on some question, such as the first; it
    // tells the teacher to choose one.
    m_page->AssignButton()->click();
    QMessageBox* pBox = m_page->Notice();
    QVERIFY(pBox);
    QCOMPARE(pBox->text(), QStringLiteral("请先选择一道作业题!"));
    QCOMPARE(pBox->windowTitle(), QStringLiteral("错误"));
    QCOMPARE(pBox->parentWidget(), m_main.get());
    QCOMPARE(log.CountLines("ERROR", Tag("OnWndLButtonUp"), "Click button,but get select item data failed!"), 1);
    pBox->close();
    QTRY_VERIFY(!m_page->Notice());

    Fetch(2);
    // The options line of the third question. The page has to find the question through the record
    // that the line carries.
    Tree()->setCurrentItem(Question(2)->child(2));
    m_page->AssignButton()->click();
    QVERIFY(Record(2)->bAssigned);
    QVERIFY(log.HasLine("INFO", Tag("FixUpHomeWork"), "Fix up homework: hw003"));

    m_page->RequestHomeWorkResult(Record(2));
    // Four detail lines and the statistics line.
    QTRY_COMPARE_WITH_TIMEOUT(Question(2)->childCount(), 5, kWaitMs);
    QTreeWidgetItem* pStats = Question(2)->child(4);
    QCOMPARE(ImageOf(pStats), 7);
    // Without a record the statistics line counts as no selection, so the button brings up the
    // same message box as at the start.
    QVERIFY(!CWndHomeWork::RecordOf(pStats));
    Tree()->setCurrentItem(pStats);
    m_page->AssignButton()->click();
    QVERIFY(m_page->Notice());
    // Two in all, because the same log has been counted since the first click.
    QCOMPARE(log.CountLines("ERROR", Tag("OnWndLButtonUp"), "Click button,but get select item data failed!"), 2);
    // Zero shows that the click was turned down for want of a record, not because the page took
    // the line for its question, which is already assigned.
    QCOMPARE(log.CountLines("ERROR", Tag("FixUpHomeWork"), "Have fix up this homework: hw003"), 0);
    m_page->Notice()->close();
}

// ---- statistics -----------------------------------------------------------------------

void HomeWorkTest::statisticsAfterSimulatedAnswers()
{
    ConnectCourseServer();
    // The course server runs without its script, so the test brings the four students in itself.
    for (const sim::Student& s : m_lesson->students)
        m_lesson->Join(s.id);
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    m_page->SetMemberCount(5); // the teacher and the four students

    Tree()->setCurrentItem(Question(0));
    m_page->AssignButton()->click();
    // The simulated students answer one after another; every third is wrong.
    QTRY_COMPARE_WITH_TIMEOUT(m_lesson->StatsOf("hw001").answered, 4, kWaitMs);

    // Asked only after all four have answered, because a result once fetched is not fetched again
    // and an early one would stay incomplete. Of four answers the third is wrong, which gives 3
    // right and 1 wrong.
    m_page->RequestHomeWorkResult(Record(0));
    // The details were never fetched, so the statistics line is the only child.
    QTRY_COMPARE_WITH_TIMEOUT(Question(0)->childCount(), 1, kWaitMs);
    // Every student answered: nobody is left, the teacher is no answerer.
    QCOMPARE(Question(0)->child(0)->text(0),
             QStringLiteral("答题情况: 答题人数: 4\n答对人数: 3,答错人数: 1,未答人数: 0"));
    QVERIFY(Question(0)->isExpanded());
    // The record keeps the same text as the tree shows, line break included.
    QCOMPARE(QString::fromStdU16String(Record(0)->szResult), Question(0)->child(0)->text(0));
    QVERIFY(m_web->Requests().back().body.find("<LiveID>L20261218</LiveID><HomeWorkID>hw001</HomeWorkID>") !=
            std::string::npos);
    // The two lines of the statistics are not cut off.
    QVERIFY(Tree()->visualItemRect(Question(0)->child(0)).height() >= 2 * Tree()->fontMetrics().height());
}

void HomeWorkTest::statisticsCounts_data()
{
    // members: the member count, the teacher's row included; the statistics count the
    // students only.
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("wrong");
    QTest::addColumn<QString>("line");
    // 5 - 1 = 4 students, and 4 - 2 - 1 leaves one without an answer.
    QTest::newRow("5, 2, 1") << 5 << 2 << 1 << "答题情况: 答题人数: 4\n答对人数: 2,答错人数: 1,未答人数: 1";
    // More answers than students: 3 - 1 = 2, and 2 - 2 - 2 = -2 is shown as 0.
    QTest::newRow("3, 2, 2") << 3 << 2 << 2 << "答题情况: 答题人数: 2\n答对人数: 2,答错人数: 2,未答人数: 0";
    QTest::newRow("all six answered")
        << 7 << 4 << 2 << "答题情况: 答题人数: 6\n答对人数: 4,答错人数: 2,未答人数: 0";
    // 1 - 1 = 0: the teacher is not counted as somebody who has yet to answer.
    QTest::newRow("the teacher alone")
        << 1 << 0 << 0 << "答题情况: 答题人数: 0\n答对人数: 0,答错人数: 0,未答人数: 0";
}

void HomeWorkTest::statisticsCounts()
{
    QFETCH(int, members);
    QFETCH(int, right);
    QFETCH(int, wrong);
    QFETCH(QString, line);
    // The answers go straight into the lesson, the right ones first, so neither a course server
    // nor joined students are needed.
    for (int i = 0; i < right + wrong; ++i)
        m_lesson->Answer("hw002", i < right);
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    m_page->SetMemberCount(members);
    // The assignment takes the member count set just before; the statistics are worked out from it
    // and not from the raised one.
    QCOMPARE(m_page->FixUpHomeWork(Record(1)), 0);
    m_page->SetMemberCount(members + 10); // later joins do not count
    m_page->RequestHomeWorkResult(Record(1));
    QTRY_COMPARE_WITH_TIMEOUT(Question(1)->childCount(), 1, kWaitMs);
    QCOMPARE(Question(1)->child(0)->text(0), line);
}

void HomeWorkTest::queuedTwiceShowsOnce()
{
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    QCOMPARE(m_page->FixUpHomeWork(Record(0)), 0);
    LogTail log;
    // All four are queued without waiting in between. The thread takes them in order, so the
    // second of each pair finds its kind already fetched and is refused with a log line instead of
    // a request.
    m_page->RequestHomeWorkResult(Record(0));
    m_page->RequestHomeWorkResult(Record(0));
    m_page->RequestHomeWorkInfo(Record(0));
    m_page->RequestHomeWorkInfo(Record(0));
    // This is the log line of the last of the four commands. Once it is there, the three before it
    // are done as well.
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("ERROR", Tag("GetHomeWorkInfoProc"), "Have get detail info of this homework: hw001"),
                             kWaitMs);
    // Gives the lines fetched by the thread time to reach the tree.
    QTest::qWait(50);
    QCOMPARE(log.CountLines("ERROR", Tag("GetHomeWorkResultProc"), "Have get result info of this homework: hw001"), 1);
    QCOMPARE(RequestCount(20003), 1);
    QCOMPARE(RequestCount(20004), 1);
    // One statistics line first, then the eight detail lines.
    QCOMPARE(Question(0)->childCount(), 9);
    QCOMPARE(ImageOf(Question(0)->child(0)), 7);
    // Lines are added as their answers come: the statistics were asked for first, so they stand
    // above the details here.
    for (int i = 1; i < 9; ++i)
        QVERIFY(ImageOf(Question(0)->child(i)) != 7);
}

void HomeWorkTest::failedFetchesCanBeRepeated()
{
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    LogTail log;
    // The code 0 refuses the request although a topic is there, so nothing of the body may be
    // kept.
    m_web->SetRawReply(20004, Answer("<Topic>x</Topic>", 0));
    m_page->OnTreeItemActivate(Question(0));
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("ERROR", Tag("GetHomeWorkInfoProc"), "Get homework detail info,resp return failed!"),
                             kWaitMs);
    QVERIFY(!Record(0)->bDetailFetched);
    // The record is not marked as fetched, so the menu goes on offering the details.
    QCOMPARE(MenuStates(0), QList<bool>({true, true, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->FailureLine(20004, Record(0)), kWaitMs); // handed over after the log line
    QCOMPARE(m_page->FailureLine(20004, Record(0))->text(0), QStringLiteral("获取失败"));
    QVERIFY(!m_page->Retry()->Pending(20004, Record(0))); // the service said no: not asked again
    m_web->ClearRawReply(20004);
    // Collapsed again, so that the activation in Fetch is an opening.
    Question(0)->setExpanded(false); // the failure's line opened it
    Fetch(0);
    // Eight detail lines and nothing else: the failure's line has gone.
    QCOMPARE(Question(0)->childCount(), 8);

    QCOMPARE(m_page->FixUpHomeWork(Record(0)), 0);
    // The second count is missing, which makes the whole answer fail.
    m_web->SetRawReply(20003, Answer("<CurrResult>2</CurrResult>"));
    m_page->RequestHomeWorkResult(Record(0));
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("ERROR", Tag("GetHomeWorkResultProc"), "Get WrongResult failed!"), kWaitMs);
    // The fault goes before the canned reply, for one request only, so this failure is told from
    // the last by its log line. Afterwards only the canned reply has to be cleared.
    m_web->SetFault(sim::HttpFault::Malformed, 1);
    m_page->RequestHomeWorkResult(Record(0));
    QTRY_VERIFY_WITH_TIMEOUT(log.HasLine("ERROR", Tag("GetHomeWorkResultProc"), "Get root node failed!"), kWaitMs);
    QVERIFY(!Record(0)->bResultFetched);
    // The question is assigned and has its details, but two failed attempts have not used up the
    // statistics.
    QCOMPARE(MenuStates(0), QList<bool>({false, false, true}));
    m_web->ClearRawReply(20003);
    m_page->RequestHomeWorkResult(Record(0));
    // The statistics line replaces the failure's, which may itself still be on its way.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->FailureLine(20003, Record(0)) && Question(0)->childCount() == 9, kWaitMs);
    // Index 8 comes right behind the eight detail lines.
    QCOMPARE(ImageOf(Question(0)->child(8)), 7);
}

// The service cannot be reached: the list, the details and the statistics each say so in
// their place and are asked again after 0.5 s, 1 s, ... (a clock of the test's own), until
// they come.
void HomeWorkTest::unreachableFetchesSaySoAndComeWhenARepeatSucceeds()
{
    // The time for the repeats moves only when the test moves it, so whether one is due does not
    // depend on how fast the machine is.
    shelltest::CManualClock clock(1'000'000);
    const std::string url = m_info.WebServiceUrl;
    // g_StartInfo points to m_info, so changing the address in place sends the page's next
    // requests elsewhere. The real one is kept in url for later.
    std::strcpy(m_info.WebServiceUrl, "http://127.0.0.1:9/http/basic"); // nothing listens
    CreatePage(std::make_unique<CWndHomeWork>(1000, clock));
    const QString retrying = QStringLiteral("获取失败，正在重试…");
    QTRY_VERIFY_WITH_TIMEOUT(m_page->FailureLine(20002, nullptr), kWaitMs);
    QCOMPARE(Tree()->topLevelItemCount(), 1);
    QCOMPARE(Tree()->topLevelItem(0)->text(0), retrying);
    QVERIFY(m_page->Retry()->Pending(20002, nullptr));

    // Not yet due: nothing is asked again.
    clock.iNowMs += 400;
    // 400 of the first 500 ms have passed, so this poll has nothing to send.
    m_page->Retry()->Poll();
    QVERIFY(m_page->Retry()->Pending(20002, nullptr));
    // Still unreachable at the first repeat: the line stays, the next waits a second.
    clock.iNowMs += 100;
    // 400 + 100 = 500 ms, so the repeat is due and goes out. While it is on its way nothing is
    // pending; only its failure sets up the next one, a second later.
    m_page->Retry()->Poll();
    QVERIFY(!m_page->Retry()->Pending(20002, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->Retry()->Pending(20002, nullptr), kWaitMs);
    // A further failure keeps the one line and does not add another.
    QCOMPARE(Tree()->topLevelItemCount(), 1);

    // The address comes back before the clock moves on. The other way round, the repeat could fall
    // due first and go to the dead address once more.
    std::strcpy(m_info.WebServiceUrl, url.c_str());
    clock.iNowMs += 1000;
    // The test does not poll here; the page itself has to notice that the repeat is due while the
    // test waits.
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    QCOMPARE(m_page->FailureLine(20002, nullptr), nullptr);

    // Details and statistics: their line under the question, then what they say.
    std::strcpy(m_info.WebServiceUrl, "http://127.0.0.1:9/http/basic");
    m_page->RequestHomeWorkInfo(Record(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->FailureLine(20004, Record(1)), kWaitMs);
    QCOMPARE(m_page->FailureLine(20004, Record(1))->parent(), Question(1));
    QCOMPARE(m_page->FailureLine(20004, Record(1))->text(0), retrying);
    // Assigned first, since statistics belong to an assigned question.
    QCOMPARE(m_page->FixUpHomeWork(Record(1)), 0);
    m_page->RequestHomeWorkResult(Record(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->FailureLine(20003, Record(1)), kWaitMs);
    // One line for the details and one for the statistics: each message has a failure line of its
    // own.
    QCOMPARE(Question(1)->childCount(), 2);

    std::strcpy(m_info.WebServiceUrl, url.c_str());
    // Half a second is enough, because each fetch starts its waits anew and does not go on from
    // the list's.
    clock.iNowMs += 500;
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->FailureLine(20004, Record(1)) && !m_page->FailureLine(20003, Record(1)),
                             kWaitMs);
    QVERIFY(Record(1)->bDetailFetched);
    QVERIFY(Record(1)->bResultFetched);
    // The order in the tree must not depend on which of the two repeats is answered first.
    QCOMPARE(ImageOf(Question(1)->child(Question(1)->childCount() - 1)), 7); // the statistics last
    QVERIFY(!m_page->Retry()->Pending(20003, Record(1)));
}

void HomeWorkTest::oddCommandsAreSkipped()
{
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    LogTail log;
    // An unknown code, then the two known ones without a record. The thread has to pass over each
    // of them and go on with the queue.
    m_page->PushCmd(std::make_unique<InquiryCmd>(20099, nullptr, 1));
    m_page->PushCmd(std::make_unique<InquiryCmd>(20003, nullptr, 1));
    m_page->PushCmd(std::make_unique<InquiryCmd>(20004, nullptr, 1));
    m_page->RequestHomeWorkInfo(Record(4)); // behind them: once it is shown, they are done
    QTRY_VERIFY_WITH_TIMEOUT(Question(4)->childCount() > 0, kWaitMs);
    QVERIFY(log.HasLine("ERROR", Tag("InquireThreadProc"), "Inquiry code is wrong: 20099"));
    QCOMPARE(RequestCount(20003), 0);
    // This one belongs to the fifth question; the commands without a record never reached the
    // service.
    QCOMPARE(RequestCount(20004), 1);
    QCOMPARE(m_page->QueuedCount(), size_t(0));
}

// ---- lifecycle ------------------------------------------------------------------------

void HomeWorkTest::threadThatCannotStartIsNotAwaited()
{
    // A kit window takes the place of the plain one, because it can receive the message that the
    // page sends on a failed start.
    auto pWnd = std::make_unique<CKitWindow>();
    std::vector<unsigned> messages;
    pWnd->SetMessageProc([&messages](unsigned message, WPARAM, LPARAM) {
        messages.push_back(message);
        return 0;
    }, [](unsigned, WPARAM, LPARAM) {});
    pWnd->resize(1080, 800);
    m_main = std::move(pWnd);

    LogTail log;
    QElapsedTimer timer;
    timer.start();
    CreatePage(std::make_unique<CNoThreadHomeWork>());
    // Waiting for a thread that never runs would take until some timeout; creation has to be back
    // well before that.
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(log.HasLine("ERROR", Tag("CreateWnd"), "Start InquireThread failed!"));
    // The page is created all the same, and the failure is told by log line and message instead of
    // by CreateWnd's result.
    QVERIFY(log.HasLine("INFO", Tag("CreateWnd"), "Create homework page!"));
    QCOMPARE(m_page->ThreadState(), 0);
    // Exactly one message, and it arrives only when events run, hence the wait.
    QTRY_COMPARE(messages, std::vector<unsigned>({WM_START_FAILURE}));
    // The page's first request for the list must not be left in a queue that nobody empties.
    QCOMPARE(m_page->QueuedCount(), size_t(0));
    QTest::qWait(100);
    QCOMPARE(RequestCount(20002), 0);
    // Closing must not wait for the missing thread either.
    m_page->CloseWnd();
    m_page.reset();
    // The window lives on until cleanup, but its message function refers to the local vector
    // messages. It has to be stopped before this function returns.
    static_cast<CKitWindow*>(m_main.get())->StopMessages();
}

void HomeWorkTest::closeReleasesQuestionsAndDropsLateAnswers()
{
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    // Gives one question detail lines, so that closing has more to release than bare rows.
    Fetch(0);

    // An answer on its way while the page closes: the page waits for it, and its lines
    // never reach the released questions.
    m_web->SetSlowDelay(std::chrono::milliseconds(300));
    // Only the next request is slow. Its answer is held back for 300 ms, long enough for the page
    // to be closed in the meantime.
    m_web->SetFault(sim::HttpFault::Slow, 1);
    m_page->RequestHomeWorkInfo(Record(1));
    // The second detail request, after the one from Fetch, has reached the service while its
    // answer is still held back. Closing earlier could drop the command from the queue and test
    // something else.
    QTRY_COMPARE_WITH_TIMEOUT(RequestCount(20004), 2, kWaitMs);
    LogTail log;
    m_page->CloseWnd();
    // CloseWnd returns only when the thread has ended, so the state is read without waiting.
    QCOMPARE(m_page->ThreadState(), 0);
    QCOMPARE(Tree()->topLevelItemCount(), 0);
    QVERIFY(log.HasLine("INFO", Tag("InquireThreadProc"), "Quit InquireThreadProc()!"));
    const std::string text = log.Text();
    const size_t start = text.find("Start Delete homework list!");
    QVERIFY(start != std::string::npos);
    // Searched from the start line on, so that the two lines are also found in this order.
    QVERIFY(text.find("End Delete homework list!", start) != std::string::npos);
    QTest::qWait(100); // the late answer's hand-over runs and is dropped
    // Checked a second time, because the first check ran before the late answer could be handed
    // over.
    QCOMPARE(Tree()->topLevelItemCount(), 0);
}

// ---- a look at the page -----------------------------------------------------------------

void HomeWorkTest::screenshot()
{
    // Two right answers and one wrong, which leaves one of the four students without an answer.
    for (int i = 0; i < 3; ++i)
        m_lesson->Answer("hw001", i != 2);
    CreatePage();
    QTRY_COMPARE_WITH_TIMEOUT(Tree()->topLevelItemCount(), 5, kWaitMs);
    m_page->SetMemberCount(5);
    QCOMPARE(m_page->FixUpHomeWork(Record(0)), 0);
    Fetch(0);
    m_page->RequestHomeWorkResult(Record(0));
    // Eight detail lines and the statistics.
    QTRY_COMPARE_WITH_TIMEOUT(Question(0)->childCount(), 9, kWaitMs);
    Fetch(2);
    Fetch(3);
    Tree()->setCurrentItem(Question(0)->child(5));
    // Lets pending layout and painting happen before the picture is taken.
    QApplication::processEvents();

    const QImage shot = m_page->PageElement()->grab().toImage();
    QVERIFY(shot.save(QStringLiteral("ui_homework_screenshot.png")));

    // grab() delivers device pixels, so this size holds for a scale factor of 1.
    QCOMPARE(shot.size(), QSize(360, 688));
    // The lesson's detail lines fit the tree's width: none is elided (a long title is,
    // on purpose).
    const QFontMetrics fm = Tree()->fontMetrics();
    for (int q = 0; q < Tree()->topLevelItemCount(); ++q) {
        for (int c = 0; c < Question(q)->childCount(); ++c) {
            QTreeWidgetItem* pItem = Question(q)->child(c);
            const QRect rc = Tree()->visualItemRect(pItem);
            // The statistics take two lines in one row, so each is measured on its own. 24 is the
            // width of the icon in front of the text, and 8 more pixels are allowed beside it.
            for (const QString& line : pItem->text(0).split(QLatin1Char('\n')))
                QVERIFY2(rc.left() + 24 + 8 + fm.horizontalAdvance(line) <= Tree()->viewport()->width(), qPrintable(line));
        }
    }
}

// The macro creates the QApplication before any slot runs, which the widgets need. The moc output
// is included after it because a class with Q_OBJECT in a source file has no header through which
// it would be compiled.
QTEST_MAIN(HomeWorkTest)
#include "HomeWorkTest.moc"
