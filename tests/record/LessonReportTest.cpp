// From a journal to the report: the figures a teacher reads (minutes present, roll
// calls, statistics) are right, names replace IDs, and whatever a peer sent stays text
// in the page and in the spreadsheet.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "record/JournalReader.h"
#include "record/LessonReport.h"
#include "record/LessonSummary.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "record/ReportFormat.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

namespace {

// As a student's ID this climbs out of a folder and opens a tag, so it tests both the lookup by ID
// and the way IDs are written into the page and the sheet.
constexpr char kHostileId[] = "../x<y>";
// The backslashed quotes are JSON's: once the journal is parsed the name holds plain quotes, which
// the sheet must double. The leading equals sign would start a formula in a spreadsheet and the
// tag a script in a browser, so one name exercises the escaping of both outputs.
constexpr char kHostileName[] = "=HYPERLINK(\\\"http://127.0.0.1/\\\")<script>alert(1)</script>";

// gtest builds a new fixture for each test, so every test has a temporary folder of its own,
// removed with the fixture. Tests write segments there and read them back through Summary or
// RenderLessonReport.
class LessonReportTest : public testing::Test
{
protected:
    // A 45-minute lesson: three students, one leaves and comes back, a roll call, a
    // question with its statistics, chat with a picture.
    void WriteLesson()
    {
        // No .thumb file is stored beside this picture, so the report has to make the thumbnail
        // itself. That is why FiguresOfAWholeLesson looks for a JPEG data URI although this file
        // is a PNG.
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(tmp.filePath(QStringLiteral("picture-1-7.png"))));
        // The times below decide the expected figures, so moving an event changes them. s02 never
        // gets a name event and is out from 09:10 to 09:30, across the second roll call at 09:26.
        // The closing "end" ends the stays of those still present.
        WriteLines(Segment(1),
                   {Header(),
                    Ev("09:00:00", "lesson",
                       "\"course\":\"<b>物理</b>\",\"teacher\":\"王老师\",\"teacherId\":\"t001\",\"liveId\":\"L1\","
                       "\"start\":\"09:00\",\"stop\":\"09:45\""),
                    Ev("09:00:01", "list", "\"ids\":[\"t001\",\"s01\",\"s02\"]"),
                    Ev("09:00:02", "name", "\"id\":\"s01\",\"name\":\"张伟\""),
                    Ev("09:00:05", "join", std::string("\"id\":\"") + kHostileId + "\""),
                    Ev("09:00:06", "name", std::string("\"id\":\"") + kHostileId + "\",\"name\":\"" + kHostileName + "\""),
                    Ev("09:00:10", "chat", "\"id\":\"s01\",\"text\":\"老师好 <img src=x onerror=alert(1)>\""),
                    Ev("09:00:12", "chat", "\"teacher\":true,\"text\":\"Good morning\""),
                    Ev("09:00:15", "picture", "\"id\":\"s02\",\"file\":\"picture-1-7.png\""),
                    Ev("09:00:20", "rollCall", "\"namedId\":1000,\"number\":1,\"expected\":3"),
                    Ev("09:10:00", "leave", "\"id\":\"s02\""),
                    Ev("09:20:00", "rollCallResult", "\"namedId\":1000,\"number\":1,\"ok\":true,\"answers\":2,\"expected\":3"),
                    Ev("09:20:00", "assign", "\"hw\":\"hw001\",\"text\":\"下列哪个数是质数？\",\"members\":4"),
                    Ev("09:25:00", "stats", "\"hw\":\"hw001\",\"members\":4,\"right\":2,\"wrong\":1"),
                    Ev("09:26:00", "rollCall", "\"namedId\":1001,\"number\":2,\"expected\":2"),
                    Ev("09:30:00", "join", "\"id\":\"s02\""),
                    Ev("09:40:00", "leave", "\"id\":\"s01\""),
                    Ev("09:41:00", "rollCallResult", "\"namedId\":1001,\"number\":2,\"ok\":false,\"answers\":0,\"expected\":2"),
                    Ev("09:45:00", "end")});
    }

    QString Segment(int n) const { return tmp.filePath(SegmentFileName(n)); }
    // Reads the segments from disk on each call, so a test may rewrite Segment(1) and call this
    // again for the new lesson.
    LessonSummary Summary() const { return SummariseLesson(ReadJournal(CRecordDir::OpenForReading(tmp.path()))); }

    QTemporaryDir tmp;
};

