#pragma once
// The console's only top-level window: the frame with its own title bar, the lesson's
// name and times, the lesson clock, the video area, the camera and layout panels and
// the three tabbed pages. It starts the course-server client, hands the window
// messages of the worker threads to the pages on the GUI thread, and runs the stop
// sequence of the whole console when it is closed.

#include <QButtonGroup>
#include <QFont>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/HandOver.h"
#include "platform/LinkState.h"
#include "platform/WindowMessage.h"
#include "ui/LessonClock.h"
#include "ui/kit/KitImage.h"

class QLabel;
class QWidget;
class CKitButton;
class CKitPicture;
class CKitWindow;
class CLinkIndicators;
class CVideoFullScreen;
class CWndDisplay;
class CWndFarCtrl;
class CWndHomeWork;
class CWndLayout;
class CWndTalk;
class CWndUserList;

class CLessonRecordEnd;

class CLumadesk : public QObject
{
    Q_OBJECT

public:
    static constexpr int kClockTimerId = 511;
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 800;
    // The smallest the window gets: everything still in place on a 1280 x 720 screen
    // with a panel of up to 80 pixels (device-independent pixels, as every size here).
    static constexpr int kMinWidth = 1080;
    static constexpr int kMinHeight = 640;

    // clock: the tick source of the lesson clock (tests move it by hand).
    explicit CLumadesk(const Clock& clock = SystemClock());
    ~CLumadesk() override;
    CLumadesk(const CLumadesk&) = delete;
    CLumadesk& operator=(const CLumadesk&) = delete;

    // 1 when the window exists (it is then shown), 0 when it could not be created.
    int Create();

    // The window message procedure, on the GUI thread; owns the parameters (see the
    // table in the source). Returns 0 for every message.
    int MsgProcFunc(unsigned message, WPARAM wParam, LPARAM lParam);
    // The clock timer; acts only for timer 511. Returns 0.
    int OnTimer(int nTimerId);
    // The stop sequence: course-server client, live session, member list page, homework
    // page, the lesson record's end, then the window closes. Also run by the system's
    // close command. The record's report is made on a thread of its own while the window
    // stays responsive; the window closes when it is written, or after the report wait
    // at the latest (logged). Returns 0.
    int OnClose();
    // How long the stop waits for the lesson report (ms).
    static constexpr int kReportWaitMs = 10000;
    void SetReportWait(int iWaitMs) { m_iReportWaitMs = iWaitMs; }
    // The close button and the system's close command: with ConfirmClose set, asks
    // first while the lesson runs ("结束本节课？", Enter keeps it running); else OnClose.
    void OnCloseClick();
    int OnMinimize();

    // The main window and the handle worker threads post to.
    QWidget* Window() const;
    WindowHandle Handle() const;

    CWndDisplay* DisplayPanel() const { return m_pWndDisplay.get(); }
    CWndLayout* LayoutPanel() const { return m_pWndLayout.get(); }
    CWndFarCtrl* FarCtrlPanel() const { return m_pWndFarCtrl.get(); }
    CWndTalk* TalkPage() const { return m_pWndTalk.get(); }
    CWndUserList* UserListPage() const { return m_pWndUserList.get(); }
    CWndHomeWork* HomeWorkPage() const { return m_pWndHomeWork.get(); }

    // Elements of the title bar and the tabs, for the tests of the frame.
    QLabel* ClockElement() const { return m_hClock; }
    // The time left to the stop time, right of the lamps (hidden when the stop time
    // cannot be read).
    QLabel* TimeLeftElement() const { return m_hTimeLeft; }
    // Chat, emoticons, pictures and flowers that came while another page was shown.
    int UnreadTalkCount() const { return m_nUnreadTalk; }
    QLabel* InfoLine(int i) const { return (i >= 0 && i < 3) ? m_hInfo[i] : nullptr; }
    CKitButton* TabButton(int i) const { return (i >= 0 && i < 3) ? m_hTab[i] : nullptr; }
    CKitButton* CloseButton() const { return m_hBtnClose; }
    CKitButton* MaxButton() const { return m_hBtnMax; }
    CKitButton* MinButton() const { return m_hBtnMin; }
    CKitButton* MenuButton() const { return m_hBtnMenu; }
    // The link lamps right of the clock.
    CLinkIndicators* LinkIndicators() const { return m_pLinks; }
    // Where the video lamp's tooltip reads its figures (the live session's by default).
    void SetFiguresSource(std::function<int(VideoFigures*)> source);
    // The full-screen video (F11, a double-click on the video; Esc returns).
    CVideoFullScreen* FullScreenVideo() const { return m_pFullScreen; }
    // The notice shown after WM_START_FAILURE, while it is open.
    QMessageBox* StartFailureNotice() const { return m_startFailureBox.data(); }
    // The close question, while it is open.
    QMessageBox* CloseQuestion() const { return m_pCloseQuestion.data(); }
    // The menu button's menu, while it is open.
    QMenu* RecordMenu() const { return m_pRecordMenu.data(); }

