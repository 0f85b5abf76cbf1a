// Animated images in rich-edit documents.

#include "ui/TalkMovies.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QImage>
#include <QtMath>
#include <QMovie>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "ui/kit/KitImage.h"

namespace {

// Calls onImage(fragment, format) for each image on the lines that the edit's viewport
// shows now; for none while the edit is not visible.
template <class OnImage> void ForEachImageInView(const QTextEdit* pEdit, OnImage&& onImage)
{
    const QRect view = pEdit->viewport()->rect();
    if (!pEdit->isVisible() || view.isEmpty())
        return;
    const QAbstractTextDocumentLayout* pLayout = pEdit->document()->documentLayout();
    const int iTop = pEdit->verticalScrollBar()->value();
    for (QTextBlock block = pEdit->cursorForPosition(view.topLeft()).block(); block.isValid(); block = block.next()) {
        const QRectF rc = pLayout->blockBoundingRect(block).translated(0, -iTop);
        if (rc.top() > view.bottom())
            break;
        if (rc.bottom() < view.top())
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                onImage(it.fragment(), format.toImageFormat());
        }
    }
}

// The names of the images in the edit's viewport now.
QSet<QString> VisibleImages(const QTextEdit* pEdit)
{
    QSet<QString> names;
    ForEachImageInView(pEdit, [&names](const QTextFragment&, const QTextImageFormat& image) { names.insert(image.name()); });
    return names;
}

// Where the edit's viewport shows the image szName now: only those places are painted
// again when its next frame comes.
QList<QRect> PlacesOf(const QTextEdit* pEdit, const QString& szName)
{
    QList<QRect> places;
    ForEachImageInView(pEdit, [&](const QTextFragment& fragment, const QTextImageFormat& image) {
        if (image.name() != szName)
            return;
        QTextCursor cursor(pEdit->document());
        cursor.setPosition(fragment.position());
        // The cursor before the image spans its line; the image is as wide as its format
        // says, else as its frame.
        const QRect line = pEdit->cursorRect(cursor);
        const int iWidth =
            image.width() > 0
                ? qCeil(image.width())
                : pEdit->document()->resource(QTextDocument::ImageResource, QUrl(szName)).value<QImage>().width();
        places.append(QRect(line.left(), line.top(), iWidth, line.height()).adjusted(-1, -1, 1, 1));
    });
    return places;
}

} // namespace

CTalkMovies::CTalkMovies(QObject* pParent)
    : QObject(pParent)
    , m_pRefresh(new QTimer(this))
{
    m_pRefresh->setSingleShot(true);
    m_pRefresh->setInterval(0);
    connect(m_pRefresh, &QTimer::timeout, this, &CTalkMovies::Refresh);
}

QMovie* CTalkMovies::Movie(const QString& szRelPath)
{
    const auto it = m_movies.find(szRelPath);
    if (it != m_movies.end())
        return it->second;
    auto* pMovie = new QMovie(KitImagePath(szRelPath), QByteArray(), this);
    // The cache mode first: changed after the first frame, it stops the loop.
    pMovie->setCacheMode(QMovie::CacheAll);
    if (!pMovie->isValid() || !pMovie->jumpToFrame(0)) {
        delete pMovie;
        return nullptr;
    }
    connect(pMovie, &QMovie::frameChanged, this, [this, szRelPath](int) { OnFrame(szRelPath); });
    m_movies.emplace(szRelPath, pMovie);
    return pMovie;
}

bool CTalkMovies::Attach(QTextEdit* pEdit, const QString& szRelPath)
{
    QMovie* pMovie = pEdit ? Movie(szRelPath) : nullptr;
    if (!pMovie)
        return false;
    Watch(pEdit);
    pEdit->document()->addResource(QTextDocument::ImageResource, QUrl(szRelPath), pMovie->currentImage());
    ScheduleRefresh();
    return true;
}

void CTalkMovies::SetPanelOpen(bool bOpen)
{
    m_bPanelOpen = bOpen;
    Refresh();
}

void CTalkMovies::Watch(QTextEdit* pEdit)
{
    std::erase_if(m_edits, [](const Watched& w) { return w.pEdit.isNull(); });
    if (std::any_of(m_edits.begin(), m_edits.end(), [pEdit](const Watched& w) { return w.pEdit == pEdit; }))
        return;
    m_edits.push_back({pEdit, {}});
    connect(pEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &CTalkMovies::ScheduleRefresh);
    connect(pEdit->document(), &QTextDocument::contentsChanged, this, &CTalkMovies::ScheduleRefresh);
    pEdit->viewport()->installEventFilter(this);
}

bool CTalkMovies::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        ScheduleRefresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(pWatched, pEvent);
}

void CTalkMovies::ScheduleRefresh()
{
    m_pRefresh->start();
}

void CTalkMovies::SetShown(bool bShown)
{
    if (m_bShown == bShown)
        return;
    m_bShown = bShown;
    if (bShown)
        ScheduleRefresh(); // once the edits are laid out and visible again
    else
        Refresh();
}

void CTalkMovies::Refresh()
{
    m_pRefresh->stop();
    QSet<QString> seen;
    for (Watched& w : m_edits) {
        w.visible = (m_bShown && w.pEdit) ? VisibleImages(w.pEdit) : QSet<QString>();
        seen.unite(w.visible);
    }
    for (auto& [path, pMovie] : m_movies) {
        if (!seen.contains(path) && !(m_bShown && m_bPanelOpen))
            pMovie->setPaused(true);
        else if (pMovie->state() == QMovie::NotRunning)
            pMovie->start();
        else
            pMovie->setPaused(false);
    }
}

bool CTalkMovies::IsAnimating(const QString& szRelPath) const
{
    const auto it = m_movies.find(szRelPath);
    return it != m_movies.end() && it->second->state() == QMovie::Running;
}

QSize CTalkMovies::FrameSize(const QString& szRelPath) const
{
    const auto it = m_movies.find(szRelPath);
    return it == m_movies.end() ? QSize() : it->second->currentImage().size();
}

// The document draws its image resources at paint time, so replacing the resource and
// repainting is enough: the layout does not change between frames.
void CTalkMovies::OnFrame(const QString& szRelPath)
{
    const auto it = m_movies.find(szRelPath);
    if (it == m_movies.end())
        return;
    const QImage frame = it->second->currentImage();
    for (const Watched& w : m_edits) {
        if (!w.pEdit)
            continue;
        w.pEdit->document()->addResource(QTextDocument::ImageResource, QUrl(szRelPath), frame);
        if (!w.visible.contains(szRelPath))
            continue;
        // Only the copies' places: a whole chat repainted for every frame of every
        // emoticon in view costs more than the video.
        for (const QRect& rc : PlacesOf(w.pEdit, szRelPath))
            w.pEdit->viewport()->update(rc);
    }
}
