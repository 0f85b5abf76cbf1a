#pragma once
// The camera control panel next to the layout panel: the direction pad moves the
// classroom camera while a button is held, three radio buttons choose the speed, and
// preset "1" with its check box recalls or stores the camera position. Every action is
// one camera command of the room-control service, sent on the room-control worker: the
// panel's status line shows it pending, then its result. A move is never repeated; its
// stop and a preset recall are, until done or replaced by the next command.

#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>

#include "live/RoomControlQueue.h"
#include "ui/GuiInbox.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;
class QWidget;
class CKitButton;
class CKitPicture;

class CWndFarCtrl : public QObject
{
    Q_OBJECT

public:
    enum Direction { Up = 0, Down, Left, Right, Plus, Minus, DirectionCount };

    // Stores the main window and builds the panel.
    explicit CWndFarCtrl(QWidget* hMainWnd);
    ~CWndFarCtrl() override;
    CWndFarCtrl(const CWndFarCtrl&) = delete;
    CWndFarCtrl& operator=(const CWndFarCtrl&) = delete;

    // Camera commands (TiltType) of a direction button; the release code is the press
    // code + 14.
    static int PressCode(int nDirection);
    static int ReleaseCode(int nDirection) { return PressCode(nDirection) + 14; }
    static constexpr int kGotoPreset = 10;
    static constexpr int kSetPreset = 11;
    static constexpr int kSpeeds[3] = {1, 5, 10};

    // Handlers; each returns 0.
    int OnPresetClick(QObject* hEle);
    int OnRadioClick(QObject* hEle);
    int OnPresetLButtonUp(QObject* hEle);
    int OnFarCtrlLButtonDown(QObject* hEle);
    int OnFarCtrlLButtonUp(QObject* hEle);

    CKitPicture* Panel() const { return m_hPanel.data(); }
    QCheckBox* PresetCheck() const { return m_hChkPreset; }
    CKitButton* PresetButton(int k) const { return (k >= 0 && k < 4) ? m_hBtnPreset[k] : nullptr; }
    CKitButton* DirectionButton(int k) const { return (k >= 0 && k < DirectionCount) ? m_hBtnDir[k] : nullptr; }
    QRadioButton* SpeedButton(int k) const { return (k >= 0 && k < 3) ? m_hBtnSpeed[k] : nullptr; }
    bool PresetMode() const { return m_bPresetMode != 0; }
    int Speed() const { return m_nSpeed; }
    int Stream() const { return m_nStream; }
    // The status line: the last command pending, done, being repeated or failed.
    QLabel* Status() const { return m_hStatus.data(); }

protected:
    // The direction buttons' left button down and up (with the mouse grabbed between).
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Create();
    void CalcLayout();
    void CreateElements();
    int DirectionIndex(const QObject* hEle) const;
    void Send(int nTiltType, int nSpeed, bool bRepeat);
    void ShowResult(const CRoomControlQueue::Report& report);

    // Fields in the documented order.
    QPointer<CKitPicture> m_hPanel; // child of the main window; every element is its child
    QCheckBox* m_hChkPreset = nullptr;
    CKitButton* m_hBtnPreset[4] = {};
    CKitButton* m_hBtnDir[DirectionCount] = {};
    QRadioButton* m_hBtnSpeed[3] = {};
    QWidget* m_hMainWnd = nullptr;
    uint8_t m_bPresetMode = 0;
    // Starts at the speed of "低", the radio button shown checked.
    int m_nSpeed = kSpeeds[0];
    int m_nStream = 0;
    QRect m_rcPanel;
    QRect m_rcPresetCheck;
    QRect m_rcPreset[4];
    QRect m_rcDir[DirectionCount];
    QRect m_rcSpeed[3];

    QButtonGroup* m_pSpeedGroup = nullptr; // child of the panel
    QPointer<QLabel> m_hStatus;            // child of the panel
    CGuiInbox m_inbox;                     // the worker's reports
};
