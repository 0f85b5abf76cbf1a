// The reading order of a window's focusable widgets.

#include "ui/kit/KitReadingOrder.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace {

// Tops this close together are one row (the kit places a row's elements on one line,
// give or take a pixel or two of centring).
constexpr int kRowPx = 8;

bool TakesTab(const QWidget* w)
{
    // A proxied widget (the edit inside an editable combo box) is reached through its proxy.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled();
}

} // namespace

QList<QWidget*> KitReadingOrder(QWidget* pWindow, const KitRegionOf& regionOf)
{
    struct Entry {
        int nRegion;
        int y;
        int x;
        QWidget* w;
    };
    QList<Entry> entries;
    for (QWidget* w : pWindow->findChildren<QWidget*>()) {
        if (!TakesTab(w) || !w->isVisibleTo(pWindow) || w->window() != pWindow)
            continue;
        const QPoint at = w->mapTo(pWindow, QPoint(0, 0));
        entries.push_back({regionOf(w), at.y(), at.x(), w});
    }
    // Rows first: a stable sort by top, then a row is a run of tops within kRowPx of its first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.nRegion, a.y) < std::tie(b.nRegion, b.y);
    });
    int nRowTop = 0;
    int nRegion = -1;
    for (Entry& e : entries) {
        if (e.nRegion != nRegion || e.y - nRowTop > kRowPx) {
            nRegion = e.nRegion;
            nRowTop = e.y;
        }
        e.y = nRowTop;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.nRegion, a.y, a.x) < std::tie(b.nRegion, b.y, b.x);
    });
    QList<QWidget*> order;
    for (const Entry& e : entries)
        order.push_back(e.w);
    return order;
}

bool KitFocusNextInReadingOrder(QWidget* pWindow, const KitRegionOf& regionOf, bool bNext)
{
    const QList<QWidget*> order = KitReadingOrder(pWindow, regionOf);
    if (order.isEmpty())
        return false;
    QWidget* pFocus = pWindow->focusWidget();
    while (pFocus && pFocus != pWindow && !order.contains(pFocus))
        pFocus = pFocus->parentWidget();
    const qsizetype n = order.size();
    const qsizetype i = order.indexOf(pFocus);
    const qsizetype next = i < 0 ? (bNext ? 0 : n - 1) : (i + (bNext ? 1 : n - 1)) % n;
    order[next]->setFocus(bNext ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
