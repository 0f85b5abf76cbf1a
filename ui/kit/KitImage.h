#pragma once
// Images of the windows, loaded by their relative paths under the program's folder
// ("image/layout/up.png"; a "\\" in a path counts as "/"). A missing file gives a null
// image that draws nothing, so a window never fails for want of a picture.

#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

// Absolute path of a relative image path under the program's folder.
QString KitImagePath(const QString& szRelPath);

// The whole file.
QPixmap KitLoadImage(const QString& szRelPath);
// The file for a screen of that device pixel ratio: above 1 its "@2x" form where there is
// one (a pixmap of ratio 2: the same size in device-independent pixels), else the file.
QPixmap KitLoadImageAt(const QString& szRelPath, qreal dDevicePixelRatio);
// KitLoadImageAt for the application's screens.
QPixmap KitLoadImageForScreen(const QString& szRelPath);
// A sub-rectangle of a strip image (normal, hover and pressed frames side by side), in
// device-independent pixels, from the file for the application's screens.
QPixmap KitLoadImageRect(const QString& szRelPath, int x, int y, int cx, int cy);
// A sub-rectangle in device-independent pixels of a pixmap of any ratio.
QPixmap KitCopyRect(const QPixmap& pix, const QRect& rc);

// How an image fills the rectangle it is drawn into.
enum class KitDrawType {
    Default = 0, // at the top-left corner, natural size
    Stretch = 1, // scaled to the rectangle
    Adaptive = 2, // nine-slice: corners fixed, edges and centre stretched
    Tile = 3, // repeated from the top-left corner
};

// An image with the way it is drawn; the images loaded from files are the forms for the
// application's screens (see KitLoadImageForScreen). The four adaptive values are slice
// lines in device-independent image pixels: x1 and x2 cut the columns (left edge 0..x1, centre x1..x2, right edge x2..width),
// y1 and y2 the rows. An image smaller than its slice lines is clamped, never garbled.
class CKitImage
{
public:
    CKitImage() = default;
    static CKitImage Whole(const QString& szRelPath, KitDrawType type = KitDrawType::Stretch);
    static CKitImage Rect(const QString& szRelPath, int x, int y, int cx, int cy);
    static CKitImage Adaptive(const QString& szRelPath, int x1, int x2, int y1, int y2);
    static CKitImage Adaptive(const QPixmap& pix, int x1, int x2, int y1, int y2);
    static CKitImage FromPixmap(const QPixmap& pix, KitDrawType type = KitDrawType::Stretch);

    bool IsNull() const { return m_pix.isNull(); }
    const QPixmap& Pixmap() const { return m_pix; }
    KitDrawType DrawType() const { return m_type; }
    void SetDrawType(KitDrawType type) { m_type = type; }
    // Left, top, right and bottom edge widths of the nine-slice in image pixels.
    QMargins SliceMargins() const;

    void Draw(QPainter& painter, const QRect& target) const;

private:
    QPixmap m_pix;
    KitDrawType m_type = KitDrawType::Stretch;
    int m_x1 = 0;
    int m_x2 = 0;
    int m_y1 = 0;
    int m_y2 = 0;
};
