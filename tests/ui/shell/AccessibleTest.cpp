// The window as a screen reader meets it: every control in the accessibility tree has a
// name, the tabs are page tabs named after their pages, the link lamps and a muted
// member say their state in words, and the lamps' states differ by shape and stand out
// from the bar.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QListWidget>
#include <QtTest>

#include "tests/ui/shell/ClassroomWindow.h"
#include "ui/LinkIndicators.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

// Roles that hold other items and need no name of their own.
bool IsContainer(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window:
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::ScrollBar:
    case QAccessible::Separator:
    case QAccessible::LayeredPane:
        return true;
    default:
        return false;
    }
}

QString Describe(QAccessibleInterface* pIface)
{
    QObject* pObject = pIface->object();
    return QStringLiteral("%1 (role %2) at %3,%4")
        .arg(pObject ? QString::fromLatin1(pObject->metaObject()->className()) : QStringLiteral("item"))
        .arg(int(pIface->role()))
        .arg(pIface->rect().x())
        .arg(pIface->rect().y());
}

// The shown items without a name: controls, and leaves of any role (a nameless leaf
// reads as "filler"). Texts with nothing in them are no item to name.
void FindNameless(QAccessibleInterface* pIface, QStringList& out, int& nSeen)
{
    if (!pIface || pIface->state().invisible)
        return;
    ++nSeen;
    const QAccessible::Role role = pIface->role();
    const bool bLeaf = pIface->childCount() == 0;
    const bool bEmptyText = role == QAccessible::StaticText && pIface->text(QAccessible::Name).isEmpty();
    // A view's viewport is the view itself, which carries the name.
    const auto* pView = pIface->object() ? qobject_cast<QAbstractScrollArea*>(pIface->object()->parent()) : nullptr;
    if (pView && pView->viewport() == pIface->object())
        return;
    if ((!IsContainer(role) || bLeaf) && !bEmptyText && role != QAccessible::ScrollBar &&
        pIface->text(QAccessible::Name).trimmed().isEmpty())
        out << Describe(pIface);
    for (int i = 0; i < pIface->childCount(); ++i)
        FindNameless(pIface->child(i), out, nSeen);
}

double Luminance(const QColor& c)
{
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class AccessibleTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<shelltest::CClassroomWindow> m_pRoom;
    CLumadesk& Main() const { return m_pRoom->Main(); }

private slots:
    void initTestCase() { KitInstallFontSubstitutions(); }

    void init()
    {
        m_pRoom = std::make_unique<shelltest::CClassroomWindow>();
        QVERIFY(m_pRoom->Start(QStringLiteral("王老师"), QStringLiteral("初二物理")));
    }

    void cleanup() { m_pRoom.reset(); }

    void everyShownControlHasAName()
    {
        for (int tab = 0; tab < 3; ++tab) {
            Main().TabButton(tab)->click();
            QStringList nameless;
            int nSeen = 0;
            FindNameless(QAccessible::queryAccessibleInterface(m_pRoom->Window()), nameless, nSeen);
            QVERIFY(nSeen > 30);
            QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1String("; "))));
        }
    }

    void tabsArePageTabsNamedAfterTheirPages()
    {
        const QString names[3] = {QStringLiteral("讨论"), QStringLiteral("成员"), QStringLiteral("作业")};
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* pTab = QAccessible::queryAccessibleInterface(Main().TabButton(i));
            QCOMPARE(pTab->role(), QAccessible::PageTab);
            QCOMPARE(pTab->text(QAccessible::Name), names[i]);
            QCOMPARE(pTab->state().selected, i == 0);
        }
        // Pressed through the interface, as a screen reader does.
        QAccessibleInterface* pMembers = QAccessible::queryAccessibleInterface(Main().TabButton(1));
        pMembers->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(Main().TabButton(1)->isChecked());
        QVERIFY(pMembers->state().selected);
    }

    void lampsSayTheirLinkAndStateAndShowItByShape()
    {
        CLinkIndicators* pLamps = Main().LinkIndicators();
        CLinkIndicator* pLamp = pLamps->Indicator(LinkId::Course);
        QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(pLamp);
        QCOMPARE(pIface->role(), QAccessible::StaticText);
        QCOMPARE(pIface->text(QAccessible::Name), QStringLiteral("课堂: 已连接"));

        // Each state by words, by shape and by a colour that stands out from the bar.
        const QColor bar = m_pRoom->Window()->grab(QRect(pLamp->x() - 6, pLamp->y() + 4, 1, 1)).toImage().pixelColor(0, 0);
        struct State {
            LinkPhase phase;
            int nAttempt;
            QString words;
        };
        const State states[] = {{LinkPhase::Idle, 0, QStringLiteral("未连接")},
                                {LinkPhase::Connecting, 0, QStringLiteral("正在连接")},
                                {LinkPhase::Up, 0, QStringLiteral("已连接")},
                                {LinkPhase::Lost, 0, QStringLiteral("连接已断开")}};
        QWidget* pWnd = m_pRoom->Window();
        const QRect circle(pLamp->mapTo(pWnd, QPoint(0, 0)), QSize(12, pLamp->height()));
        const int nBarGrey = qGray(bar.rgb());
        QList<QImage> shapes;
        for (const State& s : states) {
            pLamp->SetState(s.phase, s.nAttempt, 0);
            QCOMPARE(pIface->text(QAccessible::Name), QStringLiteral("课堂: ") + s.words);
            if (s.phase != LinkPhase::Idle)
                QVERIFY2(Contrast(pLamp->LampColour(), bar) >= 3.0, qPrintable(pLamp->LampColour().name()));
            // What is left when the colours look alike: where the lamp stands out from
            // the bar, whatever its hue.
            const QImage lamp = pWnd->grab(circle).toImage();
            QImage mask(lamp.size(), QImage::Format_Grayscale8);
            for (int y = 0; y < lamp.height(); ++y)
                for (int x = 0; x < lamp.width(); ++x)
                    mask.setPixel(x, y, std::abs(qGray(lamp.pixel(x, y)) - nBarGrey) > 40 ? 255 : 0);
            QVERIFY2(!shapes.contains(mask), qPrintable(s.words));
            shapes << mask;
        }
    }

    void mutedMemberSaysSoInWords()
    {
        QListWidget* pList = Main().UserListPage()->ListBox();
        QAccessibleInterface* pRow = QAccessible::queryAccessibleInterface(pList)->child(1);
        const QString name = pRow->text(QAccessible::Name);
        QVERIFY(!name.contains(QStringLiteral("禁言")));
        pList->setCurrentRow(1);
        Main().UserListPage()->OnMenuSelect(CWndUserList::MenuMute);
        QTRY_VERIFY(QAccessible::queryAccessibleInterface(pList)->child(1)->text(QAccessible::Name).contains(
            QStringLiteral("已禁言")));
    }
};

QTEST_MAIN(AccessibleTest)
#include "AccessibleTest.moc"
