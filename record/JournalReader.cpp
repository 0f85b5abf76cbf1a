#include "record/JournalReader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

bool ParseLine(const QByteArray& line, QJsonObject* pObject)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *pObject = doc.object();
    return true;
}

bool IsHeader(const QJsonObject& o)
{
    return o.value(QLatin1String("journal")).toString() == QLatin1String(kJournalKind) &&
           o.value(QLatin1String("v")).isDouble() && o.value(QLatin1String("v")).toInt() >= 1 &&
           o.value(QLatin1String("v")).toInt() <= kJournalVersion;
}

bool IsEvent(const QJsonObject& o)
{
    return o.value(QLatin1String("ev")).isString() && o.value(QLatin1String("t")).isString();
}

} // namespace

JournalContents ReadJournal(const QStringList& segments)
{
    JournalContents out;
    if (segments.isEmpty())
        out.szError = QStringLiteral("no journal");
    for (int i = 0; i < segments.size(); ++i) {
        const QString& szPath = segments[i];
        QFile file(szPath);
        if (!file.open(QIODevice::ReadOnly)) {
            out.szError = QStringLiteral("%1: cannot be read (%2)").arg(szPath, file.errorString());
            continue;
        }
        bool bHeader = false;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            QJsonObject o;
            const bool bParsed = ParseLine(line, &o);
            if (!bHeader) {
                if (!bParsed || !IsHeader(o)) {
                    out.szError = QStringLiteral("%1: not a lesson journal of version %2 or older")
                                      .arg(szPath)
                                      .arg(kJournalVersion);
                    break;
                }
                bHeader = true;
                ++out.nSegments;
                continue;
            }
            if (!bParsed || !IsEvent(o)) {
                ++out.nDamagedLines;
                continue;
            }
            out.events.push_back({i + 1, o});
        }
        if (!bHeader && out.szError.isEmpty())
            out.szError = QStringLiteral("%1: empty journal").arg(szPath);
    }
    return out;
}

QString LastEventOf(const QString& szSegment)
{
    // Only the tail is read: this runs at start-up, before the window shows.
    constexpr qint64 kTailBytes = 64 * 1024;
    QFile file(szSegment);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const bool bCut = file.size() > kTailBytes;
    if (bCut)
        file.seek(file.size() - kTailBytes);
    QList<QByteArray> lines = file.readAll().split('\n');
    if (bCut && !lines.isEmpty())
        lines.removeFirst(); // begins mid-line
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QJsonObject o;
        if (ParseLine(it->trimmed(), &o) && IsEvent(o))
            return o.value(QLatin1String("ev")).toString();
    }
    return QString();
}
