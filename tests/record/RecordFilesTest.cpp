// Names and modes of the record's files: a live ID never leads a path out of the
// records' folder and IDs that reduce alike stay apart, folders are 0700 and files 0600
// whatever the umask, and a link, a plain file or another user's folder under a
// record's name is never used.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

TEST(RecordFiles, LiveIdsBecomeOneHarmlessPathComponent)
{
    // Each byte other than an ASCII letter, a digit, - or _ becomes one underscore, so the length
    // in bytes is kept: "../../" gives six. An empty ID would leave no name at all and gets a
    // fixed word.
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
        // The folder name is built from the raw ID, so the name as a whole is checked too, not
        // just the reduced ID within it.
        const QString folder = LessonFolderName(QDate(2026, 12, 18), c.in, 2);
        EXPECT_TRUE(CRecordDir::IsPlainName(folder)) << folder.toStdString();
        EXPECT_FALSE(folder.contains(QLatin1String("..")));
        // The date can be read back from the front of the name, whatever underscores the ID brings
        // after it.
        EXPECT_EQ(LessonFolderDate(folder), QDate(2026, 12, 18));
    }
}

TEST(RecordFiles, IdsThatReduceAlikeGetFoldersApart)
{
    const QDate day(2026, 12, 18);
    QStringList names;
    // All four IDs reduce to L1_2, so the folder name has to carry something more that depends on
    // the raw ID. Four IDs with two lessons each, and the one added below, make nine names.
    for (const QByteArray id : {"L1.2", "L1/2", "L1_2", "L1 2"})
        for (int n = 1; n <= 2; ++n)
            names << LessonFolderName(day, id, n);
    names << LessonFolderName(day, "L1", 2); // the second lesson of "L1" is no lesson "L1_2"
    QStringList unique = names;
    unique.removeDuplicates();
    EXPECT_EQ(unique.size(), names.size()) << names.join(QLatin1Char(' ')).toStdString();
    // The distinguishing part has to come from the ID itself: anything random or taken from the
    // clock would give another folder at the next call.
    EXPECT_EQ(LessonFolderName(day, "L1.2", 1), LessonFolderName(day, "L1.2", 1)) << "the same ID, the same folder";
    // Date and reduced ID stay readable in front. The hyphen sets off the part that tells similar
    // IDs apart.
    EXPECT_TRUE(LessonFolderName(day, "L20261218", 1).startsWith(QLatin1String("2026-12-18_L20261218-")));
}

// An absolute setting is used without its trailing slash and a relative one is resolved against
// the current directory. An empty one falls through to XDG_DATA_HOME and then to the home
// directory.
TEST(RecordFiles, RootIsAbsoluteAndFollowsTheSettingThenXdgDataHome)
{
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(LessonRecordRoot("/srv/records/").toStdString(), "/srv/records");
    EXPECT_EQ(LessonRecordRoot("rel/records").toStdString(), QDir::current().filePath("rel/records").toStdString());
    setenv("XDG_DATA_HOME", "/data/u", 1);
    EXPECT_EQ(LessonRecordRoot("").toStdString(), "/data/u/lumadesk/lessons");
    setenv("XDG_DATA_HOME", "relative/dir", 1); // ignored, as the XDG rules say
    EXPECT_EQ(LessonRecordRoot("").toStdString(), std::string(home) + "/.local/share/lumadesk/lessons");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(LessonRecordRoot("").toStdString(), std::string(home) + "/.local/share/lumadesk/lessons");
}

