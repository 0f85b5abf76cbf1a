// Window frame, logo and mark, title-bar buttons, tab states and icons, the panel card,
// the text button and the scroll-bar slider.

#include "image/gen/Pictures.h"
#include "image/gen/Style.h"

#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <cmath>

using namespace style;

// Nothing is painted here. The callable is moved into the returned closure, which owns it and runs
// it anew each time the picture is drawn. The single frame gets a delay of 0.
Picture Still(std::string path, std::function<QImage()> draw)
{
    return {std::move(path), [draw = std::move(draw)] { return std::vector<GifFrame>{{draw(), 0}}; }};
}

std::vector<Picture> AllPictures()
{
    std::vector<Picture> all;
    // The list order is the order of the result. The vector returned by group() lives until the
    // inner loop ends, so its elements can be moved out instead of copied.
    for (auto group : {ShellPictures, CameraPictures, LayoutPictures, PagePictures, EmoticonPictures})
        for (Picture& picture : group())
            all.push_back(std::move(picture));
    return all;
}

// Sizes are fractions of the width, so the rectangle is expected to be square. The painter's state
// is saved and restored, which lets callers go on with their own pen and brush.
void DrawMark(QPainter& p, const QRectF& square)
{
    const double s = square.width();
    const bool small = s < 24;
    // Maps fractions of the tile to painter coordinates, with y running down. In a 64 pixel square
    // at the origin, 0.5 and 0.68 give 32, 43.52.
    auto at = [&](double x, double y) { return QPointF(square.left() + x * s, square.top() + y * s); };

    p.save();
    QLinearGradient tile(at(0, 0), at(1, 1));
    tile.setColorAt(0, QColor(0x44, 0x8A, 0xD6));
    tile.setColorAt(1, kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(square, s * 0.22, s * 0.22);
    if (!small) {
        // A soft gloss over the upper half.
        QLinearGradient gloss(at(0, 0), at(0, 0.55));
        gloss.setColorAt(0, Alpha(Qt::white, 0.22));
        gloss.setColorAt(1, Alpha(Qt::white, 0));
        p.setBrush(gloss);
        p.drawRoundedRect(square, s * 0.22, s * 0.22);
    }

    // The light: a half disc resting on the desk.
    const double deskY = small ? 0.70 : 0.68;
    // The small mark has a larger disc to fill the room left by the rays: at 16 pixels the radius
    // is 4.32, at 64 it is 13.44.
    const double radius = small ? 0.27 : 0.21;
    const QPointF sun = at(0.5, deskY);
    // The gradient reaches a tenth beyond the disc, so the rim stops just short of the full outer
    // colour.
    QRadialGradient glow(sun, radius * s * 1.1);
    glow.setColorAt(0, kAccentLight);
    glow.setColorAt(1, kAccent);
    QPainterPath half;
    half.moveTo(sun + QPointF(-radius * s, 0));
    // Qt counts angles anticlockwise from the right. Starting at 180 and sweeping -180 goes from
    // the left over the top to the right, and closing the path adds the flat edge on the desk
    // line. The moveTo above is the arc's starting point, so no stray line appears.
    half.arcTo(QRectF(sun.x() - radius * s, sun.y() - radius * s, 2 * radius * s, 2 * radius * s), 180, -180);
    half.closeSubpath();
    p.setBrush(glow);
    p.drawPath(half);

    if (!small) {
        p.setPen(Line(kAccentLight, s * 0.055));
        // Angles in degrees, paired left and right of the upright ray. The sine is negated because
        // y grows downwards. At 64 pixels a ray runs from 18.56 to 23.04 from the centre, clear of
        // the disc.
        for (double deg : {90.0, 45.0, 135.0, 12.0, 168.0}) {
            double a = deg * M_PI / 180;
            QPointF dir(std::cos(a), -std::sin(a));
            p.drawLine(sun + dir * (radius + 0.08) * s, sun + dir * (radius + 0.15) * s);
        }
    }

    // The desk.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A fixed 2 pixels for small marks, as the fraction would give just 1.2 at a size of 16 and
    // the desk would fade. Half the thickness as radius makes the ends round.
    const double thick = small ? 2.0 : s * 0.075;
    p.drawRoundedRect(QRectF(at(0.17, deskY).x(), at(0, deskY).y(), 0.66 * s, thick), thick / 2, thick / 2);
    p.restore();
}

namespace {

// The size decides the variant: 16 falls below the limit of 24 in DrawMark and loses rays and
// gloss, 64 keeps them.
QImage MarkImage(int size)
{
    QImage image = Blank(size, size);
    QPainter p(&image);
    Prepare(p);
    DrawMark(p, QRectF(0, 0, size, size));
    return image;
}

// The line under the name is in the window's language: logo.png in Chinese, logo_en.png
// in English.
QImage Logo(const QString& szLine)
{
    QImage image = Blank(228, 74);
    QPainter p(&image);
    Prepare(p);
    DrawMark(p, QRectF(4, 9, 56, 56));

    QFont word = UiFont(31, QFont::Bold);
    // The two halves of the word are outlines rather than text, so they can be set by the edge of
    // their visible shape and filled in different colours.
    QPainterPath luma = TextPath("Luma", word);
    QPainterPath desk = TextPath("desk", word);
    const double baseline = 41;
    const double x = 72;
    luma.translate(x - luma.boundingRect().left(), baseline);
    // Reads the right edge of the first half after its move, so the order of these two lines
    // matters. The second half then starts one pixel further on.
    desk.translate(luma.boundingRect().right() + 1 - desk.boundingRect().left(), baseline);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(luma);
    p.setBrush(kBlueLight);
    p.drawPath(desk);

    QFont sub = UiFont(12.5, QFont::Normal);
    p.setFont(sub);
    p.setPen(Alpha(Qt::white, 0.72));
    p.drawText(QRectF(x + 1, 47, 228 - x - 1, 18), Qt::AlignLeft | Qt::AlignVCenter, szLine);
    return image;
}

QImage FrameBackground()
{
    // A JPEG has no transparency, so the picture is opaque and the gradient has to cover the whole
    // of it.
    QImage image = Scaled(1080, 800, QImage::Format_RGB32);
    QPainter p(&image);
    Prepare(p);
    QLinearGradient ground(0, 0, 0, 800);
    ground.setColorAt(0.0, QColor(0x21, 0x44, 0x6E));
    ground.setColorAt(0.16, kNavy);
    ground.setColorAt(1.0, kNavyDeep);
    p.fillRect(image.rect(), ground);

    // Light falling in from the upper left, behind the logo.
    QRadialGradient light(QPointF(150, 20), 620);
    light.setColorAt(0, QColor(0x5C, 0x9A, 0xE0, 70));
    // Same colour with no opacity, so the light fades out without changing hue. It is gone 620
    // pixels from its centre.
    light.setColorAt(1, QColor(0x5C, 0x9A, 0xE0, 0));
    p.fillRect(image.rect(), light);

    // Broad, faint arcs across the header: the broadcast going out.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        // Opacity drops with each ring: 9, 7, 5, 3. A sixth ring would get a negative value, so
        // adding rings means changing the step.
        p.setPen(QPen(QColor(255, 255, 255, 9 - 2 * i), 26));
        double r = 380 + i * 120;
        // The centre is 60 pixels beyond the right edge of the 1080 wide picture, so just the left
        // part of each ring shows as an arc.
        p.drawEllipse(QPointF(1140, 260), r, r);
    }
    return image;
}

// The title bar band and the window's edge, drawn over the frame picture.
QImage FrameOverlay()
{
    const int w = 60, h = 178;
    QImage image = Blank(w, h);
    QPainter p(&image);
    Prepare(p);
    QPainterPath window;
    window.addRoundedRect(QRectF(0, 0, w, h), 9, 9);
    // The clip trims the band to the rounded corners. It is lifted again before the outline, which
    // is inset by half a pixel so that a one-pixel pen covers the outermost pixels exactly.
    p.setClipPath(window);
    p.fillRect(QRectF(0, 0, w, 26), QColor(0, 0, 0, 46));
    p.fillRect(QRectF(0, 26, w, 1), QColor(255, 255, 255, 20));
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 56), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 9, 9);
    return image;
}

