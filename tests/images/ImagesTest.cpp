// The rendered image folder next to the program, checked against the catalog the
// generator draws from: every file is there, loads, has its size and its states where
// the windows cut them, stretches cleanly where it is adaptive, and the pictures that
// must tell things apart (states, layouts, emoticons) really differ.

#include "image/ImageCatalog.h"
#include "image/gen/Style.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QtTest>

#include <map>

namespace {

// The macro must expand to a string literal, because it is joined to the slash at compile time.
QString FullPath(const std::string& relative)
{
    return QStringLiteral(LUMADESK_PROGRAM_DIR "/") + QString::fromStdString(relative);
}

// A file that cannot be loaded gives a null image, which has no size and no pixels, so tests that
// need the content check for it or compare sizes.
QImage Still(const std::string& relative)
{
    return QImage(FullPath(relative)).convertToFormat(QImage::Format_ARGB32);
}

// Returns an empty list when nothing can be decoded. Callers take the first frame with at(0),
// which throws in that case instead of reading past the end.
std::vector<QImage> Frames(const std::string& relative)
{
    std::vector<QImage> frames;
    QImageReader reader(FullPath(relative));
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    }
    return frames;
}

// The largest single channel difference, alpha included, so a pixel that only changes its opacity
// counts as different too.
int ChannelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Share of pixels that differ visibly between two pictures of one size.
double Difference(const QImage& a, const QImage& b)
{
    // Pictures of unequal size count as wholly different, which also keeps the loops inside both
    // pictures. Two null images have equal sizes and give 0.0 / 0.0, which is not a number, so a
    // check that the result exceeds a threshold fails for them.
    if (a.size() != b.size())
        return 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (ChannelDistance(a.pixel(x, y), b.pixel(x, y)) > 24)
                ++differing;
    return double(differing) / double(a.width() * a.height());
}

// The distance includes alpha, so for an opaque colour the blended or half transparent pixels
// along an edge are mostly left out.
int CountNear(const QImage& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ChannelDistance(image.pixel(x, y), colour.rgba()) <= 8)
                ++n;
    return n;
}

// The layout table of the layout panel: layout ID -> number of streams it composes.
const std::map<int, int> kLayoutStreams = {
    {1, 1},  {16, 2}, {17, 2}, {2, 2},  {3, 2},  {6, 2},  {7, 2},  {8, 2},  {9, 2},
    {18, 3}, {19, 3}, {20, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3},
};

std::string LayoutPath(int id)
{
    return "image/layout/" + std::to_string(id) + ".png";
}

// Adds one row per accepted entry, named after its path so that a failure names the file. The row
// carries only the index, and the test looks the entry up again. The filter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
void AddCatalogRows(bool (*wanted)(const ImageSpec&))
{
    QTest::addColumn<int>("index");
    const auto& catalog = ImageCatalog();
    for (int i = 0; i < int(catalog.size()); ++i)
        if (wanted(catalog[i]))
            QTest::newRow(catalog[i].path.c_str()) << i;
}

} // namespace

class ImagesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyFileLoadsAtItsSize_data()
    {
        AddCatalogRows([](const ImageSpec&) { return true; });
    }
    void everyFileLoadsAtItsSize()
    {
        QFETCH(int, index);
        const ImageSpec& entry = ImageCatalog()[index];
        const QString file = FullPath(entry.path);
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));

        QImageReader reader(file);
        const QByteArray expected = entry.format == ImageFormat::Gif    ? "gif"
                                    : entry.format == ImageFormat::Jpeg ? "jpeg"
                                                                       : "png";
        QCOMPARE(reader.format(), expected); // the content matches the file's extension
        // This is the size the reader reports before the picture is decoded; the decoded picture
        // is measured again below.
        QCOMPARE(reader.size(), QSize(entry.width, entry.height));

        if (entry.format == ImageFormat::Gif) {
            QMovie movie(file);
            QVERIFY(movie.isValid());
            QVERIFY2(movie.frameCount() > 1, "an emoticon must move");
            QCOMPARE(reader.loopCount(), -1);
            std::vector<QImage> frames = Frames(entry.path);
            QCOMPARE(int(frames.size()), movie.frameCount());
            bool moves = false;
            for (const QImage& frame : frames) {
                QCOMPARE(frame.size(), QSize(entry.width, entry.height));
                // The first frame compared with itself gives 0, so a later frame has to differ in
                // more than 1% of its pixels. For a 24 x 24 picture that means at least 6 of 576.
                moves = moves || Difference(frame, frames[0]) > 0.01;
            }
            QVERIFY2(moves, "all frames are the same");
        }
        QImage image = entry.format == ImageFormat::Gif ? Frames(entry.path).at(0) : Still(entry.path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(entry.width, entry.height));
        // Everything but the window background is drawn on a transparent ground, so
        // nothing shows a square where the ground should show through.
        if (entry.format != ImageFormat::Jpeg)
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void stripsHoldOneCentredStatePerFrame_data()
    {
        AddCatalogRows([](const ImageSpec& entry) { return entry.stripFrames > 1; });
    }
    void stripsHoldOneCentredStatePerFrame()
    {
        QFETCH(int, index);
        const ImageSpec& entry = ImageCatalog()[index];
        // A remainder would make the integer division below cut the frames at the wrong places.
        QCOMPARE(entry.width % entry.stripFrames, 0);
        const int frameWidth = entry.width / entry.stripFrames;
        QImage strip = Still(entry.path);
        std::vector<QImage> frames;
        for (int f = 0; f < entry.stripFrames; ++f) {
            QImage frame = strip.copy(f * frameWidth, 0, frameWidth, entry.height);
            // What the frame shows is centred in its own frame (not straddling two).
            double weight = 0, sum = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) {
                    // Sums up the alpha-weighted centre, taking each pixel at its middle. A fully
                    // covered frame 20 pixels wide averages 10.0, exactly half its width, so the
                    // test allows a drift of 1.5 pixels from there. An empty frame has to be
                    // refused first, since its weight of 0 is the divisor.
                    weight += qAlpha(frame.pixel(x, y));
                    sum += qAlpha(frame.pixel(x, y)) * (x + 0.5);
                }
            QVERIFY2(weight > 0, "empty frame");
            QVERIFY2(std::abs(sum / weight - frameWidth / 2.0) <= 1.5, qPrintable(QString("frame %1 off centre").arg(f)));
            for (const QImage& earlier : frames)
                QVERIFY2(Difference(frame, earlier) > 0.02, qPrintable(QString("frame %1 repeats a state").arg(f)));
            frames.push_back(frame);
        }
    }

    void adaptiveImagesStretchCleanly_data()
    {
        AddCatalogRows([](const ImageSpec& entry) { return entry.adaptive.has_value(); });
    }
    void adaptiveImagesStretchCleanly()
    {
        QFETCH(int, index);
        const ImageSpec& entry = ImageCatalog()[index];
        const ImageAdaptive& a = *entry.adaptive;
        // The stretched part runs from x1 up to but not including x2, so x2 may equal the width,
        // and it must hold at least one column. The same goes for the rows. These checks come
        // first because the loops below use the values as pixel positions.
        QVERIFY(0 <= a.x1 && a.x1 < a.x2 && a.x2 <= entry.width);
        QVERIFY(0 <= a.y1 && a.y1 < a.y2 && a.y2 <= entry.height);
        QImage image = Still(entry.path);
        // Where a direction has fixed borders, the stretched rows (columns) are repeated,
        // so each must equal the first of them; otherwise details smear when stretched.
        // Values covering the whole picture mean it is scaled whole, which needs nothing.
        if (a.y1 > 0 || a.y2 < entry.height)
            for (int x = 0; x < entry.width; ++x)
                for (int y = a.y1 + 1; y < a.y2; ++y)
                    QVERIFY2(ChannelDistance(image.pixel(x, y), image.pixel(x, a.y1)) <= 3,
                             qPrintable(QString("row %1 differs at x %2").arg(y).arg(x)));
        // Each direction is judged by itself: an image may have fixed left and right borders and
        // still be scaled whole from top to bottom. With x1 = 10 and x2 = 13, columns 11 and 12
        // are compared with column 10.
        if (a.x1 > 0 || a.x2 < entry.width)
            for (int y = 0; y < entry.height; ++y)
                for (int x = a.x1 + 1; x < a.x2; ++x)
                    QVERIFY2(ChannelDistance(image.pixel(x, y), image.pixel(a.x1, y)) <= 3,
                             qPrintable(QString("column %1 differs at y %2").arg(x).arg(y)));
    }

    void statesOfOneControlDiffer()
    {
        std::map<std::string, std::vector<const ImageSpec*>> groups;
        for (const ImageSpec& entry : ImageCatalog())
            if (!entry.stateGroup.empty())
                groups[entry.stateGroup].push_back(&entry);
        // Without this lower bound the test would pass with nothing compared if the catalog named
        // no groups.
        QVERIFY(groups.size() >= 6);
        for (const auto& [group, members] : groups) {
            QVERIFY2(members.size() >= 2, group.c_str());
            // Only earlier members are compared, so each pair is loaded and checked once. A pair
            // must differ in more than 2% of its pixels.
            for (size_t i = 0; i < members.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    QVERIFY2(Difference(Still(members[i]->path), Still(members[j]->path)) > 0.02,
                             qPrintable(QString::fromStdString(members[i]->path + " looks like " + members[j]->path)));
        }
    }

    void layoutIconsComposeTheirStreams_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("streams");
        for (const auto& [id, streams] : kLayoutStreams)
            QTest::newRow(LayoutPath(id).c_str()) << id << streams;
    }
    void layoutIconsComposeTheirStreams()
    {
        QFETCH(int, id);
        QFETCH(int, streams);
        // The catalog is asked first, so an icon it does not list is reported as such and not as a
        // missing tone.
        QVERIFY2(FindImage(LayoutPath(id)), "no icon for a layout the panel offers");
        QImage icon = Still(LayoutPath(id));
        const QColor tones[] = {style::kStream1, style::kStream2, style::kStream3};
        int shown = 0;
        // Tones are used in order: a layout of two streams must show the first and second and must
        // not show the third. At least 40 close pixels are needed, so a few stray ones do not
        // count as a pane.
        for (int s = 0; s < 3; ++s) {
            // Each stream has its own tone; a stream counts when a pane of it is visible.
            bool present = CountNear(icon, tones[s]) >= 40;
            QCOMPARE(present, s < streams);
            shown += present;
        }
        QCOMPARE(shown, streams);
        // Comparing only with smaller IDs covers each pair once over all the rows.
        for (const auto& entry : kLayoutStreams)
            if (entry.first < id)
                QVERIFY2(Difference(icon, Still(LayoutPath(entry.first))) > 0.04,
                         qPrintable(QString("layout %1 looks like layout %2").arg(id).arg(entry.first)));
    }

    void emoticonsAreThirtyTwoDistinctFaces()
    {
        std::vector<QImage> first;
        for (int n = 1; n <= 32; ++n) {
            const std::string path = "image/phiz/" + std::to_string(n) + ".gif";
            QVERIFY2(FindImage(path), path.c_str());
            first.push_back(Frames(path).at(0));
            // The current face has already been added to the list, so the bound stops before it.
            // For n = 3, m takes 0 and 1, which are emoticons 1 and 2.
            for (int m = 0; m + 1 < n; ++m)
                QVERIFY2(Difference(first.back(), first[m]) > 0.05,
                         qPrintable(QString("emoticon %1 looks like emoticon %2").arg(n).arg(m + 1)));
        }
        // The numbering has to end at 32, so an extra emoticon in the catalog fails here.
        QVERIFY(!FindImage("image/phiz/33.gif"));
    }
};

QTEST_MAIN(ImagesTest)
#include "ImagesTest.moc"
