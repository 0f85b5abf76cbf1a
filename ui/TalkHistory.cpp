// The bounded chat document.

#include "ui/TalkHistory.h"

#include <QTextBlock>
#include <QUrl>

#include <utility>

CTalkHistory::CTalkHistory(QObject* pParent, DroppedText droppedText, const QTextCharFormat& droppedFormat,
                           int nMaxEntries, qsizetype nMaxPictureBytes)
    : QTextDocument(pParent)
    , m_nMaxEntries(nMaxEntries > 0 ? nMaxEntries : kDefaultMaxEntries)
    , m_nMaxPictureBytes(nMaxPictureBytes > 0 ? nMaxPictureBytes : kDefaultMaxPictureBytes)
    , m_droppedText(std::move(droppedText))
    , m_droppedFormat(droppedFormat)
{
    // An undo history would keep every text that ever left the document.
    setUndoRedoEnabled(false);
}

QTextCursor CTalkHistory::BeginEntry()
{
    // The document ends with an empty block: the entry starts there.
    m_nOpenBlock = blockCount() - 1;
    m_openPictures.clear();
    QTextCursor cursor(this);
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

void CTalkHistory::EndEntry()
{
    if (m_nOpenBlock < 0)
        return;
    Entry entry;
    entry.nBlocks = blockCount() - 1 - m_nOpenBlock;
    entry.pictures = std::exchange(m_openPictures, {});
    m_nOpenBlock = -1;
    if (entry.nBlocks <= 0) {
        ReleasePictures(entry.pictures);
        return;
    }
    m_entries.push_back(std::move(entry));
    if (static_cast<int>(m_entries.size()) > m_nMaxEntries || m_nPictureBytes > m_nMaxPictureBytes)
        DropOldest();
}

QString CTalkHistory::AddPicture(const QImage& image)
{
    const QString name = QStringLiteral("talk-picture:%1").arg(++m_nPictures);
    m_pictures.insert(name, image);
    m_nPictureBytes += image.sizeInBytes();
    m_openPictures << name;
    return name;
}

void CTalkHistory::Reset()
{
    m_entries.clear();
    m_pictures.clear();
    m_nPictureBytes = 0;
    m_openPictures.clear();
    m_nOpenBlock = -1;
    m_nDropped = 0;
    m_bDroppedLine = false;
}

QVariant CTalkHistory::loadResource(int type, const QUrl& name)
{
    // Only the pictures are answered here, and nothing is cached: what the store no
    // longer holds is gone. Emoticon frames and the flower are added as resources.
    if (type == ImageResource) {
        const auto it = m_pictures.constFind(name.toString());
        if (it != m_pictures.constEnd())
            return *it;
    }
    return QVariant();
}

void CTalkHistory::ReleasePictures(const QStringList& names)
{
    for (const QString& name : names) {
        const auto it = m_pictures.constFind(name);
        if (it == m_pictures.constEnd())
            continue;
        m_nPictureBytes -= it->sizeInBytes();
        m_pictures.erase(it);
    }
}

// Taking text off the front lays the whole document out again: the oldest tenth of
// either bound leaves in one edit, so that this happens once per that many entries.
void CTalkHistory::DropOldest()
{
    const size_t nKeepEntries = static_cast<size_t>(m_nMaxEntries - m_nMaxEntries / 10);
    const qsizetype nKeepBytes = m_nMaxPictureBytes - m_nMaxPictureBytes / 10;
    int nLeaving = 0;
    int nBlocks = 0;
    // The newest entry stays, whatever its picture.
    while (m_entries.size() > 1 && (m_entries.size() > nKeepEntries || m_nPictureBytes > nKeepBytes)) {
        const Entry& oldest = m_entries.front();
        nBlocks += oldest.nBlocks;
        ReleasePictures(oldest.pictures);
        m_entries.pop_front();
        ++nLeaving;
    }
    if (nLeaving == 0)
        return;
    m_nDropped += nLeaving;
    const int nFirst = FirstEntryBlock();
    QTextCursor cursor(findBlockByNumber(nFirst));
    cursor.beginEditBlock();
    cursor.setPosition(findBlockByNumber(nFirst + nBlocks).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ShowDroppedLine();
    cursor.endEditBlock();
}

void CTalkHistory::ShowDroppedLine()
{
    const QString text = m_droppedText ? m_droppedText(m_nDropped) : QString();
    QTextCursor cursor(this);
    if (!m_bDroppedLine) {
        // The first entry to leave: the line goes in front of the others.
        cursor.insertText(text, m_droppedFormat);
        cursor.insertBlock();
        m_bDroppedLine = true;
        return;
    }
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text, m_droppedFormat);
}
