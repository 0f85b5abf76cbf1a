/*
 * Computes the letterbox rectangle for a picture by trying the area's full width first and falling
 * back to its full height.
 */
#include "player/VideoPlacement.h"

#include <cmath>

bool FitPicture(QSize surface, const RECT& rect, QSize picture, int sarNum, int sarDen, QRect* pArea,
                QRect* pTarget)
{
    const bool bWhole = rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0;
    const QRect area = bWhole ? QRect(QPoint(0, 0), surface)
                              : QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Also keeps zero out of the divisions below; on false neither output is written.
    if (area.width() <= 0 || area.height() <= 0 || picture.width() <= 0 || picture.height() <= 0)
        return false;

    double dar = double(picture.width()) / picture.height();
    if (sarNum > 0 && sarDen > 0)
        dar = dar * sarNum / sarDen;
    // A 1920x1080 picture in an 800x400 area gives h = 450, too tall, so h becomes 400 and w 711.
    int w = area.width();
    int h = int(std::lround(w / dar));
    if (h > area.height()) {
        h = area.height();
        w = int(std::lround(h * dar));
    }
    // Rounding can give 0 for extreme shapes: 2000x1 in 100x100 makes h = lround(0.05), raised
    // here to one pixel.
    w = std::max(1, std::min(w, area.width()));
    h = std::max(1, std::min(h, area.height()));
    *pArea = area;
    *pTarget = QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    return true;
}
