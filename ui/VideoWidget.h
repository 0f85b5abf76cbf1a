#pragma once
// The video window: a black widget on which the player draws. Pictures arrive on the
// player's decode thread, are kept (the QImage shares the player's pixels) and painted
// on the GUI thread at the place the player chose, black around them.

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "player/VideoSurface.h"

class CVideoWidget final : public QWidget, public VideoSurface
{
    Q_OBJECT

public:
    explicit CVideoWidget(QWidget* pParent);
    ~CVideoWidget() override;

    QSize SurfaceSize() const override;
    void PresentPicture(const VideoPicture& picture) override;

    // The picture now shown (a null image before the first); any thread.
    VideoPicture CurrentPicture() const;
    // Pictures received from the player since creation; any thread.
    int64_t PicturesReceived() const { return m_nReceived.load(); }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    mutable std::mutex m_lock; // guards m_picture and m_size
    VideoPicture m_picture;
    QSize m_size;
    // Set by the player's thread when a repaint is queued, cleared by the paint: a
    // fast stream queues one repaint at a time instead of flooding the event loop.
    std::atomic<bool> m_bRepaintQueued{false};
    std::atomic<int64_t> m_nReceived{0};
};
