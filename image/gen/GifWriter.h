#pragma once
// A small GIF89a writer for the animated emoticons (Qt reads GIF but cannot write it):
// one global palette of up to 255 colours chosen by median cut over all frames, one
// transparent index, LZW-compressed full-size frames that each replace the previous
// one, and the looping application extension.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

struct GifFrame
{
    QImage image;     // any format; all frames of one file have the same size
    int delayCs = 10; // how long the frame stays, in hundredths of a second
};

struct GifOptions
{
    // Pixels at least half opaque are composed over this colour and kept; the others
    // become transparent. White suits the chat and input areas the emoticons sit on.
    QColor matte = Qt::white;
    int loopCount = 0; // 0 loops forever
};

// The file's bytes; empty when there are no frames or their sizes differ.
QByteArray EncodeGif(const std::vector<GifFrame>& frames, const GifOptions& options = {});

// EncodeGif written to path; false when encoding or writing failed.
bool WriteGif(const QString& path, const std::vector<GifFrame>& frames, const GifOptions& options = {});
