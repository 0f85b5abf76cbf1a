// The 32 emoticons of the talk page (24 x 24, animated) and the flower. Faces 1 to 20,
// gestures and things 21 to 32; each moves a little (a blink, a bounce, a tear, a glint)
// and loops.

#include "image/gen/Pictures.h"
#include "image/gen/Style.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using namespace style;

namespace {

// Draws 32 small looping animations and one still flower with QPainter and lists them with their
// output paths. A function per emoticon returns an Animation, a list of frame delays plus a lambda
// that paints frame f, and Render() turns that into GIF frames. Each frame gets a new image and
// painter, so a lambda paints the whole picture and may leave its transforms in place at the end.
// The shared part helpers change the painter's pen and brush, so code after them must set what it
// needs. Table order in EmoticonPictures() decides the file numbers.
const QColor kSkinTop{0xFF, 0xE2, 0x6E};
const QColor kSkinEdge{0xF5, 0xB1, 0x31};
const QColor kSkinLine{0xD0, 0x8A, 0x20};
const QColor kInk{0x5A, 0x34, 0x16};
const QColor kMouth{0x7A, 0x2E, 0x1C};
const QColor kTongue{0xF2, 0x72, 0x7C};
const QColor kTear{0x62, 0xB0, 0xEE};
const QColor kRed{0xE8, 0x40, 0x58};
const QColor kBlushPink{0xFF, 0x78, 0x86};
const QColor kHand{0xFF, 0xD4, 0x70};
const QColor kHandLine{0xC8, 0x86, 0x1E};

// The length of delays is also the frame count, so a table indexed by frame inside a draw lambda
// needs an entry for every delay. Adding a delay means extending those tables too.
struct Animation
{
    std::vector<int> delays; // one per frame, hundredths of a second
    // Paints one complete frame in 24 x 24 coordinates; the int is the frame index, starting at 0.
    // Nothing carries over from the frame before.
    std::function<void(QPainter&, int)> draw;
};

// Calls draw once per delay, in order, on a new prepared image, and stores the result together
// with that delay.
std::vector<GifFrame> Render(const Animation& animation)
{
    std::vector<GifFrame> frames;
    for (int i = 0; i < int(animation.delays.size()); ++i) {
        QImage image = Blank(24, 24);
        QPainter p(&image);
        Prepare(p);
        animation.draw(p, i);
        // Painting ends before the image is stored: QImage copies share their pixels, so the
        // painter should be finished with them by then.
        p.end();
        frames.push_back({image, animation.delays[i]});
    }
    return frames;
}

// ---- parts ----

void Face(QPainter& p, QPointF c = {12, 12.5}, double r = 10.5, QColor top = kSkinTop, QColor edge = kSkinEdge,
          QColor line = kSkinLine)
{
    // The light spot sits up and to the left, exactly half a radius from the centre (0.3 and 0.4
    // make 0.5). The lower right rim is therefore 1.5 r away, beyond the gradient's 1.35 r, and
    // takes the plain edge colour, which gives the ball its shading.
    QRadialGradient fill(c + QPointF(-r * 0.3, -r * 0.4), r * 1.35);
    fill.setColorAt(0, top.lighter(108));
    fill.setColorAt(0.55, top);
    fill.setColorAt(1, edge);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawEllipse(c, r, r);
}

// The default radii give an upright oval eye. The painter is left with no pen and the ink as its
// brush, so a caller that draws an outline next has to set both.
void Dot(QPainter& p, QPointF c, double rx = 1.3, double ry = 1.8, QColor ink = kInk)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(c, rx, ry);
}

// The curve does not reach its control point: with ends at equal height, the middle lies halfway
// between them and it. In Smile() the ends are at 14.6 and the control at 19.6, so the lowest
// point is 17.1.
void Curve(QPainter& p, QPointF a, QPointF control, QPointF b, double width = 1.4, QColor ink = kInk)
{
    QPainterPath path(a);
    path.quadTo(control, b);
    p.setPen(Line(ink, width));
    // Without this an open path would be filled with whatever brush the previous part left behind.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// dy moves both eyes down, or up when negative; ry is their half height and makes the blink.
void Eyes(QPainter& p, double dy = 0, double ry = 1.8)
{
    // An oval this flat would hardly show, and at 0 not at all since it has no outline, so the
    // shut eye is drawn as a short line instead.
    if (ry < 0.3) {
        p.setPen(Line(kInk, 1.3));
        p.drawLine(QPointF(7.2, 10.7 + dy), QPointF(9.8, 10.7 + dy));
        p.drawLine(QPointF(14.2, 10.7 + dy), QPointF(16.8, 10.7 + dy));
        return;
    }
    Dot(p, {8.5, 10.5 + dy}, 1.3, ry);
    Dot(p, {15.5, 10.5 + dy}, 1.3, ry);
}

// The control point lies above the ends, so the eye arches upwards: for c at height 0 the ends are
// at 0.9 and the top of the arch at -0.65.
void HappyEye(QPainter& p, QPointF c)
{
    Curve(p, c + QPointF(-2.1, 0.9), c + QPointF(0, -2.2), c + QPointF(2.1, 0.9), 1.4);
}

// The mirror case of HappyEye(): the control point lies below the ends, so the lid sags.
void ShutEye(QPainter& p, QPointF c)
{
    Curve(p, c + QPointF(-2.1, -0.6), c + QPointF(0, 1.9), c + QPointF(2.1, -0.6), 1.4);
}

void Smile(QPainter& p, double dy = 0)
{
    Curve(p, {7.5, 14.6 + dy}, {12, 19.6 + dy}, {16.5, 14.6 + dy}, 1.5);
}

// An open, laughing mouth: flat top, round bottom, teeth and tongue.
void OpenMouth(QPainter& p, QRectF box, bool teeth = true)
{
    QPainterPath mouth;
    mouth.moveTo(box.topLeft());
    mouth.lineTo(box.topRight());
    // The control points go a quarter of the height below the box because a cubic covers just
    // three quarters of the way to them: 0.75 x 1.25 is about 0.94 of the height, so the mouth
    // ends just inside the box.
    mouth.cubicTo(box.right(), box.bottom() + box.height() * 0.25, box.left(), box.bottom() + box.height() * 0.25,
                  box.left(), box.top());
    p.setPen(QPen(kMouth, 0.9));
    p.setBrush(kMouth);
    p.drawPath(mouth);
    p.save();
    // Teeth and tongue are drawn as plain shapes larger than their visible part and cut to the
    // mouth here. The restore() below lifts the clip again; without it, everything drawn later
    // would be cut to the mouth too.
    p.setClipPath(mouth);
    p.setPen(Qt::NoPen);
    if (teeth) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(box.left(), box.top(), box.width(), box.height() * 0.32));
    }
    p.setBrush(kTongue);
    // The centre lies below the box, so just the top of the ellipse shows, starting at 0.65 of the
    // box height (1.1 minus 0.45).
    p.drawEllipse(QPointF(box.center().x(), box.bottom() + box.height() * 0.1), box.width() * 0.3,
                  box.height() * 0.45);
    p.restore();
}

void Blush(QPainter& p, double alpha, double dy = 0)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Alpha(kBlushPink, alpha));
    p.drawEllipse(QPointF(5.8, 14.2 + dy), 2.3, 1.4);
    p.drawEllipse(QPointF(18.2, 14.2 + dy), 2.3, 1.4);
}

// Starts at the bottom tip, runs up the left lobe to the notch and comes down the right one. The
// last two curves mirror the first two, so a change to one side needs the same change on the
// other. For w = 19.5, s is 9.75 and the tip lies about 9.3 below c.
QPainterPath Heart(QPointF c, double w)
{
    const double s = w / 2;
    QPainterPath path;
    path.moveTo(c + QPointF(0, s * 0.95));
    path.cubicTo(c + QPointF(-s * 0.35, s * 0.6), c + QPointF(-s * 1.05, s * 0.15), c + QPointF(-s * 1.0, -s * 0.35));
    path.cubicTo(c + QPointF(-s * 0.95, -s * 0.95), c + QPointF(-s * 0.15, -s * 1.05), c + QPointF(0, -s * 0.45));
    path.cubicTo(c + QPointF(s * 0.15, -s * 1.05), c + QPointF(s * 0.95, -s * 0.95), c + QPointF(s * 1.0, -s * 0.35));
    path.cubicTo(c + QPointF(s * 1.05, s * 0.15), c + QPointF(s * 0.35, s * 0.6), c + QPointF(0, s * 0.95));
    path.closeSubpath();
    return path;
}

