// The recorder as the console drives it: every call one line, in order, in a folder
// made from the date and a sanitised live ID; pictures beside the journal under the
// journal's own counter; the report at the end; a lesson left without its end is
// continued by the next start or, if it is another lesson, reported at that start.

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "record/JournalReader.h"
#include "record/LessonRecord.h"
#include "record/LessonReport.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "tests/common/LogTail.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

namespace {

// Calls CLessonRecord directly, without a console, and judges it by the files it leaves. The usual
// order is BeginLesson, some events, EndLesson, then the journal read through ReadJournal and the
// report searched as text. A record destroyed without EndLesson plays the killed console; the next
// BeginLesson on the same root must then continue its folder, move to the next numbered name or
// report it. The later tests prepare the root beforehand with old lessons, links and foreign
// journals to see what the recorder removes, uses or avoids.
LessonParams Info(const char* szLiveId)
{
    return {QStringLiteral("初二物理"), QStringLiteral("王老师"), QStringLiteral("t001"), QString::fromUtf8(szLiveId),
            QStringLiteral("09:00"), QStringLiteral("09:45")};
}

// Repeated calls must give identical bytes, because the tests compare the stored file with a fresh
// Png().
QByteArray Png()
{
    return PngOf(Qt::blue, {8, 8});
}

// The name depends on today's date, as the recorder's does. The number n tells apart folders that
// would share a name: 1 is the first, 2 the next.
QString FolderName(const char* szLiveId, int n = 1)
{
    return LessonFolderName(QDate::currentDate(), szLiveId, n);
}

// Reports on earlier lessons may appear after BeginLesson() has returned, so they are polled for
// up to five seconds.
bool WaitForFile(const QString& path)
{
    return testkit::WaitUntil([&] { return QFile::exists(path); }, std::chrono::milliseconds(5000));
}

} // namespace

