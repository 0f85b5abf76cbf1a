// A whole lesson in this process: the console's window and pages (offscreen) against the
// simulated course server and course web service, six scripted students, a roll call
// and an assigned question with its statistics. The journal holds every event once and
// in the order the students sent them; the report and the CSV carry the figures the
// simulator counted.

#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>
#include <QMenu>
#include <QUrl>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <QJsonArray>

#include <cstring>
#include <algorithm>
#include <map>

#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/LinkState.h"
#include "record/JournalReader.h"
#include "record/LessonRecord.h"
#include "record/LessonReport.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "tests/faults/FaultKit.h"
#include "tests/record/JournalFixture.h"
#include "ui/WndHomeWork.h"
#include "ui/kit/KitElements.h"
#include "ui/WndUserList.h"
#include "web/CourseWebService.h"

using namespace faultkit;

namespace {

// Runs one lesson through the console's real objects and compares the journal, the report and the
// CSV with the simulator's own counts. The servers start first, the record begins next, and the
// console is created after both, so that its first events already have a journal to go to. Journal
// and JournalHas read the folder afresh on each call, which lets the test use the growing journal
// as its signal that a step has happened. Once the console has closed, the finished journal is
// checked for order and the report is rendered from it.
std::vector<JournalEvent> Journal(const QString& folder)
{
    return ReadJournal(CRecordDir::OpenForReading(folder)).events;
}

// Takes the file URLs the console asks the desktop to open.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Kept in the order they were opened: the test expects the report first and the folder second.
    QList<QUrl> urls;

public slots:
    // QDesktopServices finds this slot by the name "Open" given as a string, so renaming it means
    // changing that string too. The lookup uses moc's data, which is why the file ends by
    // including its own .moc.
    void Open(const QUrl& url) { urls << url; }
};

// An empty text matches whatever event of that kind comes first. The whole journal is parsed again
// on each call, so a polling caller sees lines added since its last look.
bool JournalHas(const QString& folder, const char* ev, const QString& text = QString())
{
    for (const JournalEvent& e : Journal(folder))
        if (e.fields.value("ev").toString() == QLatin1String(ev) &&
            (text.isEmpty() || e.fields.value("text").toString() == text))
            return true;
    return false;
}

} // namespace

