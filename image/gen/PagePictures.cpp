// Pictures of the three pages: the talk page's tool buttons, the member list's avatars
// and talk icons, and the homework tree's question and detail icons.

#include "image/gen/Pictures.h"
#include "image/gen/Style.h"

#include <QLinearGradient>
#include <QPainterPathStroker>

#include <cmath>

using namespace style;

namespace {

// ---- talk page ----

QImage ToolState(int state)
{
    // State 0 returns the Blank image untouched, so the normal state has a picture like the others
    // but no frame. Both other states share one shape and differ only in how strong the blue is.
    QImage image = Blank(24, 26);
    if (state == 0)
        return image;
    QPainter p(&image);
    Prepare(p);
    // state 1: under the mouse, state 2: pressed
    p.setPen(QPen(Alpha(kBlue, state == 1 ? 0.40 : 0.60), 1));
    p.setBrush(Alpha(kBlue, state == 1 ? 0.10 : 0.24));
    // The half-pixel inset puts the one-pixel outline exactly on the outermost pixels: its left
    // edge covers x 0 to 1 and its right edge x 23 to 24.
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 25), 4, 4);
    return image;
}

// top is the middle of the capsule's upper edge. The drawing is 16 units high before scaling, and
// save and restore keep the caller's coordinates, pen and brush unchanged.
void Microphone(QPainter& p, QPointF top, double scale, QColor ink)
{
    p.save();
    // Moving before scaling keeps top in the caller's units; the other order would scale the
    // position as well.
    p.translate(top);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(-3, 0, 6, 10.5), 3, 3);
    p.setPen(Line(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath holder;
    holder.moveTo(-5.5, 6);
    // The curve does not reach its control points at y 15: its lowest point is (6 + 45 + 45 + 6) /
    // 8 = 12.75, so the stem starting at 13.2 meets it.
    holder.cubicTo(-5.5, 15, 5.5, 15, 5.5, 6);
    p.drawPath(holder);
    p.drawLine(QPointF(0, 13.2), QPointF(0, 16));
    p.drawLine(QPointF(-3.5, 16), QPointF(3.5, 16));
    p.restore();
}

// Strikes out what is already drawn, so it has to be called last. The pen stays changed
// afterwards.
void Slash(QPainter& p, QPointF a, QPointF b, double width, QColor ground)
{
    // The wider stroke in the ground colour goes first and leaves a band of 1.2 on either side of
    // the coloured line. The band is painted rather than cut out, so ground should match the
    // surface behind the icon.
    p.setPen(Line(ground, width + 2.4));
    p.drawLine(a, b);
    p.setPen(Line(kDanger, width));
    p.drawLine(a, b);
}

QImage ToolIcon(int n)
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    const QColor ink = kSlate;
    switch (n) {
    case 1: { // emoticons
        p.setPen(Line(ink, 1.4));
        p.setBrush(Alpha(kAccentLight, 0.55));
        p.drawEllipse(QPointF(8, 8), 6.4, 6.4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(5.8, 6.6), 0.95, 1.2);
        p.drawEllipse(QPointF(10.2, 6.6), 0.95, 1.2);
        p.setPen(Line(ink, 1.3));
        // Without this the open smile would be filled along the chord between its ends.
        p.setBrush(Qt::NoBrush);
        QPainterPath smile;
        smile.moveTo(5, 9.4);
        smile.quadTo(8, 12.6, 11, 9.4);
        p.drawPath(smile);
        break;
    }
    case 2: { // send picture
        p.setPen(Line(ink, 1.4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.7, 2.7, 12.6, 10.6), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // The corners lie inside the picture frame drawn before, so no clipping is needed.
        QPainterPath hills;
        hills.moveTo(2.6, 12.4);
        hills.lineTo(6.3, 7.6);
        hills.lineTo(9, 10.6);
        hills.lineTo(10.6, 9);
        hills.lineTo(13.4, 12.4);
        hills.closeSubpath();
        p.drawPath(hills);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(10.6, 5.9), 1.4, 1.4);
        break;
    }
    case 3: // mute all: students may talk now
        Microphone(p, QPointF(8, 0.8), 0.86, ink);
        break;
    default: // students muted
        // Any n other than 1 to 3 ends here; PagePictures passes 4.
        Microphone(p, QPointF(8, 0.8), 0.86, kSlateLight);
        Slash(p, QPointF(2.5, 2.5), QPointF(13.5, 13.5), 1.6, kCard);
        break;
    }
    return image;
}