TEST(LessonRecord, EveryCallIsOneLineInOrderAndTheEndMakesTheReport)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("records"));
    CLessonRecord record;
    EXPECT_FALSE(record.IsActive());
    record.Chat(QStringLiteral("s01"), QStringLiteral("before the lesson")); // dropped
    ASSERT_TRUE(record.BeginLesson(root, Info("../../evil/x")));
    const QString folder = record.Folder();
    // The live ID holds slashes and dots; the folder must still be a direct child of the root.
    EXPECT_EQ(folder, QDir(root).filePath(LessonFolderName(QDate::currentDate(), "../../evil/x", 1)));
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);

    record.StudentList({QStringLiteral("t001"), QStringLiteral("s01")});
    record.MemberName(QStringLiteral("s01"), QStringLiteral("张伟"));
    record.Joined(QStringLiteral("../s02"));
    record.Chat(QStringLiteral("s01"), QStringLiteral("老师好！"));
    record.Chat(QStringLiteral("../s02"), QStringLiteral("Good morning"));
    record.Picture(QStringLiteral("../s02"), Png());
    record.Emoticon(QStringLiteral("s01"), 3);
    record.Flower(QStringLiteral("s01"), 2);
    record.TeacherChat(QStringLiteral("上课"));
    record.Notice(QStringLiteral("下课前交作业"));
    record.Mute(QStringLiteral("s01"), true);
    record.MuteAll(true);
    record.RollCall(1000, 1, 2);
    // From another thread, as the homework page's inquiry thread calls it.
    std::thread([&record] { record.HomeworkStats(QStringLiteral("hw001"), 3, 1, 1); }).join();
    record.RollCallResult(1000, 1, true, 1, 2);
    record.Link(QStringLiteral("course"), QStringLiteral("lost"), 0);
    record.Left(QStringLiteral("../s02"));
    // The files are read straight after this call, so the end line and the report must be finished
    // when it returns.
    record.EndLesson();
    EXPECT_FALSE(record.IsActive());
    record.Chat(QStringLiteral("s01"), QStringLiteral("after the end")); // dropped

    const QString journal = QDir(folder).filePath(QStringLiteral("journal-1.jsonl"));
    EXPECT_EQ(Mode(journal), 0600u);
    const JournalContents c = ReadJournal({journal});
    EXPECT_EQ(c.nDamagedLines, 0);
    // Nineteen events, one for each accepted call plus the lesson and end lines. The chats sent
    // before and after the lesson are missing here, and TeacherChat() shows up as an ordinary
    // chat.
    const char* want[] = {"lesson", "list",     "name",  "join",     "chat",     "chat",  "picture",
                          "emoticon", "flower", "chat",  "notice",   "mute",     "muteAll", "rollCall",
                          "stats",  "rollCallResult", "link", "leave", "end"};
    ASSERT_EQ(c.events.size(), std::size(want));
    for (size_t i = 0; i < c.events.size(); ++i) {
        EXPECT_EQ(c.events[i].fields.value("ev").toString().toStdString(), want[i]) << i;
        // One counter runs through all kinds of event, so n is the position in the journal counted
        // from 1.
        EXPECT_EQ(c.events[i].fields.value("n").toInt(), int(i) + 1);
        EXPECT_TRUE(QDateTime::fromString(c.events[i].fields.value("t").toString(), Qt::ISODateWithMs).isValid());
    }
    const QJsonObject& lesson = c.events[0].fields;
    EXPECT_EQ(lesson.value("liveId").toString().toStdString(), "../../evil/x") << "kept as text";
    const QJsonObject& picture = c.events[6].fields;
    // The name is made of the journal's number and the event's n: the picture is the seventh event
    // of journal 1. Two pictures in a lesson therefore cannot share a name.
    EXPECT_EQ(picture.value("file").toString().toStdString(), "picture-1-7.png");
    EXPECT_EQ(ReadAll(QDir(folder).filePath(QStringLiteral("picture-1-7.png"))), Png());
    EXPECT_EQ(Mode(QDir(folder).filePath(QStringLiteral("picture-1-7.png"))), 0600u);
    // Index 9 is the line from TeacherChat(); the flag is what sets it apart from a student's
    // chat.
    EXPECT_TRUE(c.events[9].fields.value("teacher").toBool());

    // Nothing of the lesson left the folder; the report is beside the journal.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(),
              "attendance.csv journal-1.jsonl picture-1-7.png picture-1-7.png.thumb report.html");
    // The report's thumbnail was made as the picture came.
    const QImage thumbnail = QImage::fromData(ReadAll(QDir(folder).filePath(QStringLiteral("picture-1-7.png.thumb"))));
    EXPECT_FALSE(thumbnail.isNull());
    // The thumbnail has to fit into 240 by 180. The 8 by 8 source is far smaller, so these are
    // upper limits and not the expected size.
    EXPECT_LE(thumbnail.width(), 240);
    EXPECT_LE(thumbnail.height(), 180);
    const QString html = QString::fromUtf8(ReadAll(QDir(folder).filePath(QLatin1String(kReportFile))));
    EXPECT_TRUE(html.contains(QStringLiteral("老师好！")));
    // The roll call's result: one of two answered.
    EXPECT_TRUE(html.contains(QStringLiteral("1/2")));
}

// A picture the teacher sent is the teacher's in the journal and in the report.
TEST(LessonRecord, TheTeachersPictureIsMarkedAsTheTeachers)
{
    QTemporaryDir tmp;
    CLessonRecord record;
    ASSERT_TRUE(record.BeginLesson(tmp.filePath(QStringLiteral("records")), Info("L1")));
    const QString folder = record.Folder();
    record.TeacherPicture(Png());
    record.EndLesson();
    const JournalContents c = ReadJournal({QDir(folder).filePath(QStringLiteral("journal-1.jsonl"))});
    ASSERT_EQ(c.events.size(), 3u); // lesson, picture, end
    const QJsonObject& picture = c.events[1].fields;
    EXPECT_EQ(picture.value("ev").toString().toStdString(), "picture");
    EXPECT_TRUE(picture.value("teacher").toBool());
    // There is no student ID to give, so the field is absent and not empty.
    EXPECT_FALSE(picture.contains("id"));
    EXPECT_EQ(ReadAll(QDir(folder).filePath(picture.value("file").toString())), Png());
    const QString html = QString::fromUtf8(ReadAll(QDir(folder).filePath(QLatin1String(kReportFile))));
    // The report mentions the picture by its file name, so the name in the journal and the one in
    // the report have to agree.
    EXPECT_TRUE(html.contains(picture.value("file").toString()));
}

