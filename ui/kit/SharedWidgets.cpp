// The shared scroll bar, rich edit, text button and tree.

#include "ui/kit/SharedWidgets.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QImageReader>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTreeWidget>

#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitImage.h"

namespace {

// In pixels. CFixedRowDelegate forces it on each row, and the tree's uniform row heights depend on
// that.
constexpr int kTreeItemHeight = 32;

// A style-sheet nine-slice ("border-image") for one slider state; nothing when the
// image is missing, so the slider then falls back to the plain style.
QString SliderRule(const char* szSelector, const char* szRelPath)
{
    const CKitImage img = CKitImage::Adaptive(QString::fromLatin1(szRelPath), 3, 13, 15, 45);
    if (img.IsNull())
        return QString();
    const QMargins m = img.SliceMargins();
    // The path stands between double quotes in the rule, so a quote inside it has to be escaped or
    // it would end the url early.
    QString path = KitImagePath(QString::fromLatin1(szRelPath));
    path.replace(QLatin1Char('"'), QLatin1String("\\\""));
    // arg() replaces each occurrence of its marker, so the four margins fill both the slice
    // numbers (no unit) and the border widths (px). They go in style-sheet order: top, right,
    // bottom, left.
    return QStringLiteral("%1 { border-image: url(\"%2\") %3 %4 %5 %6 stretch; border-width: %3px %4px %5px %6px; }\n")
        .arg(QLatin1String(szSelector), path)
        .arg(m.top())
        .arg(m.right())
        .arg(m.bottom())
        .arg(m.left());
}

// Every row of the tree is the same height.
class CFixedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class still decides the width from the item's text and icon; only the height is
        // overridden.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kTreeItemHeight);
        return size;
    }
};

} // namespace

QScrollBar* SetScrollBarStyle(QAbstractScrollArea* pView, QObject* pOwner)
{
    if (!pView)
        return nullptr;
    QScrollBar* pBar = pView->verticalScrollBar();
    KitSetUserData(pBar, pOwner);

    // The reader is asked only for the picture's size, without decoding it. The bar takes the
    // picture's width but at least 6 pixels, and 10 if the picture can't be read: a width of 4
    // gives 6, a width of 12 stays 12.
    QImageReader reader(KitImagePath(QStringLiteral("image/ScrollBar/slider_leave.png")));
    const int width = reader.canRead() ? std::max(reader.size().width(), 6) : 10;
    QString sheet = QStringLiteral(
                        "QScrollBar:vertical { background: transparent; border: none; width: %1px; margin: 0; }\n"
                        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }\n"
                        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n"
                        "QScrollBar::handle:vertical { min-height: 30px; }\n")
                        .arg(width);
    // The order matters: a pressed slider is normally hovered too, and between rules of equal
    // weight the later one wins. With the pressed rule before the hover rule, the pressed picture
    // would not show. A missing picture adds an empty string, which leaves the rest of the sheet
    // intact.
    sheet += SliderRule("QScrollBar::handle:vertical", "image/ScrollBar/slider_leave.png");
    sheet += SliderRule("QScrollBar::handle:vertical:hover", "image/ScrollBar/slider_stay.png");
    sheet += SliderRule("QScrollBar::handle:vertical:pressed", "image/ScrollBar/slider_down.png");
    pBar->setStyleSheet(sheet);
    pBar->setAttribute(Qt::WA_TranslucentBackground);
    return pBar;
}

QTextEdit* CreateRichEdit(int x, int y, int cx, int cy, QWidget* pParent, uint32_t bkColor)
{
    auto* pEdit = new QTextEdit(pParent);
    pEdit->setGeometry(x, y, cx, cy);
    pEdit->setFont(KitCreateFont(14));
    pEdit->setContentsMargins(0, 0, 0, 0);
    // A document has a margin of its own, separate from the widget's contents margins, so both are
    // set to zero to bring the text to the edge.
    pEdit->document()->setDocumentMargin(0);
    pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping at the widget's width goes with the hidden horizontal bar; without it, long lines
    // would run out of view with no bar to reach them.
    pEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    pEdit->setFrameShape(QFrame::NoFrame);
    // The background is the palette's Base role, which a text edit uses to fill its viewport. The
    // palette is copied, changed and set back, so the other colours stay as they were.
    QPalette pal = pEdit->palette();
    pal.setColor(QPalette::Base, KitColor(bkColor));
    pEdit->setPalette(pal);
    pEdit->viewport()->setAutoFillBackground(true);
    return pEdit;
}

