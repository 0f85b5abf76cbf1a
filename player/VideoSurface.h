#pragma once
// Where the player draws: the video widget implements this, tests use a recording
// surface. The player calls it from its own decode thread; the surface keeps the picture
// and repaints on its GUI thread.

#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <mutex>

// One decoded picture, already scaled and placed by the player.
struct VideoPicture {
    QImage image; // Format_RGB32, exactly target.size(); copies share the pixels
    QRect area;   // the show rectangle in surface pixels: black wherever the picture is not
    QRect target; // the picture inside area, its aspect ratio kept (centred, black bars)
};

class SurfaceLink;

class VideoSurface
{
public:
    VideoSurface();
    virtual ~VideoSurface();
    VideoSurface(const VideoSurface&) = delete;
    VideoSurface& operator=(const VideoSurface&) = delete;

    // Any thread. The surface's size in pixels; an all-zero show rectangle means all of it.
    virtual QSize SurfaceSize() const = 0;
    // The player's thread. Keep the picture (assigning the QImage shares it, no copy of
    // the pixels) and schedule a repaint on the GUI thread. Return promptly; never wait
    // for the GUI thread here, it may be detaching this surface.
    virtual void PresentPicture(const VideoPicture& picture) = 0;
    // The player's thread, instead of PresentPicture where the surface can take the
    // pixels in place: calls fill on an RGB32 image of placement.target's size that is
    // its own (padded for libswscale as CPictureConverter::MakeImage pads), shows it
    // when fill returns true, and returns true. False: no such image here; the player
    // converts into its own and presents that.
    virtual bool DrawPicture(const VideoPicture& /*placement*/, const std::function<bool(QImage*)>& /*fill*/)
    {
        return false;
    }

    // The player's handle on this surface.
    std::shared_ptr<SurfaceLink> Link() const { return m_link; }

protected:
    // Call first in the destructor of every implementation: once it returns, no player
    // thread is inside this surface's functions or will enter them again.
    void Detach();

private:
    std::shared_ptr<SurfaceLink> m_link;
};

// A reference to a surface that may go away under it: calls go through With(), which
// holds the link's lock for the whole call, and Cut() waits for a call in progress.
class SurfaceLink
{
public:
    explicit SurfaceLink(VideoSurface* pSurface) : m_pSurface(pSurface) {}

    // Runs fn(surface) unless the surface was detached; false when it was.
    template <class Fn> bool With(Fn&& fn)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pSurface)
            return false;
        fn(*m_pSurface);
        return true;
    }
    void Cut()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pSurface = nullptr;
    }

private:
    std::mutex m_lock; // guards m_pSurface and is held through every call into the surface
    VideoSurface* m_pSurface;
};