// Applies alpha to both gradient stops, so a fading heart keeps its shading.
void FillHeart(QPainter& p, QPointF c, double w, double alpha = 1)
{
    QLinearGradient fill(c + QPointF(0, -w / 2), c + QPointF(0, w / 2));
    fill.setColorAt(0, Alpha(QColor(0xFF, 0x80, 0x92), alpha));
    fill.setColorAt(1, Alpha(QColor(0xDC, 0x2E, 0x4C), alpha));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(Heart(c, w));
}

// Puts 2 x points corners around the centre, alternating between the outer and inner radius. Five
// points give a corner every 36 degrees; the -90 turns the first tip straight up when rotationDeg
// is 0.
QPainterPath Star(QPointF c, double outer, double inner, double rotationDeg, int points = 5)
{
    QPolygonF polygon;
    for (int i = 0; i < 2 * points; ++i) {
        double a = (rotationDeg - 90 + 180.0 * i / points) * M_PI / 180;
        double r = i % 2 == 0 ? outer : inner;
        polygon << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    // Joins the last corner to the first, so that an outlined star has no gap in its edge.
    path.closeSubpath();
    return path;
}

// A four-pointed star. A size of about zero draws nothing, which lets callers pass 0 for frames
// without a sparkle.
void Sparkle(QPainter& p, QPointF c, double size, QColor colour = kAccent)
{
    if (size <= 0.05)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(Star(c, size, size * 0.3, 0, 4));
}

// A drop with its point upwards.
QPainterPath Drop(QPointF tip, double r)
{
    QPainterPath path(tip);
    // r is the radius of the round bottom. The sides reach full width 2.2 r below the tip and the
    // bottom lies at 3.2 r, so a drop with r = 1.5 is 4.8 tall.
    path.cubicTo(tip + QPointF(r * 0.4, r * 1.2), tip + QPointF(r * 1.1, r * 1.6), tip + QPointF(r, r * 2.2));
    // Starts at the right end of the circle, exactly where the curve above stops, and the negative
    // sweep takes it clockwise through the bottom to the left end. A positive sweep would go over
    // the top instead.
    path.arcTo(QRectF(tip.x() - r, tip.y() + r * 1.2, 2 * r, 2 * r), 0, -180);
    path.cubicTo(tip + QPointF(-r * 1.1, r * 1.6), tip + QPointF(-r * 0.4, r * 1.2), tip);
    path.closeSubpath();
    return path;
}

// tip is the upper point, not the centre, so the drop hangs down from it. The white glint is
// scaled by alpha as well and fades with the rest.
void FillDrop(QPainter& p, QPointF tip, double r, double alpha = 1)
{
    p.setPen(QPen(Alpha(kTear.darker(125), alpha), 0.6));
    p.setBrush(Alpha(kTear, alpha));
    p.drawPath(Drop(tip, r));
    p.setPen(Qt::NoPen);
    p.setBrush(Alpha(Qt::white, 0.8 * alpha));
    p.drawEllipse(tip + QPointF(-r * 0.35, r * 2.0), r * 0.28, r * 0.4);
}

// Fills the text as a path, so its colour comes from the brush and the pen is switched off to keep
// an outline from thickening the glyph.
void Letter(QPainter& p, const QString& text, QPointF centre, double size, QColor colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(Centred(TextPath(text, UiFont(size, QFont::Black)), centre));
}

// Draws the partial length t (0..1) of a polyline.
void PartialPolyline(QPainter& p, const QPolygonF& points, double t)
{
    // Measures the whole line first, then spends the length total * t segment by segment. Uses the
    // caller's pen.
    double total = 0;
    for (int i = 1; i < points.size(); ++i)
        total += QLineF(points[i - 1], points[i]).length();
    double left = total * t;
    // Takes the first point unconditionally, so the polyline must have at least one.
    QPolygonF drawn{points[0]};
    for (int i = 1; i < points.size() && left > 0; ++i) {
        QLineF segment(points[i - 1], points[i]);
        if (segment.length() <= left) {
            drawn << points[i];
            left -= segment.length();
        } else {
            // The segment where the length runs out is cut at the matching fraction. Here left is
            // smaller than the segment length, which rules out a division by zero.
            drawn << segment.pointAt(left / segment.length());
            left = 0;
        }
    }
    // With t = 0 just the starting point is collected and nothing is drawn.
    if (drawn.size() > 1)
        p.drawPolyline(drawn);
}

// Outlines every edge in the path it is given, so callers merge overlapping fingers and palm with
// simplified() first; otherwise the inner edges would show as lines across the hand.
void WithHand(QPainter& p, const QPainterPath& hand)
{
    p.setPen(QPen(kHandLine, 1));
    p.setBrush(kHand);
    p.drawPath(hand);
}

// ---- the faces ----

Animation SmileBlink()
{
    // The open-eyed frame stays for 1.6 seconds, then the blink passes in 0.2 seconds.
    return {{160, 6, 8, 6}, [](QPainter& p, int f) {
                Face(p);
                // Half open, shut, half open again. The 0 makes Eyes() draw its shut line.
                const double ry[] = {1.8, 0.9, 0, 0.9};
                Eyes(p, 0, ry[f]);
                Blush(p, 0.3);
                Smile(p);
            }};
}

Animation GrinBounce()
{
    return {{10, 10, 10, 10}, [](QPainter& p, int f) {
                const double dy[] = {0, -1.0, -1.6, -1.0};
                // Moving the painter before anything is drawn lifts the whole face together.
                // Negative is upwards, as y grows down the image.
                p.translate(0, dy[f]);
                Face(p);
                HappyEye(p, {8.5, 10.2});
                HappyEye(p, {15.5, 10.2});
                OpenMouth(p, QRectF(6.6, 13.6, 10.8, 5.2));
            }};
}

Animation LaughTears()
{
    return {{9, 9, 9, 9}, [](QPainter& p, int f) {
                const double angle[] = {-9, 0, 9, 0};
                // Turns the head about the face centre (12, 12.5): that point is moved to the
                // origin, the painter is rotated and then moved back. The tears below are drawn
                // under the same transform and swing with the head.
                p.translate(12, 12.5);
                p.rotate(angle[f]);
                p.translate(-12, -12.5);
                Face(p);
                p.setPen(Line(kInk, 1.4));
                p.setBrush(Qt::NoBrush);
                p.drawPolyline(QPolygonF({QPointF(6.8, 8.4), QPointF(10, 10.2), QPointF(6.8, 12)}));
                p.drawPolyline(QPolygonF({QPointF(17.2, 8.4), QPointF(14, 10.2), QPointF(17.2, 12)}));
                OpenMouth(p, QRectF(6.2, 13.6, 11.6, 5.8));
                // The tears hang 0.8 lower in frames 0 and 2, when the head is tilted, and jump
                // back up as it passes upright.
                const double fall = f % 2 == 0 ? 0.8 : 0;
                FillDrop(p, QPointF(4.2, 9.6 + fall), 1.5);
                FillDrop(p, QPointF(19.8, 9.6 + fall), 1.5);
            }};
}

Animation Wink()
{
    return {{120, 50}, [](QPainter& p, int f) {
                Face(p);
                Dot(p, {8.5, 10.5});
                if (f == 0)
                    Dot(p, {15.5, 10.5});
                else
                    HappyEye(p, {15.5, 10.6});
                OpenMouth(p, QRectF(8.4, 14.4, 7.2, 3.6), false);
                Blush(p, 0.3);
                // Frame 0 passes size 0, which Sparkle() skips, so the glint comes with the wink
                // alone.
                Sparkle(p, {20.2, 5.2}, f == 1 ? 2.6 : 0);
            }};
}

Animation LoveEyes()
{
    return {{22, 22}, [](QPainter& p, int f) {
                Face(p);
                // Both hearts switch between two widths about fixed centres, which reads as a
                // pulse.
                const double w = f == 0 ? 5.4 : 6.6;
                FillHeart(p, {8.3, 10.3}, w);
                FillHeart(p, {15.7, 10.3}, w);
                OpenMouth(p, QRectF(8, 15, 8, 4), false);
            }};
}

Animation Cool()
{
    return {{110, 5, 5, 5, 5}, [](QPainter& p, int f) {
                Face(p);
                // Both lenses go into one path because it serves twice, as the shape to fill and
                // as the clip for the glint.
                QPainterPath glasses;
                glasses.addRoundedRect(QRectF(4.2, 8.0, 7.2, 4.8), 2.2, 2.2);
                glasses.addRoundedRect(QRectF(12.6, 8.0, 7.2, 4.8), 2.2, 2.2);
                p.setPen(Line(QColor(0x22, 0x25, 0x2B), 1.2));
                p.drawLine(QPointF(11.2, 9.2), QPointF(12.8, 9.2));
                p.drawLine(QPointF(2.6, 9.4), QPointF(4.4, 9.0));
                p.drawLine(QPointF(21.4, 9.4), QPointF(19.6, 9.0));
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x22, 0x25, 0x2B));
                p.drawPath(glasses);
                if (f > 0) {
                    p.save();
                    p.setClipPath(glasses);
                    p.setPen(Line(Alpha(Qt::white, 0.85), 1.4));
                    // The glint starts at 6.1 in frame 1 and moves 4.6 per frame to 19.9 in frame
                    // 4, just past the right lens, which ends at 19.8. The clip hides it between
                    // and outside the lenses.
                    double x = 1.5 + 4.6 * f;
                    p.drawLine(QPointF(x, 13.5), QPointF(x + 3.5, 7.5));
                    p.restore();
                }
                Curve(p, {8.6, 16.4}, {12.6, 18.6}, {16.2, 15.2}, 1.5);
            }};
}

