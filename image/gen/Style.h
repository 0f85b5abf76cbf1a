#pragma once
// The console's look in one place: a calm navy and steel-blue palette, one warm amber
// accent, and the drawing helpers every picture uses (antialiased paths, rounded cards,
// line icons on a fixed stroke).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace style {

// Grounds.
inline const QColor kNavyDeep{0x14, 0x2B, 0x47};   // darkest header tone
inline const QColor kNavy{0x1D, 0x3C, 0x63};       // header, frame
inline const QColor kNavyLight{0x2C, 0x55, 0x86};  // header highlights
inline const QColor kCard{0xF6, 0xF9, 0xFC};       // panel and page card
inline const QColor kCardEdge{0xC4, 0xD2, 0xE1};   // card border
inline const QColor kChat{0xFF, 0xFF, 0xFF};

// Blues.
inline const QColor kBlue{0x2F, 0x6D, 0xB5};       // primary
inline const QColor kBlueDark{0x22, 0x52, 0x8C};
inline const QColor kBlueLight{0x8F, 0xB6, 0xE3};
inline const QColor kBlueMist{0xDC, 0xE8, 0xF5};
inline const QColor kSlate{0x4A, 0x5D, 0x74};      // line icons on light grounds
inline const QColor kSlateLight{0x8A, 0x9B, 0xAE};
inline const QColor kTextLight{0xF4, 0xF4, 0xF4};  // header text

// The accent, and the two state colours that are not part of the look.
inline const QColor kAccent{0xF2, 0xA1, 0x2E};     // amber
inline const QColor kAccentLight{0xFF, 0xD0, 0x7A};
inline const QColor kDanger{0xD9, 0x48, 0x48};     // close under the mouse, muted
inline const QColor kGood{0x3A, 0xA8, 0x62};       // correct answer

// Layout icons: one tone per video stream.
inline const QColor kStream1{0x2F, 0x6D, 0xB5};
inline const QColor kStream2{0x7F, 0xA9, 0xD6};
inline const QColor kStream3{0xF2, 0xA1, 0x2E};

// The scale the pictures are drawn at: 1, or 2 for the "@2x" forms that screens at a
// scale of 2 load. Drawings keep their own sizes; the picture has Scale() times the pixels.
void SetScale(int nScale);
int Scale();

// A transparent ARGB picture of width x height at the current scale.
QImage Blank(int width, int height);
// An empty picture of that size at the current scale, in a format of its own.
QImage Scaled(int width, int height, QImage::Format format);
void Prepare(QPainter& p);

QColor Alpha(QColor c, double alpha);
QColor Mix(QColor a, QColor b, double t); // t = 0 gives a, 1 gives b

// A pen for line icons: round caps and joins.
QPen Line(QColor c, double width);

// The family for Latin text in pictures (logo, letters in icons); bold when asked.
QFont UiFont(double pixelSize, int weight = QFont::Bold);

// A path through the text, so glyphs can be filled, outlined and centred exactly.
QPainterPath TextPath(const QString& text, const QFont& font);
// The path moved so that its bounding box is centred on the point.
QPainterPath Centred(const QPainterPath& path, QPointF centre);

} // namespace style
