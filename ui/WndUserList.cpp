// The member list page: rows from the 20001 answers, muting one member or all, the
// context menu, the roll call, and the inquiry thread that runs the requests.

#include "ui/WndUserList.h"

#include <QCursor>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "base/TextConvert.h"
#include "classroom/ClientManager.h"
#include "classroom/CourseWire.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "record/LessonRecord.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitImage.h"
#include "ui/kit/KitKeys.h"
#include "ui/kit/KitWindow.h"
#include "ui/kit/SharedWidgets.h"
#include "web/ConnWebService.h"

namespace {

constexpr int kUserIdField = course::kUserIdSize; // one ID of an inquiry's array
constexpr int kItemHeight = 40;
constexpr uint32_t kTextColor = 0x0C0A0F;
const QRect kTalkIconRect(308, 10, 24, 24); // in the row

const char kMasterImage[] = "image/UserList/master.png";
const char kStudImage[] = "image/UserList/stud.png";
const char kOpenImage[] = "image/UserList/open.png";
const char kCloseImage[] = "image/UserList/close.png";

// A student row: the member record travels with its row and is released with it.
class CUserRow final : public QListWidgetItem
{
public:
    static constexpr int kType = QListWidgetItem::UserType + 1;
    explicit CUserRow(const UserItem& item)
        : QListWidgetItem(nullptr, kType), record(item)
    {
    }
    UserItem record;
    QString szDisplayName; // null when the answer named nobody
};

CUserRow* AsUserRow(QListWidgetItem* pItem)
{
    return pItem && pItem->type() == CUserRow::kType ? static_cast<CUserRow*>(pItem) : nullptr;
}

// Rows 40 pixels high with the talk icon at 308, 10 (24 x 24); the icon's tooltip shows
// only over the icon.
class CUserRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kItemHeight);
        return size;
    }

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(pPainter, option, index);
        const QString szIcon = index.data(CWndUserList::TalkIconRole).toString();
        if (szIcon.isEmpty())
            return;
        const QPixmap& pix = Pixmap(szIcon);
        if (!pix.isNull())
            pPainter->drawPixmap(kTalkIconRect.translated(option.rect.topLeft()), pix);
    }

    bool helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (pEvent->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(pEvent, pView, option, index);
        const QString szTip = index.data(CWndUserList::TalkTipRole).toString();
        if (!szTip.isEmpty() && kTalkIconRect.translated(option.rect.topLeft()).contains(pEvent->pos()))
            QToolTip::showText(pEvent->globalPos(), szTip, pView);
        else
            QToolTip::hideText();
        return true;
    }

private:
    const QPixmap& Pixmap(const QString& szRelPath) const
    {
        auto it = m_cache.find(szRelPath);
        if (it == m_cache.end())
            it = m_cache.insert(szRelPath, KitLoadImage(szRelPath));
        return *it;
    }
    mutable QHash<QString, QPixmap> m_cache; // GUI thread only
};

const char* WebServiceUrl()
{
    return g_StartInfo ? g_StartInfo->WebServiceUrl : "";
}

} // namespace

CWndUserList::CWndUserList(const Clock& clock, int iQueueWaitMs)
    : m_rollCall(clock), m_clock(clock), m_iQueueWaitMs(iQueueWaitMs > 0 ? iQueueWaitMs : 1000)
{
}

CWndUserList::~CWndUserList()
{
    // The thread uses this object: it never outlives it, even when CloseWnd was skipped.
    StopInquiry();
}

// ---- creation and close ---------------------------------------------------------------

int CWndUserList::CreateWnd(QWidget* hMainWnd)
{
    static const char* const kTag = "CWndUserList::CreateWnd";
    CreatePageElement(hMainWnd, QRect(716, 110, 360, 688), false);
    CalcLayout();
    CreateElements();

    StartInquiry(kTag);
    LOGI(kTag, "Create userlist page!");
    return 0;
}

