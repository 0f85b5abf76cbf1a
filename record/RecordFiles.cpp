/*
 * Builds the names and paths of the record and reads them back: the root, a lesson's folder, and
 * its numbered journal segments. LessonFolderName and LessonFolderDate have to agree on the date
 * prefix, as SegmentFileName and SegmentNumber do on the journal name; changing one side alone
 * makes existing records unrecognisable. WriteAllTo is the write loop for descriptors.
 */
#include "record/RecordFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "record/RecordDir.h"

QString LessonRecordRoot(const std::string& szSetting)
{
    if (!szSetting.empty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(szSetting)));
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
    // Works on bytes, not characters: a slash gives one underscore, a Chinese character in UTF-8
    // three.
    for (char c : liveId) {
        const bool bKeep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        out += bKeep ? QChar::fromLatin1(c) : QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("lesson") : out;
}

QString LessonFolderName(const QDate& date, const QByteArray& liveId, int n)
{
    // Hashes the raw ID, because "a/b" and "a.b" both reduce to "a_b" and would otherwise share a
    // folder.
    const QByteArray hash = QCryptographicHash::hash(liveId, QCryptographicHash::Sha256).toHex().left(8);
    QString name = date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') + SanitiseLiveId(liveId) +
                   QLatin1Char('-') + QString::fromLatin1(hash);
    if (n > 1)
        name += QStringLiteral("_%1").arg(n);
    return name;
}

QDate LessonFolderDate(const QString& szName)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})_"));
    const QRegularExpressionMatch m = re.match(szName);
    // The pattern checks digits only; "2024-13-01_x" matches it, but fromString then gives an
    // invalid date.
    return m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")) : QDate();
}

bool WriteAllTo(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, since retrying it could loop without end.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int SegmentNumber(const QString& szFileName)
{
    // No leading zero, so one number has one name ("journal-01.jsonl" gives 0), and at most six
    // digits, which fit an int.
    static const QRegularExpression re(QStringLiteral("^journal-([1-9][0-9]{0,5})\\.jsonl$"));
    const QRegularExpressionMatch m = re.match(szFileName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString SegmentFileName(int nSegment)
{
    return QStringLiteral("journal-%1.jsonl").arg(nSegment);
}

QStringList JournalSegments(const CRecordDir& folder)
{
    QStringList names = folder.Entries();
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const QString& n) { return SegmentNumber(n) == 0; }),
        names.end());
    // Entries sorts as text, which puts "journal-10.jsonl" before "journal-2.jsonl"; the segments
    // have to be in numeric order.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return SegmentNumber(a) < SegmentNumber(b); });
    return names;
}
