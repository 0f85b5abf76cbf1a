// The talk page as a teacher meets it, under the offscreen platform: publishing and
// chatting (through a recording sender), what students send arriving in the chat,
// the input's line break, the emoticon panel, mute all, the edit menus and the picture
// dialog.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "tests/common/ModalAnswer.h"
#include "ui/TalkHistory.h"
#include "ui/TalkMovies.h"
#include "ui/TalkPhizPanel.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"

namespace {

using testkit::LogTail;

// Records what the page sends, and what the displays showed at that moment.
class CRecordingSender final : public CTalkSender
{
public:
    // Keeps the text and a snapshot of the notice display taken during the call, which is how a
    // test can prove that the page shows a notice before sending it. Without a page the snapshot
    // is empty.
    int SendPalcard(const char16_t* szText) override
    {
        palcards << QString::fromUtf16(szText);
        noticeAtSend = pTalk ? pTalk->NoticeDisplay()->toPlainText() : QString();
        return 0;
    }
    int SendChat(const char16_t* szText) override
    {
        chats << QString::fromUtf16(szText);
        chatAtSend = pTalk ? pTalk->ChatDisplay()->toPlainText() : QString();
        return 0;
    }
    int SendPicture(const QByteArray& data) override
    {
        pictures << data;
        return 0;
    }
    // Not owned. Assigning a fresh sender sets it back to null, so CreateTalk() fills it in after
    // the assignment.
    CWndTalk* pTalk = nullptr;
    QStringList palcards;
    QStringList chats;
    QList<QByteArray> pictures;
    // Both snapshots hold the state at the latest send only, while the lists above keep every
    // send.
    QString noticeAtSend;
    QString chatAtSend;
};

// The image names in a document, one per image, in order.
QStringList ImageNames(const QTextDocument* pDoc)
{
    QStringList names;
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Equal images side by side share one fragment, so the name is added once per
            // character of the fragment: three copies in a row give three names.
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                for (int i = 0; i < fragment.length(); ++i)
                    names << fragment.charFormat().toImageFormat().name();
        }
    return names;
}

QTextImageFormat FirstImage(const QTextDocument* pDoc)
{
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return it.fragment().charFormat().toImageFormat();
    // Without an image the default format has width 0, so a check for a width of 24 fails instead
    // of passing by accident.
    return QTextImageFormat();
}

QStringList Blocks(const QTextEdit* pEdit)
{
    // Line breaks separate blocks and are not part of their text. Text that ends in a line break
    // yields a last empty row: "hello\n" gives "hello" and "".
    QStringList rows;
    for (QTextBlock block = pEdit->document()->begin(); block.isValid(); block = block.next())
        rows << block.text();
    return rows;
}

// The buffer writes straight into bytes, so nothing has to be copied back. The result of save() is
// not checked: a format Qt cannot write would give an array without a usable picture.
QByteArray Encode(const QImage& image, const char* szFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, szFormat);
    return bytes;
}

