#pragma once
// The pictures students send to the chat: outside data, decoded with Qt's image readers
// only when they are a bitmap format of a bounded size, and fitted into the chat.

#include <QByteArray>
#include <QImage>
#include <QSize>

// At most this many pixels a side, and this much memory for the decoder.
constexpr int kTalkPictureMaxSide = 4096;
constexpr int kTalkPictureAllocLimitMb = 64;

// The decoded picture; a null image when the data is not PNG, JPEG, GIF or BMP, claims a
// larger size, or is damaged.
QImage DecodeTalkPicture(const QByteArray& data);

// The picture scaled down (never up), keeping its aspect, to fit within maxSize.
QImage FitTalkPicture(const QImage& image, const QSize& maxSize);
