#pragma once
// The member list page, the second tab: the teacher and the students in the lesson,
// muting and unmuting, the roll call. Web-service requests run on the page's inquiry
// thread, fed through the page base's queue; the thread hands every result to the GUI
// thread, which alone changes the rows, icons, status text and button.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ReconnectSchedule.h"
#include "platform/Clock.h"
#include "ui/RollCall.h"
#include "ui/UserListReply.h"
#include "ui/WndBase.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QPoint;
class QTimer;
class CKitButton;
class CUserRow;

class CWndUserList : public CWndBase
{
    Q_OBJECT

public:
    // Item data roles of the list rows.
    enum Role {
        ImageIndexRole = 0x0101, // int: 0 master image, 1 student image, -1 none
        TalkIconRole = 0x0102,   // QString: relative path of the talk icon, empty for none
        TalkTipRole = 0x0103,    // QString: tooltip of the talk icon, empty for none
    };
    enum MenuItem { MenuMute = 1, MenuRollCall = 2 };

    // clock: the tick source of the roll-call schedule; iQueueWaitMs: the longest wait
    // of the inquiry thread on an empty queue (tests shorten it).
    explicit CWndUserList(const Clock& clock = SystemClock(), int iQueueWaitMs = 1000);
    ~CWndUserList() override;

    // Creates the page at 716, 110, 360, 688 (hidden) and starts the inquiry thread;
    // posts WM_START_FAILURE to the main window when the thread cannot start. 0.
    int CreateWnd(QWidget* hMainWnd);
    // Stops the inquiry thread and removes the member rows; the teacher's row stays.
    void CloseWnd();

    void CreateElements() override;
    void CalcLayout() override;

    // Row 0: the teacher, with the master image and no member record. Called once by
    // the main window right after the pages are created.
    void AddMasterRow(const QString& szMasterName);
    // Queues a 20001 for the IDs: nCount records of 32 bytes (not necessarily
    // terminated). Takes ownership of the array.
    // false when the queue refused it (full, and not merged).
    bool PushInquiry(std::unique_ptr<char[]> pUserIds, int nCount);
    // WM_STUDENT_LIST, the first or a repeated one (after a reconnection), read whole:
    // rows of students no longer listed go, every listed student has a row at once
    // (under the ID until the 20001 answer names it), students not yet named are looked
    // up, rows that are there stay as they are. Same records as PushInquiry.
    void ReconcileList(std::unique_ptr<char[]> pUserIds, int nCount);
    // WM_USER_JOINED: the student's row at once, under the ID, and its lookup. Takes a
    // terminated ID of at most 32 characters.
    void UserJoined(std::unique_ptr<char[]> pUserId);
    // WM_USER_LEFT: removes the member's row.
    void DeleteUser(const char* szUserId);
    // WM_MUTE_ALL_CHANGED: toggles muting of all students.
    void InvalidTalk();
    // The member's display name; null when the ID is not listed or has no name.
    QString GetUserName(const char* szUserId) const;
    // The teacher and every listed student (their rows, also those still being filled
    // in); read by the main window once a second.
    int GetMemberCount() const { return m_nMemberCount.load(); }

    // Roll call (GUI thread). StartNamed does nothing while one is running.
    void StartNamed();
    // The roll-call button: a message box when no student is listed, else StartNamed. 0.
    int OnWndLButtonUp();
    // The list box's context menu at a point of its viewport; never on the teacher's row.
    void ShowContextMenu(const QPoint& pt);
    // A context-menu item: 1 mute or unmute the selected member, 2 start a roll call.
    void OnMenuSelect(int nItemId);

    // For the window's own tests and diagnostics.
    QListWidget* ListBox() const;
    CKitButton* RollCallButton() const;
    QLabel* StatusText() const;
    QMenu* ContextMenu() const;
    QMessageBox* NoStudentNotice() const;
    // The filter field above the rows, inside the list box: shown once the rows do not fit
    // the box's height.
    QLineEdit* FilterField() const;
    // Rows still to be put into the list box by the batches of a long list.
    int PendingRows() const { return static_cast<int>(m_pending.size()); }
    // The member record of a row; null for the teacher's row and out of range.
    const UserItem* RecordOf(int nRow) const;
    bool AllMayTalk() const { return m_bAllTalk; }
    bool IsNamedRunning() const { return m_rollCall.IsRunning(); }
    int NamedId() const { return m_rollCall.NamedId(); }