Animation Surprised()
{
    return {{14, 14, 14, 40}, [](QPainter& p, int f) {
                Face(p);
                Curve(p, {6.3, 6.6}, {8.5, 4.6}, {10.6, 6.3}, 1.2);
                Curve(p, {13.4, 6.3}, {15.5, 4.6}, {17.7, 6.6}, 1.2);
                // The white goes down first and the pupil on top of it, with a smaller radius so
                // that a white ring remains.
                for (double x : {8.5, 15.5}) {
                    p.setPen(QPen(kInk, 0.8));
                    p.setBrush(Qt::white);
                    p.drawEllipse(QPointF(x, 10.4), 2.2, 2.5);
                    Dot(p, {x, 10.7}, 1.1, 1.2);
                }
                // The mouth opens over three frames. The last two entries are equal, so frame 3
                // just holds it wide for 0.4 seconds.
                const double rx[] = {1.3, 1.9, 2.5, 2.5};
                const double ry[] = {1.6, 2.3, 3.0, 3.0};
                p.setPen(Qt::NoPen);
                p.setBrush(kMouth);
                p.drawEllipse(QPointF(12, 17.2), rx[f], ry[f]);
            }};
}

Animation SadTear()
{
    return {{40, 12, 12, 12}, [](QPainter& p, int f) {
                Face(p);
                p.setPen(Line(kInk, 1.2));
                p.drawLine(QPointF(6, 8.1), QPointF(10, 6.7));
                p.drawLine(QPointF(18, 8.1), QPointF(14, 6.7));
                Dot(p, {8.5, 10.9}, 1.2, 1.5);
                Dot(p, {15.5, 10.9}, 1.2, 1.5);
                Curve(p, {8.2, 18.4}, {12, 14.8}, {15.8, 18.4}, 1.5);
                // The tear waits below the left eye for 0.4 seconds, then slides 1.8 per frame and
                // thins out, so its jump back to the start is less noticeable.
                const double y[] = {11.8, 13.6, 15.4, 17.2};
                const double a[] = {1, 1, 0.9, 0.6};
                FillDrop(p, QPointF(7.6, y[f]), 1.3, a[f]);
            }};
}

Animation Cry()
{
    return {{8, 8, 8}, [](QPainter& p, int f) {
                Face(p);
                QPainterPath face;
                // The clip radius is 10 against 10.5 for the face, so the streams, which run on to
                // y = 25, stop short of the face's outline.
                face.addEllipse(QPointF(12, 12.5), 10, 10);
                p.save();
                p.setClipPath(face);
                p.setPen(Qt::NoPen);
                p.setBrush(Alpha(kTear, 0.9));
                p.drawRoundedRect(QRectF(7.1, 11, 2.8, 14), 1.4, 1.4);
                p.drawRoundedRect(QRectF(14.1, 11, 2.8, 14), 1.4, 1.4);
                p.setBrush(Alpha(Qt::white, 0.85));
                for (int i = 0; i < 3; ++i) {
                    // Three glints run down each stream, 1.3 per frame and 3.9 apart. After three
                    // frames a glint stands where the next one began: the first goes 12.5, 13.8,
                    // 15.1 and would reach 16.4, the second one's start. That hides the loop, so a
                    // different frame count needs a different spacing.
                    double y = 12.5 + ((f + i * 3) % 9) * 1.3;
                    p.drawEllipse(QPointF(8.5, y), 0.55, 0.8);
                    p.drawEllipse(QPointF(15.5, y + 1.6), 0.55, 0.8);
                }
                p.restore();
                p.setPen(Line(kInk, 1.2));
                p.drawLine(QPointF(6, 7.6), QPointF(10, 6.3));
                p.drawLine(QPointF(18, 7.6), QPointF(14, 6.3));
                ShutEye(p, {8.5, 9.8});
                ShutEye(p, {15.5, 9.8});
                QPainterPath mouth({10, 18.6});
                mouth.quadTo(12, 13.6, 14, 18.6);
                mouth.closeSubpath();
                p.setPen(QPen(kMouth, 1.2));
                p.setBrush(kMouth);
                p.drawPath(mouth);
            }};
}

Animation Angry()
{
    return {{50, 5, 5, 5, 5}, [](QPainter& p, int f) {
                // Stands still for half a second, then shakes 0.9 to either side with 0.05 seconds
                // per frame.
                const double dx[] = {0, -0.9, 0.9, -0.9, 0.9};
                p.translate(dx[f], 0);
                Face(p, {12, 12.5}, 10.5, QColor(0xFF, 0xA0, 0x7A), QColor(0xE8, 0x55, 0x3C), QColor(0xB8, 0x3A, 0x28));
                p.setPen(Line(kInk, 1.7));
                p.drawLine(QPointF(6, 7.2), QPointF(10.4, 9));
                p.drawLine(QPointF(18, 7.2), QPointF(13.6, 9));
                Dot(p, {8.6, 11.2}, 1.2, 1.5);
                Dot(p, {15.4, 11.2}, 1.2, 1.5);
                Curve(p, {8.6, 18.2}, {12, 15.2}, {15.4, 18.2}, 1.6);
                // The cross of a throbbing vein, larger while shaking.
                const double s = f == 0 ? 1.6 : 2.1;
                // No brush is set here because Curve() has just switched it off; a filled part
                // drawn in between would make the arcs below fill as well.
                p.setPen(Line(QColor(0xC6, 0x1E, 0x2E), 1.2));
                const QPointF c(19.6, 4.6);
                // One bent stroke is drawn four times, a quarter turn apart. Saving and restoring
                // inside the loop starts each turn from the plain face coordinates; otherwise the
                // moves to c would add up.
                for (int q = 0; q < 4; ++q) {
                    p.save();
                    p.translate(c);
                    p.rotate(90 * q);
                    QPainterPath arc({s * 0.35, -s});
                    arc.quadTo(s * 0.35, -s * 0.35, s, -s * 0.35);
                    p.drawPath(arc);
                    p.restore();
                }
            }};
}

