#pragma once
// The member list page, the second tab: the teacher and the students in the lesson,
// muting and unmuting, the roll call. Web-service requests run on the page's inquiry
// thread, fed through the page base's queue.

#include <QString>

#include <atomic>
#include <memory>

#include "ui/WndBase.h"

class CWndUserList : public CWndBase
{
    Q_OBJECT

public:
    CWndUserList();
    ~CWndUserList() override;

    // Creates the page at 716, 110, 360, 688 (hidden) and starts the inquiry thread;
    // posts WM_START_FAILURE to the main window when the thread cannot start.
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
    void PushInquiry(std::unique_ptr<char[]> pUserIds, int nCount);
    // WM_USER_LEFT: removes the member's row.
    void DeleteUser(const char* szUserId);
    // WM_MUTE_ALL_CHANGED: toggles muting of all students.
    void InvalidTalk();
    // The member's display name; null when the ID is not listed.
    QString GetUserName(const char* szUserId) const;
    // Rows in the list, the teacher's included; read by the main window once a second.
    int GetMemberCount() const { return m_nMemberCount.load(); }

private:
    std::atomic<int> m_nMemberCount{1};
};
