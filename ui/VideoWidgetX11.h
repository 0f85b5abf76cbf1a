#pragma once
// The video area's pictures straight into its native X11 window through MIT-SHM images,
// from the player's thread: no Qt repaint, no fill of the whole area, no copy through
// the backing store (Qt still paints the window on exposures, resizes and the notice).
// Only on an X server with shared memory and a 32-bit true-colour visual laid out like
// QImage::Format_RGB32; elsewhere the widget paints. Every position and size here is in
// the window's device pixels.

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstddef>

#include <functional>
#include <memory>
#include <mutex>

class CX11VideoOut
{
public:
    // GUI thread. A connection of its own to the X server Qt uses, drawing into window;
    // null when shared-memory images cannot be used there.
    static std::unique_ptr<CX11VideoOut> Open(unsigned long window);
    ~CX11VideoOut(); // releases the images and the connection; the window must still exist
    CX11VideoOut(const CX11VideoOut&) = delete;
    CX11VideoOut& operator=(const CX11VideoOut&) = delete;

    enum class Result {
        kShown,
        kNoWindow,  // no window to put into (between two native windows)
        kNoSegment, // no shared segment of that size could be had: nothing was put
    };

    // Any thread. Puts image at target and keeps black on the rest of the window (filled
    // again only when the place changes); returns once the server has copied it.
    Result Show(const QImage& image, const QRect& target, QSize window);
    // Any thread. As Show, but fill converts straight into the shared image (target's
    // size, lines padded, a spare line after the last): no copy. Unless kShown, fill
    // was not called.
    Result Draw(const QRect& target, QSize window, const std::function<bool(QImage*)>& fill);
    // Any thread. fn gets the picture last put (a null image before one), under the
    // output's lock: the image is valid only inside fn.
    void WithPicture(const std::function<void(const QImage&)>& fn);
    // The GUI thread, when Qt gave the widget a new native window or is about to destroy
    // it (0: put nothing until the next one).
    void SetWindow(unsigned long window);
    // Any thread. The part of the window that widgets drawn by Qt cover (the data-source
    // panel's controls): neither the picture nor the black goes there.
    void SetCovered(const QRegion& covered);

    // Tests: makes the shared segments (shmget's IPC_PRIVATE call, its result); null
    // puts shmget back.
    using SegmentMaker = int (*)(size_t nBytes);
    static void SetSegmentMaker(SegmentMaker maker);

private:
    struct Connection;
    explicit CX11VideoOut(std::unique_ptr<Connection> conn);
    bool EnsureImage(QSize size);
    QImage Canvas() const; // the shared image as a QImage of the picture's size, not owning it
    void PutLocked(bool bBars);

    std::mutex m_lock; // guards everything below: one thread at a time on the connection
    std::unique_ptr<Connection> m_conn;
    QRect m_target;         // where the last picture went
    QSize m_window;         // the window size the bars were filled for
    QSize m_picture;        // the size of the picture in the shared image
    QRegion m_covered;      // left to Qt's painting
    bool m_bCoveredChanged = false;
    bool m_bHavePicture = false;
};