// The pen grows with the letter but never gets thinner than 1, so small letters stay readable: s =
// 2.8 would give 0.78 and gets 1, while s = 3.6 gives 1.01.
void Zed(QPainter& p, QPointF c, double s)
{
    p.setPen(Line(kBlue, std::max(1.0, s * 0.28)));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({c + QPointF(-s / 2, -s / 2), c + QPointF(s / 2, -s / 2), c + QPointF(-s / 2, s / 2),
                              c + QPointF(s / 2, s / 2)}));
}

Animation Sleepy()
{
    return {{30, 30, 45, 15}, [](QPainter& p, int f) {
                // The face is smaller and set down to the left, which leaves the upper right
                // corner for the letters.
                Face(p, {11, 13.5}, 9.8);
                Curve(p, {5.8, 12}, {7.8, 13.4}, {9.8, 12}, 1.3);
                Curve(p, {12.2, 12}, {14.2, 13.4}, {16.2, 12}, 1.3);
                p.setPen(QPen(kMouth, 1));
                p.setBrush(kMouth);
                p.drawEllipse(QPointF(11, 18), 1.3, 1.5);
                // These conditions build the letters up to one, two and three in frames 0, 1 and
                // 2, and clear them all in frame 3 before the loop starts over.
                if (f <= 2)
                    Zed(p, {17.4, 7.6}, 2.8);
                if (f == 1 || f == 2)
                    Zed(p, {20.4, 3.6}, 3.6);
                if (f == 2)
                    Zed(p, {15.2, 2.6}, 2.2);
            }};
}

Animation Thinking()
{
    return {{25, 25, 25, 50}, [](QPainter& p, int f) {
                Face(p, {11, 13}, 10);
                Dot(p, {8.2, 10.2}, 1.2, 1.6);
                Dot(p, {14.2, 10.2}, 1.2, 1.6);
                Curve(p, {12.4, 6.8}, {14.5, 5.2}, {16.6, 6.6}, 1.2);
                p.setPen(Line(kInk, 1.4));
                p.drawLine(QPointF(8.4, 17.4), QPointF(13.8, 16.4));
                // A hand under the chin.
                QPainterPath hand;
                hand.addRoundedRect(QRectF(11.5, 18.6, 8, 4.6), 2.2, 2.2);
                hand.addRoundedRect(QRectF(16.4, 14.4, 3, 6), 1.5, 1.5);
                // Merges the fist and the raised finger into one outline.
                WithHand(p, hand.simplified());
                p.setPen(Qt::NoPen);
                p.setBrush(kSlateLight);
                // The frame index is the number of dots: none, then one, two and three at x =
                // 16.6, 19.2 and 21.8. The full row stays for half a second.
                for (int i = 0; i < f; ++i)
                    p.drawEllipse(QPointF(16.6 + 2.6 * i, 2.4), 1.05, 1.05);
            }};
}

Animation Shy()
{
    return {{40, 40}, [](QPainter& p, int f) {
                // Sways about (12, 22), close to the chin, so the top of the head moves furthest
                // while the bottom hardly shifts.
                p.translate(12, 22);
                p.rotate(f == 0 ? -3 : 3);
                p.translate(-12, -22);
                Face(p);
                HappyEye(p, {8.5, 10.6});
                HappyEye(p, {15.5, 10.6});
                // The cheeks redden from 0.45 to 0.85 as the head changes sides.
                Blush(p, f == 0 ? 0.45 : 0.85, 0.2);
                QPainterPath mouth({9.6, 16.6});
                mouth.quadTo(10.8, 17.9, 12, 16.6);
                mouth.quadTo(13.2, 17.9, 14.4, 16.6);
                p.setPen(Line(kInk, 1.2));
                p.setBrush(Qt::NoBrush);
                p.drawPath(mouth);
            }};
}

Animation Tongue()
{
    return {{9, 9, 9, 9}, [](QPainter& p, int f) {
                Face(p);
                Dot(p, {8.5, 10.3});
                HappyEye(p, {15.5, 10.4});
                const double dx[] = {-1.1, 0, 1.1, 0};
                QPainterPath tongue;
                // The tongue is drawn before the mouth line at the end, whose middle lies at y =
                // 16, so the line covers the area where the tongue comes out at 15.
                tongue.addRoundedRect(QRectF(9.6 + dx[f], 15, 4.8, 6.4), 2.4, 2.4);
                p.setPen(QPen(kTongue.darker(125), 0.8));
                p.setBrush(kTongue);
                p.drawPath(tongue);
                p.setPen(Line(kTongue.darker(140), 0.8));
                p.drawLine(QPointF(12 + dx[f], 16.4), QPointF(12 + dx[f], 19.2));
                Curve(p, {7.4, 14.6}, {12, 17.4}, {16.6, 14.6}, 1.5);
            }};
}

Animation Kiss()
{
    return {{40, 12, 12, 12}, [](QPainter& p, int f) {
                Face(p);
                HappyEye(p, {8.5, 10.4});
                Dot(p, {15.5, 10.4});
                Blush(p, 0.4);
                QPainterPath lips({11, 14.6});
                lips.quadTo(13.6, 15.4, 11.4, 16.6);
                lips.quadTo(13.6, 17.8, 11, 18.6);
                p.setPen(Line(kInk, 1.3));
                p.setBrush(Qt::NoBrush);
                p.drawPath(lips);
                if (f > 0) {
                    // t runs 1/3, 2/3, 1 over the three moving frames. The heart drifts from the
                    // lips to the upper right, growing and fading: frame 1 puts it at (17, 12)
                    // with width 4 and opacity 0.9, and frame 3 at (20, 5) with width 5.6 and
                    // opacity 0.7.
                    double t = f / 3.0;
                    QPointF at = QPointF(15.5, 15.5) * (1 - t) + QPointF(20, 5) * t;
                    FillHeart(p, at, 3.2 + 2.4 * t, 1 - 0.3 * t);
                }
            }};
}

Animation Confused()
{
    return {{12, 12, 12, 12}, [](QPainter& p, int f) {
                // A smaller face, moved left, makes room for the question mark at the upper right.
                Face(p, {11, 13}, 10);
                p.setPen(Line(kInk, 1.2));
                p.drawLine(QPointF(5.6, 8.2), QPointF(9.4, 8.2));
                Curve(p, {12.4, 7.2}, {14.4, 5.4}, {16.4, 7.0}, 1.2);
                Dot(p, {7.6, 11}, 1.2, 1.6);
                Dot(p, {14.4, 11}, 1.2, 1.6);
                QPainterPath mouth({7.2, 17.4});
                mouth.cubicTo(9.2, 15.4, 11.2, 19.2, 14.8, 16.6);
                p.setPen(Line(kInk, 1.4));
                p.setBrush(Qt::NoBrush);
                p.drawPath(mouth);
                // Up, back, down, back: the mark passes the middle between its extremes, so the
                // loop has no jump.
                const double bob[] = {0, -1, 0, 1};
                Letter(p, "?", QPointF(20.4, 6 + bob[f]), 9, kBlue);
            }};
}

Animation Sweat()
{
    return {{14, 14, 14, 14}, [](QPainter& p, int f) {
                Face(p);
                p.setPen(Line(kInk, 1.2));
                p.drawLine(QPointF(6.4, 7.6), QPointF(10, 7.6));
                p.drawLine(QPointF(14, 7.6), QPointF(17.6, 7.6));
                Dot(p, {9, 10.6}, 1.2, 1.5);
                Dot(p, {16, 10.6}, 1.2, 1.5);
                p.setPen(QPen(kInk, 1));
                p.setBrush(Qt::white);
                p.drawRoundedRect(QRectF(8.2, 15.2, 7.6, 2.8), 1.2, 1.2);
                p.setPen(QPen(kInk, 0.6));
                for (double x : {10.1, 12.0, 13.9})
                    p.drawLine(QPointF(x, 15.4), QPointF(x, 17.8));
                // The drop slides 1.6 per frame beside the temple and turns paler in the last
                // frame before starting again at the top.
                const double y[] = {3.8, 5.4, 7, 8.6};
                FillDrop(p, QPointF(19.4, y[f]), 1.5, f == 3 ? 0.6 : 1);
            }};
}

