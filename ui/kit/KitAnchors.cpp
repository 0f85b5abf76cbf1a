// The anchors: one event filter per parent that re-places its anchored children on
// every resize.

#include "ui/kit/KitAnchors.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace {

// Halves round away from zero, so growing and shrinking mirror each other: a share of 0.5 gives 2
// for a change of 3 and -2 for -3.
int Share(double share, int iChange)
{
    return static_cast<int>(std::lround(share * iChange));
}

class CKitAnchorFilter final : public QObject
{
public:
    // The filter is the parent's child and goes with it, so the bare pointer holds. The parent's
    // size at this moment becomes the base for all its anchored children.
    explicit CKitAnchorFilter(QWidget* pParent)
        : QObject(pParent)
        , m_pParent(pParent)
        , m_baseSize(pParent->size())
    {
        setObjectName(QStringLiteral("KitAnchors"));
        pParent->installEventFilter(this);
    }

    static CKitAnchorFilter* Of(QWidget* pParent)
    {
        // The class has no Q_OBJECT, so the lookup goes by the object name: no other direct child
        // of the parent may be called KitAnchors.
        auto* pFilter = pParent->findChild<CKitAnchorFilter*>(QStringLiteral("KitAnchors"), Qt::FindDirectChildrenOnly);
        return pFilter ? pFilter : new CKitAnchorFilter(pParent);
    }

    void Add(QWidget* pChild, const KitAnchor& anchor)
    {
        // The rectangle it would have had at the first size, so that a child anchored
        // after a change lands where it belongs at the next one.
        const QSize change = m_pParent->size() - m_baseSize;
        // Example: the parent was 688 high and is now 788. A child anchored to the bottom at y 600
        // gets the base y 500, and at a height of 738 it lands at 550.
        QRect rcBase = pChild->geometry();
        rcBase.setCoords(rcBase.left() - Share(anchor.left, change.width()),
                         rcBase.top() - Share(anchor.top, change.height()),
                         rcBase.right() - Share(anchor.right, change.width()),
                         rcBase.bottom() - Share(anchor.bottom, change.height()));
        for (Entry& e : m_entries)
            if (e.pChild == pChild) {
                e = Entry{pChild, rcBase, anchor};
                return;
            }
        m_entries.push_back(Entry{pChild, rcBase, anchor});
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pWatched == m_pParent && pEvent->type() == QEvent::Resize)
            Place();
        // The event is only watched; the parent still handles its own resize.
        return false;
    }

private:
    struct Entry {
        QPointer<QWidget> pChild;
        QRect rcBase;
        KitAnchor anchor;
    };

    void Place()
    {
        const QSize size = m_pParent->size();
        // Entries of deleted children stay in the list with a null pointer and are passed over.
        for (const Entry& e : m_entries) {
            if (!e.pChild)
                continue;
            // Computed from the first size each time, not from the last rectangle, so rounding
            // errors do not add up over many resizes.
            QRect rc = KitAnchoredRect(e.rcBase, e.anchor, m_baseSize, size);
            // A moved-only axis keeps the size the child has now.
            if (e.anchor.left == e.anchor.right)
                rc.setWidth(e.pChild->width());
            if (e.anchor.top == e.anchor.bottom)
                rc.setHeight(e.pChild->height());
            e.pChild->setGeometry(rc);
        }
    }

    QWidget* m_pParent;
    QSize m_baseSize;
    std::vector<Entry> m_entries;
};

} // namespace

// With kAnchorFill and a parent 40 wider and 10 higher, a 100 x 30 child becomes 140 x 40 and its
// top left corner stays.
QRect KitAnchoredRect(const QRect& rcBase, const KitAnchor& anchor, const QSize& baseSize, const QSize& size)
{
    const int dx = size.width() - baseSize.width();
    const int dy = size.height() - baseSize.height();
    QRect rc;
    rc.setCoords(rcBase.left() + Share(anchor.left, dx), rcBase.top() + Share(anchor.top, dy),
                 rcBase.right() + Share(anchor.right, dx), rcBase.bottom() + Share(anchor.bottom, dy));
    return rc;
}

void KitSetAnchor(QWidget* pChild, const KitAnchor& anchor)
{
    if (pChild && pChild->parentWidget())
        CKitAnchorFilter::Of(pChild->parentWidget())->Add(pChild, anchor);
}

void KitAnchorGrowing(QWidget* pGrowing)
{
    if (!pGrowing || !pGrowing->parentWidget())
        return;
    QWidget* pParent = pGrowing->parentWidget();
    KitSetAnchor(pGrowing, kAnchorHeight);
    // Windows such as dialogs are left out, since their position is not relative to the parent. A
    // sibling whose top equals pGrowing's stays where it is.
    for (QWidget* pChild : pParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (pChild != pGrowing && !pChild->isWindow() && pChild->y() > pGrowing->y())
            KitSetAnchor(pChild, kAnchorBottom);
}
