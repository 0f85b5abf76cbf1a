// The camera control panel.

#include "ui/WndFarCtrl.h"

#include <QWidget>

#include "ui/kit/KitElements.h"

CWndFarCtrl::CWndFarCtrl(QWidget* hMainWnd)
    : m_hMainWnd(hMainWnd)
{
    Create();
}

CWndFarCtrl::~CWndFarCtrl()
{
    delete m_hPanel;
}

void CWndFarCtrl::Create()
{
    m_hPanel = new CKitPicture(m_hMainWnd);
    m_hPanel->setGeometry(m_rcPanel);
    m_hPanel->SetImage(CKitImage::Adaptive(QStringLiteral("image/background/background.png"), 5, 42, 10, 60));
    m_hPanel->show();
    CalcLayout();
    CreateElements();
    // Camera panel issue: "Create farctrl modual!".
}

void CWndFarCtrl::CalcLayout()
{
    // Camera panel issue: the pad, speed and preset rectangles.
}

void CWndFarCtrl::CreateElements()
{
    // Camera panel issue: the pad, the speed buttons, the preset button and check box.
}
