// The frameless top-level window and the delivery of posted window messages.

#include "ui/kit/KitWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <memory>

// ---- CWindowMsgEvent ----------------------------------------------------------------

CWindowMsgEvent::CWindowMsgEvent(unsigned message, WPARAM wParam, LPARAM lParam, Releaser releaser)
    : m_message(message)
    , m_wParam(wParam)
    , m_lParam(lParam)
    , m_releaser(std::move(releaser))
{
}

CWindowMsgEvent::~CWindowMsgEvent()
{
    if (!m_bTaken && m_releaser)
        m_releaser(m_message, m_wParam, m_lParam);
}

void CWindowMsgEvent::Take(WPARAM* pwParam, LPARAM* plParam)
{
    *pwParam = m_wParam;
    *plParam = m_lParam;
    m_bTaken = true;
}

// ---- CKitWindow ---------------------------------------------------------------------

CKitWindow::CKitWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CKitWindow::~CKitWindow()
{
    // Once this returns no thread is still posting to this window; events already
    // queued are deleted with the window and release their parameters.
    StopMessages();
}

void CKitWindow::SetMessageProc(MessageProc proc, CWindowMsgEvent::Releaser releaser)
{
    m_msgProc = std::move(proc);
    m_releaser = std::move(releaser);
    // Runs on the posting thread: it only queues, through a hand-over the thread checker
    // sees. The registry keeps this window alive for the duration of the call
    // (StopMessages); a message still queued when the window goes releases its data.
    CWindowMsgEvent::Releaser release = m_releaser;
    RegisterWindowReceiver(Handle(), [this, release](unsigned message, WPARAM wParam, LPARAM lParam) {
        auto pMsg = std::make_shared<CWindowMsgEvent>(message, wParam, lParam, release);
        m_toGui.Post([this, pMsg] { Deliver(*pMsg); });
    });
    m_bRegistered = true;
}

void CKitWindow::StopMessages()
{
    if (m_bRegistered) {
        UnregisterWindowReceiver(Handle());
        m_bRegistered = false;
    }
}

void CKitWindow::CloseNow()
{
    m_bClosing = true;
    close();
}

void CKitWindow::SetRoundCorner(int iRadius)
{
    m_iRadius = iRadius;
    UpdateMask();
}

void CKitWindow::Deliver(CWindowMsgEvent& msg)
{
    if (!m_msgProc)
        return;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    msg.Take(&wParam, &lParam);
    m_msgProc(msg.Message(), wParam, lParam);
}

void CKitWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_bkImage.Draw(painter, rect());
    m_bkImage2.Draw(painter, rect());
}

void CKitWindow::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    UpdateMask();
}

void CKitWindow::UpdateMask()
{
    // Headless platforms cannot shape a window (and would warn on every try).
    static const bool bCanShape = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                  QGuiApplication::platformName() != QLatin1String("minimal");
    if (!bCanShape)
        return;
    if (m_iRadius <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_iRadius, m_iRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CKitWindow::closeEvent(QCloseEvent* pEvent)
{
    // The system's close command runs the same stop sequence as the close button; the
    // handler closes the window when the sequence is done.
    // A handler that decides to close calls CloseNow, which marks the window; that inner
    // close is refused by Qt while this one runs, so this event then carries it out.
    if (!m_bClosing && m_closeHandler) {
        m_closeHandler();
        if (!m_bClosing) {
            pEvent->ignore();
            return;
        }
    }
    QWidget::closeEvent(pEvent);
}

void CKitWindow::mousePressEvent(QMouseEvent* pEvent)
{
    if (m_bDrag && pEvent->button() == Qt::LeftButton) {
        // A window manager moves the window itself; without one (or where it refuses)
        // the window follows the mouse.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            pEvent->accept();
            return;
        }
        m_bDragging = true;
        m_dragOffset = pEvent->globalPosition().toPoint() - frameGeometry().topLeft();
        pEvent->accept();
        return;
    }
    QWidget::mousePressEvent(pEvent);
}

void CKitWindow::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_bDragging && (pEvent->buttons() & Qt::LeftButton)) {
        move(pEvent->globalPosition().toPoint() - m_dragOffset);
        pEvent->accept();
        return;
    }
    QWidget::mouseMoveEvent(pEvent);
}

void CKitWindow::mouseReleaseEvent(QMouseEvent* pEvent)
{
    m_bDragging = false;
    QWidget::mouseReleaseEvent(pEvent);
}
