// The full-screen video.

#include "ui/VideoFullScreen.h"

#include <QEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

#include "ui/kit/KitAnchors.h"

CVideoFullScreen::CVideoFullScreen(QWidget* pWindow, QWidget* pVideo, std::vector<QWidget*> kept, const QSize& baseSize)
    : QObject(pWindow)
    , m_pWindow(pWindow)
    , m_pVideo(pVideo)
    , m_rcVideoBase(pVideo->geometry())
    , m_baseSize(baseSize)
{
    for (QWidget* pKept : kept)
        m_kept.emplace_back(pKept);
    auto* pToggle = new QShortcut(QKeySequence(Qt::Key_F11), pWindow);
    connect(pToggle, &QShortcut::activated, this, &CVideoFullScreen::Toggle);
    m_pEscape = new QShortcut(QKeySequence(Qt::Key_Escape), pWindow);
    m_pEscape->setEnabled(false);
    connect(m_pEscape, &QShortcut::activated, this, &CVideoFullScreen::Leave);
    pVideo->installEventFilter(this);
}

bool CVideoFullScreen::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched != m_pVideo)
        return false;
    const QEvent::Type type = pEvent->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    if (static_cast<QMouseEvent*>(pEvent)->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonDblClick)
        Toggle();
    // The video is an element: a press on it is its own and does not go on to drag the
    // window, whose window manager would then swallow the second click.
    pEvent->accept();
    return true;
}

void CVideoFullScreen::Enter()
{
    if (m_bActive || !m_pVideo)
        return;
    m_bActive = true;
    m_bWasMaximized = m_pWindow->isMaximized();
    const auto isKept = [this](QWidget* pChild) {
        return pChild == m_pVideo ||
               std::any_of(m_kept.begin(), m_kept.end(), [pChild](const QPointer<QWidget>& p) { return p == pChild; });
    };
    m_hidden.clear();
    for (QWidget* pChild : m_pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (pChild->isWindow() || isKept(pChild) || !pChild->isVisible())
            continue;
        m_hidden.emplace_back(pChild);
        pChild->hide();
    }
    // The video above the bottom bar, whatever size the screen gives the window.
    const QSize size = m_pWindow->size();
    m_pVideo->setGeometry(0, 0, size.width(), size.height() - kBarHeight);
    KitSetAnchor(m_pVideo, kAnchorFill);
    m_pVideo->raise();
    for (const QPointer<QWidget>& pKept : m_kept)
        if (pKept)
            pKept->raise();
    m_pEscape->setEnabled(true);
    m_pWindow->showFullScreen();
}

void CVideoFullScreen::Leave()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    m_pEscape->setEnabled(false);
    if (m_pVideo) {
        // Back where the layout puts it at this size; the window's own size follows.
        m_pVideo->setGeometry(KitAnchoredRect(m_rcVideoBase, kAnchorFill, m_baseSize, m_pWindow->size()));
        KitSetAnchor(m_pVideo, kAnchorFill);
    }
    for (const QPointer<QWidget>& pHidden : m_hidden)
        if (pHidden)
            pHidden->show();
    m_hidden.clear();
    if (m_bWasMaximized)
        m_pWindow->showMaximized();
    else
        m_pWindow->showNormal();
}
