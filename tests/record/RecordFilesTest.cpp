// Names and modes of the record's files: a live ID never leads a path out of the
// records' folder, folders are 0700 and files 0600 whatever the umask.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>

#include "record/RecordFiles.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

TEST(RecordFiles, LiveIdsBecomeOneHarmlessPathComponent)
{
    const struct {
        QByteArray in;
        const char* want;
    } cases[] = {
        {"L20261218", "L20261218"},
        {"a-b_c", "a-b_c"},
        {"../../etc/passwd", "______etc_passwd"},
        {"..", "__"},
        {"/", "_"},
        {"a\\b", "a_b"},
        {"x\ny\x01\x7f", "x_y__"},
        {"课堂", "______"}, // six UTF-8 bytes
        {"", "lesson"},
    };
    for (const auto& c : cases) {
        const QString got = SanitiseLiveId(c.in);
        EXPECT_EQ(got.toStdString(), c.want) << c.in.toStdString();
        EXPECT_FALSE(got.contains(QLatin1Char('/')));
        EXPECT_FALSE(got.contains(QLatin1String("..")));
        EXPECT_EQ(QDir::cleanPath(QStringLiteral("/root/") + got), QStringLiteral("/root/") + got);
    }
}

TEST(RecordFiles, RootFollowsTheSettingThenXdgDataHome)
{
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(LessonRecordRoot("/srv/records/").toStdString(), "/srv/records");
    setenv("XDG_DATA_HOME", "/data/u", 1);
    EXPECT_EQ(LessonRecordRoot("").toStdString(), "/data/u/lumadesk/lessons");
    setenv("XDG_DATA_HOME", "relative/dir", 1); // ignored, as the XDG rules say
    EXPECT_EQ(LessonRecordRoot("").toStdString(), std::string(home) + "/.local/share/lumadesk/lessons");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(LessonRecordRoot("").toStdString(), std::string(home) + "/.local/share/lumadesk/lessons");
}

TEST(RecordFiles, FoldersArePrivateAndFilesWrittenWhole)
{
    QTemporaryDir tmp;
    const mode_t old = umask(0);
    const QString deep = tmp.filePath(QStringLiteral("a/b/c"));
    ASSERT_TRUE(MakePrivateDir(deep));
    EXPECT_EQ(Mode(tmp.filePath(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(Mode(deep), 0700u);
    const QString file = deep + QStringLiteral("/report.html");
    ASSERT_TRUE(WriteFileAtomically(file, "first"));
    ASSERT_TRUE(WriteFileAtomically(file, "second, longer"));
    umask(old);
    EXPECT_EQ(ReadAll(file), "second, longer");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(QDir(deep).entryList(QDir::Files).size(), 1) << "a temporary file was left behind";
    EXPECT_FALSE(WriteFileAtomically(tmp.filePath(QStringLiteral("missing/x")), "x"));
}

TEST(RecordFiles, SegmentsAreListedInNumberOrder)
{
    QTemporaryDir tmp;
    for (const char* name : {"journal-10.jsonl", "journal-2.jsonl", "journal-1.jsonl", "journal-0.jsonl",
                             "journal-x.jsonl", "journal-3.jsonl.bak", "report.html"})
        WriteLines(tmp.filePath(QLatin1String(name)), {"x"});
    QStringList names;
    for (const QString& p : JournalSegments(tmp.path()))
        names << QFileInfo(p).fileName();
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), "journal-1.jsonl journal-2.jsonl journal-10.jsonl");
}
