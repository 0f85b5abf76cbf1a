// The talk page's edit menu.

#include "ui/TalkEditMenu.h"

#include <QCoreApplication>
#include <QMenu>

#include "ui/kit/SharedWidgets.h"

namespace {

// Builds a new context menu from one fixed table, so every kind of edit gets the same entries in
// the same order and differs only in which are enabled. The number in the table is both what the
// enabling rule tests and what the action carries as data, so renumbering an entry means changing
// the rule with it.
bool IsEnabled(TalkEditKind kind, int nId)
{
    switch (kind) {
    case TalkEditKind::Notice:
        return nId == 2 || nId == 6;
    case TalkEditKind::Chat:
        return nId != 4 && nId != 6;
    case TalkEditKind::Input:
        break;
    }
    // Input arrives here through its break, as does any value without a case, and has everything
    // enabled.
    return true;
}

} // namespace

QMenu* CreateTalkEditMenu(QWidget* pOwner, TalkEditKind kind)
{
    QMenu* pMenu = CreateContextMenu(pOwner);
    const struct {
        int nId;
        const char* szText; // null: the separator; translated in the "TalkEditMenu" context
    } items[] = {{1, QT_TRANSLATE_NOOP("TalkEditMenu", "剪切")}, {2, QT_TRANSLATE_NOOP("TalkEditMenu", "复制")}, {3, QT_TRANSLATE_NOOP("TalkEditMenu", "粘贴")}, {4, QT_TRANSLATE_NOOP("TalkEditMenu", "删除")}, {5, nullptr}, {6, QT_TRANSLATE_NOOP("TalkEditMenu", "全选")}, {7, QT_TRANSLATE_NOOP("TalkEditMenu", "清空")}};
    for (const auto& item : items) {
        QAction* pAction = item.szText ? pMenu->addAction(QCoreApplication::translate("TalkEditMenu", item.szText)) : pMenu->addSeparator();
        pAction->setData(item.nId);
        pAction->setEnabled(IsEnabled(kind, item.nId));
    }
    return pMenu;
}
