// The member list page: rows from the 20001 answers, muting one member or all, the
// context menu, the roll call, and the inquiry thread that runs the requests.

#include "ui/WndUserList.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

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
#include "ui/GuiProbe.h"
#include "ui/WndUserListRows.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitImage.h"
#include "ui/kit/KitKeys.h"
#include "ui/kit/KitWindow.h"
#include "ui/kit/SharedWidgets.h"
#include "web/ConnWebService.h"

namespace {

constexpr int kUserIdField = course::kUserIdSize; // one ID of an inquiry's array
constexpr int kItemHeight = CUserRowDelegate::kItemHeight;
constexpr uint32_t kTextColor = 0x0C0A0F;

const char kMasterImage[] = "image/UserList/master.png";
const char kStudImage[] = "image/UserList/stud.png";
const char kOpenImage[] = "image/UserList/open.png";
const char kCloseImage[] = "image/UserList/close.png";

const char* WebServiceUrl()
{
    return g_StartInfo ? g_StartInfo->WebServiceUrl : "";
}

bool IsMaster(const char* szUserId)
{
    return g_StartInfo && szUserId && strcasecmp(szUserId, g_StartInfo->MasterID) == 0;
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
    for (CUserRow* pRow : m_pending)
        delete pRow;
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
    DeleteAllRows();
}

void CWndUserList::DeleteAllRows()
{
    for (CUserRow* pRow : m_pending)
        delete pRow;
    m_pending.clear();
    if (m_hList) {
        while (m_hList->count() > 1)
            delete m_hList->takeItem(1); // the row releases its record
    }
    m_rowsById.clear();
    UpdateCount();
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

    auto* pList = new CUserListBox(pPage);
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

    // Shown once the class is larger than the list.
    auto* pFilter = new QLineEdit;
    pFilter->setPlaceholderText(tr("按姓名或ID查找学生"));
    pFilter->setAccessibleName(tr("查找学生"));
    pFilter->setClearButtonEnabled(true);
    pList->SetHeaderField(pFilter);
    connect(pFilter, &QLineEdit::textChanged, this, [this](const QString& szText) {
        m_szFilter = szText.trimmed();
        ApplyFilter();
        UpdateFilterShown();
    });
    m_hFilter = pFilter;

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
    auto* pRow = new QListWidgetItem(RowImage(0), szMasterName);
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

QLineEdit* CWndUserList::FilterField() const
{
    return m_hFilter.data();
}

// ---- members --------------------------------------------------------------------------

bool CWndUserList::PushInquiry(std::unique_ptr<char[]> pUserIds, int nCount)
{
    return PushCmd(InquiryCmd::Owning(20001, std::move(pUserIds), nCount));
}

bool CWndUserList::MergeCmd(InquiryCmd& queued, InquiryCmd& incoming)
{
    constexpr int kMaxMergedIds = 2047; // a whole student list
    if (queued.nCode != 20001 || incoming.nCode != 20001 || !queued.pData || !incoming.pData ||
        queued.nCount <= 0 || incoming.nCount <= 0 || queued.nCount + incoming.nCount > kMaxMergedIds)
        return false;
    const size_t nQueued = static_cast<size_t>(queued.nCount) * kUserIdField;
    const size_t nIncoming = static_cast<size_t>(incoming.nCount) * kUserIdField;
    auto pIds = std::make_unique<char[]>(nQueued + nIncoming + 1);
    std::memcpy(pIds.get(), queued.pData, nQueued);
    std::memcpy(pIds.get() + nQueued, incoming.pData, nIncoming);
    std::unique_ptr<InquiryCmd> pMerged =
        InquiryCmd::Owning(20001, std::move(pIds), queued.nCount + incoming.nCount);
    std::swap(queued.pData, pMerged->pData);
    std::swap(queued.nCount, pMerged->nCount);
    std::swap(queued.pfnRelease, pMerged->pfnRelease);
    return true; // pMerged now holds the old IDs and releases them; incoming releases its own
}

void CWndUserList::ReconcileList(std::unique_ptr<char[]> pUserIds, int nCount)
{
    if (!pUserIds || nCount <= 0 || !m_hList || m_bClosed)
        return;
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(nCount));
    QSet<QByteArray> listed;
    listed.reserve(nCount);
    for (int i = 0; i < nCount; ++i) {
        std::string szId = course::UserIdOfField(pUserIds.get() + static_cast<size_t>(i) * kUserIdField);
        // The teacher has row 0; an empty field names nobody who could be shown or muted.
        if (szId.empty() || IsMaster(szId.c_str()))
            continue;
        if (!listed.contains(UserIdKey(szId.c_str()))) {
            listed.insert(UserIdKey(szId.c_str()));
            ids.push_back(std::move(szId));
        }
    }
    std::vector<CUserRow*> unlisted;
    for (auto it = m_rowsById.cbegin(); it != m_rowsById.cend(); ++it)
        if (!listed.contains(it.key()))
            unlisted.push_back(it.value());
    for (CUserRow* pRow : unlisted) {
        LOGI("CWndUserList::ReconcileList", "User %s is no longer listed, delete it!", pRow->record.szUserId);
        RemoveRow(pRow);
    }
    for (const std::string& szId : ids)
        if (!RowOf(szId.c_str()))
            AddListedRow(szId);
    // A failed lookup still listed is asked for again now; one no longer listed is moot.
    m_failedLookups.clear();
    const std::string szFirst = course::UserIdOfField(pUserIds.get());
    AskFor(ids, IsMaster(szFirst.c_str()) ? szFirst.c_str() : nullptr);
    m_bListFilling = m_bListNaming = true;
    FlushRows(kRowsPerBatch);
}

void CWndUserList::UserJoined(std::unique_ptr<char[]> pUserId)
{
    if (!pUserId || m_bClosed)
        return;
    const std::string szId(pUserId.get(), strnlen(pUserId.get(), kUserIdField));
    if (szId.empty() || IsMaster(szId.c_str())) {
        PushInquiry(std::move(pUserId), 1); // asked as it came; it gets no row of its own
        return;
    }
    if (!RowOf(szId.c_str()))
        AddListedRow(szId);
    AskFor({szId}, nullptr);
    FlushRows(kRowsPerBatch);
}

void CWndUserList::AskFor(const std::vector<std::string>& ids, const char* szMasterFirst)
{
    // The teacher's ID in front makes the inquiry log that the list began with it (and
    // skip it), as a list that the page asks for whole does.
    std::vector<std::string> ask;
    if (szMasterFirst)
        ask.emplace_back(szMasterFirst);
    for (const std::string& szId : ids) {
        CUserRow* pRow = RowOf(szId.c_str());
        if (!pRow || pRow->bAnswered || pRow->bAsking)
            continue;
        pRow->bAsking = true;
        ask.push_back(szId);
    }
    if (!ask.empty())
        PushLookup(ask);
}

QIcon CWndUserList::RowImage(int nImage)
{
    // One icon per image, shared by every row: a class of 2,000 loads each once.
    QIcon& icon = m_rowImages[nImage == 0 ? 0 : 1];
    if (nImage != 0 && nImage != 1)
        return QIcon();
    if (icon.isNull())
        icon = QIcon(KitLoadImageForScreen(QString::fromLatin1(nImage == 0 ? kMasterImage : kStudImage)));
    return icon;
}

const UserItem* CWndUserList::RecordOf(int nRow) const
{
    if (!m_hList || nRow < 1)
        return nullptr;
    const CUserRow* pRow = AsUserRow(m_hList->item(nRow));
    return pRow ? &pRow->record : nullptr;
}

CUserRow* CWndUserList::RowOf(const char* szUserId) const
{
    return szUserId ? m_rowsById.value(UserIdKey(szUserId), nullptr) : nullptr;
}

bool CWndUserList::IsNamed(const std::string& szUserId) const
{
    const CUserRow* pRow = RowOf(szUserId.c_str());
    return pRow && pRow->bAnswered;
}

CUserRow* CWndUserList::AddListedRow(const std::string& szUserId)
{
    UserItem item;
    CopyUtf8Cut(item.szUserId, sizeof(item.szUserId), szUserId.c_str());
    auto* pRow = new CUserRow(item);
    pRow->setText(QString::fromUtf8(item.szUserId));
    AppendRow(pRow);
    return pRow;
}

void CWndUserList::AppendRow(CUserRow* pRow)
{
    const QByteArray key = UserIdKey(pRow->record.szUserId);
    const int nImage = static_cast<int>(pRow->record.nIdentity) - 1;
    pRow->setData(ImageIndexRole, nImage == 0 || nImage == 1 ? nImage : -1);
    pRow->setIcon(RowImage(nImage));
    pRow->record.bTalk = m_bAllTalk ? 1 : 0;
    SetTalkIcon(pRow);
    m_rowsById.insert(key, pRow);
    m_gone.remove(key);
    m_pending.push_back(pRow);
    UpdateCount();
}

void CWndUserList::FlushRows(int nMax)
{
    if (!m_hList)
        return;
    for (int nPut = 0; nPut < nMax && !m_pending.empty(); ++nPut) {
        CUserRow* pRow = m_pending.front();
        m_pending.pop_front();
        m_hList->addItem(pRow);
        if (!m_szFilter.isEmpty())
            pRow->setHidden(!MatchesFilter(pRow));
    }
    UpdateFilterShown();
    if (!m_pending.empty()) {
        if (!m_pBatchTimer) {
            m_pBatchTimer = new QTimer(this);
            m_pBatchTimer->setInterval(0); // the next turn of the event loop, after input and paint
            connect(m_pBatchTimer, &QTimer::timeout, this, [this] { FlushRows(kRowsPerBatch); });
        }
        m_pBatchTimer->start();
        return;
    }
    if (m_pBatchTimer)
        m_pBatchTimer->stop();
    if (m_bListFilling) {
        m_bListFilling = false;
        GuiProbeMark("list", m_hList->count() - 1);
    }
}

void CWndUserList::AddUsers(const std::vector<UserItem>& users)
{
    if (m_bClosed || !m_hList)
        return; // an answer that arrived while the page was closing
    for (const UserItem& item : users)
        AddUser(item);
    FlushRows(kRowsPerBatch);
    if (m_bListNaming &&
        std::none_of(m_rowsById.cbegin(), m_rowsById.cend(), [](const CUserRow* p) { return p->bAsking; })) {
        m_bListNaming = false;
        GuiProbeMark("named", static_cast<int>(m_rowsById.size()));
    }
}

void CWndUserList::AddUser(const UserItem& item)
{
    const QByteArray key = UserIdKey(item.szUserId);
    CUserRow* pRow = RowOf(item.szUserId);
    if (!pRow) {
        if (m_gone.contains(key))
            return; // left, or no longer listed, while its lookup was under way
        pRow = new CUserRow(item);
        AppendRow(pRow);
    } else if (pRow->bAnswered) {
        return; // one row per member: the first answer names it
    }
    m_failedLookups.erase(item.szUserId);
    ApplyName(pRow, item);
}

void CWndUserList::ApplyName(CUserRow* pRow, const UserItem& item)
{
    pRow->bAnswered = true;
    pRow->bAsking = false;
    // The row keeps its ID as listed and its talk flag (the teacher may have muted the
    // student before the answer came).
    pRow->record.nIdentity = item.nIdentity;
    pRow->record.bHasName = item.bHasName;
    std::memcpy(pRow->record.szUserName, item.szUserName, sizeof(item.szUserName));
    if (item.bHasName) {
        std::unique_ptr<char16_t[]> pName(AnsiToWide(item.szUserName));
        pRow->szDisplayName = pName ? QString::fromUtf16(pName.get()) : QString(QLatin1String(""));
        pRow->setText(pRow->szDisplayName);
    }
    // The image list: 0 master, 1 student; any other identity has no image.
    const int nImage = static_cast<int>(item.nIdentity) - 1;
    pRow->setData(ImageIndexRole, nImage == 0 || nImage == 1 ? nImage : -1);
    pRow->setIcon(RowImage(nImage));
    SetTalkIcon(pRow);
    if (!m_szFilter.isEmpty() && pRow->listWidget())
        pRow->setHidden(!MatchesFilter(pRow));
    if (!pRow->szDisplayName.isEmpty())
        emit MemberListed(QString::fromUtf8(pRow->record.szUserId), pRow->szDisplayName);

    CLessonRecord::Instance()->MemberName(QString::fromUtf8(pRow->record.szUserId), pRow->szDisplayName);
}

void CWndUserList::UpdateCount()
{
    m_nMemberCount.store(1 + static_cast<int>(m_rowsById.size()));
}

// ---- the filter field -------------------------------------------------------------------

void CWndUserList::UpdateFilterShown()
{
    if (!m_hFilter || !m_hList)
        return;
    // Shown once the rows do not fit; it stays while it holds a text, so that the rows
    // it hides never vanish with it.
    auto* pBox = static_cast<CUserListBox*>(m_hList.data());
    const bool bShow = GetMemberCount() * kItemHeight > pBox->height() || !m_szFilter.isEmpty();
    if (bShow != pBox->HeaderFieldShown())
        pBox->ShowHeaderField(bShow);
}

bool CWndUserList::MatchesFilter(const CUserRow* pRow) const
{
    return m_szFilter.isEmpty() || pRow->text().contains(m_szFilter, Qt::CaseInsensitive) ||
           QString::fromUtf8(pRow->record.szUserId).contains(m_szFilter, Qt::CaseInsensitive);
}

void CWndUserList::ApplyFilter()
{
    if (!m_hList)
        return;
    // Row 0, the teacher, always shows.
    for (int i = 1; i < m_hList->count(); ++i)
        if (const CUserRow* pRow = AsUserRow(m_hList->item(i)))
            m_hList->setRowHidden(i, !MatchesFilter(pRow));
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
    // The icon's state in words for a screen reader.
    pRow->setData(Qt::AccessibleTextRole, bTalk ? QVariant() : QVariant(tr("%1，已禁言").arg(pRow->text())));
}

void CWndUserList::DeleteUser(const char* szUserId)
{
    static const char* const kTag = "CWndUserList::DeleteUser";
    if (szUserId)
        m_failedLookups.erase(szUserId);
    CUserRow* pRow = RowOf(szUserId);
    if (!pRow) {
        LOGW(kTag, "Have not find user: %s", szUserId ? szUserId : "");
        return;
    }
    // A student who leaves before the answer came has only the ID to be named by.
    LOGI(kTag, "Find User: %s, delete it!", pRow->bAnswered ? pRow->record.szUserName : pRow->record.szUserId);
    RemoveRow(pRow);
}

void CWndUserList::RemoveRow(CUserRow* pRow)
{
    const QByteArray key = UserIdKey(pRow->record.szUserId);
    m_rowsById.remove(key);
    m_gone.insert(key);
    const auto it = std::find(m_pending.begin(), m_pending.end(), pRow);
    if (it != m_pending.end())
        m_pending.erase(it);
    delete pRow; // a row in the list box leaves it with its record
    UpdateCount();
    UpdateFilterShown();
}

QString CWndUserList::GetUserName(const char* szUserId) const
{
    const CUserRow* pRow = RowOf(szUserId);
    return pRow ? pRow->szDisplayName : QString();
}

void CWndUserList::InvalidTalk()
{
    m_bAllTalk = !m_bAllTalk;
    const uint8_t bTalk = m_bAllTalk ? 1 : 0;
    for (CUserRow* pRow : std::as_const(m_rowsById)) {
        pRow->record.bTalk = bTalk;
        SetTalkIcon(pRow);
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
    for (int i = nStart; i < nCount; ++i) {
        std::string szId = course::UserIdOfField(pUserIds + static_cast<size_t>(i) * kUserIdField);
        // Queued lookups are merged, so the teacher's ID that began a list may stand
        // inside the batch: never asked for either.
        if (!IsMaster(szId.c_str()))
            ids.push_back(std::move(szId));
    }

    int nResult = 0;
    for (const std::string& szReq : FormUserInfoRequests(ids)) {
        if (!InquiryRunning())
            return nResult; // the page is closing
        std::string szResp;
        int ret = CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp, szReq, InquiryTimeouts()) != 0 ? 70 : GetUserInfo(szResp);
        if (ret != 0 && nResult == 0)
            nResult = ret;
    }
    // Behind the answers: rows that none of them named can be asked for again. After a
    // failure all of them are; rows that exist by then are not added twice.
    if (!ids.empty())
        m_toGui.Post([this, ids, nResult] { OnLookupDone(ids, nResult); });
    return nResult;
}

void CWndUserList::OnLookupDone(const std::vector<std::string>& ids, int nResult)
{
    if (m_bClosed)
        return;
    for (const std::string& szId : ids)
        if (CUserRow* pRow = RowOf(szId.c_str()))
            pRow->bAsking = false;
    if (nResult == 0)
        m_lookupBackoff.Reset();
    else
        OnLookupFailed(ids, nResult);
}

void CWndUserList::OnLookupFailed(const std::vector<std::string>& ids, int nResult)
{
    if (nResult == 70) {
        // The service could not be reached (a lost packet, a Wi-Fi gap): asked again
        // after the backoff until it answers, or the student is named or gone.
        int nAsked = 0;
        for (const std::string& szId : ids) {
            if (IsMaster(szId.c_str()) || IsNamed(szId) ||
                (!RowOf(szId.c_str()) && m_gone.contains(UserIdKey(szId.c_str()))))
                continue;
            m_failedLookups[szId] = false;
            ++nAsked;
        }
        if (nAsked == 0)
            return;
        const int64_t nDelayMs = m_lookupBackoff.Next().iDelayMs;
        LOGW("CWndUserList::OnLookupFailed", "Look up of %d users failed (%d), retry in %lld ms",
             static_cast<int>(ids.size()), nResult, static_cast<long long>(nDelayMs));
        ScheduleLookupRetry(nDelayMs);
        return;
    }
    bool bTimed = false;
    for (const std::string& szId : ids) {
        if (IsMaster(szId.c_str()) || IsNamed(szId) ||
            (!RowOf(szId.c_str()) && m_gone.contains(UserIdKey(szId.c_str()))))
            continue; // the teacher in front of a list, named after all, or left meanwhile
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
    ScheduleLookupRetry(kRetryDelayMs);
}

void CWndUserList::ScheduleLookupRetry(int64_t nDelayMs)
{
    m_iRetryAtMs = m_clock.NowMs() + nDelayMs;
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
        if (!bRetried && !IsNamed(szId)) {
            ids.push_back(szId);
            if (CUserRow* pRow = RowOf(szId.c_str()))
                pRow->bAsking = true;
        }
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
    // A queue that refuses it (the service has stopped answering) is a failed lookup:
    // asked again as one.
    if (!PushInquiry(std::move(pIds), static_cast<int>(ids.size())))
        OnLookupDone(ids, 70);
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
    if (CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp, szReq, InquiryTimeouts()) != 0)
        return 70;
    return ParseNamedResultReply(szResp.c_str(), pAnswers);
}
