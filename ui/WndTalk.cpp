// The talk page.

#include "ui/WndTalk.h"

CWndTalk::CWndTalk() = default;

CWndTalk::~CWndTalk() = default;

int CWndTalk::CreateWnd(QWidget* hMainWnd)
{
    CreatePageElement(hMainWnd, QRect(716, 110, 360, 688), true);
    CalcLayout();
    CreateElements();
    // Talk page issue: "Create talk page!".
    return 0;
}

void CWndTalk::CreateElements()
{
    // Talk page issue: notice, chat display, input, tool buttons, emoticon panel.
}

void CWndTalk::CalcLayout()
{
    // Talk page issue: element rectangles from the page height.
}

int CWndTalk::ShowChatMsg(const QString& szName, const QString& szText)
{
    if (szName.isNull() || szText.isNull())
        return 1;
    // Talk page issue: header line, text, scroll to the bottom.
    return 0;
}

int CWndTalk::ShowPicMsg(const QString&, const QByteArray&)
{
    // Talk page issue.
    return 0;
}

int CWndTalk::ShowAsesMsg(const QString&)
{
    // Talk page issue.
    return 0;
}

int CWndTalk::ShowPhizMsg(const QString&, int)
{
    // Talk page issue.
    return 0;
}
