// The main window: creation of the frame, title bar, info lines, tabs, panels and
// pages; the lesson clock; the dispatch of posted window messages; the stop sequence.

#include "ui/Lumadesk.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <vector>

#include "base/Log.h"
#include "classroom/ClientManager.h"
#include "live/DisplayManager.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "platform/Translation.h"
#include "ui/LinkIndicators.h"
#include "ui/VideoFullScreen.h"

#include "record/LessonRecord.h"
#include "record/LessonReport.h"
#include "record/RecordFiles.h"
#include "ui/LessonRecordHook.h"
#include "ui/WndDisplay.h"
#include "ui/WndFarCtrl.h"
#include "ui/WndHomeWork.h"
#include "ui/WndLayout.h"
#include "ui/WndTalk.h"
#include "ui/WndUserList.h"
#include "ui/kit/KitAccessible.h"
#include "ui/kit/KitAnchors.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"

namespace {

constexpr char kMsgTag[] = "CLumadesk::MsgProcFunc";
constexpr uint32_t kTextColor = 0xf4f4f4;
const QColor kWarnColor(0xf0, 0xa8, 0x30); // the amber of the link lamps
constexpr int kInfoMaxChars = 63; // the info texts' buffer holds 64 characters
constexpr int kInfoX = 248;       // logo width + 20
constexpr int kInfoRightLimit = 780; // the tabs begin at 788

// The sender's ID of a course-server message, as a terminated text.
const char* IdText(const std::unique_ptr<char[]>& pId)
{
    return pId.get();
}

// Who a course-server message is from: the display name from the member list, or,
// while the sender has no row (its lookup failed or is still under way), its ID, so
// that nothing from a student goes unseen.
struct Sender
{
    QString szName;
    QString szUnlistedId; // set when szName is the ID
};

Sender SenderOf(const CWndUserList* pUserList, const std::unique_ptr<char[]>& pId)
{
    const QString szName = pUserList ? pUserList->GetUserName(IdText(pId)) : QString();
    if (!szName.isNull())
        return {szName, QString()};
    const QString szId = QString::fromUtf8(IdText(pId));
    LOGW(kMsgTag, "Sender %s has no row yet, shown under its ID", IdText(pId));
    return {szId, szId};
}

bool IsPositiveCount(LPARAM lParam)
{
    return lParam > 0 && lParam <= INT_MAX;
}

} // namespace

CLumadesk::CLumadesk(const Clock& clock)
    : m_clock(clock)
{
}

CLumadesk::~CLumadesk()
{
    // No post may reach a window that is being taken apart.
    if (m_hWindow)
        m_hWindow->StopMessages();
    if (m_pClockTimer)
        m_pClockTimer->stop();
    m_pWndDisplay.reset();
    m_pWndLayout.reset();
    m_pWndFarCtrl.reset();
    m_pWndTalk.reset();
    m_pWndUserList.reset();
    m_pWndHomeWork.reset();
    m_hWindow.reset();
}

QWidget* CLumadesk::Window() const
{
    return m_hWindow.get();
}

WindowHandle CLumadesk::Handle() const
{
    return m_hWindow ? m_hWindow->Handle() : nullptr;
}

// ---- creation -----------------------------------------------------------------------

