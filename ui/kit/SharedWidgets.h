#pragma once
// The console's standard widgets, the same look on every page: the slim scroll bar,
// the rich edit, the text button and the tree. Each call makes its own font object.

#include <QString>

#include <cstdint>

class QAbstractScrollArea;
class QMenu;
class QObject;
class QScrollBar;
class QTextEdit;
class QTreeWidget;
class QWidget;
class CKitButton;

// The one look of every context menu: the page's background image
// "image/background/background.png" stretched behind it, dark text, a light blue
// selection, grey disabled items and thin separators.
QMenu* CreateContextMenu(QWidget* pParent);

// Styles the view's vertical scroll bar: owner as its user data, transparent, no arrow
// buttons, the slider drawn from "image/ScrollBar/slider_leave.png" (hover
// "slider_stay.png", pressed "slider_down.png"), adaptive 3, 13, 15, 45.
QScrollBar* SetScrollBarStyle(QAbstractScrollArea* pView, QObject* pOwner);

// A rich edit with a font of size 14: no spacing, no horizontal scrolling, no border,
// an opaque background of the given colour (COLORREF).
QTextEdit* CreateRichEdit(int x, int y, int cx, int cy, QWidget* pParent, uint32_t bkColor);

// A button with a font of size 15, no keyboard focus, the text colour (COLORREF) and the
// images "image/Button/normal.png", "hover.png", "pushed.png", "disable.png", each
// adaptive 0, 72, 0, 28.
CKitButton* CreateTextButton(int x, int y, int cx, int cy, QWidget* pParent, const QString& szText,
                             uint32_t textColor);

// A tree: transparent, no horizontal scrolling, no border, no connecting lines, no expand
// buttons, owner as user data, indentation 24, item height 32, left spacing 4.
QTreeWidget* CreateTree(int x, int y, int cx, int cy, QWidget* pParent, QObject* pOwner);
