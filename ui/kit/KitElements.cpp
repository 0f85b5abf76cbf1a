// Picture elements, state-image buttons and static text lines.

#include "ui/kit/KitElements.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

namespace {
constexpr char kUserDataProperty[] = "lumadeskUserData";

// Blue outside for light grounds, white inside for the dark header.
const QColor kFocusOuter(0x1f, 0x7a, 0xff);
const QColor kFocusInner(0xff, 0xff, 0xff);
}

void KitSetUserData(QObject* pElement, QObject* pOwner)
{
    // Only the pointer is stored, without ownership: pOwner has to live as long as it may be read
    // back through KitUserData.
    if (pElement)
        pElement->setProperty(kUserDataProperty, QVariant::fromValue(pOwner));
}

QObject* KitUserData(const QObject* pElement)
{
    // Null as well when no owner was ever set.
    return pElement ? pElement->property(kUserDataProperty).value<QObject*>() : nullptr;
}

void KitSetPassThrough(QWidget* pElement, bool bPass)
{
    if (pElement)
        pElement->setAttribute(Qt::WA_TransparentForMouseEvents, bPass);
}

// ---- CKitPicture ----------------------------------------------------------------

CKitPicture::CKitPicture(QWidget* pParent)
    : QWidget(pParent)
{
}

void CKitPicture::SetImage(const CKitImage& img)
{
    m_image = img;
    update();
}

void CKitPicture::SetBkColor(uint32_t colorRef)
{
    m_bkColor = KitColor(colorRef);
    // Giving a colour also ends transparency, otherwise paintEvent would not fill with it.
    // CKitButton::SetBkColor leaves its flag alone.
    m_bTransparent = false;
    update();
}

void CKitPicture::SetTransparent(bool bTransparent)
{
    m_bTransparent = bTransparent;
    update();
}

void CKitPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_bTransparent && m_bkColor.isValid())
        painter.fillRect(rect(), m_bkColor);
    m_image.Draw(painter, rect());
}

void CKitPicture::mousePressEvent(QMouseEvent* pEvent)
{
    // Accepted, so that the press does not travel on to the parent widget.
    pEvent->accept();
}

// ---- CKitButton -----------------------------------------------------------------

