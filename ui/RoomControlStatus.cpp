/*
 * Builds a panel's status label and rewrites it as a request proceeds: the sending text first,
 * then the reported outcome. Text and colour are always set together, so the red of a failure does
 * not linger under a later message.
 */
#include "ui/RoomControlStatus.h"

#include <QCoreApplication>
#include <QLabel>

#include "ui/kit/KitElements.h"

namespace {

constexpr uint32_t kDarkText = 0x0C0A0F;
constexpr uint32_t kFailedText = 0x2020B0; // dark red (COLORREF)

// The texts are marked where they stand, for lupdate.
QString Tr(const char* szText)
{
    // The context must equal the one in the QT_TRANSLATE_NOOP markers, or the lookup finds no
    // translation and returns the source text.
    return QCoreApplication::translate("RoomControlStatus", szText);
}

void Show(QLabel* pStatus, const QString& szText, uint32_t color)
{
    if (!pStatus)
        return;
    // Changes a copy of the label's palette, so its other colour roles stay.
    QPalette pal = pStatus->palette();
    pal.setColor(QPalette::WindowText, KitColor(color));
    pStatus->setPalette(pal);
    pStatus->setText(szText);
}

} // namespace

QLabel* CreateRoomControlStatus(QWidget* pPanel)
{
    QLabel* pStatus = KitCreateStatic(130, 8, 215, 24, pPanel, QString(), KitCreateFont(12), kDarkText);
    pStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return pStatus;
}

void ShowRoomControlPending(QLabel* pStatus)
{
    Show(pStatus, Tr(QT_TRANSLATE_NOOP("RoomControlStatus", "正在发送…")), kDarkText);
}

void ShowRoomControlReport(QLabel* pStatus, const CRoomControlQueue::Report& report)
{
    switch (report.outcome) {
    case CRoomControlQueue::Outcome::Done:
        Show(pStatus, Tr(QT_TRANSLATE_NOOP("RoomControlStatus", "已完成")), kDarkText);
        break;
    case CRoomControlQueue::Outcome::Repeating:
        Show(pStatus, Tr(QT_TRANSLATE_NOOP("RoomControlStatus", "失败，正在重试…")), kFailedText);
        break;
    case CRoomControlQueue::Outcome::Failed:
        Show(pStatus, Tr(QT_TRANSLATE_NOOP("RoomControlStatus", "发送失败")), kFailedText);
        break;
    }
}
