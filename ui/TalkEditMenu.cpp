// The talk page's edit menu.

#include "ui/TalkEditMenu.h"

#include <QMenu>

#include "ui/kit/SharedWidgets.h"

namespace {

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
    return true;
}

} // namespace

QMenu* CreateTalkEditMenu(QWidget* pOwner, TalkEditKind kind)
{
    QMenu* pMenu = CreateContextMenu(pOwner);
    const struct {
        int nId;
        const char16_t* szText; // null: the separator
    } items[] = {{1, u"剪切"}, {2, u"复制"}, {3, u"粘贴"}, {4, u"删除"}, {5, nullptr}, {6, u"全选"}, {7, u"清空"}};
    for (const auto& item : items) {
        QAction* pAction = item.szText ? pMenu->addAction(QString::fromUtf16(item.szText)) : pMenu->addSeparator();
        pAction->setData(item.nId);
        pAction->setEnabled(IsEnabled(kind, item.nId));
    }
    return pMenu;
}
