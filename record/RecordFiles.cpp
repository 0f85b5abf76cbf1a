#include "record/RecordFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString LessonRecordRoot(const std::string& szSetting)
{
    if (!szSetting.empty())
        return QDir::cleanPath(QString::fromStdString(szSetting));
    const char* xdg = getenv("XDG_DATA_HOME");
    QString base;
    if (xdg && xdg[0] == '/') // relative values are ignored (XDG base directories)
        base = QString::fromLocal8Bit(xdg);
    else
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/lumadesk/lessons"));
}

QString SanitiseLiveId(const QByteArray& liveId)
{
    QString out;
    for (char c : liveId) {
        const bool bKeep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
        out += bKeep ? QChar::fromLatin1(c) : QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("lesson") : out;
}

bool MakePrivateDir(const QString& szPath)
{
    const QString path = QDir::cleanPath(szPath);
    QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.path();
    if (parent != path && !QFileInfo(parent).isDir() && !MakePrivateDir(parent))
        return false;
    const QByteArray native = QFile::encodeName(path);
    return mkdir(native.constData(), 0700) == 0 || errno == EEXIST;
}

bool WriteAllTo(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool WriteFileAtomically(const QString& szPath, const QByteArray& data)
{
    const QByteArray target = QFile::encodeName(szPath);
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        return false;
    bool bOk = WriteAllTo(fd, data.constData(), static_cast<size_t>(data.size()));
    bOk = fsync(fd) == 0 && bOk;
    bOk = close(fd) == 0 && bOk;
    if (!bOk || rename(temp.constData(), target.constData()) != 0) {
        unlink(temp.constData());
        return false;
    }
    return true;
}

int SegmentNumber(const QString& szFileName)
{
    static const QRegularExpression re(QStringLiteral("^journal-([1-9][0-9]{0,5})\\.jsonl$"));
    const QRegularExpressionMatch m = re.match(szFileName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString SegmentFileName(int nSegment)
{
    return QStringLiteral("journal-%1.jsonl").arg(nSegment);
}

QStringList JournalSegments(const QString& szFolder)
{
    QStringList names = QDir(szFolder).entryList({QStringLiteral("journal-*.jsonl")}, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return SegmentNumber(n) == 0; }),
                names.end());
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return SegmentNumber(a) < SegmentNumber(b); });
    QStringList paths;
    for (const QString& n : names)
        paths << QDir(szFolder).filePath(n);
    return paths;
}
