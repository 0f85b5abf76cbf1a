// The window with the keyboard alone, the keys pressed on the window as a user's keyboard
// sends them (to whichever widget holds the focus): chat and notice, Tab through every
// control in reading order, the page shortcuts, the rows' menus.

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "tests/ui/shell/ClassroomWindow.h"
#include "ui/WndDisplay.h"
#include "ui/WndFarCtrl.h"
#include "ui/TalkPhizPanel.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

constexpr uint8_t kChat = 6;
constexpr uint8_t kAcInvalid = 8;
constexpr uint8_t kPalcard = 9;
constexpr uint8_t kHomework = 10;

QMenu* ShownMenu()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pMenu = qobject_cast<QMenu*>(w); pMenu && pMenu->isVisible())
            return pMenu;
    return nullptr;
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<shelltest::CClassroomWindow> m_pRoom;

    QWidget* Wnd() const { return m_pRoom->Window(); }
    CLumadesk& Main() const { return m_pRoom->Main(); }
    CWndTalk* Talk() const { return Main().TalkPage(); }
    QWidget* Focus() const { return QApplication::focusWidget(); }

    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // To the menu while one is open, as the keyboard's grab does.
        QWidget* pMenu = ShownMenu();
        QTest::keyClick(pMenu ? pMenu->windowHandle() : Wnd()->windowHandle(), key, mods);
    }

    void Type(const char* szText)
    {
        for (const char* p = szText; *p; ++p)
            QTest::keyClick(Wnd()->windowHandle(), *p);
    }

    // Frames of a type that reached the course server, once there are n of them.
    bool WaitForFrames(uint8_t type, size_t n)
    {
        return m_pRoom->Server().WaitFor([&](const std::vector<sim::CourseRecord>& records) {
            return size_t(std::count_if(records.begin(), records.end(), [&](const sim::CourseRecord& r) {
                       return r.kind == sim::CourseRecord::Kind::Frame && r.type == type;
                   })) >= n;
        }, 3000);
    }

    // The widgets Tab reaches from the focus on, once round, with the focus back at the start.
    QList<QWidget*> Walk(Qt::KeyboardModifiers mods)
    {
        QWidget* pStart = Focus();
        QList<QWidget*> seen{pStart};
        for (int i = 0; i < 100; ++i) {
            Press(Qt::Key_Tab, mods);
            if (Focus() == pStart)
                return seen;
            seen << Focus();
        }
        return {};
    }

