// The homework page: the question tree from the 20002 answer, assignment through the
// course server, the context menu, the details (20004) and statistics (20003) lines,
// and the inquiry thread that runs the requests.

#include "ui/WndHomeWork.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <thread>

#include "base/Log.h"
#include "classroom/ClientManager.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "record/LessonRecord.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitImage.h"
#include "ui/kit/KitKeys.h"
#include "ui/kit/KitWindow.h"
#include "ui/kit/SharedWidgets.h"
#include "web/ConnWebService.h"

namespace {

constexpr uint32_t kTextColor = 0x0C0A0F;
constexpr int kImageSize = 24;
constexpr int kItemHeight = 32;

// Without start info this gives an empty string instead of reading through a null pointer, and the
// two helpers below do the same. The inquiry thread calls them while it forms its requests.
const char* WebServiceUrl()
{
    return g_StartInfo ? g_StartInfo->WebServiceUrl : "";
}

const char* LiveId()
{
    return g_StartInfo ? g_StartInfo->LiveID : "";
}

const char* MasterId()
{
    return g_StartInfo ? g_StartInfo->MasterID : "";
}

// The question's options and right answers into the lesson record, for its report.
void RecordHomeWorkDetail(const char* szHomeWorkId, const HomeWorkDetail& detail)
{
    // The keys are zero-based positions in the options list. The key is taken before the option is
    // appended, so the current size is that option's own index: a right third option gives key 2.
    std::vector<QString> options;
    std::vector<int> keys;
    for (const HomeWorkOption& option : detail.options) {
        if (option.bKey)
            keys.push_back(static_cast<int>(options.size()));
        // An option without text still adds an empty entry; leaving it out would shift the
        // positions that the keys refer to.
        options.push_back(option.szText ? QString::fromStdU16String(*option.szText) : QString());
    }
    CLessonRecord::Instance()->HomeworkDetail(QString::fromUtf8(szHomeWorkId),
                                              detail.bHasTopic ? QString::fromStdU16String(detail.szTopic) : QString(),
                                              options, keys);
}

// Lines of the tree's 32-pixel height; a line of several text lines (the statistics)
// grows to hold them all.
class CHomeWorkDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Sets the height of each row and leaves the width to the base class. Only a line break in the
    // text lets a row exceed 32 pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const bool bLines = index.data(Qt::DisplayRole).toString().contains(QLatin1Char('\n'));
        // A base height of 36 for two text lines becomes 44, one of 20 would stay at 32, and text
        // on a single line gets 32 whatever the base class says.
        size.setHeight(bLines ? std::max(kItemHeight, size.height() + 8) : kItemHeight);
        return size;
    }
};

} // namespace

// A wait of zero or less becomes 1000 ms. The retry helper gets a callback into Resend, through
// which a due repeat returns to the normal command queue.
CWndHomeWork::CWndHomeWork(int iQueueWaitMs, const Clock& clock)
    : m_iQueueWaitMs(iQueueWaitMs > 0 ? iQueueWaitMs : 1000),
      m_pRetry(new CHomeWorkRetry(this, clock, [this](int nCode, HomeWorkItem* pRecord) { Resend(nCode, pRecord); }))
{
}

CWndHomeWork::~CWndHomeWork()
{
    // The thread uses this object and its records: it never outlives them, even when
    // CloseWnd was skipped.
    StopInquiry();
}

// ---- creation and close ---------------------------------------------------------------

int CWndHomeWork::CreateWnd(QWidget* hMainWnd)
{
    static const char* const kTag = "CWndHomeWork::CreateWnd";
    CreatePageElement(hMainWnd, QRect(716, 110, 360, 688), false);
    CalcLayout();
    CreateElements();

    // Started once the tree exists, because the answers become tree lines. It must also precede
    // the list request, which gives up when no thread is running.
    StartInquiry(kTag);
    RequestHomeWorkList();
    LOGI(kTag, "Create homework page!");
    return 0;
}

