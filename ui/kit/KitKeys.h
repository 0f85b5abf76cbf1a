#pragma once
// Keyboard helpers shared by the pages.

class QAbstractScrollArea;

// The menu key and Shift+F10 on the view ask for its context menu at the current row (a
// list or tree) or at the text cursor (a text edit), through customContextMenuRequested
// with a point of the viewport, as a right click there would.
void KitOpenMenuFromKeys(QAbstractScrollArea* pView);

// Whether the key press is one of those two.
bool KitIsMenuKey(int nKey, int nModifiers);
