// The camera control panel.

#include "ui/WndFarCtrl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QWidget>

#include "base/Log.h"
#include "live/DisplayManager.h"
#include "ui/RoomControlStatus.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

constexpr uint32_t kDarkText = 0x0C0A0F;
constexpr uint32_t kPresetText = 0xF4F4F4;

// One pad button's fixed data. The name stays an untranslated literal in the constexpr table;
// CreateElements passes it through tr() when the button is built.
struct DirectionSpec {
    // Sent when the button goes down; ReleaseCode derives the stop from it. Up, for example,
    // starts with 2 and stops with 16, and Plus starts with 8 and stops with 22.
    int nPressCode;
    const char* szIcon;
    const char* szName; // translated when shown
};

// In the order of CWndFarCtrl::Direction.
constexpr DirectionSpec kDirections[CWndFarCtrl::DirectionCount] = {
    {2, "image/layout/up.png", QT_TRANSLATE_NOOP("CWndFarCtrl", "向上")},
    {3, "image/layout/down.png", QT_TRANSLATE_NOOP("CWndFarCtrl", "向下")},
    {0, "image/layout/left.png", QT_TRANSLATE_NOOP("CWndFarCtrl", "向左")},
    {1, "image/layout/right.png", QT_TRANSLATE_NOOP("CWndFarCtrl", "向右")},
    {8, "image/layout/add.png", QT_TRANSLATE_NOOP("CWndFarCtrl", "放大")},
    {9, "image/layout/dec.png", QT_TRANSLATE_NOOP("CWndFarCtrl", "缩小")},
};

// Gives the check box and the radio buttons one look, and stores pOwner as the button's user data.
void SetTextLook(QAbstractButton* pButton, QObject* pOwner)
{
    // Tab reaches them; a click leaves the focus where it was.
    pButton->setFocusPolicy(Qt::TabFocus);
    KitSetUserData(pButton, pOwner);
    pButton->setAttribute(Qt::WA_TranslucentBackground);
    pButton->setAutoFillBackground(false);
    // A copy of the button's own palette is changed, so the other roles keep their colors. Both
    // text roles are set, so the color holds whichever of the two the style draws the label with.
    QPalette pal = pButton->palette();
    pal.setColor(QPalette::WindowText, KitColor(kDarkText));
    pal.setColor(QPalette::ButtonText, KitColor(kDarkText));
    pButton->setPalette(pal);
}

} // namespace

CWndFarCtrl::CWndFarCtrl(QWidget* hMainWnd)
    : m_hMainWnd(hMainWnd)
{
    // m_hMainWnd must already be set, because Create makes the panel its child.
    Create();
}

CWndFarCtrl::~CWndFarCtrl()
{
    // The main window owns the panel too. If it went first, the QPointer is null and this delete
    // does nothing; otherwise the delete takes the buttons, the speed group and the status line
    // along.
    delete m_hPanel.data();
}

int CWndFarCtrl::PressCode(int nDirection)
{
    // An index out of range gives -1. ReleaseCode adds 14 to whatever comes back, so the handlers
    // check the index from DirectionIndex before they ask for a code.
    return (nDirection >= 0 && nDirection < DirectionCount) ? kDirections[nDirection].nPressCode : -1;
}

void CWndFarCtrl::Create()
{
    m_rcPanel = QRect(359, 550, 355, 228);
    m_hPanel = new CKitPicture(m_hMainWnd);
    m_hPanel->setGeometry(m_rcPanel);
    m_hPanel->SetImage(CKitImage::Adaptive(QStringLiteral("image/background/background.png"), 5, 42, 10, 60));
    m_hPanel->SetTransparent(true);

    KitCreateStatic(4, 8, 120, 24, m_hPanel, tr("远遥控制:"), KitCreateFont(16, true, QStringLiteral("仿宋")),
                    kDarkText);

    // CreateElements only reads the rectangles set here, so the layout has to come first.
    CalcLayout();
    CreateElements();
    m_hStatus = CreateRoomControlStatus(m_hPanel);
    // Shown last, so that the panel appears with its children already in place.
    m_hPanel->show();
    LOGI("CWndFarCtrl::Create", "Create farctrl modual!");
}

// All rectangles are relative to the panel, not to the main window. The preset buttons start at x
// = 20, 62, 104 and 146, which leaves 10 pixels between them.
void CWndFarCtrl::CalcLayout()
{
    m_rcPresetCheck = QRect(20, 56, 120, 20);
    for (int k = 0; k < 4; ++k)
        m_rcPreset[k] = QRect(20 + 42 * k, 84, 32, 32);
    for (int k = 0; k < 3; ++k)
        m_rcSpeed[k] = QRect(20 + 48 * k, 108, 48, 32);

    // The pad hangs off the right edge of the last preset button.
    const int xRight = m_rcPreset[3].x() + m_rcPreset[3].width(); // 178
    // The pad is laid out as a cross around the preset row's height of 84: Up lands at (242, 46),
    // Down at (242, 122), Left at (200, 84) and Right at (284, 84). Moving the fourth preset
    // button moves the whole pad.
    const int yPreset = m_rcPreset[0].y();
    m_rcDir[Up] = QRect(xRight + 64, yPreset - 38, 32, 32);
    m_rcDir[Down] = QRect(xRight + 64, m_rcDir[Up].y() + 76, 32, 32);
    m_rcDir[Left] = QRect(xRight + 22, yPreset, 32, 32);
    m_rcDir[Right] = QRect(m_rcDir[Up].x() + m_rcDir[Up].width() + 10, yPreset, 32, 32);
    // The two zoom buttons are half as high and share the middle of the cross: Plus covers y 82 to
    // 98 and Minus 102 to 118, 4 pixels clear of Up and Down.
    m_rcDir[Plus] = QRect(xRight + 64, m_rcDir[Up].y() + m_rcDir[Up].height() + 4, 32, 16);
    m_rcDir[Minus] = QRect(xRight + 64, m_rcDir[Plus].y() + 20, 32, 16);
}

