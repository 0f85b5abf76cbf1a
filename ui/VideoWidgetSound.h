#pragma once
// The speaker button on the video area's caption line: the classroom's sound, which
// plays in the room the console stands in, at the teacher's hand. A click opens the
// volume slider and "静音"; the wheel over the button moves the volume. The volume is
// remembered as the setting Volume; muting lasts until it is taken back or the console
// ends. Every change reaches the sound at once, ramped (no click).

#include <QToolButton>

class QAction;
class QLabel;
class QMenu;
class QSlider;

class CSoundButton final : public QToolButton
{
    Q_OBJECT

public:
    // Starts from the setting Volume, unmuted, and applies it.
    explicit CSoundButton(QWidget* pParent);

    int Volume() const { return m_nVolume; }
    bool IsMuted() const { return m_bMuted; }
    // Applies and remembers the volume (0 to 100).
    void SetVolume(int nPercent);
    void SetMuted(bool bMuted);

    QMenu* Popup() const { return m_pPopup; }
    QSlider* Slider() const { return m_pSlider; }
    QAction* MuteAction() const { return m_pMute; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    void Apply();

    QMenu* m_pPopup = nullptr;
    QSlider* m_pSlider = nullptr;
    QLabel* m_pValue = nullptr;
    QAction* m_pMute = nullptr;
    int m_nVolume = 100;
    bool m_bMuted = false;
};