Animation Dizzy()
{
    return {{10, 10, 10, 10}, [](QPainter& p, int f) {
                Face(p, {12, 13}, 10);
                for (double x : {8.4, 15.6}) {
                    p.save();
                    p.translate(x, 10.8);
                    // A quarter turn per frame brings the spiral back to its start after four
                    // frames, so the loop has no jump. The origin is the eye's centre, which makes
                    // it spin in place.
                    p.rotate(90.0 * f);
                    QPainterPath spiral;
                    for (int i = 0; i <= 40; ++i) {
                        // The angle runs to 3.3 pi, a little over one and a half turns, while the
                        // radius grows evenly from 0.2 to 2.7. The 40 short lines look like a
                        // smooth curve.
                        double a = i / 40.0 * 3.3 * M_PI;
                        double r = 0.2 + 2.5 * i / 40.0;
                        QPointF pt(r * std::cos(a), r * std::sin(a));
                        if (i == 0)
                            spiral.moveTo(pt);
                        else
                            spiral.lineTo(pt);
                    }
                    p.setPen(Line(kInk, 1.1));
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(spiral);
                    p.restore();
                }
                QPainterPath mouth({8, 17.6});
                mouth.quadTo(9.5, 16.2, 11, 17.6);
                mouth.quadTo(12.5, 19, 14, 17.6);
                mouth.quadTo(15.5, 16.2, 16.4, 17.2);
                p.setPen(Line(kInk, 1.3));
                p.drawPath(mouth);
                for (int k = 0; k < 2; ++k) {
                    // Two stars circle the head half a turn apart. The orbit is 8 wide but just
                    // 1.2 high, as if seen from the side: frame 0 has them at (20, 2.6) and (4,
                    // 2.6), and frame 1 at (12, 3.8) and (12, 1.4).
                    double a = (f * 90 + k * 180) * M_PI / 180;
                    QPointF c(12 + 8 * std::cos(a), 2.6 + 1.2 * std::sin(a));
                    p.setPen(Qt::NoPen);
                    p.setBrush(kAccent);
                    p.drawPath(Star(c, 2.2, 0.95, f * 20));
                }
            }};
}

Animation Scared()
{
    return {{6, 6}, [](QPainter& p, int f) {
                // Jumps one unit sideways every 0.06 seconds, which looks like trembling.
                p.translate(f == 0 ? -0.5 : 0.5, 0);
                Face(p);
                QPainterPath face;
                face.addEllipse(QPointF(12, 12.5), 10, 10);
                // The blue fades to fully transparent at y = 14, above the end of the filled
                // rectangle at 15, so no lower edge shows. The clip keeps it inside the face
                // outline.
                QLinearGradient chill(0, 2, 0, 14);
                chill.setColorAt(0, QColor(0x5E, 0x7E, 0xD8, 200));
                chill.setColorAt(1, QColor(0x5E, 0x7E, 0xD8, 0));
                p.save();
                p.setClipPath(face);
                p.fillRect(QRectF(0, 0, 24, 15), chill);
                p.restore();
                // Lines of fright on the forehead.
                p.setPen(Line(QColor(0x3A, 0x52, 0xA8), 1));
                for (double x : {9.6, 12.0, 14.4})
                    p.drawLine(QPointF(x, 3.8), QPointF(x, 6.2));
                Curve(p, {5.8, 8.2}, {7.6, 6.4}, {10.2, 7.4}, 1.2);
                Curve(p, {13.8, 7.4}, {16.4, 6.4}, {18.2, 8.2}, 1.2);
                for (double x : {8.4, 15.6}) {
                    // The pupil comes first and its white highlight second, a little up and to the
                    // left.
                    Dot(p, {x, 10.8}, 1.4, 2.2);
                    Dot(p, {x - 0.4, 10.0}, 0.45, 0.55, Qt::white);
                }
                p.setPen(QPen(kMouth, 0.8));
                p.setBrush(kMouth);
                p.drawEllipse(QPointF(12, 17.6), 2.5, 3.2);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawRoundedRect(QRectF(10.4, 14.7, 3.2, 1.2), 0.5, 0.5);
            }};
}

Animation Smart()
{
    return {{60, 8, 8}, [](QPainter& p, int f) {
                Face(p);
                // Used by the glasses alone, so they hop while the eyes and mouth stay where they
                // are.
                const double dy[] = {0, -0.9, -0.4};
                Dot(p, {8.5, 10.6}, 1.0, 1.3);
                Dot(p, {15.5, 10.6}, 1.0, 1.3);
                p.setPen(QPen(QColor(0x2A, 0x2E, 0x36), 1.3));
                // The lenses are drawn over the eyes, so their fill has to be translucent for the
                // eyes to show through.
                p.setBrush(Alpha(Qt::white, 0.25));
                p.drawEllipse(QPointF(8.4, 10.4 + dy[f]), 3.2, 3.0);
                p.drawEllipse(QPointF(15.6, 10.4 + dy[f]), 3.2, 3.0);
                p.drawLine(QPointF(11.6, 10 + dy[f]), QPointF(12.4, 10 + dy[f]));
                OpenMouth(p, QRectF(7.8, 15, 8.4, 3.8));
            }};
}

// ---- gestures and things ----

Animation ThumbsUp()
{
    return {{24, 8, 8, 8}, [](QPainter& p, int f) {
                const double dy[] = {0, -1.2, -1.8, -1};
                const double sparkle[] = {0, 1.6, 2.6, 1.6};
                // Limits the lift to the hand and cuff; the sparkle after restore() keeps its
                // place.
                p.save();
                p.translate(0, dy[f]);
                p.setPen(Qt::NoPen);
                p.setBrush(kBlue);
                // The cuff is drawn first so that the hand, which begins at 6.6, covers the cuff's
                // right end at 7.2.
                p.drawRoundedRect(QRectF(2.2, 12.2, 5, 10), 1.2, 1.2);
                QPainterPath hand;
                hand.addRoundedRect(QRectF(6.6, 11.4, 12.6, 10.8), 3.2, 3.2);
                hand.addRoundedRect(QRectF(8.0, 2.8, 5.0, 11.4), 2.5, 2.5);
                WithHand(p, hand.simplified());
                p.setPen(Line(kHandLine, 0.9));
                for (double y : {14.6, 17.4, 20.0})
                    p.drawLine(QPointF(12.6, y), QPointF(18.6, y));
                p.restore();
                Sparkle(p, {20.4, 5}, sparkle[f]);
            }};
}

// A hand seen from its edge, fingers up, thumb on the given side (-1 left, 1 right).
void Mitten(QPainter& p, int thumbSide)
{
    // Drawn around an origin near the wrist, with the fingers towards negative y, so the caller
    // sets place and tilt through the painter's transform.
    QPainterPath hand;
    hand.addRoundedRect(QRectF(-3.4, -10.6, 6.8, 14.2), 3.2, 3.2);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-1.6, -3.4, 3.2, 6.4), 1.6, 1.6);
    QTransform place;
    // QTransform applies the later call first: the thumb is tilted about its own centre and then
    // moved to the edge of the palm. Both values carry the sign of thumbSide, which makes the two
    // hands mirror images.
    place.translate(thumbSide * 3.4, -2.6);
    place.rotate(thumbSide * 28);
    hand.addPath(place.map(thumb));
    WithHand(p, hand.simplified());
    p.setPen(Line(kHandLine, 0.7));
    for (double x : {-1.7, 0.0, 1.7})
        p.drawLine(QPointF(x, -10), QPointF(x, -6));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The cuff goes on last, its top at 3.2 hiding the lower edge of the palm at 3.6.
    p.drawRoundedRect(QRectF(-3.8, 3.2, 7.6, 3.4), 1, 1);
}