int CLumadesk::Create()
{
    m_iLogoWidth = 228;
    // Widgets need the application object; without it there is no window to create.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    m_hWindow = std::make_unique<CKitWindow>();
    m_pImages = std::make_unique<FrameImages>();
    m_hWindow->setWindowTitle(QStringLiteral("Lumadesk"));
    m_hWindow->setGeometry(0, 0, kWidth, kHeight);

    m_hWindow->SetMessageProc([this](unsigned message, WPARAM wParam,
                                     LPARAM lParam) { return MsgProcFunc(message, wParam, lParam); },
                              ReleaseCourseMessage);
    m_hWindow->SetCloseHandler([this] { OnCloseClick(); });
    m_pClockTimer = new QTimer(this);
    m_pClockTimer->setInterval(1000);
    connect(m_pClockTimer, &QTimer::timeout, this, [this] { OnTimer(kClockTimerId); });

    m_hWindow->setWindowIcon(QIcon(KitImagePath(QStringLiteral("image/main.png"))));

    m_font = KitCreateFont(14);
    m_hWindow->setFont(m_font);

    CreateFrame();
    CreateInfoLines();
    CreateTabs();

    connect(m_hBtnClose, &QAbstractButton::clicked, this, [this] { OnCloseClick(); });
    connect(m_hBtnMin, &QAbstractButton::clicked, this, [this] { OnMinimize(); });
    connect(m_hBtnMenu, &QAbstractButton::clicked, this, [this] { ShowRecordMenu(); });
    connect(m_hBtnMax, &QAbstractButton::clicked, m_hWindow.get(), &CKitWindow::ToggleMaximized);
    // The icon button has no handler: clicking it does nothing.

    AdjustLayout();
    AnchorElements();
    CreateKeyboard();
    m_hWindow->SetResizable(QSize(kMinWidth, kMinHeight));
    // Everything is in place at 1080 x 800; a smaller screen gets the window fitted.
    if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        m_hWindow->setGeometry(StartGeometry(pScreen->availableGeometry()));

    // The teacher can type at once.
    if (m_pWndTalk->Input())
        m_pWndTalk->Input()->setFocus(Qt::OtherFocusReason);
    // Shown before anything at start-up can show a message box, so that a box stands
    // over the console, not alone on the desktop.
    m_hWindow->show();

    // The live session's link states come here from its first connect on.
    CDisplayManager::Instance()->SetStateWindow(Handle());
    // The saved default source first: the course client switches pushing on for the
    // source's host once it has logged in.
    m_pWndDisplay->ConnectDefault();

    // Logs in to the course server and starts its threads; the result is not examined
    // (a refused login arrives as WM_START_FAILURE).
    CClientManager::Instance()->SetServInfo(Handle());

    m_iStartTick = m_clock.NowMs();
    StartTimeLeft();
    m_pClockTimer->start();
    return 1;
}

void CLumadesk::CreateFrame()
{
    m_hWindow->SetDragWindow(true);
    m_hWindow->SetRoundCorner(9);

    m_pImages->frame = CKitImage::Whole(QStringLiteral("image/skin/frame.jpg"), KitDrawType::Tile);
    m_pImages->frameBorder = CKitImage::Adaptive(QStringLiteral("image/skin/framemod_sim.png"), 12, 48, 122, 166);
    m_hWindow->SetBkImage(m_pImages->frame);
    m_hWindow->SetBkImage2(m_pImages->frameBorder);

    m_hClock = KitCreateStatic(20, 775, 80, 20, m_hWindow.get(), QStringLiteral("00:00:00"), m_font, kTextColor);
    m_iClockWidth = m_hClock->contentsRect().width();
    // In the bottom bar right of the clock, clear of the layout panel above (it ends at 777).
    m_pLinks = new CLinkIndicators(m_hWindow.get(), 10 + m_iClockWidth + 14, kHeight - 22, m_clock, m_font,
                                   kTextColor);
    m_pLinks->SetFiguresSource([](VideoFigures* pFigures) {
        CDisplayManager* pDm = CDisplayManager::Instance();
        return pDm ? pDm->GetVideoFigures(pFigures) : -1;
    });
    const QRect rcLamps = m_pLinks->Area();
    m_hTimeLeft = KitCreateStatic(rcLamps.right() + 1 + 14, rcLamps.y(), 120, rcLamps.height(), m_hWindow.get(), QString(),
                                  m_font, kTextColor);
    m_hTimeLeft->hide();

    struct TitleButton {
        CKitButton** ppButton;
        int cx;
        const char* szStrip;
    };
    const TitleButton buttons[] = {
        {&m_hBtnClose, 47, "image/background/sys_button_close.png"},
        {&m_hBtnMax, 33, "image/background/sys_button_max.png"},
        {&m_hBtnMin, 33, "image/background/sys_button_min.png"},
        {&m_hBtnMenu, 33, "image/background/title_bar_menu.png"},
    };
    for (const TitleButton& b : buttons) {
        auto* pButton = new CKitButton(m_hWindow.get());
        pButton->setGeometry(10, 0, b.cx, 22);
        pButton->SetStripImages(QString::fromLatin1(b.szStrip));
        *b.ppButton = pButton;
    }
    m_hBtnClose->setToolTip(tr("关闭"));
    m_hBtnMin->setToolTip(tr("最小化"));
    m_hBtnMax->setToolTip(tr("最大化"));
    m_hBtnMenu->setToolTip(tr("课堂记录"));

    m_hBtnIcon = new CKitButton(m_hWindow.get());
    m_hBtnIcon->setGeometry(6, 3, 16, 16);
    const CKitImage icon = CKitImage::Whole(QStringLiteral("image/main.png"));
    for (CKitButton::State s : {CKitButton::StateNormal, CKitButton::StateHover, CKitButton::StatePressed})
        m_hBtnIcon->SetStateImage(s, icon);
    m_hBtnIcon->setCursor(Qt::ArrowCursor);
    m_hBtnIcon->setFocusPolicy(Qt::NoFocus); // it does nothing
    m_hBtnIcon->setAccessibleName(QStringLiteral("Lumadesk"));

    m_hTitle = KitCreateStatic(23, 2, 240, 20, m_hWindow.get(), QStringLiteral("Lumadesk"), m_font, kTextColor);
    KitSetPassThrough(m_hTitle);

    m_hLogo = new CKitPicture(m_hWindow.get());
    m_hLogo->setGeometry(12, 28, m_iLogoWidth, 74);
    // The logo carries a line of text: its form in the window's language.
    const QString language = CurrentLanguage();
    m_hLogo->SetImage(CKitImage::Whole(language == QLatin1String("zh_CN") ? QStringLiteral("image/logo.png")
                                                                          : QStringLiteral("image/logo_%1.png").arg(language)));
    KitSetPassThrough(m_hLogo);
    KitSetAccessibleRole(m_hLogo, QAccessible::Graphic);
    m_hLogo->setAccessibleName(QStringLiteral("Lumadesk"));
}

