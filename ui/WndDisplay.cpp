// The data-source panel.

#include "ui/WndDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include "base/Log.h"
#include "base/SocketHelper.h"
#include "live/DisplayManager.h"
#include "platform/Settings.h"
#include "platform/WindowMessage.h"
#include "ui/BusyCursor.h"
#include "ui/SourceIni.h"
#include "ui/VideoWidget.h"
#include "ui/VideoWidgetSound.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"
#include "ui/kit/SharedWidgets.h"

namespace {

constexpr uint32_t kLightText = 0xfff4e9;
constexpr uint32_t kButtonText = 0x080503;
// The address box takes 16 characters, but the longest dotted address has 15.
constexpr int kAddrBoxChars = 16;
constexpr int kAddrChars = 15;

QString ColorName(uint32_t colorRef)
{
    return KitColor(colorRef).name();
}

} // namespace

CWndDisplay::CWndDisplay() = default;

CWndDisplay::~CWndDisplay()
{
    // The controls are children of the video window and go with it.
    delete m_pNotice.data();
    delete m_hBtnChange.data();
    delete m_hBtnSound.data();
    delete m_hCaption.data();
    delete m_hVideoWnd.data();
}

QWidget* CWndDisplay::VideoWindow() const
{
    return m_hVideoWnd.data();
}

int CWndDisplay::Create(QWidget* hMainWnd)
{
    m_hMainWnd = hMainWnd;

    m_hVideoWnd = new CVideoWidget(hMainWnd);
    m_hVideoWnd->setGeometry(2, 130, 712, 418);
    m_hVideoWnd->show();
    m_rcVideo = RECT{0, 0, 712, 418};

    const QFont font = KitCreateFont(15, true, QStringLiteral("宋体"));
    m_hCaption = KitCreateStatic(2, 110, 712, 20, hMainWnd, QString(), font, kLightText);
    // An opaque black line above the picture: the caption belongs to the video area.
    m_hCaption->setAttribute(Qt::WA_TranslucentBackground, false);
    // Turning translucency on also set WA_NoSystemBackground, which turning it off
    // leaves set: without this the black fill is never painted.
    m_hCaption->setAttribute(Qt::WA_NoSystemBackground, false);
    m_hCaption->setAutoFillBackground(true);
    QPalette pal = m_hCaption->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_hCaption->setPalette(pal);
    m_hCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    KitSetPassThrough(m_hCaption);
    m_hCaption->show();

    // Beside the caption, on its black line; shown while a source is connected.
    m_hBtnChange = CreateTextButton(2 + 712 - 46, 111, 44, 18, hMainWnd, tr("更换"), kButtonText);
    m_hBtnChange->setFont(KitCreateFont(12));
    m_hBtnChange->setToolTip(tr("更换数据源"));
    m_hBtnChange->hide();
    connect(m_hBtnChange.data(), &QAbstractButton::clicked, this, [this] { OnChangeSource(); });

    // Left of it, always there: the classroom's sound plays whether or not the teacher
    // is switching sources.
    m_hBtnSound = new CSoundButton(hMainWnd);
    m_hBtnSound->setGeometry(2 + 712 - 46 - 26, 111, 24, 18);
    m_hBtnSound->show();

    CreateControls();
    ShowControls(false);
    LoadSources();
    LOGI("CWndDisplay::Create", "Create displya module!");
    return 0;
}