void CWndUserList::CloseWnd()
{
    StopInquiry(); // at most one request (about a second) away
    m_bClosed = true;
    if (!m_hList)
        return;
    while (m_hList->count() > 1) {
        delete m_hList->takeItem(1); // the row releases its record
        m_nMemberCount.fetch_sub(1);
    }
}

void CWndUserList::CalcLayout()
{
    const int h = m_rcPage.height();
    m_rcList = QRect(0, 0, 360, h - 36);
    m_rcButton = QRect(8, h - 32, 72, 28);
    m_rcStatus = QRect(120, h - 28, 236, 20);
}

void CWndUserList::CreateElements()
{
    QWidget* pPage = PageElement();

    auto* pList = new QListWidget(pPage);
    pList->setGeometry(m_rcList);
    pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetScrollBarStyle(pList, this);
    pList->setItemDelegate(new CUserRowDelegate(pList));
    pList->setUniformItemSizes(true);
    pList->setIconSize(QSize(32, 32));
    pList->setFrameShape(QFrame::NoFrame);
    pList->setAttribute(Qt::WA_TranslucentBackground);
    pList->viewport()->setAutoFillBackground(false);
    pList->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"));
    pList->setSelectionMode(QAbstractItemView::SingleSelection);
    pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pList, &QWidget::customContextMenuRequested, this, &CWndUserList::ShowContextMenu);
    KitOpenMenuFromKeys(pList);
    pList->setAccessibleName(tr("成员"));
    pList->setAccessibleDescription(tr("菜单键或 Shift+F10 打开所选成员的菜单"));
    m_hList = pList;

    m_hBtnNamed = CreateTextButton(m_rcButton.x(), m_rcButton.y(), m_rcButton.width(), m_rcButton.height(), pPage,
                                   tr("全体点名"), kTextColor);
    connect(m_hBtnNamed.data(), &QAbstractButton::clicked, this, [this] { OnWndLButtonUp(); });

    QLabel* pStatus = KitCreateStatic(m_rcStatus.x(), m_rcStatus.y(), m_rcStatus.width(), m_rcStatus.height(), pPage,
                                      QString(), KitCreateFont(13), kTextColor);
    pStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    KitSetPassThrough(pStatus);
    m_hStatus = pStatus;
}

void CWndUserList::AddMasterRow(const QString& szMasterName)
{
    if (!m_hList)
        return;
    auto* pRow = new QListWidgetItem(QIcon(KitLoadImage(QString::fromLatin1(kMasterImage))), szMasterName);
    pRow->setData(ImageIndexRole, 0);
    m_hList->insertItem(0, pRow);
}

QListWidget* CWndUserList::ListBox() const
{
    return m_hList.data();
}

CKitButton* CWndUserList::RollCallButton() const
{
    return m_hBtnNamed.data();
}

QLabel* CWndUserList::StatusText() const
{
    return m_hStatus.data();
}

QMenu* CWndUserList::ContextMenu() const
{
    return m_pMenu.data();
}

QMessageBox* CWndUserList::NoStudentNotice() const
{
    return m_pNotice.data();
}

// ---- members --------------------------------------------------------------------------

void CWndUserList::PushInquiry(std::unique_ptr<char[]> pUserIds, int nCount)
{
    PushCmd(InquiryCmd::Owning(20001, std::move(pUserIds), nCount));
}

void CWndUserList::ReconcileList(std::unique_ptr<char[]> pUserIds, int nCount)
{
    if (!pUserIds || nCount <= 0 || !m_hList)
        return;
    std::vector<std::string> listed;
    std::vector<std::string> missing;
    for (int i = 0; i < nCount; ++i) {
        std::string szId = course::UserIdOfField(pUserIds.get() + static_cast<size_t>(i) * kUserIdField);
        if (g_StartInfo && strcasecmp(szId.c_str(), g_StartInfo->MasterID) == 0)
            continue; // the teacher has row 0
        if (FindRow(szId.c_str()) < 0)
            missing.push_back(szId);
        listed.push_back(std::move(szId));
    }
    const auto isListed = [&listed](const char* szId) {
        return std::any_of(listed.begin(), listed.end(),
                           [szId](const std::string& s) { return strcasecmp(s.c_str(), szId) == 0; });
    };
    for (int i = m_hList->count() - 1; i >= 1; --i) {
        const CUserRow* pRow = AsUserRow(m_hList->item(i));
        if (pRow && !isListed(pRow->record.szUserId)) {
            LOGI("CWndUserList::ReconcileList", "User %s is no longer listed, delete it!",
                 pRow->record.szUserId);
            RemoveRow(i);
        }
    }
    // A failed lookup still listed is among the missing; one no longer listed is moot.
    m_failedLookups.clear();
    if (!missing.empty())
        PushLookup(missing);
}

