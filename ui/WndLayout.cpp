// The layout panel.

#include "ui/WndLayout.h"

#include <QButtonGroup>
#include <QWidget>

#include "base/Log.h"
#include "live/DisplayManager.h"
#include "ui/RoomControlStatus.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

constexpr uint32_t kDarkText = 0x0C0A0F;
// Shows through under the button of the layout in effect.
constexpr uint32_t kHighlight = 0x00FFFF;
constexpr int kButtonWidth = 71;
constexpr int kButtonHeight = 47;

// The layouts the room-control service offers per stream count, in button order.
const QList<int> kLayoutTable[3] = {
    {1},
    {16, 17, 2, 3, 6, 7, 8, 9},
    {18, 19, 20, 10, 11, 12, 13, 14, 15},
};

QString LayoutIcon(int nLayoutId)
{
    return QString::asprintf("image/layout/%d.png", nLayoutId);
}

// A radio button in button style: the background images for the three states, the
// pressed image for every checked state, and the layout's picture as its icon.
void SetLayoutLook(CKitButton* pButton, int nLayoutId)
{
    const CKitImage normal = CKitImage::Whole(QStringLiteral("image/background/normal.png"));
    const CKitImage hover = CKitImage::Whole(QStringLiteral("image/background/hover.png"));
    const CKitImage pushed = CKitImage::Whole(QStringLiteral("image/background/pushed.png"));
    pButton->setCheckable(true);
    pButton->SetStateImage(CKitButton::StateNormal, normal);
    pButton->SetStateImage(CKitButton::StateHover, hover);
    pButton->SetStateImage(CKitButton::StatePressed, pushed);
    for (CKitButton::State s : {CKitButton::StateNormal, CKitButton::StateHover, CKitButton::StatePressed})
        pButton->SetCheckedImage(s, pushed);
    pButton->SetIconPixmap(KitLoadImageForScreen(LayoutIcon(nLayoutId)), CKitButton::IconTop);
    pButton->SetTransparent(true);
    pButton->setToolTip(CWndLayout::tr("视频布局 %1").arg(nLayoutId));
}

} // namespace

CWndLayout::CWndLayout(QWidget* hMainWnd)
    : m_hMainWnd(hMainWnd)
{
    Create();
}

CWndLayout::~CWndLayout()
{
    delete m_hPanel.data();
}

QList<int> CWndLayout::LayoutRow(int nStreamCount)
{
    return (nStreamCount >= 1 && nStreamCount <= 3) ? kLayoutTable[nStreamCount - 1] : QList<int>();
}

int CWndLayout::GetStreamCount(int nLayoutId)
{
    for (int n = 3; n >= 1; --n)
        if (kLayoutTable[n - 1].contains(nLayoutId))
            return n;
    return 0;
}

void CWndLayout::Create()
{
    m_hPanel = new CKitPicture(m_hMainWnd);
    m_hPanel->setGeometry(m_rcPanel);
    m_hPanel->SetImage(CKitImage::Adaptive(QStringLiteral("image/background/background.png"), 5, 42, 10, 60));
    m_hPanel->SetTransparent(true);

    KitCreateStatic(4, 8, 120, 24, m_hPanel, tr("视频布局:"), KitCreateFont(16, true, QStringLiteral("仿宋")),
                    kDarkText);

    CalcLayout();

    // Shown until the first layouts arrive; no handler, not one of the layout buttons.
    m_hPlaceholder = new CKitButton(m_hPanel);
    m_hPlaceholder->setGeometry(m_rcBtn[0]);
    SetLayoutLook(m_hPlaceholder, 1);
    m_hPlaceholder->setFocusPolicy(Qt::NoFocus);

    m_pGroup = new QButtonGroup(m_hPanel);
    m_pGroup->setExclusive(true);
    m_hStatus = CreateRoomControlStatus(m_hPanel);

    m_hPanel->show();
    LOGI("CWndLayout::Create", "Create layout modual!");
}

void CWndLayout::CalcLayout()
{
    const int dx = (m_rcPanel.width() - 3 * kButtonWidth) / 4;  // 35
    const int dy = (m_rcPanel.height() - 165) / 4;             // 15
    for (int i = 0; i < kMaxButtons; ++i) {
        const int c = i % 3;
        const int r = i / 3;
        m_rcBtn[i] = QRect(dx + c * (kButtonWidth + dx), dy + 24 + r * (kButtonHeight + dy), kButtonWidth, kButtonHeight);
    }
}

int CWndLayout::GetLayoutInfo(int nCurrent)
{
    if (nCurrent < 1) {
        LOGE("CWndLayout::GetLayoutInfo", "Get layout %d failed", nCurrent);
        return kLayoutNotPlaced;
    }
    m_nStrmCount = GetStreamCount(nCurrent);
    if (m_nStrmCount == 0) {
        LOGE("CWndLayout::GetLayoutInfo", "Get Stream count from layout %d failed", nCurrent);
        return kLayoutNotPlaced;
    }
    m_nCurIndex = static_cast<int>(LayoutRow(m_nStrmCount).indexOf(nCurrent));
    return 0;
}

int CWndLayout::RowLength() const
{
    return static_cast<int>(LayoutRow(m_nBtnStrmCount).size());
}

int CWndLayout::ButtonLayoutId(int i) const
{
    const QList<int> row = LayoutRow(m_nBtnStrmCount);
    return (i >= 0 && i < row.size() && m_hLayoutBtn[i]) ? row[i] : 0;
}