QString CLumadesk::FormatInfo(const QString& szPrefix, const char16_t* szText)
{
    QString text = szPrefix + (szText ? QString::fromUtf16(szText) : QString());
    if (text.size() > kInfoMaxChars) {
        int iCut = kInfoMaxChars;
        if (text.at(iCut - 1).isHighSurrogate())
            --iCut; // never half a character
        text.truncate(iCut);
    }
    return text;
}

void CLumadesk::CreateInfoLines()
{
    const StartInfo* pInfo = g_StartInfo;
    const struct {
        int y;
        const char* szPrefix;
        const char16_t* szText;
    } lines[3] = {
        {32, QT_TR_NOOP("开始时间: "), pInfo ? pInfo->CourseStartTime : nullptr},
        {56, QT_TR_NOOP("结束时间: "), pInfo ? pInfo->CourseStopTime : nullptr},
        {80, QT_TR_NOOP("课程名称: "), pInfo ? pInfo->CourseName : nullptr},
    };
    const QFontMetrics fm(m_font);
    for (int i = 0; i < 3; ++i) {
        const QString text = FormatInfo(tr(lines[i].szPrefix), lines[i].szText);
        QLabel* pLine = KitCreateStatic(m_iLogoWidth + 20, lines[i].y, 480, 24, m_hWindow.get(), text, m_font, kTextColor);
        // Fitted to the text, but never into the tabs: a longer text is elided on
        // screen and shown whole in the tooltip.
        const int iRoom = kInfoRightLimit - kInfoX;
        const int iWidth = fm.horizontalAdvance(text) + 2;
        if (iWidth > iRoom) {
            pLine->setText(fm.elidedText(text, Qt::ElideRight, iRoom));
            pLine->setToolTip(text);
        }
        pLine->resize(std::min(iWidth, iRoom), 24);
        KitSetPassThrough(pLine);
        m_hInfo[i] = pLine;
    }
}

void CLumadesk::CreateTabs()
{
    CKitImage* tabs = m_pImages->tabs;
    tabs[0] = CKitImage::Whole(QStringLiteral("image/background/normal.png"));
    tabs[1] = CKitImage::Whole(QStringLiteral("image/background/hover.png"));
    tabs[2] = CKitImage::Whole(QStringLiteral("image/background/pushed.png"));

    m_pTabGroup = new QButtonGroup(m_hWindow.get());
    m_pTabGroup->setExclusive(true);
    m_hTab[0] = AddTab(788, tr("讨 论"), QStringLiteral("image/tab/talk.png"));
    m_hTab[1] = AddTab(862, tr("成员(%1)").arg(1), QStringLiteral("image/tab/userlist.png"));
    m_hTab[2] = AddTab(936, tr("作 业"), QStringLiteral("image/tab/homework.png"));
    // Named without the captions' spacing and count, with the page's shortcut.
    const char* const names[3] = {QT_TR_NOOP("讨论"), QT_TR_NOOP("成员"), QT_TR_NOOP("作业")};
    for (int i = 0; i < 3; ++i) {
        m_hTab[i]->setAccessibleName(tr(names[i]));
        m_hTab[i]->setToolTip(tr("%1（Ctrl+%2）").arg(tr(names[i])).arg(i + 1));
    }

    CreatePages();

    // Checking a tab shows its page; the group unchecks the others, which hide theirs.
    CWndBase* pages[3] = {m_pWndTalk.get(), m_pWndUserList.get(), m_pWndHomeWork.get()};
    // The focus follows from a page that goes to the one that comes (the page hidden
    // first would otherwise push it to the title bar).
    for (int i = 0; i < 3; ++i) {
        QWidget* pPage = pages[i]->PageElement();
        if (!pPage)
            continue;
        connect(m_hTab[i], &QAbstractButton::toggled, this, [this, pPage](bool bChecked) {
            if (!bChecked)
                m_bPageHadFocus = pPage->isAncestorOf(m_hWindow->focusWidget());
        });
        connect(m_hTab[i], &QAbstractButton::toggled, pPage, &QWidget::setVisible);
        connect(m_hTab[i], &QAbstractButton::toggled, this, [this, i](bool bChecked) {
            if (!bChecked)
                return;
            if (m_bPageHadFocus)
                SelectPage(i);
            m_bPageHadFocus = false;
        });
    }
    m_hTab[0]->setChecked(true);
    // What came while another page was shown is seen once the talk page is.
    connect(m_hTab[0], &QAbstractButton::toggled, this, [this](bool bChecked) {
        if (bChecked && m_nUnreadTalk > 0) {
            m_nUnreadTalk = 0;
            ShowTalkCaption();
        }
    });
}

