#pragma once
// The drawing of each image file, keyed by the relative path of the catalog. A still
// picture has one frame; an animation has several with their delays.

#include "image/gen/GifWriter.h"

#include <QPainter>
#include <QRectF>

#include <functional>
#include <string>
#include <vector>

struct Picture
{
    std::string path;
    std::function<std::vector<GifFrame>()> draw;
};

// A still picture as a one-frame drawing.
Picture Still(std::string path, std::function<QImage()> draw);

std::vector<Picture> ShellPictures();    // frame, logo, icons, title bar, tabs, shared widgets
std::vector<Picture> CameraPictures();   // direction pad and preset buttons
std::vector<Picture> LayoutPictures();   // layout/1.png ... layout/20.png
std::vector<Picture> PagePictures();     // talk tools, member list, homework tree
std::vector<Picture> EmoticonPictures(); // phiz/1.gif ... phiz/32.gif and the flower

std::vector<Picture> AllPictures();

// The mark of the product, drawn into a square: a warm light rising over a desk line on a
// blue tile. Small sizes drop the rays.
void DrawMark(QPainter& p, const QRectF& square);