void CWndDisplay::CreateControls()
{
    QWidget* hParent = m_hVideoWnd.data();

    m_hAddrBox = new QComboBox(hParent);
    m_hAddrBox->setGeometry(292, 180, 128, 24);
    m_hAddrBox->setEditable(true);
    m_hAddrBox->setInsertPolicy(QComboBox::NoInsert);
    m_hAddrBox->setFrame(false);
    m_hAddrBox->lineEdit()->setMaxLength(kAddrBoxChars);
    m_hAddrBox->lineEdit()->setPlaceholderText(tr("请输入数据源地址!"));
    m_hAddrBox->lineEdit()->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_hAddrBox->setStyleSheet(QStringLiteral("QComboBox { border: none; padding-left: 3px; background: %1; color: #000000; }"
                                             "QComboBox::drop-down { border: none; width: 0px; }"
                                             "QComboBox::down-arrow { width: 0px; height: 0px; }")
                                  .arg(ColorName(kLightText)));
    // Enter in the box connects, as the button does (filtered: the box would hand the
    // key back to its edit, which then reports it a second time). The box holds the
    // focus and passes keys to its edit directly, past the edit's filters: both are
    // watched.
    m_hAddrBox->installEventFilter(this);
    m_hAddrBox->lineEdit()->installEventFilter(this);
    // Another address typed: the source being retried is given up.
    connect(m_hAddrBox->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& szText) {
        if (!m_szRetryAddr.isEmpty() && szText != m_szRetryAddr)
            CancelRetry();
    });
    m_hAddrBox->setAccessibleName(tr("数据源地址"));
    m_hAddrBox->lineEdit()->setAccessibleName(tr("数据源地址"));

    m_hBtnConnect = CreateTextButton(292, 228, 72, 28, hParent, tr("连 接"), kButtonText);
    connect(m_hBtnConnect, &QAbstractButton::clicked, this, [this] { OnConnect(); });

    m_hChkDefault = new QCheckBox(tr("设为默认"), hParent);
    m_hChkDefault->setGeometry(290, 206, 72, 20);
    // Small enough that the four characters fit beside the box in 72 pixels.
    m_hChkDefault->setFont(KitCreateFont(12));
    m_hChkDefault->setFocusPolicy(Qt::TabFocus);
    m_hChkDefault->setAttribute(Qt::WA_TranslucentBackground);
    m_hChkDefault->setAutoFillBackground(false);
    QPalette pal = m_hChkDefault->palette();
    pal.setColor(QPalette::WindowText, KitColor(kLightText));
    m_hChkDefault->setPalette(pal);
    m_hChkDefault->setChecked(true);
}

void CWndDisplay::ShowControls(bool bShow)
{
    m_hAddrBox->setVisible(bShow);
    m_hBtnConnect->setVisible(bShow);
    m_hChkDefault->setVisible(bShow);
}

void CWndDisplay::ShowDropDown()
{
    // The style's own drop-down button is 16 wide and draws its arrow; styling it
    // would lose the arrow.
    m_hAddrBox->setStyleSheet(QStringLiteral("QComboBox { border: none; padding-left: 3px; background: %1; color: #000000; }")
                                  .arg(ColorName(kLightText)));
}

bool CWndDisplay::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::KeyPress && m_hAddrBox && (pWatched == m_hAddrBox || pWatched == m_hAddrBox->lineEdit())) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            OnConnect();
            return true;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}

// ---- loading -------------------------------------------------------------------------

void CWndDisplay::ReadSourceIni()
{
    const CSourceIni ini;
    const QString szDefault = ini.DefaultAddr();
    if (!szDefault.isEmpty()) {
        m_bDefault = true;
        m_szCurAddr = szDefault;
        m_hAddrBox->addItem(szDefault);
        m_hAddrBox->setEditText(szDefault);
    }
    const QStringList addrs = ini.RememberedAddrs();
    for (const QString& szAddr : addrs)
        m_hAddrBox->addItem(szAddr);
    if (!addrs.isEmpty())
        ShowDropDown();
    // Adding the first item selects it; only the default is put into the box.
    if (!szDefault.isEmpty())
        m_hAddrBox->setEditText(szDefault);
    else
        m_hAddrBox->setCurrentIndex(-1);
}

void CWndDisplay::LoadSources()
{
    ReadSourceIni();
    if (!m_bDefault)
        ShowControls(true);
}

void CWndDisplay::ConnectDefault()
{
    if (!m_bDefault || m_bConnected || m_szCurAddr.isEmpty())
        return;
    if (ConnectSource(m_szCurAddr) != 0) {
        ShowError(tr("连接数据源失败,\n请检查数据源!"));
        ShowControls(true);
        NoteRetry(m_szCurAddr, false);
        return;
    }
    ShowConnected();
}

void CWndDisplay::NoteRetry(const QString& szAddr, bool bByHand)
{
    if (!GetSettings().Reconnect)
        return;
    m_szRetryAddr = szAddr;
    m_bRetryByHand = bByHand;
    m_bRetryDefault = m_hChkDefault->isChecked();
}

void CWndDisplay::CancelRetry()
{
    if (m_szRetryAddr.isEmpty())
        return;
    LOGI("CWndDisplay::CancelRetry", "Stop retrying source %s", m_szRetryAddr.toUtf8().constData());
    m_szRetryAddr.clear();
    // The failed session's retries, media sockets and player end here: nothing of it
    // starts later.
    if (CDisplayManager* pDm = CDisplayManager::Instance())
        pDm->StopLive();
}