QImage Filled(int w, int h, QColor color)
{
    // A new QImage has undefined pixels until it is filled. The format takes 4 bytes per pixel, so
    // 100 x 100 is 40000 bytes, a figure the test of the chat's bound relies on.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The checksum PNG uses for its chunks, worked out bit by bit without a table. When the low bit is
// 1, 0 - 1 wraps to a mask of all ones and the polynomial is applied; when it is 0 the mask is 0
// and only the shift remains.
uint32_t Crc32(const QByteArray& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG whose header claims a huge picture (the pixel data is that of 1 x 1).
QByteArray HugePngHeader()
{
    QByteArray png = Encode(Filled(1, 1, Qt::red), "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4) ...
    const auto put32 = [&](int at, uint32_t v) {
        // PNG stores numbers with the high byte first: 60000 is 0x0000EA60 and becomes 00 00 EA
        // 60.
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 60000);
    put32(20, 60000);
    // Done last, because the checksum covers the width and height just written. Type and data take
    // bytes 12 to 28, so it belongs at 12 + 17 = 29. With a wrong checksum the picture could be
    // refused for that and not for its size.
    put32(29, Crc32(png.mid(12, 17))); // the chunk type and its 13 data bytes
    return png;
}

// Text as an input method delivers it: the whole string in one event, whatever its length. The
// event is handled before the function returns.
void Commit(QWidget* pWidget, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(pWidget, &event);
}

// Characters typed as plain key presses (no input method), one event each.
void TypeKeys(QWidget* pWidget, const QString& text)
{
    for (QChar ch : text) {
        // The key code is unknown on purpose: the character travels only in the event's text.
        // QString(ch) holds one UTF-16 unit, so a character beyond the BMP would arrive as two
        // presses.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(pWidget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(pWidget, &release);
    }
}

// The rectangles a widget is asked to paint.
class CPaintSpy final : public QObject
{
public:
    // Text edits paint on their viewport, so that is the widget to pass in. Qt removes the filter
    // when the spy is destroyed, so a spy in a block of its own stops recording at the block's
    // end.
    explicit CPaintSpy(QWidget* pWidget) { pWidget->installEventFilter(this); }
    QList<QRect> rects;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent*>(pEvent)->rect();
        // False lets the event go on to the widget; returning true would stop it from painting at
        // all.
        return false;
    }
};

// Allows a difference of 2 per channel and ignores alpha: for a red of 0xE9 (233) anything from
// 231 to 235 passes.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

// Each test function, and each row of a data-driven one, gets a fresh window and page from init()
// and loses them in cleanup(). The tests act through real widget events or the page's methods and
// read the result from the documents, the recording sender, the posted messages or the log.
class WndTalkTest : public QObject
{
    Q_OBJECT

    StartInfo m_info{};
    std::unique_ptr<QWidget> m_pMain;
    std::unique_ptr<CWndTalk> m_pTalk;
    // The page holds this object's address. CreateTalk() assigns new contents to it instead of
    // making another object, so the address stays the same.
    CRecordingSender m_sender;
    // Every message posted to the main window, in order, as the receiver registered in init() saw
    // it.
    std::vector<std::tuple<unsigned, WPARAM, LPARAM>> m_posted;

    CWndTalk& Talk() { return *m_pTalk; }
    QTextEdit* Input() { return m_pTalk->Input(); }
    QTextEdit* Chat() { return m_pTalk->ChatDisplay(); }
    QTextEdit* Notice() { return m_pTalk->NoticeDisplay(); }
    void ClickPhizTool() { QTest::mouseClick(Talk().ToolBtn(CWndTalk::ToolPhiz), Qt::LeftButton); }
    // The page, made anew with a chat of at most nMaxEntries entries.
    void CreateTalk(int nMaxEntries = CTalkHistory::kDefaultMaxEntries)
    {
        // The old page goes before the new one is built; assigning straight over it would build
        // the second page while the first still exists.
        m_pTalk.reset();
        m_pTalk = std::make_unique<CWndTalk>(nMaxEntries);
        m_sender = CRecordingSender();
        // Has to follow the assignment above, which leaves this pointer null, and to come before a
        // test sends anything, or the snapshots stay empty.
        m_sender.pTalk = m_pTalk.get();
        m_pTalk->SetSender(&m_sender);
        // A fixed clock makes each header predictable: "9:05:07", with one digit for the hour and
        // two each for the minutes and seconds.
        m_pTalk->SetTimeSource([] { return QTime(9, 5, 7); });
        // A failure here is recorded but ends only this helper, not the test that called it.
        QCOMPARE(m_pTalk->CreateWnd(m_pMain.get()), 0);
    }
    QVariant ChatResource(const QString& szName)
    {
        // Looks up the image behind a name in the chat's own document. The input has a document of
        // its own, so its resources have to be asked for separately.
        return Chat()->document()->resource(QTextDocument::ImageResource, QUrl(szName));
    }
    void PressOn(QWidget* pWidget, QPoint at)
    {
        QTest::mousePress(pWidget, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(pWidget, Qt::LeftButton, Qt::NoModifier, at);
    }

private slots:
    void initTestCase()
    {
        LogTail::Path();
        KitInstallFontSubstitutions();
        const QString master = QStringLiteral("Teacher1");
        // No terminator is copied: the 8 characters land in a zeroed structure, and the zero after
        // them ends the name. A longer name would have to leave room for it.
        std::memcpy(m_info.MasterName, master.utf16(), sizeof(char16_t) * master.size());
        // The page takes the teacher's name for echoed chats from here. The structure is a member,
        // so it outlives every page the tests make.
        g_StartInfo = &m_info;
    }

    void init()
    {
        m_pMain = std::make_unique<QWidget>();
        m_pMain->resize(1080, 800);
        // Registered before the page is created, so a message posted as early as its construction
        // would be recorded too.
        RegisterWindowReceiver(m_pMain.get(), [this](unsigned message, WPARAM wParam, LPARAM lParam) {
            m_posted.emplace_back(message, wParam, lParam);
        });
        CreateTalk();
        m_pMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pMain.get()));
    }

    void cleanup()
    {
        // The reverse of init(): the receiver goes while the window's address is still valid, then
        // the page, then the window that hosts it.
        UnregisterWindowReceiver(m_pMain.get());
        m_pTalk.reset();
        m_pMain.reset();
        m_posted.clear();
    }

    void pageIsBuiltAsLaidOut()
    {
        // The page fits the 1080 x 800 window with a small margin: 716 + 360 = 1076 and 110 + 688
        // = 798.
        QCOMPARE(Talk().PageElement()->geometry(), QRect(716, 110, 360, 688));
        QVERIFY(Talk().PageElement()->isVisible());
        // Positions are relative to the parent, so those of the emoticons count from the panel's
        // corner. They stand 8 to a row, 26 apart: number 9 starts the second row at 4 + 26 = 30,
        // and number 32 is the last of the fourth, at 4 + 7 * 26 = 186 and 4 + 3 * 26 = 82.
        const std::pair<QWidget*, QRect> rects[] = {
            {Notice(), {0, 0, 360, 68}},
            {Chat(), {0, 68, 360, 432}},
            {Talk().ToolBtn(0), {4, 504, 20, 20}},
            {Talk().ToolBtn(1), {28, 504, 20, 20}},
            {Talk().ToolBtn(2), {336, 504, 20, 20}},
            {Input(), {0, 528, 360, 120}},
            {Talk().PhizPanel(), {0, 388, 224, 110}},
            {Talk().PublishButton(), {4, 652, 72, 32}},
            {Talk().SendButton(), {284, 652, 72, 32}},
            {Talk().PhizPanel()->Phiz(1), {4, 4, 24, 24}},
            {Talk().PhizPanel()->Phiz(9), {4, 30, 24, 24}},
            {Talk().PhizPanel()->Phiz(32), {186, 82, 24, 24}},
        };
        for (const auto& [pWidget, rect] : rects) {
            QVERIFY(pWidget);
            QCOMPARE(pWidget->geometry(), rect);
            // Written as a comparison with true so that one check accepts either parent: the panel
            // for the emoticons, the page for the rest.
            QCOMPARE(pWidget->parentWidget() == Talk().PhizPanel() || pWidget->parentWidget() == Talk().PageElement(), true);
        }
        QVERIFY(!Talk().PhizPanel()->isVisible());
        // Emoticons are numbered from 1 to 32; past the end the panel answers null.
        QVERIFY(!Talk().PhizPanel()->Phiz(33));
        QVERIFY(Talk().PhizPanel()->Movie(32)->isValid());

        QCOMPARE(Notice()->toPlainText(), QStringLiteral("【公告】:"));
        QVERIFY(Notice()->isReadOnly() && Chat()->isReadOnly() && !Input()->isReadOnly());
        // Tab reaches the displays (to read and copy); a click leaves the focus in the input.
        QCOMPARE(Notice()->focusPolicy(), Qt::TabFocus);
        QCOMPARE(Chat()->focusPolicy(), Qt::TabFocus);
        QVERIFY(Near(Notice()->palette().color(QPalette::Base), QColor(0xE9, 0xF4, 0xFF)));
        QCOMPARE(Input()->document()->begin().blockFormat().lineHeight(), 18.0);
        // A minimum and not a fixed height: a row may grow to hold a 24-pixel emoticon, where a
        // fixed 18 would leave it too little room.
        QCOMPARE(Input()->document()->begin().blockFormat().lineHeightType(), int(QTextBlockFormat::MinimumHeight));

        const QString tips[3] = {QStringLiteral("表情"), QStringLiteral("发送图片"), QStringLiteral("全体禁言")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Talk().ToolBtn(i)->toolTip(), tips[i]);
            QCOMPARE(Talk().ToolBtn(i)->text(), QString());
            // The icon files count from 1 while the buttons count from 0, so button 0 has
            // btn_leave1.png. Number 4 is left for the muted state of the third button.
            QCOMPARE(Talk().ToolIcon(i), QStringLiteral("image/Talk/btn_leave%1.png").arg(i + 1));
        }
        QCOMPARE(Talk().PublishButton()->text(), QStringLiteral("发布公告"));
        QCOMPARE(Talk().SendButton()->text(), QStringLiteral("发 送"));

        // The page is created once per test; the last creation logged its line.
        LogTail log;
        CWndTalk another;
        QWidget host;
        another.CreateWnd(&host);
        QCOMPARE(log.Count("INFO", "CWndTalk::CreateWnd", "Create talk page!"), 1);
    }

    void emptyInputPublishesAndSendsNothing()
    {
        QTest::mouseClick(Talk().PublishButton(), Qt::LeftButton);
        QTest::mouseClick(Talk().SendButton(), Qt::LeftButton);
        // An emoticon alone carries no text: nothing to send either.
        ClickPhizTool();
        QTest::mouseClick(Talk().PhizPanel()->Phiz(3), Qt::LeftButton);
        QCOMPARE(ImageNames(Input()->document()), QStringList{QStringLiteral("image/phiz/3.gif")});
        QTest::mouseClick(Talk().SendButton(), Qt::LeftButton);
        QTest::mouseClick(Talk().PublishButton(), Qt::LeftButton);

        QVERIFY(m_sender.palcards.isEmpty());
        QVERIFY(m_sender.chats.isEmpty());
        QCOMPARE(Notice()->toPlainText(), QStringLiteral("【公告】:"));
        QVERIFY(Chat()->document()->isEmpty());
        // A refused send leaves the input alone, so the emoticon is still there after both clicks.
        QCOMPARE(ImageNames(Input()->document()).size(), 1);
    }

    void publishingShowsThePrefixAndSendsTheBareText()
    {
        Commit(Input(), QStringLiteral("明天交作业"));
        QTest::mouseClick(Talk().PublishButton(), Qt::LeftButton);
        QCOMPARE(Notice()->toPlainText(), QStringLiteral("【公告】:明天交作业"));
        QCOMPARE(m_sender.palcards, QStringList{QStringLiteral("明天交作业")});
        QCOMPARE(m_sender.noticeAtSend, QStringLiteral("【公告】:明天交作业")); // shown before it is sent
        QVERIFY(Input()->document()->isEmpty());
        // Five ideographs from an input method had counted 10 units. The count has to go back to 0
        // with the text, or the next message would break too early.
        QCOMPARE(Talk().RowWidths().Width(0), 0);
        QVERIFY(m_sender.chats.isEmpty());
        QVERIFY(Chat()->document()->isEmpty());

        // The next notice replaces it; an emoticon in the input does not travel.
        QTest::keyClicks(Input(), QStringLiteral("Quiz at 10"));
        ClickPhizTool();
        QTest::mouseClick(Talk().PhizPanel()->Phiz(1), Qt::LeftButton);
        QTest::mouseClick(Talk().PublishButton(), Qt::LeftButton);
        QCOMPARE(Notice()->toPlainText(), QStringLiteral("【公告】:Quiz at 10"));
        QCOMPARE(m_sender.palcards.last(), QStringLiteral("Quiz at 10"));
        // In plain text an image stands as the object replacement character; it must be taken out
        // before the text is sent.
        QVERIFY(!m_sender.palcards.last().contains(QChar::ObjectReplacementCharacter));
    }

    void sentChatIsEchoedUnderTheTeacherBeforeItIsSent()
    {
        QTest::keyClicks(Input(), QStringLiteral("hello"));
        QTest::mouseClick(Talk().SendButton(), Qt::LeftButton);
        // Each entry ends with a line break of its own, so the document always has an empty last
        // row where the next header begins.
        QCOMPARE(Chat()->toPlainText(), QStringLiteral("Teacher1 9:05:07\nhello\n"));
        QCOMPARE(m_sender.chats, QStringList{QStringLiteral("hello")});
        // Equal to the finished chat, so the whole entry, header and text, was in place when
        // SendChat() was called.
        QCOMPARE(m_sender.chatAtSend, Chat()->toPlainText());
        QVERIFY(Input()->document()->isEmpty());
        QVERIFY(m_sender.palcards.isEmpty());

        // The header line in bold blue (COLORREF 0xFF0000) of size 13; the text plain.
        const QTextBlock header = Chat()->document()->begin();
        // The header is the first block and its message the next one, so each format is read from
        // the first fragment of its block.
        const QTextCharFormat headFormat = header.begin().fragment().charFormat();
        QCOMPARE(headFormat.font().bold(), true);
        QCOMPARE(headFormat.font().pixelSize(), 13);
        QCOMPARE(headFormat.foreground().color(), QColor(0, 0, 255));
        const QTextCharFormat textFormat = header.next().begin().fragment().charFormat();
        QCOMPARE(textFormat.font().bold(), false);
        // The header's colour must not run on into the message inserted right after it.
        QVERIFY(textFormat.foreground().color() != QColor(0, 0, 255));

        // A second message goes after the first.
        Commit(Input(), QStringLiteral("大家好"));
        QTest::mouseClick(Talk().SendButton(), Qt::LeftButton);
        QCOMPARE(Chat()->toPlainText(), QStringLiteral("Teacher1 9:05:07\nhello\nTeacher1 9:05:07\n大家好\n"));
    }

    void headerLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hour unpadded") << QStringLiteral("Teacher1") << QTime(9, 5, 7) << QStringLiteral("Teacher1 9:05:07\n");
        QTest::newRow("two-digit hour") << QStringLiteral("王老师") << QTime(23, 59, 0) << QStringLiteral("王老师 23:59:00\n");
        QTest::newRow("midnight") << QStringLiteral("s") << QTime(0, 0, 9) << QStringLiteral("s 0:00:09\n");
        // The name is data and not a pattern: placeholders in it must neither be replaced by the
        // time nor consume an argument.
        QTest::newRow("placeholders stay text") << QStringLiteral("%1 %s") << QTime(8, 1, 2)
                                                << QStringLiteral("%1 %s 8:01:02\n");
        // The formatter itself accepts an empty name and keeps the space after it. Refusing
        // unknown senders is left to the Show methods.
        QTest::newRow("empty name") << QString() << QTime(10, 0, 0) << QStringLiteral(" 10:00:00\n");
        // 127 characters at most: the name is cut, the time and the line end stay.
        QTest::newRow("long name cut") << QString(200, QLatin1Char('n')) << QTime(9, 5, 7)
                                       << QString(118, QLatin1Char('n')) + QStringLiteral(" 9:05:07\n");
        // The emoji takes two UTF-16 units. " 9:05:07\n" needs 9 of the 127, which leaves 118 for
        // the name; 117 + 2 = 119 is one too many, so the whole pair is dropped and the header
        // ends up 126 long.
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("surrogate pair not split") << QString(117, QLatin1Char('n')) + emoji << QTime(9, 5, 7)
                                                  << QString(117, QLatin1Char('n')) + QStringLiteral(" 9:05:07\n");
    }

    void headerLine()
    {
        QFETCH(QString, name);
        QFETCH(QTime, time);
        QFETCH(QString, expected);
        const QString header = CWndTalk::FormatHeader(name, time);
        QCOMPARE(header, expected);
        // Holds for each row, and a name of 200 characters reaches the limit exactly: 118 + 9 =
        // 127.
        QVERIFY(header.size() <= 127);
    }

    void studentsEntriesAppearUnderNameAndTime()
    {
        QCOMPARE(Talk().ShowChatMsg(QStringLiteral("张三"), QStringLiteral("老师好！")), 0);
        QCOMPARE(Talk().ShowPhizMsg(QStringLiteral("李四"), 5), 0);
        // A flower message shows one flower, whatever the count (the count never reaches the page).
        QCOMPARE(Talk().ShowAsesMsg(QStringLiteral("王五")), 0);
        QCOMPARE(Talk().ShowPicMsg(QStringLiteral("Lucy"), Encode(Filled(40, 30, Qt::darkGreen), "PNG")), 0);
        QCOMPARE(Talk().ShowChatMsg(QStringLiteral("张三"), QStringLiteral("two\nlines")), 0);

        // An image counts as one such character in its block's text, so a row with only an image
        // compares equal to it.
        const QChar obj = QChar::ObjectReplacementCharacter;
        QCOMPARE(Blocks(Chat()), (QStringList{QStringLiteral("张三 9:05:07"), QStringLiteral("老师好！"),
                                             QStringLiteral("李四 9:05:07"), QString(obj),
                                             QStringLiteral("王五 9:05:07"), QString(obj),
                                             QStringLiteral("Lucy 9:05:07"), QString(obj),
                                             QStringLiteral("张三 9:05:07"), QStringLiteral("two"),
                                             QStringLiteral("lines"), QString()}));
        // Emoticons and the flower go by their file's path, while a received picture gets a
        // made-up name with a running number that starts at 1.
        QCOMPARE(ImageNames(Chat()->document()),
                 (QStringList{QStringLiteral("image/phiz/5.gif"), QStringLiteral("image/phiz/xianhua.png"),
                              QStringLiteral("talk-picture:1")}));
        const QVariant flower = Chat()->document()->resource(QTextDocument::ImageResource,
                                                             QUrl(QStringLiteral("image/phiz/xianhua.png")));
        QCOMPARE(flower.value<QImage>().size(), QSize(32, 32));
        const QImage picture = Chat()->document()
                                   ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("talk-picture:1")))
                                   .value<QImage>();
        QCOMPARE(picture.size(), QSize(40, 30)); // small pictures keep their size
        // PNG keeps colours exactly, so the pixel can be compared without a tolerance.
        QCOMPARE(picture.pixelColor(5, 5), QColor(Qt::darkGreen));

        // The emoticon is animated: its resource follows the movie's frames.
        const auto frame = [this] {
            return Chat()->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("image/phiz/5.gif")))
                .value<QImage>();
        };
        const QImage first = frame();
        QCOMPARE(first.size(), QSize(24, 24));
        // The image stored under the emoticon's name is replaced as the movie advances, so it is
        // compared by content until it differs from the first one.
        QTRY_VERIFY_WITH_TIMEOUT(frame() != first, 3000);
        // It rests while the page is hidden (another tab) and moves again when shown.
        Talk().PageElement()->hide();
        // Taken after hide(), so that a frame which changed just before is not mistaken for
        // movement while hidden.
        const QImage resting = frame();
        QTest::qWait(500);
        QCOMPARE(frame(), resting);
        Talk().PageElement()->show();
        QTRY_VERIFY_WITH_TIMEOUT(frame() != resting, 3000);
    }

    void unknownSendersAndUnusableDataShowNothing()
    {
        LogTail log;
        const QString none;
        QCOMPARE(Talk().ShowChatMsg(none, QStringLiteral("hi")), 1);
        QCOMPARE(Talk().ShowChatMsg(QStringLiteral("张三"), none), 1);
        QCOMPARE(Talk().ShowPhizMsg(none, 3), 1);
        QCOMPARE(Talk().ShowAsesMsg(none), 1);
        QCOMPARE(Talk().ShowPicMsg(none, Encode(Filled(8, 8, Qt::red), "PNG")), 1);
        QVERIFY(Chat()->document()->isEmpty());
        // Missing names and texts are dropped without a line in the log; only emoticons without an
        // image and undecodable pictures are worth a warning.
        QVERIFY(log.Lines().empty());

        // Emoticons without an image.
        for (int n : {33, 40, 1000}) {
            QCOMPARE(Talk().ShowPhizMsg(QStringLiteral("张三"), n), 1);
            // The number is part of the message, so each of the three has a line of its own to be
            // found exactly once.
            QCOMPARE(log.Count("WARN", "CWndTalk::ShowPhizMsg", QStringLiteral("Phiz %1 from 张三 has no image").arg(n).toStdString()), 1);
        }
        // Pictures that are not one, are of another kind, or claim a huge size.
        const QByteArray bad[] = {
            QByteArray("not a picture at all"),
            Encode(Filled(8, 8, Qt::red), "PNG").left(40),
            QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"),
            HugePngHeader(),
        };
        for (const QByteArray& data : bad)
            QCOMPARE(Talk().ShowPicMsg(QStringLiteral("Lucy"), data), 1);
        QCOMPARE(log.Count("WARN", "CWndTalk::ShowPicMsg", "Picture from Lucy cannot be decoded"), 4);
        // Three emoticons and four pictures make 7 lines, so nothing else was logged along the
        // way.
        QCOMPARE(log.Lines().size(), size_t{7});
        // The data is judged before the header is written: a refused entry must not leave a name
        // and time with nothing under them.
        QVERIFY(Chat()->document()->isEmpty());
    }

    void largePicturesAreScaledToTheChat()
    {
        QCOMPARE(Talk().ShowPicMsg(QStringLiteral("Lucy"), Encode(Filled(1200, 300, Qt::blue), "JPEG")), 0);
        QCOMPARE(Talk().ShowPicMsg(QStringLiteral("Lucy"), Encode(Filled(100, 2000, Qt::red), "PNG")), 0);
        const QStringList names = ImageNames(Chat()->document());
        QCOMPARE(names.size(), 2);
        const int viewWidth = Chat()->viewport()->width();
        const QSize wide = Chat()->document()->resource(QTextDocument::ImageResource, QUrl(names[0])).value<QImage>().size();
        // The picture should use the width there is: no wider than the view, but at most 39 pixels
        // narrower.
        QVERIFY2(wide.width() <= viewWidth && wide.width() > viewWidth - 40, qPrintable(QString::number(wide.width())));
        // 1200 x 300 is 4 to 1. The integer division drops the fraction, so a width of 346 expects
        // a height of 86.
        QCOMPARE(wide.width() / 4, wide.height()); // the aspect kept
        const QSize tall = Chat()->document()->resource(QTextDocument::ImageResource, QUrl(names[1])).value<QImage>().size();
        // 100 x 2000 is narrow enough already, so here it is the height that limits it; the width
        // then shrinks to a twentieth of the height.
        QVERIFY(tall.height() <= Chat()->height());
        QCOMPARE(tall.height() / 20, tall.width());
        // Nothing runs past the right edge: no horizontal scrolling is ever needed.
        QVERIFY(Chat()->document()->documentLayout()->documentSize().width() <= viewWidth + 1);
    }

    void longConversationScrollsToTheLatest()
    {
        QScrollBar* pBar = Chat()->verticalScrollBar();
        for (int i = 0; i < 80; ++i)
            Talk().ShowChatMsg(QStringLiteral("学生%1").arg(i), QStringLiteral("第 %1 条消息").arg(i));
        // The range is awaited first, because a bar without range would make the next comparison
        // true at once, 0 against 0.
        QTRY_VERIFY(pBar->maximum() > 0);
        QTRY_COMPARE(pBar->value(), pBar->maximum());
        // The last line is in view.
        QTextCursor end(Chat()->document());
        end.movePosition(QTextCursor::End);
        // The bar standing at its end is not taken as proof: the caret's place at the end of the
        // document must really lie inside the viewport.
        QVERIFY(Chat()->viewport()->rect().contains(Chat()->cursorRect(end).center()));

        // An entry that arrives while the teacher has scrolled up brings the view back down.
        pBar->setValue(0);
        Talk().ShowPhizMsg(QStringLiteral("学生1"), 2);
        QTRY_COMPARE(pBar->value(), pBar->maximum());
    }

    // Hours of chat: the newest entries stay, older ones leave with their pictures, and
    // the first line counts them.
    void chatIsHeldAtItsBoundWithItsPicturesReleased()
    {
        // Replaces the page made by init() with one that holds only four entries, so a few calls
        // are enough to reach the bound.
        CreateTalk(4);
        // A widget given to a parent that is already visible stays hidden until it is shown;
        // init() showed the window after creating its page, which this new page has missed.
        m_pTalk->PageElement()->show();
        CTalkHistory* pHistory = Talk().ChatHistory();
        QVERIFY(!pHistory->isUndoRedoEnabled()); // undo would keep every text that left
        QCOMPARE(Talk().ShowPicMsg(QStringLiteral("Lucy"), Encode(Filled(40, 30, Qt::red), "PNG")), 0);
        QCOMPARE(Talk().ShowPicMsg(QStringLiteral("Lucy"), Encode(Filled(40, 30, Qt::green), "PNG")), 0);
        // The third argument is the id under which a sender not yet known by name can be renamed
        // later, as RenameSender() tries further down.
        QCOMPARE(Talk().ShowChatMsg(QStringLiteral("s7"), QStringLiteral("two\nlines"), QStringLiteral("s7")), 0);
        QCOMPARE(Talk().ShowPhizMsg(QStringLiteral("李四"), 5), 0);
        QCOMPARE(pHistory->PictureCount(), 2);
        QVERIFY(!ChatResource(QStringLiteral("talk-picture:1")).value<QImage>().isNull());
        // Four entries fill the bound without passing it, so nothing has left and there is no
        // counting line yet.
        QCOMPARE(pHistory->DroppedCount(), 0);

        // Two more entries push the two pictures out.
        Talk().ShowChatMsg(QStringLiteral("张三"), QStringLiteral("第一条"));
        Talk().ShowChatMsg(QStringLiteral("张三"), QStringLiteral("第二条"));
        // Six entries have been added: four stay, and the two that left are the oldest, both
        // pictures.
        QCOMPARE(pHistory->EntryCount(), 4);
        QCOMPARE(pHistory->DroppedCount(), 2);
        QCOMPARE(pHistory->PictureCount(), 0);
        QVERIFY(!ChatResource(QStringLiteral("talk-picture:1")).isValid());
        QVERIFY(!ChatResource(QStringLiteral("talk-picture:2")).isValid());
        const QChar obj = QChar::ObjectReplacementCharacter;
        // The wording of the first line is left open; only the number in it is checked.
        const QString dropped2 = Blocks(Chat()).value(0);
        QVERIFY2(dropped2.contains(QLatin1Char('2')), qPrintable(dropped2));
        // The counting line is skipped. The entry with two lines of text is still whole, since the
        // bound counts entries and not rows.
        QCOMPARE(Blocks(Chat()).mid(1), (QStringList{QStringLiteral("s7 9:05:07"), QStringLiteral("two"),
                                                     QStringLiteral("lines"), QStringLiteral("李四 9:05:07"),
                                                     QString(obj), QStringLiteral("张三 9:05:07"),
                                                     QStringLiteral("第一条"), QStringLiteral("张三 9:05:07"),
                                                     QStringLiteral("第二条"), QString()}));

        // A new picture is held while it is shown; the first line keeps one line.
        Talk().ShowPicMsg(QStringLiteral("Lucy"), Encode(Filled(40, 30, Qt::blue), "PNG"));
        // The seventh entry pushes out the two-line chat, header and both rows together, so the
        // first header left is the emoticon's.
        QCOMPARE(pHistory->DroppedCount(), 3);
        QCOMPARE(pHistory->PictureCount(), 1);
        // The number goes on from the pictures that have left: names are not used again, so an old
        // name cannot bring up a new picture.
        QCOMPARE(ChatResource(QStringLiteral("talk-picture:3")).value<QImage>().pixelColor(1, 1), QColor(Qt::blue));
        QVERIFY(Blocks(Chat()).value(0).contains(QLatin1Char('3')));
        QCOMPARE(Blocks(Chat()).value(1), QStringLiteral("李四 9:05:07"));
        QCOMPARE(Blocks(Chat()).value(0), pHistory->firstBlock().text());
        // The unlisted sender's entry has left: its name comes too late and changes nothing.
        Talk().RenameSender(QStringLiteral("s7"), QStringLiteral("王五"));
        QVERIFY(!Chat()->toPlainText().contains(QStringLiteral("王五")));

        // Cleared, the chat counts afresh.
        Talk().OnMenuSelect(Chat(), CWndTalk::MenuClear);
        QCOMPARE(pHistory->EntryCount(), 0);
        QCOMPARE(pHistory->PictureCount(), 0);
        Talk().ShowChatMsg(QStringLiteral("张三"), QStringLiteral("again"));
        // There is no counting line in front, so the clear has also set back the number of dropped
        // entries.
        QCOMPARE(Blocks(Chat()), (QStringList{QStringLiteral("张三 9:05:07"), QStringLiteral("again"), QString()}));
        QVERIFY(!pHistory->isUndoRedoEnabled());

        // Large pictures are bounded by their pixels as well: entries leave before the
        // count is reached, the newest always stays.
        const QImage big = Filled(100, 100, Qt::gray);
        // A history on its own, without a page. Its first line is just the number, and the entry
        // limit of 100 is out of reach, so only the byte limit of 3 * 40000 = 120000 can make
        // entries leave.
        CTalkHistory pixels(nullptr, [](int n) { return QString::number(n); }, QTextCharFormat(), 100,
                            3 * big.sizeInBytes());
        for (int i = 0; i < 5; ++i) {
            // An entry is written between BeginEntry() and EndEntry(), through the cursor that the
            // first returns, and ends with a line break like those of the page.
            QTextCursor cursor = pixels.BeginEntry();
            QTextImageFormat format;
            format.setName(pixels.AddPicture(big));
            cursor.insertImage(format);
            cursor.insertText(QStringLiteral("\n"));
            pixels.EndEntry();
            // Checked after every entry: the fourth picture would make 160000 bytes, so by the end
            // of its entry the oldest one must be gone.
            QVERIFY(pixels.PictureBytes() <= 3 * big.sizeInBytes());
        }
        QCOMPARE(pixels.EntryCount(), 3);
        QCOMPARE(pixels.DroppedCount(), 2);
        QCOMPARE(pixels.PictureCount(), 3);
        QCOMPARE(pixels.firstBlock().text(), QStringLiteral("2"));
    }

    // One movie per emoticon, running only while one of its copies can be seen.
    void emoticonAnimatesOnlyWhileVisible()
    {
        const QString five = QStringLiteral("image/phiz/5.gif");
        CTalkMovies* pMovies = Talk().Movies();
        const auto frame = [this, &five] { return ChatResource(five).value<QImage>(); };
        Talk().ShowPhizMsg(QStringLiteral("李四"), 5);
        // Awaited and not checked at once: an emoticon that has just been added may start to move
        // only after the event loop has run.
        QTRY_VERIFY(pMovies->IsAnimating(five));
        const QImage first = frame();
        QTRY_VERIFY_WITH_TIMEOUT(frame() != first, 3000);

        // A frame repaints that copy's place, not the whole chat.
        {
            // Watches the viewport only inside this block, so the full repaints caused by the
            // scrolling below are not held against the emoticon.
            CPaintSpy spy(Chat()->viewport());
            QTRY_VERIFY_WITH_TIMEOUT(spy.rects.size() >= 2, 3000);
            // For an image of 24 x 24 this allows 28 x 52, far less than the chat's 360 x 432. The
            // double height leaves room for the row the emoticon stands in.
            for (const QRect& rc : spy.rects)
                QVERIFY2(rc.width() <= first.width() + 4 && rc.height() <= 2 * first.height() + 4,
                         qPrintable(QStringLiteral("%1x%2 painted for a %3x%4 emoticon")
                                        .arg(rc.width())
                                        .arg(rc.height())
                                        .arg(first.width())
                                        .arg(first.height())));
        }

        // Scrolled out of the view by the chat that follows: it rests.
        for (int i = 0; i < 40; ++i)
            Talk().ShowChatMsg(QStringLiteral("学生%1").arg(i), QStringLiteral("第 %1 条消息").arg(i));
        QTRY_VERIFY(!pMovies->IsAnimating(five));
        const QImage resting = frame();
        // Long enough for a movie that still ran to move on; the frame must be the same
        // afterwards.
        QTest::qWait(300);
        QCOMPARE(frame(), resting);
        // Scrolled back to it: it moves again.
        Chat()->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(pMovies->IsAnimating(five));
        QTRY_VERIFY_WITH_TIMEOUT(frame() != resting, 3000);

        // A second copy in view and one in the input: the same movie drives them all.
        Talk().ShowPhizMsg(QStringLiteral("王五"), 5);
        ClickPhizTool();
        QTest::mouseClick(Talk().PhizPanel()->Phiz(5), Qt::LeftButton);
        QTRY_VERIFY(pMovies->IsAnimating(five));
        // The input's document keeps its own image under the same name, so it has to be refreshed
        // separately from the chat's.
        const QImage inInput = Input()->document()->resource(QTextDocument::ImageResource, QUrl(five)).value<QImage>();
        QTRY_VERIFY_WITH_TIMEOUT(
            Input()->document()->resource(QTextDocument::ImageResource, QUrl(five)).value<QImage>() != inInput, 3000);
        // Both documents hold the same frame at this moment, which two movies running side by side
        // could not promise.
        QCOMPARE(Input()->document()->resource(QTextDocument::ImageResource, QUrl(five)).value<QImage>(), frame());

        // The panel shows the very same movie.
        QCOMPARE(Talk().PhizPanel()->Movie(5), pMovies->Movie(five));

        // Another tab: everything rests at once; back: it moves again.
        Talk().PageElement()->hide();
        // Checked without waiting: hiding the page stops the movie within the call. Starting
        // again, below, may take a turn of the event loop.
        QVERIFY(!pMovies->IsAnimating(five));
        Talk().PageElement()->show();
        QTRY_VERIFY(pMovies->IsAnimating(five));

        // Cleared chat and input: nothing is left to animate.
        Talk().OnMenuSelect(Chat(), CWndTalk::MenuClear);
        QVERIFY(pMovies->IsAnimating(five)); // the input still shows one
        Talk().OnMenuSelect(Input(), CWndTalk::MenuClear);
        // With the last copy gone the movie stops within the call as well.
        QVERIFY(!pMovies->IsAnimating(five));
    }

    void inputBreaksTheLineAt50Units()
    {
        // Ideographs from an input method count 2: 25 fit, the 26th starts a new row.
        for (int i = 0; i < 25; ++i)
            Commit(Input(), QStringLiteral("字"));
        // 25 * 2 = 50 units fill the row exactly, which is still allowed; only a character that
        // would pass 50 breaks it.
        QCOMPARE(Blocks(Input()).size(), 1);
        Commit(Input(), QStringLiteral("字"));
        QCOMPARE(Blocks(Input()), (QStringList{QString(25, QChar(u'字')), QStringLiteral("字")}));
        Input()->clear();

        // A phrase committed at once, after its composition, breaks between its characters
        // and leaves no composition behind.
        Talk().OnMenuSelect(Input(), CWndTalk::MenuClear);
        QInputMethodEvent compose(QStringLiteral("kekekeke"), {});
        QApplication::sendEvent(Input(), &compose);
        // The composition is shown in the layout but is not part of the block's text, so it must
        // be looked up separately.
        QCOMPARE(Input()->document()->begin().layout()->preeditAreaText(), QStringLiteral("kekekeke"));
        Commit(Input(), QString(30, QChar(u'课')));
        // The 30 characters came in a single event, yet each is counted by itself: 25 make 50
        // units and the other 5 go to the second row.
        QCOMPARE(Blocks(Input()), (QStringList{QString(25, QChar(u'课')), QString(5, QChar(u'课'))}));
        // Every row is looked at, because the break could leave the composition behind on either
        // one.
        for (QTextBlock block = Input()->document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.layout()->preeditAreaText().isEmpty());
        // A commit that brings the next composition along keeps it, behind the text.
        QInputMethodEvent next(QStringLiteral("ta"), {});
        // One event carries both the text that is finished and the beginning of the next
        // composition.
        next.setCommitString(QStringLiteral("好"));
        QApplication::sendEvent(Input(), &next);
        QCOMPARE(Input()->document()->lastBlock().text(), QString(5, QChar(u'课')) + QStringLiteral("好"));
        QCOMPARE(Input()->document()->lastBlock().layout()->preeditAreaText(), QStringLiteral("ta"));
        // The caret's position counts only committed text: 5 + 1 = 6, without the two letters
        // being composed.
        QCOMPARE(Input()->textCursor().positionInBlock(), 6);
        Talk().OnMenuSelect(Input(), CWndTalk::MenuClear);

        // Latin letters count 1: the 51st breaks. So do ideographs typed as plain keys.
        QTest::keyClicks(Input(), QString(50, QLatin1Char('a')));
        QCOMPARE(Blocks(Input()).size(), 1);
        QTest::keyClicks(Input(), QStringLiteral("b"));
        QCOMPARE(Blocks(Input()), (QStringList{QString(50, QLatin1Char('a')), QStringLiteral("b")}));
        Talk().OnMenuSelect(Input(), CWndTalk::MenuClear);
        TypeKeys(Input(), QString(50, QChar(u'字')));
        // Typed as keys, the ideographs count 1 unit each, so 50 fit where an input method's would
        // have needed two rows.
        QCOMPARE(Blocks(Input()).size(), 1);

        // Enter, Backspace and shortcuts take no width.
        Talk().OnMenuSelect(Input(), CWndTalk::MenuClear);
        QTest::keyClicks(Input(), QString(48, QLatin1Char('x')));
        QTest::keyClick(Input(), Qt::Key_Backspace);
        QTest::keyClick(Input(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Input(), Qt::Key_Right);
        // Backspace has taken a letter out of the text, but the count stays at 48 and not 47: the
        // widths only add up what was typed and are not measured from the row.
        QCOMPARE(Talk().RowWidths().Width(0), 48);
    }

    void clearingTheInputStartsTheRowsAfresh()
    {
        // Without the reset, 30 + 30 letters on row 0 would break after the 20th.
        QTest::keyClicks(Input(), QString(30, QLatin1Char('a')));
        QTest::mouseClick(Talk().SendButton(), Qt::LeftButton);
        QTest::keyClicks(Input(), QString(30, QLatin1Char('b')));
        // Together the two messages are 60 units. One unbroken row shows that the second was
        // counted from 0.
        QCOMPARE(Blocks(Input()), QStringList{QString(30, QLatin1Char('b'))});
        QTest::mouseClick(Talk().PublishButton(), Qt::LeftButton);
        QTest::keyClicks(Input(), QString(30, QLatin1Char('c')));
        QCOMPARE(Blocks(Input()), QStringList{QString(30, QLatin1Char('c'))});
        Talk().OnMenuSelect(Input(), CWndTalk::MenuClear);
        QTest::keyClicks(Input(), QString(30, QLatin1Char('d')));
        QCOMPARE(Blocks(Input()), QStringList{QString(30, QLatin1Char('d'))});
        // The rows keep their height after each clear.
        QCOMPARE(Input()->document()->begin().blockFormat().lineHeight(), 18.0);
    }

    void emoticonPanelPicksAndCloses()
    {
        CTalkPhizPanel* pPanel = Talk().PhizPanel();
        ClickPhizTool();
        QVERIFY(pPanel->isVisible());
        // An open panel shows its emoticons moving, although neither the chat nor the input holds
        // a copy of this one.
        QCOMPARE(pPanel->Movie(7)->state(), QMovie::Running);

        // An emoticon goes into the input at its caret, counts 2, and closes the panel.
        Commit(Input(), QStringLiteral("看"));
        QTest::mouseClick(pPanel->Phiz(7), Qt::LeftButton);
        QVERIFY(!pPanel->isVisible());
        // Closed, the panel's movies rest, but for the one the input shows now.
        QVERIFY(pPanel->Movie(8)->state() != QMovie::Running);
        // The panel and the documents share one movie per emoticon, so closing the panel must not
        // stop number 7 for good: the input now needs it.
        QTRY_COMPARE(pPanel->Movie(7)->state(), QMovie::Running);
        QCOMPARE(ImageNames(Input()->document()), QStringList{QStringLiteral("image/phiz/7.gif")});
        QCOMPARE(Input()->toPlainText(), QStringLiteral("看") + QChar(QChar::ObjectReplacementCharacter));
        // The ideograph from the input method counts 2 and the emoticon 2 more.
        QCOMPARE(Talk().RowWidths().Width(0), 4);
        QCOMPARE(FirstImage(Input()->document()).width(), 24.0);

        // A left click elsewhere on the page closes it: the chat, the input, a free point.
        const std::pair<QWidget*, QPoint> elsewhere[] = {
            {Chat()->viewport(), {100, 100}},
            {Input()->viewport(), {100, 20}},
            {Notice()->viewport(), {100, 20}},
            {Talk().PageElement(), {150, 514}},
        };
        for (const auto& [pWidget, at] : elsewhere) {
            // Each round opens the panel again, since the press of the round before has closed it.
            ClickPhizTool();
            QVERIFY(pPanel->isVisible());
            PressOn(pWidget, at);
            QVERIFY(!pPanel->isVisible());
        }
        // A click on the panel between the emoticons leaves it open.
        ClickPhizTool();
        // The last column of emoticons ends at 186 + 24 = 210 and the panel is 224 wide, so x =
        // 218 hits only the panel itself.
        PressOn(pPanel, QPoint(218, 100));
        QVERIFY(pPanel->isVisible());
        // A free point in the tool row: the buttons end at x = 48 on the left and begin again at
        // 336 on the right.
        PressOn(Talk().PageElement(), QPoint(150, 514));
        // The chat and the input still work normally.
        QCOMPARE(ImageNames(Input()->document()).size(), 1);
        QVERIFY(m_sender.chats.isEmpty());
    }

    void muteAllClickedTwiceRestoresTheButtonAndPostedTwice()
    {
        CKitButton* pBtn = Talk().ToolBtn(CWndTalk::ToolMuteAll);
        // The look before the first click, kept so that the second click can be shown to restore
        // it pixel by pixel.
        const QImage unmuted = pBtn->grab().toImage();
        QTest::mouseClick(pBtn, Qt::LeftButton);
        QVERIFY(Talk().AllMuted());
        QCOMPARE(Talk().ToolIcon(CWndTalk::ToolMuteAll), QStringLiteral("image/Talk/btn_leave4.png"));
        QCOMPARE(pBtn->toolTip(), QStringLiteral("解除全体禁言"));
        QVERIFY(pBtn->grab().toImage() != unmuted);
        QCOMPARE(m_posted.size(), size_t(1));

        QTest::mouseClick(pBtn, Qt::LeftButton);
        QVERIFY(!Talk().AllMuted());
        QCOMPARE(Talk().ToolIcon(CWndTalk::ToolMuteAll), QStringLiteral("image/Talk/btn_leave3.png"));
        QCOMPARE(pBtn->toolTip(), QStringLiteral("全体禁言"));
        QCOMPARE(pBtn->grab().toImage(), unmuted);
        QCOMPARE(m_posted.size(), size_t(2));
        // Both messages are the same and carry no state, so a receiver cannot tell muting from
        // unmuting by them; AllMuted() holds the answer.
        for (const auto& [message, wParam, lParam] : m_posted) {
            QCOMPARE(message, unsigned(WM_MUTE_ALL_CHANGED));
            QCOMPARE(wParam, WPARAM(0));
            QCOMPARE(lParam, LPARAM(0));
        }
        QVERIFY(m_sender.chats.isEmpty() && m_sender.palcards.isEmpty());
    }

    void editMenusOfferTheSpecifiedItems_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QList<int>>("enabled");
        // The numbers are menu ids, counted from 1 in the order of the items: 1 cut, 2 copy, 3
        // paste, 4 delete, 5 the separator, 6 select all, 7 clear.
        QTest::newRow("notice") << 0 << QList<int>{2, 6};
        QTest::newRow("chat") << 1 << QList<int>{1, 2, 3, 7};
        QTest::newRow("input") << 2 << QList<int>{1, 2, 3, 4, 6, 7};
    }

    void editMenusOfferTheSpecifiedItems()
    {
        QFETCH(int, edit);
        QFETCH(QList<int>, enabled);
        // The order must match the edit numbers in the data rows: 0 notice, 1 chat, 2 input.
        QTextEdit* edits[3] = {Notice(), Chat(), Input()};
        Talk().ShowContextMenu(edits[edit]);
        QMenu* pMenu = Talk().ContextMenu();
        QVERIFY(pMenu);
        // ShowContextMenu() returns while its menu is still open, so the test can wait for it,
        // inspect it and close it.
        QTRY_VERIFY(pMenu->isVisible());
        const QStringList texts = {QStringLiteral("剪切"), QStringLiteral("复制"), QStringLiteral("粘贴"),
                                   QStringLiteral("删除"), QString(), QStringLiteral("全选"), QStringLiteral("清空")};
        const QList<QAction*> actions = pMenu->actions();
        QCOMPARE(actions.size(), 7);
        for (int i = 0; i < 7; ++i) {
            const int id = i + 1;
            QCOMPARE(actions[i]->data().toInt(), id);
            QCOMPARE(actions[i]->isSeparator(), id == 5);
            // The separator has neither a text nor a state worth checking; its place in the list
            // above is only a filler.
            if (id != 5) {
                QCOMPARE(actions[i]->text(), texts[i]);
                QVERIFY2(actions[i]->isEnabled() == enabled.contains(id), qPrintable(texts[i]));
            }
        }
        pMenu->close();
        // The page lets go of the menu only after it has closed, so the null pointer is awaited.
        QTRY_VERIFY(!Talk().ContextMenu());
    }

    void editMenuChoicesApplyToTheirEdit()
    {
        // A right click on the chat opens its menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), Chat()->viewport()->mapToGlobal(QPoint(50, 50)));
        // The event goes to the viewport, the part of a text edit that lies under the mouse.
        QApplication::sendEvent(Chat()->viewport(), &event);
        QTRY_VERIFY(Talk().ContextMenu() && Talk().ContextMenu()->isVisible());
        Talk().ContextMenu()->close();

        // Select all and copy on the notice.
        QGuiApplication::clipboard()->clear();
        QCOMPARE(Talk().OnMenuSelect(Notice(), CWndTalk::MenuSelectAll), 1);
        QCOMPARE(Talk().OnMenuSelect(Notice(), CWndTalk::MenuCopy), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("【公告】:"));
        // Nothing deletes from the read-only displays but the chat's clear.
        Talk().OnMenuSelect(Notice(), CWndTalk::MenuDelete);
        // The notice is still fully selected from above, so delete and cut would have had
        // something to remove.
        Talk().OnMenuSelect(Notice(), CWndTalk::MenuCut);
        QCOMPARE(Notice()->toPlainText(), QStringLiteral("【公告】:"));

        // Paste into the input arrives as plain text; cut takes it out again.
        QMimeData* pMime = new QMimeData;
        // The clipboard offers rich text with an image next to the plain text; the input has to
        // take the plain one, or foreign formats and images would get in.
        pMime->setHtml(QStringLiteral("<b>bold</b><img src=\"image/phiz/1.gif\">"));
        pMime->setText(QStringLiteral("bold"));
        // The clipboard takes ownership of the data, so pMime must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(pMime);
        Talk().OnMenuSelect(Input(), CWndTalk::MenuPaste);
        QCOMPARE(Input()->toPlainText(), QStringLiteral("bold"));
        QVERIFY(ImageNames(Input()->document()).isEmpty());
        Talk().OnMenuSelect(Input(), CWndTalk::MenuSelectAll);
        Talk().OnMenuSelect(Input(), CWndTalk::MenuCut);
        QVERIFY(Input()->document()->isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bold"));
        QTest::keyClicks(Input(), QStringLiteral("abc"));
        Talk().OnMenuSelect(Input(), CWndTalk::MenuSelectAll);
        Talk().OnMenuSelect(Input(), CWndTalk::MenuDelete);
        QVERIFY(Input()->document()->isEmpty());

        // Clear on the chat.
        Talk().ShowChatMsg(QStringLiteral("张三"), QStringLiteral("hi"));
        Talk().OnMenuSelect(Chat(), CWndTalk::MenuClear);
        QVERIFY(Chat()->document()->isEmpty());
        // The chat grows again after a clear.
        Talk().ShowPhizMsg(QStringLiteral("张三"), 4);
        QCOMPARE(ImageNames(Chat()->document()), QStringList{QStringLiteral("image/phiz/4.gif")});
        // The name in the text is not enough to draw the emoticon: the image behind it has to be
        // available again after the clear.
        QVERIFY(!Chat()->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("image/phiz/4.gif")))
                     .value<QImage>()
                     .isNull());

        LogTail log;
        // The answer is 1 for an unknown id as well, so the return value does not tell whether
        // anything was done; the log does.
        QCOMPARE(Talk().OnMenuSelect(Chat(), 9), 1);
        QCOMPARE(Talk().OnMenuSelect(Chat(), CWndTalk::MenuSeparator), 1);
        QCOMPARE(log.Count("ERROR", "CWndTalk::OnMenuSelect", "Select menu id is 9"), 1);
        QCOMPARE(log.Count("ERROR", "CWndTalk::OnMenuSelect", "Select menu id is 5"), 1);
        QCOMPARE(log.Lines().size(), size_t{2});
    }

    void pictureDialogCancelledLogsTheError()
    {
        LogTail log;
        QString filter;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        // Set up before the click, because the click does not return while the modal dialog is
        // open. The answer notes the dialog's settings and then cancels it.
        testkit::ModalAnswer<QFileDialog> answer([&](QFileDialog* pDialog) {
            filter = pDialog->nameFilters().join(QLatin1Char(';'));
            mode = pDialog->fileMode();
            pDialog->reject();
        });
        QTest::mouseClick(Talk().ToolBtn(CWndTalk::ToolPicture), Qt::LeftButton);
        // Makes sure that a dialog really appeared; otherwise filter and mode would still hold
        // their starting values.
        QVERIFY(answer.Done());
        QCOMPARE(filter, QStringLiteral("*.jpg"));
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(log.Count("INFO", "CWndTalk::ClickToolBtn", "Error: 0"), 1);
        QCOMPARE(log.Lines().size(), size_t{1});
        QVERIFY(Chat()->document()->isEmpty());
        QVERIFY(Input()->document()->isEmpty());
        QVERIFY(m_sender.chats.isEmpty());
    }

    void pictureDialogLogsTheChosenFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("课堂.jpg"));
        // The dialog accepts existing files only, so a real picture is written. The name is not
        // ASCII, so the log line below also shows that the path comes through intact.
        QVERIFY(Filled(4, 4, Qt::red).save(path, "JPEG"));
        LogTail log;
        // Typed into the name box: selectFile() leaves the box alone while it has focus.
        testkit::ModalAnswer<QFileDialog> answer([&](QFileDialog* pDialog) {
            // The name box is found by the object name Qt gives it in its own dialog; a native
            // dialog would have no such child.
            auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(pName);
            pName->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs and checks the name.
            static_cast<QDialog*>(pDialog)->accept();
        });
        // Calls the handler directly and so gets its return value, which a simulated click would
        // not give.
        QCOMPARE(Talk().ClickToolBtn(CWndTalk::ToolPicture), 1);
        QVERIFY(answer.Done());
        QCOMPARE(log.Count("INFO", "CWndTalk::ClickToolBtn", "Open file: " + path.toStdString()), 1);
        QCOMPARE(log.Lines().size(), size_t{1});
        // Choosing a file is only logged: no entry appears in the chat and no chat is sent.
        QVERIFY(Chat()->document()->isEmpty());
        QVERIFY(m_sender.chats.isEmpty());
    }
};

// Supplies main() with a QApplication and runs the private slots in the order they are declared,
// with the _data functions filling the rows of their tests.
QTEST_MAIN(WndTalkTest)
#include "WndTalkTest.moc"