TEST(RecordFiles, FoldersArePrivateAndFilesWrittenWholeWhateverTheUmask)
{
    QTemporaryDir tmp;
    // The two extremes: 0000 takes no bits away and 0777 takes all of them. Modes passed to mkdir
    // or open alone would come out as 0000 under the second, so the expected ones must be set
    // explicitly.
    for (const mode_t mask : {0000, 0777}) {
        const mode_t old = umask(mask);
        // The mask is printed in decimal, so the two rounds work under a0 and a511 and do not
        // meet.
        const QString rootPath = tmp.filePath(QStringLiteral("a%1/b/c").arg(mask));
        const CRecordDir root = CRecordDir::OpenRoot(rootPath, true);
        ASSERT_TRUE(root.IsOpen());
        const CRecordDir lesson = root.OpenChild(QStringLiteral("lesson"), true);
        ASSERT_TRUE(lesson.IsOpen());
        ASSERT_TRUE(lesson.WriteWhole(QStringLiteral("report.html"), "first"));
        // The second write replaces the first as a whole; the content is compared further down.
        ASSERT_TRUE(lesson.WriteWhole(QStringLiteral("report.html"), "second, longer"));
        const int fd = lesson.CreateFile(QStringLiteral("journal-1.jsonl"), O_WRONLY);
        EXPECT_GE(fd, 0);
        // The descriptor belongs to the caller, who has to close it.
        close(fd);
        EXPECT_LT(lesson.CreateFile(QStringLiteral("journal-1.jsonl"), O_WRONLY), 0) << "never opened twice";
        // The umask belongs to the whole process, so it is put back before the next round and the
        // tests that follow.
        umask(old);
        EXPECT_EQ(Mode(tmp.filePath(QStringLiteral("a%1").arg(mask))), 0700u) << "a parent made for the root";
        EXPECT_EQ(Mode(rootPath), 0700u);
        EXPECT_EQ(Mode(lesson.Path()), 0700u);
        EXPECT_EQ(ReadAll(lesson.FilePath(QStringLiteral("report.html"))), "second, longer");
        EXPECT_EQ(Mode(lesson.FilePath(QStringLiteral("report.html"))), 0600u);
        EXPECT_EQ(Mode(lesson.FilePath(QStringLiteral("journal-1.jsonl"))), 0600u);
        // The whole listing is compared, so any stray name shows, not just an expected one.
        EXPECT_EQ(lesson.Entries().join(QLatin1Char(' ')).toStdString(), "journal-1.jsonl report.html")
            << "a temporary file was left behind";
        // Names that are empty, stand for a folder or contain a slash are refused, so a write
        // cannot leave the lesson's folder.
        for (const char* bad : {"", "..", ".", "x/y", "../report.html"})
            EXPECT_FALSE(lesson.WriteWhole(QLatin1String(bad), "x")) << bad;
    }
}

// Under a record's name: what someone else put there is never written through, never
// read as ours; an own folder with looser bits is taken back to 0700.
TEST(RecordFiles, PlantedThingsUnderARecordsNameAreRefused)
{
    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    WriteLines(outside + QStringLiteral("/report.html"), {"theirs"});
    const CRecordDir root = CRecordDir::OpenRoot(tmp.filePath(QStringLiteral("root")), true);
    ASSERT_TRUE(root.IsOpen());
    const QString loose = root.FilePath(QStringLiteral("loose"));
    ASSERT_EQ(mkdir(QFile::encodeName(loose).constData(), 0777), 0);
    // The umask trims the mode given to mkdir, so chmod is needed to make the folder really open
    // to everyone.
    chmod(QFile::encodeName(loose).constData(), 0777);
    // The target is an ordinary folder of our own. What is refused is the link itself.
    ASSERT_TRUE(QFile::link(outside, root.FilePath(QStringLiteral("link"))));
    WriteLines(root.FilePath(QStringLiteral("file")), {"x"});
    const struct {
        const char* name;
        CRecordDir::Refusal why;
    } cases[] = {
        {"loose", CRecordDir::Refusal::None},
        {"link", CRecordDir::Refusal::Link},
        {"file", CRecordDir::Refusal::NotFolder},
        {"..", CRecordDir::Refusal::Failed},
    };
    for (const auto& c : cases) {
        // Starts as a failure, so None for the loose folder shows that OpenChild sets the reason
        // on success as well.
        CRecordDir::Refusal why = CRecordDir::Refusal::Failed;
        const CRecordDir child = root.OpenChild(QLatin1String(c.name), true, &why);
        // Compared as int so that gtest can print the values when they differ.
        EXPECT_EQ(int(why), int(c.why)) << c.name;
        EXPECT_EQ(child.IsOpen(), c.why == CRecordDir::Refusal::None) << c.name;
    }
    // Opening the folder tightened it: 0777 went back to 0700.
    EXPECT_EQ(Mode(loose), 0700u);
    // A link as a file: replaced, never written through; never read.
    const CRecordDir lesson = root.OpenChild(QStringLiteral("loose"), false);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/report.html"), lesson.FilePath(QStringLiteral("report.html"))));
    // This target is readable by every user, so the refusal below comes from its being a link and
    // not from permissions.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), lesson.FilePath(QStringLiteral("picture-1-2.png"))));
    EXPECT_FALSE(lesson.ReadSmallFile(QStringLiteral("picture-1-2.png"), 1 << 20).has_value());
    EXPECT_FALSE(lesson.ReadSmallFile(QStringLiteral("../outside/report.html"), 1 << 20).has_value());
    // An exclusive create fails on any existing name, a link included, and does not follow it.
    EXPECT_LT(lesson.CreateFile(QStringLiteral("report.html"), O_WRONLY), 0);
    // WriteWhole puts a new file in the place of the name, so the link goes and its target is left
    // alone.
    EXPECT_TRUE(lesson.WriteWhole(QStringLiteral("report.html"), "ours"));
    // The line break was added by WriteLines when the file was set up, so this is the untouched
    // content.
    EXPECT_EQ(ReadAll(outside + QStringLiteral("/report.html")), "theirs\n");
    EXPECT_EQ(ReadAll(lesson.FilePath(QStringLiteral("report.html"))), "ours");

    // A loose root of our own is taken back; a link as the root is refused.
    const QString looseRoot = tmp.filePath(QStringLiteral("looseRoot"));
    ASSERT_EQ(mkdir(QFile::encodeName(looseRoot).constData(), 0777), 0);
    chmod(QFile::encodeName(looseRoot).constData(), 0777);
    EXPECT_TRUE(CRecordDir::OpenRoot(looseRoot, true).IsOpen());
    EXPECT_EQ(Mode(looseRoot), 0700u);
    // Set to None first, so that the Link expected below can only come from OpenRoot.
    CRecordDir::Refusal why = CRecordDir::Refusal::None;
    EXPECT_FALSE(CRecordDir::OpenRoot(root.FilePath(QStringLiteral("link")), true, &why).IsOpen());
    EXPECT_EQ(int(why), int(CRecordDir::Refusal::Link));

    // Giving a folder to another user takes root's rights, so this part is skipped for everyone
    // else.
    if (geteuid() == 0) {
        const QString foreign = root.FilePath(QStringLiteral("foreign"));
        ASSERT_EQ(mkdir(QFile::encodeName(foreign).constData(), 0700), 0);
        ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(root.OpenChild(QStringLiteral("foreign"), true, &why).IsOpen());
        EXPECT_EQ(int(why), int(CRecordDir::Refusal::Foreign));
    }
}