// ---- member list ----

QPainterPath Bust(const QRectF& circle)
{
    // Proportions are taken from the width alone, so circle must be square. For the avatar's
    // 30-unit circle the head spans y 7 to 17.8 and the shoulders start at 20.5.
    const double s = circle.width();
    const QPointF c = circle.center();
    QPainterPath bust;
    bust.addEllipse(QPointF(c.x(), circle.top() + s * 0.38), s * 0.18, s * 0.18);
    bust.addEllipse(QPointF(c.x(), circle.top() + s * 0.98), s * 0.36, s * 0.33);
    QPainterPath clip;
    clip.addEllipse(circle);
    // The shoulder ellipse reaches below the circle and is trimmed here. Cutting the path itself
    // means the painter gets no clip that would have to be removed later.
    return bust.intersected(clip);
}

QImage Avatar(bool teacher)
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    Prepare(p);
    const QRectF circle(1, 1, 30, 30);
    QLinearGradient fill(0, 0, 0, 32);
    fill.setColorAt(0, teacher ? QColor(0x3F, 0x80, 0xCC) : QColor(0xA7, 0xC6, 0xE8));
    fill.setColorAt(1, teacher ? kBlueDark : QColor(0x74, 0x9D, 0xCB));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setBrush(Alpha(Qt::white, 0.94));
    p.drawPath(Bust(circle));
    if (teacher) {
        // A mortarboard on the head, the badge of the one who teaches.
        p.setBrush(kNavyDeep);
        // Drawn after the bust because it covers the top of the head: the board spans y 5.2 to 12,
        // the head begins at 7.
        QPolygonF board({QPointF(16, 5.2), QPointF(24, 8.6), QPointF(16, 12), QPointF(8, 8.6)});
        p.drawPolygon(board);
        p.drawRect(QRectF(12.2, 9.5, 7.6, 3.2));
        p.setPen(Line(kAccent, 1.2));
        p.drawLine(QPointF(23, 9), QPointF(23, 13.5));
        // The cord needed a pen; the bead at its end is a plain fill again.
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(23, 14), 1.3, 1.3);
    }
    return image;
}

QImage TalkState(bool mayTalk)
{
    QImage image = Blank(24, 24);
    QPainter p(&image);
    Prepare(p);
    // At this scale the foot lies at 2.5 + 16 * 1.12 = 20.42, inside the 24-unit picture.
    Microphone(p, QPointF(12, 2.5), 1.12, mayTalk ? kBlue : kSlateLight);
    if (!mayTalk)
        Slash(p, QPointF(4, 4), QPointF(20, 20), 2.2, kChat);
    return image;
}

// ---- homework tree ----

