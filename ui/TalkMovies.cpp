// Animated images in rich-edit documents.

#include "ui/TalkMovies.h"

#include <QMovie>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>

#include "ui/kit/KitImage.h"

CTalkMovies::CTalkMovies(QObject* pParent)
    : QObject(pParent)
{
}

bool CTalkMovies::Attach(QTextEdit* pEdit, const QString& szRelPath)
{
    if (!pEdit)
        return false;
    auto it = m_movies.find(szRelPath);
    if (it == m_movies.end()) {
        auto* pMovie = new QMovie(KitImagePath(szRelPath), QByteArray(), this);
        // The cache mode first: changed after the first frame, it stops the loop.
        pMovie->setCacheMode(QMovie::CacheAll);
        if (!pMovie->isValid() || !pMovie->jumpToFrame(0)) {
            delete pMovie;
            return false;
        }
        connect(pMovie, &QMovie::frameChanged, this, [this, szRelPath](int) { OnFrame(szRelPath); });
        it = m_movies.emplace(szRelPath, Entry{pMovie, {}}).first;
        if (m_bRunning)
            pMovie->start();
    }
    Entry& entry = it->second;
    std::erase_if(entry.edits, [](const QPointer<QTextEdit>& p) { return p.isNull(); });
    if (std::find(entry.edits.begin(), entry.edits.end(), pEdit) == entry.edits.end())
        entry.edits.emplace_back(pEdit);
    pEdit->document()->addResource(QTextDocument::ImageResource, QUrl(szRelPath), entry.pMovie->currentImage());
    return true;
}

void CTalkMovies::SetRunning(bool bRunning)
{
    if (m_bRunning == bRunning)
        return;
    m_bRunning = bRunning;
    for (auto& [path, entry] : m_movies) {
        if (!bRunning)
            entry.pMovie->setPaused(true);
        else if (entry.pMovie->state() == QMovie::NotRunning)
            entry.pMovie->start();
        else
            entry.pMovie->setPaused(false);
    }
}

QSize CTalkMovies::FrameSize(const QString& szRelPath) const
{
    const auto it = m_movies.find(szRelPath);
    return it == m_movies.end() ? QSize() : it->second.pMovie->currentImage().size();
}

// The document draws its image resources at paint time, so replacing the resource and
// repainting is enough: the layout does not change between frames.
void CTalkMovies::OnFrame(const QString& szRelPath)
{
    const auto it = m_movies.find(szRelPath);
    if (it == m_movies.end())
        return;
    const QImage frame = it->second.pMovie->currentImage();
    for (const QPointer<QTextEdit>& pEdit : it->second.edits) {
        if (!pEdit)
            continue;
        pEdit->document()->addResource(QTextDocument::ImageResource, QUrl(szRelPath), frame);
        if (pEdit->isVisible())
            pEdit->viewport()->update();
    }
}