// Every widget made here is a child of the panel, which deletes it; the member pointers are plain
// and own nothing.
void CWndFarCtrl::CreateElements()
{
    m_hChkPreset = new QCheckBox(tr("设置预置位"), m_hPanel);
    m_hChkPreset->setGeometry(m_rcPresetCheck);
    SetTextLook(m_hChkPreset, this);
    connect(m_hChkPreset, &QAbstractButton::clicked, this, [this] { OnPresetClick(m_hChkPreset); });

    m_pSpeedGroup = new QButtonGroup(m_hPanel);
    m_pSpeedGroup->setExclusive(true);
    const QString speedTexts[3] = {tr("低"), tr("中"), tr("高")};
    for (int k = 0; k < 3; ++k) {
        auto* pRadio = new QRadioButton(speedTexts[k], m_hPanel);
        pRadio->setGeometry(m_rcSpeed[k]);
        SetTextLook(pRadio, this);
        // The id equals the button's index, which is also its index in kSpeeds.
        m_pSpeedGroup->addButton(pRadio, k);
        connect(pRadio, &QAbstractButton::clicked, this, [this, pRadio] { OnRadioClick(pRadio); });
        m_hBtnSpeed[k] = pRadio;
    }
    // setChecked emits no clicked signal, so OnRadioClick does not run here. The check mark agrees
    // with m_nSpeed only because that field also starts at kSpeeds[0].
    m_hBtnSpeed[0]->setChecked(true);

    const QFont presetFont = KitCreateFont(16);
    // The array index is cast to CKitButton::State below, so the order of the images must follow
    // the values of that enum.
    const CKitImage presetImages[3] = {CKitImage::Whole(QStringLiteral("image/layout/pre_leave.png")),
                                       CKitImage::Whole(QStringLiteral("image/layout/pre_stay.png")),
                                       CKitImage::Whole(QStringLiteral("image/layout/pre_down.png"))};
    for (int k = 0; k < 4; ++k) {
        auto* pButton = new CKitButton(m_hPanel, QString::number(k + 1));
        pButton->setGeometry(m_rcPreset[k]);
        pButton->setFont(presetFont);
        pButton->SetTextColor(kPresetText);
        pButton->SetTransparent(true);
        for (int s = 0; s < 3; ++s)
            pButton->SetStateImage(static_cast<CKitButton::State>(s), presetImages[s]);
        pButton->setAccessibleName(tr("预置位 %1").arg(k + 1));
        KitSetUserData(pButton, this);
        connect(pButton, &QAbstractButton::clicked, this, [this, pButton] { OnPresetLButtonUp(pButton); });
        m_hBtnPreset[k] = pButton;
    }

    const CKitImage padImages[3] = {CKitImage::Whole(QStringLiteral("image/layout/leave.png")),
                                    CKitImage::Whole(QStringLiteral("image/layout/stay.png")),
                                    CKitImage::Whole(QStringLiteral("image/layout/pushed.png"))};
    // The same k picks the rectangle, the table row and the button, so all three must keep the
    // order of Direction.
    for (int k = 0; k < DirectionCount; ++k) {
        auto* pButton = new CKitButton(m_hPanel);
        pButton->setGeometry(m_rcDir[k]);
        pButton->SetTransparent(true);
        pButton->SetIconPixmap(KitLoadImageForScreen(QString::fromLatin1(kDirections[k].szIcon)));
        // The lookup works because the table marks the names with this class's own translation
        // context.
        const QString szName = tr(kDirections[k].szName);
        pButton->setToolTip(tr("%1（按住鼠标或空格键）").arg(szName));
        pButton->setAccessibleName(szName);
        for (int s = 0; s < 3; ++s)
            pButton->SetStateImage(static_cast<CKitButton::State>(s), padImages[s]);
        KitSetUserData(pButton, this);
        // Raw press and release rather than the button's signals: a drag off the button
        // and back must neither stop nor restart the move.
        pButton->installEventFilter(this);
        // DirectionIndex recognizes a pad button by its entry in this array.
        m_hBtnDir[k] = pButton;
    }
}

