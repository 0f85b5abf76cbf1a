// The member list page.

#include "ui/WndUserList.h"

CWndUserList::CWndUserList() = default;

CWndUserList::~CWndUserList() = default;

int CWndUserList::CreateWnd(QWidget* hMainWnd)
{
    CreatePageElement(hMainWnd, QRect(716, 110, 360, 688), false);
    CalcLayout();
    CreateElements();
    // Member list issue: start the inquiry thread; "Create userlist page!".
    return 0;
}

void CWndUserList::CloseWnd()
{
    // Member list issue: stop the inquiry thread, remove the member rows.
}

void CWndUserList::CreateElements()
{
    // Member list issue: list box, roll-call button, status text.
}

void CWndUserList::CalcLayout()
{
    // Member list issue: list, button and status rectangles.
}

void CWndUserList::AddMasterRow(const QString&)
{
    // Member list issue: row 0 with image 0.
}

void CWndUserList::PushInquiry(std::unique_ptr<char[]> pUserIds, int nCount)
{
    PushCmd(InquiryCmd::Owning(20001, std::move(pUserIds), nCount));
}

void CWndUserList::DeleteUser(const char*)
{
    // Member list issue.
}

void CWndUserList::InvalidTalk()
{
    // Member list issue.
}

QString CWndUserList::GetUserName(const char*) const
{
    // Member list issue.
    return QString();
}