void CLumadesk::CreateKeyboard()
{
    // The title bar and the tabs, then the left column (source, layout, camera), then
    // the page shown in the right one.
    m_hWindow->SetReadingOrder([this](const QWidget* w) {
        const QWidget* pages[3] = {m_pWndTalk->PageElement(), m_pWndUserList->PageElement(),
                                   m_pWndHomeWork->PageElement()};
        for (const QWidget* pPage : pages)
            if (pPage && pPage->isAncestorOf(w))
                return 4;
        if (m_pWndLayout->Panel() && m_pWndLayout->Panel()->isAncestorOf(w))
            return 2;
        if (m_pWndFarCtrl->Panel() && m_pWndFarCtrl->Panel()->isAncestorOf(w))
            return 3;
        const QWidget* pPage = pages[0];
        return pPage && w->mapTo(m_hWindow.get(), QPoint(0, 0)).y() < pPage->y() ? 0 : 1;
    });
    for (int i = 0; i < 3; ++i) {
        auto* pShortcut = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + i)), m_hWindow.get());
        connect(pShortcut, &QShortcut::activated, this, [this, i] { SelectPage(i); });
    }
}

void CLumadesk::SelectPage(int i)
{
    if (!m_hTab[i]->isChecked())
        m_hTab[i]->click();
    QWidget* targets[3] = {m_pWndTalk->Input(), m_pWndUserList->ListBox(), m_pWndHomeWork->Tree()};
    if (targets[i])
        targets[i]->setFocus(Qt::ShortcutFocusReason);
}

CKitButton* CLumadesk::AddTab(int x, const QString& szCaption, const QString& szIcon)
{
    auto* pTab = new CKitButton(m_hWindow.get(), szCaption);
    pTab->setGeometry(x, 35, 74, 74);
    pTab->setCheckable(true);
    m_pTabGroup->addButton(pTab);
    KitSetAccessibleRole(pTab, QAccessible::PageTab);
    pTab->SetIconPixmap(KitLoadImageForScreen(szIcon), CKitButton::IconTop);
    pTab->SetTextColor(0xffffff);
    const CKitImage* tabs = m_pImages->tabs;
    pTab->SetStateImage(CKitButton::StateNormal, tabs[0]);
    pTab->SetStateImage(CKitButton::StateHover, tabs[1]);
    pTab->SetStateImage(CKitButton::StatePressed, tabs[2]);
    for (CKitButton::State s : {CKitButton::StateNormal, CKitButton::StateHover, CKitButton::StatePressed})
        pTab->SetCheckedImage(s, tabs[2]);
    return pTab;
}

void CLumadesk::CreatePages()
{
    QWidget* hWnd = m_hWindow.get();
    m_pWndLayout = std::make_unique<CWndLayout>(hWnd);
    m_pWndFarCtrl = std::make_unique<CWndFarCtrl>(hWnd);
    m_pWndDisplay = std::make_unique<CWndDisplay>();
    m_pWndDisplay->Create(hWnd);

    m_pWndTalk = std::make_unique<CWndTalk>();
    m_pWndUserList = std::make_unique<CWndUserList>();
    m_pWndHomeWork = std::make_unique<CWndHomeWork>();
    m_pWndTalk->CreateWnd(hWnd);
    m_pWndUserList->CreateWnd(hWnd);
    m_pWndHomeWork->CreateWnd(hWnd);

    m_pWndUserList->AddMasterRow(g_StartInfo ? QString::fromUtf16(g_StartInfo->MasterName) : QString());
    // A message that came before its sender's row shows the name once the row is there.
    connect(m_pWndUserList.get(), &CWndUserList::MemberListed, m_pWndTalk.get(), &CWndTalk::RenameSender);
}