    // A failed 20001 is asked again this long after; after that, a student still
    // without a row is asked for with the next list (listed and rowless).
    static constexpr int64_t kRetryDelayMs = 5000;
    // Rows put into the list box per turn of the event loop: a class of 2,000 fills in
    // without holding the window still.
    static constexpr int kRowsPerBatch = 200;

signals:
    // A student's row with a name was added (GUI thread).
    void MemberListed(const QString& szUserId, const QString& szName);

private:
    // Inquiry thread.
    void InquireThreadProc() override;
    // A full queue's lookups (20001) are folded into one, up to kMaxMergedIds IDs.
    bool MergeCmd(InquiryCmd& queued, InquiryCmd& incoming) override;
    // false when a roll-call poll failed (the next pass then starts at once).
    bool PollStep();
    int InquireUser(const char* pUserIds, int nCount);
    // GUI thread: a 20001 for these IDs has ended (0, or the failure's code); a failure
    // is asked again by the timed retry.
    void OnLookupDone(const std::vector<std::string>& ids, int nResult);
    void OnLookupFailed(const std::vector<std::string>& ids, int nResult);
    void RetryFailedLookups();
    void ScheduleLookupRetry(int64_t nDelayMs);
    void PushLookup(const std::vector<std::string>& ids);
    int GetUserInfo(const std::string& szResp);
    int GetNamedResult(int nNamedId, int* pAnswers);

    // GUI thread.
    void AddUsers(const std::vector<UserItem>& users);
    // An answer's member: names its row, or adds one (a member nobody asked for).
    void AddUser(const UserItem& item);
    // A row under the ID for a listed or joined student; it goes into the list box
    // with the next batch.
    CUserRow* AddListedRow(const std::string& szUserId);
    void AppendRow(CUserRow* pRow);
    // Puts up to nMax pending rows into the list box; the rest follow on the batch timer.
    void FlushRows(int nMax);
    void ApplyName(CUserRow* pRow, const UserItem& item);
    // Queues the lookup of rows not named and not being asked for; szMasterFirst (or null)
    // goes in front, the teacher's ID as the course server's list had it.
    void AskFor(const std::vector<std::string>& ids, const char* szMasterFirst);
    bool IsNamed(const std::string& szUserId) const;
    void UpdateCount();
    // The image list: 0 master, 1 student; any other index has no image.
    QIcon RowImage(int nImage);
    void UpdateFilterShown();
    void ApplyFilter();
    bool MatchesFilter(const CUserRow* pRow) const;
    void ShowNamedOutcome(const CRollCall::Outcome& outcome);
    // false, with the status text telling so, while the course-server link is down.
    // szWhat is an untranslated text (QT_TR_NOOP): the log keeps it as it stands.
    bool MaySend(const char* szWhat);
    void SetTalkIcon(QListWidgetItem* pRow);
    void ToggleMemberTalk(QListWidgetItem* pRow);
    CUserRow* RowOf(const char* szUserId) const;
    // Takes a student's row out (from the list box or from the pending rows) and counts
    // one member less; an answer still under way for it adds no row again.
    void RemoveRow(CUserRow* pRow);
    void DeleteAllRows();

    // Fields in the documented order; the roll-call fields live in m_rollCall.
    QPointer<QListWidget> m_hList;
    QPointer<QLabel> m_hStatus;
    QPointer<CKitButton> m_hBtnNamed;
    QPointer<QLineEdit> m_hFilter;
    QRect m_rcList;
    QRect m_rcButton;
    QRect m_rcStatus;
    CRollCall m_rollCall; // shared by the GUI and the inquiry thread; guarded inside
    std::atomic<int> m_nMemberCount{1}; // written on the GUI thread, read by the main window's timer
    bool m_bAllTalk = true;             // GUI thread only

    // GUI thread: every student row by its ID's key (UserIdKey), in the list box or
    // pending; the pending ones in arrival order (owned here until they are put in); the
    // keys of students whose row was taken out, so that a late answer adds none.
    QHash<QByteArray, CUserRow*> m_rowsById;
    std::deque<CUserRow*> m_pending;
    QSet<QByteArray> m_gone;
    QTimer* m_pBatchTimer = nullptr; // child of this object
    QString m_szFilter;
    QIcon m_rowImages[2]; // loaded on first use
    // A student list's rows are still being put in, or its lookups answered (GUI probe).
    bool m_bListFilling = false;
    bool m_bListNaming = false;
    const Clock& m_clock;
    const int m_iQueueWaitMs;
    // GUI thread: IDs whose lookup failed, true once their timed retry has been queued;
    // the clock time of that retry and the timer that watches for it.
    std::map<std::string, bool> m_failedLookups;
    int64_t m_iRetryAtMs = -1;
    // Lookups that could not reach the service are asked again after these steps until
    // it answers (0.5, 1, 2 s, then the links' schedule).
    ReconnectSchedule m_lookupBackoff{ReconnectSchedule::RequestStepsMs()};
    QTimer* m_pRetryTimer = nullptr; // child of this object
    bool m_bClosed = false; // GUI thread: CloseWnd ran; late results are dropped
    QPointer<QMenu> m_pMenu;
    QPointer<QMessageBox> m_pNotice;
};