void CWndDisplay::OnLiveUp()
{
    if (m_bConnected || m_szRetryAddr.isEmpty())
        return;
    CDisplayManager* pDm = CDisplayManager::Instance();
    if (!pDm || !pDm->IsLiveOn(m_szRetryAddr.toUtf8().constData()))
        return;
    LOGI("CWndDisplay::OnLiveUp", "Source %s connected on a later attempt", m_szRetryAddr.toUtf8().constData());
    m_szCurAddr = m_szRetryAddr;
    m_szRetryAddr.clear();
    CloseNotice();
    ShowControls(false);
    ShowConnected();
    if (m_bRetryByHand) {
        m_bDefault = m_bRetryDefault;
        SaveSource();
    }
    // The layout panel follows, as after a connect that worked at once.
    PostConnected();
}

void CWndDisplay::OnChangeSource()
{
    const bool bShow = !m_hAddrBox->isVisible();
    if (!bShow)
        CancelRetry();
    ShowControls(bShow);
    m_hBtnChange->setText(bShow ? tr("取消") : tr("更换"));
    if (bShow) {
        m_hAddrBox->setEditText(QString());
        m_hAddrBox->lineEdit()->setFocus();
    }
}

// ---- connecting ----------------------------------------------------------------------

int CWndDisplay::OnConnect()
{
    const QString szText = m_hAddrBox->currentText();
    // A longer text is no address; cutting it to 15 characters could turn it into a
    // different, valid one ("10.0.0.1000" would reach 10.0.0.100).
    const QByteArray utf8 = szText.toUtf8();
    if (szText.size() > kAddrChars || stCheckIpAddr(utf8.constData()) != ST_OK) {
        ShowError(tr("数据源地址格式不正确,\n请重新输入!"));
        return 0;
    }
    // One session at a time: the old one is taken down first, as the stop does (a
    // source being retried too: StartPlay ends it).
    if (m_bConnected)
        StopSession();
    m_szRetryAddr.clear();
    if (ConnectSource(szText) != 0) {
        ShowError(tr("连接数据源失败,\n请检查数据源!"));
        NoteRetry(szText, true);
        return 0;
    }
    m_szCurAddr = szText;
    ShowControls(false);
    ShowConnected();
    m_bDefault = m_hChkDefault->isChecked();
    SaveSource();
    return 0;
}

int CWndDisplay::ConnectSource(const QString& szAddr)
{
    CDisplayManager* pDm = CDisplayManager::Instance();
    if (!pDm)
        return kNotConnected;
    pDm->SetShowRect(0, m_hVideoWnd.data(), m_rcVideo);
    int nRet = kNotConnected;
    {
        // StartPlay logs in to the live server before it returns; the window does not
        // respond meanwhile.
        CBusyCursor busy;
        nRet = pDm->StartPlay(szAddr.toUtf8().constData()) ? 0 : kNotConnected;
    }
    PostConnected();
    return nRet;
}

void CWndDisplay::StopSession()
{
    CDisplayManager* pDm = CDisplayManager::Instance();
    LOGI("CWndDisplay::StopSession", "Leave source %s for another", m_szCurAddr.toUtf8().constData());
    // The stop switches pushing off on the host it was switched on for; the next
    // source's session gets it on.
    if (pDm)
        pDm->StopLive();
    m_bConnected = false;
    m_hCaption->setText(QString());
    m_hBtnChange->hide();
}

void CWndDisplay::PostConnected()
{
    PostWindowMessage(KitWindowHandle(m_hMainWnd), WM_SOURCE_CONNECTED, 0, 0);
}

void CWndDisplay::ShowConnected()
{
    m_bConnected = true;
    m_hCaption->setText(tr("数据源地址: %1").arg(m_szCurAddr));
    m_hBtnChange->setText(tr("更换"));
    m_hBtnChange->show();
    m_hBtnChange->raise();
}

void CWndDisplay::SaveSource()
{
    CSourceIni ini;
    const bool bSaved = m_bDefault ? ini.SaveDefault(m_szCurAddr) : ini.AppendAddr(m_szCurAddr);
    if (!bSaved)
        LOGW("CWndDisplay::SaveSource", "Save source %s to %s failed", m_szCurAddr.toUtf8().constData(),
             ini.Path().toUtf8().constData());
}

// Over the console and owned by it, without a nested loop: the close command and the
// close button still reach the window while it is open.
void CWndDisplay::ShowError(const QString& szText)
{
    LOGW("CWndDisplay::ShowError", "%s",
         QString(szText).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
    if (m_pNotice) {
        m_pNotice->setText(szText);
        m_pNotice->raise();
        return;
    }
    auto* pBox =
        new QMessageBox(QMessageBox::Critical, tr("错误"), szText, QMessageBox::Ok, m_hMainWnd);
    pBox->setWindowModality(Qt::NonModal);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    m_pNotice = pBox;
    pBox->show();
}

void CWndDisplay::CloseNotice()
{
    if (m_pNotice)
        m_pNotice->close();
}
