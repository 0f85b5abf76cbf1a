#pragma once
// What a screen reader is told about kit widgets that Qt's own description gets wrong:
// a role of their own (a lamp as text, a video as a picture, a checkable kit button as
// a page tab), through one accessibility factory.

#include <QAccessible>

class QWidget;

// The widget is described with that role from now on. A kit button with the page-tab
// role reads as selected while checked and is pressed by the screen reader's action.
void KitSetAccessibleRole(QWidget* pWidget, QAccessible::Role role);