const UserItem* CWndUserList::RecordOf(int nRow) const
{
    if (!m_hList || nRow < 1)
        return nullptr;
    const CUserRow* pRow = AsUserRow(m_hList->item(nRow));
    return pRow ? &pRow->record : nullptr;
}

int CWndUserList::FindRow(const char* szUserId) const
{
    if (!m_hList || !szUserId)
        return -1;
    for (int i = 1; i < m_hList->count(); ++i) {
        const CUserRow* pRow = AsUserRow(m_hList->item(i));
        if (pRow && strcasecmp(pRow->record.szUserId, szUserId) == 0)
            return i;
    }
    return -1;
}

void CWndUserList::AddUsers(const std::vector<UserItem>& users)
{
    if (m_bClosed || !m_hList)
        return; // an answer that arrived while the page was closing
    for (const UserItem& item : users)
        AddUser(item);
}

void CWndUserList::AddUser(const UserItem& item)
{
    // A lookup retried or repeated for a list after a reconnection: one row per member.
    if (FindRow(item.szUserId) >= 0)
        return;
    m_failedLookups.erase(item.szUserId);
    auto* pRow = new CUserRow(item);
    if (item.bHasName) {
        std::unique_ptr<char16_t[]> pName(AnsiToWide(item.szUserName));
        pRow->szDisplayName = pName ? QString::fromUtf16(pName.get()) : QString(QLatin1String(""));
    }
    pRow->setText(pRow->szDisplayName);
    // The image list: 0 master, 1 student; any other identity has no image.
    const int nImage = static_cast<int>(item.nIdentity) - 1;
    pRow->setData(ImageIndexRole, nImage == 0 || nImage == 1 ? nImage : -1);
    if (nImage == 0 || nImage == 1)
        pRow->setIcon(QIcon(KitLoadImage(QString::fromLatin1(nImage == 0 ? kMasterImage : kStudImage))));
    pRow->record.bTalk = m_bAllTalk ? 1 : 0;
    SetTalkIcon(pRow);
    m_hList->addItem(pRow);
    m_nMemberCount.fetch_add(1);
    if (!pRow->szDisplayName.isEmpty())
        emit MemberListed(QString::fromUtf8(item.szUserId), pRow->szDisplayName);

    CLessonRecord::Instance()->MemberName(QString::fromUtf8(item.szUserId), pRow->szDisplayName);
}

// Students only: the open or close image; "禁言" over a muted member's icon, no tooltip
// over one who may talk.
void CWndUserList::SetTalkIcon(QListWidgetItem* pItem)
{
    CUserRow* pRow = AsUserRow(pItem);
    if (!pRow || pRow->record.nIdentity != 2)
        return;
    const bool bTalk = pRow->record.bTalk != 0;
    pRow->setData(TalkIconRole, QString::fromLatin1(bTalk ? kOpenImage : kCloseImage));
    pRow->setData(TalkTipRole, bTalk ? QString() : tr("禁言"));
}

void CWndUserList::DeleteUser(const char* szUserId)
{
    static const char* const kTag = "CWndUserList::DeleteUser";
    if (szUserId)
        m_failedLookups.erase(szUserId);
    const int nRow = FindRow(szUserId);
    if (nRow < 0) {
        LOGW(kTag, "Have not find user: %s", szUserId ? szUserId : "");
        return;
    }
    const CUserRow* pRow = AsUserRow(m_hList->item(nRow));
    LOGI(kTag, "Find User: %s, delete it!", pRow->record.szUserName);
    RemoveRow(nRow);
}

