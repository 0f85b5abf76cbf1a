#pragma once
// The live video over the whole screen: the main window goes full screen with only the
// video and the bottom bar (the lesson clock, the link lamps) left in it; F11 or a
// double-click on the video toggles it, Esc returns. The video stays the same widget in
// the same window (its native output keeps its window); what else the window showed is
// hidden meanwhile and shown again afterwards.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QShortcut;
class QWidget;

class CVideoFullScreen final : public QObject
{
    Q_OBJECT

public:
    // The height of the bottom bar under the full-screen video.
    static constexpr int kBarHeight = 24;

    // pVideo and every widget of kept are children of pWindow; pVideo's rectangle is
    // taken now, as given at the window's size baseSize.
    CVideoFullScreen(QWidget* pWindow, QWidget* pVideo, std::vector<QWidget*> kept, const QSize& baseSize);

    bool IsActive() const { return m_bActive; }
    void Enter();
    void Leave();
    void Toggle() { m_bActive ? Leave() : Enter(); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget* m_pWindow;
    QPointer<QWidget> m_pVideo;
    std::vector<QPointer<QWidget>> m_kept;
    QRect m_rcVideoBase; // at m_baseSize
    QSize m_baseSize;
    bool m_bActive = false;
    bool m_bWasMaximized = false;
    std::vector<QPointer<QWidget>> m_hidden; // what Enter hid, shown again by Leave
    QShortcut* m_pEscape = nullptr;
};
