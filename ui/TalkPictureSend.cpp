// Scaling and re-encoding a picture until it fits.

#include "ui/TalkPictureSend.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "ui/TalkPicture.h"

namespace {

// No chat shows a picture wider than this: larger pictures are scaled to it first.
constexpr int kStartSide = 320;
// Below this a picture says nothing any more.
constexpr int kSmallestSide = 16;
constexpr int kQualities[] = {85, 70, 55, 40, 30};

QByteArray Jpeg(const QImage& image, int nQuality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", nQuality);
    return out;
}

QByteArray FileFormat(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

} // namespace

QByteArray PackTalkPicture(const QByteArray& file, int iMaxBytes)
{
    const QImage decoded = DecodeTalkPicture(file);
    if (decoded.isNull() || iMaxBytes <= 0)
        return QByteArray();
    const QByteArray format = FileFormat(file);
    if (file.size() <= iMaxBytes && (format == "jpeg" || format == "png"))
        return file;

    // JPEG has no transparency: what was see-through shows the chat's white.
    QImage image(decoded.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, decoded);
    if (image.width() > kStartSide || image.height() > kStartSide)
        image = image.scaled(kStartSide, kStartSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    while (!image.isNull()) {
        for (int nQuality : kQualities) {
            QByteArray jpeg = Jpeg(image, nQuality);
            if (!jpeg.isEmpty() && jpeg.size() <= iMaxBytes)
                return jpeg;
        }
        const QSize next = image.size() * 3 / 4;
        if (next.width() < kSmallestSide || next.height() < kSmallestSide)
            break;
        image = image.scaled(next, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return QByteArray();
}