// Takes the page down in a fixed order: first the thread, then the late callbacks and repeats,
// then the tree lines, and last the records they all point to.
void CWndHomeWork::CloseWnd()
{
    static const char* const kTag = "CWndHomeWork::CloseWnd";
    StopInquiry(); // a request in progress is cut short
    // Answers posted before the thread stopped can still be delivered afterwards. The Show and Add
    // methods, and Resend, test this flag and drop them, since their record pointers no longer
    // lead anywhere.
    m_bClosed = true;
    m_pRetry->Clear();
    if (m_pMenu)
        m_pMenu->close();
    LOGI(kTag, "Start Delete homework list!");
    if (m_hTree) {
        // Taking the first item until none is left avoids indexes that shift during removal.
        while (m_hTree->topLevelItemCount() > 0)
            delete m_hTree->takeTopLevelItem(0); // with its detail lines
    }
    // The failure lines were deleted with the tree items above, so this only drops pointers and
    // must not delete them again.
    m_failLines.clear();
    // Frees the questions. This has to follow the tree, whose items keep plain pointers to these
    // records.
    m_records.clear();
    LOGI(kTag, "End Delete homework list!");
}

// For a page 688 pixels high, the tree takes the upper 652 and the button stands from y 656 to
// 684, with 4 pixels free above and below.
void CWndHomeWork::CalcLayout()
{
    const int h = m_rcPage.height();
    m_rcTree = QRect(0, 0, 360, h - 36);
    m_rcButton = QRect(8, h - 32, 72, 28);
}

void CWndHomeWork::CreateElements()
{
    QWidget* pPage = PageElement();

    QTreeWidget* pTree = CreateTree(m_rcTree.x(), m_rcTree.y(), m_rcTree.width(), m_rcTree.height(), pPage, this);
    SetScrollBarStyle(pTree, this);
    // Rows stay 32 pixels high, except the two-line statistics.
    pTree->setItemDelegate(new CHomeWorkDelegate(pTree));
    // With uniform heights the tree would measure one row and use its height for all, and the
    // statistics would be cut off.
    pTree->setUniformRowHeights(false);
    pTree->setIconSize(QSize(kImageSize, kImageSize));
    pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int i = 0; i < kImageCount; ++i) {
        // The screen's form; one of another size is scaled to the icon size in
        // device-independent pixels, keeping its pixel ratio.
        QPixmap pix = KitLoadImageForScreen(QString::fromLatin1(kHomeWorkImages[i]));
        // The comparison is in logical pixels: 48 device pixels at ratio 2 count as 24 and stay as
        // they are, while 48 at ratio 1 are scaled down to 24. A null pixmap, from an image that
        // did not load, is left alone.
        if (!pix.isNull() && pix.deviceIndependentSize().toSize() != QSize(kImageSize, kImageSize)) {
            const qreal dpr = pix.devicePixelRatio();
            pix = pix.scaled(QSize(kImageSize, kImageSize) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Without the ratio set, the 48 device pixels made for a ratio of 2 could be taken for
            // an image 48 units wide.
            pix.setDevicePixelRatio(dpr);
        }
        m_images[i] = QIcon(pix);
    }
    // A new pixmap has undefined content, so it must be filled before use.
    QPixmap blank(kImageSize, kImageSize);
    blank.fill(Qt::transparent);
    m_blankImage = QIcon(blank);
    connect(pTree, &QWidget::customContextMenuRequested, this, &CWndHomeWork::ShowContextMenu);
    KitOpenMenuFromKeys(pTree);
    pTree->setAccessibleName(tr("作业"));
    pTree->setAccessibleDescription(tr("Enter 获取详细信息，菜单键或 Shift+F10 打开所选作业题的菜单"));
    connect(pTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* pItem) { OnTreeItemActivate(pItem); });
    m_hTree = pTree;

    m_hBtnFixUp = CreateTextButton(m_rcButton.x(), m_rcButton.y(), m_rcButton.width(), m_rcButton.height(), pPage,
                                   tr("布置作业"), kTextColor);
    connect(m_hBtnFixUp.data(), &QAbstractButton::clicked, this, [this] { OnWndLButtonUp(); });
}

QTreeWidget* CWndHomeWork::Tree() const
{
    return m_hTree.data();
}

CKitButton* CWndHomeWork::AssignButton() const
{
    return m_hBtnFixUp.data();
}

QMenu* CWndHomeWork::ContextMenu() const
{
    return m_pMenu.data();
}

QMessageBox* CWndHomeWork::Notice() const
{
    return m_pNotice.data();
}

