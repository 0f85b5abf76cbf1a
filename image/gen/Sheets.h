#pragma once
// Views for a person to look at the rendered folder: every image on one contact sheet,
// and the console window put together from the images the way the windows use them.

#include <QImage>
#include <QPainter>
#include <QString>

#include "image/ImageCatalog.h"

// Draws an adaptive image stretched into target with the fixed borders of its values.
void DrawAdaptive(QPainter& p, const QImage& image, const ImageAdaptive& adaptive, const QRectF& target);

// Both read the files under programDir/image as the console would; false when a file is
// missing or the sheet cannot be written.
bool WriteContactSheet(const QString& programDir, const QString& outPath);
bool WriteMockup(const QString& programDir, const QString& outPath);