// TitleButton gives Close a red fill; the other three share translucent ones.
enum class Glyph { Close, Max, Min, Menu };

// The given centre is moved to the middle of its pixel, so 70.5, 11 becomes 70.5, 11.5, and the
// strokes are offsets from there. Pen and brush are left changed for the caller.
void DrawGlyph(QPainter& p, Glyph glyph, QPointF c, QColor colour)
{
    // Lines on half pixels so that one-pixel strokes stay sharp.
    c = QPointF(std::floor(c.x()) + 0.5, std::floor(c.y()) + 0.5);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Close:
        p.setPen(Line(colour, 1.5));
        p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
        p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
        break;
    case Glyph::Max:
        p.setPen(QPen(colour, 1.2));
        p.drawRect(QRectF(c.x() - 5, c.y() - 4, 10, 9));
        // A thicker upper edge turns the plain rectangle into a small window with a title.
        p.fillRect(QRectF(c.x() - 5, c.y() - 4.5, 10, 2), colour);
        break;
    case Glyph::Min:
        p.fillRect(QRectF(c.x() - 5, c.y() + 3, 10, 1.6), colour);
        break;
    case Glyph::Menu:
        for (int i = -1; i <= 1; ++i)
            p.fillRect(QRectF(c.x() - 5, c.y() - 0.7 + 3.5 * i, 10, 1.4), colour);
        break;
    }
}