// Reads back the address that AddLine stored as an integer. The result is null for no item and for
// lines without a record, such as the statistics or a failure of the whole list. The page owns the
// record, and the pointer holds until CloseWnd.
HomeWorkItem* CWndHomeWork::RecordOf(const QTreeWidgetItem* pItem)
{
    return pItem ? reinterpret_cast<HomeWorkItem*>(pItem->data(0, RecordRole).value<quintptr>()) : nullptr;
}

// ---- queueing -------------------------------------------------------------------------

void CWndHomeWork::RequestHomeWorkList()
{
    // Wait for the thread to reach its queue, but never for a thread that is not running
    // (it could not be started): nobody would ever take the command.
    while (!m_bThreadReady.load() && InquiryRunning())
        std::this_thread::yield();
    // The wait above also ends when the thread has stopped, so this has to be asked once more
    // before anything is queued.
    if (!InquiryRunning())
        return;
    // The list belongs to no question, so its retry entry and its command both use a null record.
    m_pRetry->Forget(20002, nullptr);
    PushCmd(std::make_unique<InquiryCmd>(20002, nullptr, 1));
}

void CWndHomeWork::RequestHomeWorkInfo(HomeWorkItem* pRecord)
{
    m_pRetry->Forget(20004, pRecord); // asked anew: a waiting repeat is replaced
    PushCmd(std::make_unique<InquiryCmd>(20004, pRecord, 1)); // the record stays the page's
}

// Queues the request without checking whether the statistics were fetched already;
// GetHomeWorkResultProc refuses a second fetch on the inquiry thread.
void CWndHomeWork::RequestHomeWorkResult(HomeWorkItem* pRecord)
{
    m_pRetry->Forget(20003, pRecord);
    PushCmd(std::make_unique<InquiryCmd>(20003, pRecord, 1));
}

// The retry helper's way back into the queue. It does not call Forget as the Request methods do,
// because this is the waiting repeat itself; the entry is dropped when an answer is shown or the
// user asks anew.
void CWndHomeWork::Resend(int nCode, HomeWorkItem* pRecord)
{
    // CloseWnd has released the records by then, so pRecord must not be queued.
    if (m_bClosed)
        return;
    PushCmd(std::make_unique<InquiryCmd>(nCode, pRecord, 1));
}

// ---- assignment, menu, button, opening --------------------------------------------------

int CWndHomeWork::FixUpHomeWork(HomeWorkItem* pRecord)
{
    static const char* const kTag = "CWndHomeWork::FixUpHomeWork";
    // The result tells the cases apart: 1 for no record, 75 for a question assigned before, 78 for
    // a lost course link and 0 once it is sent and marked.
    if (!pRecord)
        return 1;
    if (pRecord->bAssigned.load()) {
        LOGE(kTag, "Have fix up this homework: %s", pRecord->szHomeWorkId);
        return 75;
    }
    // Tested before anything is marked, so the question stays unassigned and can be tried again
    // once the link is back.
    if (CourseLinkDown()) {
        LOGW(kTag, "Course link is down, homework %s not assigned", pRecord->szHomeWorkId);
        ShowNotice(tr("与课堂服务器的连接已断开，作业未布置，请稍后再试!"));
        return 78;
    }
    // Not checked: a failed send does not undo the mark.
    CClientManager::Instance()->SendHomeWork(pRecord->szHomeWorkId);
    // The students who can answer: the teacher's own row is no answerer.
    pRecord->nMembersAtAssign.store(std::max(0, MemberCount() - 1));
    // Set after the member count, because this flag enables the result request, and the inquiry
    // thread then reads that count for the statistics.
    pRecord->bAssigned.store(true);
    LOGI(kTag, "Fix up homework: %s", pRecord->szHomeWorkId);
    CLessonRecord::Instance()->Assigned(QString::fromUtf8(pRecord->szHomeWorkId), QString::fromStdU16String(pRecord->szText),
                                        pRecord->nMembersAtAssign.load());
    return 0;
}

// The tree allows a single selection, so the first entry is the only one. Null means that nothing
// is selected or that the selected line carries no record.
HomeWorkItem* CWndHomeWork::SelectedRecord() const
{
    if (!m_hTree)
        return nullptr;
    const QList<QTreeWidgetItem*> selected = m_hTree->selectedItems();
    return selected.isEmpty() ? nullptr : RecordOf(selected.first());
}

