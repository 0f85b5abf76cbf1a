#pragma once
// The three link lamps in the bottom bar, right of the lesson clock: the course server
// ("课堂"), the live video ("视频") and room control ("中控"). Green up, amber connecting
// or reconnecting, red lost, grey (unlit) idle. The tooltip tells the state in words,
// since when, the reconnection countdown and, for the video, the receiver's figures;
// it is refreshed twice a second while it is shown, and the figures are read only then.

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "platform/Clock.h"
#include "platform/LinkState.h"

class QTimer;

// A link that was up, or tried to be, and is not: what is sent over it goes nowhere.
constexpr bool IsLinkDown(LinkPhase phase, int nAttempt)
{
    return phase == LinkPhase::Lost || phase == LinkPhase::Reconnecting ||
           (phase == LinkPhase::Connecting && nAttempt > 0);
}

class CLinkIndicator final : public QWidget
{
    Q_OBJECT

public:
    // The live video's figures: 0 and filled, or -1 when there are none.
    using FiguresSource = std::function<int(VideoFigures*)>;

    CLinkIndicator(QWidget* pParent, LinkId link, const Clock& clock, const QFont& font, uint32_t textColor);

    // A WM_LINK_STATE for this link.
    void SetState(LinkPhase phase, int nAttempt, int64_t iDelayMs);
    void SetFiguresSource(FiguresSource source) { m_figures = std::move(source); }

    LinkId Link() const { return m_link; }
    LinkPhase Phase() const { return m_phase; }
    QColor LampColour() const;
    QString Caption() const;
    // What the tooltip shows now.
    QString TipText() const;

    static constexpr int kTipRefreshMs = 500;
    // Room control's failed requests are repeated: amber while they are, red once they
    // have failed this long.
    static constexpr int64_t kRoomControlRedAfterMs = 30000;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

private:
    void RefreshTip();
    // The link and its state in words ("课堂: 已连接").
    void UpdateAccessibleName();

    const LinkId m_link;
    const Clock& m_clock;
    LinkPhase m_phase = LinkPhase::Idle;
    int m_nAttempt = 0;
    int64_t m_iSinceMs = 0;   // clock time of the last change of phase
    int64_t m_iRetryAtMs = 0; // clock time of the next attempt (Reconnecting)
    QColor m_textColor;
    FiguresSource m_figures;
    QTimer* m_pTipTimer = nullptr; // child; runs only while the tooltip is shown
    QTimer* m_pRedTimer = nullptr; // child; repaints room control when it turns red
};

class CLinkIndicators final : public QObject
{
    Q_OBJECT

public:
    // Lays the lamps out from x, y (the bottom bar's text line) in the main window.
    CLinkIndicators(QWidget* pMainWnd, int x, int y, const Clock& clock, const QFont& font,
                    uint32_t textColor);

    // WM_LINK_STATE: wParam and lParam as posted; anything out of range is ignored.
    // false when the message named no known link.
    bool OnLinkState(WPARAM wParam, LPARAM lParam);
    void SetFiguresSource(CLinkIndicator::FiguresSource source);

    CLinkIndicator* Indicator(LinkId link) const;
    // The rectangle the lamps take, in the main window.
    QRect Area() const;

private:
    QPointer<CLinkIndicator> m_lamps[3]; // children of the main window
};
