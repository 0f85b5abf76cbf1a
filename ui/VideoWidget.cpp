// The video window: pictures from the player's thread, painted on the GUI thread.

#include "ui/VideoWidget.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include <chrono>
#include <cmath>

#include "base/Log.h"
#include "ui/VideoWidgetX11.h"
#include "ui/kit/KitAccessible.h"

namespace {

constexpr int kWatchIntervalMs = 250;
constexpr int kCardMargin = 6;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A rectangle of logical pixels in device pixels, rounded outwards.
QRect ToDevice(const QRect& r, qreal dpr)
{
    const QRectF f(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
    return QRect(QPoint(int(std::floor(f.left())), int(std::floor(f.top()))),
                 QPoint(int(std::ceil(f.right())) - 1, int(std::ceil(f.bottom())) - 1));
}

QRectF ToLogical(const QRect& r, qreal dpr)
{
    return QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr);
}

} // namespace

CVideoWidget::CVideoWidget(QWidget* pParent)
    : QWidget(pParent)
    , m_size(size() * devicePixelRatio())
    , m_clock(SteadyMs)
{
    // Every pixel is painted (picture or black), so Qt need not fill the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    KitSetAccessibleRole(this, QAccessible::Graphic);
    setAccessibleName(tr("直播画面"));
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
    direct->SetCovered(m_covered);
    // The native window may have come with another scale than the widget had.
    UpdateSurfaceSize();
    std::lock_guard<std::mutex> guard(m_directLock);
    m_direct = std::move(direct);
    m_bDirect = true;
    LOGI("CVideoWidget::StartDirect", "Video output: X11 shared-memory images");
}

bool CVideoWidget::event(QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::WinIdChange:
        if (m_bDirect) {
            // Sent before Qt destroys the native window (then with no id) and after it
            // made a new one: the player's thread must never put into a window that is gone.
            const WId id = internalWinId();
            std::lock_guard<std::mutex> guard(m_directLock);
            if (m_direct)
                m_direct->SetWindow(id);
        }
        break;
    case QEvent::ChildAdded:
        // Whatever is shown over the picture (the data-source panel's controls) is
        // drawn by Qt: the direct output must know where.
        if (QObject* pChild = static_cast<QChildEvent*>(pEvent)->child(); pChild->isWidgetType())
            pChild->installEventFilter(this);
        UpdateCovered();
        break;
    case QEvent::ChildRemoved:
        UpdateCovered();
        break;
    case QEvent::ScreenChangeInternal:
        // Another screen may have another scale: the same widget, more or fewer pixels.
        UpdateSurfaceSize();
        UpdateCovered();
        update();
        break;
    default:
        break;
    }
    return QWidget::event(pEvent);
}

bool CVideoWidget::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (pWatched->parent() == this)
            UpdateCovered();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CVideoWidget::UpdateSurfaceSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_size = size() * devicePixelRatio();
}

void CVideoWidget::UpdateCovered()
{
    // One dark card under all of them, a little larger: the controls stand on it as on
    // the caption's black line, with no slivers of a still picture between them.
    QRect bounds;
    for (QObject* pObject : children()) {
        auto* pChild = qobject_cast<QWidget*>(pObject);
        if (pChild && !pChild->isWindow() && !pChild->isHidden())
            bounds |= pChild->geometry();
    }
    const QRect card =
        bounds.isEmpty() ? QRect() : bounds.adjusted(-kCardMargin, -kCardMargin, kCardMargin, kCardMargin) & rect();
    const QRegion covered = card.isEmpty() ? QRegion() : QRegion(ToDevice(card, devicePixelRatio()));
    if (covered == m_covered)
        return;
    m_covered = covered;
    // The card's rim is this widget's to paint, or to give back to the picture.
    update(m_card | card);
    m_card = card;
    // Before the child paints: no picture put after this returns goes over it.
    std::lock_guard<std::mutex> guard(m_directLock);
    if (m_direct)
        m_direct->SetCovered(covered);
}

bool CVideoWidget::DirectUsable(QSize picture) const
{
    return !m_bFallback || picture != m_fallbackSize || m_nFallbackLeft <= 0;
}

bool CVideoWidget::NoteDirect(CX11VideoOut::Result result, QSize picture)
{
    if (result == CX11VideoOut::Result::kNoSegment) {
        if (!m_bFallback.exchange(true))
            LOGW("CVideoWidget::DrawPicture",
                 "Video output: no shared-memory segment for a %dx%d picture, painting through Qt for now",
                 picture.width(), picture.height());
        m_fallbackSize = picture;
        m_nFallbackLeft = kDirectRetryPictures;
        return false;
    }
    if (result == CX11VideoOut::Result::kShown && m_bFallback.exchange(false))
        LOGI("CVideoWidget::DrawPicture", "Video output: X11 shared-memory images again");
    return result == CX11VideoOut::Result::kShown;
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
        if (m_direct && DirectUsable(picture.target.size()) &&
            NoteDirect(m_direct->Show(picture.image, picture.target, size), picture.target.size()) && m_shownHook)
            m_shownHook(picture);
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
        // Without a segment the player converts into an image of its own and presents it.
        if (!m_direct || !DirectUsable(placement.target.size()) ||
            !NoteDirect(m_direct->Draw(placement.target, size, [&](QImage* pImage) { return bFilled = fill(pImage); }),
                        placement.target.size()))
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
    if (m_bFallback)
        --m_nFallbackLeft;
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
    if (!m_bDirect || m_bFallback || bWasLost)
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
    // The picture is placed in device pixels and painted in them, one to one.
    const qreal dpr = devicePixelRatio();
    painter.save();
    painter.scale(1 / dpr, 1 / dpr);
    const QRegion picturePart =
        picture.image.isNull() || picture.target.isEmpty() ? QRegion() : QRegion(picture.target);
    // Black only where the picture does not go: the bars, and everything before a picture.
    for (const QRect& r : QRegion(ToDevice(pEvent->rect(), dpr)).subtracted(picturePart))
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
    // Where the direct output leaves the picture to Qt: the card under the controls.
    if (m_bDirect && !m_bFallback)
        for (const QRect& r : m_covered)
            painter.fillRect(r, Qt::black);
    painter.restore();
    if (m_bSignalLost)
        PaintSignalLost(painter, picturePart.isEmpty() ? QRectF(rect()) : ToLogical(picture.target, dpr), rect());
    if (m_shownHook && !picturePart.isEmpty())
        m_shownHook(picture);
}

void CVideoWidget::PaintSignalLost(QPainter& painter, const QRectF& dim, const QRect& text) const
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
    UpdateSurfaceSize();
    QWidget::resizeEvent(pEvent);
}
