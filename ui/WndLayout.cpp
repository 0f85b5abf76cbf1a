// The layout panel.

#include "ui/WndLayout.h"

#include <QWidget>

#include "ui/kit/KitElements.h"

CWndLayout::CWndLayout(QWidget* hMainWnd)
    : m_hMainWnd(hMainWnd)
{
    Create();
}

CWndLayout::~CWndLayout()
{
    delete m_hPanel;
}

void CWndLayout::Create()
{
    m_hPanel = new CKitPicture(m_hMainWnd);
    m_hPanel->setGeometry(m_rcPanel);
    m_hPanel->SetImage(CKitImage::Adaptive(QStringLiteral("image/background/background.png"), 5, 42, 10, 60));
    m_hPanel->show();
    CalcLayout();
    // Layout panel issue: title, placeholder, "Create layout modual!".
}

void CWndLayout::CalcLayout()
{
    // Layout panel issue: the nine button rectangles.
}

int CWndLayout::UpdateLayout()
{
    // Layout panel issue: GetLayoutInfo and the buttons of the row in effect.
    return 0;
}
