// The window in the language of setting Language: the catalogues found and installed,
// Qt's own dialogs following them, and an English window with no Chinese text of its own
// on any page, menu, notice or tooltip (the lesson's data is Latin here, so every Chinese
// character left would be the window's own).

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include "platform/Translation.h"
#include "tests/ui/shell/ClassroomWindow.h"
#include "ui/LinkIndicators.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

// Takes out and deletes the translators that are children of the application object. A translator
// owned elsewhere would stay. findChildren returns a list of its own, so deleting in the loop does
// not disturb it.
void RemoveTranslators()
{
    for (QTranslator* pTranslator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(pTranslator);
        delete pTranslator;
    }
}

// Walks the whole branch below the item, reading column 0, so answers nested under a question are
// covered too.
void AddItemTexts(QTreeWidgetItem* pItem, QStringList& out)
{
    out << pItem->text(0) << pItem->toolTip(0);
    for (int i = 0; i < pItem->childCount(); ++i)
        AddItemTexts(pItem->child(i), out);
}

// Every text the widget and its shown children put before the user, skipping the ones
// listed (views of data such as the chat).
QStringList ShownTexts(QWidget* pTop, const QList<const QWidget*>& skip = {})
{
    QStringList out;
    QList<QWidget*> widgets = pTop->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, so the top is added by hand. For a menu
    // or a notice the top itself carries texts.
    widgets.prepend(pTop);
    for (QWidget* w : widgets) {
        // isVisibleTo asks whether the widget would show if the top did, so pages behind another
        // tab are left out and the caller has to open each tab. A skipped widget is dropped alone;
        // its children are still read.
        if ((w != pTop && !w->isVisibleTo(pTop)) || skip.contains(w))
            continue;
        out << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (w->isWindow())
            out << w->windowTitle();
        if (auto* p = qobject_cast<QLabel*>(w))
            out << p->text();
        if (auto* p = qobject_cast<QAbstractButton*>(w))
            out << p->text();
        if (auto* p = qobject_cast<QLineEdit*>(w))
            out << p->text() << p->placeholderText();
        if (auto* p = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < p->count(); ++i)
                out << p->itemText(i);
        if (auto* p = qobject_cast<QTextEdit*>(w))
            out << p->toPlainText();
        // List rows are not widgets, so their texts, tooltips and the tip under TalkTipRole are
        // read from the items.
        if (auto* p = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < p->count(); ++i)
                out << p->item(i)->text() << p->item(i)->toolTip()
                    << p->item(i)->data(CWndUserList::TalkTipRole).toString();
        if (auto* p = qobject_cast<QTreeWidget*>(w))
            for (int i = 0; i < p->topLevelItemCount(); ++i)
                AddItemTexts(p->topLevelItem(i), out);
        // Menu entries are actions rather than child widgets, so the search above would miss them.
        if (auto* p = qobject_cast<QMenu*>(w))
            for (const QAction* pAction : p->actions())
                out << pAction->text() << pAction->toolTip();
    }
    return out;
}

// The Chinese texts among them.
QStringList Chinese(const QStringList& texts)
{
    // Matches characters of the Han script. Full-width punctuation is not part of it, so a text
    // with nothing else Chinese is not reported.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QStringList out;
    for (const QString& text : texts)
        if (text.contains(han))
            out << text;
    return out;
}

// The texts of the popups (menus, notices) now shown, which are then closed.
QStringList PopupTexts()
{
    QStringList out;
    // Menus and message boxes are windows of their own, so they are looked for among the top-level
    // widgets. They must still be open when the call that raised them has returned.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && (qobject_cast<QMenu*>(w) || qobject_cast<QMessageBox*>(w))) {
            out << ShownTexts(w);
            // Closed once read, so the next call collects just the popups opened since.
            w->close();
        }
    }
    return out;
}

} // namespace

