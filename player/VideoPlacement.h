#pragma once
// Where a picture goes on a surface: inside the show rectangle (all zero: the whole
// surface), as large as fits with its display aspect ratio, centred.

#include <QRect>
#include <QSize>

#include "player/SmartPlayer.h"

// sarNum / sarDen: the picture's sample aspect ratio (0 or 0/x: square pixels).
// False when there is nothing to draw into.
bool FitPicture(QSize surface, const RECT& rect, QSize picture, int sarNum, int sarDen, QRect* pArea,
                QRect* pTarget);
