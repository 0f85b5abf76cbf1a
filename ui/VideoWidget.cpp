// The video window: pictures from the player's thread, painted on the GUI thread.

#include "ui/VideoWidget.h"

#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

CVideoWidget::CVideoWidget(QWidget* pParent)
    : QWidget(pParent)
    , m_size(size())
{
    // Every pixel is painted (picture or black): nothing of the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

CVideoWidget::~CVideoWidget()
{
    // First: once it returns no player thread is inside PresentPicture any more.
    Detach();
}

QSize CVideoWidget::SurfaceSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_size;
}

void CVideoWidget::PresentPicture(const VideoPicture& picture)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_picture = picture;
    }
    ++m_nReceived;
    if (!m_bRepaintQueued.exchange(true)) {
        // Queued to this widget's thread; dropped by Qt if the widget is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    }
}

VideoPicture CVideoWidget::CurrentPicture() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_picture;
}

void CVideoWidget::paintEvent(QPaintEvent* pEvent)
{
    m_bRepaintQueued = false;
    const VideoPicture picture = CurrentPicture();
    QPainter painter(this);
    painter.fillRect(pEvent->rect(), Qt::black);
    if (picture.image.isNull() || picture.target.isEmpty())
        return;
    if (picture.image.size() == picture.target.size()) {
        painter.drawImage(picture.target.topLeft(), picture.image);
    } else {
        // A picture placed for an earlier size of the widget, until the next one comes.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture.target, picture.image);
    }
}

void CVideoWidget::resizeEvent(QResizeEvent* pEvent)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_size = pEvent->size();
    }
    QWidget::resizeEvent(pEvent);
}