void CLumadesk::AdjustLayout()
{
    const QRect rc = m_hWindow->rect();
    const int R = rc.left() + rc.width(); // right and bottom as exclusive edges
    const int B = rc.top() + rc.height();
    m_hClock->setGeometry(10, B - 23, m_iClockWidth, 18);
    m_hBtnClose->setGeometry(R - 52, 0, 47, 22);
    m_hBtnMax->setGeometry(R - 85, 0, 33, 22);
    m_hBtnMin->setGeometry(R - 118, 0, 33, 22);
    m_hBtnMenu->setGeometry(R - 151, 0, 33, 22);
}

QRect CLumadesk::StartGeometry(const QRect& rcAvailable)
{
    if (rcAvailable.width() >= kWidth && rcAvailable.height() >= kHeight)
        return QRect(0, 0, kWidth, kHeight);
    const QSize size(std::clamp(rcAvailable.width(), kMinWidth, kWidth),
                     std::clamp(rcAvailable.height(), kMinHeight, kHeight));
    return QRect(rcAvailable.topLeft(), size);
}

void CLumadesk::AnchorElements()
{
    // The video takes the extra room (the player keeps the picture's aspect inside it),
    // the right column grows in height, the panels under the video keep their layout.
    for (QWidget* pButton : {m_hBtnClose, m_hBtnMax, m_hBtnMin, m_hBtnMenu})
        KitSetAnchor(pButton, kAnchorRight);
    for (QWidget* pTab : m_hTab)
        KitSetAnchor(pTab, kAnchorRight);
    KitSetAnchor(m_hClock, kAnchorBottom);
    KitSetAnchor(m_hTimeLeft, kAnchorBottom);
    for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
        KitSetAnchor(m_pLinks->Indicator(link), kAnchorBottom);
    KitSetAnchor(m_pWndDisplay->Caption(), kAnchorWidth);
    KitSetAnchor(m_pWndDisplay->ChangeButton(), kAnchorRight);
    KitSetAnchor(m_pWndDisplay->SoundButton(), kAnchorRight);
    KitSetAnchor(m_pWndDisplay->VideoWindow(), kAnchorFill);
    for (QWidget* pControl : std::initializer_list<QWidget*>{m_pWndDisplay->AddressBox(), m_pWndDisplay->ConnectButton(),
                                                             m_pWndDisplay->DefaultCheck()})
        KitSetAnchor(pControl, kAnchorCentre);
    KitSetAnchor(m_pWndLayout->Panel(), kAnchorBottom);
    KitSetAnchor(m_pWndFarCtrl->Panel(), kAnchorCorner);
    for (CWndBase* pPage : {static_cast<CWndBase*>(m_pWndTalk.get()), static_cast<CWndBase*>(m_pWndUserList.get()),
                            static_cast<CWndBase*>(m_pWndHomeWork.get())})
        KitSetAnchor(pPage->PageElement(), kAnchorRightColumn);
    std::vector<QWidget*> bar = {m_hClock, m_hTimeLeft};
    for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl})
        bar.push_back(m_pLinks->Indicator(link));
    m_pFullScreen = new CVideoFullScreen(m_hWindow.get(), m_pWndDisplay->VideoWindow(), bar, QSize(kWidth, kHeight));
    // In each page the long view takes the page's extra height.
    KitAnchorGrowing(m_pWndTalk->ChatDisplay());
    KitAnchorGrowing(m_pWndUserList->ListBox());
    KitAnchorGrowing(m_pWndHomeWork->Tree());
}

// ---- clock --------------------------------------------------------------------------

QString CLumadesk::FormatClock(int64_t iElapsedMs)
{
    const int64_t s = iElapsedMs > 0 ? iElapsedMs / 1000 : 0;
    const int64_t h = s / 3600;
    const int64_t m = (s - 3600 * h) / 60;
    const int64_t sec = s - 60 * (60 * h + m);
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                             static_cast<long long>(sec));
}

int CLumadesk::OnTimer(int nTimerId)
{
    if (!m_hWindow || nTimerId != kClockTimerId)
        return 0;
    m_szClock = FormatClock(m_clock.NowMs() - m_iStartTick);

    const int nCount = m_pWndUserList ? m_pWndUserList->GetMemberCount() : 1;
    if (m_pWndHomeWork)
        m_pWndHomeWork->SetMemberCount(nCount);

    m_hTab[1]->setText(tr("成员(%1)").arg(nCount));
    ShowClock();
    return 0;
}

