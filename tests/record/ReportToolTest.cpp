// lumadesk-report as the office runs it: a journal (or its folder) in, report.html and
// attendance.csv beside it, exit 0; a missing or damaged journal gives 2 and says why.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include "tests/common/ChildProcess.h"
#include "tests/record/JournalFixture.h"

using namespace recordtest;

namespace {

struct ToolRun {
    int code = -1;
    std::string err;
};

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
        argv.push_back(nullptr);
        execv(LUMADESK_REPORT_BINARY, argv.data());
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
    WriteLines(journal, {Header(), Ev("09:00:00", "lesson", "\"course\":\"物理\""), "{damaged",
                         Ev("09:00:01", "chat", "\"id\":\"s01\",\"text\":\"老师好\"")});
    const ToolRun r = Report({journal.toStdString()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("1 damaged lines skipped"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadAll(tmp.filePath(QStringLiteral("report.html"))).contains("老师好"));
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("attendance.csv"))));
    // The folder works as well.
    QFile::remove(tmp.filePath(QStringLiteral("report.html")));
    EXPECT_EQ(Report({tmp.path().toStdString()}).code, 0);
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("report.html"))));
}

TEST(ReportTool, MissingOrDamagedJournalsExitWithTwo)
{
    QTemporaryDir tmp;
    const QString damaged = tmp.filePath(QStringLiteral("journal-1.jsonl"));
    WriteLines(damaged, {"PK\x03\x04 not a journal"});
    const QString other = tmp.filePath(QStringLiteral("notes.txt"));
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
    EXPECT_EQ(Report({}).code, 1);
    EXPECT_EQ(Report({"a", "b"}).code, 1);
}