TEST(LessonRecord, NotBegunWritesNothing)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("records"));
    {
        // The record is destroyed before the root is checked, so a late write from its destructor
        // would be noticed as well.
        CLessonRecord record;
        record.Joined(QStringLiteral("s01"));
        record.Picture(QStringLiteral("s01"), Png());
        record.EndLesson();
        bool bCalled = false;
        // Without a lesson the callback still comes, with an empty path, and before RenderNow()
        // returns: the flag is tested on the next line without waiting.
        record.RenderNow([&bCalled](const QString& path) { bCalled = path.isEmpty(); });
        EXPECT_TRUE(bCalled);
    }
    EXPECT_FALSE(QFileInfo::exists(root));
    // /proc accepts no new folders, so BeginLesson() has to fail and say so through its result.
    EXPECT_FALSE(CLessonRecord().BeginLesson(QStringLiteral("/proc/no/such"), Info("L1")));
}

TEST(LessonRecord, TheNextStartContinuesAnUnfinishedLessonAndReportsOthers)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("records"));
    // Another lesson, killed earlier: only its journal is left.
    const QString other = QDir(root).filePath(QStringLiteral("2026-12-17_L0"));
    ASSERT_TRUE(QDir().mkpath(other));
    // The journal has no end line, which marks the lesson as unfinished.
    WriteLines(QDir(other).filePath(QStringLiteral("journal-1.jsonl")),
               {Header(), Ev("09:00:00", "lesson", "\"course\":\"昨天的课\""), Ev("09:00:01", "join", "\"id\":\"s09\"")});

    // Declared outside the block because the folder is needed after the first record is gone.
    QString folder;
    {
        // Killed: the object goes without the stop sequence.
        CLessonRecord first;
        ASSERT_TRUE(first.BeginLesson(root, Info("L1")));
        folder = first.Folder();
        first.Chat(QStringLiteral("s01"), QStringLiteral("before the kill"));
    }
    // Starting L1 is what triggers the report on this other lesson, which then has to appear
    // without a further call.
    EXPECT_TRUE(WaitForFile(QDir(other).filePath(QLatin1String(kReportFile)))) << "the earlier lesson has no report";
    // The lesson just cut off has no report yet; the next start has to make it.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QLatin1String(kReportFile))));

    CLessonRecord second;
    ASSERT_TRUE(second.BeginLesson(root, Info("L1")));
    EXPECT_EQ(second.Folder(), folder);
    // The killed part is reported at the start already.
    EXPECT_TRUE(WaitForFile(QDir(folder).filePath(QLatin1String(kReportFile))));
    second.Chat(QStringLiteral("s01"), QStringLiteral("after the restart"));
    second.EndLesson();
    // Continuing a lesson opens a new journal beside the old one, and the report below is drawn
    // from both.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("journal-2.jsonl"))));
    const QString html = QString::fromUtf8(ReadAll(QDir(folder).filePath(QLatin1String(kReportFile))));
    EXPECT_TRUE(html.contains(QStringLiteral("before the kill")));
    EXPECT_TRUE(html.contains(QStringLiteral("after the restart")));
    // Every lesson under the root now has its report, so the next start finds nothing to recover.
    EXPECT_TRUE(PendingLessonFolders(CRecordDir::OpenRoot(root, false)).isEmpty());

    // A lesson with the same ID that starts after this one ended gets its own folder.
    CLessonRecord third;
    ASSERT_TRUE(third.BeginLesson(root, Info("L1")));
    EXPECT_EQ(third.Folder(), QDir(root).filePath(FolderName("L1", 2)));
    third.EndLesson();
    // Both of today's L1 folders hold a report; the one numbered 2 was finished last and must be
    // chosen.
    EXPECT_EQ(NewestReport(root), QDir(third.Folder()).filePath(QLatin1String(kReportFile)));
}

