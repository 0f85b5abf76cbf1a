/*
 * Draws the talk icon on top of the standard row, answers its tooltip, and keeps a field in a
 * strip above the rows. The delegate takes the icon path and the tip from the row's data roles,
 * and painting and the tooltip's hit test share one rectangle moved to the row's origin. The list
 * box makes the strip out of its viewport margin and places the field again whenever the viewport
 * is resized.
 */
#include "ui/WndUserListRows.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/WndUserList.h"
#include "ui/kit/KitImage.h"

const QRect CUserRowDelegate::kTalkIconRect(308, 10, 24, 24);

QSize CUserRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kItemHeight);
    return size;
}

void CUserRowDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(pPainter, option, index);
    const QString szIcon = index.data(CWndUserList::TalkIconRole).toString();
    if (szIcon.isEmpty())
        return;
    const QPixmap& pix = Pixmap(szIcon);
    if (!pix.isNull())
        pPainter->drawPixmap(kTalkIconRect.translated(option.rect.topLeft()), pix);
}

bool CUserRowDelegate::helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (pEvent->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(pEvent, pView, option, index);
    const QString szTip = index.data(CWndUserList::TalkTipRole).toString();
    if (!szTip.isEmpty() && kTalkIconRect.translated(option.rect.topLeft()).contains(pEvent->pos()))
        QToolTip::showText(pEvent->globalPos(), szTip, pView);
    else
        QToolTip::hideText();
    // Handled even without a tip, so the base class shows no tooltip of its own.
    return true;
}

const QPixmap& CUserRowDelegate::Pixmap(const QString& szRelPath) const
{
    // Whatever the load returns is kept, also a null pixmap, so a path that fails is not loaded
    // again at each paint.
    auto it = m_cache.find(szRelPath);
    if (it == m_cache.end())
        it = m_cache.insert(szRelPath, KitLoadImageForScreen(szRelPath));
    return *it;
}

namespace {
constexpr int kFieldMargin = 6;
constexpr int kFieldHeight = 28;
} // namespace

void CUserListBox::SetHeaderField(QWidget* pField)
{
    m_pField = pField;
    m_pField->setParent(this);
    m_pField->setVisible(m_bShown);
    PlaceHeaderField();
}

void CUserListBox::ShowHeaderField(bool bShown)
{
    m_bShown = bShown;
    // The strip is 28 + 2 * 6 = 40 pixels high.
    setViewportMargins(0, bShown ? kFieldHeight + 2 * kFieldMargin : 0, 0, 0);
    if (m_pField)
        m_pField->setVisible(bShown);
    PlaceHeaderField();
}

bool CUserListBox::viewportEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Resize)
        PlaceHeaderField();
    return QListWidget::viewportEvent(pEvent);
}

void CUserListBox::PlaceHeaderField()
{
    // The field is a child of the box, not of the viewport, so it does not scroll with the rows.
    if (m_pField)
        m_pField->setGeometry(kFieldMargin + 2, kFieldMargin, viewport()->width() - 2 * (kFieldMargin + 2),
                              kFieldHeight);
}