QImage TypeBadge(int type)
{
    QImage image = Blank(24, 24);
    QPainter p(&image);
    Prepare(p);
    // type indexes this array directly, so it must be 0 to 3 even though the switch below has a
    // default branch.
    const QColor tones[] = {kBlue, QColor(0x3E, 0x5C, 0xA8), QColor(0x2B, 0x86, 0x98), QColor(0x5A, 0x6E, 0x8A)};
    QLinearGradient fill(0, 0, 0, 24);
    // A factor of 118 makes the top 18 percent brighter than the base tone at the bottom.
    fill.setColorAt(0, tones[type].lighter(118));
    fill.setColorAt(1, tones[type]);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 5.5, 5.5);
    const QColor ink = Qt::white;
    switch (type) {
    case 0: // single choice: a chosen radio button
        p.setPen(QPen(ink, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 12), 2.9, 2.9);
        break;
    case 1: // multiple choice: two ticked boxes
        for (int i = 0; i < 2; ++i) {
            QRectF box(5.2 + 7 * i, 7.5 + 0 * i, 6.6, 6.6);
            // The boxes step down diagonally: the first starts at (5.2, 6), the second at (12.2,
            // 11), which leaves a gap of 0.4 between their sides.
            box.translate(0, i == 0 ? -1.5 : 3.5);
            p.setPen(QPen(ink, 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 1.4, 1.4);
            p.setPen(Line(kAccentLight, 1.6));
            // The tick is placed relative to its box, so it follows when the box moves.
            p.drawPolyline(QPolygonF({box.topLeft() + QPointF(1.5, 3.4), box.topLeft() + QPointF(2.9, 4.9),
                                      box.topLeft() + QPointF(5.3, 1.6)}));
        }
        break;
    case 2: // true or false: a tick and a cross
        p.setPen(Line(ink, 2.1));
        p.drawPolyline(QPolygonF({QPointF(4.6, 9.2), QPointF(7.2, 12), QPointF(11.4, 5.8)}));
        // A faint diagonal separates the tick at the upper left from the cross at the lower right.
        p.setPen(Line(Alpha(ink, 0.55), 1.2));
        p.drawLine(QPointF(6, 18.5), QPointF(18, 5.5));
        p.setPen(Line(ink, 2.1));
        p.drawLine(QPointF(13.6, 13.6), QPointF(18.6, 18.6));
        p.drawLine(QPointF(13.6, 18.6), QPointF(18.6, 13.6));
        break;
    default: { // fill in the blank: lines of text, one with a gap to fill
        p.setPen(Line(Alpha(ink, 0.8), 1.8));
        p.drawLine(QPointF(5.5, 7), QPointF(18.5, 7));
        // This line stops at x 8 to make room for the box, which is centred on the same height:
        // 9.6 + 4.8 / 2 = 12.
        p.drawLine(QPointF(5.5, 12), QPointF(8, 12));
        p.drawLine(QPointF(5.5, 17), QPointF(14, 17));
        p.setPen(Line(kAccentLight, 1.6));
        p.setBrush(Alpha(kAccentLight, 0.25));
        p.drawRoundedRect(QRectF(10.2, 9.6, 8.4, 4.8), 1.2, 1.2);
        break;
    }
    }
    return image;
}

