/*
 * Puts the rendered image files into two pictures that can be judged by eye. Both writers read the
 * files back from under the program directory and paint into an off-screen image that is saved at
 * the end, so the files must exist before either one runs. The contact sheet walks the catalog,
 * decodes each file with ReadFrames, fits it with Place and labels it from the catalog entry. The
 * mockup fetches files by path with Load, cuts button strips with Frame and stretches bordered
 * pictures with DrawAdaptive, working from back to front because later pictures cover earlier
 * ones.
 */
#include "image/gen/Sheets.h"

#include "image/gen/Style.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

using namespace style;

namespace {

// Chat has no return of its own: it leaves the switch and shares the last line with values that
// match no case, so a colour comes back whatever is passed. Without a default label a compiler can
// warn when an enumerator is added but not handled.
QColor Ground(ImageBackdrop backdrop)
{
    switch (backdrop) {
    case ImageBackdrop::Header:
        return kNavy;
    case ImageBackdrop::Panel:
        return kCard;
    case ImageBackdrop::Chat:
        break;
    }
    return kChat;
}

// An empty list means that the file is absent or cannot be decoded, and the contact sheet relies
// on that. One entry is a still picture, more than one an animation.
std::vector<QImage> ReadFrames(const QString& path)
{
    std::vector<QImage> frames;
    QImageReader reader(path);
    // A GIF hands out its frames one read after the other.
    for (;;) {
        QImage frame = reader.read();
        // A null image marks the end of an animation as well as a failed read, so this test also
        // ends the loop after the last GIF frame.
        if (frame.isNull())
            break;
        frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // Formats without animation stop after one read, as there is no second frame to ask for.
        if (!reader.supportsAnimation())
            break;
    }
    return frames;
}

// Small pictures are enlarged by whole factors without smoothing, so each pixel shows.
QRectF Place(QSize size, const QRectF& box, bool* pixelated)
{
    // Width and height are divisors here, so the size must not be zero. ReadFrames sees to that by
    // dropping null images.
    double fit = std::min(box.width() / size.width(), box.height() / size.height());
    // Enlarging goes in whole steps up to 6, shrinking by the exact ratio. In the sheet's area of
    // 172 by 100, a 32 by 32 picture has a fit of 3.125 and is shown at 96 by 96; one of 1080 by
    // 800 has 0.125 and comes out at 135 by 100.
    double scale = fit >= 1 ? std::min(6.0, std::floor(fit)) : fit;
    *pixelated = scale >= 1;
    QSizeF shown(size.width() * scale, size.height() * scale);
    return QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// Reads a single picture, so an animated GIF gives its first frame here.
QImage Load(const QString& dir, const char* path)
{
    return QImage(dir + "/" + path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// States lie side by side in a strip. The width must be that of one state, or the cut runs into
// the neighbour: state 1 at width 47 covers columns 47 to 93.
QImage Frame(const QImage& strip, int frame, int width)
{
    return strip.copy(frame * width, 0, width, strip.height());
}

} // namespace

// Cuts the image into nine parts. The corners keep their size, the edges stretch along one
// direction and the middle along both. x2 and y2 are positions in the image where the far border
// begins, not border widths.
void DrawAdaptive(QPainter& p, const QImage& image, const ImageAdaptive& a, const QRectF& target)
{
    const double xs[] = {0, double(a.x1), double(a.x2), double(image.width())};
    const double ys[] = {0, double(a.y1), double(a.y2), double(image.height())};
    const double right = image.width() - a.x2, bottom = image.height() - a.y2;
    // The borders are measured inwards from both ends of the target. An image 47 wide with x1 5
    // and x2 42, drawn 355 wide from 2, is split at 2, 7, 352 and 357.
    const double txs[] = {target.left(), target.left() + a.x1, target.right() - right, target.right()};
    const double tys[] = {target.top(), target.top() + a.y1, target.bottom() - bottom, target.bottom()};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            QRectF src(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            QRectF dst(txs[i], tys[j], txs[i + 1] - txs[i], tys[j + 1] - tys[j]);
            // A border of zero leaves an empty source part, and a target smaller than its two
            // borders gives the middle a negative size. Such parts are skipped.
            if (src.width() > 0 && src.height() > 0 && dst.width() > 0 && dst.height() > 0)
                p.drawImage(dst, image, src);
        }
}

bool WriteContactSheet(const QString& programDir, const QString& outPath)
{
    const auto& catalog = ImageCatalog();
    const int columns = 7, cellW = 204, cellH = 168, margin = 16, header = 44;
    // Rounds up so that a partly filled last row still gets its height: 15 entries need 3 rows of
    // 7.
    const int rows = int((catalog.size() + columns - 1) / columns);
    QImage sheet(margin * 2 + columns * cellW, header + margin + rows * cellH, QImage::Format_RGB32);
    sheet.fill(QColor(0xE4, 0xE8, 0xEE));
    QPainter p(&sheet);
    Prepare(p);
    p.setPen(kNavy);
    p.setFont(UiFont(18));
    p.drawText(QRectF(margin, 8, sheet.width(), 30), Qt::AlignLeft | Qt::AlignVCenter,
               QString("Lumadesk images: %1 files, shown on the ground they are used on").arg(catalog.size()));

    bool complete = true;
    for (size_t i = 0; i < catalog.size(); ++i) {
        const ImageSpec& entry = catalog[i];
        // Cells fill row by row. Entry 9 is in column 2 of row 1, so its corner is at 424, 212.
        // The 8 taken off each side is the gap to the next cell.
        const QRectF cell(margin + int(i % columns) * cellW, header + int(i / columns) * cellH, cellW - 8, cellH - 8);
        p.setPen(QColor(0xC8, 0xCF, 0xD8));
        p.setBrush(Qt::white);
        p.drawRoundedRect(cell, 6, 6);
        // The 44 kept free at the bottom holds the two lines of text, which are placed from the
        // cell's lower edge further down.
        const QRectF box = cell.adjusted(8, 8, -8, -44);
        p.setPen(Qt::NoPen);
        p.setBrush(Ground(entry.backdrop));
        p.drawRoundedRect(box, 4, 4);

        std::vector<QImage> frames = ReadFrames(programDir + "/" + QString::fromStdString(entry.path));
        if (frames.empty()) {
            // One unreadable file does not stop the sheet. Its cell says so, and the flag turns
            // the result false at the end.
            complete = false;
            p.setPen(kDanger);
            p.drawText(box, Qt::AlignCenter, "missing");
        } else if (frames.size() == 1) {
            bool pixelated = false;
            QRectF at = Place(frames[0].size(), box.adjusted(4, 4, -4, -4), &pixelated);
            p.setRenderHint(QPainter::SmoothPixmapTransform, !pixelated);
            p.drawImage(at, frames[0]);
        } else {
            // Every frame of an animation, three to a row, enlarged three times.
            const int n = int(frames.size()), perRow = 3, scale = 2;
            // The first frame sets the grid step for the whole animation. The extra 4 is a gap of
            // 2 on each side of a frame, taken off again when the frame is drawn.
            const int fw = frames[0].width() * scale + 4, fh = frames[0].height() * scale + 4;
            const int shownRows = (n + perRow - 1) / perRow;
            // Centres the block by its real columns, which are fewer than three for a two-frame
            // animation.
            QPointF origin(box.center().x() - std::min(n, perRow) * fw / 2.0, box.center().y() - shownRows * fh / 2.0);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            for (int k = 0; k < n; ++k) {
                QRectF at(origin.x() + (k % perRow) * fw + 2, origin.y() + (k / perRow) * fh + 2, fw - 4, fh - 4);
                p.drawImage(at, frames[k]);
            }
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);

        QString name = QString::fromStdString(entry.path).mid(6); // without "image/"
        // Width, height and states come from the catalog entry, while the frame count is what was
        // read from the file.
        QString size = QString("%1 x %2").arg(entry.width).arg(entry.height);
        if (frames.size() > 1)
            size += QString(", %1 frames").arg(frames.size());
        if (entry.stripFrames > 1)
            size += QString(", %1 states").arg(entry.stripFrames);
        if (entry.adaptive)
            size += QString(", adaptive");
        p.setPen(kNavyDeep);
        p.setFont(UiFont(11.5, QFont::Bold));
        const QRectF nameBox(cell.left() + 4, cell.bottom() - 38, cell.width() - 8, 18);
        // Cutting on the left keeps the end of a long path, where the file name is.
        p.drawText(nameBox, Qt::AlignCenter, p.fontMetrics().elidedText(name, Qt::ElideLeft, int(nameBox.width())));
        p.setPen(kSlate);
        p.setFont(UiFont(10.5, QFont::Normal));
        p.drawText(QRectF(cell.left() + 6, cell.bottom() - 20, cell.width() - 12, 16), Qt::AlignCenter, size);
    }
    p.end();
    // Saving comes first in the expression, so an incomplete sheet is still written and shows
    // which files are missing.
    return sheet.save(outPath) && complete;
}

bool WriteMockup(const QString& programDir, const QString& outPath)
{
    const QString dir = programDir;
    // The path has to be in the catalog and have adaptive values, since both results are
    // dereferenced. The lambda hands back a copy.
    const auto adaptive = [](const char* path) { return *FindImage(path)->adaptive; };
    QImage window(1080, 800, QImage::Format_ARGB32_Premultiplied);
    // The window starts transparent and the clip set below stays on for the whole drawing, so the
    // rounded corners remain see-through.
    window.fill(Qt::transparent);
    QPainter p(&window);
    Prepare(p);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 1080, 800), 9, 9);
    p.setClipPath(shape);
    p.drawImage(QPointF(0, 0), Load(dir, "image/skin/frame.jpg"));
    DrawAdaptive(p, Load(dir, "image/skin/framemod_sim.png"), adaptive("image/skin/framemod_sim.png"),
                 QRectF(0, 0, 1080, 800));

    // Title bar.
    p.drawImage(QPointF(6, 3), Load(dir, "image/main.png"));
    p.setPen(kTextLight);
    p.setFont(UiFont(14, QFont::Normal));
    p.drawText(QRectF(23, 2, 240, 20), Qt::AlignLeft | Qt::AlignVCenter, "Lumadesk");
    const int R = 1080;
    // The width must be a third of the strip, as built by TitleButton, for Frame to cut at the
    // right place. The states chosen here show all three looks: close 1, min 2, the others 0.
    struct Button { const char* path; int width; int left; int state; };
    for (const Button& b : {Button{"image/background/sys_button_close.png", 47, R - 52, 1},
                            Button{"image/background/sys_button_max.png", 33, R - 85, 0},
                            Button{"image/background/sys_button_min.png", 33, R - 118, 2},
                            Button{"image/background/title_bar_menu.png", 33, R - 151, 0}})
        p.drawImage(QPointF(b.left, 0), Frame(Load(dir, b.path), b.state, b.width));
    p.drawImage(QPointF(12, 28), Load(dir, "image/logo.png"));
    const char* lines[] = {"开始时间: 2024-03-18 09:00", "结束时间: 2024-03-18 09:45", "课程名称: 初二物理 · 光的折射"};
    for (int i = 0; i < 3; ++i)
        p.drawText(QRectF(248, 32 + 24 * i, 480, 24), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(lines[i]));

    // Tabs.
    const char* tabIcons[] = {"image/tab/talk.png", "image/tab/userlist.png", "image/tab/homework.png"};
    const char* tabStates[] = {"image/background/pushed.png", "image/background/hover.png",
                               "image/background/normal.png"};
    const char* captions[] = {"讨 论", "成员(3)", "作 业"};
    // Index 0 is drawn pushed, 1 hovered and 2 normal. Half of the 32 pixel icon is taken off the
    // centre to place it in the middle of the tab.
    for (int i = 0; i < 3; ++i) {
        QRectF tab(788 + 74 * i, 35, 74, 74);
        p.drawImage(tab, Load(dir, tabStates[i]));
        p.drawImage(QPointF(tab.center().x() - 16, tab.top() + 10), Load(dir, tabIcons[i]));
        p.setPen(Qt::white);
        p.drawText(QRectF(tab.left(), tab.top() + 46, 74, 20), Qt::AlignCenter, QString::fromUtf8(captions[i]));
    }

    // Video area and its caption.
    p.fillRect(QRectF(2, 110, 712, 20), Qt::black);
    p.setPen(QColor(0xE9, 0xF4, 0xFF));
    p.drawText(QRectF(6, 110, 712, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("数据源地址: 127.0.0.1"));
    p.fillRect(QRectF(2, 130, 712, 418), QColor(0x10, 0x12, 0x16));

    const QImage card = Load(dir, "image/background/background.png");
    const ImageAdaptive cardBorders = adaptive("image/background/background.png");
    QFont title = UiFont(16, QFont::Bold);
    // Layout panel: the three-stream row, layout 12 in effect.
    DrawAdaptive(p, card, cardBorders, QRectF(2, 550, 355, 228));
    p.setFont(title);
    p.setPen(QColor(0x0F, 0x0A, 0x0C));
    p.drawText(QRectF(6, 558, 120, 24), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("视频布局:"));
    const int ids[] = {18, 19, 20, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 9; ++i) {
        // Three columns 106 apart and three rows 62 apart. Button 5 falls in column 2, row 1, at
        // 249, 651. The square state picture is squeezed to 71 by 47, while the icon keeps its own
        // size.
        QRectF b(2 + 35 + (i % 3) * 106, 550 + 39 + (i / 3) * 62, 71, 47);
        const char* state = i == 5 ? "image/background/pushed.png" : i == 1 ? "image/background/hover.png"
                                                                              : "image/background/normal.png";
        p.drawImage(b, Load(dir, state));
        // The byte array is a temporary that lives until the end of this statement, so the pointer
        // is valid during Load. Keeping the pointer in a variable would leave it dangling.
        QImage icon = Load(dir, QString("image/layout/%1.png").arg(ids[i]).toUtf8().constData());
        p.drawImage(QPointF(b.center().x() - icon.width() / 2.0, b.center().y() - icon.height() / 2.0), icon);
    }

    // Camera panel.
    const QPointF cam(359, 550);
    DrawAdaptive(p, card, cardBorders, QRectF(cam, QSizeF(355, 228)));
    p.setFont(title);
    p.setPen(QColor(0x0F, 0x0A, 0x0C));
    p.drawText(QRectF(cam + QPointF(4, 8), QSizeF(120, 24)), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("远遥控制:"));
    p.setFont(UiFont(16, QFont::Bold));
    for (int k = 0; k < 4; ++k) {
        QRectF b(cam + QPointF(20 + 42 * k, 84), QSizeF(32, 32));
        p.drawImage(b, Load(dir, k == 1 ? "image/layout/pre_stay.png" : "image/layout/pre_leave.png"));
        p.setPen(kTextLight);
        p.drawText(b, Qt::AlignCenter, QString::number(k + 1));
    }
    struct Pad { const char* icon; double x, y, w, h; };
    // Positions are relative to the camera panel. The two zoom-sized halves, each 16 high, share
    // the middle between up, which ends at 78, and down, which begins at 122.
    for (const Pad& pad : {Pad{"image/layout/up.png", 242, 46, 32, 32}, Pad{"image/layout/down.png", 242, 122, 32, 32},
                           Pad{"image/layout/left.png", 200, 84, 32, 32}, Pad{"image/layout/right.png", 284, 84, 32, 32},
                           Pad{"image/layout/add.png", 242, 82, 32, 16}, Pad{"image/layout/dec.png", 242, 102, 32, 16}}) {
        QRectF b(cam + QPointF(pad.x, pad.y), QSizeF(pad.w, pad.h));
        // The string object makes this a comparison of text; two char pointers would be compared
        // by address.
        p.drawImage(b, Load(dir, std::string(pad.icon) == "image/layout/left.png" ? "image/layout/pushed.png"
                                                                                   : "image/layout/leave.png"));
        QImage icon = Load(dir, pad.icon);
        p.drawImage(QPointF(b.center().x() - icon.width() / 2.0, b.center().y() - icon.height() / 2.0), icon);
    }

    // Talk page: notice, chat with an emoticon and a flower, tools, input, buttons.
    const QPointF page(716, 110);
    // The card goes down first and the fills cover parts of it. It still shows in the tool row
    // from 500 to 528 and below the input, from 648 on.
    DrawAdaptive(p, card, cardBorders, QRectF(page, QSizeF(360, 688)));
    p.fillRect(QRectF(page, QSizeF(360, 68)), QColor(0xE9, 0xF4, 0xFF));
    p.fillRect(QRectF(page + QPointF(0, 68), QSizeF(360, 432)), Qt::white);
    p.setFont(UiFont(14, QFont::Normal));
    p.setPen(QColor(0x0F, 0x0A, 0x0C));
    p.drawText(QRectF(page + QPointF(4, 4), QSizeF(350, 20)), Qt::AlignLeft, QString::fromUtf8("【公告】:今天学习光的折射"));
    p.setPen(QColor(0x00, 0x00, 0xFF));
    p.drawText(QRectF(page + QPointF(4, 74), QSizeF(300, 18)), Qt::AlignLeft, QString::fromUtf8("小明 9:05:07"));
    p.drawImage(page + QPointF(4, 94), Load(dir, "image/phiz/2.gif"));
    p.drawText(QRectF(page + QPointF(4, 122), QSizeF(300, 18)), Qt::AlignLeft, QString::fromUtf8("小红 9:05:30"));
    p.drawImage(page + QPointF(4, 142), Load(dir, "image/phiz/xianhua.png"));
    const QImage slider = Load(dir, "image/ScrollBar/slider_leave.png");
    DrawAdaptive(p, slider, adaptive("image/ScrollBar/slider_leave.png"), QRectF(page + QPointF(344, 70), QSizeF(16, 160)));
    // Emoticon panel, open.
    QRectF panel(page + QPointF(0, 388), QSizeF(224, 110));
    p.setPen(kCardEdge);
    p.setBrush(Qt::white);
    p.drawRect(panel);
    // Pictures count from 1 but grid places from 0, hence n - 1. Number 10 is in column 1, row 1,
    // at an offset of 30, 30.
    for (int n = 1; n <= 32; ++n)
        p.drawImage(panel.topLeft() + QPointF(4 + 26 * ((n - 1) % 8), 4 + 26 * ((n - 1) / 8)),
                    Load(dir, QString("image/phiz/%1.gif").arg(n).toUtf8().constData()));
    const QImage toolHover = Load(dir, "image/Talk/pushed.png");
    DrawAdaptive(p, toolHover, adaptive("image/Talk/pushed.png"), QRectF(page + QPointF(4, 504), QSizeF(20, 20)));
    p.drawImage(page + QPointF(6, 506), Load(dir, "image/Talk/btn_leave1.png"));
    p.drawImage(page + QPointF(30, 506), Load(dir, "image/Talk/btn_leave2.png"));
    p.drawImage(page + QPointF(338, 506), Load(dir, "image/Talk/btn_leave3.png"));
    p.fillRect(QRectF(page + QPointF(0, 528), QSizeF(360, 120)), Qt::white);
    const char* buttonStates[] = {"image/Button/normal.png", "image/Button/hover.png"};
    const char* buttonTexts[] = {"发布公告", "发 送"};
    for (int i = 0; i < 2; ++i) {
        // The box is 32 high while TextButton paints 28, so DrawAdaptive makes up the difference.
        QRectF b(page + QPointF(i == 0 ? 4 : 284, 652), QSizeF(72, 32));
        DrawAdaptive(p, Load(dir, buttonStates[i]), adaptive(buttonStates[i]), b);
        p.setPen(QColor(0x0F, 0x0A, 0x0C));
        p.setFont(UiFont(15, QFont::Normal));
        p.drawText(b, Qt::AlignCenter, QString::fromUtf8(buttonTexts[i]));
    }
    p.setFont(UiFont(14, QFont::Normal));
    p.setPen(kTextLight);
    p.drawText(QRectF(10, 777, 80, 18), Qt::AlignLeft | Qt::AlignVCenter, "00:12:37");
    p.end();
    return window.save(outPath);
}