// Compares the ID exactly, case included, and gives nullptr when nobody has it. The pointer leads
// into s.members, so the summary has to be a named object that outlives it, not the temporary that
// Summary() returns.
const LessonSummary::Member* MemberOf(const LessonSummary& s, const char* id)
{
    for (const LessonSummary::Member& m : s.members)
        if (m.szId == QLatin1String(id))
            return &m;
    return nullptr;
}

} // namespace

TEST_F(LessonReportTest, FiguresOfAWholeLesson)
{
    WriteLesson();
    const LessonSummary s = Summary();
    EXPECT_TRUE(s.bEnded);
    // From 09:00:00 to 09:45:00, that is 2,700,000 ms.
    EXPECT_EQ(s.DurationMs(), 45 * 60 * 1000);
    ASSERT_EQ(s.members.size(), 3u) << "the teacher is no student";
    // Minutes are summed over a student's stays and rounded to one decimal. s01 stays 09:00:01 to
    // 09:40:00, 39 min 59 s, hence 40.0. s02 has 9 min 59 s before leaving and 15 min after
    // returning, 24 min 59 s, hence 25.0. The third joins at 09:00:05 and stays to the end, 44 min
    // 55 s, hence 44.9.
    const struct {
        const char* id;
        const char* minutes;
        bool bAtEnd;
    } want[] = {{"s01", "40.0", false}, {"s02", "25.0", true}, {kHostileId, "44.9", true}};
    for (const auto& w : want) {
        const LessonSummary::Member* m = MemberOf(s, w.id);
        // A fatal check, since the next lines dereference the pointer.
        ASSERT_NE(m, nullptr) << w.id;
        EXPECT_EQ(FormatMinutes(m->iPresentMs).toStdString(), w.minutes) << w.id;
        EXPECT_EQ(m->bPresent, w.bAtEnd) << w.id;
    }
    EXPECT_EQ(MemberOf(s, "s01")->lastLeave.toString(QStringLiteral("HH:mm")).toStdString(), "09:40");
    EXPECT_EQ(s.NameOf(QStringLiteral("s01")).toStdString(), "张伟");
    EXPECT_EQ(s.NameOf(QStringLiteral("s02")).toStdString(), "s02") << "no name came: the ID stands";

    // The sizes are asserted before indexing, because an index past the end of a vector is
    // undefined behaviour and not a test failure.
    ASSERT_EQ(s.rollCalls.size(), 2u);
    EXPECT_TRUE(s.rollCalls[0].bOk);
    EXPECT_EQ(s.rollCalls[0].nAnswers, 2);
    // Who was present comes from the joins and leaves up to 09:00:20, not from the two answers:
    // all three students were in.
    EXPECT_EQ(s.rollCalls[0].presentIds.size(), 3u);
    // Done and ok are separate: a result event did arrive for the second roll call, and it
    // reported a failure.
    EXPECT_TRUE(s.rollCalls[1].bDone);
    EXPECT_FALSE(s.rollCalls[1].bOk);
    EXPECT_EQ(s.rollCalls[1].presentIds.size(), 2u) << "s02 was out at the second roll call";
    ASSERT_EQ(s.homework.size(), 1u);
    EXPECT_TRUE(s.homework[0].bHasStats);
    EXPECT_EQ(s.homework[0].nRight, 2);
    EXPECT_EQ(s.homework[0].nWrong, 1);

    // Reads the folder again by itself, independently of s, and writes both the page and the
    // attendance sheet, so it has to run before either file is read below.
    const ReportResult r = RenderLessonReport(tmp.path());
    ASSERT_TRUE(r.bOk) << r.szError.toStdString();
    EXPECT_EQ(Mode(r.szHtmlPath), 0600u);
    const QString html = QString::fromUtf8(ReadAll(r.szHtmlPath));
    // 2/3 is the first roll call's answers out of those expected, and the failure text belongs to
    // the second. The four cells are the question's members, right, wrong and the rest: 4, 2, 1
    // and 4 - 2 - 1 = 1. The escaped tags show that course and name arrive as text.
    for (const char* text : {"2/3", "获取结果失败", "下列哪个数是质数？", "<td class=\"n\">4</td><td class=\"n\">2</td>"
                             "<td class=\"n\">1</td><td class=\"n\">1</td>",
                             "张伟", "Good morning", "data:image/jpeg;base64,", "href=\"picture-1-7.png\"",
                             "&lt;b&gt;物理&lt;/b&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;", "44.9"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << text;
    // The escaped forms start with &lt; and do not match these. The first needle also means that
    // the page may have no script element of its own.
    for (const char* text : {"<script", "<img src=x", "<b>物理"})
        EXPECT_FALSE(html.contains(QString::fromUtf8(text))) << text;

    const QByteArray csvBytes = ReadAll(tmp.filePath(QLatin1String(kAttendanceFile)));
    // The three bytes are the UTF-8 byte-order mark, by which a spreadsheet recognises the
    // encoding and shows the Chinese text correctly. The quote after them opens the first heading.
    EXPECT_TRUE(csvBytes.startsWith("\xEF\xBB\xBF\"")) << "no byte-order mark";
    const QString csv = QString::fromUtf8(csvBytes.mid(3));
    // Rows end in CR LF. The empty part after the last one is skipped, which leaves the heading
    // and three students.
    const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("\"学生ID\",\"姓名\"")));
    // The sheet grows by one column per roll call, after the fixed ones.
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("\"第1次点名时在场\",\"第2次点名时在场\"")));
    // After the minutes come the counts of chats, emoticons, flowers and pictures, then presence
    // at each roll call. s01 chatted once and was in at both.
    EXPECT_EQ(rows[1].toStdString(),
              "\"s01\",\"张伟\",\"2026-12-18 09:00:01\",\"2026-12-18 09:40:00\",\"40.0\",\"1\",\"0\",\"0\",\"0\",\"是\",\"是\"");
    // s02 was present at the end, so the leaving column says so instead of giving the earlier
    // leave at 09:10. The ID fills the name column, and the last two cells differ because the
    // second roll call fell into the absence.
    EXPECT_EQ(rows[2].toStdString(),
              "\"s02\",\"s02\",\"2026-12-18 09:00:01\",\"下课时在场\",\"25.0\",\"0\",\"0\",\"0\",\"1\",\"是\",\"否\"");
    // The apostrophe keeps the cell from being read as a formula and the inner quotes are doubled.
    // The tag stays as it is, since HTML escaping has no place in a CSV file.
    EXPECT_TRUE(rows[3].startsWith(QStringLiteral("\"../x<y>\",\"'=HYPERLINK(\"\"http://127.0.0.1/\"\")<script>")))
        << rows[3].toStdString();
}

