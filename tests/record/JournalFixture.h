#pragma once
// A scratch folder per test and journals written by hand, line by line, so that a test
// states the lesson it is about in the journal's own words.

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace recordtest {

inline QByteArray Header(int nSegment = 1, int nVersion = 1)
{
    return QStringLiteral("{\"journal\":\"lumadesk-lesson\",\"v\":%1,\"segment\":%2,\"t\":\"2026-12-18T09:00:00.000+08:00\"}")
        .arg(nVersion)
        .arg(nSegment)
        .toUtf8();
}

// One event at 09:MM:SS local (+08:00); fields: the rest of the object, e.g. "\"id\":\"s01\"".
inline QByteArray Ev(const char* szTime, const char* szEv, const std::string& fields = std::string())
{
    std::string line = std::string("{\"t\":\"2026-12-18T") + szTime + ".000+08:00\",\"ev\":\"" + szEv + "\"";
    if (!fields.empty())
        line += "," + fields;
    return QByteArray::fromStdString(line + "}");
}

inline void WriteLines(const QString& szPath, const std::vector<QByteArray>& lines)
{
    QFile file(szPath);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const QByteArray& l : lines)
        file.write(l + "\n");
}

// A one-colour picture as a PNG file holds it.
inline QByteArray PngOf(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray ReadAll(const QString& szPath)
{
    QFile file(szPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline unsigned Mode(const QString& szPath)
{
    struct stat st {};
    return ::stat(QFile::encodeName(szPath).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

} // namespace recordtest
