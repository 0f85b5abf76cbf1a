#pragma once
// Fonts of the windows. Sizes are in pixels, so a layout measured in pixels holds on
// every screen. The face names the windows ask for ("宋体", "仿宋") are substituted by the
// installed CJK fonts, so that Chinese text never renders as boxes.

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

// Registers the substitutions of the Chinese face names. Called once after the
// application object exists; safe to call again.
void KitInstallFontSubstitutions();

// A new font object of the given pixel size. An empty face gives the console's default
// face (a CJK sans-serif).
QFont KitCreateFont(int iSize, bool bBold = false, const QString& szFace = QString());

// A COLORREF value (0x00BBGGRR, red in the lowest byte) as a colour.
inline QColor KitColor(uint32_t colorRef)
{
    return QColor(int(colorRef & 0xff), int((colorRef >> 8) & 0xff), int((colorRef >> 16) & 0xff));
}
