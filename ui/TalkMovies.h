#pragma once
// Animated images inside rich-edit documents (the emoticons of the chat display and of
// the input). Each GIF file has one QMovie; its current frame is kept as the image
// resource of every document that shows the file, so all copies of an emoticon move
// together and a long chat costs one movie per emoticon, not one per message. A movie
// runs only while one of its copies can be seen: the page is shown and the copy's line
// lies in its edit's viewport. Everything else rests, so that a long lesson's chat
// costs nothing while it is scrolled away, cleared or behind another tab, and a frame
// repaints only the places of the copies in view. The emoticon panel shows the same
// movies, which run while it is open.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <map>
#include <vector>

class QMovie;
class QTextEdit;
class QTimer;

class CTalkMovies : public QObject
{
    Q_OBJECT

public:
    explicit CTalkMovies(QObject* pParent);

    // Makes the GIF at szRelPath ("image/phiz/3.gif") an image resource of the edit's
    // document under that name, following the movie's frames from now on. false when
    // the file cannot be read as an animation (nothing is registered then).
    bool Attach(QTextEdit* pEdit, const QString& szRelPath);
    // The movie of szRelPath, made on first use; null when the file cannot be read as an
    // animation.
    QMovie* Movie(const QString& szRelPath);
    // The emoticon panel, which shows every movie, is open or closed.
    void SetPanelOpen(bool bOpen);
    // The page is on screen or not (another tab, the window minimised).
    void SetShown(bool bShown);
    bool IsShown() const { return m_bShown; }
    // Whether the movie of szRelPath runs now.
    bool IsAnimating(const QString& szRelPath) const;
    // Frame size of an attached file; empty when it is not attached.
    QSize FrameSize(const QString& szRelPath) const;
    // Looks at once which emoticons the edits show; it also runs by itself shortly
    // after an edit scrolls, resizes or changes.
    void Refresh();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct Watched {
        QPointer<QTextEdit> pEdit;
        QSet<QString> visible; // the image names in its viewport
    };
    void Watch(QTextEdit* pEdit);
    void ScheduleRefresh();
    void OnFrame(const QString& szRelPath);

    std::map<QString, QMovie*> m_movies; // children of this object
    std::vector<Watched> m_edits;
    QTimer* m_pRefresh = nullptr; // child of this object
    bool m_bShown = true;
    bool m_bPanelOpen = false;
};
