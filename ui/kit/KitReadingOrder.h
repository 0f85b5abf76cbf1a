#pragma once
// Tab and Shift+Tab as the window reads: the shown, enabled widgets that take the focus
// by Tab, part by part of the window, each part row by row from the top and each row
// from the left. Computed when the key is pressed, so that widgets made later, pages
// shown or hidden and a resized window need nothing more.

#include <QList>

#include <functional>

class QWidget;

// The part of the window a widget belongs to; parts are walked in ascending order.
using KitRegionOf = std::function<int(const QWidget*)>;

QList<QWidget*> KitReadingOrder(QWidget* pWindow, const KitRegionOf& regionOf);

// Moves the focus to the widget after (or before) the focused one in that order, round
// the end; false when the window has no such widget.
bool KitFocusNextInReadingOrder(QWidget* pWindow, const KitRegionOf& regionOf, bool bNext);