void CLumadesk::StartTimeLeft()
{
    const std::optional<int64_t> iUntilStop =
        g_StartInfo ? MsUntilStopTime(QString::fromUtf16(g_StartInfo->CourseStopTime), QDateTime::currentDateTime())
                    : std::nullopt;
    if (!iUntilStop)
        return; // the clock as it always was
    m_timeLeft = CLessonTimeLeft(m_iStartTick, *iUntilStop);
    ShowClock();
    m_hTimeLeft->show();
}

void CLumadesk::ShowClock()
{
    m_hClock->setText(m_szClock.isEmpty() ? QStringLiteral("00:00:00") : m_szClock);
    if (!m_timeLeft.Known())
        return;
    const int64_t iNow = m_clock.NowMs();
    m_hTimeLeft->setText(m_timeLeft.Text(iNow));
    m_hTimeLeft->adjustSize();
    // The last five minutes, and past the stop time, the clock is amber.
    const QColor colour = m_timeLeft.Warn(iNow) ? kWarnColor : KitColor(kTextColor);
    for (QLabel* pLabel : {m_hClock, m_hTimeLeft}) {
        QPalette pal = pLabel->palette();
        pal.setColor(QPalette::WindowText, colour);
        pLabel->setPalette(pal);
    }
}

void CLumadesk::NoteTalkMessage()
{
    if (m_hTab[0]->isChecked())
        return;
    ++m_nUnreadTalk;
    ShowTalkCaption();
}

void CLumadesk::ShowTalkCaption()
{
    m_hTab[0]->setText(m_nUnreadTalk > 0 ? tr("讨论(%1)").arg(m_nUnreadTalk) : tr("讨 论"));
}

// ---- message dispatch ---------------------------------------------------------------

// Every parameter is taken into an owner at once; what a path does not hand on is
// released when the case ends, also on the paths that log a failure.
int CLumadesk::MsgProcFunc(unsigned message, WPARAM wParam, LPARAM lParam)
{
    RecordWindowMessage(message, wParam, lParam);
    switch (message) {
    case WM_SOURCE_CONNECTED:
        if (m_pWndLayout)
            m_pWndLayout->UpdateLayout();
        LOGI(kMsgTag, "Conn source success,update layout!");
        break;

    case WM_START_FAILURE:
        ShowStartFailure();
        break;

    case WM_STUDENT_LIST: {
        std::unique_ptr<char[]> pIds(reinterpret_cast<char*>(wParam));
        if (m_pWndUserList && pIds)
            m_pWndUserList->ReconcileList(std::move(pIds), static_cast<int>(lParam));
        else
            LOGE(kMsgTag, "Add New User Failed!");
        break;
    }
    case WM_USER_JOINED: {
        std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
        if (m_pWndUserList && pId)
            m_pWndUserList->UserJoined(std::move(pId));
        else
            LOGE(kMsgTag, "Add New User Failed!");
        break;
    }
    case WM_USER_LEFT: {
        std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
        if (m_pWndUserList && pId)
            m_pWndUserList->DeleteUser(IdText(pId));
        else
            LOGE(kMsgTag, "Del User Failed!");
        break;
    }
    case WM_CHAT_RECEIVED: {
        std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
        std::unique_ptr<char16_t[]> pText(reinterpret_cast<char16_t*>(lParam));
        if (m_pWndTalk && pId && pText) {
            const Sender from = SenderOf(m_pWndUserList.get(), pId);
            m_pWndTalk->ShowChatMsg(from.szName, QString::fromUtf16(pText.get()), from.szUnlistedId);
            NoteTalkMessage();
        } else {
            LOGE(kMsgTag, "Send chat Failed!");
        }
        break;
    }
    case WM_EMOTICON_RECEIVED: {
        std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
        if (m_pWndTalk && pId && IsPositiveCount(lParam)) {
            const Sender from = SenderOf(m_pWndUserList.get(), pId);
            m_pWndTalk->ShowPhizMsg(from.szName, static_cast<int>(lParam), from.szUnlistedId);
            NoteTalkMessage();
        } else {
            LOGE(kMsgTag, "Send picture Failed!");
        }
        break;
    }
    case WM_PICTURE_RECEIVED: {
        std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
        std::unique_ptr<CoursePicture[]> pPicture(reinterpret_cast<CoursePicture*>(lParam));
        if (m_pWndTalk && pId && pPicture && pPicture[0].pData && pPicture[0].iLen > 0) {
            const QByteArray data(reinterpret_cast<const char*>(pPicture[0].pData), pPicture[0].iLen);
            const Sender from = SenderOf(m_pWndUserList.get(), pId);
            m_pWndTalk->ShowPicMsg(from.szName, data, from.szUnlistedId);
            NoteTalkMessage();
        } else {
            LOGE(kMsgTag, "Send picture Failed!");
        }
        break;
    }
    case WM_FLOWER_RECEIVED: {
        std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
        if (m_pWndTalk && pId && IsPositiveCount(lParam)) {
            const Sender from = SenderOf(m_pWndUserList.get(), pId);
            m_pWndTalk->ShowAsesMsg(from.szName, from.szUnlistedId);
            NoteTalkMessage();
        } else {
            LOGE(kMsgTag, "Send picture Failed!");
        }
        break;
    }
    case WM_LINK_STATE:
        OnLinkState(wParam, lParam);
        break;
    case WM_MUTE_ALL_CHANGED:
        if (m_pWndUserList)
            m_pWndUserList->InvalidTalk();
        break;
    default:
        break; // not ours: left alone
    }
    return 0;
}

