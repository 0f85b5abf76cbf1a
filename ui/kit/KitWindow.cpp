// The frameless top-level window and the delivery of posted window messages.

#include "ui/kit/KitWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int kGripEdge = 4;    // the edges that resize, inside the window
constexpr int kGripCorner = 12; // the corners, along each edge

// One edge or corner of a frameless window: the window manager resizes the window from
// it, or, where none does, the window follows the mouse itself.
class CKitResizeGrip final : public QWidget
{
public:
    CKitResizeGrip(QWidget* pWindow, Qt::Edges edges)
        : QWidget(pWindow)
        , m_edges(edges)
    {
        setAccessibleName(CKitWindow::tr("调整窗口大小"));
        const bool bHorizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool bVertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (bHorizontal && bVertical)
            setCursor(edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)
                          ? Qt::SizeFDiagCursor
                          : Qt::SizeBDiagCursor);
        else
            setCursor(bHorizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

    Qt::Edges Edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent* pEvent) override
    {
        if (pEvent->button() != Qt::LeftButton)
            return;
        QWidget* pWindow = window();
        if (pWindow->windowHandle() && pWindow->windowHandle()->startSystemResize(m_edges)) {
            pEvent->accept();
            return;
        }
        m_bResizing = true;
        m_pressPos = pEvent->globalPosition().toPoint();
        m_rcStart = pWindow->geometry();
        pEvent->accept();
    }

    void mouseMoveEvent(QMouseEvent* pEvent) override
    {
        if (!m_bResizing)
            return;
        QWidget* pWindow = window();
        const QPoint d = pEvent->globalPosition().toPoint() - m_pressPos;
        const QSize minSize = pWindow->minimumSize();
        QRect rc = m_rcStart;
        if (m_edges & Qt::LeftEdge)
            rc.setLeft(std::min(rc.left() + d.x(), rc.right() + 1 - minSize.width()));
        if (m_edges & Qt::RightEdge)
            rc.setRight(std::max(rc.right() + d.x(), rc.left() - 1 + minSize.width()));
        if (m_edges & Qt::TopEdge)
            rc.setTop(std::min(rc.top() + d.y(), rc.bottom() + 1 - minSize.height()));
        if (m_edges & Qt::BottomEdge)
            rc.setBottom(std::max(rc.bottom() + d.y(), rc.top() - 1 + minSize.height()));
        pWindow->setGeometry(rc);
        pEvent->accept();
    }

    void mouseReleaseEvent(QMouseEvent* pEvent) override
    {
        m_bResizing = false;
        pEvent->accept();
    }

private:
    Qt::Edges m_edges;
    bool m_bResizing = false;
    QPoint m_pressPos;
    QRect m_rcStart;
};

// Where a grip lies along one axis: at the low end, the high end, or between the corners.
std::pair<int, int> GripSpan(bool bLow, bool bHigh, bool bCorner, int iLength)
{
    const int iDepth = bCorner ? kGripCorner : kGripEdge;
    if (bLow)
        return {0, iDepth};
    if (bHigh)
        return {iLength - iDepth, iLength};
    return {kGripCorner, iLength - kGripCorner};
}

QRect GripRect(Qt::Edges edges, const QSize& size)
{
    const bool bCorner = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
    const auto [x0, x1] = GripSpan(edges & Qt::LeftEdge, edges & Qt::RightEdge, bCorner, size.width());
    const auto [y0, y1] = GripSpan(edges & Qt::TopEdge, edges & Qt::BottomEdge, bCorner, size.height());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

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

void CKitWindow::SetMessageProc(MessageProc proc, CWindowInbox::Releaser releaser)
{
    m_msgProc = std::move(proc);
    m_inbox.SetReleaser(std::move(releaser));
    // Runs on the posting thread: it only queues, under locks the thread checker sees.
    // The registry keeps this window alive for the duration of the call (StopMessages);
    // a message still queued when the window goes is released by the inbox.
    RegisterWindowQueue(Handle(), [this](unsigned message, WPARAM wParam, LPARAM lParam) {
        const CWindowInbox::Outcome outcome = m_inbox.Push(message, wParam, lParam);
        if (outcome == CWindowInbox::Outcome::Queued)
            m_toGui.Post([this] { DeliverNext(); });
        return outcome != CWindowInbox::Outcome::Refused;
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

void CKitWindow::SetResizable(const QSize& minSize)
{
    setMinimumSize(minSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (m_grips.empty()) {
        for (Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                                Qt::Edges(Qt::BottomEdge), Qt::LeftEdge | Qt::TopEdge, Qt::RightEdge | Qt::TopEdge,
                                Qt::LeftEdge | Qt::BottomEdge, Qt::RightEdge | Qt::BottomEdge})
            m_grips.push_back(new CKitResizeGrip(this, edges));
    }
    PlaceGrips();
}

void CKitWindow::ToggleMaximized()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void CKitWindow::PlaceGrips()
{
    // Nothing to resize in a maximised or full-screen window.
    const bool bShow = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (QWidget* pGrip : m_grips) {
        pGrip->setGeometry(GripRect(static_cast<CKitResizeGrip*>(pGrip)->Edges(), size()));
        pGrip->setVisible(bShow);
        pGrip->raise();
    }
}

void CKitWindow::DeliverNext()
{
    CWindowInbox::Message msg;
    if (m_inbox.Pop(&msg))
        m_msgProc(msg.message, msg.wParam, msg.lParam);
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
    PlaceGrips();
}

void CKitWindow::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    if (pEvent->type() == QEvent::WindowStateChange) {
        UpdateMask();
        PlaceGrips();
    }
}

void CKitWindow::UpdateMask()
{
    // Headless platforms cannot shape a window (and would warn on every try).
    static const bool bCanShape = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                  QGuiApplication::platformName() != QLatin1String("minimal");
    if (!bCanShape)
        return;
    // A maximised or full-screen window fills its area to the corners.
    if (m_iRadius <= 0 || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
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

bool CKitWindow::focusNextPrevChild(bool bNext)
{
    if (!m_regionOf)
        return QWidget::focusNextPrevChild(bNext);
    return KitFocusNextInReadingOrder(this, m_regionOf, bNext);
}