CKitButton::CKitButton(QWidget* pParent, const QString& szText)
    : QAbstractButton(pParent)
{
    setText(szText);
    // Focus comes by the Tab key only; a mouse click leaves it where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void CKitButton::SetStateImage(State state, const CKitImage& img)
{
    m_images[state] = img;
    update();
}

void CKitButton::SetCheckedImage(State state, const CKitImage& img)
{
    // There are no checked pictures beyond the pressed state, which is why ImageFor skips them for
    // a disabled button.
    if (state <= StatePressed)
        m_checkedImages[state] = img;
    update();
}

void CKitButton::SetStripImages(const QString& szRelPath)
{
    const QPixmap strip = KitLoadImageForScreen(szRelPath);
    // The button's present size cuts the strip, so its geometry must be set first: at 80 x 30 the
    // pictures start at x 0, 80 and 160. A strip that cannot be loaded clears all three.
    const int w = width();
    const int h = height();
    for (int i = 0; i < 3; ++i)
        m_images[i] = strip.isNull() ? CKitImage() : CKitImage::FromPixmap(KitCopyRect(strip, QRect(i * w, 0, w, h)));
    update();
}

void CKitButton::SetIconPixmap(const QPixmap& pix, IconAlign align)
{
    m_icon = pix;
    m_iconAlign = align;
    update();
}

void CKitButton::SetTextColor(uint32_t colorRef)
{
    m_textColor = KitColor(colorRef);
    update();
}

void CKitButton::SetBkColor(uint32_t colorRef)
{
    m_bkColor = KitColor(colorRef);
    update();
}

void CKitButton::SetTransparent(bool bTransparent)
{
    m_bTransparent = bTransparent;
    update();
}

CKitButton::State CKitButton::CurrentState() const
{
    // The order is the priority: a disabled button never looks pressed, and a pressed one does not
    // show the hover picture although the mouse is over it.
    if (!isEnabled())
        return StateDisabled;
    if (isDown())
        return StatePressed;
    if (m_bHover)
        return StateHover;
    return StateNormal;
}

const CKitImage& CKitButton::ImageFor(State state, bool bChecked) const
{
    // A missing picture falls back in steps: the checked one, the plain one of the same state,
    // then the normal one, which may be null itself. A checked button without checked pictures
    // therefore looks like an unchecked one.
    if (bChecked && state != StateDisabled && !m_checkedImages[state].IsNull())
        return m_checkedImages[state];
    if (!m_images[state].IsNull())
        return m_images[state];
    return m_images[StateNormal];
}

void CKitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_bTransparent && m_bkColor.isValid())
        painter.fillRect(rect(), m_bkColor);
    ImageFor(CurrentState(), isChecked()).Draw(painter, rect());

    const QString caption = text();
    const int gap = (m_icon.isNull() || caption.isEmpty()) ? 0 : 4;
    // Logical size: a 48 x 48 pixmap with a device pixel ratio of 2 counts as 24 x 24, the unit
    // the text is measured in.
    const QSize iconSize = m_icon.isNull() ? QSize() : m_icon.deviceIndependentSize().toSize();
    const QFontMetrics fm(font());
    const QSize textSize = caption.isEmpty() ? QSize() : QSize(fm.horizontalAdvance(caption), fm.height());

    // Icon and text as one centred block, stacked or side by side.
    const bool bVertical = m_iconAlign == IconTop || m_iconAlign == IconBottom;
    // Example for IconLeft: a 24 x 24 icon and a 40 x 16 text make a block of 24 + 4 + 40 = 68 by
    // 24, with the text (24 - 16) / 2 = 4 pixels below the block's top.
    const QSize block = bVertical
        ? QSize(std::max(iconSize.width(), textSize.width()), iconSize.height() + gap + textSize.height())
        : QSize(iconSize.width() + gap + textSize.width(), std::max(iconSize.height(), textSize.height()));
    QRect area(QPoint(0, 0), block);
    area.moveCenter(rect().center());
    // Only icon and text move down a pixel; the state picture is already drawn and stays.
    if (isDown())
        area.translate(0, 1);

    QRect iconRect(QPoint(0, 0), iconSize);
    QRect textRect(QPoint(0, 0), textSize);
    switch (m_iconAlign) {
    case IconLeft:
        iconRect.moveTopLeft({area.left(), area.top() + (block.height() - iconSize.height()) / 2});
        textRect.moveTopLeft({area.left() + iconSize.width() + gap, area.top() + (block.height() - textSize.height()) / 2});
        break;
    case IconRight:
        textRect.moveTopLeft({area.left(), area.top() + (block.height() - textSize.height()) / 2});
        iconRect.moveTopLeft({area.left() + textSize.width() + gap, area.top() + (block.height() - iconSize.height()) / 2});
        break;
    case IconTop:
        iconRect.moveTopLeft({area.left() + (block.width() - iconSize.width()) / 2, area.top()});
        textRect.moveTopLeft({area.left() + (block.width() - textSize.width()) / 2, area.top() + iconSize.height() + gap});
        break;
    case IconBottom:
        textRect.moveTopLeft({area.left() + (block.width() - textSize.width()) / 2, area.top()});
        iconRect.moveTopLeft({area.left() + (block.width() - iconSize.width()) / 2, area.top() + textSize.height() + gap});
        break;
    }
    if (!m_icon.isNull())
        painter.drawPixmap(iconRect, m_icon);
    if (!caption.isEmpty()) {
        QColor color = m_textColor;
        if (!isEnabled())
            color.setAlpha(128);
        painter.setPen(color);
        painter.drawText(textRect, Qt::AlignCenter, caption);
    }
    // Drawn last, over picture and caption. A pen is centred on its path: the 2 pixel ring inset
    // by 1 covers pixels 0 to 2 from the edge, and the 1 pixel ring inset by 2.5 covers 2 to 3, so
    // they touch without overlapping and nothing is cut off.
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kFocusOuter, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
        painter.setPen(QPen(kFocusInner, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
    }
}

void CKitButton::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter as well as Space: the kit's buttons stand for dialog and toolbar buttons.
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && !pEvent->isAutoRepeat()) {
        // A held key clicks once, as repeats go to the base class. Returning here leaves the event
        // accepted, so Enter does not also reach the parent.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(pEvent);
}

bool CKitButton::event(QEvent* pEvent)
{
    // A button with only an icon has no text to be read out, so its tooltip becomes the accessible
    // name. The text counts at the moment the tooltip changes; a text set later does not take the
    // name back.
    if (pEvent->type() == QEvent::ToolTipChange && text().isEmpty())
        setAccessibleName(toolTip());
    return QAbstractButton::event(pEvent);
}

void CKitButton::enterEvent(QEnterEvent* pEvent)
{
    // CurrentState reads this flag, so it must be set before the repaint.
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(pEvent);
}

void CKitButton::leaveEvent(QEvent* pEvent)
{
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(pEvent);
}

// ---- static text ------------------------------------------------------------------

QLabel* KitCreateStatic(int x, int y, int cx, int cy, QWidget* pParent, const QString& szText,
                        const QFont& font, uint32_t textColor)
{
    // The parent owns the label; without a parent the caller does.
    auto* pLabel = new QLabel(szText, pParent);
    pLabel->setGeometry(x, y, cx, cy);
    pLabel->setFont(font);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Transparent by not filling its background. WA_TranslucentBackground would ask for an
    // alpha surface: with a native child window in the main window (the video area on X11)
    // Qt then clears the label to black before drawing it.
    pLabel->setAutoFillBackground(false);
    // palette() gives a copy, so the changed one has to be set back; the label's other colours
    // stay.
    QPalette pal = pLabel->palette();
    pal.setColor(QPalette::WindowText, KitColor(textColor));
    pLabel->setPalette(pal);
    return pLabel;
}
