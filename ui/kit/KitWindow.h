#pragma once
// The console's top-level window: frameless with a title bar of its own drawing, two
// background images, rounded corners, dragged by any point that no element covers. It
// receives the window messages that other threads post to its handle (PostWindowMessage)
// into a bounded inbox and gives them to its message procedure on the GUI thread. A
// message that never reaches the procedure (the window went first, a newer student list
// took its place) has its parameters released by the window's releaser.

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/HandOver.h"
#include "platform/WindowMessage.h"
#include "platform/WindowMessageInbox.h"
#include "ui/kit/KitImage.h"
#include "ui/kit/KitReadingOrder.h"

class CKitWindow : public QWidget
{
    Q_OBJECT

public:
    // Handles one message on the GUI thread; the procedure owns the parameters.
    using MessageProc = std::function<int(unsigned message, WPARAM wParam, LPARAM lParam)>;
    // Runs instead of closing when the system asks the window to close (window manager
    // close, Alt+F4); the handler closes the window itself when it is done.
    using CloseHandler = std::function<void()>;

    CKitWindow();
    ~CKitWindow() override;

    // The handle other threads post to.
    WindowHandle Handle() { return static_cast<WindowHandle>(this); }

    // Registers the procedure for posted messages; releaser frees the parameters of a
    // message that never reaches the procedure.
    void SetMessageProc(MessageProc proc, CWindowInbox::Releaser releaser);
    // Stops accepting posts; later posts are refused and stay with their senders.
    void StopMessages();
    void SetCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }
    // Closes the window for good, without asking the close handler.
    void CloseNow();

    void SetBkImage(const CKitImage& img) { m_bkImage = img; update(); }
    void SetBkImage2(const CKitImage& img) { m_bkImage2 = img; update(); }
    void SetRoundCorner(int iRadius);
    void SetDragWindow(bool bDrag) { m_bDrag = bDrag; }
    // Lets the user resize the window by its edges and corners, down to minSize.
    void SetResizable(const QSize& minSize);
    // Maximised becomes normal again, anything else maximised.
    void ToggleMaximized();
    // Tab and Shift+Tab walk the window's parts in this order (see KitReadingOrder).
    void SetReadingOrder(KitRegionOf regionOf) { m_regionOf = std::move(regionOf); }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    bool focusNextPrevChild(bool bNext) override;

private:
    void UpdateMask();
    void PlaceGrips();
    void DeliverNext(); // GUI thread

    MessageProc m_msgProc;
    bool m_bRegistered = false;
    CloseHandler m_closeHandler;
    bool m_bClosing = false;
    CKitImage m_bkImage;
    CKitImage m_bkImage2;
    int m_iRadius = 0;
    bool m_bDrag = false;
    bool m_bDragging = false;
    QPoint m_dragOffset;
    std::vector<QWidget*> m_grips; // children: the resize edges and corners
    CWindowInbox m_inbox; // the posted messages on their way to the GUI thread
    CHandOver m_toGui;    // one wake-up per message queued in m_inbox
    KitRegionOf m_regionOf;
};

// The handle a page posts its messages to: its main window's, whichever widget serves as
// that (a test's bare window as well).
inline WindowHandle KitWindowHandle(QWidget* pMainWnd)
{
    auto* pKitWnd = qobject_cast<CKitWindow*>(pMainWnd);
    return pKitWnd ? pKitWnd->Handle() : static_cast<WindowHandle>(pMainWnd);
}
