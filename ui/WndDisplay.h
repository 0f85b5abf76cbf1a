#pragma once
// The data-source panel: the video area with its caption, and while no source is
// connected the address box, the connect button and the default check box. Addresses
// that worked are remembered in Source.ini; a saved default connects at start, once
// the window is shown. "更换" beside the caption brings the controls back to switch to
// another source without a restart.

#include <QObject>
#include <QPointer>
#include <QString>

#include "player/SmartPlayer.h"
#include "ui/VideoWidget.h"
#include "ui/VideoWidgetSound.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QWidget;
class CKitButton;

class CWndDisplay : public QObject
{
    Q_OBJECT

public:
    // Result of ConnectSource when play did not start.
    static constexpr int kNotConnected = 68;

    CWndDisplay();
    ~CWndDisplay() override;
    CWndDisplay(const CWndDisplay&) = delete;
    CWndDisplay& operator=(const CWndDisplay&) = delete;

    // Builds the panel in the main window and reads the saved sources. Posts
    // WM_SOURCE_CONNECTED to the main window after each connect attempt.
    int Create(QWidget* hMainWnd);
    // Connects to the saved default source, if there is one; the main window calls it
    // once it is shown, so that a failure's message box stands over it.
    void ConnectDefault();
    // "更换": shows the controls again (or hides them when they are shown over a
    // connected source).
    void OnChangeSource();
    // Closes the connect-failure message box, if one is open (the stop sequence).
    void CloseNotice();
    // The live session came up (WM_LINK_STATE): a source whose connect failed and was
    // retried in the background is now connected, as if the first attempt had worked.
    void OnLiveUp();

    // The connect button released: checks the typed address, connects, remembers it.
    int OnConnect();
    // Hands the video window to the live session and starts play: 0, or 68 when play
    // did not start. Posts WM_SOURCE_CONNECTED in either case. Blocks while the live
    // server is contacted, with the busy cursor shown.
    int ConnectSource(const QString& szAddr);

    QWidget* VideoWindow() const;
    CVideoWidget* VideoWidget() const { return m_hVideoWnd.data(); }
    QLabel* Caption() const { return m_hCaption.data(); }
    QComboBox* AddressBox() const { return m_hAddrBox; }
    QCheckBox* DefaultCheck() const { return m_hChkDefault; }
    CKitButton* ConnectButton() const { return m_hBtnConnect; }
    CKitButton* ChangeButton() const { return m_hBtnChange.data(); }
    CSoundButton* SoundButton() const { return m_hBtnSound.data(); }
    QMessageBox* ErrorNotice() const { return m_pNotice.data(); }
    // A session is up (the caption shows its address).
    bool IsConnected() const { return m_bConnected; }
    const QString& CurrentAddr() const { return m_szCurAddr; }
    bool IsDefault() const { return m_bDefault; }

protected:
    // Enter in the address box.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void CreateControls();
    void ShowControls(bool bShow);
    void LoadSources();
    void ReadSourceIni();
    void SaveSource();
    void ShowConnected();
    void ShowError(const QString& szText);
    void ShowDropDown();
    void PostConnected();
    void StopSession();
    // The connect to szAddr failed: with Reconnect on the session retries it in the
    // background until the teacher moves on (bByHand: typed, not the saved default).
    void NoteRetry(const QString& szAddr, bool bByHand);
    // The teacher has moved on from a source being retried: the retries end at once.
    void CancelRetry();

    // Fields in the documented order.
    QPointer<QLabel> m_hCaption;        // child of the main window
    QComboBox* m_hAddrBox = nullptr;    // child of the video window
    QCheckBox* m_hChkDefault = nullptr; // child of the video window
    CKitButton* m_hBtnConnect = nullptr; // child of the video window
    QPointer<CVideoWidget> m_hVideoWnd; // child of the main window
    QWidget* m_hMainWnd = nullptr;
    RECT m_rcVideo{0, 0, 712, 418};
    bool m_bDefault = false;
    QString m_szCurAddr;
    QPointer<CKitButton> m_hBtnChange; // child of the main window, beside the caption
    QPointer<QMessageBox> m_pNotice;   // the connect-failure box while it is open
    QPointer<CSoundButton> m_hBtnSound; // child of the main window, left of "更换"
    bool m_bConnected = false;
    // The source whose failed connect is being retried in the background, else empty;
    // and whether the teacher typed it (its success is then saved as a typed one is).
    QString m_szRetryAddr;
    bool m_bRetryByHand = false;
    bool m_bRetryDefault = false; // the check box's state at that connect
};