QImage DetailIcon(int which)
{
    QImage image = Blank(24, 24);
    QPainter p(&image);
    Prepare(p);
    switch (which) {
    case 0: { // type: a label tag
        QPainterPath tag;
        tag.moveTo(3.5, 5.5);
        tag.lineTo(12, 3.5);
        tag.lineTo(20.5, 12);
        tag.lineTo(12, 20.5);
        tag.lineTo(3.5, 12);
        tag.closeSubpath();
        p.setPen(Line(kSlate, 1.7));
        p.setBrush(kBlueMist);
        p.drawPath(tag);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(8.4, 8.4), 1.9, 1.9);
        break;
    }
    case 1: // options: a list with the first bullet chosen
        for (int i = 0; i < 3; ++i) {
            // The rows lie at y 5, 12 and 19. The first has a filled bullet without outline, and
            // the middle line is shorter so the rows look like text.
            double y = 5 + 7 * i;
            p.setPen(i == 0 ? Qt::NoPen : QPen(kSlate, 1.2));
            p.setBrush(i == 0 ? QBrush(kBlue) : QBrush(Qt::white));
            p.drawEllipse(QPointF(5.5, y), 2.1, 2.1);
            p.setPen(Line(i == 0 ? kBlue : kSlate, 1.8));
            p.drawLine(QPointF(10, y), QPointF(i == 1 ? 17 : 20, y));
        }
        break;
    case 2: { // correct answer: the answer key
        p.setPen(QPen(QColor(0xB7, 0x73, 0x14), 1.2));
        p.setBrush(kAccent);
        QPainterPath key;
        key.addEllipse(QPointF(7.5, 9.5), 5.2, 5.2);
        QPainterPath shaft;
        shaft.addRoundedRect(QRectF(10.5, 8, 11, 3.2), 1, 1);
        shaft.addRect(QRectF(16.2, 10, 2.4, 4.6));
        shaft.addRect(QRectF(19.2, 10, 2.4, 3.4));
        key = key.united(shaft);
        QPainterPath hole;
        hole.addEllipse(QPointF(6.6, 9.5), 1.9, 1.9);
        // Subtracting the hole leaves it unpainted, so the background shows through instead of a
        // fixed colour.
        p.drawPath(key.subtracted(hole));
        p.setPen(Line(kGood, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 18.5), QPointF(6.6, 21), QPointF(11, 16)}));
        break;
    }
    default: { // statistics: bars on a base line
        p.setPen(Qt::NoPen);
        const QColor bars[] = {kBlueLight, kBlue, kAccent};
        const double heights[] = {7, 14, 10};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(bars[i]);
            // Each bar starts at 19 minus its height and is one unit taller than that height, so
            // all end at y 20: the middle one runs from 5 to 20. The base line is drawn afterwards
            // and overlaps their lower ends.
            p.drawRoundedRect(QRectF(4.5 + 5.5 * i, 19 - heights[i], 4, heights[i] + 1), 1.2, 1.2);
        }
        p.setPen(Line(kSlate, 1.6));
        p.drawLine(QPointF(2.5, 20.5), QPointF(21.5, 20.5));
        break;
    }
    }
    return image;
}

} // namespace

std::vector<Picture> PagePictures()
{
    std::vector<Picture> all;
    // The position in the array is the state given to ToolState, so pushed.png gets the lighter
    // tint of state 1 and hover.png the stronger one of state 2. Reordering the names would swap
    // the pictures.
    const char* tools[] = {"normal", "pushed", "hover"}; // normal, under the mouse, pressed
    for (int i = 0; i < 3; ++i)
        all.push_back(Still(std::string("image/Talk/") + tools[i] + ".png", [i] { return ToolState(i); }));
    // Counts from 1 because n is both the number in the file name and the case in ToolIcon. The
    // lambdas here capture their index by value, so they do not depend on a loop variable that
    // changes and then goes away.
    for (int n = 1; n <= 4; ++n)
        all.push_back(Still("image/Talk/btn_leave" + std::to_string(n) + ".png", [n] { return ToolIcon(n); }));

    all.push_back(Still("image/UserList/master.png", [] { return Avatar(true); }));
    all.push_back(Still("image/UserList/stud.png", [] { return Avatar(false); }));
    all.push_back(Still("image/UserList/open.png", [] { return TalkState(true); }));
    all.push_back(Still("image/UserList/close.png", [] { return TalkState(false); }));

    // The order must follow the cases of TypeBadge, and the length must not exceed its four tones.
    const char* types[] = {"danxuan", "duoxuan", "panduan", "tiankong"};
    for (int i = 0; i < 4; ++i)
        all.push_back(Still(std::string("image/HomeWork/") + types[i] + ".png", [i] { return TypeBadge(i); }));
    // These strings become file names exactly as written, and their order must match the cases of
    // DetailIcon.
    const char* details[] = {"type", "option", "key", "reslut"};
    for (int i = 0; i < 4; ++i)
        all.push_back(Still(std::string("image/HomeWork/") + details[i] + ".png", [i] { return DetailIcon(i); }));
    return all;
}
