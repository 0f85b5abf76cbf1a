/*
 * Holds the sound volume and a mute flag and hands both to the audio output. Slider, wheel and
 * menu entry all lead to SetVolume or SetMuted, which update the state, bring the matching control
 * into line and call Apply. Apply pushes the pair to the output and refreshes label, tooltip and
 * icon. Only the volume is written to the settings. Setting a control fires its signal back into
 * the same setter, so the setters store the new value first and rely on an equality check to end
 * the loop.
 */
#include "ui/VideoWidgetSound.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QWheelEvent>
#include <QWidgetAction>

#include <algorithm>

#include "base/Log.h"
#include "platform/Settings.h"
#include "player/AudioOutGain.h"
#include "ui/kit/KitFont.h"

namespace {

constexpr uint32_t kLightText = 0xfff4e9;
constexpr int kWheelStep = 5;

} // namespace

CSoundButton::CSoundButton(QWidget* pParent) : QToolButton(pParent), m_nVolume(std::clamp(GetSettings().Volume, 0, 100))
{
    setAccessibleName(tr("声音"));
    setFocusPolicy(Qt::TabFocus);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);

    m_pPopup = new QMenu(this);
    auto* pRow = new QWidget(m_pPopup);
    auto* pLayout = new QHBoxLayout(pRow);
    pLayout->setContentsMargins(10, 6, 10, 6);
    m_pSlider = new QSlider(Qt::Horizontal, pRow);
    m_pSlider->setRange(0, 100);
    m_pSlider->setPageStep(10);
    m_pSlider->setFixedWidth(120);
    // Set before valueChanged is connected, so showing the stored volume does not save it again.
    m_pSlider->setValue(m_nVolume);
    m_pSlider->setAccessibleName(tr("音量"));
    m_pValue = new QLabel(pRow);
    // Room for the widest text, so the row keeps its layout as the digits change.
    m_pValue->setMinimumWidth(m_pValue->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    pLayout->addWidget(m_pSlider);
    pLayout->addWidget(m_pValue);
    auto* pSliderAction = new QWidgetAction(m_pPopup);
    pSliderAction->setDefaultWidget(pRow);
    m_pPopup->addAction(pSliderAction);
    m_pMute = m_pPopup->addAction(tr("静音"));
    m_pMute->setCheckable(true);
    setMenu(m_pPopup);
    // The slider has the keys as soon as the popup opens.
    connect(m_pPopup, &QMenu::aboutToShow, this, [this] { m_pSlider->setFocus(); });

    connect(m_pSlider, &QSlider::valueChanged, this, [this](int nValue) {
        // Heard at once while it is dragged; remembered once it is let go.
        m_nVolume = nValue;
        Apply();
        if (!m_pSlider->isSliderDown())
            SetVolume(nValue);
    });
    // The last valueChanged of a drag came with the slider still down and was not saved, so the
    // release saves it.
    connect(m_pSlider, &QSlider::sliderReleased, this, [this] { SetVolume(m_pSlider->value()); });
    connect(m_pMute, &QAction::toggled, this, [this](bool bOn) { SetMuted(bOn); });
    Apply();
}

void CSoundButton::SetVolume(int nPercent)
{
    nPercent = std::clamp(nPercent, 0, 100);
    m_nVolume = nPercent;
    if (m_pSlider->value() != nPercent)
        m_pSlider->setValue(nPercent); // comes back here through valueChanged
    Apply();
    if (!SaveVolume(nPercent))
        LOGW("CSoundButton::SetVolume", "Save Volume=%d to Lumadesk.ini failed", nPercent);
}

void CSoundButton::SetMuted(bool bMuted)
{
    // Also ends the echo: setChecked below emits toggled, which calls back here with the value
    // already stored.
    if (bMuted == m_bMuted)
        return;
    m_bMuted = bMuted;
    m_pMute->setChecked(bMuted);
    LOGI("CSoundButton::SetMuted", "Sound %s", bMuted ? "muted" : "on again");
    Apply();
}

void CSoundButton::Apply()
{
    SetAudioVolume(AudioVolume{m_nVolume, m_bMuted});
    m_pValue->setText(QStringLiteral("%1%").arg(m_nVolume));
    setToolTip(m_bMuted ? tr("声音: 已静音（音量 %1%）").arg(m_nVolume) : tr("声音: 音量 %1%").arg(m_nVolume));
    update();
}

void CSoundButton::wheelEvent(QWheelEvent* pEvent)
{
    // One notch is 120 units: a delta of 240 gives 2 steps, so volume 55 becomes 65. SetVolume
    // clamps at both ends.
    const int nSteps = pEvent->angleDelta().y() / 120;
    if (nSteps != 0)
        SetVolume(m_nVolume + nSteps * kWheelStep);
    pEvent->accept();
}

// A speaker in the caption's light colour: waves for the volume, a cross when silent.
void CSoundButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus() || isDown())
        painter.fillRect(rect(), QColor(255, 255, 255, isDown() ? 70 : 40));
    const QColor colour = KitColor(kLightText);
    const qreal h = height(), cy = h / 2;
    // Centres a square of the button's height: at 40 by 24 the speaker starts at 8 + 3.6 = 11.6.
    const qreal x0 = (width() - h) / 2 + h * 0.15;
    QPainterPath speaker;
    speaker.moveTo(x0, cy - h * 0.13);
    speaker.lineTo(x0 + h * 0.16, cy - h * 0.13);
    speaker.lineTo(x0 + h * 0.38, cy - h * 0.32);
    speaker.lineTo(x0 + h * 0.38, cy + h * 0.32);
    speaker.lineTo(x0 + h * 0.16, cy + h * 0.13);
    speaker.lineTo(x0, cy + h * 0.13);
    speaker.closeSubpath();
    painter.fillPath(speaker, colour);
    painter.setPen(QPen(colour, std::max(1.2, h / 12), Qt::SolidLine, Qt::RoundCap));
    const qreal xr = x0 + h * 0.5;
    if (m_bMuted || m_nVolume == 0) {
        const qreal d = h * 0.14;
        painter.drawLine(QPointF(xr, cy - d), QPointF(xr + 2 * d, cy + d));
        painter.drawLine(QPointF(xr, cy + d), QPointF(xr + 2 * d, cy - d));
        return;
    }
    // Zero has returned above, so 1 to 50 draws one wave and 51 to 100 two.
    const int nWaves = m_nVolume > 50 ? 2 : 1;
    for (int i = 0; i < nWaves; ++i) {
        const qreal r = h * (0.14 + 0.14 * i);
        // Qt counts angles in sixteenths of a degree: from -50 over 100 degrees, the arc opens
        // evenly around the right-hand side.
        painter.drawArc(QRectF(xr - r, cy - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}
