#pragma once
// The chat display's document: the newest entries of the lesson's chat, at most a bound
// of them and of their pictures' pixels (once one is reached, the oldest tenth leaves at
// once). Older entries leave the document together with the pictures they showed, and a
// first line counts them, so that hours of chat cost what the newest entries cost.
// The document holds the pictures itself (it answers their names from its own store):
// a resource added to a QTextDocument can never be removed again.

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <deque>
#include <functional>

class CTalkHistory final : public QTextDocument
{
    Q_OBJECT

public:
    static constexpr int kDefaultMaxEntries = 1000;
    // Decoded pictures fit into the chat, at most about 0.6 MB each.
    static constexpr qsizetype kDefaultMaxPictureBytes = qsizetype{64} << 20;
    // The text of the first line, for the number of entries that left.
    using DroppedText = std::function<QString(int nDropped)>;

    CTalkHistory(QObject* pParent, DroppedText droppedText, const QTextCharFormat& droppedFormat,
                 int nMaxEntries = kDefaultMaxEntries, qsizetype nMaxPictureBytes = kDefaultMaxPictureBytes);

    // The insertion point of a new entry: the end of the document.
    QTextCursor BeginEntry();
    // The entry begun last is written (it ends with its line break). The oldest entries
    // beyond the bound leave now.
    void EndEntry();
    // A picture shown by the entry being written, under a name of its own (returned).
    QString AddPicture(const QImage& image);

    // The document was emptied from outside (the edit menu's clear): nothing is counted
    // and no picture is held any more.
    void Reset();

    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    int DroppedCount() const { return m_nDropped; }
    int PictureCount() const { return static_cast<int>(m_pictures.size()); }
    qsizetype PictureBytes() const { return m_nPictureBytes; }
    int MaxEntries() const { return m_nMaxEntries; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct Entry {
        int nBlocks = 0;
        QStringList pictures;
    };
    void DropOldest();
    void ReleasePictures(const QStringList& names);
    void ShowDroppedLine();
    int FirstEntryBlock() const { return m_bDroppedLine ? 1 : 0; }

    const int m_nMaxEntries;
    const qsizetype m_nMaxPictureBytes;
    DroppedText m_droppedText;
    QTextCharFormat m_droppedFormat;
    std::deque<Entry> m_entries;
    int m_nOpenBlock = -1; // the first block of the entry being written
    QStringList m_openPictures;
    int m_nDropped = 0;
    bool m_bDroppedLine = false; // block 0 counts the entries that left
    int m_nPictures = 0; // names the pictures
    QHash<QString, QImage> m_pictures;
    qsizetype m_nPictureBytes = 0;
};