// A lesson killed mid-lesson is continued only by the same lesson: another live ID that
// reduces to the same name, or the same ID for another teacher or course, starts anew.
TEST(LessonRecord, OnlyTheSameLessonContinuesAFolder)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("records"));
    QString killed;
    {
        CLessonRecord first;
        ASSERT_TRUE(first.BeginLesson(root, Info("L1.2")));
        killed = first.Folder();
        // The record goes out of scope without EndLesson(), so its folder stays open for
        // continuation.
        first.Chat(QStringLiteral("s01"), QStringLiteral("first lesson's chat"));
    }
    LessonParams otherCourse = Info("L1.2");
    otherCourse.szCourse = QStringLiteral("初三化学");
    LessonParams otherTeacher = Info("L1.2");
    otherTeacher.szTeacherId = QStringLiteral("t002");
    // The first two differ from L1.2 in the live ID, the others in course or teacher alone. Each
    // one is ended, so it leaves no further unfinished lesson behind.
    for (const LessonParams& other : {Info("L1/2"), Info("L1_2"), otherCourse, otherTeacher}) {
        CLessonRecord next;
        ASSERT_TRUE(next.BeginLesson(root, other));
        EXPECT_NE(next.Folder(), killed) << other.szLiveId.toStdString();
        next.EndLesson();
        const QString html = QString::fromUtf8(ReadAll(QDir(next.Folder()).filePath(QLatin1String(kReportFile))));
        // The killed lesson's chat must not leak into a stranger's report, and the next check
        // rules out a restart notice there.
        EXPECT_FALSE(html.contains(QStringLiteral("first lesson's chat"))) << other.szLiveId.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("重新启动")));
    }
    CLessonRecord same;
    ASSERT_TRUE(same.BeginLesson(root, Info("L1.2")));
    // Even after four other lessons the killed one is still found and continued by its own
    // parameters.
    EXPECT_EQ(same.Folder(), killed);
    same.EndLesson();
    EXPECT_TRUE(QFileInfo::exists(QDir(killed).filePath(QStringLiteral("journal-2.jsonl"))));
}

// What stands under the lesson folder's name before the lesson starts. Nothing of it
// is used or written through: the lesson goes to the next name, with one ERROR line,
// and a loose folder of the user's own is taken back to 0700.
TEST(LessonRecord, LessonsOlderThanTheKeptDaysAreRemovedAtTheStart)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("records"));
    const QDate today = QDate::currentDate();
    // With five days kept, the folder of ten days ago goes and the one of exactly five days ago
    // stays, so the limit itself is still kept. The third name is 20 days old and due by its date,
    // but it will be a link.
    const QString old = LessonFolderName(today.addDays(-10), "L0", 1);
    const QString kept = LessonFolderName(today.addDays(-5), "L0", 1);
    const QString linked = LessonFolderName(today.addDays(-20), "L9", 1);
    for (const QString& name : {old, kept}) {
        QDir().mkpath(QDir(root).filePath(name));
        WriteLines(QDir(root).filePath(name + QStringLiteral("/report.html")), {"x"});
    }
    QDir().mkpath(tmp.filePath(QStringLiteral("outside")));
    WriteLines(tmp.filePath(QStringLiteral("outside/report.html")), {"x"});
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("outside")), QDir(root).filePath(linked)));
    QDir().mkpath(QDir(root).filePath(QStringLiteral("notes"))); // not a lesson's

    testkit::LogTail log;
    CLessonRecord record;
    ASSERT_TRUE(record.BeginLesson(root, Info("L1"), 5));
    record.EndLesson(); // waits for the start's housekeeping
    // One line for one removal: neither the link nor the folder at the limit may be counted.
    EXPECT_EQ(log.Count("INFO", "CLessonRecord::RemoveOld", "Lesson record older than 5 days removed"), 1);
    // QDir::System also lists links whose target is gone, so the link shows up here in either
    // case.
    QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // The list is sorted by name. Names start with the date, so they run from oldest to newest,
    // and notes follows the digits.
    EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(),
              (QStringList{linked, kept, FolderName("L1"), QStringLiteral("notes")}.join(QLatin1Char(' '))).toStdString());
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("outside/report.html")))) << "removed through a link";
}

// Holds no state: each case makes its own temporary folders inside the loop.
class LessonRecordPlanted : public testing::Test
{
};