Animation Clap()
{
    return {{10, 6, 16}, [](QPainter& p, int f) {
                const double gap[] = {3.0, 1.4, 0};
                for (int side : {-1, 1}) {
                    p.save();
                    // Moves the hands towards the middle: their origins are 6.7 from the centre
                    // line in frame 0, 5.1 in frame 1 and 3.7 when they meet. The tilt has
                    // opposite signs, so the fingertips lean apart.
                    p.translate(12 + side * (3.7 + gap[f]), 15.6);
                    p.rotate(side * 14);
                    Mitten(p, side);
                    p.restore();
                }
                // The strokes above the hands belong to the frame in which they meet; the other
                // two show movement lines beside them.
                if (f == 2) {
                    p.setPen(Line(kAccent, 1.4));
                    p.drawLine(QPointF(12, 3.2), QPointF(12, 0.8));
                    p.drawLine(QPointF(8, 4.2), QPointF(6.6, 2.2));
                    p.drawLine(QPointF(16, 4.2), QPointF(17.4, 2.2));
                } else {
                    p.setPen(Line(kSlateLight, 1.1));
                    p.setBrush(Qt::NoBrush);
                    for (int side : {-1, 1}) {
                        QPainterPath swish;
                        swish.moveTo(12 + side * 9.6, 6);
                        swish.quadTo(12 + side * 11.4, 9.5, 12 + side * 10.4, 13);
                        p.drawPath(swish);
                    }
                }
            }};
}

Animation Wave()
{
    return {{10, 10, 10, 10}, [](QPainter& p, int f) {
                const double angle[] = {-14, 0, 14, 0};
                p.save();
                // The origin is at the wrist, so the hand swings from there and the fingertips
                // travel furthest.
                p.translate(12, 21);
                p.rotate(angle[f]);
                QPainterPath hand;
                hand.addRoundedRect(QRectF(-5, -10.5, 10, 9.5), 3.2, 3.2);
                const double lengths[] = {6.2, 7.4, 7.0, 5.6};
                for (int i = 0; i < 4; ++i)
                    hand.addRoundedRect(QRectF(-5 + 2.55 * i, -10.5 - lengths[i] + 2.5, 2.4, lengths[i]), 1.2, 1.2);
                QPainterPath thumb;
                thumb.addRoundedRect(QRectF(-2, -1.2, 6.4, 2.5), 1.25, 1.25);
                QTransform turn;
                // The thumb is turned first and then moved to the left side of the palm. At -140
                // degrees its long end points up and to the left.
                turn.translate(-5, -5);
                turn.rotate(-140);
                hand.addPath(turn.map(thumb));
                WithHand(p, hand.simplified());
                p.setPen(Qt::NoPen);
                p.setBrush(kBlue);
                p.drawRoundedRect(QRectF(-4.4, -1.4, 8.8, 3.6), 1, 1);
                p.restore();
                // Movement lines show at the two ends of the swing, on the side the hand leans to.
                // They follow restore(), so they use plain image coordinates and do not tilt.
                if (f == 0 || f == 2) {
                    const double side = f == 0 ? -1 : 1;
                    p.setPen(Line(kSlateLight, 1.1));
                    p.setBrush(Qt::NoBrush);
                    QPainterPath swish;
                    swish.moveTo(12 + side * 8.6, 4);
                    swish.quadTo(12 + side * 10.6, 7, 12 + side * 10.2, 10.4);
                    p.drawPath(swish);
                }
            }};
}

Animation HeartBeat()
{
    return {{40, 8, 8, 8}, [](QPainter& p, int f) {
                // A strong beat, a slight shrink and a weaker beat, then a rest of 0.4 seconds at
                // normal size.
                const double scale[] = {1.0, 1.14, 0.98, 1.08};
                const double w = 19.5 * scale[f];
                FillHeart(p, {12, 12.6}, w);
                p.setPen(Qt::NoPen);
                p.setBrush(Alpha(Qt::white, 0.55));
                // Position and size of the highlight are taken from w, so it stays on the same
                // spot of the heart as that swells.
                p.drawEllipse(QPointF(12 - w * 0.24, 12.6 - w * 0.2), w * 0.1, w * 0.07);
            }};
}

