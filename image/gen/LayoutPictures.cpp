// The layout icons: how the room's one, two or three video streams are composed into the
// broadcast picture for each layout ID of the room-control service. Each stream has its
// own tone (first blue, second light steel, third amber) so the same stream is easy to
// follow from icon to icon.

#include "image/gen/Pictures.h"
#include "image/gen/Style.h"

#include <cmath>
#include <map>

using namespace style;

namespace {

struct Pane
{
    int stream; // 1, 2 or 3
    QRectF unit; // in the screen, 0..1 both ways
};

// Picture-in-picture insets.
constexpr double kPipW = 0.36, kPipH = 0.40, kPipMargin = 0.06;

QRectF Pip(bool right, bool bottom)
{
    double x = right ? 1 - kPipMargin - kPipW : kPipMargin;
    double y = bottom ? 1 - kPipMargin * 1.6 - kPipH : kPipMargin * 1.6;
    return QRectF(x, y, kPipW, kPipH);
}

const std::map<int, std::vector<Pane>>& Layouts()
{
    static const std::map<int, std::vector<Pane>> layouts = {
        {1, {{1, {0, 0, 1, 1}}}},
        // Two streams.
        {16, {{1, {0, 0, 0.5, 1}}, {2, {0.5, 0, 0.5, 1}}}},           // side by side
        {17, {{1, {0, 0, 1, 0.5}}, {2, {0, 0.5, 1, 0.5}}}},           // one above the other
        {2, {{1, {0, 0, 1, 1}}, {2, Pip(true, true)}}},               // inset lower right
        {3, {{1, {0, 0, 1, 1}}, {2, Pip(false, true)}}},              // inset lower left
        {6, {{1, {0, 0, 1, 1}}, {2, Pip(true, false)}}},              // inset upper right
        {7, {{1, {0, 0, 1, 1}}, {2, Pip(false, false)}}},             // inset upper left
        {8, {{1, {0, 0, 0.68, 1}}, {2, {0.68, 0.22, 0.32, 0.56}}}},   // large left, small right
        {9, {{1, {0.32, 0, 0.68, 1}}, {2, {0, 0.22, 0.32, 0.56}}}},   // small left, large right
        // Three streams.
        {18, {{1, {0, 0, 1.0 / 3, 1}}, {2, {1.0 / 3, 0, 1.0 / 3, 1}}, {3, {2.0 / 3, 0, 1.0 / 3, 1}}}},
        {19, {{1, {0, 0, 0.5, 1}}, {2, {0.5, 0, 0.5, 0.5}}, {3, {0.5, 0.5, 0.5, 0.5}}}},
        {20, {{1, {0, 0, 1, 0.5}}, {2, {0, 0.5, 0.5, 0.5}}, {3, {0.5, 0.5, 0.5, 0.5}}}},
        {10, {{1, {0, 0, 1, 1}}, {2, Pip(false, true)}, {3, Pip(true, true)}}},
        {11, {{1, {0, 0, 1, 1}}, {2, Pip(true, false)}, {3, Pip(true, true)}}},
        {12, {{1, {0, 0, 1, 1}}, {2, Pip(false, false)}, {3, Pip(true, false)}}},
        {13, {{1, {0, 0.5, 1, 0.5}}, {2, {0, 0, 0.5, 0.5}}, {3, {0.5, 0, 0.5, 0.5}}}},
        {14, {{1, {0.5, 0, 0.5, 1}}, {2, {0, 0, 0.5, 0.5}}, {3, {0, 0.5, 0.5, 0.5}}}},
        {15, {{1, {0.22, 0, 0.56, 1}}, {2, {0, 0.2, 0.22, 0.6}}, {3, {0.78, 0.2, 0.22, 0.6}}}},
    };
    return layouts;
}

QColor StreamTone(int stream)
{
    return stream == 1 ? kStream1 : stream == 2 ? kStream2 : kStream3;
}

// A head and shoulders, so a pane reads as a camera picture.
void Person(QPainter& p, const QRectF& pane)
{
    const double h = pane.height();
    if (h < 9 || pane.width() < 9)
        return;
    p.save();
    p.setClipRect(pane);
    p.setPen(Qt::NoPen);
    p.setBrush(Alpha(Qt::white, 0.62));
    const double cx = pane.center().x();
    const double head = h * 0.16;
    p.drawEllipse(QPointF(cx, pane.top() + h * 0.40), head, head);
    p.drawEllipse(QPointF(cx, pane.bottom() + h * 0.08), h * 0.34, h * 0.30);
    p.restore();
}

QImage LayoutIcon(int id)
{
    const int w = 56, h = 36;
    QImage image = Blank(w, h);
    QPainter p(&image);
    Prepare(p);
    // The screen: a dark bezel whose colour also separates the panes.
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
    const QRectF screen(2, 2, w - 4, h - 4);
    for (const Pane& pane : Layouts().at(id)) {
        QRectF r(screen.left() + pane.unit.left() * screen.width(), screen.top() + pane.unit.top() * screen.height(),
                 pane.unit.width() * screen.width(), pane.unit.height() * screen.height());
        // Whole pixels; every pane after the first cuts a one-pixel bezel line around
        // itself, which separates neighbours and frames insets.
        QRectF px(std::round(r.left()), std::round(r.top()), std::round(r.right()) - std::round(r.left()),
                  std::round(r.bottom()) - std::round(r.top()));
        if (&pane != &Layouts().at(id).front())
            p.fillRect(px.adjusted(-1, -1, 1, 1).intersected(screen), kNavy);
        const QRectF fill = px;
        p.setBrush(StreamTone(pane.stream));
        p.drawRoundedRect(fill, 1.5, 1.5);
        Person(p, fill);
    }
    return image;
}

} // namespace

std::vector<Picture> LayoutPictures()
{
    std::vector<Picture> all;
    for (const auto& entry : Layouts()) {
        int id = entry.first;
        all.push_back(Still("image/layout/" + std::to_string(id) + ".png", [id] { return LayoutIcon(id); }));
    }
    return all;
}