// Runs from the choice of a language, through the installed catalogues, to a whole classroom
// window in English. Translators are global to the application, so the tests depend on cleanup
// between them.
class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KitInstallFontSubstitutions(); }
    // QtTest calls this after each test function and each data row, so the catalogue of one row
    // cannot colour the next.
    void cleanup() { RemoveTranslators(); }

    void settingChoosesTheLanguage_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("language");
        QTest::newRow("default") << QString() << "zh_CN";
        QTest::newRow("Chinese") << "zh_CN" << "zh_CN";
        QTest::newRow("English") << "en" << "en";
        // The setting is trimmed and compared without regard to case, so " EN " still means en.
        QTest::newRow("case and blanks") << " EN " << "en";
        // A language without a match falls back to Chinese, the same result as an empty setting.
        QTest::newRow("unknown") << "fr" << "zh_CN";
    }

    void settingChoosesTheLanguage()
    {
        QFETCH(QString, setting);
        QFETCH(QString, language);
        QCOMPARE(ResolveLanguage(setting), language);
    }

    void catalogueTranslatesOurTextsAndQtsOwn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("cancel");
        // The source texts are themselves Chinese, so "发 送" would come back even without a
        // catalogue. In this row it is the Cancel text that shows a translation was loaded.
        QTest::newRow("zh_CN") << "zh_CN" << QStringLiteral("发 送") << QStringLiteral("取消");
        QTest::newRow("en") << "en" << "Send" << "Cancel";
    }

    void catalogueTranslatesOurTextsAndQtsOwn()
    {
        QFETCH(QString, language);
        QFETCH(QString, send);
        QFETCH(QString, cancel);
        QCOMPARE(InstallTranslations(language), language);
        QCOMPARE(CurrentLanguage(), language);
        QCOMPARE(QCoreApplication::translate("CWndTalk", "发 送"), send);
        // A Qt dialog's buttons come from Qt's own catalogue.
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
        // The box is built after the installation because a standard button takes its text when it
        // is created.
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), cancel);
    }

    void englishWindowHasNoChineseOfItsOwn()
    {
        // Comes before the window is built, so that texts set during construction are already
        // translated.
        QCOMPARE(InstallTranslations(QStringLiteral("en")), QStringLiteral("en"));
        shelltest::CClassroomWindow room;
        const char* names[] = {"Alice", "Bob", "Carol", "Dan"};
        // Names repeat after four, so a fifth student is Alice again. All the lesson data is
        // replaced before Start, while the window has not yet read any of it.
        for (size_t i = 0; i < room.lesson.students.size(); ++i)
            room.lesson.students[i].name = names[i % 4];
        room.lesson.teacherName = "Ms Wang";
        for (sim::Question& q : room.lesson.questions) {
            q.topic = "Question " + q.id + ": which of these holds when the light bends at the surface?";
            // Empty options stay empty, so a question keeps the number of filled answers it had.
            for (sim::Option& o : q.options)
                if (!o.text.empty())
                    o.text = "option";
        }
        QVERIFY(room.Start(QStringLiteral("Ms Wang"), QStringLiteral("Physics")));
        CLumadesk& main = room.Main();
        // The chat display is left out of the general sweep; the lines the window adds to it are
        // checked separately at the end.
        const QList<const QWidget*> data = {main.TalkPage()->ChatDisplay()};

        QStringList texts;
        // Each tab is opened in turn because ShownTexts leaves out hidden pages.
        for (int tab = 0; tab < 3; ++tab) {
            main.TabButton(tab)->click();
            texts << ShownTexts(room.Window(), data);
        }
        // Runs the clock tick directly instead of waiting for the timer, then reads the second
        // tab's caption again in case the tick has rewritten it.
        main.OnTimer(CLumadesk::kClockTimerId);
        texts << main.TabButton(1)->text();

        // The lamps' tooltips, in every state.
        for (LinkId link : {LinkId::Course, LinkId::Live, LinkId::RoomControl}) {
            CLinkIndicator* pLamp = room.Window()->findChild<CLinkIndicators*>()->Indicator(link);
            for (LinkPhase phase : {LinkPhase::Idle, LinkPhase::Connecting, LinkPhase::Up, LinkPhase::Lost,
                                    LinkPhase::Reconnecting}) {
                // Each tip is read straight after its state is set, before the next phase replaces
                // it: 3 links x 5 phases give 15 texts.
                pLamp->SetState(phase, 1, 4000);
                texts << pLamp->TipText();
            }
        }

        // The homework page: a question's details, its menu, the notice without a selection.
        CWndHomeWork* pHomeWork = main.HomeWorkPage();
        main.TabButton(2)->click();
        QTreeWidget* pTree = pHomeWork->Tree();
        for (int i = 0; i < pTree->topLevelItemCount(); ++i)
            pHomeWork->RequestHomeWorkInfo(pHomeWork->RecordOf(pTree->topLevelItem(i)));
        // The details arrive later, so the test waits up to 5 seconds for the last question asked
        // about to gain its child rows.
        QTRY_VERIFY_WITH_TIMEOUT(pTree->topLevelItem(pTree->topLevelItemCount() - 1)->childCount() > 0, 5000);
        // With no selection, the button release has to raise a notice instead of acting on a
        // question.
        pTree->clearSelection();
        pHomeWork->OnWndLButtonUp();
        texts << PopupTexts();
        pTree->setCurrentItem(pTree->topLevelItem(0));
        pHomeWork->ShowContextMenu(pTree->visualItemRect(pTree->topLevelItem(0)).center());
        // The popups are read and closed first, then the page itself, which by now holds the
        // question details.
        texts << PopupTexts() << ShownTexts(room.Window(), data);

        // The member list's row menu.
        main.TabButton(1)->click();
        QListWidget* pList = main.UserListPage()->ListBox();
        pList->setCurrentRow(1);
        main.UserListPage()->ShowContextMenu(pList->visualItemRect(pList->item(1)).center());
        texts << PopupTexts();

        // The talk page: the edit menus, the record menu, a notice, the lost link's lines.
        main.TabButton(0)->click();
        CWndTalk* pTalk = main.TalkPage();
        for (QTextEdit* pEdit : {pTalk->NoticeDisplay(), pTalk->ChatDisplay(), pTalk->Input()}) {
            // Sends the signal a right click would cause, so no real mouse event is needed to open
            // the edit menu.
            emit pEdit->customContextMenuRequested(QPoint(4, 4));
            texts << PopupTexts();
        }
        main.MenuButton()->click();
        texts << PopupTexts();
        pTalk->Input()->setPlainText(QStringLiteral("Read page 12."));
        pTalk->PublishButton()->click();
        texts << pTalk->NoticeDisplay()->toPlainText();
        // Remembers the chat so far, so that mid() below keeps just the lines added while the link
        // was lost and restored.
        const QString before = pTalk->ChatDisplay()->toPlainText();
        pTalk->SetCourseLinkState(LinkPhase::Lost, 1);
        pTalk->Input()->setPlainText(QStringLiteral("hello"));
        pTalk->SendButton()->click();
        // The link comes back before the chat is read, so the lines for its return are checked as
        // well.
        pTalk->SetCourseLinkState(LinkPhase::Up, 0);
        texts << pTalk->ChatDisplay()->toPlainText().mid(before.size());

        const QStringList chinese = Chinese(texts);
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1String(" | "))));
        // An empty collection would hold no Chinese either and pass. The size and the two known
        // texts prove that the sweep really read the window.
        QVERIFY(texts.size() > 100);
        QVERIFY(texts.contains(QStringLiteral("Send")));
        QVERIFY(texts.contains(QStringLiteral("[Notice]: Read page 12.")));
    }
};

// Supplies main with a QApplication, which must exist before any widget or translator is made.
QTEST_MAIN(LanguageTest)
#include "LanguageTest.moc"
