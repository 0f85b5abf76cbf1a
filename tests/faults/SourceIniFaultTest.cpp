// Source.ini under the faults that hit a file on a teacher's desk: the console killed
// in the middle of a save, and a file damaged by hand or by another program. A save
// must leave the old file or the new one, never a broken one, and reading a damaged
// file must not hold up the start.
//
// The saving process is this program started again with --save-loop PATH: it appends
// addresses one after another until it is killed.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ui/SourceIni.h"

namespace {

std::string g_self; // this program, for the saving child

// The address of the n-th save: 10.<n / 250>.<n % 250 + 1>.7, all different.
QString NthAddr(int n)
{
    return QStringLiteral("10.%1.%2.7").arg(n / 250).arg(n % 250 + 1);
}

int SaveLoop(const char* szPath)
{
    CSourceIni ini(QString::fromLocal8Bit(szPath));
    // Tells the test that the saving begins: the kill is timed from here, whatever the
    // start of the program took (much longer under the sanitizers).
    const char go = 'g';
    if (write(STDOUT_FILENO, &go, 1) != 1)
        return 4;
    for (int n = ini.AddrNum();; ++n) {
        if (!ini.AppendAddr(NthAddr(n)))
            return 3;
    }
}

struct FileState
{
    bool bWhole = false; // the file parses and its keys agree with AddrNum
    int nNum = 0;
    QString why;
};

// Reads the file as text, not through the settings reader, so that a half-written file
// cannot pass for a whole one: one [Source] section, AddrNum=n and Addr01..Addr<n>, each
// holding the address of that save, every line complete.
FileState Inspect(const QString& szPath)
{
    FileState st;
    QFile f(szPath);
    if (!f.open(QIODevice::ReadOnly)) {
        st.why = QStringLiteral("cannot open");
        return st;
    }
    const QString text = QString::fromUtf8(f.readAll());
    if (!text.endsWith(QLatin1Char('\n'))) {
        st.why = QStringLiteral("last line incomplete");
        return st;
    }
    QMap<QString, QString> values;
    int sections = 0;
    for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("[Source]")) {
            ++sections;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            st.why = QStringLiteral("bad line: ") + line;
            return st;
        }
        values.insert(line.left(eq), line.mid(eq + 1));
    }
    bool ok = false;
    st.nNum = values.value(QStringLiteral("AddrNum")).toInt(&ok);
    if (sections != 1 || !ok || values.size() != st.nNum + 1) {
        st.why =
            QStringLiteral("sections %1, AddrNum %2, %3 keys").arg(sections).arg(st.nNum).arg(values.size());
        return st;
    }
    for (int i = 1; i <= st.nNum; ++i) {
        int32_t nExpected = 0;
        SourceAddrToValue(NthAddr(i - 1).toStdString(), &nExpected);
        const QString key = QString::asprintf("Addr%02d", i);
        if (values.value(key) != QString::number(nExpected)) {
            st.why = key + QStringLiteral(" holds ") + values.value(key);
            return st;
        }
    }
    st.bWhole = true;
    return st;
}

// Starts the saving child and returns once it has begun saving (-1 on failure).
pid_t StartSaver(const QString& szPath)
{
    const std::string path = szPath.toStdString();
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(g_self.c_str(), g_self.c_str(), "--save-loop", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char go = 0;
    const bool bBegun = pid > 0 && read(fds[0], &go, 1) == 1;
    close(fds[0]);
    if (pid > 0 && !bBegun) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

TEST(SourceIniFaultTest, AKillDuringASaveLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Source.ini"));
    std::mt19937 rng(20141201);
    std::uniform_int_distribution<int> delayUs(500, 20000);

    int nLast = 0;
    int nKills = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = StartSaver(path);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
        ++nKills;
        if (!QFile::exists(path))
            continue; // killed before its first save
        const FileState st = Inspect(path);
        ASSERT_TRUE(st.bWhole) << "after kill " << nKills << ": " << st.why.toStdString();
        // What was saved before stays saved.
        ASSERT_GE(st.nNum, nLast) << "after kill " << nKills;
        nLast = st.nNum;
    }
    EXPECT_GT(nLast, 0) << "no save ever completed: the kills came too early to test anything";

    // The console reads what survived, and its next save goes through at once, whatever
    // a killed save left beside the file.
    CSourceIni ini(path);
    EXPECT_EQ(ini.RememberedAddrs().size(), nLast);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(ini.AppendAddr(NthAddr(nLast)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(Inspect(path).bWhole);
    EXPECT_EQ(Inspect(path).nNum, nLast + 1);
}

// A save killed between creating the settings lock and writing its owner into it
// leaves an empty or half-written lock file; the next save must not wait for it.
TEST(SourceIniFaultTest, ALockLeftByAKilledSaveDoesNotHoldUpTheNextSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Source.ini"));
    CSourceIni ini(path);
    ASSERT_TRUE(ini.AppendAddr(QStringLiteral("127.0.0.1")));
    const QString lock = path + QStringLiteral(".lock");
    // Empty, and cut off in the owner's process id.
    for (const char* szOwner : {"", "4194"}) {
        {
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(szOwner);
        }
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(ini.SaveDefault(QStringLiteral("192.168.1.10")));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2))
            << "lock holding '" << szOwner << "'";
    }
    EXPECT_EQ(ini.DefaultAddr(), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(ini.RememberedAddrs(), QStringList{QStringLiteral("127.0.0.1")});
}

// Damaged counts and key numbers: read in a moment, and only the keys that exist.
TEST(SourceIniFaultTest, DamagedCountsReadAtOnce)
{
    struct Case
    {
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        {"[Source]\nAddrNum=2147483647\nAddr01=16777343\nAddr2147483647=167880896\n",
         {QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.10")}},
        {"[Source]\nAddrNum=2147483647\nAddr2147483646=16777343\n", {QStringLiteral("127.0.0.1")}},
        {"[Source]\nAddrNum=3\nAddr03=16777343\nAddr2147483647=167880896\nAddr1=5\n",
         {QStringLiteral("127.0.0.1")}},
        {"[Source]\nAddrNum=-5\nAddr01=16777343\n", {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int i = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("Source%1.ini").arg(i++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(CSourceIni(path).RememberedAddrs(), c.expected) << c.text;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.text;
    }
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--save-loop") == 0)
        return SaveLoop(argv[2]);
    g_self = argv[0];
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