void CWndHomeWork::ShowContextMenu(const QPoint& pt)
{
    if (!m_hTree)
        return;
    QTreeWidgetItem* pItem = m_hTree->itemAt(pt);
    if (!pItem)
        return;
    // The menu's actions do not remember the question: OnMenuSelect works on the current
    // selection, so the clicked line has to be selected first.
    m_hTree->setCurrentItem(pItem);
    m_hTree->viewport()->update();
    const HomeWorkItem* pRecord = RecordOf(pItem);
    if (!pRecord)
        return; // the statistics line

    if (m_pMenu)
        m_pMenu->close();
    QMenu* pMenu = CreateContextMenu(m_hTree);
    QAction* pAssign = pMenu->addAction(tr("布置作业"));
    pAssign->setData(int(MenuAssign));
    // The flags are read as the menu opens: assigning works once, details are fetched once, and a
    // result needs an assigned question whose statistics have not been fetched.
    pAssign->setEnabled(!pRecord->bAssigned.load());
    QAction* pDetail = pMenu->addAction(tr("获取详细信息"));
    pDetail->setData(int(MenuDetail));
    pDetail->setEnabled(!pRecord->bDetailFetched.load());
    QAction* pResult = pMenu->addAction(tr("获取作业结果"));
    pResult->setData(int(MenuResult));
    pResult->setEnabled(pRecord->bAssigned.load() && !pRecord->bResultFetched.load());
    connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) { OnMenuSelect(pAction->data().toInt()); });
    // Kept because popup returns at once: the open menu can then be closed by CloseWnd or by the
    // next request for a menu.
    m_pMenu = pMenu;
    pMenu->popup(m_hTree->viewport()->mapToGlobal(pt));
}

// Runs the chosen action on the selected question. Its state may have changed while the menu was
// open, so the called methods check it again: a repeated assignment ends with 75, and a repeated
// fetch is refused on the inquiry thread with 76 or 77.
void CWndHomeWork::OnMenuSelect(int nItemId)
{
    static const char* const kTag = "CWndHomeWork::OnMenuSelect";
    HomeWorkItem* pRecord = SelectedRecord();
    if (!pRecord) {
        LOGE(kTag, "Select menu id: %d, get select item data failed!", nItemId);
        return;
    }
    switch (nItemId) {
    case MenuAssign:
        FixUpHomeWork(pRecord);
        break;
    case MenuDetail:
        RequestHomeWorkInfo(pRecord);
        break;
    case MenuResult:
        RequestHomeWorkResult(pRecord);
        break;
    default:
        LOGE(kTag, "Select menu id is %d", nItemId);
        break;
    }
}

int CWndHomeWork::OnWndLButtonUp()
{
    // A detail line carries its question's record, so it selects that question.
    HomeWorkItem* pRecord = SelectedRecord();
    if (pRecord) {
        // The result is not used here. Of the refusals, FixUpHomeWork tells the user itself about
        // a lost link and only logs a question that was already assigned.
        FixUpHomeWork(pRecord);
        return 0;
    }
    ShowNotice(tr("请先选择一道作业题!"));
    LOGE("CWndHomeWork::OnWndLButtonUp", "Click button,but get select item data failed!");
    return 0;
}

void CWndHomeWork::ShowNotice(const QString& szText)
{
    // At most one box is open: a further message replaces the text of the one on screen instead of
    // stacking another above it.
    if (m_pNotice) {
        m_pNotice->setText(szText);
        m_pNotice->raise();
        return;
    }
    auto* pBox =
        new QMessageBox(QMessageBox::Warning, tr("错误"), szText, QMessageBox::Ok, m_hMainWnd);
    // The box deletes itself when closed, and m_pNotice must read as null from then on, so that
    // the next message builds a new one.
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    m_pNotice = pBox;
    pBox->open(); // window-modal, without a nested event loop
}

