// The menu key on views: an event filter owned by the view.

#include "ui/kit/KitKeys.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QTextEdit>

namespace {

// Turns a menu key press on a scroll area into its customContextMenuRequested signal.
// KitOpenMenuFromKeys installs the filter on the view; the filter tests key presses with
// KitIsMenuKey, picks a viewport point, emits the signal and consumes the press.
class CMenuKeyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::KeyPress)
            return false;
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if (!KitIsMenuKey(pKey->key(), pKey->modifiers()))
            return false;
        auto* pView = qobject_cast<QAbstractScrollArea*>(pWatched);
        if (!pView)
            return false;
        QPoint at = pView->viewport()->rect().center();
        if (auto* pItems = qobject_cast<QAbstractItemView*>(pView)) {
            const QRect row = pItems->visualRect(pItems->currentIndex());
            // Without a current row the rectangle is invalid and the viewport's centre stands.
            if (row.isValid())
                at = row.center();
        } else if (auto* pEdit = qobject_cast<QTextEdit*>(pView)) {
            at = pEdit->cursorRect().center();
        }
        emit pView->customContextMenuRequested(at);
        return true;
    }
};

} // namespace

bool KitIsMenuKey(int nKey, int nModifiers)
{
    // Drops other flags, such as the keypad's, so they cannot spoil the exact comparisons below.
    const int mods = nModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (nKey == Qt::Key_Menu && mods == 0) || (nKey == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

void KitOpenMenuFromKeys(QAbstractScrollArea* pView)
{
    // The view is the filter's parent and deletes it.
    pView->installEventFilter(new CMenuKeyFilter(pView));
}