private slots:
    void initTestCase() { KitInstallFontSubstitutions(); }

    void init()
    {
        m_pRoom = std::make_unique<shelltest::CClassroomWindow>();
        QVERIFY(m_pRoom->Start(QStringLiteral("王老师"), QStringLiteral("初二物理")));
        Wnd()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Wnd()));
        QCOMPARE(Focus(), Talk()->Input()); // typing starts at once
    }

    void cleanup() { m_pRoom.reset(); }

    void enterSendsAndShiftEnterStartsANewLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier);
    }

    void enterSendsAndShiftEnterStartsANewLine()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        Type("ab");
        Press(Qt::Key_Return, Qt::ShiftModifier);
        Type("cd");
        QCOMPARE(Talk()->Input()->toPlainText(), QStringLiteral("ab\ncd"));
        QVERIFY(m_pRoom->Server().Frames(kChat).empty());
        Press(Qt::Key(key), Qt::KeyboardModifiers(mods));
        QVERIFY(WaitForFrames(kChat, 1));
        QCOMPARE(m_pRoom->Server().Frames(kChat).front().body, std::string("ab\ncd"));
        QCOMPARE(Talk()->Input()->toPlainText(), QString());
        QVERIFY(Talk()->ChatDisplay()->toPlainText().contains(QStringLiteral("ab\ncd")));
    }

    void enterInTheNoticeBoxPublishes()
    {
        Type("page 12");
        // Back from the input over the tool strip and the chat to the notice box.
        for (int i = 0; i < 10 && Focus() != Talk()->NoticeDisplay(); ++i)
            Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focus(), Talk()->NoticeDisplay());
        Press(Qt::Key_Return);
        QVERIFY(WaitForFrames(kPalcard, 1));
        QCOMPARE(m_pRoom->Server().Frames(kPalcard).front().body, std::string("page 12"));
        QCOMPARE(Talk()->NoticeDisplay()->toPlainText(), QStringLiteral("【公告】:page 12"));
    }

    void tabWalksEveryControlInReadingOrder()
    {
        const QList<QWidget*> forward = Walk(Qt::NoModifier);
        QVERIFY(!forward.isEmpty());
        for (QWidget* w : forward)
            QVERIFY2(w->isVisible(), qPrintable(w->objectName() + QLatin1String(" is hidden")));
        // Shift+Tab walks the same way back.
        QList<QWidget*> backward = Walk(Qt::ShiftModifier);
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(backward, forward);

        CWndFarCtrl* pFar = Main().FarCtrlPanel();
        CWndDisplay* pDisplay = Main().DisplayPanel();
        // The title bar and tabs, the left column top down, then the shown page. Of a
        // group of exclusive buttons (the tabs, the speeds, the layouts) Tab reaches the
        // checked one and the arrow keys the others.
        const QList<QWidget*> reading = {
            Main().MenuButton(), Main().MinButton(), Main().MaxButton(), Main().CloseButton(), Main().TabButton(0),
            pDisplay->ChangeButton(), pDisplay->AddressBox(), pDisplay->DefaultCheck(), pDisplay->ConnectButton(),
            pFar->PresetCheck(), pFar->PresetButton(0), pFar->PresetButton(3), pFar->SpeedButton(0),
            Talk()->NoticeDisplay(), Talk()->ChatDisplay(), Talk()->ToolBtn(0), Talk()->ToolBtn(2), Talk()->Input(),
            Talk()->PublishButton(), Talk()->SendButton()};
        const qsizetype iTop = forward.indexOf(Main().MenuButton());
        const QList<QWidget*> fromTop = forward.mid(iTop) + forward.mid(0, iTop);
        qsizetype at = -1;
        for (QWidget* w : reading) {
            if (!w->isVisible())
                continue; // the source's controls while a source is connected
            const qsizetype i = fromTop.indexOf(w);
            QVERIFY2(i > at, qPrintable(QStringLiteral("%1 out of order (%2 after %3)")
                                            .arg(w->accessibleName().isEmpty() ? w->metaObject()->className()
                                                                               : w->accessibleName())
                                            .arg(i)
                                            .arg(at)));
            at = i;
        }
        // Every button of the page and the panels, none left out.
        for (QAbstractButton* pButton : Wnd()->findChildren<QAbstractButton*>()) {
            const bool bGrouped = pButton->group() && pButton->group()->exclusive() && !pButton->isChecked();
            if (pButton->isVisible() && pButton->isEnabled() && pButton->focusPolicy() != Qt::NoFocus && !bGrouped)
                QVERIFY2(forward.contains(pButton), qPrintable(pButton->accessibleName() + pButton->text()));
        }

        // The arrows move along the tabs and show their pages.
        while (Focus() != Main().TabButton(0))
            Press(Qt::Key_Tab);
        Press(Qt::Key_Right);
        QCOMPARE(Focus(), Main().TabButton(1));
        QVERIFY(Main().TabButton(1)->isChecked());
        QVERIFY(Main().UserListPage()->ListBox()->isVisible());
    }

    void ctrlDigitsSwitchPagesAndTakeTheFocusIntoThem()
    {
        // A click on a tab takes the focus along from the page that goes, not to the title bar.
        QTest::mouseClick(Main().TabButton(1), Qt::LeftButton);
        QCOMPARE(Focus(), Main().UserListPage()->ListBox());
        Press(Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(Focus(), Talk()->Input());
        Press(Qt::Key_2, Qt::ControlModifier);
        QVERIFY(Main().TabButton(1)->isChecked());
        QCOMPARE(Focus(), Main().UserListPage()->ListBox());
        Press(Qt::Key_3, Qt::ControlModifier);
        QVERIFY(Main().TabButton(2)->isChecked());
        QCOMPARE(Focus(), Main().HomeWorkPage()->Tree());
        // Tabs pressed on the member page never reach the hidden talk page...
        Press(Qt::Key_2, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i) {
            Press(Qt::Key_Tab);
            QVERIFY(Focus()->isVisible());
        }
        // ...and what is typed after going back goes to the input.
        Press(Qt::Key_1, Qt::ControlModifier);
        QVERIFY(Main().TabButton(0)->isChecked());
        Type("hello");
        QCOMPARE(Talk()->Input()->toPlainText(), QStringLiteral("hello"));
        QVERIFY(Main().TabButton(0)->toolTip().contains(QLatin1String("Ctrl+1")));
    }

    void menuKeyOpensTheRowMenuAtTheRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void menuKeyOpensTheRowMenuAtTheRow()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        // A student muted from the member list.
        Press(Qt::Key_2, Qt::ControlModifier);
        QListWidget* pList = Main().UserListPage()->ListBox();
        Press(Qt::Key_Home);
        Press(Qt::Key_Down);
        QCOMPARE(pList->currentRow(), 1);
        Press(Qt::Key(key), Qt::KeyboardModifiers(mods));
        QTRY_VERIFY(ShownMenu());
        const QRect row(pList->viewport()->mapToGlobal(pList->visualItemRect(pList->item(1)).topLeft()),
                        pList->visualItemRect(pList->item(1)).size());
        // At the row (the small offscreen screen may push it to the left).
        QVERIFY(ShownMenu()->geometry().top() >= row.top() && ShownMenu()->geometry().top() <= row.bottom());
        Press(Qt::Key_Down);
        Press(Qt::Key_Return);
        QVERIFY(WaitForFrames(kAcInvalid, 1));
        const std::string id = Main().UserListPage()->RecordOf(1)->szUserId;
        QTRY_VERIFY_WITH_TIMEOUT(m_pRoom->Server().IsMuted(id), 3000);

        // A question assigned from the homework page.
        Press(Qt::Key_3, Qt::ControlModifier);
        QTreeWidget* pTree = Main().HomeWorkPage()->Tree();
        Press(Qt::Key_Down);
        QVERIFY(pTree->currentItem());
        Press(Qt::Key(key), Qt::KeyboardModifiers(mods));
        QTRY_VERIFY(ShownMenu());
        const QRect item = pTree->visualItemRect(pTree->currentItem());
        QCOMPARE(ShownMenu()->geometry().top(), pTree->viewport()->mapToGlobal(item.center()).y());
        Press(Qt::Key_Down);
        Press(Qt::Key_Return);
        QVERIFY(WaitForFrames(kHomework, 1));
    }

    void emoticonsArePickedWithTheArrows()
    {
        CKitButton* pPhiz = Talk()->ToolBtn(0);
        for (int i = 0; i < 10 && Focus() != pPhiz; ++i)
            Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focus(), pPhiz);
        Press(Qt::Key_Space);
        QVERIFY(Talk()->PhizPanel()->isVisible());
        QCOMPARE(Focus(), Talk()->PhizPanel()->Phiz(1));
        Press(Qt::Key_Right);
        Press(Qt::Key_Down);
        QCOMPARE(Focus(), Talk()->PhizPanel()->Phiz(10));
        Press(Qt::Key_Return);
        QVERIFY(!Talk()->PhizPanel()->isVisible());
        QCOMPARE(Focus(), Talk()->Input());
        QVERIFY(Talk()->Input()->toHtml().contains(QLatin1String("phiz/10.gif")));
        // Esc closes the panel and leaves the focus on its button.
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focus(), pPhiz);
        Press(Qt::Key_Return);
        QVERIFY(Talk()->PhizPanel()->isVisible());
        Press(Qt::Key_Escape);
        QVERIFY(!Talk()->PhizPanel()->isVisible());
        QCOMPARE(Focus(), pPhiz);
    }

    void buttonsTakeTheFocusShowItAndClickOnEnter()
    {
        CKitButton* pMuteAll = Talk()->ToolBtn(2);
        for (int i = 0; i < 10 && Focus() != pMuteAll; ++i)
            Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focus(), pMuteAll);
        // The ring: the focused button's picture differs from the unfocused one.
        const QImage focused = pMuteAll->grab().toImage();
        Press(Qt::Key_Tab);
        const QImage unfocused = pMuteAll->grab().toImage();
        QVERIFY(focused != unfocused);
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        Press(Qt::Key_Space);
        QVERIFY(Talk()->AllMuted());
        Press(Qt::Key_Return);
        QVERIFY(!Talk()->AllMuted());
        QVERIFY(WaitForFrames(kAcInvalid, 2));
    }
};

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
