#pragma once
// How the console's elements follow a resized window. Every element keeps the rectangle
// it was given at its parent's first size (the main window at 1080 x 800, a page at
// 360 x 688, as the layout was drawn); when the parent grows or shrinks, each edge of
// an anchored child moves by its share of the parent's change. One filter per parent
// places all of that parent's anchored children, so no page or panel recomputes its own
// rectangles.

#include <QRect>

class QWidget;

struct KitAnchor {
    // Shares (0 to 1) of the parent's change in width by which the left and the right
    // edge move, and of its change in height for the top and the bottom edge. An axis
    // whose two edges move by the same share keeps the child's own size on it, so an
    // element that sizes itself (a fitted label) keeps doing so.
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

inline constexpr KitAnchor kAnchorRight{1, 0, 1, 0};    // keeps its distance to the right edge
inline constexpr KitAnchor kAnchorBottom{0, 1, 0, 1};   // keeps its distance to the bottom
inline constexpr KitAnchor kAnchorCorner{1, 1, 1, 1};   // the bottom-right corner
inline constexpr KitAnchor kAnchorCentre{0.5, 0.5, 0.5, 0.5};
inline constexpr KitAnchor kAnchorFill{0, 0, 1, 1};     // takes all the extra room
inline constexpr KitAnchor kAnchorWidth{0, 0, 1, 0};    // grows in width only
inline constexpr KitAnchor kAnchorHeight{0, 0, 0, 1};   // grows in height only
inline constexpr KitAnchor kAnchorRightColumn{1, 0, 1, 1}; // at the right edge, full height

// Anchors pChild to its parent. Its current rectangle is taken as given at the parent's
// first size (the parent's size at its first anchored child, or at the change that came
// since). Anchoring a child again replaces its anchor.
void KitSetAnchor(QWidget* pChild, const KitAnchor& anchor);

// The usual page: pGrowing takes all of its parent's extra height; every other child of
// that parent whose top edge lies below pGrowing's top moves down with the bottom edge,
// the children above stay. Call it once the page's elements exist.
void KitAnchorGrowing(QWidget* pGrowing);

// The rectangle of a child anchored so, given at rcBase when its parent had baseSize,
// now that the parent has size (pure: the mapping itself).
QRect KitAnchoredRect(const QRect& rcBase, const KitAnchor& anchor, const QSize& baseSize, const QSize& size);
