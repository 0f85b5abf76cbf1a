#pragma once
// One folder of the lesson record held open as a descriptor. Every file of the record
// is made, read, renamed and removed through it by a plain name, so no symbolic link is
// ever followed and nothing reaches outside the folder: files are created exclusively
// (0600), replaced whole through a temporary file and renameat(), and the folder is
// synced after each create and rename, so what it names survives a power cut.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/stat.h>

// The two calls that make the record durable, replaceable by tests that stop the
// writer between its steps. Set them before any record is opened.
struct RecordFileOps {
    std::function<int(int fd)> sync;                                        // fsync
    std::function<int(int dirFd, const char* from, const char* to)> rename; // renameat within dirFd
};
RecordFileOps& FileOps();
// The real calls.
void ResetFileOps();

class CRecordDir
{
public:
    // Why a folder was not opened.
    enum class Refusal {
        None,
        Missing,
        Link,
        NotFolder,
        Foreign,
        Failed
    };

    CRecordDir() = default;
    ~CRecordDir();
    CRecordDir(CRecordDir&& other) noexcept;
    CRecordDir& operator=(CRecordDir&& other) noexcept;
    CRecordDir(const CRecordDir&) = delete;
    CRecordDir& operator=(const CRecordDir&) = delete;

    // The records' root, made with its missing parents (0700) when bCreate. The root
    // itself is never a link and is the user's own; looser bits are set to 0700.
    static CRecordDir OpenRoot(const QString& szPath, bool bCreate, Refusal* pWhy = nullptr);
    // A folder by path for reading (lumadesk-report, tests): a link as the last
    // component is refused, the owner and the mode are left as they are.
    static CRecordDir OpenForReading(const QString& szPath, Refusal* pWhy = nullptr);
    // A child folder by one plain name, made (0700) when missing and bCreate. Refused:
    // a link, a plain file, another user's folder. Looser bits are set to 0700.
    CRecordDir OpenChild(const QString& szName, bool bCreate, Refusal* pWhy = nullptr) const;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    QString Path() const { return m_szPath; }
    QString FilePath(const QString& szName) const;

    // Creates szName (O_CREAT | O_EXCL | O_NOFOLLOW, 0600) and syncs the folder; the
    // descriptor, or -1. flags: O_WRONLY, O_APPEND and the like.
    int CreateFile(const QString& szName, int flags) const;
    // Writes the file whole or not at all: a temporary file, synced, renamed over the
    // name, the folder synced.
    bool WriteWhole(const QString& szName, const QByteArray& data) const;
    // A regular file by a plain name (no '/', no ".."), opened for reading without
    // following a link; -1 otherwise. pStat gets its status.
    int OpenFile(const QString& szName, struct stat* pStat = nullptr) const;
    // Reads a regular file of at most iMaxBytes whole; nothing for anything else.
    std::optional<QByteArray> ReadSmallFile(const QString& szName, qint64 iMaxBytes) const;
    // The status of an entry, a link not followed.
    bool StatEntry(const QString& szName, struct stat* pStat) const;
    // The names in the folder ("." and ".." left out), sorted.
    QStringList Entries() const;
    // Removes the temporary files that a writer killed mid-write left here (those of a
    // process still running are kept); how many.
    int RemoveLeftTemporaries() const;
    // Removes a child folder of the record and the files in it; false (and the
    // folder kept) when it holds anything but files and links.
    bool RemoveChild(const QString& szName) const;
    bool Sync() const;

    // True for one plain name: not empty, no '/', not "." or "..", no NUL.
    static bool IsPlainName(const QString& szName);
    static const char* RefusalText(Refusal why);

private:
    CRecordDir(int fd, QString szPath);
    int m_fd = -1;
    QString m_szPath;
};
