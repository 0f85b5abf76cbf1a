// The link lamps of the bottom bar and their tooltips.

#include "ui/LinkIndicators.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QTime>
#include <QTimer>
#include <QToolTip>

#include "ui/kit/KitAccessible.h"
#include "ui/kit/KitFont.h"

namespace {

// The lamp is a square of this side at the left edge; the constructor's width and the caption's
// position in paintEvent are both built on it.
constexpr int kLampSize = 10;
constexpr int kLampGap = 4;    // between the lamp and its caption
constexpr int kLampPitch = 12; // between two indicators

// Chosen to read on the dark frame (each at least 4.5:1 against its navy); the idle lamp
// is unlit, not a state colour.
const QColor kGreen(0x3c, 0xc8, 0x5a);
const QColor kAmber(0xf0, 0xa8, 0x30);
const QColor kRed(0xff, 0x5c, 0x5c);
const QColor kUnlit(0x8c, 0x8c, 0x8c);

QString PhaseWords(LinkPhase phase)
{
    switch (phase) {
    case LinkPhase::Idle:
        return CLinkIndicator::tr("未连接");
    case LinkPhase::Connecting:
        return CLinkIndicator::tr("正在连接");
    case LinkPhase::Up:
        return CLinkIndicator::tr("已连接");
    case LinkPhase::Lost:
        return CLinkIndicator::tr("连接已断开");
    case LinkPhase::Reconnecting:
        return CLinkIndicator::tr("连接已断开，正在重新连接");
    }
    return QString();
}

QString LinkName(LinkId link)
{
    switch (link) {
    case LinkId::Course:
        return CLinkIndicator::tr("课堂服务器");
    case LinkId::Live:
        return CLinkIndicator::tr("直播视频");
    case LinkId::RoomControl:
        return CLinkIndicator::tr("教室中控");
    }
    return QString();
}

// "1分05秒", "2时03分00秒", "8秒".
QString Duration(int64_t iMs)
{
    // A negative time counts as 0 and part seconds are dropped: 65900 ms gives 65 s, shown as
    // 1分05秒.
    const int64_t s = iMs > 0 ? iMs / 1000 : 0;
    if (s < 60)
        return CLinkIndicator::tr("%1秒").arg(s);
    if (s < 3600)
        return CLinkIndicator::tr("%1分%2秒").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    // 7380 s splits into 7380 / 3600 = 2 hours, 123 % 60 = 3 minutes and 0 seconds; the last two
    // are padded to two digits.
    return CLinkIndicator::tr("%1时%2分%3秒")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString FiguresText(const VideoFigures& f)
{
    // A negative age means that no picture has come yet. Otherwise it is shown with one decimal:
    // 1234 ms as 1.2.
    const QString szAge = f.nLastPictureAgeMs < 0
                              ? CLinkIndicator::tr("尚无画面")
                              : CLinkIndicator::tr("%1 秒前").arg(f.nLastPictureAgeMs / 1000.0, 0, 'f', 1);
    // Late datagrams did come: they are counted apart from the ones that never did.
    return CLinkIndicator::tr("画面: %1 帧/秒，%2 kbit/s\n丢失数据报: %3，迟到: %4，乱序数据报: %5\n"
                              "网络抖动: %6 毫秒\n最后一帧画面: %7")
        .arg(f.dPicturesPerSec, 0, 'f', 1)
        .arg(f.dKbitPerSec, 0, 'f', 0)
        .arg(f.nDatagramsLost)
        .arg(f.nDatagramsLate)
        .arg(f.nDatagramsReordered)
        .arg(f.dJitterMs, 0, 'f', 0)
        .arg(szAge);
}

// None and a value outside the enumeration share the text after the switch.
QString SoundText(SoundState sound)
{
    switch (sound) {
    case SoundState::Playing: return CLinkIndicator::tr("声音: 正在播放");
    case SoundState::Muted: return CLinkIndicator::tr("声音: 已静音");
    case SoundState::NoDevice: return CLinkIndicator::tr("声音: 没有输出设备");
    case SoundState::None: break;
    }
    return CLinkIndicator::tr("声音: 尚无声音");
}

} // namespace

// ---- one lamp ---------------------------------------------------------------------------

CLinkIndicator::CLinkIndicator(QWidget* pParent, LinkId link, const Clock& clock, const QFont& font,
                               uint32_t textColor)
    : QWidget(pParent), m_link(link), m_clock(clock), m_iSinceMs(clock.NowMs()),
      m_textColor(KitColor(textColor))
{
    setFont(font);
    // Transparent by not filling its background, like the kit's static texts: an alpha
    // surface would be cleared to black beside the video area's native window.
    setAutoFillBackground(false);
    m_pTipTimer = new QTimer(this);
    m_pTipTimer->setInterval(kTipRefreshMs);
    connect(m_pTipTimer, &QTimer::timeout, this, &CLinkIndicator::RefreshTip);
    // An amber room-control lamp turns red by the passing of time alone, with no state message at
    // that moment. This timer brings the repaint; without it the old colour could stay on screen.
    m_pRedTimer = new QTimer(this);
    m_pRedTimer->setSingleShot(true);
    connect(m_pRedTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    const QFontMetrics fm(font);
    // The width is taken from the caption in this font, so the font has to be known here;
    // CLinkIndicators places the next lamp by this width.
    resize(kLampSize + kLampGap + fm.horizontalAdvance(Caption()) + 1, 18);
    KitSetAccessibleRole(this, QAccessible::StaticText);
    UpdateAccessibleName();
}

void CLinkIndicator::UpdateAccessibleName()
{
    // Built from the phase alone: the attempts and the countdown are left to the tooltip.
    setAccessibleName(tr("%1: %2").arg(Caption(), PhaseWords(m_phase)));
}

QString CLinkIndicator::Caption() const
{
    switch (m_link) {
    case LinkId::Course:
        return tr("课堂");
    case LinkId::Live:
        return tr("视频");
    case LinkId::RoomControl:
        return tr("中控");
    }
    return QString();
}

void CLinkIndicator::SetState(LinkPhase phase, int nAttempt, int64_t iDelayMs)
{
    const int64_t iNow = m_clock.NowMs();
    // A repeated message with the same phase keeps the start time. So the duration in the tooltip
    // and the room-control lamp's change to red count from the first one, not from the latest
    // attempt.
    if (phase != m_phase)
        m_iSinceMs = iNow;
    m_phase = phase;
    m_nAttempt = nAttempt;
    // Kept as a point in time rather than a delay, so TipText can count down without further
    // messages. A negative delay counts as due now.
    m_iRetryAtMs = phase == LinkPhase::Reconnecting ? iNow + std::max<int64_t>(iDelayMs, 0) : 0;
    // The timer gets only what is left of the amber time: when the phase began 2000 ms ago, the
    // limit less 2000. Past the limit it gets 0 and repaints at the next turn of the event loop.
    if (m_link == LinkId::RoomControl && phase == LinkPhase::Reconnecting)
        m_pRedTimer->start(static_cast<int>(std::max<int64_t>(kRoomControlRedAfterMs - (iNow - m_iSinceMs), 0)));
    else
        m_pRedTimer->stop();
    UpdateAccessibleName();
    update();
    // An active timer means that the tooltip was opened, so its text is renewed at once instead of
    // at the next tick.
    if (m_pTipTimer->isActive())
        RefreshTip();
}

// For room control the result depends on the clock as well as on the state, so it can differ
// between two calls without a SetState.
QColor CLinkIndicator::LampColour() const
{
    switch (m_phase) {
    case LinkPhase::Up:
        return kGreen;
    case LinkPhase::Connecting:
        return kAmber;
    case LinkPhase::Reconnecting:
        // Room control repeats its requests: one that failed is a blip while it is
        // being repeated, and down in earnest only when the repeats keep failing.
        if (m_link == LinkId::RoomControl)
            return m_clock.NowMs() - m_iSinceMs < kRoomControlRedAfterMs ? kAmber : kRed;
        // Amber for a blip; once an attempt has failed the link is down in earnest, and
        // the teacher should see it at a glance (the tooltip still counts down).
        return m_nAttempt == 0 ? kAmber : kRed;
    case LinkPhase::Lost:
        return kRed;
    case LinkPhase::Idle:
        break;
    }
    return kUnlit;
}

QString CLinkIndicator::TipText() const
{
    const int64_t iNow = m_clock.NowMs();
    const int64_t iFor = iNow - m_iSinceMs;
    // m_iSinceMs is on the scale of m_clock, so the start is found by taking the elapsed time off
    // the time of day. The cap of one day keeps the value within the int that addMSecs takes.
    // QTime wraps at midnight: 00:00:10 less 20 s gives 23:59:50.
    const QString szSince = QTime::currentTime()
                                .addMSecs(static_cast<int>(-std::min<int64_t>(iFor, 86'400'000)))
                                .toString(QStringLiteral("HH:mm:ss"));
    QString text = tr("%1: %2\n自 %3 起（%4）")
                       .arg(LinkName(m_link), PhaseWords(m_phase), szSince, Duration(iFor));
    if (m_phase == LinkPhase::Reconnecting && m_link == LinkId::RoomControl) {
        text += QLatin1Char('\n') + tr("请求失败，正在重试（已失败 %1 次）").arg(m_nAttempt);
    } else if (m_phase == LinkPhase::Reconnecting) {
        // The seconds are rounded up, so 2500 ms left shows 3 and the countdown does not reach 0
        // while time remains. The attempt shown is the coming one: with m_nAttempt at 0 it is the
        // first.
        const int64_t iLeft = m_iRetryAtMs - iNow;
        text +=
            iLeft > 0
                ? tr("\n第 %1 次重新连接: %2 秒后").arg(m_nAttempt + 1).arg((iLeft + 999) / 1000)
                : tr("\n第 %1 次重新连接: 正在进行").arg(m_nAttempt + 1);
    } else if (m_phase == LinkPhase::Connecting && m_nAttempt > 0) {
        // Here m_nAttempt is shown as it stands, where the branch above adds one. A first
        // connection, with 0, gets no such line.
        text += tr("\n第 %1 次重新连接: 正在进行").arg(m_nAttempt);
    }
    if (m_link == LinkId::Live && m_figures) {
        // The source is asked anew for each text. Only a return of 0 means that figures was
        // filled; otherwise both the figures and the sound line are left out.
        VideoFigures figures;
        if (m_figures(&figures) == 0)
            text += QLatin1Char('\n') + FiguresText(figures) + QLatin1Char('\n') + SoundText(figures.sound);
    }
    return text;
}

void CLinkIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At a height of 18 the lamp's rectangle starts at 0.5, 4.5 and is 9 wide, so a pen of width 1
    // covers whole pixels from 0 to 10.
    painter.setRenderHint(QPainter::Antialiasing);
    // The state by shape as well as by colour: a filled disc when up, a ring while it
    // connects, a cross when it is down, a thin empty circle when unused.
    const QRectF lamp(0.5, (height() - kLampSize) / 2 + 0.5, kLampSize - 1, kLampSize - 1);
    // Asked once, since a second call could fall on the other side of the change from amber to
    // red. The shape is chosen by comparing colours, so the four constants have to stay different
    // from each other.
    const QColor colour = LampColour();
    painter.setBrush(Qt::NoBrush);
    if (colour == kGreen) {
        painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
        painter.setBrush(colour);
        painter.drawEllipse(lamp);
    } else if (colour == kAmber) {
        // The ring is drawn 1 further in to make room for the thicker pen: its left edge at 1.5
        // less half of 2.5 is 0.25, still inside the widget.
        painter.setPen(QPen(colour, 2.5));
        painter.drawEllipse(lamp.adjusted(1, 1, -1, -1));
    } else if (colour == kRed) {
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF x = lamp.adjusted(1, 1, -1, -1);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
    } else {
        painter.setPen(QPen(colour, 1));
        painter.drawEllipse(lamp.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    painter.setPen(m_textColor);
    painter.drawText(QRect(kLampSize + kLampGap, 0, width() - kLampSize - kLampGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, Caption());
}

bool CLinkIndicator::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::ToolTip) {
        // The text is made at the moment of showing, as it depends on the clock. Returning true
        // keeps QWidget's own tooltip handling from running after it.
        QToolTip::showText(static_cast<QHelpEvent*>(pEvent)->globalPos(), TipText(), this, rect());
        m_pTipTimer->start();
        return true;
    }
    // The timer stops here, but the event still goes on to QWidget.
    if (pEvent->type() == QEvent::Leave || pEvent->type() == QEvent::Hide)
        m_pTipTimer->stop();
    return QWidget::event(pEvent);
}

// The countdown and the figures move while the teacher reads them.
void CLinkIndicator::RefreshTip()
{
    // A tooltip can also close without a Leave or Hide of this widget. The timer then ends itself
    // here, so that it does not open the tooltip again.
    if (!QToolTip::isVisible() || !isVisible()) {
        m_pTipTimer->stop();
        return;
    }
    // There is no help event to take a position from, so the tooltip follows the cursor. It stays
    // tied to rect() and closes when the cursor leaves the lamp.
    QToolTip::showText(QCursor::pos(), TipText(), this, rect());
}

// ---- the three lamps -------------------------------------------------------------------

CLinkIndicators::CLinkIndicators(QWidget* pMainWnd, int x, int y, const Clock& clock, const QFont& font,
                                 uint32_t textColor)
    : QObject(pMainWnd)
{
    // The lamps are children of the main window, which places and deletes them. Each is stored
    // under its LinkId value, the index the other methods use, and x moves on by the width of its
    // caption.
    for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl}) {
        auto* pLamp = new CLinkIndicator(pMainWnd, link, clock, font, textColor);
        pLamp->move(x, y);
        pLamp->show();
        x += pLamp->width() + kLampPitch;
        m_lamps[static_cast<int>(link)] = pLamp;
    }
}

