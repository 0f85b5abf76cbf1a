#pragma once
// The video window: a black widget on which the player draws. Pictures arrive on the
// player's decode thread, are kept (the QImage shares the player's pixels) and painted
// on the GUI thread at the place the player chose, black around them. The surface is the
// widget in device pixels (its size times its device pixel ratio), so a scaled screen
// gets a sharp picture. On an X server with shared memory the widget gets a native
// window into which the player's thread puts each picture directly (CX11VideoOut); Qt
// then paints only exposures, resizes, the notice and the child widgets over the
// picture (the direct output leaves their place to Qt). When no shared segment can be
// had, pictures go the widget path and the direct output is tried again a little later.
// When pictures stop coming while a source is connected, the last one is dimmed under a
// notice, always painted by the GUI thread.

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/LinkState.h"
#include "player/VideoSurface.h"
#include "ui/VideoWidgetX11.h"

class CVideoWidget final : public QWidget, public VideoSurface
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<int64_t()>;
    // No picture for this long while a source is connected: the picture is frozen.
    static constexpr int64_t kFrozenAfterMs = 3000;
    // After a picture the direct output had no shared segment for, this many go the
    // widget path before it is tried again (a few seconds of a live stream).
    static constexpr int kDirectRetryPictures = 100;

    explicit CVideoWidget(QWidget* pParent);
    ~CVideoWidget() override;

    QSize SurfaceSize() const override;
    void PresentPicture(const VideoPicture& picture) override;
    // On the direct X11 output the player converts straight into its shared image.
    bool DrawPicture(const VideoPicture& placement, const std::function<bool(QImage*)>& fill) override;

    // The picture now shown (a null image before the first); any thread. On the direct
    // output, a copy of the shared image.
    VideoPicture CurrentPicture() const;
    // Pictures received from the player since creation; any thread.
    int64_t PicturesReceived() const { return m_nReceived.load(); }

    // GUI thread. The live link's phase: Idle stops the frozen-picture watch,
    // Reconnecting adds a second line to its notice. Without a call the watch runs from
    // the first picture on.
    void SetLinkState(LinkPhase phase);
    // GUI thread; tests. Replaces the steady clock the watch reads.
    void SetClock(Clock clock);
    // GUI thread. Whether the frozen-picture notice is shown.
    bool IsSignalLost() const { return m_bSignalLost; }

    // GUI thread, before the player is given this surface (benchmarks): called right
    // after a picture has gone to the screen, on the thread that put it there.
    void SetShownHook(std::function<void(const VideoPicture&)> hook) { m_shownHook = std::move(hook); }
    // Whether pictures go straight to a native X11 window (any thread).
    bool IsDirect() const { return m_bDirect.load(); }
    // Whether the direct output is set aside for want of a shared segment (any thread).
    bool IsDirectFallenBack() const { return m_bFallback.load(); }
    // GUI thread. Where child widgets cover the picture, in device pixels.
    QRegion Covered() const { return m_covered; }

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private slots:
    // Queued from PresentPicture by name, so that no functor of ours crosses threads
    // through Qt's queue (whose locks the thread checker cannot see).
    void OnPictureReady();

private:
    void CheckFrozen();
    void PaintSignalLost(class QPainter& painter, const QRectF& dim, const QRect& text) const;
    void StartDirect();
    // GUI thread: the surface's size after a resize or a change of scale, and the part
    // the child widgets cover, handed to the direct output.
    void UpdateSurfaceSize();
    void UpdateCovered();
    // The player's thread, under m_directLock. Whether the direct output is to be
    // tried for a picture of that size, and what its try means: true when it was shown.
    bool DirectUsable(QSize picture) const;
    bool NoteDirect(CX11VideoOut::Result result, QSize picture);
    // After a picture came: keeps it (placement only when its pixels are in the direct
    // output's image) and queues the GUI thread's part.
    void Received(const VideoPicture& picture);

    mutable std::mutex m_lock; // guards m_picture, m_size and m_bRepaintQueued
    VideoPicture m_picture;
    QSize m_size;
    // Set by the player's thread when a repaint is queued, cleared by the GUI thread as it
    // takes the picture: a fast stream queues one repaint at a time.
    bool m_bRepaintQueued = false;
    std::atomic<int64_t> m_nReceived{0};

    mutable std::mutex m_directLock; // guards m_direct; held while a picture goes out through it
    std::unique_ptr<CX11VideoOut> m_direct;
    std::atomic<bool> m_bDirect{false};
    // Set while pictures go the widget path for want of a segment; m_nFallbackLeft
    // counts the received pictures down to the next try.
    std::atomic<bool> m_bFallback{false};
    std::atomic<int> m_nFallbackLeft{0};
    QSize m_fallbackSize; // guarded by m_directLock: the picture size that failed
    std::function<void(const VideoPicture&)> m_shownHook; // set before pictures flow

    // GUI thread only. The watch notes when the count of received pictures last moved,
    // so it needs nothing from the player's thread but that count.
    QTimer m_watch;
    Clock m_clock;
    LinkPhase m_phase = LinkPhase::Up;
    int64_t m_nSeenReceived = 0;
    int64_t m_nLastPictureMs = -1; // on m_clock; -1: no picture since the watch (re)started
    bool m_bSignalLost = false;
    bool m_bDirectTried = false;
    QRegion m_covered;
    QRect m_card; // m_covered in logical pixels
};
