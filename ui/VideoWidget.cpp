// The video window: pictures from the player's thread, painted on the GUI thread.

#include "ui/VideoWidget.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include <chrono>

#include "base/Log.h"
#include "ui/VideoWidgetX11.h"

namespace {

constexpr int kWatchIntervalMs = 250;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CVideoWidget::CVideoWidget(QWidget* pParent)
    : QWidget(pParent)
    , m_size(size())
    , m_clock(SteadyMs)
{
    // Every pixel is painted (picture or black), so Qt need not fill the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &CVideoWidget::CheckFrozen);
    m_watch.start();
}

CVideoWidget::~CVideoWidget()
{
    // First: once it returns no player thread is inside PresentPicture any more.
    Detach();
    // Then the X11 output, while its window still exists.
    std::lock_guard<std::mutex> guard(m_directLock);
    m_direct.reset();
}

void CVideoWidget::showEvent(QShowEvent* pEvent)
{
    QWidget::showEvent(pEvent);
    if (!m_bDirectTried) {
        m_bDirectTried = true;
        StartDirect();
    }
}

void CVideoWidget::StartDirect()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariable("LUMADESK_VIDEO_X11SHM") == "0")
        return;
    // A native window of its own; the main window stays as Qt made it.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    std::unique_ptr<CX11VideoOut> direct = CX11VideoOut::Open(winId());
    if (!direct)
        return;
    std::lock_guard<std::mutex> guard(m_directLock);
    m_direct = std::move(direct);
    m_bDirect = true;
    LOGI("CVideoWidget::StartDirect", "Video output: X11 shared-memory images");
}

bool CVideoWidget::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::WinIdChange && m_bDirect) {
        // Sent before Qt destroys the native window (then with no id) and after it made
        // a new one: the player's thread must never put into a window that is gone.
        const WId id = internalWinId();
        std::lock_guard<std::mutex> guard(m_directLock);
        if (m_direct)
            m_direct->SetWindow(id);
    }
    return QWidget::event(pEvent);
}

QSize CVideoWidget::SurfaceSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_size;
}

void CVideoWidget::PresentPicture(const VideoPicture& picture)
{
    if (m_bDirect) {
        const QSize size = SurfaceSize();
        std::lock_guard<std::mutex> guard(m_directLock);
        if (m_direct) {
            m_direct->Show(picture.image, picture.target, size);
            if (m_shownHook)
                m_shownHook(picture);
        }
    }
    Received(picture);
}

bool CVideoWidget::DrawPicture(const VideoPicture& placement, const std::function<bool(QImage*)>& fill)
{
    if (!m_bDirect)
        return false;
    const QSize size = SurfaceSize();
    bool bFilled = false;
    {
        std::lock_guard<std::mutex> guard(m_directLock);
        if (!m_direct || !m_direct->Draw(placement.target, size, [&](QImage* pImage) { return bFilled = fill(pImage); }))
            return false;
        if (bFilled && m_shownHook)
            m_direct->WithPicture([&](const QImage& image) {
                m_shownHook(VideoPicture{image, placement.area, placement.target});
            });
    }
    if (bFilled)
        Received(placement);
    return true;
}

void CVideoWidget::Received(const VideoPicture& picture)
{
    bool bQueue = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_picture = picture;
        bQueue = !m_bRepaintQueued;
        m_bRepaintQueued = true;
    }
    ++m_nReceived;
    // Queued to this widget's thread; dropped by Qt if the widget is gone by then.
    if (bQueue)
        QMetaObject::invokeMethod(this, "OnPictureReady", Qt::QueuedConnection);
}

VideoPicture CVideoWidget::CurrentPicture() const
{
    VideoPicture picture;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        picture = m_picture;
    }
    if (picture.image.isNull() && !picture.target.isEmpty()) {
        std::lock_guard<std::mutex> guard(m_directLock);
        if (m_direct)
            m_direct->WithPicture([&](const QImage& image) { picture.image = image.copy(); });
    }
    return picture;
}

void CVideoWidget::OnPictureReady()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bRepaintQueued = false;
    }
    m_nSeenReceived = m_nReceived;
    m_nLastPictureMs = m_clock();
    const bool bWasLost = m_bSignalLost;
    m_bSignalLost = false;
    // On the direct path the picture is on the screen already; Qt paints only exposures,
    // resizes and the notice (and so takes a notice away).
    if (!m_bDirect || bWasLost)
        update();
}

void CVideoWidget::SetLinkState(LinkPhase phase)
{
    if (phase == m_phase)
        return;
    const bool bWasIdle = m_phase == LinkPhase::Idle;
    m_phase = phase;
    if (phase == LinkPhase::Idle) {
        m_nLastPictureMs = -1;
        m_bSignalLost = false;
    } else if (bWasIdle && m_nLastPictureMs < 0 && m_nReceived > 0) {
        // A picture from before the stop is still up: the new session has 3 s to replace it.
        m_nLastPictureMs = m_clock();
    }
    update();
}

void CVideoWidget::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    if (m_nLastPictureMs >= 0)
        m_nLastPictureMs = m_clock();
}

void CVideoWidget::CheckFrozen()
{
    if (m_phase == LinkPhase::Idle)
        return;
    const int64_t nReceived = m_nReceived;
    const int64_t now = m_clock();
    if (nReceived != m_nSeenReceived) {
        m_nSeenReceived = nReceived;
        m_nLastPictureMs = now;
    }
    const bool bLost = m_nLastPictureMs >= 0 && now - m_nLastPictureMs >= kFrozenAfterMs;
    if (bLost != m_bSignalLost) {
        m_bSignalLost = bLost;
        update();
    }
}

void CVideoWidget::paintEvent(QPaintEvent* pEvent)
{
    const VideoPicture picture = CurrentPicture();
    QPainter painter(this);
    const QRegion picturePart =
        picture.image.isNull() || picture.target.isEmpty() ? QRegion() : QRegion(picture.target);
    // Black only where the picture does not go: the bars, and everything before a picture.
    for (const QRect& r : QRegion(pEvent->rect()).subtracted(picturePart))
        painter.fillRect(r, Qt::black);
    if (!picturePart.isEmpty()) {
        if (picture.image.size() == picture.target.size()) {
            painter.drawImage(picture.target.topLeft(), picture.image);
        } else {
            // A picture placed for an earlier size of the widget, until the next one comes.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(picture.target, picture.image);
        }
    }
    if (m_bSignalLost)
        PaintSignalLost(painter, picturePart.isEmpty() ? rect() : picture.target, rect());
    if (m_shownHook && !picturePart.isEmpty())
        m_shownHook(picture);
}

void CVideoWidget::PaintSignalLost(QPainter& painter, const QRect& dim, const QRect& text) const
{
    painter.fillRect(dim, QColor(0, 0, 0, 160));
    QString message = tr("视频信号中断");
    if (m_phase == LinkPhase::Reconnecting)
        message += tr("\n正在重新连接…");
    QFont font = painter.font();
    font.setPixelSize(std::max(12, std::min(24, rect().height() / 12)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignCenter, message);
}

void CVideoWidget::resizeEvent(QResizeEvent* pEvent)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_size = pEvent->size();
    }
    QWidget::resizeEvent(pEvent);
}