TEST(LessonRecordConsole, AScriptedLessonIsJournalledOnceInOrderAndReported)
{
    QTemporaryDir tmp;
    sim::Lesson lesson = sim::Lesson::Default(6);
    sim::CourseServer::Options courseOptions = sim::CourseServer::Options::Fast();
    // Port 0 lets the system choose a free port, so runs do not collide. The real one is asked for
    // after Start(), through LoginPort() and Url().
    courseOptions.loginPort = 0;
    courseOptions.actGapMs = 40;
    sim::CourseServer course(lesson, courseOptions);
    sim::CourseWebService::Options webOptions;
    webOptions.port = 0;
    sim::CourseWebService web(lesson, webOptions);
    ASSERT_TRUE(course.Start());
    ASSERT_TRUE(web.Start());

    Console console;
    console.info = LessonInfo(web.Url());
    std::strcpy(console.info.MasterID, lesson.teacherId.c_str());
    std::strcpy(console.info.LiveID, lesson.liveId.c_str());
    // The console is not handed this pointer; it reaches the same instance by itself.
    // BeginLesson() must come before Create(), because the recorder drops calls made before a
    // lesson has begun.
    CLessonRecord* pRecord = CLessonRecord::Instance();
    ASSERT_TRUE(pRecord->BeginLesson(tmp.path(), {QStringLiteral("物理 第一课"), QStringLiteral("王老师"),
                                                  QString::fromStdString(lesson.teacherId),
                                                  QString::fromStdString(lesson.liveId), QString(), QString()}));
    // Saved now, because the journal and report are still read from it after the console has
    // closed.
    const QString folder = pRecord->Folder();
    ClientManagerTuning tuning;
    tuning.nLoginPort = course.LoginPort();
    tuning.pushSwitch = [](uint8_t) {};
    ASSERT_TRUE(console.Create(tuning));
    CWndUserList* pMembers = console.Main()->UserListPage();
    CWndHomeWork* pHomework = console.Main()->HomeWorkPage();

    // The script's last act, with everyone back in.
    ASSERT_TRUE(PumpUntil([&] { return JournalHas(folder, "chat", QStringLiteral("Could you share the slides after class?")); },
                          10s));
    // Seven members are the six students and the teacher.
    ASSERT_TRUE(PumpUntil([&] { return pMembers->GetMemberCount() == 7; }, 5s));
    ASSERT_TRUE(PumpUntil([&] { return pHomework->Tree()->topLevelItemCount() > 0; }, 5s));
    // Taken before the roll call starts, so the measured wait cannot come out too short. The later
    // check asks for 14 s, one second below the polling delay.
    const auto rollCallAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunOnGui([&] { pMembers->StartNamed(); }, 2s));
    HomeWorkItem* pQuestion = CWndHomeWork::RecordOf(pHomework->Tree()->topLevelItem(0));
    ASSERT_NE(pQuestion, nullptr);
    const std::string questionId = pQuestion->szHomeWorkId;
    // The count handed over is 7, with the teacher in it, while the journal must say 6 for the
    // question's members.
    ASSERT_TRUE(RunOnGui([&] { pHomework->SetMemberCount(pMembers->GetMemberCount()); pHomework->FixUpHomeWork(pQuestion); }, 2s));
    // The result is requested after all six answers are in, so the figures no longer change and
    // can be compared with the report.
    ASSERT_TRUE(PumpUntil([&] { return lesson.StatsOf(questionId).answered == 6; }, 5s));
    ASSERT_TRUE(RunOnGui([&] { pHomework->RequestHomeWorkResult(pQuestion); }, 2s));
    ASSERT_TRUE(PumpUntil([&] { return JournalHas(folder, "stats"); }, 5s));
    // The roll call's result is polled 15 s after its start.
    ASSERT_TRUE(PumpUntil([&] { return JournalHas(folder, "rollCallResult"); }, 25s));
    EXPECT_GE(std::chrono::steady_clock::now() - rollCallAt, 14s);
    // Goes straight to the recorder, not through the console. It is marked as the teacher's and so
    // stays out of the students' acts below.
    pRecord->TeacherChat(QStringLiteral("下课"));
    // A link lost and regained, as its owner posts it.
    PostWindowMessage(console.Main()->Handle(), WM_LINK_STATE, LinkStateParam(LinkId::Course, LinkPhase::Reconnecting, 1), 500);
    PostWindowMessage(console.Main()->Handle(), WM_LINK_STATE, LinkStateParam(LinkId::Course, LinkPhase::Up, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return JournalHas(folder, "link"); }, 2s));

    {
        // The title bar's menu: the report of the lesson so far, and its folder.
        CUrlCatcher catcher;
        // While this handler is set, file URLs given to QDesktopServices arrive at the catcher and
        // no desktop program opens.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
        ASSERT_TRUE(RunOnGui([&] { console.Main()->MenuButton()->click(); }, 2s));
        QMenu* pMenu = console.Main()->RecordMenu();
        ASSERT_NE(pMenu, nullptr);
        ASSERT_EQ(pMenu->actions().size(), 2);
        EXPECT_EQ(pMenu->actions()[0]->text().toStdString(), "打开课堂记录");
        EXPECT_EQ(pMenu->actions()[1]->text().toStdString(), "课堂记录文件夹");
        ASSERT_TRUE(RunOnGui([&] { pMenu->actions()[0]->trigger(); }, 2s));
        // The report may be written first, so its URL is waited for. The folder's URL has to be
        // there as soon as the second click is done.
        EXPECT_TRUE(PumpUntil([&] { return catcher.urls.size() == 1; }, 5s));
        // The menu is opened again and asked for anew, so the test does not depend on the first
        // one outliving its action.
        ASSERT_TRUE(RunOnGui([&] { console.Main()->MenuButton()->click(); }, 2s));
        ASSERT_TRUE(RunOnGui([&] { console.Main()->RecordMenu()->actions()[1]->trigger(); }, 2s));
        // The catcher lives on this block's stack, so the handler has to be removed before the
        // block ends.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        ASSERT_EQ(catcher.urls.size(), 2);
        EXPECT_EQ(catcher.urls[0].toLocalFile(), QDir(folder).filePath(QLatin1String(kReportFile)));
        // These words were sent moments ago; finding them shows that the click rendered the
        // current state, not an older report.
        EXPECT_TRUE(recordtest::ReadAll(catcher.urls[0].toLocalFile()).contains("下课"));
        EXPECT_EQ(catcher.urls[1].toLocalFile(), folder);
    }
    // The console closes while its servers still answer. Stopped the other way round, it could
    // record dropped links, and the report is expected to hold exactly one outage.
    ASSERT_TRUE(console.Close());
    course.Stop();
    web.Stop();

    // The course server's events once each, in the script's order; a student is in
    // the first student list or joins, never both.
    const std::vector<JournalEvent> events = Journal(folder);
    std::vector<std::string> acts;
    std::map<std::string, int> arrivals;
    for (const JournalEvent& e : events) {
        const QString ev = e.fields.value("ev").toString();
        const std::string id = e.fields.value("id").toString().toStdString();
        if (ev == QLatin1String("list")) {
            for (const QJsonValue& v : e.fields.value("ids").toArray())
                ++arrivals[v.toString().toStdString()];
        } else if (ev == QLatin1String("join") && acts.empty()) {
            // A join before the first act is an arrival; later it is part of the script. Student
            // s06 arrives once, leaves and joins again, so arrivals stays at 1 and the second join
            // goes to acts.
            ++arrivals[id];
        } else if (ev == QLatin1String("chat") && !e.fields.value("teacher").toBool()) {
            acts.push_back(id + " " + e.fields.value("text").toString().toStdString());
        } else if (ev == QLatin1String("emoticon") || ev == QLatin1String("flower") || ev == QLatin1String("picture") ||
                   ev == QLatin1String("leave") || ev == QLatin1String("join")) {
            acts.push_back(id + " " + ev.toStdString());
        }
    }
    for (const sim::Student& s : lesson.students)
        EXPECT_EQ(arrivals[s.id], 1) << s.id;
    // The question's students, the teacher not among them, in both of its events.
    for (const char* szEv : {"assign", "stats"}) {
        const auto it = std::find_if(events.begin(), events.end(),
                                     [&](const JournalEvent& e) { return e.fields.value("ev").toString() == QLatin1String(szEv); });
        ASSERT_NE(it, events.end()) << szEv;
        EXPECT_EQ(it->fields.value("members").toInt(), int(lesson.students.size())) << szEv;
    }
    // Comparing the whole list at once catches a missing, doubled or misplaced act. Chats carry
    // their text, the other acts just their kind.
    const std::vector<std::string> want = {
        "s01 老师好！", "s02 Good morning, teacher!", "s03 emoticon", "s04 flower", "s05 这道题我不太明白，可以再讲一遍吗？",
        "s06 picture", "s02 I think the answer is seven.", "s01 emoticon", "s06 leave", "s03 我懂了，谢谢老师。",
        "s04 emoticon", "s06 join", "s05 flower", "s04 Could you share the slides after class?"};
    EXPECT_EQ(acts, want);
    // The test never calls EndLesson(), so this line comes from the console's own closing, and
    // nothing may follow it.
    EXPECT_EQ(events.back().fields.value("ev").toString().toStdString(), "end");

    const int answers = lesson.RollCallAnswers(1000);
    EXPECT_EQ(answers, 5) << "one student stays silent";
    const sim::Stats stats = lesson.StatsOf(questionId);
    const ReportResult r = RenderLessonReport(folder);
    ASSERT_TRUE(r.bOk);
    const QString html = QString::fromUtf8(recordtest::ReadAll(r.szHtmlPath));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>%1/6</td>").arg(answers))) << "roll call";
    // Those who may answer are the students; the teacher is not among them.
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td>")
                                  .arg(lesson.students.size())
                                  .arg(stats.right)
                                  .arg(stats.wrong)))
        << "statistics";
    for (const sim::Student& s : lesson.students)
        EXPECT_TRUE(html.contains(QString::fromStdString(s.name).toHtmlEscaped())) << s.name;
    EXPECT_TRUE(html.contains(QStringLiteral("下课")));
    // The link lost and back: one line with its length.
    EXPECT_EQ(html.count(QRegularExpression(QStringLiteral("课堂中断 \\d+ s \\(\\d\\d:\\d\\d:\\d\\d–\\d\\d:\\d\\d:\\d\\d\\)<"))), 1);
    // Pictures are embedded as data URIs, so they show without a separate file.
    EXPECT_TRUE(html.contains(QStringLiteral("data:image/")));
    const QString csv = QString::fromUtf8(recordtest::ReadAll(QDir(folder).filePath(QLatin1String(kAttendanceFile))));
    // Seven line breaks for seven rows means that the last row is terminated as well.
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 7) << "a header and six students";
    EXPECT_FALSE(csv.contains(QString::fromStdString(lesson.teacherId)));
    // The instance is shared by the whole process, so it is released here, while the temporary
    // folder still exists.
    CLessonRecord::DestroyInstance();
}

#include "LessonRecordConsoleTest.moc"