void CWndUserList::RemoveRow(int nRow)
{
    delete m_hList->takeItem(nRow);
    m_nMemberCount.fetch_sub(1);
}

QString CWndUserList::GetUserName(const char* szUserId) const
{
    const int nRow = FindRow(szUserId);
    return nRow < 0 ? QString() : AsUserRow(m_hList->item(nRow))->szDisplayName;
}

void CWndUserList::InvalidTalk()
{
    m_bAllTalk = !m_bAllTalk;
    const uint8_t bTalk = m_bAllTalk ? 1 : 0;
    if (m_hList) {
        for (int i = 1; i < m_hList->count(); ++i) {
            CUserRow* pRow = AsUserRow(m_hList->item(i));
            if (!pRow)
                continue;
            pRow->record.bTalk = bTalk;
            SetTalkIcon(pRow);
        }
    }
    CClientManager::Instance()->SendACInvalid(nullptr, bTalk);
    LOGI("CWndUserList::InvalidTalk", "Set all user ac invalid: %d", bTalk);
    CLessonRecord::Instance()->MuteAll(!bTalk);
}

bool CWndUserList::MaySend(const char* szWhat)
{
    if (!CourseLinkDown())
        return true;
    if (m_hStatus)
        m_hStatus->setText(tr("连接已断开，%1未发送").arg(tr(szWhat)));
    LOGW("CWndUserList::MaySend", "Course link is down, %s not sent", szWhat);
    return false;
}

void CWndUserList::ToggleMemberTalk(QListWidgetItem* pItem)
{
    CUserRow* pRow = AsUserRow(pItem);
    if (!pRow || !MaySend(pRow->record.bTalk ? QT_TR_NOOP("禁言") : QT_TR_NOOP("解除禁言")))
        return;
    pRow->record.bTalk = pRow->record.bTalk ? 0 : 1;
    SetTalkIcon(pRow);
    CClientManager::Instance()->SendACInvalid(pRow->record.szUserId, pRow->record.bTalk);
    CLessonRecord::Instance()->Mute(QString::fromUtf8(pRow->record.szUserId), !pRow->record.bTalk);
}

// ---- context menu ---------------------------------------------------------------------

void CWndUserList::ShowContextMenu(const QPoint& pt)
{
    if (!m_hList)
        return;
    QListWidgetItem* pItem = m_hList->itemAt(pt);
    const int nRow = pItem ? m_hList->row(pItem) : -1;
    if (nRow <= 0 || m_hList->count() <= 1)
        return; // the teacher's row and empty space have no menu
    m_hList->setCurrentRow(nRow);
    const CUserRow* pRow = AsUserRow(pItem);
    if (!pRow)
        return;

    if (m_pMenu)
        m_pMenu->close();
    QMenu* pMenu = CreateContextMenu(m_hList);
    QAction* pMute = pMenu->addAction(pRow->record.bTalk ? tr("禁言") : tr("解除禁言"));
    pMute->setData(int(MenuMute));
    QAction* pNamed = pMenu->addAction(tr("全体点名"));
    pNamed->setData(int(MenuRollCall));
    pNamed->setEnabled(!m_rollCall.IsRunning());
    connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) { OnMenuSelect(pAction->data().toInt()); });
    m_pMenu = pMenu;
    pMenu->popup(m_hList->viewport()->mapToGlobal(pt));
}

void CWndUserList::OnMenuSelect(int nItemId)
{
    static const char* const kTag = "CWndUserList::OnMenuSelect";
    QListWidgetItem* pItem = nullptr;
    if (m_hList) {
        const QList<QListWidgetItem*> selected = m_hList->selectedItems();
        pItem = selected.isEmpty() ? nullptr : selected.first();
    }
    if (!AsUserRow(pItem)) {
        LOGE(kTag, "Select menu id: %d, get select item data failed!", nItemId);
        return;
    }
    switch (nItemId) {
    case MenuMute:
        ToggleMemberTalk(pItem);
        break;
    case MenuRollCall:
        StartNamed();
        break;
    default:
        LOGE(kTag, "Select menu id is %d", nItemId);
        break;
    }
}

