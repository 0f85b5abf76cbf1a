/*
 * Supplies the images, pens, colours, fonts and glyph paths that drawings are built from. The
 * image functions share one scale, which SetScale keeps at 1 or more, so it must be set before a
 * drawing asks for its image. The scale multiplies the pixel size and also becomes the device
 * pixel ratio, so drawing code keeps the same coordinates at each scale.
 */
#include "image/gen/Style.h"

#include <QFontDatabase>

#include <algorithm>

namespace style {

namespace {
int g_nScale = 1; // set by the generator's main between its passes
} // namespace

void SetScale(int nScale)
{
    g_nScale = nScale > 1 ? nScale : 1;
}

int Scale()
{
    return g_nScale;
}

QImage Scaled(int width, int height, QImage::Format format)
{
    // At scale 2 a 24 x 24 request gets 48 x 48 pixels, yet a painter still works in 24 x 24
    // units.
    QImage image(width * g_nScale, height * g_nScale, format);
    image.setDevicePixelRatio(g_nScale);
    return image;
}

QImage Blank(int width, int height)
{
    QImage image = Scaled(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so this comes before any painting.
    image.fill(Qt::transparent);
    return image;
}

void Prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

QColor Alpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor Mix(QColor a, QColor b, double t)
{
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    QColor out;
    out.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                lerp(a.alphaF(), b.alphaF()));
    return out;
}

QPen Line(QColor c, double width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QFont UiFont(double pixelSize, int weight)
{
    // Looked up once, on the first call, in order of preference.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* wanted : {"Noto Sans CJK SC", "DejaVu Sans", "Liberation Sans"})
            if (families.contains(QString::fromLatin1(wanted)))
                return QString::fromLatin1(wanted);
        return QString();
    }();
    QFont font(family);
    // Rounds to whole pixels, so 12.5 becomes 13; QFont rejects sizes of zero or less.
    font.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPainterPath TextPath(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

QPainterPath Centred(const QPainterPath& path, QPointF centre)
{
    return path.translated(centre - path.boundingRect().center());
}

} // namespace style
