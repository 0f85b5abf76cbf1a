#pragma once
// Pictures handed to the video widget as the player hands them: from a thread of its own.

#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <memory>
#include <thread>

#include "ui/VideoWidget.h"

namespace videotest {

// A picture of one colour, target.size() large, placed at target in an area that large.
inline VideoPicture Picture(QColor colour, QRect target, QRect area)
{
    QImage img(target.size(), QImage::Format_RGB32);
    img.fill(colour);
    return VideoPicture{img, area, target};
}

// Presents on another thread, then lets the GUI thread take the picture.
inline void PresentFromAnotherThread(CVideoWidget* pVideo, const VideoPicture& picture)
{
    std::thread player([&] { pVideo->PresentPicture(picture); });
    player.join();
    QCoreApplication::sendPostedEvents(pVideo);
}

// A player thread that presents through the widget's link, as the player does, until the
// link is cut (or the presenter goes, should a test fail first); counts what it presented.
class LinkPresenter
{
public:
    LinkPresenter(std::shared_ptr<SurfaceLink> link, const VideoPicture& picture)
        : m_thread([link, picture, this] {
              while (!m_bStop && link->With([&](VideoSurface& s) {
                  s.SurfaceSize();
                  s.PresentPicture(picture);
              }))
                  ++m_nPresented;
          })
    {
    }
    ~LinkPresenter()
    {
        m_bStop = true;
        Join();
    }
    int Presented() const { return m_nPresented.load(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nPresented{0};
    std::thread m_thread; // last: it starts once the flag and the counter exist
};

} // namespace videotest