// ---- roll call ------------------------------------------------------------------------

int CWndUserList::OnWndLButtonUp()
{
    if (GetMemberCount() < 2) {
        if (m_pNotice) {
            m_pNotice->raise();
            return 0;
        }
        auto* pBox = new QMessageBox(QMessageBox::Warning, tr("错误"),
                                     tr("还没有学生登录，无法点名!"), QMessageBox::Ok, m_hMainWnd);
        pBox->setAttribute(Qt::WA_DeleteOnClose);
        m_pNotice = pBox;
        pBox->open(); // window-modal, without a nested event loop
        return 0;
    }
    StartNamed();
    return 0;
}

void CWndUserList::StartNamed()
{
    if (m_rollCall.IsRunning() || !MaySend(QT_TR_NOOP("点名")))
        return;
    // Not checked: the poll decides how the roll call ends.
    CClientManager::Instance()->SendNamed(m_rollCall.NamedId());
    m_rollCall.Start(GetMemberCount());
    CLessonRecord::Instance()->RollCall(m_rollCall.NamedId(), CRollCall::NumberOf(m_rollCall.NamedId()),
                                        m_rollCall.ExpectedAnswers());
    if (m_hBtnNamed)
        m_hBtnNamed->setEnabled(false);
}

void CWndUserList::ShowNamedOutcome(const CRollCall::Outcome& outcome)
{
    CLessonRecord::Instance()->RollCallResult(outcome.nNamedId, outcome.nNumber,
                                              outcome.kind == CRollCall::Outcome::Succeeded, outcome.nAnswers,
                                              outcome.nExpected);
    if (m_hStatus) {
        if (outcome.kind == CRollCall::Outcome::Succeeded)
            m_hStatus->setText(tr("第%1次点名结果: %2/%3").arg(outcome.nNumber).arg(outcome.nAnswers).arg(
                                                 outcome.nExpected));
        else
            m_hStatus->setText(tr("获取第%1次点名结果失败!").arg(outcome.nNumber));
    }
    // A new roll call may already have started between the end and this call.
    if (m_hBtnNamed)
        m_hBtnNamed->setEnabled(!m_rollCall.IsRunning());
}

// ---- inquiry thread -------------------------------------------------------------------

void CWndUserList::InquireThreadProc()
{
    static const char* const kTag = "CWndUserList::InquireThreadProc";
    LOGI(kTag, "Start InquireThreadProc()!");
    while (InquiryRunning()) {
        if (!PollStep())
            continue;
        std::unique_ptr<InquiryCmd> pCmd = WaitCmd(m_iQueueWaitMs);
        if (!pCmd)
            continue;
        if (pCmd->nCode == 20001)
            InquireUser(static_cast<const char*>(pCmd->pData), pCmd->nCount);
        // Any other code is released without effect; the command releases its IDs.
    }
    LOGI(kTag, "Quit InquireThreadProc()!");
}

bool CWndUserList::PollStep()
{
    const CRollCall::Outcome outcome =
        m_rollCall.Poll([this](int nNamedId, int* pAnswers) { return GetNamedResult(nNamedId, pAnswers); });
    switch (outcome.kind) {
    case CRollCall::Outcome::NotDue:
        return true;
    case CRollCall::Outcome::Retry:
        return false;
    case CRollCall::Outcome::Failed:
    case CRollCall::Outcome::Succeeded:
        m_toGui.Post([this, outcome] { ShowNamedOutcome(outcome); });
        return outcome.kind == CRollCall::Outcome::Succeeded;
    }
    return true;
}

