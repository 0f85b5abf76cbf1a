#pragma once
// A video surface for tests: records every picture and can hold the player's thread
// inside PresentPicture to fill its queue.

#include <QPainter>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "player/VideoSurface.h"

class RecordingSurface : public VideoSurface
{
public:
    explicit RecordingSurface(QSize size) : m_size(size) {}
    ~RecordingSurface() override { Detach(); }

    QSize SurfaceSize() const override { return m_size; }
    void PresentPicture(const VideoPicture& picture) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_bForbidden)
            ++m_nForbiddenCalls;
        m_pictures.push_back(picture);
        m_cond.notify_all();
        if (m_bHold) {
            m_bHeld = true;
            m_cond.notify_all();
            m_cond.wait(lock, [this] { return !m_bHold; });
            m_bHeld = false;
        }
    }

    // What a widget would show: black in the area, the picture at its target.
    static QImage Compose(QSize surface, const VideoPicture& p)
    {
        QImage out(surface, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.fillRect(p.area, Qt::black);
        painter.drawImage(p.target.topLeft(), p.image);
        return out;
    }

    std::vector<VideoPicture> Pictures()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pictures;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pictures.size();
    }
    void Hold()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = true;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = false;
        m_cond.notify_all();
    }
    // From now on any call counts as a fault.
    void Forbid()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bForbidden = true;
    }
    int ForbiddenCalls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nForbiddenCalls;
    }

private:
    const QSize m_size;
    std::mutex m_lock; // guards everything below
    std::condition_variable m_cond;
    std::vector<VideoPicture> m_pictures;
    bool m_bHold = false;
    bool m_bHeld = false;
    bool m_bForbidden = false;
    int m_nForbiddenCalls = 0;
};
