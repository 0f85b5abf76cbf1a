/*
 * Holds folders as open descriptors and makes, replaces, lists and removes entries through them,
 * so renaming the path later does not redirect the work. OpenRoot and OpenChild both pass through
 * CheckFolder, which decides from the opened descriptor rather than from the name alone. Names
 * given by callers are tested with IsPlainName before they reach a system call. Folder syncs, file
 * syncs and the replacing rename go through one process-wide table, g_ops. A CRecordDir owns its
 * descriptor and can be moved but not copied; on a closed one the file operations report failure
 * or an empty result.
 */
#include "record/RecordDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "record/RecordFiles.h"

namespace {

RecordFileOps RealOps()
{
    return {[](int fd) { return fsync(fd); },
            [](int dirFd, const char* from, const char* to) { return renameat(dirFd, from, dirFd, to); }};
}

// Shared by the whole process and not locked, so a swap while another thread syncs or renames
// would race.
RecordFileOps g_ops = RealOps();

QByteArray Native(const QString& szName)
{
    return QFile::encodeName(szName);
}

int OpenFolderAt(int dirFd, const char* szName)
{
    // O_NOFOLLOW makes the open fail when the last component is a link, O_DIRECTORY when it is not
    // a folder, and O_CLOEXEC keeps the descriptor out of programs started later.
    return openat(dirFd, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What stands under a name that should be a folder of ours; the descriptor when it is one.
int CheckFolder(int dirFd, const char* szName, CRecordDir::Refusal* pWhy)
{
    struct stat st
    {
    };
    // This first look exists to give a precise reason for a refusal. AT_SYMLINK_NOFOLLOW reports a
    // link as a link, not as whatever it points to.
    if (fstatat(dirFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *pWhy = errno == ENOENT ? CRecordDir::Refusal::Missing : CRecordDir::Refusal::Failed;
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        *pWhy = CRecordDir::Refusal::Link;
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        *pWhy = CRecordDir::Refusal::NotFolder;
        return -1;
    }
    // From here on a descriptor is open, so the refusals after it close it; on success it passes
    // to the caller.
    const int fd = OpenFolderAt(dirFd, szName);
    if (fd < 0) {
        *pWhy = errno == ELOOP ? CRecordDir::Refusal::Link : CRecordDir::Refusal::Failed;
        return -1;
    }
    // The descriptor's own status: the name may have been swapped since the look above.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *pWhy = CRecordDir::Refusal::Foreign;
        close(fd);
        return -1;
    }
    // The mask 07777 takes in the setuid, setgid and sticky bits too: 0755 and 02700 are both
    // reset, while a folder already at 0700 skips the call.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        *pWhy = CRecordDir::Refusal::Failed;
        close(fd);
        return -1;
    }
    *pWhy = CRecordDir::Refusal::None;
    return fd;
}

// mkdir's mode is cut by the umask: the bits are set afterwards, whatever it is.
bool MakeFolderAt(int dirFd, const char* szName)
{
    // EEXIST counts as success, since another process may have made the folder in the meantime.
    // The callers run CheckFolder afterwards, which judges whatever stands there.
    if (mkdirat(dirFd, szName, 0700) != 0)
        return errno == EEXIST;
    const int fd = OpenFolderAt(dirFd, szName);
    if (fd < 0)
        return false;
    const bool bOk = fchmod(fd, 0700) == 0;
    close(fd);
    // Syncs the parent, because the new folder's name is an entry of the parent.
    return bOk && g_ops.sync(dirFd) == 0;
}

// The missing folders of an absolute path, each made 0700 (those that exist are left
// as they are: ~/.local/share is not ours to change).
bool MakeParents(const QString& szPath)
{
    // Starts after the leading slash and grows the prefix by one component a round: "/a/b" tries
    // "/a", then "/a/b". For "/" no further slash is found, so the one round tests "/" itself.
    int from = 1;
    for (;;) {
        const int slash = szPath.indexOf(QLatin1Char('/'), from);
        const QByteArray prefix = Native(slash < 0 ? szPath : szPath.left(slash));
        struct stat st {};
        // stat follows links, so a parent that is a link to a folder is accepted.
        if (stat(prefix.constData(), &st) != 0) {
            if (mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
                return false;
            // The umask may have taken bits from mkdir's mode, and without the owner's write and
            // search bits the next level could not be made inside.
            chmod(prefix.constData(), 0700);
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        }
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

// Atomic, so threads replacing the same file at once still get different temporary names.
std::atomic<unsigned> g_tempCounter{0};

} // namespace

RecordFileOps& FileOps()
{
    return g_ops;
}

void ResetFileOps()
{
    g_ops = RealOps();
}

// Takes over fd; the destructor closes it.
CRecordDir::CRecordDir(int fd, QString szPath) : m_fd(fd), m_szPath(std::move(szPath)) {}

CRecordDir::~CRecordDir()
{
    if (m_fd >= 0)
        close(m_fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
CRecordDir::CRecordDir(CRecordDir&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_szPath(std::move(other.m_szPath))
{
}

CRecordDir& CRecordDir::operator=(CRecordDir&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_szPath = std::move(other.m_szPath);
    }
    return *this;
}

bool CRecordDir::IsPlainName(const QString& szName)
{
    // A NUL matters because the system calls take C strings: a name "a", NUL, "b" would reach them
    // as "a".
    return !szName.isEmpty() && !szName.contains(QLatin1Char('/')) && !szName.contains(QChar(0)) &&
           szName != QLatin1String(".") && szName != QLatin1String("..");
}

const char* CRecordDir::RefusalText(Refusal why)
{
    switch (why) {
    case Refusal::None:
        return "open";
    case Refusal::Missing:
        return "missing";
    case Refusal::Link:
        return "a symbolic link";
    case Refusal::NotFolder:
        return "not a folder";
    case Refusal::Foreign:
        return "another user's folder";
    case Refusal::Failed:
        break;
    }
    return "not usable";
}

CRecordDir CRecordDir::OpenRoot(const QString& szPath, bool bCreate, Refusal* pWhy)
{
    Refusal why = Refusal::Failed;
    // cleanPath resolves "." and ".." as text and drops a trailing slash, so the last component is
    // a real name: "/srv/x/../rec/" becomes "/srv/rec", split into parent "/srv" and name "rec".
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(szPath));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0, as in "/rec", means the parent is "/"; left(0) would give an empty path.
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QByteArray name = Native(path.mid(slash + 1));
    int fd = -1;
    // The parents may be links (a home on another disk); the root itself may not.
    if (bCreate && !MakeParents(parent)) {
        why = Refusal::Failed;
    } else if (const int parentFd = open(Native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
               parentFd >= 0) {
        if (name.isEmpty()) {
            fd = dup(parentFd); // the root is "/" itself
            why = fd >= 0 ? Refusal::None : Refusal::Failed;
        } else {
            fd = CheckFolder(parentFd, name.constData(), &why);
            // The second CheckFolder puts a folder just made here, or made first by another
            // process, through the same tests as an old one.
            if (fd < 0 && why == Refusal::Missing && bCreate && MakeFolderAt(parentFd, name.constData()))
                fd = CheckFolder(parentFd, name.constData(), &why);
        }
        close(parentFd);
    } else {
        why = errno == ENOENT ? Refusal::Missing : Refusal::Failed;
    }
    if (pWhy)
        *pWhy = why;
    return fd >= 0 ? CRecordDir(fd, path) : CRecordDir();
}

CRecordDir CRecordDir::OpenForReading(const QString& szPath, Refusal* pWhy)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(szPath));
    const int fd = open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (pWhy)
        *pWhy = fd >= 0            ? Refusal::None
                : errno == ENOENT  ? Refusal::Missing
                : errno == ELOOP   ? Refusal::Link
                : errno == ENOTDIR ? Refusal::NotFolder
                                   : Refusal::Failed;
    return fd >= 0 ? CRecordDir(fd, path) : CRecordDir();
}

CRecordDir CRecordDir::OpenChild(const QString& szName, bool bCreate, Refusal* pWhy) const
{
    Refusal why = Refusal::Failed;
    int fd = -1;
    // A closed parent or a name that is not plain skips the block and leaves the reason at Failed.
    if (IsOpen() && IsPlainName(szName)) {
        const QByteArray name = Native(szName);
        fd = CheckFolder(m_fd, name.constData(), &why);
        if (fd < 0 && why == Refusal::Missing && bCreate && MakeFolderAt(m_fd, name.constData()))
            fd = CheckFolder(m_fd, name.constData(), &why);
    }
    if (pWhy)
        *pWhy = why;
    return fd >= 0 ? CRecordDir(fd, FilePath(szName)) : CRecordDir();
}

QString CRecordDir::FilePath(const QString& szName) const
{
    // Under "/" the separator is already there; adding another would give "//name".
    return m_szPath == QLatin1String("/") ? m_szPath + szName : m_szPath + QLatin1Char('/') + szName;
}

int CRecordDir::CreateFile(const QString& szName, int flags) const
{
    if (!IsOpen() || !IsPlainName(szName))
        return -1;
    const int fd =
        openat(m_fd, Native(szName).constData(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // When the mode or the folder sync fails, the new file is removed again; left behind, it would
    // make O_EXCL refuse a retry under the same name.
    if (fchmod(fd, 0600) != 0 || g_ops.sync(m_fd) != 0) {
        close(fd);
        unlinkat(m_fd, Native(szName).constData(), 0);
        return -1;
    }
    return fd;
}

bool CRecordDir::WriteWhole(const QString& szName, const QByteArray& data) const
{
    if (!IsOpen() || !IsPlainName(szName))
        return false;
    const QByteArray target = Native(szName);
    // A dot name the readers never take for a record file; unique within the process.
    const QByteArray temp = QByteArray(".") + target + '.' + QByteArray::number(getpid()) + '.' +
                            QByteArray::number(g_tempCounter.fetch_add(1)) + ".tmp";
    const int fd = openat(m_fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The order carries the guarantee: the contents are synced before the rename, or a power cut
    // could leave the final name on a short or empty file.
    bool bOk = fchmod(fd, 0600) == 0;
    bOk = bOk && WriteAllTo(fd, data.constData(), static_cast<size_t>(data.size()));
    bOk = bOk && g_ops.sync(fd) == 0;
    // close stands first in the expression so that it runs even after a failed step, and its own
    // error counts as a failed write.
    bOk = close(fd) == 0 && bOk;
    // Until the rename succeeds the old file under the target name is untouched, so dropping the
    // temporary file undoes the attempt.
    if (!bOk || g_ops.rename(m_fd, temp.constData(), target.constData()) != 0) {
        unlinkat(m_fd, temp.constData(), 0);
        return false;
    }
    // A false result from here differs from the earlier ones: the new contents are already in
    // place, but the rename may not outlast a power cut.
    return g_ops.sync(m_fd) == 0;
}

int CRecordDir::OpenFile(const QString& szName, struct stat* pStat) const
{
    if (!IsOpen() || !IsPlainName(szName))
        return -1;
    // O_NONBLOCK: a FIFO planted under the name must not hang the open.
    const int fd = openat(m_fd, Native(szName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // The file is known to be regular by now, so O_NONBLOCK has done its work and the caller gets
    // an ordinary blocking descriptor.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (pStat)
        *pStat = st;
    return fd;
}

std::optional<QByteArray> CRecordDir::ReadSmallFile(const QString& szName, qint64 iMaxBytes) const
{
    struct stat st
    {
    };
    const int fd = OpenFile(szName, &st);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    if (st.st_size <= iMaxBytes) {
        QByteArray data;
        data.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        for (;;) {
            const ssize_t r = read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
            // Stops at the size fstat gave, so bytes appended since then are left out.
            if (got == data.size())
                break;
        }
        // A file that shrank after the fstat ends early; this cuts off the unfilled tail.
        data.resize(got);
        out = std::move(data);
    }
    close(fd);
    return out;
}

bool CRecordDir::StatEntry(const QString& szName, struct stat* pStat) const
{
    return IsOpen() && IsPlainName(szName) &&
           fstatat(m_fd, Native(szName).constData(), pStat, AT_SYMLINK_NOFOLLOW) == 0;
}

QStringList CRecordDir::Entries() const
{
    QStringList names;
    if (!IsOpen())
        return names;
    // A descriptor of its own: a shared one would share the reading position.
    const int fd = openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the DIR owns fd and closedir closes it; when fdopendir fails, fd is still ours to
    // close.
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return names;
    }
    while (const dirent* e = readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    closedir(dir);
    // readdir gives no useful order, and callers rely on a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

int CRecordDir::RemoveLeftTemporaries() const
{
    // WriteWhole's names: ".<name>.<pid>.<counter>.tmp".
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.(\\d+)\\.\\d+\\.tmp$"));
    int n = 0;
    for (const QString& name : Entries()) {
        const QRegularExpressionMatch m = temporary.match(name);
        if (!m.hasMatch())
            continue;
        // ".notes.json.4711.0.tmp" gives 4711. A number too large for toLongLong gives 0, which
        // the test for pid > 0 turns away; kill would take 0 or a negative number as a process
        // group.
        const pid_t pid = static_cast<pid_t>(m.captured(1).toLongLong());
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone means it is
        // gone; EPERM means it runs under another user, so the file stays. Our own pid is left out
        // because another thread may be in the middle of WriteWhole.
        const bool bWriterGone = pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
        struct stat st
        {
        };
        if (!bWriterGone || !StatEntry(name, &st) || !S_ISREG(st.st_mode))
            continue;
        if (unlinkat(m_fd, Native(name).constData(), 0) == 0)
            ++n;
    }
    return n;
}

bool CRecordDir::RemoveChild(const QString& szName) const
{
    CRecordDir child = OpenChild(szName, false);
    if (!child.IsOpen())
        return false;
    for (const QString& name : child.Entries()) {
        struct stat st
        {
        };
        if (!child.StatEntry(name, &st) || S_ISDIR(st.st_mode))
            return false;
        // Without AT_REMOVEDIR a link is removed itself and its target is left alone.
        if (unlinkat(child.Fd(), Native(name).constData(), 0) != 0)
            return false;
    }
    // Only an empty folder can be removed this way, so an entry added since the listing makes the
    // call fail. The sync makes the removal durable in the parent.
    return unlinkat(m_fd, Native(szName).constData(), AT_REMOVEDIR) == 0 && Sync();
}

bool CRecordDir::Sync() const
{
    return IsOpen() && g_ops.sync(m_fd) == 0;
}
