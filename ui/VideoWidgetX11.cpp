#include "ui/VideoWidgetX11.h"

#include <QGuiApplication>
#include <QRegion>

#include <atomic>
#include <cstring>
#include <vector>

#include "base/Log.h"

// Last: Xlib's macros (None, Bool, Status...) would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

std::atomic<bool> s_bAttachFailed{false};
std::atomic<bool> s_bErrorLogged{false};

int MakeSegment(size_t nBytes)
{
    return shmget(IPC_PRIVATE, nBytes, IPC_CREAT | 0600);
}

std::atomic<CX11VideoOut::SegmentMaker> s_segmentMaker{MakeSegment};

// Xlib's default handler ends the process. A put into a window that has just gone, or a
// refused attach, is not worth that: note it, say it once, carry on.
int OnXError(Display*, XErrorEvent* pEvent)
{
    if (pEvent->request_code != 0)
        s_bAttachFailed = true;
    if (!s_bErrorLogged.exchange(true))
        LOGW("CX11VideoOut", "X error %d on request %d (the video area falls back where it can)",
             int(pEvent->error_code), int(pEvent->request_code));
    return 0;
}

} // namespace

struct CX11VideoOut::Connection {
    Display* pDisplay = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* pVisual = nullptr;
    int depth = 0;
    XImage* pImage = nullptr; // its pixels live in shm
    XShmSegmentInfo shm{};

    void FreeImage()
    {
        if (!pImage)
            return;
        XShmDetach(pDisplay, &shm);
        XSync(pDisplay, False);
        XDestroyImage(pImage); // frees the XImage only: data is the shared segment
        shmdt(shm.shmaddr);
        pImage = nullptr;
        shm = XShmSegmentInfo{};
    }
    ~Connection()
    {
        if (!pDisplay)
            return;
        FreeImage();
        if (gc)
            XFreeGC(pDisplay, gc);
        XCloseDisplay(pDisplay);
    }
};

std::unique_ptr<CX11VideoOut> CX11VideoOut::Open(unsigned long window)
{
    auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* pQtDisplay = pX11 ? pX11->display() : nullptr;
    if (!pQtDisplay)
        return nullptr;
    auto conn = std::make_unique<Connection>();
    conn->pDisplay = XOpenDisplay(XDisplayString(pQtDisplay));
    if (!conn->pDisplay)
        return nullptr;
    XSetErrorHandler(OnXError);
    Bool bPixmaps = False;
    int major = 0, minor = 0;
    if (!XShmQueryVersion(conn->pDisplay, &major, &minor, &bPixmaps))
        return nullptr;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(conn->pDisplay, Window(window), &attrs))
        return nullptr;
    // 0x00RRGGBB in a 32-bit little-endian word is exactly QImage's RGB32.
    Visual* v = attrs.visual;
    if (attrs.depth != 24 || !v || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF ||
        ImageByteOrder(conn->pDisplay) != LSBFirst)
        return nullptr;
    conn->window = Window(window);
    conn->pVisual = v;
    conn->depth = attrs.depth;
    conn->gc = XCreateGC(conn->pDisplay, conn->window, 0, nullptr);
    XSetForeground(conn->pDisplay, conn->gc, BlackPixel(conn->pDisplay, DefaultScreen(conn->pDisplay)));
    auto out = std::unique_ptr<CX11VideoOut>(new CX11VideoOut(std::move(conn)));
    // A trial image: a server on another machine, or one that refuses the segment, fails here.
    if (!out->EnsureImage(QSize(16, 16)))
        return nullptr;
    return out;
}

CX11VideoOut::CX11VideoOut(std::unique_ptr<Connection> conn) : m_conn(std::move(conn)) {}

CX11VideoOut::~CX11VideoOut() = default;