// Enter or a double click asks for the details once. After a failure the question is already
// expanded and is skipped, but the failure line below it carries the same record and is not
// expanded, so activating that line asks again.
void CWndHomeWork::OnTreeItemActivate(QTreeWidgetItem* pItem)
{
    HomeWorkItem* pRecord = RecordOf(pItem);
    if (!pRecord || pItem->isExpanded() || pRecord->bDetailFetched.load())
        return;
    RequestHomeWorkInfo(pRecord);
}

// ---- tree lines (GUI thread) ----------------------------------------------------------

bool CWndHomeWork::Accepts(const HomeWorkItem* pRecord) const
{
    // An answer that arrived while the page was closing refers to released records.
    return !m_bClosed && m_hTree && pRecord;
}

// Builds one line at the end of pParent's children, or at the top level when pParent is null. The
// line stores pRecord without owning it; null marks a line that stands for no question.
QTreeWidgetItem* CWndHomeWork::AddLine(QTreeWidgetItem* pParent, const std::u16string& szText, int nImage,
                                       HomeWorkItem* pRecord)
{
    auto* pItem = new QTreeWidgetItem();
    pItem->setText(0, QString::fromStdU16String(szText));
    pItem->setData(0, RecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(pRecord)));
    // An index outside the image table, such as the -1 of the failure lines, is stored as
    // kImageNone and never reaches m_images.
    const bool bImage = nImage >= 0 && nImage < kImageCount;
    pItem->setData(0, ImageIndexRole, bImage ? nImage : kImageNone);
    // A line without image keeps the image's room, so that its text lines up with the
    // text of the lines that have one.
    pItem->setIcon(0, bImage ? m_images[nImage] : m_blankImage);
    if (pParent)
        pParent->addChild(pItem);
    else
        m_hTree->addTopLevelItem(pItem);
    return pItem;
}

// The key is the message code with the record, so a question can have one failure line for its
// details and another for its statistics. The list's own line is found under a null record.
QTreeWidgetItem* CWndHomeWork::FailureLine(int nCode, const HomeWorkItem* pRecord) const
{
    const auto it = m_failLines.find({nCode, pRecord});
    return it == m_failLines.end() ? nullptr : it->second;
}

void CWndHomeWork::RemoveFailureLine(int nCode, const HomeWorkItem* pRecord)
{
    const auto it = m_failLines.find({nCode, pRecord});
    if (it == m_failLines.end())
        return;
    // Deleting the item also takes it out of the tree. The map entry has to go with it, or the
    // next failure would write to a deleted line.
    delete it->second;
    m_failLines.erase(it);
}

void CWndHomeWork::ShowFetchFailure(int nCode, HomeWorkItem* pRecord, int ret)
{
    // A null record is valid here and means the list itself; a question must already have its line
    // in the tree, since the failure goes beneath it.
    if (m_bClosed || !m_hTree || (pRecord && !pRecord->pTreeItem))
        return;
    // Only a service that could not be reached is asked again; an answer that says no,
    // or cannot be read, would say the same again.
    const bool bRepeat = ret == 70;
    const QString szText = bRepeat ? tr("获取失败，正在重试…") : tr("获取失败");
    // The subscript creates a null entry for a new pair, and the reference lets the assignment
    // below store the new line straight in the map. A repeated failure finds the old line and only
    // changes its text.
    QTreeWidgetItem*& pLine = m_failLines[{nCode, pRecord}];
    if (!pLine) {
        // Under its question, carrying the question's record as the detail lines do.
        pLine = AddLine(pRecord ? pRecord->pTreeItem : nullptr, std::u16string(), -1, pRecord);
        if (pRecord)
            pRecord->pTreeItem->setExpanded(true);
    }
    pLine->setText(0, szText);
    pLine->setForeground(0, QColor(0xB0, 0x20, 0x20));
    // Arranges the next attempt, which comes back through Resend; other failures leave the line
    // standing and wait for the user to ask again.
    if (bRepeat) {
        const int64_t nDelayMs = m_pRetry->Failed(nCode, pRecord);
        LOGW("CWndHomeWork::ShowFetchFailure", "Message %d for homework %s failed, asked again in %lld ms", nCode,
             pRecord ? pRecord->szHomeWorkId : "list", static_cast<long long>(nDelayMs));
    }
    m_hTree->viewport()->update();
}