    // "%02d:%02d:%02d" of the elapsed milliseconds; the hours are not limited.
    static QString FormatClock(int64_t iElapsedMs);
    // Where the window starts on a screen with this available area: x 0, y 0, 1080 x 800
    // where that fits, else fitted into the area (never below the minimum size).
    static QRect StartGeometry(const QRect& rcAvailable);

    // prefix + text, cut to 63 characters without splitting a character.
    static QString FormatInfo(const QString& szPrefix, const char16_t* szText);

private:
    void CreateFrame();
    void CreateInfoLines();
    void CreateTabs();
    CKitButton* AddTab(int x, const QString& szCaption, const QString& szIcon);
    void CreatePages();
    void AdjustLayout();
    // How every element follows a resized window (the rectangles above are those at
    // 1080 x 800).
    void AnchorElements();
    // Tab in reading order, Ctrl+1 to Ctrl+3 for the pages.
    void CreateKeyboard();
    // Shows page i (0 talk, 1 members, 2 homework) with the focus in its main control.
    void SelectPage(int i);
    void ShowStartFailure();
    void StartTimeLeft();
    void ShowClock();
    // A student's message reached the talk page; counted while the page is hidden.
    void NoteTalkMessage();
    void ShowTalkCaption();
    void OnLinkState(WPARAM wParam, LPARAM lParam);

    // The title bar's menu button: the lesson record's report and folder.
    void ShowRecordMenu();
    void OpenLessonReport();
    void OpenLessonFolder();
    void OpenRecordPath(const QString& szPath);

    // Fields in the documented order.
    std::unique_ptr<CKitWindow> m_hWindow;
    // Loaded by Create: images (like widgets) exist only once the application does.
    struct FrameImages {
        CKitImage frame;
        CKitImage frameBorder;
        CKitImage tabs[3]; // normal, hover, pressed
    };
    std::unique_ptr<FrameImages> m_pImages;
    QLabel* m_hClock = nullptr;
    CLinkIndicators* m_pLinks = nullptr; // child of the window
    QLabel* m_hTitle = nullptr;
    CKitButton* m_hTab[3] = {}; // talk, members, homework
    QLabel* m_hInfo[3] = {};    // start time, stop time, course name
    int m_iClockWidth = 0;
    int m_iLogoWidth = 0;
    CKitButton* m_hBtnClose = nullptr;
    CKitButton* m_hBtnMax = nullptr;
    CKitButton* m_hBtnMin = nullptr;
    CKitButton* m_hBtnMenu = nullptr;
    CKitButton* m_hBtnIcon = nullptr;
    CKitPicture* m_hLogo = nullptr;
    std::unique_ptr<CWndDisplay> m_pWndDisplay;
    std::unique_ptr<CWndLayout> m_pWndLayout;
    std::unique_ptr<CWndFarCtrl> m_pWndFarCtrl;
    std::unique_ptr<CWndTalk> m_pWndTalk;
    std::unique_ptr<CWndUserList> m_pWndUserList;
    std::unique_ptr<CWndHomeWork> m_pWndHomeWork;
    int64_t m_iStartTick = 0;
    QString m_szClock;
    QLabel* m_hTimeLeft = nullptr;
    CVideoFullScreen* m_pFullScreen = nullptr; // child of the window
    CLessonTimeLeft m_timeLeft;
    int m_nUnreadTalk = 0;

    const Clock& m_clock;
    QFont m_font; // the window's font, size 14
    QButtonGroup* m_pTabGroup = nullptr; // child of the window
    QTimer* m_pClockTimer = nullptr;     // child of this object
    bool m_bStopped = false;             // the stop sequence has run
    bool m_bPageHadFocus = false;        // while the tabs change: the page going away held the focus
    CLessonRecordEnd* m_pRecordEnd = nullptr; // child of this object, from the stop on
    int m_iReportWaitMs = kReportWaitMs;
    QPointer<QMessageBox> m_startFailureBox;
    QPointer<QMessageBox> m_pCloseQuestion;
    QPointer<QMenu> m_pRecordMenu;
    // Work from the lesson record's writer thread (a report rendered on request).
    CHandOver m_toGui;
};