TEST(RecordFiles, TemporariesOfAKilledWriterAreRemoved)
{
    QTemporaryDir tmp;
    const CRecordDir folder = CRecordDir::OpenForReading(tmp.path());
    // A process that has ended, as a killed console has.
    const pid_t gone = fork();
    // _exit ends the child at once, without running exit handlers or flushing the output buffers
    // it shares a copy of with the test.
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    // Until it is waited for, an ended child keeps its process ID and would still look alive.
    waitpid(gone, nullptr, 0);
    // The first number after the file's name is the writer's process ID, which decides whether the
    // file is a leftover.
    const QString dead = QStringLiteral(".picture-1-5.png.thumb.%1.7.tmp").arg(gone);
    const QString mine = QStringLiteral(".report.html.%1.2.tmp").arg(getpid());
    // The parent process is still running, so this stands for another live writer whose file must
    // not vanish under it.
    const QString running = QStringLiteral(".report.html.%1.2.tmp").arg(getppid());
    for (const QString& name : {dead, mine, running, QStringLiteral("picture-1-5.png"), QStringLiteral(".notes")})
        WriteLines(tmp.filePath(name), {"x"});
    // A folder with a dead writer's name: the count of one below shows that it is not taken for a
    // leftover file.
    QDir().mkdir(tmp.filePath(QStringLiteral(".dir.%1.1.tmp").arg(gone)));

    // One is the dead writer's file. Files of live writers, ordinary files and dot files without
    // the pattern stay.
    EXPECT_EQ(folder.RemoveLeftTemporaries(), 1);
    EXPECT_FALSE(QFile::exists(tmp.filePath(dead)));
    for (const QString& kept : {mine, running, QStringLiteral("picture-1-5.png"), QStringLiteral(".notes")})
        EXPECT_TRUE(QFile::exists(tmp.filePath(kept))) << kept.toStdString();
}

TEST(RecordFiles, SegmentsAreListedInNumberOrder)
{
    QTemporaryDir tmp;
    // Sorted as text, journal-10 would come before journal-2. Numbering starts at 1, so 0 is left
    // out, as are a name without a number and one with a further ending.
    for (const char* name : {"journal-10.jsonl", "journal-2.jsonl", "journal-1.jsonl", "journal-0.jsonl",
                             "journal-x.jsonl", "journal-3.jsonl.bak", "report.html"})
        WriteLines(tmp.filePath(QLatin1String(name)), {"x"});
    const CRecordDir folder = CRecordDir::OpenForReading(tmp.path());
    EXPECT_EQ(JournalSegments(folder).join(QLatin1Char(' ')).toStdString(),
              "journal-1.jsonl journal-2.jsonl journal-10.jsonl");
}
