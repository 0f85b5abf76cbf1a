// The emoticon panel.

#include "ui/TalkPhizPanel.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>


// Keeps each emoticon's label and movie in two parallel arrays, filled by AddPhiz and indexed by
// the emoticon number minus one. The lookups turn numbers into labels or movies and an element
// back into its number, with null or 0 for no match. Showing and hiding is passed on as a signal,
// and painting lays the ground and the focus ring.
CTalkPhizPanel::CTalkPhizPanel(QWidget* pParent)
    : CKitPicture(pParent)
{
}

QLabel* CTalkPhizPanel::AddPhiz(int n, const QRect& rc, QMovie* pMovie)
{
    if (n < 1 || n > kMaxPhiz)
        return nullptr;
    auto* pLabel = new QLabel(this);
    pLabel->setGeometry(rc);
    pLabel->setScaledContents(true);
    pLabel->setCursor(Qt::PointingHandCursor);
    if (pMovie)
        pLabel->setMovie(pMovie);
    m_hPhiz[n - 1] = pLabel;
    m_pMovies[n - 1] = pMovie;
    return pLabel;
}

QLabel* CTalkPhizPanel::Phiz(int n) const
{
    return (n >= 1 && n <= kMaxPhiz) ? m_hPhiz[n - 1] : nullptr;
}

int CTalkPhizPanel::PhizNumber(const QObject* pElement) const
{
    // Slots not filled yet hold null, so a null element would otherwise match the first of them
    // and count as an emoticon.
    if (!pElement)
        return 0;
    for (int i = 0; i < kMaxPhiz; ++i)
        if (m_hPhiz[i] == pElement)
            return i + 1;
    return 0;
}

QMovie* CTalkPhizPanel::Movie(int n) const
{
    return (n >= 1 && n <= kMaxPhiz) ? m_pMovies[n - 1] : nullptr;
}

void CTalkPhizPanel::showEvent(QShowEvent* pEvent)
{
    CKitPicture::showEvent(pEvent);
    emit OpenChanged(true);
}

void CTalkPhizPanel::hideEvent(QHideEvent* pEvent)
{
    CKitPicture::hideEvent(pEvent);
    emit OpenChanged(false);
}

// The panel opens over the chat: an opaque ground and a thin frame keep the chat's text
// from showing between the emoticons.
void CTalkPhizPanel::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF));
    painter.setPen(QColor(0xB4, 0xC3, 0xD9));
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the -1
    // its right and bottom edges would fall outside the panel.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The emoticon the keyboard stands on.
    for (const QLabel* pPhiz : m_hPhiz) {
        if (pPhiz && pPhiz->hasFocus()) {
            painter.setPen(QPen(QColor(0x1f, 0x7a, 0xff), 2));
            painter.drawRoundedRect(QRectF(pPhiz->geometry()).adjusted(-1, -1, 1, 1), 3, 3);
        }
    }
    // A widget takes one active painter at a time, so this one ends before the base class paints.
    painter.end();
    CKitPicture::paintEvent(pEvent);
}
