// The data-source panel.

#include "ui/WndDisplay.h"

#include <QLabel>
#include <QWidget>

#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

CWndDisplay::CWndDisplay() = default;

CWndDisplay::~CWndDisplay()
{
    delete m_hCaption;
    delete m_hVideoWnd;
}

int CWndDisplay::Create(QWidget* hMainWnd)
{
    m_hMainWnd = hMainWnd;
    // Data-source panel issue: the video window is the player's video surface.
    m_hVideoWnd = new QWidget(hMainWnd);
    m_hVideoWnd->setGeometry(2, 130, 712, 418);
    m_hVideoWnd->setAutoFillBackground(true);
    QPalette pal = m_hVideoWnd->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_hVideoWnd->setPalette(pal);
    m_hVideoWnd->show();

    m_hCaption = KitCreateStatic(2, 110, 712, 20, hMainWnd, QString(), KitCreateFont(15, true, QStringLiteral("宋体")),
                                 0xfff4e9);
    KitSetPassThrough(m_hCaption);
    // Data-source panel issue: the controls, LoadSources, "Create displya module!".
    return 0;
}
