// The icons of the pages and panels on the screen they are shown on: at a device pixel
// ratio of 2 (QT_SCALE_FACTOR=2) the "@2x" pictures at their 1x size in device-independent
// pixels, at 1 the 1x pictures. Run once at each scale.

#include <QListWidget>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QTreeWidget>
#include <QtTest>

#include "tests/ui/shell/ClassroomWindow.h"
#include "ui/HomeWorkLines.h"
#include "ui/WndFarCtrl.h"
#include "ui/WndLayout.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

QImage Pixels(const QPixmap& pix)
{
    return pix.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Pixels(const QImage& img)
{
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The screen's form of a picture: the "@2x" file at a ratio of 2, the file at 1.
QImage ScreenForm(const QString& szRelPath, qreal dpr)
{
    QPixmap pix;
    const QString path = dpr > 1.0 ? QString(szRelPath).replace(QLatin1String(".png"), QLatin1String("@2x.png"))
                                   : szRelPath;
    if (!pix.load(KitImagePath(path)))
        return QImage();
    return Pixels(pix);
}

} // namespace

class ScreenIconsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<shelltest::CClassroomWindow> m_pRoom;
    qreal m_dpr = 1.0;
    CLumadesk& Main() const { return m_pRoom->Main(); }

    // The picture shown is the screen's form of the file, at the 1x file's size.
    template <typename Picture>
    void CheckShown(const Picture& shown, const QString& szRelPath)
    {
        const QSize oneX = KitLoadImage(szRelPath).size();
        QVERIFY2(!oneX.isEmpty(), qPrintable(szRelPath));
        QCOMPARE(shown.devicePixelRatio(), m_dpr);
        QCOMPARE(shown.deviceIndependentSize().toSize(), oneX);
        QVERIFY2(Pixels(shown) == ScreenForm(szRelPath, m_dpr), qPrintable(szRelPath));
    }

private slots:
    void initTestCase()
    {
        KitInstallFontSubstitutions();
        // The run at scale 2 must really be one.
        m_dpr = qgetenv("QT_SCALE_FACTOR") == "2" ? 2.0 : 1.0;
        QCOMPARE(qApp->devicePixelRatio(), m_dpr);
        m_pRoom = std::make_unique<shelltest::CClassroomWindow>();
        QVERIFY(m_pRoom->Start(QStringLiteral("王老师"), QStringLiteral("初二物理")));
    }

    // Screenshots of the three pages at this scale (screen_icons_<ratio>x_<page>.png next
    // to the test), for a look at their sharpness.
    void cleanupTestCase()
    {
        for (int tab = 0; tab < 3; ++tab) {
            Main().TabButton(tab)->click();
            QCoreApplication::processEvents();
            m_pRoom->Window()->grab().save(QStringLiteral("screen_icons_%1x_%2.png").arg(int(m_dpr)).arg(tab));
        }
        m_pRoom.reset();
    }

    void buttonIconsAreTheScreensForm()
    {
        const char* const dirs[CWndFarCtrl::DirectionCount] = {"up", "down", "left", "right", "add", "dec"};
        for (int k = 0; k < CWndFarCtrl::DirectionCount; ++k)
            CheckShown(Main().FarCtrlPanel()->DirectionButton(k)->IconPixmap(),
                       QStringLiteral("image/layout/%1.png").arg(QLatin1String(dirs[k])));
        CheckShown(Main().LayoutPanel()->Placeholder()->IconPixmap(), QStringLiteral("image/layout/1.png"));
        for (int i = 0; i < 3; ++i)
            CheckShown(Main().TalkPage()->ToolBtn(i)->IconPixmap(), QStringLiteral("image/Talk/btn_leave%1.png").arg(i + 1));
        // The mute-all button changes its icon when pressed.
        Main().TalkPage()->ToolBtn(CWndTalk::ToolMuteAll)->click();
        CheckShown(Main().TalkPage()->ToolBtn(CWndTalk::ToolMuteAll)->IconPixmap(), QStringLiteral("image/Talk/btn_leave4.png"));
    }

    // Each question's type icon, asked for at the tree's icon size on this screen.
    void homeworkIconsAreTheScreensFormAtTheirRowSize()
    {
        QTreeWidget* pTree = Main().HomeWorkPage()->Tree();
        QCOMPARE(pTree->iconSize(), QSize(24, 24));
        QList<QImage> forms;
        for (int i = 0; i < kImageCount; ++i)
            forms << ScreenForm(QString::fromLatin1(kHomeWorkImages[i]), m_dpr);
        QVERIFY(pTree->topLevelItemCount() > 0);
        for (int i = 0; i < pTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* pItem = pTree->topLevelItem(i);
            const QPixmap shown = pItem->icon(0).pixmap(pTree->iconSize(), m_dpr);
            QCOMPARE(shown.devicePixelRatio(), m_dpr);
            QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(24, 24));
            QVERIFY2(forms.contains(Pixels(shown)), qPrintable(pItem->text(0)));
            QCOMPARE(pTree->visualItemRect(pItem).height(), 32);
        }
    }

    void memberRowsAndTalkIconsAreTheScreensForm()
    {
        QListWidget* pList = Main().UserListPage()->ListBox();
        QCOMPARE(pList->iconSize(), QSize(32, 32));
        CheckShown(pList->item(0)->icon().pixmap(pList->iconSize(), m_dpr), QStringLiteral("image/UserList/master.png"));
        CheckShown(pList->item(1)->icon().pixmap(pList->iconSize(), m_dpr), QStringLiteral("image/UserList/stud.png"));

        // The talk icon as the row delegate draws it: the form pixel for pixel at 308, 10,
        // 24 x 24 device-independent pixels.
        QListWidgetItem* pRow = pList->item(1);
        const QString szIcon = pRow->data(CWndUserList::TalkIconRole).toString();
        QVERIFY(!szIcon.isEmpty());
        QCOMPARE(pList->visualItemRect(pRow).height(), 40);
        QStyleOptionViewItem option;
        option.initFrom(pList->viewport());
        option.state &= ~QStyle::State_HasFocus;
        option.rect = QRect(0, 0, 360, 40);
        QImage row(option.rect.size() * m_dpr, QImage::Format_ARGB32_Premultiplied);
        row.setDevicePixelRatio(m_dpr);
        row.fill(Qt::transparent);
        {
            QPainter painter(&row);
            pList->itemDelegate()->paint(&painter, option, pList->model()->index(1, 0));
        }
        const QRect icon(QPoint(308, 10) * m_dpr, QSize(24, 24) * m_dpr);
        QImage drawn = row.copy(icon);
        drawn.setDevicePixelRatio(1.0);
        QVERIFY(drawn == ScreenForm(szIcon, m_dpr));
    }

    // The flower in the chat: the screen's form as the document's image, placed at 32 x 32
    // device-independent pixels, as at scale 1.
    void theChatsFlowerIsTheScreensFormAtItsSize()
    {
        const QString szFlower = QStringLiteral("image/phiz/xianhua.png");
        QTextDocument* pDoc = Main().TalkPage()->ChatDisplay()->document();
        const auto flowers = [&] {
            QList<QTextImageFormat> found;
            for (QTextBlock b = pDoc->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isImageFormat() &&
                        it.fragment().charFormat().toImageFormat().name() == szFlower)
                        found << it.fragment().charFormat().toImageFormat();
            return found;
        };
        // The simulated students may have sent flowers of their own before this one.
        const qsizetype nBefore = flowers().size();
        QCOMPARE(Main().TalkPage()->ShowAsesMsg(QStringLiteral("张伟")), 0);
        const QList<QTextImageFormat> found = flowers();
        QCOMPARE(found.size(), nBefore + 1);
        for (const QTextImageFormat& flower : found)
            QCOMPARE(QSizeF(flower.width(), flower.height()), QSizeF(32, 32));
        CheckShown(pDoc->resource(QTextDocument::ImageResource, QUrl(szFlower)).value<QImage>(), szFlower);
    }
};

QTEST_MAIN(ScreenIconsTest)
#include "ScreenIconsTest.moc"
