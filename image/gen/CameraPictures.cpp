// The camera panel: the direction pad's button states and icons, and the preset buttons
// (the panel draws the numbers 1 to 4 on them in light grey).

#include "image/gen/Pictures.h"
#include "image/gen/Style.h"

#include <QLinearGradient>

using namespace style;

namespace {

// Paints the camera panel's button pictures with QPainter and returns them as a list pairing each
// output path with a function that paints it. The paint functions share no state: every call makes
// its own image and painter, and CameraPictures() fixes their arguments in small lambdas. A state
// index of 0, 1 or 2 picks both the file name and the colours, so the name arrays there and the
// state choices here must keep the same order.
QImage PadState(int state)
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    Prepare(p);
    QLinearGradient fill(0, 0, 0, 32);
    QColor edge;
    if (state == 0) {
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, QColor(0xE2, 0xEA, 0xF3));
        edge = QColor(0xAE, 0xBF, 0xD3);
    } else if (state == 1) {
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, QColor(0xD6, 0xE6, 0xF8));
        edge = kBlue;
    } else {
        fill.setColorAt(0, QColor(0xBF, 0xD4, 0xEC));
        fill.setColorAt(1, QColor(0xD3, 0xE1, 0xF1));
        edge = kBlueDark;
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The half-pixel inset puts the 1-pixel outline on whole pixels: the stroke at 0.5 covers 0 to
    // 1 and the one at 31.5 covers 31 to 32, so nothing is cut off at the border.
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
    return image;
}

// Uses state as a direct index into the colour arrays, so it must be 0, 1 or 2; there is no
// fallback branch as in PadState().
QImage PresetState(int state)
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    Prepare(p);
    QLinearGradient fill(0, 0, 0, 32);
    const QColor tops[] = {QColor(0x3D, 0x7E, 0xC8), QColor(0x52, 0x94, 0xDE), QColor(0x1F, 0x4C, 0x84)};
    const QColor bottoms[] = {QColor(0x28, 0x5F, 0xA2), QColor(0x34, 0x74, 0xBE), QColor(0x1B, 0x43, 0x74)};
    fill.setColorAt(0, tops[state]);
    fill.setColorAt(1, bottoms[state]);
    p.setPen(QPen(state == 1 ? kAccent : kBlueDark, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
    // The light line just inside the top edge makes the button look raised, so the pushed state
    // goes without it.
    if (state != 2) {
        p.setPen(QPen(Alpha(Qt::white, 0.28), 1));
        p.drawLine(QPointF(6, 1.5), QPointF(26, 1.5));
    }
    return image;
}

// A solid arrow head with softened corners, pointing up, then turned.
QImage Arrow(int quarterTurns)
{
    QImage image = Blank(20, 20);
    QPainter p(&image);
    Prepare(p);
    // With the origin in the middle of the image the head turns on the spot. Positive angles run
    // clockwise on screen: one quarter turn takes the tip from (0, -4.5) to (4.5, 0), pointing
    // right.
    p.translate(10, 10);
    p.rotate(90.0 * quarterTurns);
    QPolygonF head({QPointF(0, -4.5), QPointF(5.5, 3), QPointF(-5.5, 3)});
    QPen pen = Line(kBlueDark, 2);
    p.setPen(pen);
    p.setBrush(kBlueDark);
    p.drawPolygon(head);
    return image;
}

QImage Zoom(bool plus)
{
    QImage image = Blank(12, 12);
    QPainter p(&image);
    Prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlueDark);
    p.drawRoundedRect(QRectF(1, 5, 10, 2), 1, 1);
    if (plus)
        p.drawRoundedRect(QRectF(5, 1, 2, 10), 1, 1);
    return image;
}

} // namespace

std::vector<Picture> CameraPictures()
{
    std::vector<Picture> all;
    const char* pad[] = {"leave", "stay", "pushed"};
    const char* preset[] = {"pre_leave", "pre_stay", "pre_down"};
    for (int i = 0; i < 3; ++i) {
        // The lambda captures i by value because it may run after the loop variable is gone.
        all.push_back(Still(std::string("image/layout/") + pad[i] + ".png", [i] { return PadState(i); }));
        all.push_back(Still(std::string("image/layout/") + preset[i] + ".png", [i] { return PresetState(i); }));
    }
    all.push_back(Still("image/layout/up.png", [] { return Arrow(0); }));
    all.push_back(Still("image/layout/right.png", [] { return Arrow(1); }));
    all.push_back(Still("image/layout/down.png", [] { return Arrow(2); }));
    all.push_back(Still("image/layout/left.png", [] { return Arrow(3); }));
    all.push_back(Still("image/layout/add.png", [] { return Zoom(true); }));
    all.push_back(Still("image/layout/dec.png", [] { return Zoom(false); }));
    return all;
}