Animation StarTwinkle()
{
    return {{12, 12, 12, 12}, [](QPainter& p, int f) {
                const double angle[] = {-6, 0, 6, 0};
                QLinearGradient gold(0, 2, 0, 22);
                gold.setColorAt(0, QColor(0xFF, 0xE4, 0x7E));
                gold.setColorAt(1, kAccent);
                p.setPen(QPen(QColor(0xD2, 0x84, 0x12), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(gold);
                // Rocks 6 degrees to either side and passes upright in between. The face below is
                // not turned with it.
                p.drawPath(Star({12, 13}, 10.4, 4.6, angle[f]));
                Dot(p, {10.2, 12.6}, 0.9, 1.2);
                Dot(p, {13.8, 12.6}, 0.9, 1.2);
                Curve(p, {10.6, 15}, {12, 16.4}, {13.4, 15}, 1.1);
                // The two sparkles swap sizes: while one is at 2.2 the other is at 1.0.
                Sparkle(p, {3.4, 4.2}, f % 2 == 0 ? 2.2 : 1.0, kBlueLight);
                Sparkle(p, {20.8, 20.4}, f % 2 == 0 ? 1.0 : 2.2, kBlueLight);
            }};
}

Animation Idea()
{
    return {{50, 12, 12, 12}, [](QPainter& p, int frame) {
                // Lit and glowing, flickering off once.
                const int f = frame == 0 ? 2 : frame == 2 ? 0 : 1;
                // From here f is a brightness level and not the frame index: frames 0, 1, 2 and 3
                // become 2, 1, 0 and 1. The brightest level thus gets the long 0.5 second frame,
                // and the lamp dims, goes out and comes back through the middle level.
                const bool on = f > 0;
                const QPointF c(12, 9.6);
                if (f == 2) {
                    // The glow reaches zero opacity at radius 11, the same as the ellipse below,
                    // so it ends without a visible rim.
                    QRadialGradient glow(c, 11);
                    glow.setColorAt(0, Alpha(kAccentLight, 0.7));
                    glow.setColorAt(1, Alpha(kAccentLight, 0));
                    p.setPen(Qt::NoPen);
                    p.setBrush(glow);
                    p.drawEllipse(c, 11, 11);
                }
                if (on) {
                    p.setPen(Line(kAccent, 1.4));
                    for (int i = 0; i < 5; ++i) {
                        // Five rays, 45 degrees apart, from left over the top to right; the lower
                        // half stays free for the socket. They start 8.4 from the centre, clear of
                        // the glass with its radius of 6.2.
                        double a = (-180 + 45 * i) * M_PI / 180;
                        QPointF dir(std::cos(a), std::sin(a));
                        double reach = f == 2 ? 11 : 9.8;
                        p.drawLine(c + dir * 8.4, c + dir * reach);
                    }
                }
                QPainterPath bulb;
                bulb.addEllipse(c, 6.2, 6.2);
                bulb.addRoundedRect(QRectF(9, 12, 6, 4.8), 1.2, 1.2);
                QRadialGradient glass(c + QPointF(-1.5, -2), 8);
                glass.setColorAt(0, on ? QColor(0xFF, 0xF6, 0xC8) : QColor(0xF2, 0xF3, 0xEE));
                glass.setColorAt(1, on ? QColor(0xFF, 0xCC, 0x44) : QColor(0xC9, 0xCE, 0xD6));
                p.setPen(QPen(on ? QColor(0xD2, 0x8E, 0x1E) : kSlateLight, 1));
                p.setBrush(glass);
                // Merging the round glass and the neck removes the outline where they overlap.
                p.drawPath(bulb.simplified());
                p.setPen(Line(on ? QColor(0xC0, 0x6A, 0x10) : kSlateLight, 1));
                p.setBrush(Qt::NoBrush);
                p.drawPolyline(QPolygonF({QPointF(10.4, 13.6), QPointF(11.2, 9.6), QPointF(12, 11), QPointF(12.8, 9.6),
                                          QPointF(13.6, 13.6)}));
                p.setPen(Qt::NoPen);
                p.setBrush(kSlate);
                p.drawRoundedRect(QRectF(9.2, 16.8, 5.6, 2), 0.8, 0.8);
                p.setBrush(kSlateLight);
                p.drawRoundedRect(QRectF(9.6, 19, 4.8, 1.8), 0.8, 0.8);
                p.setBrush(kSlate);
                p.drawRoundedRect(QRectF(10.6, 21, 2.8, 1.4), 0.7, 0.7);
            }};
}

Animation CheckMark()
{
    return {{120, 10, 6, 6}, [](QPainter& p, int f) {
                QLinearGradient green(0, 2, 0, 22);
                green.setColorAt(0, QColor(0x5F, 0xCB, 0x82));
                green.setColorAt(1, QColor(0x2C, 0x96, 0x52));
                p.setPen(QPen(QColor(0x25, 0x80, 0x46), 1));
                p.setBrush(green);
                p.drawEllipse(QPointF(12, 12), 10.2, 10.2);
                const double t[] = {1.0, 0.12, 0.42, 0.72}; // shown whole, then drawn again
                p.setPen(Line(Qt::white, 2.6));
                // The short stroke is about 5.4 of the 16 units, or 34 percent. So t = 0.12 shows
                // a part of it, 0.42 has just turned the corner and 0.72 is well up the long
                // stroke.
                PartialPolyline(p, QPolygonF({QPointF(6.6, 12.4), QPointF(10.4, 16.2), QPointF(17.4, 8.2)}), t[f]);
            }};
}

Animation Trophy()
{
    return {{60, 6, 6, 6}, [](QPainter& p, int f) {
                QPainterPath cup;
                cup.moveTo(6, 3.2);
                cup.lineTo(18, 3.2);
                cup.cubicTo(18, 10.6, 15.4, 14, 12, 14);
                cup.cubicTo(8.6, 14, 6, 10.6, 6, 3.2);
                cup.closeSubpath();
                const QColor line(0xC0, 0x78, 0x10);
                p.setPen(Line(line, 1.5));
                p.setBrush(Qt::NoBrush);
                // The handles are full rings drawn before the cup, which then covers their inner
                // parts.
                p.drawEllipse(QPointF(5.6, 6.8), 2.8, 2.8);
                p.drawEllipse(QPointF(18.4, 6.8), 2.8, 2.8);
                QLinearGradient gold(6, 0, 18, 0);
                gold.setColorAt(0, QColor(0xFF, 0xD8, 0x60));
                gold.setColorAt(0.5, QColor(0xFF, 0xE9, 0x9A));
                gold.setColorAt(1, kAccent);
                p.setPen(QPen(line, 1));
                p.setBrush(gold);
                p.drawPath(cup);
                p.drawRect(QRectF(10.8, 14, 2.4, 3.4));
                p.setBrush(kBlueDark);
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(QRectF(7.2, 17.4, 9.6, 2.4), 0.8, 0.8);
                p.drawRoundedRect(QRectF(6.2, 19.8, 11.6, 2.8), 1, 1);
                p.setBrush(Qt::white);
                // Drawn before the glint, so that the light passes over the star as well.
                p.drawPath(Star({12, 8}, 2.8, 1.2, 0));
                if (f > 0) {
                    p.save();
                    p.setClipPath(cup);
                    p.setPen(Line(Alpha(Qt::white, 0.9), 1.6));
                    // The slanted glint starts at x = 7.4, 11.8 and 16.2 in frames 1 to 3 and
                    // crosses the cup from left to right. The clip cuts off whatever lies outside
                    // the cup.
                    double x = 3 + 4.4 * f;
                    p.drawLine(QPointF(x, 14), QPointF(x + 5, 2));
                    p.restore();
                }
            }};
}

Animation Cake()
{
    return {{8, 8, 8, 8}, [](QPainter& p, int f) {
                p.setPen(Qt::NoPen);
                p.setBrush(kBlueMist);
                p.drawEllipse(QPointF(12, 21.6), 10.4, 1.8);
                p.setPen(QPen(QColor(0xC9, 0x9A, 0x6A), 1));
                p.setBrush(QColor(0xFF, 0xF1, 0xDC));
                p.drawRoundedRect(QRectF(4, 12, 16, 9.4), 2, 2);
                QPainterPath icing({4, 14.6});
                icing.lineTo(4, 13.6);
                icing.quadTo(4, 12, 6, 12);
                icing.lineTo(18, 12);
                icing.quadTo(20, 12, 20, 13.6);
                icing.lineTo(20, 15);
                // Draws the dripping lower edge from right to left. Each pass covers 4 units, one
                // curve hanging down and one bending up, so four passes lead from x = 20 to x = 4,
                // below the starting point. Another drip width needs a pass count that still adds
                // up to 16.
                for (int i = 0; i < 4; ++i) {
                    double x = 20 - 4 * i;
                    icing.quadTo(x - 1, 17.6, x - 2, 15.2);
                    icing.quadTo(x - 3, 13.6, x - 4, 15.2);
                }
                icing.closeSubpath();
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0xF7, 0x8F, 0xA8));
                p.drawPath(icing);
                p.setBrush(QColor(0xF7, 0x8F, 0xA8));
                p.drawRect(QRectF(4.5, 18.2, 15, 1.2));
                p.setBrush(kBlue);
                p.drawRoundedRect(QRectF(11, 6.4, 2, 5.8), 0.6, 0.6);
                const double tilt[] = {-9, 0, 9, 0};
                const double grow[] = {1, 1.12, 0.96, 1.08};
                p.save();
                // The origin is just above the candle's top at 6.4, so the flame leans and
                // stretches from its base instead of sliding off the candle.
                p.translate(12, 6.2);
                p.rotate(tilt[f]);
                p.scale(grow[f], grow[f]);
                QRadialGradient flame(QPointF(0, -1), 3);
                flame.setColorAt(0, QColor(0xFF, 0xF4, 0xB0));
                flame.setColorAt(1, QColor(0xF2, 0x7A, 0x1E));
                p.setBrush(flame);
                // The tip is at -5.4 and a drop is 3.2 r tall, here 5.44, so the bottom of the
                // flame ends almost exactly at the origin. Changing the radius means moving the
                // tip to match.
                p.drawPath(Drop(QPointF(0, -5.4), 1.7));
                p.restore();
            }};
}

Animation Sun()
{
    return {{12, 12, 12}, [](QPainter& p, int f) {
                const QPointF c(12, 12);
                p.setPen(Qt::NoPen);
                p.setBrush(kAccent);
                for (int i = 0; i < 8; ++i) {
                    // Rays are 45 degrees apart and turn 15 per frame, so after three frames each
                    // one has reached its neighbour's place and the loop is smooth. The frame
                    // count and the step must still multiply to 45 if either changes.
                    double a = (f * 15 + i * 45) * M_PI / 180;
                    QPointF dir(std::cos(a), std::sin(a));
                    // The direction turned by a right angle; it spreads the base of the ray 1.7 to
                    // both sides of its axis.
                    QPointF side(-dir.y(), dir.x());
                    p.drawPolygon(QPolygonF({c + dir * 7.8 + side * 1.7, c + dir * 11.4, c + dir * 7.8 - side * 1.7}));
                }
                QRadialGradient disc(c + QPointF(-2, -2.4), 9);
                disc.setColorAt(0, QColor(0xFF, 0xEC, 0x9A));
                disc.setColorAt(1, QColor(0xF7, 0xB0, 0x2E));
                p.setPen(QPen(QColor(0xD8, 0x8C, 0x16), 1));
                p.setBrush(disc);
                p.drawEllipse(c, 7.2, 7.2);
                Dot(p, {9.8, 11}, 0.9, 1.2);
                Dot(p, {14.2, 11}, 0.9, 1.2);
                Curve(p, {9.4, 13.8}, {12, 16.6}, {14.6, 13.8}, 1.2);
            }};
}