void CLumadesk::SetFiguresSource(std::function<int(VideoFigures*)> source)
{
    if (m_pLinks)
        m_pLinks->SetFiguresSource(std::move(source));
}

void CLumadesk::OnLinkState(WPARAM wParam, LPARAM lParam)
{
    if (!m_pLinks || !m_pLinks->OnLinkState(wParam, lParam)) {
        LOGW(kMsgTag, "Link state %#llx for no known link", static_cast<unsigned long long>(wParam));
        return;
    }
    switch (LinkOf(wParam)) {
    case LinkId::Course:
        if (m_pWndTalk)
            m_pWndTalk->SetCourseLinkState(PhaseOf(wParam), AttemptOf(wParam));
        for (CWndBase* pPage :
             {static_cast<CWndBase*>(m_pWndUserList.get()), static_cast<CWndBase*>(m_pWndHomeWork.get())})
            if (pPage)
                pPage->SetCourseLinkDown(IsLinkDown(PhaseOf(wParam), AttemptOf(wParam)));
        break;
    case LinkId::Live:
        // The frozen-picture notice says whether the session is coming back.
        if (m_pWndDisplay && m_pWndDisplay->VideoWidget())
            m_pWndDisplay->VideoWidget()->SetLinkState(PhaseOf(wParam));
        // A source retried in the background: the panel shows it connected.
        if (m_pWndDisplay && PhaseOf(wParam) == LinkPhase::Up)
            m_pWndDisplay->OnLiveUp();
        break;
    case LinkId::RoomControl:
        // Not up: the layout is read again until it is, and the buttons come back.
        if (m_pWndLayout)
            m_pWndLayout->OnRoomControlState(PhaseOf(wParam));
        break;
    }
}

void CLumadesk::ShowStartFailure()
{
    if (!m_hWindow)
        return;
    if (m_startFailureBox) { // one notice, however many parts failed
        m_startFailureBox->raise();
        return;
    }
    auto* pBox = new QMessageBox(QMessageBox::Warning, tr("课堂互动不可用"),
                                 tr("课程服务器拒绝了本次登录，或成员、作业页面未能启动。\n"
                                                "讨论、成员和作业功能暂时无法使用；直播画面和教室控制不受影响。\n"
                                                "请关闭控制台后重新进入课堂，如仍失败请联系管理员。"),
                                 QMessageBox::Ok, m_hWindow.get());
    pBox->setWindowModality(Qt::NonModal);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    m_startFailureBox = pBox;
    pBox->show();
}

// ---- lesson record menu ---------------------------------------------------------------

void CLumadesk::ShowRecordMenu()
{
    if (!m_hWindow)
        return;
    if (m_pRecordMenu)
        m_pRecordMenu->close();
    auto* pMenu = new QMenu(m_hWindow.get());
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->addAction(tr("打开课堂记录"), this, [this] { OpenLessonReport(); });
    pMenu->addAction(tr("课堂记录文件夹"), this, [this] { OpenLessonFolder(); });
    m_pRecordMenu = pMenu;
    pMenu->popup(m_hBtnMenu->mapToGlobal(QPoint(0, m_hBtnMenu->height())));
}

void CLumadesk::OpenLessonReport()
{
    CLessonRecord* pRecord = CLessonRecord::Instance();
    if (pRecord->IsActive()) {
        // The lesson so far, rendered behind every event queued before this click. The
        // stop sequence waits for the writer thread, so the window outlives the call.
        pRecord->RenderNow([this](const QString& szPath) { m_toGui.Post([this, szPath] { OpenRecordPath(szPath); }); });
        return;
    }
    OpenRecordPath(NewestReport(LessonRecordRoot(GetSettings().LessonRecordDir)));
}