QMenu* CreateContextMenu(QWidget* pParent)
{
    auto* pMenu = new QMenu(pParent);
    // The menu deletes itself once it closes, so a caller creates a new one for each showing and
    // must not keep the pointer afterwards.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    const QString szRelPath = QStringLiteral("image/background/background.png");
    QString sheet =
        QStringLiteral("QMenu { padding: 4px; color: #0f0a0c; }\n"
                       "QMenu::item { padding: 4px 28px 4px 20px; background: transparent; }\n"
                       "QMenu::item:selected { background: rgba(64, 128, 224, 60); }\n"
                       "QMenu::item:disabled { color: #a0a0a0; }\n"
                       "QMenu::separator { height: 1px; background: #c8c8c8; margin: 3px 6px; }\n");
    // The picture is loaded here just to learn whether it is usable; if not, the rule is left out
    // and the menu keeps its ordinary background. The four zero slices leave no fixed border, so
    // the whole picture stretches over the menu.
    if (!KitLoadImage(szRelPath).isNull()) {
        QString path = KitImagePath(szRelPath);
        path.replace(QLatin1Char('"'), QLatin1String("\\\""));
        sheet += QStringLiteral("QMenu { border-image: url(\"%1\") 0 0 0 0 stretch stretch; }\n").arg(path);
    }
    pMenu->setStyleSheet(sheet);
    return pMenu;
}

CKitButton* CreateTextButton(int x, int y, int cx, int cy, QWidget* pParent, const QString& szText,
                             uint32_t textColor)
{
    // The parent owns the button, and x and y are relative to that parent. No click is connected
    // here; that is left to the caller.
    auto* pButton = new CKitButton(pParent, szText);
    pButton->setGeometry(x, y, cx, cy);
    pButton->setFont(KitCreateFont(15));
    pButton->SetTextColor(textColor);
    // Each state gets its own picture, all cut with the same four adaptive values, so a change to
    // these numbers belongs in all four lines.
    pButton->SetStateImage(CKitButton::StateNormal, CKitImage::Adaptive(QStringLiteral("image/Button/normal.png"), 0, 72, 0, 28));
    pButton->SetStateImage(CKitButton::StateHover, CKitImage::Adaptive(QStringLiteral("image/Button/hover.png"), 0, 72, 0, 28));
    pButton->SetStateImage(CKitButton::StatePressed, CKitImage::Adaptive(QStringLiteral("image/Button/pushed.png"), 0, 72, 0, 28));
    pButton->SetStateImage(CKitButton::StateDisabled, CKitImage::Adaptive(QStringLiteral("image/Button/disable.png"), 0, 72, 0, 28));
    return pButton;
}

QTreeWidget* CreateTree(int x, int y, int cx, int cy, QWidget* pParent, QObject* pOwner)
{
    auto* pTree = new QTreeWidget(pParent);
    pTree->setGeometry(x, y, cx, cy);
    pTree->setHeaderHidden(true);
    pTree->setColumnCount(1);
    pTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The single column fills the width of the view, which suits the hidden horizontal bar.
    pTree->header()->setStretchLastSection(true);
    pTree->setFrameShape(QFrame::NoFrame);
    pTree->setRootIsDecorated(false); // no expand buttons
    // Items can still be opened and closed, by code or by a double click on a parent item,
    // although no button is drawn for it.
    pTree->setItemsExpandable(true);
    // Top-level items start at 0 because the root is not decorated; their children start at 24 and
    // the next level at 48.
    pTree->setIndentation(24);
    // A view does not take ownership of its delegate, so the tree is passed as its parent to have
    // it deleted together with the tree.
    pTree->setItemDelegate(new CFixedRowDelegate(pTree));
    // The view may now measure one row and use the result for all of them, which is correct only
    // while the delegate returns the same height for each item.
    pTree->setUniformRowHeights(true);
    pTree->setContentsMargins(4, 0, 0, 0); // left spacing
    // The viewport is a widget of its own inside the tree, so it too must not fill its background,
    // or the parent's picture would be covered.
    pTree->viewport()->setAutoFillBackground(false);
    pTree->setAttribute(Qt::WA_TranslucentBackground);
    // No branch lines or expand arrows beside child items either.
    pTree->setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }\n"
                                        "QTreeView::branch { image: none; border-image: none; background: transparent; }\n"));
    KitSetUserData(pTree, pOwner);
    return pTree;
}