// Runs on the GUI thread and takes the records over from the answer, leaving items empty.
void CWndHomeWork::AddHomeWorks(std::vector<std::unique_ptr<HomeWorkItem>>& items)
{
    if (m_bClosed || !m_hTree)
        return;
    m_pRetry->Forget(20002, nullptr);
    RemoveFailureLine(20002, nullptr);
    for (std::unique_ptr<HomeWorkItem>& pRecord : items) {
        // The whole title, elided by the tree to the row's width; whole in the tooltip.
        pRecord->pTreeItem = AddLine(nullptr, pRecord->szText, HomeWorkTypeImage(pRecord->nType), pRecord.get());
        pRecord->pTreeItem->setToolTip(0, QString::fromStdU16String(pRecord->szText));
        // Moving the pointer does not move the record, so the address that AddLine has just stored
        // in the tree stays valid, also when m_records grows later.
        m_records.push_back(std::move(pRecord));
    }
    items.clear();
    m_hTree->viewport()->update();
}

// Puts the details below the question. It moves the texts and options out of detail, so the answer
// can be used for display only once.
void CWndHomeWork::ShowHomeWorkInfo(HomeWorkItem* pRecord, HomeWorkDetail& detail)
{
    if (!Accepts(pRecord) || !pRecord->pTreeItem)
        return;
    m_pRetry->Forget(20004, pRecord);
    RemoveFailureLine(20004, pRecord);
    // The answer may lack the topic or the type; the values from the list then stay in use.
    if (detail.bHasTopic)
        pRecord->szText = std::move(detail.szTopic);
    if (detail.bHasType)
        pRecord->nType = detail.nType;
    pRecord->options = std::move(detail.options);
    // The record is updated first because the lines are formatted from its fields, not from the
    // answer.
    for (const HomeWorkLine& line : FormatHomeWorkInfo(pRecord->nType, pRecord->szText, pRecord->options))
        AddLine(pRecord->pTreeItem, line.szText, line.nImage, pRecord);
    pRecord->pTreeItem->setExpanded(true);
    m_hTree->viewport()->update();
}

void CWndHomeWork::ShowHomeWorkResult(HomeWorkItem* pRecord, const std::u16string& szResult)
{
    if (!Accepts(pRecord) || !pRecord->pTreeItem)
        return;
    m_pRetry->Forget(20003, pRecord);
    RemoveFailureLine(20003, pRecord);
    pRecord->szResult = szResult;
    // The null record keeps this line from acting as a question: it opens no menu, does nothing
    // when activated, and does not count as a selection for the assign button.
    AddLine(pRecord->pTreeItem, szResult, kImageResult, nullptr);
    pRecord->pTreeItem->setExpanded(true);
    m_hTree->viewport()->update();
}

// ---- inquiry thread -------------------------------------------------------------------

void CWndHomeWork::InquireThreadProc()
{
    static const char* const kTag = "CWndHomeWork::InquireThreadProc";
    LOGI(kTag, "Start InquireThreadProc()!");
    while (InquiryRunning()) {
        // Releases RequestHomeWorkList, which waits for this flag before it queues the first
        // command.
        m_bThreadReady.store(true);
        // Waits for a limited time only; a null result leads back to the loop condition, so an
        // idle thread still notices a stop.
        std::unique_ptr<InquiryCmd> pCmd = WaitCmd(m_iQueueWaitMs);
        if (!pCmd)
            continue;
        // The commands carry either null or a question's record, which makes this cast valid.
        // Codes 20003 and 20004 do nothing without a record, and ret stays 0.
        auto* pRecord = static_cast<HomeWorkItem*>(pCmd->pData);
        int ret = 0;
        switch (pCmd->nCode) {
        case 20002:
            ret = GetHomeWorkList();
            break;
        case 20003:
            if (pRecord)
                ret = GetHomeWorkResultProc(pRecord);
            break;
        case 20004:
            if (pRecord)
                ret = GetHomeWorkInfoProc(pRecord);
            break;
        default:
            LOGE(kTag, "Inquiry code is wrong: %d", pCmd->nCode);
            break;
        }
        // Not fetched (unreachable, refused or unreadable): said where it belongs. A
        // stop cuts the request short; nothing is said then.
        if ((ret == 70 || ret == 35 || ret == 37 || ret == 71) && InquiryRunning()) {
            // Copied because the command is destroyed at the end of this pass, while the posted
            // call runs later on the GUI thread.
            const int nCode = pCmd->nCode;
            m_toGui.Post([this, nCode, pRecord, ret] { ShowFetchFailure(nCode, pRecord, ret); });
        }
        // The command goes; its record stays with the page.
    }
    LOGI(kTag, "Quit InquireThreadProc()!");
}

