#pragma once
// The talk page's emoticon panel: a picture element holding the animated emoticons the
// teacher picks from, on a white ground with a thin frame. The movies are the page's
// (one per emoticon, shared with the chat); they run while the panel is open.

#include <QRect>

#include <array>

#include "ui/kit/KitElements.h"

class QLabel;
class QMovie;

class CTalkPhizPanel : public CKitPicture
{
    Q_OBJECT

public:
    static constexpr int kMaxPhiz = 40; // room for 40; the page creates 32

    explicit CTalkPhizPanel(QWidget* pParent);

    // Emoticon n (1-based) at rc inside the panel, 24 x 24, showing pMovie (not owned).
    QLabel* AddPhiz(int n, const QRect& rc, QMovie* pMovie);
    // Emoticon n, or null.
    QLabel* Phiz(int n) const;
    // The emoticon number of an element of the panel, 0 when it is none of them.
    int PhizNumber(const QObject* pElement) const;
    QMovie* Movie(int n) const;

signals:
    // The panel was shown (true) or hidden.
    void OpenChanged(bool bOpen);

protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    std::array<QLabel*, kMaxPhiz> m_hPhiz{};
    std::array<QMovie*, kMaxPhiz> m_pMovies{};
};