void CLumadesk::OpenLessonFolder()
{
    CLessonRecord* pRecord = CLessonRecord::Instance();
    OpenRecordPath(pRecord->IsActive() ? pRecord->Folder() : LessonRecordRoot(GetSettings().LessonRecordDir));
}

void CLumadesk::OpenRecordPath(const QString& szPath)
{
    if (!m_hWindow)
        return;
    if (!szPath.isEmpty() && QFileInfo::exists(szPath) && QDesktopServices::openUrl(QUrl::fromLocalFile(szPath)))
        return;
    auto* pBox = new QMessageBox(QMessageBox::Information, tr("课堂记录"),
                                 szPath.isEmpty() || !QFileInfo::exists(szPath)
                                     ? tr("还没有课堂记录。")
                                     : tr("无法打开 %1").arg(szPath),
                                 QMessageBox::Ok, m_hWindow.get());
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->open();
}

// ---- stop ---------------------------------------------------------------------------

void CLumadesk::OnCloseClick()
{
    if (!m_hWindow)
        return;
    if (m_bStopped || !GetSettings().ConfirmClose) {
        OnClose();
        return;
    }
    if (m_pCloseQuestion) {
        m_pCloseQuestion->raise();
        m_pCloseQuestion->activateWindow();
        return;
    }
    // Ending the lesson ends the broadcast for every student: one stray click must not.
    auto* pBox = new QMessageBox(QMessageBox::Question, tr("结束本节课？"), tr("结束本节课？"),
                                 QMessageBox::NoButton, m_hWindow.get());
    pBox->setInformativeText(tr("直播将对所有学生结束。"));
    QPushButton* pEnd = pBox->addButton(tr("结束"), QMessageBox::DestructiveRole);
    QPushButton* pCancel = pBox->addButton(tr("取消"), QMessageBox::RejectRole);
    // Enter answers 取消 wherever the focus is; only a click (or Space) on 结束 ends it.
    pEnd->setAutoDefault(false);
    pBox->setDefaultButton(pCancel);
    pBox->setEscapeButton(pCancel);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    // Wide enough that the sentence stays on one line (a CJK text wraps anywhere).
    if (auto* pGrid = qobject_cast<QGridLayout*>(pBox->layout()))
        pGrid->addItem(new QSpacerItem(320, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), pGrid->rowCount(), 0, 1,
                       pGrid->columnCount());
    connect(pBox, &QMessageBox::buttonClicked, this, [this, pEnd](QAbstractButton* pClicked) {
        if (pClicked == pEnd)
            QTimer::singleShot(0, this, [this] { OnClose(); }); // once the box has gone
    });
    m_pCloseQuestion = pBox;
    pBox->open();
    pCancel->setFocus();
}

int CLumadesk::OnClose()
{
    if (!m_hWindow)
        return 0;
    if (!m_bStopped) {
        m_bStopped = true;
        CClientManager::Instance()->StopClientManager();
        CDisplayManager::Instance()->StopLive();
        CDisplayManager::Instance()->StopRoomControl();
        if (m_pWndUserList)
            m_pWndUserList->CloseWnd();
        if (m_pWndHomeWork)
            m_pWndHomeWork->CloseWnd();
        if (m_pClockTimer)
            m_pClockTimer->stop();
        if (m_startFailureBox)
            m_startFailureBox->close();
        if (m_pCloseQuestion)
            m_pCloseQuestion->close(); // SIGTERM while the question was open
        if (m_pWndDisplay)
            m_pWndDisplay->CloseNotice();

        m_pRecordEnd = new CLessonRecordEnd(this);
        const int iWaitMs = m_iReportWaitMs;
        if (m_pRecordEnd->Start(iWaitMs, [this, iWaitMs](bool bFinished) {
                if (!bFinished)
                    LOGW("CLumadesk::OnClose", "The lesson report is not written after %d ms, closing without it",
                         iWaitMs);
                m_hWindow->CloseNow();
            })) {
            // Nothing more for the teacher to do here while the report is made.
            m_hWindow->setEnabled(false);
            return 0;
        }
    }
    if (!m_pRecordEnd || !m_pRecordEnd->Waiting())
        m_hWindow->CloseNow();
    return 0;
}

int CLumadesk::OnMinimize()
{
    if (m_hWindow)
        m_hWindow->showMinimized();
    return 0;
}