bool CLinkIndicators::OnLinkState(WPARAM wParam, LPARAM lParam)
{
    const int nLink = static_cast<int>(LinkOf(wParam));
    const int nPhase = static_cast<int>(PhaseOf(wParam));
    // The values come out of a message, so they are checked before one serves as an index. On
    // false no lamp has changed.
    if (nLink < 0 || nLink > 2 || nPhase > static_cast<int>(LinkPhase::Reconnecting) || !m_lamps[nLink])
        return false;
    // lParam is the delay in milliseconds until the next attempt; SetState uses it only for the
    // reconnecting phase.
    m_lamps[nLink]->SetState(PhaseOf(wParam), AttemptOf(wParam), static_cast<int64_t>(lParam));
    return true;
}

void CLinkIndicators::SetFiguresSource(CLinkIndicator::FiguresSource source)
{
    // Only the video lamp shows figures; when it is gone the source is dropped.
    if (m_lamps[static_cast<int>(LinkId::Live)])
        m_lamps[static_cast<int>(LinkId::Live)]->SetFiguresSource(std::move(source));
}

CLinkIndicator* CLinkIndicators::Indicator(LinkId link) const
{
    const int n = static_cast<int>(link);
    // Null for a link outside the three, and for a lamp that no longer exists.
    return n >= 0 && n < 3 ? m_lamps[n].data() : nullptr;
}

QRect CLinkIndicators::Area() const
{
    QRect area;
    // Uniting with an empty rectangle gives the other one, so the first lamp sets the area.
    // Without lamps the result is a null rectangle.
    for (const auto& pLamp : m_lamps)
        if (pLamp)
            area |= pLamp->geometry();
    return area;
}