int CWndUserList::InquireUser(const char* pUserIds, int nCount)
{
    if (!pUserIds || nCount <= 0)
        return 0; // nothing to ask for
    int nStart = 0;
    // The course server lists the teacher first. The teacher already has row 0, so the
    // own ID is skipped in a batch of one as well: a lesson that starts without students
    // would otherwise list the teacher twice and count one member too many.
    if (g_StartInfo && strcasecmp(course::UserIdOfField(pUserIds).c_str(), g_StartInfo->MasterID) == 0) {
        LOGI("CWndUserList::InquireUser", "The first list node is master!");
        nStart = 1;
    }
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(nCount - nStart));
    for (int i = nStart; i < nCount; ++i)
        ids.push_back(course::UserIdOfField(pUserIds + static_cast<size_t>(i) * kUserIdField));

    int nResult = 0;
    for (const std::string& szReq : FormUserInfoRequests(ids)) {
        if (!InquiryRunning())
            return nResult; // the page is closing
        std::string szResp;
        int ret = CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp) != 0 ? 70 : GetUserInfo(szResp);
        if (ret != 0 && nResult == 0)
            nResult = ret;
    }
    // All of them are asked again; rows that exist by then are not added twice.
    if (nResult != 0 && !ids.empty())
        m_toGui.Post([this, ids, nResult] { OnLookupFailed(ids, nResult); });
    return nResult;
}

void CWndUserList::OnLookupFailed(const std::vector<std::string>& ids, int nResult)
{
    if (m_bClosed)
        return;
    bool bTimed = false;
    for (const std::string& szId : ids) {
        if (FindRow(szId.c_str()) >= 0)
            continue;
        const auto it = m_failedLookups.find(szId);
        if (it != m_failedLookups.end() && it->second)
            continue; // its timed retry failed too: the next list asks again
        m_failedLookups[szId] = false;
        bTimed = true;
    }
    LOGW("CWndUserList::OnLookupFailed", "Look up of %d users failed (%d), retry %s",
         static_cast<int>(ids.size()), nResult, bTimed ? "in 5 s" : "with the next student list");
    if (!bTimed)
        return;
    m_iRetryAtMs = m_clock.NowMs() + kRetryDelayMs;
    if (!m_pRetryTimer) {
        m_pRetryTimer = new QTimer(this);
        m_pRetryTimer->setInterval(100);
        connect(m_pRetryTimer, &QTimer::timeout, this, &CWndUserList::RetryFailedLookups);
    }
    m_pRetryTimer->start();
}

void CWndUserList::RetryFailedLookups()
{
    if (m_iRetryAtMs < 0 || m_clock.NowMs() < m_iRetryAtMs)
        return;
    m_pRetryTimer->stop();
    m_iRetryAtMs = -1;
    std::vector<std::string> ids;
    for (auto& [szId, bRetried] : m_failedLookups) {
        if (!bRetried && FindRow(szId.c_str()) < 0)
            ids.push_back(szId);
        bRetried = true;
    }
    if (!ids.empty())
        PushLookup(ids);
}

void CWndUserList::PushLookup(const std::vector<std::string>& ids)
{
    auto pIds = std::make_unique<char[]>(ids.size() * kUserIdField + 1);
    for (size_t i = 0; i < ids.size(); ++i)
        std::memcpy(pIds.get() + i * kUserIdField, ids[i].data(),
                    std::min<size_t>(ids[i].size(), kUserIdField));
    PushInquiry(std::move(pIds), static_cast<int>(ids.size()));
}

int CWndUserList::GetUserInfo(const std::string& szResp)
{
    std::vector<UserItem> users;
    const int ret = ParseUserInfoReply(szResp.c_str(), &users);
    if (ret == 0 && !users.empty())
        m_toGui.Post([this, users = std::move(users)] { AddUsers(users); });
    return ret;
}

int CWndUserList::GetNamedResult(int nNamedId, int* pAnswers)
{
    if (!m_rollCall.IsRunning()) {
        LOGE("CWndUserList::GetNamedResult", "Have not start named: %d", nNamedId);
        return 74;
    }
    const std::string szReq = FormNamedResultRequest(g_StartInfo ? g_StartInfo->LiveID : "",
                                                     g_StartInfo ? g_StartInfo->MasterID : "", nNamedId);
    std::string szResp;
    if (CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp) != 0)
        return 70;
    return ParseNamedResultReply(szResp.c_str(), pAnswers);
}
