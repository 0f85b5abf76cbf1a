#pragma once
// A video surface that keeps what the player presents: the count, the last picture,
// and for each picture the frame number the test picture carries and when it came.

#include <chrono>
#include <mutex>
#include <vector>

#include "live/TestPicture.h"
#include "player/VideoSurface.h"

class RecordingSurface final : public VideoSurface
{
public:
    struct Arrival {
        int frameNumber = -1; // -1 when the cells could not be read
        int64_t steadyNs = 0;
    };

    explicit RecordingSurface(QSize size) : m_size(size) {}
    ~RecordingSurface() override { Detach(); }

    QSize SurfaceSize() const override { return m_size; }

    void PresentPicture(const VideoPicture& picture) override
    {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        const QImage& img = picture.image;
        const int number = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32
                               ? sim::ReadFrameNumber(img.constBits(), static_cast<int>(img.bytesPerLine()),
                                                      img.width(), img.height())
                               : -1;
        std::lock_guard<std::mutex> guard(m_lock);
        m_last = picture;
        m_arrivals.push_back({number, now});
    }

    int Count() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(m_arrivals.size());
    }
    VideoPicture Last() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_last;
    }
    std::vector<Arrival> Arrivals() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_arrivals;
    }

private:
    const QSize m_size;
    mutable std::mutex m_lock; // guards m_last and m_arrivals
    VideoPicture m_last;
    std::vector<Arrival> m_arrivals;
};