Animation Pencil()
{
    return {{12, 12, 12, 44}, [](QPainter& p, int f) {
                QPolygonF line;
                // 25 points along a sine wave, from x = 2.5 to 16.9, close enough together to look
                // curved.
                for (int i = 0; i <= 24; ++i) {
                    double x = 2.5 + i * 0.6;
                    line << QPointF(x, 19.8 + 1.6 * std::sin(i * 0.62));
                }
                // Runs 0.25, 0.5, 0.75, 1, so the first frame already shows some line. The
                // finished line stays for 0.44 seconds.
                const double t = (f + 1) / 4.0;
                p.setPen(Line(kBlue, 1.5));
                PartialPolyline(p, line, t);
                // Picks the tip by point index (6, 12, 18 and 24), while PartialPolyline() goes by
                // length. The two stay close on this even wave and agree at the end. min() keeps
                // the index inside the polygon.
                QPointF tip = line[std::min(int(line.size()) - 1, int(std::lround(t * (line.size() - 1))))];
                p.save();
                p.translate(tip);
                // Turns the pencil's +x axis up and to the right, so its parts can be laid out
                // along a straight line from the writing tip at the origin.
                p.rotate(-50);
                // Along +x from the tip: graphite, wood, body, band, eraser.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0xF4, 0xD9, 0xA6));
                p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(4.4, -2), QPointF(4.4, 2)}));
                p.setBrush(QColor(0x3A, 0x3F, 0x48));
                // The graphite lies over the front of the wooden cone and shares its slopes, so it
                // has to be drawn second.
                p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(1.5, -0.7), QPointF(1.5, 0.7)}));
                p.setBrush(kAccent);
                p.drawRect(QRectF(4.4, -2, 10.4, 4));
                p.setBrush(QColor(0xD6, 0x84, 0x16));
                p.drawRect(QRectF(4.4, 0.7, 10.4, 1.3));
                p.setBrush(QColor(0xB9, 0xC3, 0xCF));
                p.drawRect(QRectF(14.8, -2, 1.8, 4));
                p.setBrush(QColor(0xF5, 0x8F, 0x9C));
                p.drawRoundedRect(QRectF(16.6, -2, 2.8, 4), 1, 1);
                p.restore();
            }};
}

Animation Book()
{
    return {{50, 7, 7, 7}, [](QPainter& p, int f) {
                p.setPen(Qt::NoPen);
                p.setBrush(kBlueDark);
                QPainterPath cover;
                cover.moveTo(1.6, 6.6);
                cover.lineTo(12, 8.2);
                cover.lineTo(22.4, 6.6);
                cover.lineTo(22.4, 20.6);
                cover.lineTo(12, 22.2);
                cover.lineTo(1.6, 20.6);
                cover.closeSubpath();
                p.drawPath(cover);
                // Builds a sheet from the spine at x = 12 to edgeX, which may lie on either side.
                // lift raises the middle of the sheet fully and the outer edge by half, so a
                // turning page bulges upwards.
                auto page = [&](double edgeX, double lift) {
                    QPainterPath sheet;
                    sheet.moveTo(12, 7.2);
                    sheet.quadTo((12 + edgeX) / 2, 4.6 - lift, edgeX, 5.4 - lift * 0.5);
                    sheet.lineTo(edgeX, 19.4 - lift * 0.5);
                    sheet.quadTo((12 + edgeX) / 2, 18.6 - lift, 12, 21);
                    sheet.closeSubpath();
                    return sheet;
                };
                p.setPen(QPen(kSlateLight, 0.8));
                p.setBrush(Qt::white);
                p.drawPath(page(2.6, 0));
                p.drawPath(page(21.4, 0));
                p.setPen(Line(kBlueLight, 1));
                for (int i = 0; i < 3; ++i) {
                    double y = 10 + 3 * i;
                    p.drawLine(QPointF(4.6, y - 0.6), QPointF(10.4, y + 0.2));
                    p.drawLine(QPointF(13.6, y + 0.2), QPointF(19.4, y - 0.6));
                }
                if (f > 0) {
                    // The outer edge of the turning page travels from right to left across the
                    // spine. Entry 0 just keeps the index equal to f, as frame 0 has no turning
                    // page.
                    const double edge[] = {0, 17.4, 12.6, 6.4};
                    p.setPen(QPen(kSlateLight, 0.8));
                    p.setBrush(f == 2 ? kBlueMist : Qt::white);
                    // In frame 2 the edge is at 12.6, nearly on the spine: the page stands almost
                    // upright, so it is lifted most and tinted.
                    p.drawPath(page(edge[f], f == 2 ? 3.4 : 2.2));
                }
            }};
}

QImage Flower()
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    Prepare(p);
    const QColor stem(0x3E, 0x9A, 0x5A);
    p.setPen(Line(stem, 2));
    p.setBrush(Qt::NoBrush);
    // The stalk begins at y = 14, inside the blossom, and is drawn first so that the petals hide
    // its upper end.
    QPainterPath stalk({16, 14});
    stalk.cubicTo(15.4, 20, 17, 25, 15.6, 30.4);
    p.drawPath(stalk);
    p.setPen(Qt::NoPen);
    QLinearGradient leaf(0, 18, 0, 30);
    leaf.setColorAt(0, QColor(0x6C, 0xC4, 0x7E));
    leaf.setColorAt(1, stem);
    p.setBrush(leaf);
    QPainterPath left({15.6, 25.6});
    left.cubicTo(11.8, 25.8, 8.2, 23.4, 7, 19.6);
    left.cubicTo(11, 19.6, 14.4, 21.6, 15.6, 25.6);
    p.drawPath(left);
    QPainterPath right({16.4, 23});
    right.cubicTo(19.2, 22.6, 22.6, 20.4, 24, 17.4);
    right.cubicTo(20.4, 17.2, 17.4, 19.4, 16.4, 23);
    p.drawPath(right);

    const QPointF c(16, 10.4);
    for (int i = 0; i < 5; ++i) {
        p.save();
        p.translate(c);
        // Five petals, 72 degrees apart. The gradient is set in the turned coordinates, so the
        // light part stays near the flower's centre in every petal; later petals overlap earlier
        // ones.
        p.rotate(i * 72);
        QRadialGradient petal(QPointF(0, -3), 7);
        petal.setColorAt(0, QColor(0xFF, 0xA4, 0xB4));
        petal.setColorAt(1, QColor(0xE4, 0x4A, 0x6A));
        p.setBrush(petal);
        p.setPen(QPen(QColor(0xC8, 0x36, 0x56), 0.8));
        p.drawEllipse(QPointF(0, -5.2), 4.2, 5.4);
        p.restore();
    }
    QRadialGradient heart(c + QPointF(-0.8, -0.8), 4);
    heart.setColorAt(0, kAccentLight);
    heart.setColorAt(1, kAccent);
    p.setPen(QPen(QColor(0xD0, 0x84, 0x16), 0.8));
    p.setBrush(heart);
    // Drawn last to cover the inner ends of the petals, which reach 0.2 past the centre.
    p.drawEllipse(c, 3.2, 3.2);
    return image;
}

} // namespace

// Returns the pictures with functions that paint them, so no frame is rendered while the list is
// being built.
std::vector<Picture> EmoticonPictures()
{
    // The order is what gives the files their numbers: the first entry becomes 1.gif and the last
    // 32.gif. Inserting or moving an entry renames every picture after it, so new ones belong at
    // the end.
    const std::vector<Animation (*)()> emoticons = {
        SmileBlink, GrinBounce, LaughTears, Wink,     LoveEyes,  Cool,        Surprised, SadTear,
        Cry,        Angry,      Sleepy,     Thinking, Shy,       Tongue,      Kiss,      Confused,
        Sweat,      Dizzy,      Scared,     Smart,    ThumbsUp,  Clap,        Wave,      HeartBeat,
        StarTwinkle, Idea,      CheckMark,  Trophy,   Cake,      Sun,         Pencil,    Book,
    };
    std::vector<Picture> all;
    for (int n = 1; n <= int(emoticons.size()); ++n) {
        // A copy of the function pointer, captured by value below. A reference into the table
        // would dangle, since the table is gone once this function returns.
        auto make = emoticons[n - 1];
        all.push_back({"image/phiz/" + std::to_string(n) + ".gif", [make] { return Render(make()); }});
    }
    all.push_back(Still("image/phiz/xianhua.png", Flower));
    return all;
}