// What a teacher looks for: who was away and how long (an absence of 8 s too), who took
// part, each outage as one line with its length, the emoticons as pictures, each
// question's right answer and the share right.
TEST_F(LessonReportTest, AReportWorthReading)
{
    // Question, assign and stats share the key "hw1", so the options and answer given at 09:00:10
    // can stand beside the figures of 09:30. The five live-link events form one outage, while the
    // course link is lost and has no "up" before the lesson ends.
    WriteLines(Segment(1),
               {Header(), Ev("09:00:00", "lesson", "\"course\":\"C\",\"teacherId\":\"t001\""),
                Ev("09:00:05", "join", "\"id\":\"s01\""), Ev("09:00:06", "join", "\"id\":\"s02\""),
                Ev("09:00:10", "question",
                   "\"hw\":\"hw1\",\"text\":\"质数？\",\"options\":[\"1\",\"3\",\"4\",\"7\"],\"answer\":[1,3]"),
                Ev("09:00:20", "chat", "\"id\":\"S01\",\"text\":\"hi\""),
                Ev("09:00:21", "chat", "\"id\":\"s01\",\"text\":\"again\""),
                Ev("09:00:22", "emoticon", "\"id\":\"s01\",\"emoticon\":8"),
                Ev("09:00:23", "emoticon", "\"id\":\"s02\",\"emoticon\":8"),
                Ev("09:00:24", "emoticon", "\"id\":\"s02\",\"emoticon\":99"),
                Ev("09:00:25", "flower", "\"id\":\"s02\",\"count\":3"),
                Ev("09:01:00", "assign", "\"hw\":\"hw1\",\"text\":\"质数？\",\"members\":2"),
                Ev("09:10:00", "leave", "\"id\":\"s01\""), Ev("09:10:08", "join", "\"id\":\"s01\""),
                Ev("09:25:56", "link", "\"link\":\"live\",\"phase\":\"lost\",\"attempt\":0"),
                Ev("09:25:57", "link", "\"link\":\"live\",\"phase\":\"reconnecting\",\"attempt\":1"),
                Ev("09:25:59", "link", "\"link\":\"live\",\"phase\":\"connecting\",\"attempt\":1"),
                Ev("09:26:00", "link", "\"link\":\"live\",\"phase\":\"reconnecting\",\"attempt\":2"),
                Ev("09:26:11", "link", "\"link\":\"live\",\"phase\":\"up\",\"attempt\":0"),
                Ev("09:30:00", "stats", "\"hw\":\"hw1\",\"members\":2,\"right\":1,\"wrong\":1"),
                Ev("09:40:00", "link", "\"link\":\"course\",\"phase\":\"lost\",\"attempt\":0"),
                Ev("09:45:00", "end")});
    const LessonSummary s = Summary();
    const LessonSummary::Member* s01 = MemberOf(s, "s01");
    ASSERT_NE(s01, nullptr);
    ASSERT_EQ(s01->stays.size(), 2u) << "the 8 s away split the stay";
    // One chat came from "S01" and one from "s01". Both count for the same member, who keeps the
    // spelling of the join.
    EXPECT_EQ(s01->nChats, 2) << "IDs are matched without case";
    EXPECT_EQ(s01->nEmoticons, 1);
    // Emoticon 99 counts although the page has no picture for it and shows its number as text.
    EXPECT_EQ(MemberOf(s, "s02")->nEmoticons, 2);
    // The flower event is a single one with a count of 3: the count is added, not the event.
    EXPECT_EQ(MemberOf(s, "s02")->nFlowers, 3);
    ASSERT_EQ(s.outages.size(), 2u);
    EXPECT_TRUE(s.outages[0].bBack);
    EXPECT_FALSE(s.outages[1].bBack) << "the course link never came back";

    // The page is formatted in memory here. The folder is passed because pictures and their
    // thumbnails are read from it.
    const CRecordDir folder = CRecordDir::OpenForReading(tmp.path());
    const QString html = QString::fromUtf8(FormatReportHtml(s, folder));
    // The live outage runs from 09:25:56 to 09:26:11, 15 s. The course outage is closed by the
    // lesson's end, 09:40 to 09:45, and marked as not recovered. Answers are counted from zero, so
    // [1,3] gives the options B and D. One right of two members is 50%.
    for (const char* text : {"<span class=\"stay\">09:00:05–09:10:00</span>、<span class=\"stay\">09:10:08–下课</span>", "class=\"gap\"", "离开 8 s",
                             "视频中断 15 s (09:25:56–09:26:11)", "课堂中断 5 min 0 s (09:40:00–09:45:00)，未恢复",
                             "class=\"emo e8\"", ".e8{background-image:url(data:image/gif;base64,", "[表情 99]",
                             "B. 3、D. 7", "1/2 (50%)", "送花 ×3", "下课时在场"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << text;
    // Emoticon 8 was sent twice, but its picture sits in one style rule that both places use
    // through the class, so the page does not grow with each use.
    EXPECT_EQ(html.count(QStringLiteral("background-image:url(data:image/gif")), 1) << "each emoticon's picture once";
    // This count relies on the lesson having its "end": a record cut off brings the same two
    // characters into the page with its own wording.
    EXPECT_EQ(html.count(QStringLiteral("中断")), 2) << "one line per outage, not per attempt";
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    // Pictures are embedded, so the page loads none from the network. Neither count can be
    // negative, so a sum of zero means that both are zero.
    EXPECT_EQ(html.count(QStringLiteral("src=\"http")) + html.count(QStringLiteral("url(http")), 0);

    // The sheet has the same counts.
    const QString csv = QString::fromUtf8(FormatAttendanceCsv(s).mid(3));
    const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("\"在场分钟\",\"讨论\",\"表情\",\"送花\",\"图片\"")));
    // No roll call was held, so the rows end with the counts themselves: chats, emoticons,
    // flowers, pictures.
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("\"2\",\"1\",\"0\",\"0\""))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral("\"0\",\"2\",\"3\",\"0\""))) << rows[2].toStdString();

    // Cut off by a kill: nobody is said to have stayed to a lesson's end.
    WriteLines(Segment(1), {Header(), Ev("09:00:00", "lesson", "\"course\":\"C\""), Ev("09:00:05", "join", "\"id\":\"s01\""),
                            Ev("09:20:00", "chat", "\"id\":\"s01\",\"text\":\"x\"")});
    // Segment(1) now holds a lesson without an "end", and s keeps the figures of the former one.
    // The last event, the chat at 09:20, is all that tells how far the record reached.
    const LessonSummary cut = Summary();
    const QString cutHtml = QString::fromUtf8(FormatReportHtml(cut, folder));
    EXPECT_FALSE(cutHtml.contains(QStringLiteral("下课时在场")));
    EXPECT_TRUE(cutHtml.contains(QStringLiteral("记录中断时在场")));
    EXPECT_TRUE(cutHtml.contains(QStringLiteral("09:00:05–记录中断</span>")));
    EXPECT_TRUE(FormatAttendanceCsv(cut).contains("记录中断时在场"));
}

