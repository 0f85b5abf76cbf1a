#include "record/Thumbnail.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

#include "record/RecordDir.h"
#include "record/ReportFormat.h"

namespace {

// A stored thumbnail is far smaller than this; a larger file is none of ours.
constexpr qint64 kMaxThumbnailBytes = 1024 * 1024;

} // namespace

QString ThumbnailFileName(const QString& szPicture)
{
    return szPicture + QLatin1String(".thumb");
}

std::optional<ReportThumbnail> MakeThumbnail(const QByteArray& picture)
{
    QImage image;
    if (!image.loadFromData(picture))
        return std::nullopt;
    if (image.width() > 240 || image.height() > 180) {
        image = image.scaled(240, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else if (const int k = 96 / std::max(image.width(), image.height()); k > 1) {
        // A tiny picture (an icon, a drawing) is enlarged by whole steps so it stays crisp.
        image = image.scaled(image.width() * k, image.height() * k, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    ReportThumbnail thumbnail;
    thumbnail.bPng = image.hasAlphaChannel();
    QBuffer buffer(&thumbnail.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, thumbnail.bPng ? "PNG" : "JPEG", 85))
        return std::nullopt;
    return thumbnail;
}

std::optional<ReportThumbnail> LoadThumbnail(const CRecordDir& folder, const QString& szPicture)
{
    if (const std::optional<QByteArray> stored = folder.ReadSmallFile(ThumbnailFileName(szPicture), kMaxThumbnailBytes)) {
        // Only what this program stores there: a PNG or a JPEG.
        if (stored->startsWith("\x89PNG\r\n\x1a\n"))
            return ReportThumbnail{*stored, true};
        if (stored->startsWith("\xFF\xD8\xFF"))
            return ReportThumbnail{*stored, false};
    }
    // Only a regular file by a plain name in the lesson's own folder: the name comes from
    // the journal, which need not be the console's.
    const std::optional<QByteArray> data = folder.ReadSmallFile(szPicture, kMaxPictureBytes);
    return data ? MakeThumbnail(*data) : std::nullopt;
}