TEST_F(LessonRecordPlanted, PlantedThingsNeverReceiveTheLesson)
{
    const QString name = FolderName("L1");
    // Where the lesson goes: the name itself or the next one; and whether an ERROR says so.
    enum Expect { Used, NextName, NextNameSaid };
    // Each row plants something under the root before the lesson begins and states where the
    // lesson must go. The root and the outside folder already exist when plant runs.
    const struct {
        const char* what;
        std::function<void(const QString& root, const QString& outside)> plant;
        Expect expect;
    } cases[] = {
        {"loose folder",
         [&](const QString& root, const QString&) {
             const QString f = QDir(root).filePath(name);
             QDir().mkpath(f);
             // Set with chmod because the umask would trim the mode of a folder made by mkpath().
             chmod(QFile::encodeName(f).constData(), 0777);
         },
         Used},
        {"loose root", [](const QString& root, const QString&) { chmod(QFile::encodeName(root).constData(), 0777); },
         Used},
        {"link as folder",
         [&](const QString& root, const QString& outside) { QFile::link(outside, QDir(root).filePath(name)); },
         NextNameSaid},
        {"link as file",
         [&](const QString& root, const QString& outside) {
             // The folder is genuine here and just the journal in it is a link, so looking at the
             // folder alone would not reveal it.
             QDir().mkpath(QDir(root).filePath(name));
             QFile::link(QDir(outside).filePath(QStringLiteral("journal-1.jsonl")),
                         QDir(root).filePath(name + QStringLiteral("/journal-1.jsonl")));
         },
         NextNameSaid},
        {"plain file", [&](const QString& root, const QString&) { WriteLines(QDir(root).filePath(name), {"x"}); },
         NextNameSaid},
        {"planted journal",
         [&](const QString& root, const QString&) {
             // Another lesson's journal, without its end, under this lesson's name.
             QDir().mkpath(QDir(root).filePath(name));
             // The live ID matches but teacher and course do not, so this is simply another
             // unfinished lesson. The recorder moves to the next name without an ERROR.
             WriteLines(QDir(root).filePath(name + QStringLiteral("/journal-1.jsonl")),
                        {Header(), Ev("09:00:00", "lesson", "\"liveId\":\"L1\",\"teacherId\":\"x\",\"course\":\"x\""),
                         Ev("09:00:01", "join", "\"id\":\"invented\"")});
         },
         NextName},
        // Last: without root it skips the test.
        {"another user's folder",
         [&](const QString& root, const QString&) {
             const QString f = QDir(root).filePath(name);
             QDir().mkpath(f);
             // Changing the owner needs root's rights. GTEST_SKIP() returns from this lambda
             // alone, which is why the loop asks IsSkipped() afterwards.
             if (chown(QFile::encodeName(f).constData(), 65534, 65534) != 0)
                 GTEST_SKIP() << "only root gives a folder away";
         },
         NextNameSaid},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("records"));
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        QDir().mkpath(root);
        QDir().mkpath(outside);
        // This journal matches Info("L1") in live ID, teacher and course and has no end line. Were
        // it reached through a link, it would qualify for continuation and its invented student
        // would turn up in the report.
        WriteLines(QDir(outside).filePath(QStringLiteral("journal-1.jsonl")),
                   {Header(), Ev("09:00:00", "lesson", "\"liveId\":\"L1\",\"teacherId\":\"t001\",\"course\":\"初二物理\""),
                    Ev("09:00:01", "join", "\"id\":\"invented\"")});
        c.plant(root, outside);
        if (IsSkipped())
            return;
        // Created after the planting and before BeginLesson(), so that the recorder's lines about
        // this case fall within it.
        testkit::LogTail log;
        CLessonRecord record;
        ASSERT_TRUE(record.BeginLesson(root, Info("L1"))) << c.what;
        // Number 1 means the planted folder was taken over, or the name was free; number 2 means
        // it was passed by.
        EXPECT_EQ(record.Folder(), QDir(root).filePath(FolderName("L1", c.expect == Used ? 1 : 2))) << c.what;
        record.Chat(QStringLiteral("s01"), QStringLiteral("hello"));
        record.EndLesson();
        // Checked for every case, although the loose root is the one that starts at 0777: the
        // recorder must leave the root at 0700 in any event.
        EXPECT_EQ(Mode(root), 0700u) << c.what;
        EXPECT_EQ(Mode(record.Folder()), 0700u) << c.what;
        // Exactly one ERROR for the cases marked NextNameSaid, and none for the others, so a
        // harmless case may not raise an alarm.
        EXPECT_EQ(testkit::CountOf(log.Text(), "-ERROR-"), c.expect == NextNameSaid ? 1 : 0) << c.what;
        const QString html = QString::fromUtf8(ReadAll(QDir(record.Folder()).filePath(QLatin1String(kReportFile))));
        EXPECT_TRUE(html.contains(QStringLiteral("hello"))) << c.what;
        EXPECT_FALSE(html.contains(QStringLiteral("invented"))) << c.what;
        // The outside folder must still hold just the file put there: no picture, report or second
        // journal written through a link.
        EXPECT_EQ(QDir(outside).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(), "journal-1.jsonl") << c.what;
    }
}

// Takes the place of gtest's own main so that one QGuiApplication exists before the first test and
// outlives the last. Qt goes first and removes the options it knows from argv; gtest then reads
// the rest.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
