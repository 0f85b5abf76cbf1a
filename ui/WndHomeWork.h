#pragma once
// The homework page, the third tab: the lesson's questions as a tree, assignment,
// details and answer statistics. Web-service requests run on the page's inquiry thread.

#include <atomic>

#include "ui/WndBase.h"

class CWndHomeWork : public CWndBase
{
    Q_OBJECT

public:
    CWndHomeWork();
    ~CWndHomeWork() override;

    // Creates the page at 716, 110, 360, 688 (hidden), starts the inquiry thread and
    // asks for the question list; posts WM_START_FAILURE when the thread cannot start.
    int CreateWnd(QWidget* hMainWnd);
    // Stops the inquiry thread and removes the questions.
    void CloseWnd();

    void CreateElements() override;
    void CalcLayout() override;

    // The member list page's member count (teacher included), written by the main
    // window once a second.
    void SetMemberCount(int nCount) { m_nMemberCount.store(nCount); }
    int MemberCount() const { return m_nMemberCount.load(); }

private:
    std::atomic<int> m_nMemberCount{0};
};