// Paints the three states side by side in one strip. At a width of 47 the strip is 141 wide and
// state 2 begins at 94. Whoever cuts the strip must use the same width.
QImage TitleButton(int frameWidth, Glyph glyph)
{
    const int h = 22;
    QImage image = Blank(3 * frameWidth, h);
    QPainter p(&image);
    Prepare(p);
    const bool close = glyph == Glyph::Close;
    for (int state = 0; state < 3; ++state) {
        QRectF frame(state * frameWidth, 0, frameWidth, h);
        // State 0 gets no fill, so the title bar shows through behind the glyph.
        if (state > 0) {
            QColor fill = close ? (state == 1 ? kDanger : QColor(0xB3, 0x36, 0x36))
                                : (state == 1 ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 60));
            // Flush with the window top, rounded below.
            QPainterPath shape;
            // The shape begins 6 pixels above the frame, which puts its upper corners, rounded by
            // 5, outside the clip. What remains is straight at the top and round at the bottom.
            // The clip is removed afterwards so that it does not hide the next state.
            shape.addRoundedRect(frame.adjusted(0, -6, 0, 0), 5, 5);
            p.setClipRect(frame);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(shape);
            p.setClipping(false);
        }
        QColor ink = state == 0 ? Alpha(kTextLight, 0.86) : Qt::white;
        DrawGlyph(p, glyph, frame.center(), ink);
    }
    return image;
}