// Every field is quoted, the empty one too. A leading =, +, -, @ or tab gets an apostrophe inside
// the quotes, even where the text is a plain number such as -2. Commas and line breaks need
// nothing beyond the quotes.
TEST(CsvField, FormulasAreDefusedAndQuotesDoubled)
{
    const struct {
        const char* in;
        const char* want;
    } cases[] = {{"plain", "\"plain\""},       {"=1+2", "\"'=1+2\""},   {"+cmd", "\"'+cmd\""},
                 {"-2", "\"'-2\""},            {"@SUM(A1)", "\"'@SUM(A1)\""}, {"\ttab", "\"'\ttab\""},
                 {"a\"b", "\"a\"\"b\""},      {"a,b\nc", "\"a,b\nc\""}, {"", "\"\""}};
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(QString::fromUtf8(c.in)).toStdString(), c.want) << c.in;
}

TEST_F(LessonReportTest, ARestartMidLessonContinuesTheLesson)
{
    // This segment stops without an "end" at its last event, 09:10:00, and the stays still open
    // are closed at that time.
    WriteLines(Segment(1), {Header(1), Ev("09:00:00", "lesson", "\"teacherId\":\"t001\",\"course\":\"C\""),
                            Ev("09:00:00", "list", "\"ids\":[\"s01\"]"), Ev("09:05:00", "join", "\"id\":\"s02\""),
                            Ev("09:10:00", "chat", "\"id\":\"s02\",\"text\":\"hi\"")});
    WriteLines(Segment(2), {Header(2), Ev("09:20:00", "lesson", "\"teacherId\":\"t001\",\"course\":\"C\""),
                            Ev("09:20:00", "list", "\"ids\":[\"t001\",\"s01\",\"s03\"]"),
                            // After the course link came back: s03 left while it was down.
                            Ev("09:25:00", "list", "\"ids\":[\"t001\",\"s01\"]"), Ev("09:30:00", "end")});
    // A list event replaces the whole picture of who is present: someone it omits has left by
    // then, and someone already present simply stays.
    const LessonSummary s = Summary();
    EXPECT_EQ(s.nSegments, 2);
    EXPECT_TRUE(s.bEnded);
    ASSERT_EQ(s.members.size(), 3u);
    // 09:00 to 09:10 in the first segment and 09:20 to 09:30 in the second make 10 + 10 = 20
    // minutes. Bridging the restart would give 30.
    EXPECT_EQ(FormatMinutes(MemberOf(s, "s01")->iPresentMs).toStdString(), "20.0") << "the gap is not counted";
    // From the list at 09:20 that names s03 to the one at 09:25 that no longer does.
    EXPECT_EQ(FormatMinutes(MemberOf(s, "s03")->iPresentMs).toStdString(), "5.0");
    EXPECT_FALSE(MemberOf(s, "s03")->bPresent);
    EXPECT_TRUE(MemberOf(s, "s01")->bPresent);
    EXPECT_EQ(FormatMinutes(MemberOf(s, "s02")->iPresentMs).toStdString(), "5.0");
    EXPECT_FALSE(MemberOf(s, "s02")->bPresent);
    // s02 is not in the second segment's list. The leave is dated to the first segment's last
    // event, not to 09:20, when the absence became known.
    EXPECT_EQ(MemberOf(s, "s02")->lastLeave.toString(QStringLiteral("HH:mm")).toStdString(), "09:10");
    // The page gives the number of restarts, one less than the number of segments: 2 - 1 = 1.
    ASSERT_TRUE(RenderLessonReport(tmp.path()).bOk);
    EXPECT_TRUE(QString::fromUtf8(ReadAll(tmp.filePath(QLatin1String(kReportFile))))
                    .contains(QStringLiteral("重新启动了 1 次")));
}

