// The lesson report and the attendance sheet in English: with the English catalogue
// installed (Language=en) the report's own words are English and none of its Chinese
// is left; what the peers sent stays as it came.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/Translation.h"
#include "record/LessonReport.h"
#include "record/RecordFiles.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

namespace {

// Chinese script and the full-width punctuation that goes with it.
const QRegularExpression kChinese(QStringLiteral("[\\p{Han}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"));

// The first Chinese character of a text with the words around it, empty for none.
QString ChineseIn(const QString& text)
{
    const QRegularExpressionMatch m = kChinese.match(text);
    return m.hasMatch() ? text.mid(std::max<qsizetype>(0, m.capturedStart() - 60), 120) : QString();
}

// A lesson with every part of the report: stays and an absence, chat, an emoticon and
// flowers, a muted student, two roll calls, a question with its results, a notice, an
// outage and a restart. All names and texts are Latin but one student's chat line.
const char kPeerChat[] = "老师好，今天讲什么？";

} // namespace

TEST(ReportLanguage, TheEnglishReportHasNoChineseOfItsOwn)
{
    ASSERT_EQ(InstallTranslations(QStringLiteral("en")).toStdString(), "en");
    ASSERT_EQ(QCoreApplication::translate("LessonReport", "出勤").toStdString(), "Attendance")
        << "the English catalogue did not load from " << TranslationsDir().toStdString();

    QTemporaryDir tmp;
    WriteLines(tmp.filePath(SegmentFileName(1)),
               {Header(1), Ev("09:00:00", "lesson",
                              "\"course\":\"Physics\",\"teacher\":\"Ms Wang\",\"teacherId\":\"t001\",\"liveId\":\"L1\","
                              "\"start\":\"09:00\",\"stop\":\"09:45\""),
                Ev("09:00:01", "list", "\"ids\":[\"t001\",\"s01\",\"s02\"]"),
                Ev("09:00:02", "name", "\"id\":\"s01\",\"name\":\"Alice\""),
                Ev("09:00:02", "name", "\"id\":\"s02\",\"name\":\"Bob\""),
                Ev("09:00:05", "question",
                   "\"hw\":\"hw1\",\"text\":\"Which is prime?\",\"options\":[\"1\",\"3\",\"4\",\"8\"],\"answer\":[1]"),
                Ev("09:00:10", "chat", std::string("\"id\":\"s01\",\"text\":\"") + kPeerChat + "\""),
                Ev("09:00:12", "chat", "\"teacher\":true,\"text\":\"Good morning\""),
                Ev("09:00:13", "emoticon", "\"id\":\"s01\",\"emoticon\":3"),
                Ev("09:00:14", "flower", "\"id\":\"s02\",\"count\":2"),
                Ev("09:00:20", "rollCall", "\"namedId\":1000,\"number\":1,\"expected\":2"),
                Ev("09:05:00", "rollCallResult", "\"namedId\":1000,\"number\":1,\"ok\":true,\"answers\":2,\"expected\":2"),
                Ev("09:06:00", "rollCall", "\"namedId\":1001,\"number\":2,\"expected\":2"),
                Ev("09:07:00", "rollCallResult", "\"namedId\":1001,\"number\":2,\"ok\":false,\"answers\":0,\"expected\":2"),
                Ev("09:10:00", "leave", "\"id\":\"s02\""), Ev("09:10:08", "join", "\"id\":\"s02\""),
                Ev("09:20:00", "assign", "\"hw\":\"hw1\",\"text\":\"Which is prime?\",\"members\":2"),
                Ev("09:25:00", "stats", "\"hw\":\"hw1\",\"members\":2,\"right\":1,\"wrong\":1"),
                Ev("09:25:56", "link", "\"link\":\"live\",\"phase\":\"lost\",\"attempt\":0"),
                Ev("09:26:11", "link", "\"link\":\"live\",\"phase\":\"up\",\"attempt\":0")});
    WriteLines(tmp.filePath(SegmentFileName(2)),
               {Header(2), Ev("09:30:00", "lesson", "\"course\":\"Physics\",\"teacherId\":\"t001\""),
                Ev("09:30:00", "list", "\"ids\":[\"t001\",\"s01\",\"s02\"]"),
                Ev("09:40:00", "link", "\"link\":\"course\",\"phase\":\"lost\",\"attempt\":0"),
                Ev("09:45:00", "end")});

    const ReportResult r = RenderLessonReport(tmp.path());
    ASSERT_TRUE(r.bOk) << r.szError.toStdString();
    QString html = QString::fromUtf8(ReadAll(r.szHtmlPath));
    for (const char* text : {"<html lang=\"en\">", "Attendance", "Roll calls", "Homework", "present at the end",
                             "away 8 s", "Live video lost for 15 s (09:25:56–09:26:11)", "not back", "flowers ×2",
                             "getting the result failed", "The console was restarted 1 times", "Good morning"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << text;
    ASSERT_EQ(html.count(QString::fromUtf8(kPeerChat)), 1) << "the student's words stay as sent";
    html.remove(QString::fromUtf8(kPeerChat));
    EXPECT_EQ(ChineseIn(html).toStdString(), "");

    const QString csv = QString::fromUtf8(ReadAll(tmp.filePath(QLatin1String(kAttendanceFile))).mid(3));
    const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("\"Student ID\",\"Name\",\"First joined\""))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("\"Present at roll call 1\",\"Present at roll call 2\""))) << rows[0].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("\"s02\",\"Bob\""))) << rows[2].toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral("\"present at the end\""))) << rows[2].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral("\"yes\",\"yes\""))) << rows[2].toStdString();
    EXPECT_EQ(ChineseIn(csv).toStdString(), "");
}

int main(int argc, char** argv)
{
    // Thumbnails decode and encode pictures through Qt's image plugins.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
