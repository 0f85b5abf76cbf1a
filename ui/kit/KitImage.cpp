// Image loading by relative path and the nine-slice drawing of adaptive images.

#include "ui/kit/KitImage.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

#include "platform/Settings.h"

// Turns relative image paths into pixmaps and paints them stretched, tiled, nine-sliced or at
// natural size. A load for the screen prefers the "@2x" file and marks it as ratio 2, so callers
// keep measuring in device-independent pixels; the code multiplies by the ratio only where it
// addresses the pixmap's own pixels. The CKitImage factories pair a pixmap with a draw type and,
// for nine-slice, with slice lines that are stored unchecked and clamped when Draw asks
// SliceMargins for the edges. A failed load travels through as a null pixmap, which Draw skips.
QString KitImagePath(const QString& szRelPath)
{
    QString rel = szRelPath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QString::fromStdString(ProgramDir()) + QLatin1Char('/') + rel;
}

QPixmap KitLoadImage(const QString& szRelPath)
{
    QPixmap pix;
    pix.load(KitImagePath(szRelPath));
    return pix;
}

QPixmap KitLoadImageAt(const QString& szRelPath, qreal dDevicePixelRatio)
{
    if (dDevicePixelRatio > 1.0) {
        QString rel = szRelPath;
        const int iDot = rel.lastIndexOf(QLatin1Char('.'));
        rel.insert(iDot >= 0 ? iDot : rel.size(), QStringLiteral("@2x"));
        QPixmap pix;
        if (pix.load(KitImagePath(rel))) {
            // The ratio is 2 even on a screen of 1.5, because it describes the file and not the
            // screen.
            pix.setDevicePixelRatio(2.0);
            return pix;
        }
    }
    return KitLoadImage(szRelPath);
}

QPixmap KitLoadImageForScreen(const QString& szRelPath)
{
    // Without an application object there is no ratio to ask for, so the plain file is loaded.
    return KitLoadImageAt(szRelPath, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QPixmap KitCopyRect(const QPixmap& pix, const QRect& rc)
{
    const qreal dpr = pix.devicePixelRatio();
    // At ratio 2, a frame at x 20 of 20 by 20 is cut from pixel 40 at 40 by 40; the ratio set
    // below makes it measure 20 by 20 again.
    QPixmap part = pix.copy(QRect(qRound(rc.x() * dpr), qRound(rc.y() * dpr), qRound(rc.width() * dpr),
                                  qRound(rc.height() * dpr)));
    part.setDevicePixelRatio(dpr);
    return part;
}

QPixmap KitLoadImageRect(const QString& szRelPath, int x, int y, int cx, int cy)
{
    QPixmap strip = KitLoadImageForScreen(szRelPath);
    if (strip.isNull())
        return strip;
    return KitCopyRect(strip, QRect(x, y, cx, cy));
}

CKitImage CKitImage::Whole(const QString& szRelPath, KitDrawType type)
{
    CKitImage img;
    img.m_pix = KitLoadImageForScreen(szRelPath);
    img.m_type = type;
    return img;
}

CKitImage CKitImage::Rect(const QString& szRelPath, int x, int y, int cx, int cy)
{
    CKitImage img;
    img.m_pix = KitLoadImageRect(szRelPath, x, y, cx, cy);
    return img;
}

CKitImage CKitImage::Adaptive(const QString& szRelPath, int x1, int x2, int y1, int y2)
{
    return Adaptive(KitLoadImageForScreen(szRelPath), x1, x2, y1, y2);
}

CKitImage CKitImage::Adaptive(const QPixmap& pix, int x1, int x2, int y1, int y2)
{
    CKitImage img;
    img.m_pix = pix;
    img.m_type = KitDrawType::Adaptive;
    img.m_x1 = x1;
    img.m_x2 = x2;
    img.m_y1 = y1;
    img.m_y2 = y2;
    return img;
}

CKitImage CKitImage::FromPixmap(const QPixmap& pix, KitDrawType type)
{
    CKitImage img;
    img.m_pix = pix;
    img.m_type = type;
    return img;
}

QMargins CKitImage::SliceMargins() const
{
    const QSize size = m_pix.deviceIndependentSize().toSize();
    const int w = size.width();
    const int h = size.height();
    const int x1 = std::clamp(m_x1, 0, w);
    // The lower bound is the clamped x1, so crossed lines give an empty centre, not a negative
    // one. With width 10, x1 4 and x2 20, x2 becomes 10 and the right edge 0.
    const int x2 = std::clamp(m_x2, x1, w);
    const int y1 = std::clamp(m_y1, 0, h);
    const int y2 = std::clamp(m_y2, y1, h);
    return QMargins(x1, y1, w - x2, h - y2);
}

namespace {

// Nine-slice drawing. Where the target is smaller than the two fixed edges, the edges
// share the room in proportion, so nothing is drawn outside the target.
void DrawNineSlice(QPainter& painter, const QRect& target, const QPixmap& pix, QMargins m)
{
    // Slices in device-independent pixels; the source rectangles in the pixmap's own.
    const QSize size = pix.deviceIndependentSize().toSize();
    const int w = size.width();
    const int h = size.height();
    const qreal dpr = pix.devicePixelRatio();
    auto fit = [](int a, int b, int room) {
        if (a + b <= room)
            return std::pair<int, int>(a, b);
        // Edges of 30 and 10 in a room of 20 become 15 and 5. The second takes the remainder, so
        // rounding leaves no gap.
        const int fa = (a + b) ? room * a / (a + b) : 0;
        return std::pair<int, int>(fa, room - fa);
    };
    const auto [dl, dr] = fit(m.left(), m.right(), target.width());
    const auto [dt, db] = fit(m.top(), m.bottom(), target.height());

    const int srcX[4] = {0, m.left(), w - m.right(), w};
    const int srcY[4] = {0, m.top(), h - m.bottom(), h};
    // Uses left plus width because QRect::right() lies one pixel short of it.
    const int dstX[4] = {target.left(), target.left() + dl, target.left() + target.width() - dr,
                         target.left() + target.width()};
    const int dstY[4] = {target.top(), target.top() + dt, target.top() + target.height() - db,
                         target.top() + target.height()};

    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRect src(srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]);
            const QRect dst(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
            // A zero margin or a centre squeezed out by the edges leaves an empty cell.
            if (src.isEmpty() || dst.isEmpty())
                continue;
            painter.drawPixmap(QRectF(dst), pix,
                               QRectF(src.x() * dpr, src.y() * dpr, src.width() * dpr, src.height() * dpr));
        }
    }
}

} // namespace

void CKitImage::Draw(QPainter& painter, const QRect& target) const
{
    if (m_pix.isNull() || target.isEmpty())
        return;
    switch (m_type) {
    case KitDrawType::Default:
        // The target gives only the position here; a larger image is not clipped to it.
        painter.drawPixmap(target.topLeft(), m_pix);
        break;
    case KitDrawType::Stretch:
        painter.drawPixmap(target, m_pix);
        break;
    case KitDrawType::Adaptive:
        DrawNineSlice(painter, target, m_pix, SliceMargins());
        break;
    case KitDrawType::Tile:
        painter.drawTiledPixmap(target, m_pix);
        break;
    }
}