// Tabs on the header and the layout buttons on the light panel share these.
QImage TabState(int state)
{
    QImage image = Blank(74, 74);
    if (state == 0)
        return image; // normal: the ground shows through
    QPainter p(&image);
    Prepare(p);
    // The inset of 1.5 puts the one-pixel outline on whole pixels and leaves a clear pixel around
    // the box.
    QRectF box(1.5, 1.5, 71, 71);
    if (state == 1) {
        p.setPen(QPen(Alpha(kBlueLight, 0.62), 1));
        p.setBrush(Alpha(kBlueLight, 0.24));
        p.drawRoundedRect(box, 7, 7);
    } else {
        QLinearGradient fill(0, 0, 0, 74);
        fill.setColorAt(0, Alpha(QColor(0x4A, 0x8C, 0xD8), 0.62));
        // Both stops are translucent, so the pushed state takes on some of the ground it is laid
        // over, dark or light.
        fill.setColorAt(1, Alpha(kBlue, 0.50));
        p.setPen(QPen(Alpha(kBlueLight, 0.85), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        // Centred, with 14 left on each side of the 46 wide bar.
        p.drawRoundedRect(QRectF(14, 67, 46, 3), 1.5, 1.5);
    }
    return image;
}

// Line icons in white; where one shape stands behind another, the one behind is cut
// back around the front one, so the icon reads the same on every tab state.
QImage TabIcon(int which)
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    Prepare(p);
    const QColor ink = Qt::white;
    const QPen pen = Line(ink, 2.2);
    // Draws the rear shape with the front one and a margin cut out. The stroke of width 6 reaches
    // 3 pixels outside the front outline; the front's own pen takes 1.1 of that and 1.9 stay
    // empty. The stroke alone covers just the outline, so the front is united with it to remove
    // the inside too. Without the cut the rear lines would show through the front's faint fill.
    auto behind = [&](const QPainterPath& back, const QPainterPath& front) {
        QPainterPathStroker margin;
        margin.setWidth(6);
        QPainterPath room;
        room.addRect(0, 0, 32, 32);
        p.save();
        p.setClipPath(room.subtracted(front.united(margin.createStroke(front))));
        p.setPen(pen);
        p.setBrush(Alpha(kBlueLight, 0.30));
        p.drawPath(back);
        p.restore();
    };
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (which == 0) { // talk: two speech bubbles
        QPainterPath back;
        back.addRoundedRect(QRectF(12.5, 11, 16.5, 12.5), 5, 5);
        QPainterPath backTail;
        backTail.moveTo(23, 23);
        backTail.lineTo(26.5, 28);
        backTail.lineTo(19, 23);
        // Uniting bubble and tail gives one outline; drawn separately, a line would cross the
        // place where they join.
        back = back.united(backTail);
        QPainterPath front;
        front.addRoundedRect(QRectF(3, 4, 19, 14), 6, 6);
        QPainterPath tail;
        tail.moveTo(7.5, 17);
        tail.lineTo(5.5, 22.5);
        tail.lineTo(13, 17.5);
        front = front.united(tail);
        behind(back, front);
        p.setPen(pen);
        p.setBrush(Alpha(Qt::white, 0.12));
        p.drawPath(front);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(8 + 4.5 * i, 11), 1.5, 1.5);
    } else if (which == 1) { // members: two people
        QPainterPath back;
        back.addEllipse(QPointF(22, 9.5), 3.8, 3.8);
        QPainterPath backBody;
        backBody.moveTo(16.5, 25);
        backBody.cubicTo(16.5, 19, 19, 16.5, 22, 16.5);
        backBody.cubicTo(25.5, 16.5, 29, 19, 29, 25);
        backBody.closeSubpath();
        // Head and body are added as separate parts, as they do not touch: the head ends at 13.3
        // and the body starts at 16.5.
        back.addPath(backBody);
        QPainterPath front;
        front.addEllipse(QPointF(12.5, 11), 4.6, 4.6);
        QPainterPath body;
        body.moveTo(3, 28);
        body.cubicTo(3, 21.5, 7.5, 18.8, 12.5, 18.8);
        body.cubicTo(17.5, 18.8, 22, 21.5, 22, 28);
        body.closeSubpath();
        front.addPath(body);
        behind(back, front);
        p.setPen(pen);
        p.setBrush(Alpha(Qt::white, 0.12));
        p.drawPath(front);
    } else { // homework: a clipboard with ticked lines
        p.setBrush(Alpha(Qt::white, 0.12));
        p.drawRoundedRect(QRectF(6, 5, 20, 24), 3, 3);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        // The solid clip is drawn after the board so that it hides the middle of the board's upper
        // edge.
        p.drawRoundedRect(QRectF(11, 2.5, 10, 5), 2, 2);
        p.setPen(Line(ink, 2));
        p.drawLine(QPointF(15, 15), QPointF(22, 15));
        p.drawLine(QPointF(15, 22), QPointF(22, 22));
        p.setPen(Line(kAccent, 2.2));
        // Each tick sits beside its line. The second is the first moved down by 7, the distance
        // between the lines at 15 and 22.
        p.drawPolyline(QPolygonF({QPointF(9.5, 14.5), QPointF(11, 16.2), QPointF(13, 13)}));
        p.drawPolyline(QPolygonF({QPointF(9.5, 21.5), QPointF(11, 23.2), QPointF(13, 20)}));
    }
    return image;
}

// The card under every panel, page and menu. Fixed borders: 5 left and right, 10 top and
// bottom; the middle is flat so that it stretches cleanly.
QImage Card()
{
    const int w = 47, h = 70;
    QImage image = Blank(w, h);
    QPainter p(&image);
    Prepare(p);
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4.5, 4.5); // the curve ends at the border
    p.setPen(QPen(kCardEdge, 1));
    p.setBrush(kCard);
    p.drawPath(card);
    // The clip makes the blue strip follow the rounded corners. At 3 pixels high the strip stays
    // inside the fixed upper border of 10, so stretching the card does not thicken it.
    p.setClipPath(card);
    p.fillRect(QRectF(0, 0, w, 3), kBlue);
    return image;
}

