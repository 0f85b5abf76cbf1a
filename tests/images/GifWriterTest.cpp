// The GIF writer against Qt's GIF reader: pixels, transparency, delays and looping must
// come back as written, also for pictures large enough to fill the LZW table several
// times and for pictures with more colours than one palette holds.

#include "image/gen/GifWriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Reads until read() returns a null image. That marks the end of the data but also a decoding
// error, so callers check the number of frames before they index the result. Frames are converted
// to ARGB32 so that pixel comparisons see plain colours and alpha, whatever format the reader
// delivers.
std::vector<QImage> Decode(const QByteArray& bytes, std::vector<int>* delaysMs = nullptr, int* loops = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<QImage> frames;
    if (loops)
        *loops = reader.loopCount();
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
        if (delaysMs)
            delaysMs->push_back(reader.nextImageDelay()); // the delay of the frame just read
    }
    return frames;
}

// Opaque noise drawn from a fixed set of colours: almost no runs, so the LZW table fills
// and is cleared many times over.
QImage Noise(int width, int height, const std::vector<QRgb>& colours, quint32 seed)
{
    // A fixed seed gives the same picture on every run, so a failure can be repeated. The bound is
    // exclusive, so the list of colours must not be empty.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[random.bounded(int(colours.size()))]);
    return image;
}

// Largest difference in red, green or blue over all pixels; alpha is ignored. For (10, 20, 30)
// against (12, 15, 30) it is 5. It walks the bounds of the first picture, so callers make sure
// that both have the same size.
int MaxChannelError(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

class GifWriterTest : public QObject
{
    Q_OBJECT

private slots:
    // Noise of 160 x 120 gives 19200 pixels with few repeated runs, while an LZW table in a GIF
    // stops at 4096 codes, so that row fills it several times.
    void framesComeBackExactly_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("colourCount");
        QTest::newRow("emoticon size, few colours") << 24 << 24 << 7;
        QTest::newRow("table cleared many times") << 160 << 120 << 250;
        QTest::newRow("odd size, two colours") << 33 << 5 << 2;
        QTest::newRow("single pixel") << 1 << 1 << 1;
    }
    void framesComeBackExactly()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, colourCount);
        QRandomGenerator random(7);
        std::vector<QRgb> colours;
        for (int i = 0; i < colourCount; ++i)
            colours.push_back(qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        std::vector<GifFrame> frames;
        // Each frame gets its own seed and its own delay, so swapped frames or delays show up. The
        // delays of 5, 15 and 25 hundredths of a second must be read back as 50, 150 and 250 ms.
        for (int f = 0; f < 3; ++f)
            frames.push_back({Noise(width, height, colours, 100 + f), 5 + 10 * f});

        std::vector<int> delays;
        int loops = 0;
        std::vector<QImage> decoded = Decode(EncodeGif(frames), &delays, &loops);
        QCOMPARE(int(decoded.size()), 3);
        for (int f = 0; f < 3; ++f) {
            QCOMPARE(decoded[f].size(), QSize(width, height));
            QCOMPARE(MaxChannelError(decoded[f], frames[f].image), 0);
            QCOMPARE(delays[f], frames[f].delayCs * 10);
        }
        QCOMPARE(loops, -1); // loops forever
    }

    // The alpha values 128 and 127 sit on either side of the threshold. Black at alpha 128 over a
    // matte of 200 leaves 200 * 127 / 255, about 99.6, hence the expected 100 with a tolerance of
    // 1 for rounding.
    void transparencyFollowsAlphaAndMatte()
    {
        QImage image(4, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(255, 0, 0, 255));   // kept as it is
        image.setPixel(1, 0, qRgba(0, 0, 0, 128));     // half opaque: composed over the matte
        image.setPixel(2, 0, qRgba(0, 0, 255, 127));   // less than half: transparent
        image.setPixel(3, 0, qRgba(0, 0, 0, 0));
        GifOptions options;
        options.matte = QColor(200, 200, 200);
        std::vector<QImage> decoded = Decode(EncodeGif({{image, 10}, {image, 10}}, options));
        QCOMPARE(int(decoded.size()), 2);
        const QImage& out = decoded[0];
        QCOMPARE(out.pixel(0, 0), qRgba(255, 0, 0, 255));
        QCOMPARE(qAlpha(out.pixel(1, 0)), 255);
        QVERIFY(std::abs(qRed(out.pixel(1, 0)) - 100) <= 1);
        QCOMPARE(qAlpha(out.pixel(2, 0)), 0);
        QCOMPARE(qAlpha(out.pixel(3, 0)), 0);
    }

    // The second frame is clear except for one corner pixel. If the first frame were left in place
    // beneath it, pixel (3, 3) would come back opaque green instead of transparent.
    void transparentPixelsDoNotKeepThePreviousFrame()
    {
        QImage full(6, 6, QImage::Format_ARGB32);
        full.fill(qRgb(10, 120, 30));
        QImage empty(6, 6, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        empty.setPixel(0, 0, qRgb(10, 120, 30));
        std::vector<QImage> decoded = Decode(EncodeGif({{full, 10}, {empty, 10}}));
        QCOMPARE(int(decoded.size()), 2);
        QCOMPARE(qAlpha(decoded[1].pixel(3, 3)), 0);
    }

    void manyColoursAreReducedToOnePalette()
    {
        // 64 x 64 = 4096 distinct colours in smooth ramps.
        QImage image(64, 64, QImage::Format_ARGB32);
        // Red and green run from 0 to 252 and identify x and y, so no two pixels share a colour;
        // blue falls from 255 to 3.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 4, 255 - (x + y) * 2));
        std::vector<QImage> decoded = Decode(EncodeGif({{image, 10}, {image.mirrored(true, false), 10}}));
        QCOMPARE(int(decoded.size()), 2);
        QVERIFY2(MaxChannelError(decoded[0], image) <= 24, "palette too far from the picture");
        // The second frame is the mirrored picture, so reducing the colours must not make the two
        // frames equal.
        QVERIFY(decoded[0] != decoded[1]);
    }

    // An empty list and frames of unequal size (4 x 4 and 5 x 4) yield no bytes at all, and a
    // target that cannot be created makes the write return false.
    void refusesWhatItCannotWrite()
    {
        QVERIFY(EncodeGif({}).isEmpty());
        QImage a(4, 4, QImage::Format_ARGB32), b(5, 4, QImage::Format_ARGB32);
        a.fill(Qt::red);
        b.fill(Qt::red);
        QVERIFY(EncodeGif({{a, 10}, {b, 10}}).isEmpty());
        QVERIFY(!WriteGif("/nonexistent-folder/x.gif", {{a, 10}}));
    }
};

QTEST_MAIN(GifWriterTest)
#include "GifWriterTest.moc"