TEST_F(LessonReportTest, AJournalWithADamagedLineAndNoEndStillRenders)
{
    // The third line breaks off inside a string, as a half-written one would. The chat after it
    // shows that reading goes on at the next line.
    WriteLines(Segment(1), {Header(), Ev("09:00:00", "lesson", "\"course\":\"C\""), Ev("09:00:01", "join", "\"id\":\"s01\""),
                            "{\"t\":\"2026-12-18T09:00:02.000+08:00\",\"ev\":\"chat\",\"id\":\"s0",
                            Ev("09:00:03", "chat", "\"id\":\"s01\",\"text\":\"after the damage\"")});
    const ReportResult r = RenderLessonReport(tmp.path());
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.nDamagedLines, 1);
    // Lesson, join and the second chat. Neither the header nor the damaged line is counted as an
    // event.
    EXPECT_EQ(r.nEvents, 3);
    const QString html = QString::fromUtf8(ReadAll(r.szHtmlPath));
    EXPECT_TRUE(html.contains(QStringLiteral("after the damage")));
    EXPECT_TRUE(html.contains(QStringLiteral("1 行损坏")));
    EXPECT_TRUE(html.contains(QStringLiteral("控制台未正常结束")));
}

TEST_F(LessonReportTest, ALongChatKeepsItsOrderAndTakesTheStoredThumbnails)
{
    // Pictures: one with the thumbnail the console stored, one whose stored file is no
    // image, one without (a record from before thumbnails, or a kill in between).
    const QByteArray stored = PngOf(Qt::blue, {120, 90});
    for (int i = 1; i <= 3; ++i)
        WriteLines(tmp.filePath(QStringLiteral("picture-1-%1.png").arg(i)), {PngOf(Qt::red, {400, 300})});
    // Blue against the red pictures, so the stored thumbnail's bytes cannot be mistaken for one
    // made from the picture.
    WriteLines(tmp.filePath(QStringLiteral("picture-1-1.png.thumb")), {stored});
    WriteLines(tmp.filePath(QStringLiteral("picture-1-2.png.thumb")), {"<script>not an image</script>"});
    std::vector<QByteArray> lines{Header(), Ev("09:00:00", "lesson", "\"course\":\"C\"")};
    constexpr int kChats = 3000; // several runs of lines
    // Every line has the same time, 09:10:00, so the order on the page can come from nothing but
    // the order in the journal.
    for (int i = 0; i < kChats; ++i) {
        // The semicolon closes the number, so that a search for m1; does not stop at m10; or
        // m100;.
        lines.push_back(Ev("09:10:00", "chat", "\"id\":\"s01\",\"text\":\"m" + std::to_string(i) + ";\""));
        // True at i = 999, 1999 and 2999, which places pictures 1, 2 and 3 among the chat lines.
        if (i % 1000 == 999)
            lines.push_back(Ev("09:10:00", "picture", "\"id\":\"s01\",\"file\":\"picture-1-" + std::to_string(i / 1000 + 1) + ".png\""));
    }
    WriteLines(Segment(1), lines);

    const QString html = QString::fromUtf8(FormatReportHtml(Summary(), CRecordDir::OpenForReading(tmp.path())));
    // Each search starts where the last one matched. A line out of order is then not found,
    // indexOf gives -1 and the check fails, and the page is walked once instead of once per line.
    qsizetype at = 0;
    for (int i = 0; i < kChats; ++i) {
        const qsizetype next = html.indexOf(QStringLiteral(">m%1;<").arg(i), at);
        ASSERT_GT(next, at) << "chat line " << i;
        at = next;
    }
    EXPECT_TRUE(html.contains(QString::fromLatin1(stored.toBase64())));
    // All three pictures appear, whatever the state of their thumbnails.
    EXPECT_EQ(html.count(QStringLiteral("<img alt=")), 3);
    EXPECT_EQ(html.count(QStringLiteral("data:image/jpeg;base64,")), 2) << "made from the picture where none was stored";
    // In base64 these words would not be readable, so the JPEG count above is what shows that
    // picture 2 fell back to a thumbnail of its own.
    EXPECT_FALSE(html.contains(QStringLiteral("not an image")));
}

TEST_F(LessonReportTest, NoReportWithoutAJournal)
{
    // The file has a segment's name but no header, so a matching name alone does not make a
    // journal.
    WriteLines(Segment(1), {"not a journal"});
    const ReportResult r = RenderLessonReport(tmp.path());
    EXPECT_FALSE(r.bOk);
    EXPECT_FALSE(r.szError.isEmpty());
    // A failed render leaves no page behind that could pass for a report.
    EXPECT_FALSE(QFile::exists(tmp.filePath(QLatin1String(kReportFile))));
}

int main(int argc, char** argv)
{
    // Thumbnails decode and encode pictures through Qt's image plugins.
    QGuiApplication app(argc, argv);
    // Qt takes its own options out of argv first and gtest then takes its own. The application
    // object has to live until the tests have run.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