void CWndLayout::RemoveButtons()
{
    // The buttons of the last update and the placeholder go, so that after a change
    // from three streams to two no old button is left in the ninth place.
    delete m_hPlaceholder;
    m_hPlaceholder = nullptr;
    for (CKitButton*& pButton : m_hLayoutBtn) {
        delete pButton;
        pButton = nullptr;
    }
    m_nBtnStrmCount = 0;
}

CKitButton* CWndLayout::CreateLayoutButton(const QRect& rc, int nLayoutId)
{
    auto* pButton = new CKitButton(m_hPanel);
    pButton->setGeometry(rc);
    KitSetUserData(pButton, this);
    SetLayoutLook(pButton, nLayoutId);
    pButton->SetBkColor(kHighlight);
    m_pGroup->addButton(pButton);
    connect(pButton, &QAbstractButton::clicked, this, [this, pButton] { OnLayoutLButtonUp(pButton); });
    pButton->show();
    return pButton;
}

int CWndLayout::UpdateLayout()
{
    m_bSourceKnown = true;
    m_bQueryPending = true;
    ShowRoomControlPending(m_hStatus);
    using Report = CRoomControlQueue::Report;
    CDisplayManager::Instance()->QueueGetMergeMode(
        [toGui = m_inbox.To<std::pair<Report, int>>([this](const std::pair<Report, int>& r) {
             OnLayoutRead(r.first, r.second);
         })](const Report& report, int nLayout) { toGui({report, nLayout}); });
    return 0;
}

void CWndLayout::OnRoomControlState(LinkPhase phase)
{
    if (phase != LinkPhase::Up && phase != LinkPhase::Idle && m_bSourceKnown && !m_bQueryPending)
        UpdateLayout();
}

void CWndLayout::OnLayoutRead(const CRoomControlQueue::Report& report, int nLayout)
{
    ShowRoomControlReport(m_hStatus, report);
    const bool bRepeating = report.outcome == CRoomControlQueue::Outcome::Repeating;
    // A failure is logged once; its repeats are the worker's.
    if (bRepeating && report.nFailures > 1)
        return;
    m_bQueryPending = bRepeating;
    const int nRet = GetLayoutInfo(nLayout);
    if (nRet != 0) {
        LOGI("CWndLayout::UpdateLayout", "Get layout info failed!");
        return;
    }
    LOGI("CWndLayout::UpdateLayout", "Stream count: %d,layout: %d", m_nStrmCount, m_nCurIndex);

    RemoveButtons();
    const QList<int> row = LayoutRow(m_nStrmCount);
    for (int i = 0; i < row.size(); ++i)
        m_hLayoutBtn[i] = CreateLayoutButton(m_rcBtn[i], row[i]);
    m_nBtnStrmCount = m_nStrmCount;
    ++m_nGeneration;
    m_nPendingIndex = -1;

    CKitButton* pCurrent = m_hLayoutBtn[m_nCurIndex];
    pCurrent->setChecked(true);
    pCurrent->SetTransparent(false);
}

int CWndLayout::OnLayoutLButtonUp(QObject* hEle)
{
    // The buttons belong to the row they were made for, even when a later update
    // could not read the layout in effect.
    const int nLen = RowLength();
    int i = 0;
    while (i < nLen && m_hLayoutBtn[i] != hEle)
        ++i;
    if (i == nLen)
        return 0;

    // The click has already checked the button; the check follows the layout in effect,
    // so it goes back until the room has switched. A switch still waiting is replaced.
    ShowLayoutInEffect();
    CKitButton* pButton = m_hLayoutBtn[i];
    pButton->SetTransparent(false);
    pButton->update();
    m_nPendingIndex = i;
    ShowRoomControlPending(m_hStatus);

    const int nLayoutId = ButtonLayoutId(i);
    const int nGeneration = m_nGeneration;
    CDisplayManager::Instance()->QueueDirectLayout(
        nLayoutId, m_inbox.To<CRoomControlQueue::Report>([this, i, nGeneration, nLayoutId](const CRoomControlQueue::Report& r) {
            OnLayoutSwitched(i, nGeneration, nLayoutId, r);
        }));
    return 0;
}

// The highlight and the check on the layout in effect alone.
void CWndLayout::ShowLayoutInEffect()
{
    const int nLen = RowLength();
    for (int k = 0; k < nLen; ++k) {
        if (!m_hLayoutBtn[k])
            continue;
        m_hLayoutBtn[k]->SetTransparent(k != m_nCurIndex);
        m_hLayoutBtn[k]->update();
    }
    if (m_nCurIndex < nLen && m_hLayoutBtn[m_nCurIndex])
        m_hLayoutBtn[m_nCurIndex]->setChecked(true);
}

void CWndLayout::OnLayoutSwitched(int nIndex, int nGeneration, int nLayoutId, const CRoomControlQueue::Report& report)
{
    ShowRoomControlReport(m_hStatus, report);
    // Buttons made anew meanwhile: the answer belongs to buttons that are gone.
    if (nGeneration != m_nGeneration || nIndex != m_nPendingIndex)
        return;
    const bool bRepeating = report.outcome == CRoomControlQueue::Outcome::Repeating;
    if (bRepeating && report.nFailures > 1)
        return;
    if (!bRepeating)
        m_nPendingIndex = -1; // a repeat that goes through still switches
    if (report.outcome == CRoomControlQueue::Outcome::Done) {
        LOGI("CWndLayout::OnLayoutLButtonUp", "Direct layout to %d success!", nLayoutId);
        m_nCurIndex = nIndex;
        m_hLayoutBtn[nIndex]->setChecked(true);
    } else {
        LOGI("CWndLayout::OnLayoutLButtonUp", "Direct layout to %d failed!", nLayoutId);
    }
    // On failure the highlight stays on the layout in effect, also when that one was
    // clicked.
    ShowLayoutInEffect();
}
