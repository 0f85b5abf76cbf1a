// The talk page's edit menu.

#include "ui/TalkEditMenu.h"

#include <QMenu>

#include "ui/kit/KitImage.h"

namespace {

QString MenuStyleSheet()
{
    const QString szRelPath = QStringLiteral("image/background/background.png");
    QString sheet = QStringLiteral(
        "QMenu { padding: 4px; color: #0f0a0c; }\n"
        "QMenu::item { padding: 4px 28px 4px 20px; background: transparent; }\n"
        "QMenu::item:selected { background: rgba(64, 128, 224, 60); }\n"
        "QMenu::item:disabled { color: #a0a0a0; }\n"
        "QMenu::separator { height: 1px; background: #c8c8c8; margin: 3px 6px; }\n");
    if (!KitLoadImage(szRelPath).isNull()) {
        QString path = KitImagePath(szRelPath);
        path.replace(QLatin1Char('"'), QLatin1String("\\\""));
        sheet += QStringLiteral("QMenu { border-image: url(\"%1\") 0 0 0 0 stretch stretch; }\n").arg(path);
    }
    return sheet;
}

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
    auto* pMenu = new QMenu(pOwner);
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->setStyleSheet(MenuStyleSheet());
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
