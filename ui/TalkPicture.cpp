// Decoding and fitting the pictures of the chat.

#include "ui/TalkPicture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <iterator>

// Turns outside bytes into an image through checks that run from cheap to costly: the detected
// format, the size in the header, then the pixels under a memory cap. Each failure gives a null
// image, which the fitting function returns unchanged, so the two can be chained without a check
// between them.
QImage DecodeTalkPicture(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    static const QByteArray kFormats[] = {"png", "jpeg", "jpg", "gif", "bmp"};
    const QByteArray format = reader.format().toLower();
    if (std::find(std::begin(kFormats), std::end(kFormats), format) == std::end(kFormats))
        return QImage();
    // The size comes from the header, before anything is allocated for the pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kTalkPictureMaxSide || size.height() > kTalkPictureMaxSide)
        return QImage();
    reader.setAllocationLimit(kTalkPictureAllocLimitMb);
    return reader.read();
}

QImage FitTalkPicture(const QImage& image, const QSize& maxSize)
{
    if (image.isNull() || maxSize.isEmpty())
        return image;
    if (image.width() <= maxSize.width() && image.height() <= maxSize.height())
        return image;
    // An 800 x 400 picture with a maxSize of 320 x 320 becomes 320 x 160.
    return image.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