bool CWndFarCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    const QEvent::Type type = pEvent->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) && DirectionIndex(pWatched) >= 0
        && static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
        if (type == QEvent::MouseButtonPress)
            OnFarCtrlLButtonDown(pWatched);
        else
            OnFarCtrlLButtonUp(pWatched);
    }
    // Space held on a focused pad button moves as the held mouse button does.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && DirectionIndex(pWatched) >= 0) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // A held key produces repeated press and release events. Skipping those leaves one start
        // and one stop for each time Space is held.
        if (pKey->key() == Qt::Key_Space && !pKey->isAutoRepeat()) {
            if (type == QEvent::KeyPress)
                OnFarCtrlLButtonDown(pWatched);
            else
                OnFarCtrlLButtonUp(pWatched);
        }
    }
    return QObject::eventFilter(pWatched, pEvent); // the button still draws its states
}

// Finds a pad button by its address, and so doubles as the test for whether an object belongs to
// the pad. Null gives -1 even while the array still holds null entries.
int CWndFarCtrl::DirectionIndex(const QObject* hEle) const
{
    for (int k = 0; k < DirectionCount; ++k)
        if (hEle && m_hBtnDir[k] == hEle)
            return k;
    return -1;
}

// The common path of moves, stops and preset commands. The pending text is set before the command
// is queued, so the report that ShowResult receives later replaces it and not the other way round.
void CWndFarCtrl::Send(int nTiltType, int nSpeed, bool bRepeat)
{
    ShowRoomControlPending(m_hStatus);
    CDisplayManager::Instance()->QueueFarCtrl(
        nTiltType, m_nStream, nSpeed, bRepeat,
        m_inbox.To<CRoomControlQueue::Report>([this](const CRoomControlQueue::Report& r) { ShowResult(r); }));
}

void CWndFarCtrl::ShowResult(const CRoomControlQueue::Report& report)
{
    ShowRoomControlReport(m_hStatus, report);
}

// ---- handlers ------------------------------------------------------------------------

int CWndFarCtrl::OnPresetClick(QObject* hEle)
{
    if (hEle != m_hChkPreset)
        return 0;
    if (m_hChkPreset->isChecked()) {
        LOGI("CWndFarCtrl::OnPresetClick", "Select for set preset!");
        // Only the mode changes here; no command goes out until preset button 1 is clicked.
        m_bPresetMode = 1;
    } else {
        LOGI("CWndFarCtrl::OnPresetClick", "Cancle select for set preset!");
        m_bPresetMode = 0;
    }
    return 0;
}

int CWndFarCtrl::OnRadioClick(QObject* hEle)
{
    for (int k = 0; k < 3; ++k) {
        if (m_hBtnSpeed[k] == hEle) {
            // Low, middle and high give 1, 5 and 10. The value is used by the next command: a move
            // already under way is not sent again, but its stop carries the new speed.
            m_nSpeed = kSpeeds[k];
            LOGI("CWndFarCtrl::OnRadioClick", "Set farctrl speed: %d", m_nSpeed);
        }
    }
    return 0;
}

int CWndFarCtrl::OnPresetLButtonUp(QObject* hEle)
{
    // The camera command has no preset number: only "1" does anything.
    if (hEle != m_hBtnPreset[0])
        return 0;
    // Both commands go out with speed 0. They differ in the repeat flag: storing is tried once,
    // while a recall may be repeated, since it asks for the same position each time.
    if (m_bPresetMode) {
        LOGI("CWndFarCtrl::OnPresetLButtonUp", "Set preset(%d)", 1);
        Send(kSetPreset, 0, false);
    } else {
        LOGI("CWndFarCtrl::OnPresetLButtonUp", "goto preset(%d)", 1);
        Send(kGotoPreset, 0, true);
    }
    return 0;
}

int CWndFarCtrl::OnFarCtrlLButtonDown(QObject* hEle)
{
    const int k = DirectionIndex(hEle);
    if (k < 0)
        return 0;
    // Every release now reaches this button, wherever the pointer is: each move that
    // starts also stops.
    m_hBtnDir[k]->grabMouse();
    // Plus at middle speed, for example, sends code 8 with speed 5.
    const int nCode = PressCode(k);
    Send(nCode, m_nSpeed, false); // a move repeated late would move the camera past its stop
    LOGI("CWndFarCtrl::OnFarCtrlLButtonDown", "Start FarCtrl for %d, speed: %d,stream: %d", nCode, m_nSpeed, m_nStream);
    return 0;
}

int CWndFarCtrl::OnFarCtrlLButtonUp(QObject* hEle)
{
    // Comes before the index check, so the mouse is set free even when hEle is no pad button.
    // Otherwise the grabbing button would go on receiving all mouse input.
    if (QWidget* pGrabber = QWidget::mouseGrabber())
        pGrabber->releaseMouse();
    const int k = DirectionIndex(hEle);
    if (k < 0)
        return 0;
    const int nCode = ReleaseCode(k);
    // Repeating is wanted here, unlike at the start: a stop that got lost would leave the camera
    // moving.
    Send(nCode, m_nSpeed, true);
    LOGI("CWndFarCtrl::OnFarCtrlLButtonUp", "Stop FarCtrl for %d, speed: %d,stream: %d", nCode, m_nSpeed, m_nStream);
    return 0;
}
