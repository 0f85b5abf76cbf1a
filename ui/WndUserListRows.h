#pragma once
// The member list's rows: a student's row with its member record, and the delegate that
// draws rows 40 pixels high with the talk icon at 308, 10.

#include <QByteArray>
#include <QHash>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "ui/UserListReply.h"

// A student row: the member record travels with its row and is released with it.
class CUserRow final : public QListWidgetItem
{
public:
    static constexpr int kType = QListWidgetItem::UserType + 1;
    explicit CUserRow(const UserItem& item) : QListWidgetItem(nullptr, kType), record(item) {}

    UserItem record;
    QString szDisplayName; // null until an answer named the member
    bool bAnswered = false; // a 20001 answer described the member
    bool bAsking = false;   // a 20001 for the member is queued or under way
};

inline CUserRow* AsUserRow(QListWidgetItem* pItem)
{
    return pItem && pItem->type() == CUserRow::kType ? static_cast<CUserRow*>(pItem) : nullptr;
}

// How rows are found: user IDs compare without letter case (ASCII, as strcasecmp).
inline QByteArray UserIdKey(const char* szUserId)
{
    return QByteArray(szUserId ? szUserId : "").toLower();
}

// Rows 40 pixels high with the talk icon at 308, 10 (24 x 24); the icon's tooltip shows
// only over the icon.
class CUserRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kItemHeight = 40;
    static const QRect kTalkIconRect; // in the row

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    const QPixmap& Pixmap(const QString& szRelPath) const;
    mutable QHash<QString, QPixmap> m_cache; // GUI thread only
};

// The list box, with room above its rows for a field (the filter) that it shows on
// request: the field lies inside the box, so the box keeps its place in the page.
class CUserListBox final : public QListWidget
{
public:
    explicit CUserListBox(QWidget* pParent) : QListWidget(pParent) {}

    // pField becomes the box's child; it shows above the rows while bShown.
    void SetHeaderField(QWidget* pField);
    void ShowHeaderField(bool bShown);
    bool HeaderFieldShown() const { return m_bShown; }

protected:
    // The field spans the rows' width: it follows the box and the scroll bar coming and going.
    bool viewportEvent(QEvent* pEvent) override;

private:
    void PlaceHeaderField();
    QWidget* m_pField = nullptr; // child of this box
    bool m_bShown = false;
};
