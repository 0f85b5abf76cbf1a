#pragma once
// The homework page, the third tab: the lesson's questions as a tree, assignment,
// details and answer statistics. Web-service requests run on the page's inquiry thread,
// fed through the page base's queue; the thread hands every result to the GUI thread,
// which alone changes the tree.

#include <QIcon>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/HomeWorkLines.h"
#include "platform/Clock.h"
#include "ui/HomeWorkReply.h"
#include "ui/HomeWorkRetry.h"
#include "ui/WndBase.h"

class QMenu;
class QMessageBox;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class CKitButton;

class CWndHomeWork : public CWndBase
{
    Q_OBJECT

public:
    // Item data roles of the tree lines.
    enum Role {
        RecordRole = 0x0101,     // quintptr: the question's HomeWorkItem, 0 on the statistics line
        ImageIndexRole = 0x0102, // int: index of the image list, -1 for none
    };
    enum MenuItem { MenuAssign = 1, MenuDetail = 2, MenuResult = 3 };

    // iQueueWaitMs: the longest wait of the inquiry thread on an empty queue; clock:
    // the time of the repeats of what could not be fetched.
    explicit CWndHomeWork(int iQueueWaitMs = 1000, const Clock& clock = SystemClock());
    ~CWndHomeWork() override;

    // Creates the page at 716, 110, 360, 688 (hidden), starts the inquiry thread and
    // asks for the question list; posts WM_START_FAILURE when the thread cannot start. 0.
    int CreateWnd(QWidget* hMainWnd);
    // Stops the inquiry thread and removes the questions with their records.
    void CloseWnd();

    void CreateElements() override;
    void CalcLayout() override;

    // The member list page's member count (teacher included), written by the main
    // window once a second.
    void SetMemberCount(int nCount) { m_nMemberCount.store(nCount); }
    int MemberCount() const { return m_nMemberCount.load(); }

    // Queueing (GUI thread): 20002, 20004 and 20003 for the inquiry thread.
    void RequestHomeWorkList();
    void RequestHomeWorkInfo(HomeWorkItem* pRecord);
    void RequestHomeWorkResult(HomeWorkItem* pRecord);

    // Assigns the question to the students through the course server and keeps the
    // number of students (the member count without the teacher) for the statistics. 0,
    // 75 when it was assigned before, 78 while the course-server link is down (nothing
    // is sent then).
    int FixUpHomeWork(HomeWorkItem* pRecord);

    // Event handlers (GUI thread).
    // The tree's context menu at a point of its viewport.
    void ShowContextMenu(const QPoint& pt);
    // A context-menu item: 1 assign, 2 fetch the details, 3 fetch the results.
    void OnMenuSelect(int nItemId);
    // The assign button: the selected line's question, or a message box without one. 0.
    int OnWndLButtonUp();
    // A tree line opened (double click, Enter): fetches the details of a collapsed
    // question whose details have not been fetched.
    void OnTreeItemActivate(QTreeWidgetItem* pItem);

    // For the page's own tests and diagnostics.
    QTreeWidget* Tree() const;
    CKitButton* AssignButton() const;
    QMenu* ContextMenu() const;
    // The message box of the assign button (no question chosen, link down) while open.
    QMessageBox* Notice() const;
    static HomeWorkItem* RecordOf(const QTreeWidgetItem* pItem);
    // The line that says a fetch failed (20002 top-level, 20003 or 20004 under its
    // question), or null.
    QTreeWidgetItem* FailureLine(int nCode, const HomeWorkItem* pRecord) const;
    CHomeWorkRetry* Retry() const { return m_pRetry; }

private:
    // Inquiry thread.
    void InquireThreadProc() override;
    int GetHomeWorkList();
    int GetHomeWorkInfoProc(HomeWorkItem* pRecord);
    int GetHomeWorkResultProc(HomeWorkItem* pRecord);

    // GUI thread: what the inquiry thread hands over.
    void AddHomeWorks(std::vector<std::unique_ptr<HomeWorkItem>>& items);
    void ShowHomeWorkInfo(HomeWorkItem* pRecord, HomeWorkDetail& detail);
    void ShowHomeWorkResult(HomeWorkItem* pRecord, const std::u16string& szResult);
    // A fetch failed (ret: its result code); said in its place, and repeated when the
    // service could not be reached.
    void ShowFetchFailure(int nCode, HomeWorkItem* pRecord, int ret);
    void RemoveFailureLine(int nCode, const HomeWorkItem* pRecord);
    void Resend(int nCode, HomeWorkItem* pRecord);
    QTreeWidgetItem* AddLine(QTreeWidgetItem* pParent, const std::u16string& szText, int nImage,
                             HomeWorkItem* pRecord);
    HomeWorkItem* SelectedRecord() const;
    void ShowNotice(const QString& szText);
    bool Accepts(const HomeWorkItem* pRecord) const;

    // Fields in the documented order.
    QPointer<QTreeWidget> m_hTree;
    QPointer<CKitButton> m_hBtnFixUp;
    QRect m_rcTree;
    QRect m_rcButton;
    std::atomic<int> m_nMemberCount{0};    // written by the main window's timer, read at assignment
    std::atomic<bool> m_bThreadReady{false}; // set by the inquiry thread before it waits; never cleared

    const int m_iQueueWaitMs;
    QIcon m_images[kImageCount]; // the tree's image list (GUI thread)
    QIcon m_blankImage;          // the room of an image on lines without one
    std::vector<std::unique_ptr<HomeWorkItem>> m_records; // GUI thread; released by CloseWnd
    bool m_bClosed = false; // GUI thread: CloseWnd ran; late results are dropped
    QPointer<QMenu> m_pMenu;
    QPointer<QMessageBox> m_pNotice;
    CHomeWorkRetry* m_pRetry = nullptr; // child
    std::map<std::pair<int, const HomeWorkItem*>, QTreeWidgetItem*> m_failLines; // GUI thread
};
