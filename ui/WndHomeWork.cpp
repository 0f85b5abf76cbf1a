// The homework page.

#include "ui/WndHomeWork.h"

CWndHomeWork::CWndHomeWork() = default;

CWndHomeWork::~CWndHomeWork() = default;

int CWndHomeWork::CreateWnd(QWidget* hMainWnd)
{
    CreatePageElement(hMainWnd, QRect(716, 110, 360, 688), false);
    CalcLayout();
    CreateElements();
    // Homework issue: start the inquiry thread, RequestHomeWorkList; "Create homework page!".
    return 0;
}

void CWndHomeWork::CloseWnd()
{
    // Homework issue: stop the inquiry thread, delete the questions.
}

void CWndHomeWork::CreateElements()
{
    // Homework issue: the tree and the assign button.
}

void CWndHomeWork::CalcLayout()
{
    // Homework issue: tree and button rectangles.
}