int CWndHomeWork::GetHomeWorkList()
{
    std::string szResp;
    const std::string szReq = FormHomeWorkListRequest(LiveId(), MasterId());
    if (CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp, szReq, InquiryTimeouts()) != 0)
        return 70;
    // The records cannot be copied; holding them through a shared pointer lets the posted lambda
    // carry them and keeps them alive until the GUI thread has taken them.
    auto pItems = std::make_shared<std::vector<std::unique_ptr<HomeWorkItem>>>();
    const int ret = ParseHomeWorkList(szResp.c_str(), pItems.get());
    if (ret != 0)
        return ret;
    LOGI("CWndHomeWork::GetHomeWorkList", "Get home work list end,count: %d", static_cast<int>(pItems->size()));
    // The tree is not touched from this thread; AddHomeWorks fills it on the GUI thread.
    m_toGui.Post([this, pItems] { AddHomeWorks(*pItems); });
    return 0;
}

int CWndHomeWork::GetHomeWorkInfoProc(HomeWorkItem* pRecord)
{
    // Needed although the menu disables the entry: two requests can be queued before the first is
    // answered. The second then ends here instead of adding the details twice.
    if (pRecord->bDetailFetched.load()) {
        LOGE("CWndHomeWork::GetHomeWorkInfoProc", "Have get detail info of this homework: %s", pRecord->szHomeWorkId);
        return 76;
    }
    std::string szResp;
    const std::string szReq = FormHomeWorkInfoRequest(pRecord->szHomeWorkId);
    if (CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp, szReq, InquiryTimeouts()) != 0)
        return 70;
    auto pDetail = std::make_shared<HomeWorkDetail>();
    const int ret = ParseHomeWorkInfo(szResp.c_str(), pDetail.get());
    if (ret != 0)
        return ret;
    // Set here, before the next queued command runs: a second request for the same
    // question is refused even when the lines are not shown yet.
    pRecord->bDetailFetched.store(true);
    // Must come before the post: ShowHomeWorkInfo moves the topic and the options out of the same
    // object on the GUI thread.
    RecordHomeWorkDetail(pRecord->szHomeWorkId, *pDetail);
    m_toGui.Post([this, pRecord, pDetail] { ShowHomeWorkInfo(pRecord, *pDetail); });
    return 0;
}

int CWndHomeWork::GetHomeWorkResultProc(HomeWorkItem* pRecord)
{
    // The statistics are fetched once per question. The flag is set only after a readable answer,
    // so a failed attempt can be repeated.
    if (pRecord->bResultFetched.load()) {
        LOGE("CWndHomeWork::GetHomeWorkResultProc", "Have get result info of this homework: %s", pRecord->szHomeWorkId);
        return 77;
    }
    std::string szResp;
    const std::string szReq = FormHomeWorkResultRequest(LiveId(), pRecord->szHomeWorkId);
    if (CConnWebService::ConnWebService(WebServiceUrl(), szReq, szResp, szReq, InquiryTimeouts()) != 0)
        return 70;
    int nRight = 0;
    int nWrong = 0;
    const int ret = ParseHomeWorkResult(szResp.c_str(), &nRight, &nWrong);
    if (ret != 0)
        return ret;
    // Uses the member count stored at assignment rather than the present one, so students who join
    // or leave later do not change the figures.
    const std::u16string szResult = FormatHomeWorkResult(pRecord->nMembersAtAssign.load(), nRight, nWrong);
    pRecord->bResultFetched.store(true);
    CLessonRecord::Instance()->HomeworkStats(QString::fromUtf8(pRecord->szHomeWorkId), pRecord->nMembersAtAssign.load(),
                                             nRight, nWrong);
    // The text is captured by value, since the local string is gone by the time the GUI thread
    // shows it.
    m_toGui.Post([this, pRecord, szResult] { ShowHomeWorkResult(pRecord, szResult); });
    return 0;
}