// The states 0 to 3 follow the order of the file names in ShellPictures. Other values look
// disabled.
QImage TextButton(int state)
{
    const int w = 72, h = 28;
    QImage image = Blank(w, h);
    QPainter p(&image);
    Prepare(p);
    QRectF box(0.5, 0.5, w - 1, h - 1);
    QLinearGradient fill(0, 0, 0, h);
    QColor edge;
    switch (state) {
    case 0: // normal
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, QColor(0xE3, 0xEB, 0xF4));
        edge = QColor(0xA6, 0xB8, 0xCD);
        break;
    case 1: // hover
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, QColor(0xDD, 0xEA, 0xF9));
        edge = kBlue;
        break;
    case 2: // pushed
        // Darker at the top than at the bottom, the reverse of the normal and hover fills, so the
        // button looks pressed in.
        fill.setColorAt(0, QColor(0xC8, 0xD9, 0xEE));
        fill.setColorAt(1, QColor(0xDC, 0xE7, 0xF4));
        edge = kBlueDark;
        break;
    default: // disabled
        // Two equal stops give a flat fill through the same gradient brush.
        fill.setColorAt(0, QColor(0xF1, 0xF3, 0xF5));
        fill.setColorAt(1, QColor(0xF1, 0xF3, 0xF5));
        edge = QColor(0xD3, 0xD9, 0xE0);
        break;
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 4, 4);
    // A light line just inside the upper edge makes the button look raised, so the pushed and
    // disabled states go without. It stops 4 pixels from the sides, where the corners begin to
    // curve.
    if (state == 0 || state == 1) {
        p.setPen(QPen(Alpha(Qt::white, 0.9), 1));
        p.drawLine(QPointF(4, 1.5), QPointF(w - 4, 1.5));
    }
    return image;
}

// Fixed borders 3 left and right, 15 top and bottom: the rounding stays in the corners.
QImage Slider(int state)
{
    QImage image = Blank(16, 60);
    QPainter p(&image);
    Prepare(p);
    const QColor fill[] = {QColor(0xC3, 0xCF, 0xDC), QColor(0x9F, 0xB3, 0xCA), QColor(0x6F, 0x92, 0xBD)};
    p.setPen(Qt::NoPen);
    // The state is used directly as an index and must be 0, 1 or 2.
    p.setBrush(fill[state]);
    // A margin of 1 and a radius of 2 end the curve at 3, exactly at the fixed side border.
    p.drawRoundedRect(QRectF(1, 1, 14, 58), 2, 2);
    return image;
}

} // namespace

// Pairs each path with its drawing but paints nothing yet. Functions without arguments are passed
// as they are; the others are wrapped in a lambda that fixes their size, text or state.
std::vector<Picture> ShellPictures()
{
    std::vector<Picture> all;
    all.push_back(Still("image/main.png", [] { return MarkImage(16); }));
    all.push_back(Still("image/icon.png", [] { return MarkImage(64); }));
    all.push_back(Still("image/logo.png", [] { return Logo(QString::fromUtf8("互动课堂 · 教师控制台")); }));
    all.push_back(Still("image/logo_en.png", [] { return Logo(QStringLiteral("Live classroom console")); }));
    all.push_back(Still("image/skin/frame.jpg", FrameBackground));
    all.push_back(Still("image/skin/framemod_sim.png", FrameOverlay));
    // The widths 47 and 33 are repeated in WriteMockup, which cuts the strips, so they have to
    // change together.
    all.push_back(Still("image/background/sys_button_close.png", [] { return TitleButton(47, Glyph::Close); }));
    all.push_back(Still("image/background/sys_button_max.png", [] { return TitleButton(33, Glyph::Max); }));
    all.push_back(Still("image/background/sys_button_min.png", [] { return TitleButton(33, Glyph::Min); }));
    all.push_back(Still("image/background/title_bar_menu.png", [] { return TitleButton(33, Glyph::Menu); }));
    all.push_back(Still("image/background/background.png", Card));
    all.push_back(Still("image/background/normal.png", [] { return TabState(0); }));
    all.push_back(Still("image/background/hover.png", [] { return TabState(1); }));
    all.push_back(Still("image/background/pushed.png", [] { return TabState(2); }));
    all.push_back(Still("image/tab/talk.png", [] { return TabIcon(0); }));
    all.push_back(Still("image/tab/userlist.png", [] { return TabIcon(1); }));
    all.push_back(Still("image/tab/homework.png", [] { return TabIcon(2); }));
    // The position of a name is the state passed to TextButton, so reordering the names would put
    // a look into the wrong file.
    const char* buttons[] = {"normal", "hover", "pushed", "disable"};
    // The lambda copies i because it runs long after the loop is over; a reference would then
    // point to a variable that is gone.
    for (int i = 0; i < 4; ++i)
        all.push_back(Still(std::string("image/Button/") + buttons[i] + ".png", [i] { return TextButton(i); }));
    // Here too position is state, and Slider has a colour for exactly these three.
    const char* sliders[] = {"leave", "stay", "down"};
    for (int i = 0; i < 3; ++i)
        all.push_back(Still(std::string("image/ScrollBar/slider_") + sliders[i] + ".png", [i] { return Slider(i); }));
    return all;
}
