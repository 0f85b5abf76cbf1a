#pragma once
// Animated images inside rich-edit documents (the emoticons of the chat display and of
// the input). Each GIF file has one QMovie; its current frame is kept as the image
// resource of every document that shows the file, so all copies of an emoticon move
// together and a long chat costs one movie per emoticon, not one per message.

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <vector>

class QMovie;
class QTextEdit;

class CTalkMovies : public QObject
{
    Q_OBJECT

public:
    explicit CTalkMovies(QObject* pParent);

    // Makes the GIF at szRelPath ("image/phiz/3.gif") an image resource of the edit's
    // document under that name, following the movie's frames from now on. false when
    // the file cannot be read as an animation (nothing is registered then).
    bool Attach(QTextEdit* pEdit, const QString& szRelPath);
    // Movies pause while nothing of the page is on screen.
    void SetRunning(bool bRunning);
    bool IsRunning() const { return m_bRunning; }
    // Frame size of an attached file; empty when it is not attached.
    QSize FrameSize(const QString& szRelPath) const;

private:
    struct Entry {
        QMovie* pMovie = nullptr; // child of this object
        std::vector<QPointer<QTextEdit>> edits;
    };
    void OnFrame(const QString& szRelPath);

    std::map<QString, Entry> m_movies;
    bool m_bRunning = true;
};
