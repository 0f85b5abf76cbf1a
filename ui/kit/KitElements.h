#pragma once
// The elements the windows are built from: a picture element that draws an image as
// its background, a button drawn from state images, and static text lines.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <cstdint>

#include "ui/kit/KitFont.h"
#include "ui/kit/KitImage.h"

class QObject;

// The object an element belongs to (a panel or page), kept as its user data.
void KitSetUserData(QObject* pElement, QObject* pOwner);
QObject* KitUserData(const QObject* pElement);

// Mouse clicks on the element go to whatever lies below it.
void KitSetPassThrough(QWidget* pElement, bool bPass = true);

// A picture element: its image fills it; with a transparent background nothing else is
// painted, so the parent shows through the image's transparent parts.
class CKitPicture : public QWidget
{
    Q_OBJECT

public:
    explicit CKitPicture(QWidget* pParent);
    void SetImage(const CKitImage& img);
    const CKitImage& Image() const { return m_image; }
    // An opaque background colour under the image (COLORREF); transparent by default.
    void SetBkColor(uint32_t colorRef);
    void SetTransparent(bool bTransparent);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    // An element takes the clicks on it (unless it passes them through), so that only
    // points no element covers drag the window.
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    CKitImage m_image;
    QColor m_bkColor;
    bool m_bTransparent = true;
};

// A button drawn from state images, with an optional icon and text. As a check or
// radio button (SetCheckable) it has its own images for the checked states. Tab reaches
// it (a click does not take the focus from a text field), it then shows a focus ring,
// and Space or Enter clicks it. Without a text its tooltip is its accessible name.
class CKitButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum State { StateNormal = 0, StateHover = 1, StatePressed = 2, StateDisabled = 3 };
    // Where the icon sits against the text.
    enum IconAlign { IconLeft = 0, IconTop = 1, IconRight = 2, IconBottom = 3 };

    explicit CKitButton(QWidget* pParent, const QString& szText = QString());

    void SetStateImage(State state, const CKitImage& img);
    void SetCheckedImage(State state, const CKitImage& img);
    // Normal, hover and pressed frames side by side in one strip, each of the button's size.
    void SetStripImages(const QString& szRelPath);
    // The icon is drawn at its device-independent size (a "@2x" pixmap at its 1x size).
    void SetIconPixmap(const QPixmap& pix, IconAlign align = IconLeft);
    const QPixmap& IconPixmap() const { return m_icon; }
    void SetTextColor(uint32_t colorRef);
    // An opaque background under the images; buttons are transparent by default.
    void SetBkColor(uint32_t colorRef);
    void SetTransparent(bool bTransparent);
    State CurrentState() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool event(QEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

private:
    const CKitImage& ImageFor(State state, bool bChecked) const;

    CKitImage m_images[4];
    CKitImage m_checkedImages[3];
    QPixmap m_icon;
    IconAlign m_iconAlign = IconLeft;
    QColor m_textColor = Qt::black;
    QColor m_bkColor;
    bool m_bTransparent = true;
    bool m_bHover = false;
};

// A static text line: transparent, vertically centred and left aligned, in the colour
// given (COLORREF).
QLabel* KitCreateStatic(int x, int y, int cx, int cy, QWidget* pParent, const QString& szText,
                        const QFont& font, uint32_t textColor);
