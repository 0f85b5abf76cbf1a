// lumadesk-report as the office runs it: a journal (or its folder) in, report.html and
// attendance.csv beside it, exit 0; a missing or damaged journal gives 2 and says why.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/common/ChildProcess.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

namespace {

// Runs the report program as a separate process and judges it by its exit code, its stderr text
// and the files it leaves. Report starts the program and hands back a ToolRun; the tests build
// journals in temporary folders, pass paths to Report and then look in those same folders for
// report.html and attendance.csv. A run therefore has to end before its output is examined, which
// Report ensures by waiting for the child.
struct ToolRun {
    int code = -1;
    std::string err;
};

// The child's stderr goes to a file, not a pipe, so a long message cannot fill a buffer and block
// the child while the parent waits. The file lives in a folder that goes when this function
// returns, hence the text is copied into the result first.
ToolRun Report(const std::vector<std::string>& args)
{
    QTemporaryDir out;
    const std::string errPath = out.filePath(QStringLiteral("stderr")).toStdString();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(LUMADESK_REPORT_BINARY)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(LUMADESK_REPORT_BINARY, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers inherited from the test
        // process, and 127 differs from the 0, 1 and 2 the tests expect.
        _exit(127);
    }
    ToolRun r;
    r.code = testkit::WaitExit(pid, std::chrono::seconds(20));
    r.err = ReadAll(QString::fromStdString(errPath)).toStdString();
    return r;
}

} // namespace

TEST(ReportTool, RendersAJournalAndCountsDamagedLines)
{
    QTemporaryDir tmp;
    const QString journal = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    // The third line is the one damaged line; the chat after it must still reach the report.
    WriteLines(journal, {Header(), Ev("09:00:00", "lesson", "\"course\":\"物理\""), "{damaged",
                         Ev("09:00:01", "chat", "\"id\":\"s01\",\"text\":\"老师好\"")});
    const ToolRun r = Report({journal.toStdString()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("1 damaged lines skipped"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadAll(tmp.filePath(QStringLiteral("report.html"))).contains("老师好"));
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("attendance.csv"))));
    // The folder works as well.
    QFile::remove(tmp.filePath(QStringLiteral("report.html")));
    // The first run's report was removed, so the one found next must come from this run.
    EXPECT_EQ(Report({tmp.path().toStdString()}).code, 0);
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("report.html"))));
}

TEST(ReportTool, MissingOrDamagedJournalsExitWithTwo)
{
    QTemporaryDir tmp;
    const QString damaged = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    WriteLines(damaged, {"PK\x03\x04 not a journal"});
    const QString other = tmp.filePath(QStringLiteral("notes.txt"));
    // The reverse of the file above: a good header under a name that is not a journal's.
    WriteLines(other, {Header()});
    const struct {
        std::string arg;
        const char* says;
    } cases[] = {
        {tmp.filePath(QStringLiteral("journal-9.jsonl")).toStdString(), "no such journal"},
        {damaged.toStdString(), "not a lesson journal"},
        {other.toStdString(), "not a journal"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Report({c.arg});
        EXPECT_EQ(r.code, 2) << c.arg;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("report.html"))));
    // Wrong usage gives 1, apart from the 2 of an unusable journal; with two arguments the paths
    // need not exist.
    EXPECT_EQ(Report({}).code, 1);
    EXPECT_EQ(Report({"a", "b"}).code, 1);
    EXPECT_EQ(Report({"--help"}).code, 0);

    // Only a newer version hears of versions.
    WriteLines(damaged, {Header(1, 3)});
    const ToolRun newer = Report({damaged.toStdString()});
    EXPECT_EQ(newer.code, 2);
    EXPECT_NE(newer.err.find("version 3, newer than this program reads (1)"), std::string::npos) << newer.err;
}

// A journal that names pictures outside its folder, devices and huge files: the report
// is made at once and shows none of them.
TEST(ReportTool, PicturesComeOnlyFromTheLessonsFolder)
{
    QTemporaryDir tmp;
    const QString lesson = tmp.filePath(QStringLiteral("lesson"));
    QDir().mkpath(lesson);
    QImage outside(50, 50, QImage::Format_RGB32);
    outside.fill(Qt::green);
    ASSERT_TRUE(outside.save(tmp.filePath(QStringLiteral("outside.png"))));
    // The name stays inside the folder; only following the link shows that the picture lies
    // outside.
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("outside.png")), lesson + QStringLiteral("/link.png")));
    // Opening a FIFO to read normally blocks until a writer comes, and none does here.
    ASSERT_EQ(mkfifo(QFile::encodeName(lesson + QStringLiteral("/fifo.png")).constData(), 0600), 0);
    {
        QFile big(lesson + QStringLiteral("/big.png"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 64 << 20 is 67,108,864 bytes, set as the length without writing any content.
        ASSERT_TRUE(big.resize(64LL << 20));
    }
    std::vector<QByteArray> lines = {Header(), Ev("09:00:00", "lesson", "\"course\":\"物理\"")};
    for (const char* file : {"/dev/zero", "/etc/passwd", "../outside.png", "link.png", "fifo.png", "big.png", "", ".",
                             "/proc/self/environ"})
        lines.push_back(Ev("09:00:01", "picture", std::string("\"id\":\"s01\",\"file\":\"") + file + "\""));
    const QString journal = lesson + QStringLiteral("/journal-1.jsonl");
    WriteLines(journal, lines);
    const auto started = std::chrono::steady_clock::now();
    const ToolRun r = Report({journal.toStdString()});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(r.code, 0) << r.err;
    const QByteArray html = ReadAll(lesson + QStringLiteral("/report.html"));
    // One placeholder for each of the nine names above, so a refused picture still shows in its
    // place.
    EXPECT_EQ(html.count("[图片无法显示]"), 9);
    EXPECT_FALSE(html.contains("data:image/jpeg")) << "a picture from outside the folder";
}
