#pragma once
// The layout panel in the lower left corner of the main window: one button per layout
// available for the room's stream count, the one in effect highlighted. The layout in
// effect is read from the room-control service after each data-source connection, and a
// click switches the layout there. Both requests run on the room-control worker and are
// repeated until done; the status line right of the title shows them pending and their
// result. While room control is not up the layout is read again, so that the buttons
// come back by themselves.

#include <QObject>
#include <QPointer>
#include <QRect>

#include "live/RoomControlQueue.h"
#include "platform/LinkState.h"
#include "ui/GuiInbox.h"

class QButtonGroup;
class QLabel;
class QWidget;
class CKitButton;
class CKitPicture;

class CWndLayout : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxButtons = 9;
    // Result of GetLayoutInfo when the layout in effect cannot be placed.
    static constexpr int kLayoutNotPlaced = 67;

    // Stores the main window and builds the panel.
    explicit CWndLayout(QWidget* hMainWnd);
    ~CWndLayout() override;
    CWndLayout(const CWndLayout&) = delete;
    CWndLayout& operator=(const CWndLayout&) = delete;

    // Called by the main window on WM_SOURCE_CONNECTED: asks the room-control service
    // for the layout in effect; the buttons are rebuilt when the answer comes. 0.
    int UpdateLayout();
    // Places the layout in effect (as read): 0, or 67 when it cannot be placed in the table.
    int GetLayoutInfo(int nCurrent);
    // Room control's link state (WM_LINK_STATE): while it is not up, the layout is read
    // again (once a data source has been connected).
    void OnRoomControlState(LinkPhase phase);
    // A layout query or switch waits for its answer or its repeat.
    bool QueryPending() const { return m_bQueryPending; }
    bool SwitchPending() const { return m_nPendingIndex >= 0; }
    QLabel* Status() const { return m_hStatus.data(); }
    // The stream count (1 to 3) of the table row that holds the layout ID, 0 for none.
    static int GetStreamCount(int nLayoutId);
    // The layout IDs of a stream count's row, in button order (empty for none).
    static QList<int> LayoutRow(int nStreamCount);
    // A layout button released: switches the room to its layout. Returns 0.
    int OnLayoutLButtonUp(QObject* hEle);

    CKitPicture* Panel() const { return m_hPanel.data(); }
    // The buttons of the row in effect (null past the row's end).
    CKitButton* LayoutButton(int i) const { return (i >= 0 && i < kMaxButtons) ? m_hLayoutBtn[i] : nullptr; }
    // The layout ID a button stands for, or 0.
    int ButtonLayoutId(int i) const;
    CKitButton* Placeholder() const { return m_hPlaceholder; }
    QRect ButtonRect(int i) const { return (i >= 0 && i < kMaxButtons) ? m_rcBtn[i] : QRect(); }
    int StreamCount() const { return m_nStrmCount; }
    int CurrentIndex() const { return m_nCurIndex; }

private:
    void Create();
    void CalcLayout();
    CKitButton* CreateLayoutButton(const QRect& rc, int nLayoutId);
    void RemoveButtons();
    int RowLength() const;
    // The worker's reports, on the GUI thread.
    void OnLayoutRead(const CRoomControlQueue::Report& report, int nLayout);
    void OnLayoutSwitched(int nIndex, int nGeneration, int nLayoutId, const CRoomControlQueue::Report& report);
    void ShowLayoutInEffect();

    // Fields in the documented order.
    QPointer<CKitPicture> m_hPanel; // child of the main window; every button is its child
    CKitButton* m_hLayoutBtn[kMaxButtons] = {};
    QWidget* m_hMainWnd = nullptr;
    QRect m_rcPanel{2, 550, 355, 228};
    QRect m_rcBtn[kMaxButtons];
    int m_nStrmCount = 0;
    int m_nCurIndex = 0;

    CKitButton* m_hPlaceholder = nullptr; // until the first successful update
    QButtonGroup* m_pGroup = nullptr;     // child of the panel: the layout buttons
    int m_nBtnStrmCount = 0;              // the row the buttons were made for
    int m_nGeneration = 0;                // counts the sets of buttons made
    bool m_bQueryPending = false;         // a 30006 waits for its answer
    bool m_bSourceKnown = false;          // UpdateLayout has been asked for
    int m_nPendingIndex = -1;             // the button whose switch waits, or -1
    QPointer<QLabel> m_hStatus;           // child of the panel
    CGuiInbox m_inbox;                    // the worker's reports
};