bool CX11VideoOut::EnsureImage(QSize size)
{
    Connection& c = *m_conn;
    if (c.window == 0)
        return false;
    // Converters write whole vectors past a line's end and may touch one line more:
    // the shared image is wider (16 pixels, 64 bytes, a step) and one line taller than
    // the picture, and only the picture is put.
    const int width = (size.width() + 15) / 16 * 16;
    const int height = size.height() + 1;
    if (c.pImage && c.pImage->width == width && c.pImage->height == height) {
        m_picture = size;
        return true;
    }
    c.FreeImage();
    m_bHavePicture = false;
    m_picture = QSize();
    XImage* pImage = XShmCreateImage(c.pDisplay, c.pVisual, unsigned(c.depth), ZPixmap, nullptr, &c.shm,
                                     unsigned(width), unsigned(height));
    if (!pImage)
        return false;
    if (pImage->bits_per_pixel != 32) {
        XDestroyImage(pImage);
        return false;
    }
    c.shm.shmid = s_segmentMaker.load()(size_t(pImage->bytes_per_line) * size_t(pImage->height));
    if (c.shm.shmid < 0) {
        XDestroyImage(pImage);
        return false;
    }
    c.shm.shmaddr = static_cast<char*>(shmat(c.shm.shmid, nullptr, 0));
    if (c.shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(c.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(pImage);
        return false;
    }
    pImage->data = c.shm.shmaddr;
    c.shm.readOnly = True;
    s_bAttachFailed = false;
    XShmAttach(c.pDisplay, &c.shm);
    XSync(c.pDisplay, False);
    // Marked for removal at once: it goes when both sides have detached, even after a crash.
    shmctl(c.shm.shmid, IPC_RMID, nullptr);
    c.pImage = pImage;
    if (s_bAttachFailed) {
        // Not attached: only the local side to release.
        shmdt(c.shm.shmaddr);
        XDestroyImage(pImage);
        c.pImage = nullptr;
        c.shm = XShmSegmentInfo{};
        return false;
    }
    m_picture = size;
    return true;
}

QImage CX11VideoOut::Canvas() const
{
    const XImage* pImage = m_conn->pImage;
    if (!pImage || m_picture.isEmpty())
        return QImage();
    return QImage(reinterpret_cast<uchar*>(pImage->data), m_picture.width(), m_picture.height(),
                  qsizetype(pImage->bytes_per_line), QImage::Format_RGB32);
}

void CX11VideoOut::SetSegmentMaker(SegmentMaker maker)
{
    s_segmentMaker = maker ? maker : MakeSegment;
}

CX11VideoOut::Result CX11VideoOut::Show(const QImage& image, const QRect& target, QSize window)
{
    if (image.isNull() || target.size() != image.size())
        return Result::kShown; // nothing to show: the next picture will do
    return Draw(target, window, [&image](QImage* pCanvas) {
        const size_t rowBytes = size_t(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(pCanvas->scanLine(y), image.constScanLine(y), rowBytes);
        return true;
    });
}

CX11VideoOut::Result CX11VideoOut::Draw(const QRect& target, QSize window, const std::function<bool(QImage*)>& fill)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_conn->window == 0 || target.isEmpty())
        return Result::kNoWindow;
    if (!EnsureImage(target.size()))
        return Result::kNoSegment;
    QImage canvas = Canvas();
    const bool bFilled = fill(&canvas);
    const bool bBars = target != m_target || window != m_window || m_bCoveredChanged;
    m_target = target;
    m_window = window;
    m_bHavePicture = bFilled;
    m_bCoveredChanged = false;
    PutLocked(bBars);
    return Result::kShown;
}

void CX11VideoOut::SetCovered(const QRegion& covered)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (covered == m_covered)
        return;
    m_covered = covered;
    m_bCoveredChanged = true;
}

void CX11VideoOut::WithPicture(const std::function<void(const QImage&)>& fn)
{
    std::lock_guard<std::mutex> guard(m_lock);
    fn(m_bHavePicture ? Canvas() : QImage());
}

void CX11VideoOut::SetWindow(unsigned long window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_conn->window = Window(window);
}

void CX11VideoOut::PutLocked(bool bBars)
{
    Connection& c = *m_conn;
    if (c.window == 0)
        return;
    const QRect picture = m_bHavePicture && c.pImage ? m_target : QRect();
    if (bBars) {
        // Black only where the picture does not go, and not under Qt's widgets.
        const QRegion bars = QRegion(QRect(QPoint(0, 0), m_window)).subtracted(QRegion(picture)).subtracted(m_covered);
        for (const QRect& r : bars)
            XFillRectangle(c.pDisplay, c.window, c.gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
    }
    if (!picture.isEmpty()) {
        // Where widgets cover the picture the put is clipped: the X server would
        // otherwise draw over what Qt painted there (they share this window).
        const bool bClip = m_covered.intersects(picture);
        if (bClip) {
            std::vector<XRectangle> clip;
            for (const QRect& r : QRegion(picture).subtracted(m_covered))
                clip.push_back(XRectangle{short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                                          static_cast<unsigned short>(r.height())});
            XSetClipRectangles(c.pDisplay, c.gc, 0, 0, clip.data(), int(clip.size()), Unsorted);
        }
        XShmPutImage(c.pDisplay, c.window, c.gc, c.pImage, 0, 0, picture.x(), picture.y(), unsigned(picture.width()),
                     unsigned(picture.height()), False);
        if (bClip)
            XSetClipMask(c.pDisplay, c.gc, None);
    }
    // The next picture overwrites the segment: the server must have read this one.
    XSync(c.pDisplay, False);
}
