// The kit shared by the windows: nine-slice drawing, colours, fonts, the four shared
// widgets, and the page base's inquiry queue.

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/common/LogTail.h"
#include "ui/WndBase.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitImage.h"
#include "ui/kit/SharedWidgets.h"

namespace {

// A 30 x 30 picture of nine 10 x 10 blocks, each its own colour.
QColor BlockColor(int row, int col)
{
    // Red follows the column and green the row (40, 120, 200), and blue falls by 20 per block, so
    // all nine colours differ and a probed pixel names its block. Row 2, column 1 gives (120, 200,
    // 60). The colours are opaque, which lets the tests tell painted from unpainted by alpha
    // alone.
    return QColor(40 + 80 * col, 40 + 80 * row, 200 - 20 * (row * 3 + col));
}

QPixmap NineBlocks()
{
    QImage img(30, 30, QImage::Format_ARGB32);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    img.setPixelColor(c * 10 + x, r * 10 + y, BlockColor(r, c));
    return QPixmap::fromImage(img);
}

// Starts from a fully transparent image, so a pixel with alpha above zero was painted by the kit.
// The target may be smaller than the image, which leaves a blank margin where a spill would show.
QImage Draw(const CKitImage& img, QSize size, QRect target)
{
    QImage out(size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    img.Draw(painter, target);
    return out;
}

std::atomic<int> g_released{0};
// Release function that the commands from Cmd carry. It must free with delete[] because Cmd
// allocates a char array. The counter is shared by the tests, so one that reads it sets it to zero
// first.
void CountRelease(void* p)
{
    delete[] static_cast<char*>(p);
    ++g_released;
}

// A command that owns a 32-byte buffer and has a count of 1. Its destruction shows up in
// g_released, unlike commands built without a release function, whose data stays with the caller.
std::unique_ptr<InquiryCmd> Cmd(int code)
{
    return std::make_unique<InquiryCmd>(code, new char[32], 1, CountRelease);
}

} // namespace

class KitTest : public QObject
{
    Q_OBJECT

private slots:
    // A screen at scale 2 gets the "@2x" forms: twice the pixels, the same size in
    // device-independent pixels, strips cut and nine-slices drawn in those.
    void screensAtScaleTwoGetTheTwiceForms()
    {
        const QString strip = QStringLiteral("image/background/sys_button_close.png");
        const QPixmap one = KitLoadImageAt(strip, 1.0);
        const QPixmap two = KitLoadImageAt(strip, 2.0);
        QCOMPARE(one.size(), QSize(141, 22));
        QCOMPARE(one.devicePixelRatio(), 1.0);
        QCOMPARE(two.size(), QSize(282, 44));
        QCOMPARE(two.devicePixelRatio(), 2.0);
        // The rectangle is in device-independent pixels: x 47 to 93 is the second of three 47-wide
        // frames in the 141-wide strip. At scale 2 the copy therefore holds 94 x 44 real pixels
        // and must keep the ratio of 2, or it would be drawn at double size.
        const QPixmap frame = KitCopyRect(two, QRect(47, 0, 47, 22));
        QCOMPARE(frame.deviceIndependentSize().toSize(), QSize(47, 22));
        QCOMPARE(frame.size(), QSize(94, 44));
        // No twice form (the animations): the file as it is.
        QCOMPARE(KitLoadImageAt(QStringLiteral("image/phiz/1.gif"), 2.0).devicePixelRatio(), 1.0);

        // The frame border drawn from either form into the same rectangle looks the same.
        const QString border = QStringLiteral("image/skin/framemod_sim.png");
        // The slice lines are the same numbers for both forms, so they have to be read in
        // device-independent pixels. Taken as real pixels they would cut the twice form at half
        // the intended distance.
        const auto draw = [](const QPixmap& pix) {
            QImage out(540, 400, QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            QPainter painter(&out);
            CKitImage::Adaptive(pix, 12, 48, 122, 166).Draw(painter, out.rect());
            return out;
        };
        const QImage a = draw(KitLoadImageAt(border, 1.0));
        const QImage b = draw(KitLoadImageAt(border, 2.0));
        // Every seventh pixel in both directions gives 78 x 58 = 4524 samples. Scaling smooths
        // edges differently in the two forms, so fewer than 40 strays, under one percent, are
        // allowed.
        int nFar = 0;
        for (int y = 0; y < a.height(); y += 7)
            for (int x = 0; x < a.width(); x += 7) {
                const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
                if (std::abs(ca.alpha() - cb.alpha()) > 40 || std::abs(ca.red() - cb.red()) > 40)
                    ++nFar;
            }
        QVERIFY2(nFar < 40, qPrintable(QString::number(nFar)));
    }

    // QtTest runs this once before the other tests, wherever it is declared. The font tests rely
    // on the substitutions being in place when they create their fonts.
    void initTestCase() { KitInstallFontSubstitutions(); }

    void nineSliceKeepsCornersAndStretchesTheMiddle()
    {
        const CKitImage img = CKitImage::Adaptive(NineBlocks(), 10, 20, 10, 20);
        // The 10-pixel borders stay, so the centre block grows from 10 x 10 to 80 x 40 and covers
        // x 10 to 89 and y 10 to 49.
        const QImage out = Draw(img, QSize(100, 60), QRect(0, 0, 100, 60));
        // Corners keep their 10 pixels, edges and centre take the rest.
        const struct {
            // Several probes sit right beside a slice line: (9, 9) is the last corner pixel and
            // (10, 10) the first of the centre. The comparison is exact, so a stretch that blended
            // neighbouring blocks would fail here.
            int x, y, row, col;
        } probes[] = {{0, 0, 0, 0},   {9, 9, 0, 0},   {10, 10, 1, 1}, {50, 30, 1, 1}, {89, 49, 1, 1},
                      {90, 50, 2, 2}, {99, 59, 2, 2}, {50, 5, 0, 1},  {5, 30, 1, 0},  {95, 30, 1, 2},
                      {50, 55, 2, 1}, {95, 5, 0, 2},  {5, 55, 2, 0}};
        for (const auto& p : probes)
            QVERIFY2(out.pixelColor(p.x, p.y) == BlockColor(p.row, p.col),
                     qPrintable(QStringLiteral("pixel %1,%2").arg(p.x).arg(p.y)));
    }

    void nineSliceNeverDrawsOutsideItsTarget()
    {
        // Slice lines past the picture are clamped; a target smaller than the borders
        // shares it between them.
        const CKitImage wide = CKitImage::Adaptive(NineBlocks(), 10, 100, 10, 100);
        // The picture is 30 pixels wide and high, so a second line at 100 is pulled back to 30.
        // That leaves 30 - 30 = 0 for the right and bottom margins, while the first lines at 10
        // are kept.
        QCOMPARE(wide.SliceMargins(), QMargins(10, 10, 0, 0));
        const CKitImage img = CKitImage::Adaptive(NineBlocks(), 10, 20, 10, 20);
        // The borders want 10 + 10 = 20 pixels but the target has 12. It sits 10 pixels inside the
        // image so that painting past any of its four sides would be seen.
        const QImage out = Draw(img, QSize(40, 40), QRect(10, 10, 12, 12));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // QRect(10, 10, 12, 12) contains 10 to 21. The equality works both ways: nothing
                // is painted outside, and no pixel inside is left blank between the shrunken
                // slices.
                const bool inside = QRect(10, 10, 12, 12).contains(x, y);
                QCOMPARE(out.pixelColor(x, y).alpha() != 0, inside);
            }
        QCOMPARE(out.pixelColor(10, 10), BlockColor(0, 0));
        // (21, 21) is the last pixel of the target, so the far corner still shows its own block
        // after the sharing.
        QCOMPARE(out.pixelColor(21, 21), BlockColor(2, 2));
    }

    void missingImageDrawsNothing()
    {
        // A missing file yields a null image rather than an error, and drawing it leaves the
        // canvas untouched. Callers can thus draw without checking first.
        const CKitImage img = CKitImage::Adaptive(QStringLiteral("image/no/such.png"), 1, 2, 3, 4);
        QVERIFY(img.IsNull());
        const QImage out = Draw(img, QSize(8, 8), QRect(0, 0, 8, 8));
        QCOMPARE(out.pixelColor(4, 4).alpha(), 0);
        QVERIFY(KitLoadImageRect(QStringLiteral("image\\no\\such.png"), 0, 0, 4, 4).isNull());
        // Backslashes in a path come out as forward slashes. Comparing just the end leaves the
        // directory in front of the image folder open.
        QVERIFY(KitImagePath(QStringLiteral("image\\layout\\up.png")).endsWith(QStringLiteral("/image/layout/up.png")));
    }

    void colorRefIsRedInTheLowestByte_data()
    {
        QTest::addColumn<uint>("colorRef");
        QTest::addColumn<QColor>("color");
        QTest::newRow("light grey") << 0xf4f4f4u << QColor(0xf4, 0xf4, 0xf4);
        // The order is 0xBBGGRR: in 0x0c0a0f the lowest byte 0f is red, 0a green and 0c blue. The
        // light grey row has equal bytes and cannot show a swap, but this one and those below can.
        QTest::newRow("near black") << 0x0c0a0fu << QColor(0x0f, 0x0a, 0x0c);
        QTest::newRow("caption") << 0xfff4e9u << QColor(0xe9, 0xf4, 0xff);
        // Read as 0xRRGGBB this value would be cyan, so a wrong byte order is plain here.
        QTest::newRow("yellow") << 0x00ffffu << QColor(0xff, 0xff, 0x00);
    }
    void colorRefIsRedInTheLowestByte()
    {
        QFETCH(uint, colorRef);
        QFETCH(QColor, color);
        QCOMPARE(KitColor(colorRef), color);
    }

    void chineseFacesMapToInstalledCjkFonts_data()
    {
        QTest::addColumn<QString>("face");
        // A null face stands for the caller who names none, and has to end at the same family as
        // the named faces.
        QTest::newRow("default") << QString();
        QTest::newRow("Song") << QStringLiteral("宋体");
        QTest::newRow("FangSong") << QStringLiteral("仿宋");
    }
    void chineseFacesMapToInstalledCjkFonts()
    {
        QFETCH(QString, face);
        const QFont font = KitCreateFont(15, true, face);
        QCOMPARE(font.pixelSize(), 15);
        QVERIFY(font.bold());
        // QFontInfo reports the font really matched, whereas QFont::family() would just return the
        // name asked for.
        QVERIFY2(QFontInfo(font).family().contains(QStringLiteral("CJK")), qPrintable(QFontInfo(font).family()));
        // One family for every label, whatever face a window asks for.
        QCOMPARE(QFontInfo(font).family(), QFontInfo(KitCreateFont(15)).family());
        const QFontMetrics fm(font);
        // A family name alone does not prove coverage, so the glyphs of some Chinese characters
        // are looked up too.
        for (QChar c : QStringLiteral("讨论成员作业连接"))
            QVERIFY(fm.inFont(c));
    }

    void textButtonsHaveTheirOwnFonts()
    {
        QWidget parent;
        CKitButton* a = CreateTextButton(292, 228, 72, 28, &parent, QStringLiteral("连 接"), 0x080503);
        CKitButton* b = CreateTextButton(8, 656, 72, 28, &parent, QStringLiteral("全体点名"), 0x080503);
        QCOMPARE(a->font().pixelSize(), 15);
        QCOMPARE(b->font().pixelSize(), 15);
        // Enlarging the font of one button must leave the other at 15 pixels, so the buttons may
        // not follow a common font object.
        QFont changed = a->font();
        changed.setPixelSize(22);
        a->setFont(changed);
        QCOMPARE(b->font().pixelSize(), 15);
        QCOMPARE(a->geometry(), QRect(292, 228, 72, 28));
        QCOMPARE(a->focusPolicy(), Qt::TabFocus); // Tab, not a click, takes the focus
        QCOMPARE(a->text(), QStringLiteral("连 接"));
        QCOMPARE(a->parentWidget(), &parent);
        // Clicking works like any button.
        parent.show();
        // The spy has to be connected before the click, since it records just the signals sent
        // after its creation.
        QSignalSpy clicked(a, &QAbstractButton::clicked);
        QTest::mouseClick(a, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void richEditLooksAsSpecified()
    {
        QWidget parent;
        QTextEdit* a = CreateRichEdit(0, 0, 360, 400, &parent, 0x0c0a0f);
        QTextEdit* b = CreateRichEdit(0, 400, 360, 100, &parent, 0xffffff);
        QCOMPARE(a->font().pixelSize(), 14);
        QFont changed = a->font();
        changed.setPixelSize(30);
        a->setFont(changed);
        QCOMPARE(b->font().pixelSize(), 14);
        QCOMPARE(a->frameShape(), QFrame::NoFrame);
        QCOMPARE(a->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The background is given in the same byte order as KitColor takes: 0x0c0a0f becomes red
        // 0f, green 0a, blue 0c.
        QCOMPARE(a->palette().color(QPalette::Base), QColor(0x0f, 0x0a, 0x0c));
        // Qt's default document margin is 4 pixels, so zero shows that the text starts at the very
        // edge of the edit.
        QCOMPARE(a->document()->documentMargin(), 0.0);
        QCOMPARE(b->geometry(), QRect(0, 400, 360, 100));
    }

    void treeAndScrollBarKnowTheirOwner()
    {
        QWidget parent;
        parent.resize(360, 688);
        QObject owner;
        QTreeWidget* tree = CreateTree(0, 0, 360, 652, &parent, &owner);
        // The owner is separate from the parent widget: the parent holds the tree as a child,
        // while the owner is an object merely attached to it and read back through KitUserData.
        QCOMPARE(KitUserData(tree), &owner);
        QCOMPARE(tree->indentation(), 24);
        QCOMPARE(tree->frameShape(), QFrame::NoFrame);
        QVERIFY(!tree->rootIsDecorated());
        QCOMPARE(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        auto* top = new QTreeWidgetItem(tree, {QStringLiteral("单选题 1")});
        auto* child = new QTreeWidgetItem(top, {QStringLiteral("A. 选项")});
        top->setExpanded(true);
        parent.show();
        // Item rectangles come from the laid-out view, so the window is shown first. The top item
        // was expanded as well, because a child in a collapsed branch has no visible rectangle to
        // measure.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(tree->visualItemRect(top).height(), 32);
        QCOMPARE(tree->visualItemRect(child).height(), 32);
        QCOMPARE(tree->visualItemRect(child).left() - tree->visualItemRect(top).left(), 24);

        // Styles the tree's existing vertical bar and returns it, so no second bar appears. A null
        // view gives null back.
        QScrollBar* bar = SetScrollBarStyle(tree, &owner);
        QCOMPARE(bar, tree->verticalScrollBar());
        QCOMPARE(KitUserData(bar), &owner);
        QVERIFY(SetScrollBarStyle(nullptr, &owner) == nullptr);
    }

    void pageDestroyedUnusedOrWithCommandsReleasesThem()
    {
        { CWndBase unused; }
        // Reset after the unused page is gone, so the count covers just the two commands of the
        // next block. They are still queued when that page is destroyed, and its destructor has to
        // release both.
        g_released = 0;
        {
            CWndBase page;
            page.PushCmd(Cmd(20001));
            page.PushCmd(Cmd(20002));
            QCOMPARE(page.QueuedCount(), size_t(2));
        }
        QCOMPARE(g_released.load(), 2);
    }

    void queueIsFirstInFirstOutAcrossThreads()
    {
        CWndBase page;
        g_released = 0;
        // The codes are not in numeric order, so the result can match only if the queue keeps the
        // order of arrival rather than sorting by code.
        std::thread producer([&page] {
            for (int code : {20002, 20004, 20003})
                page.PushCmd(Cmd(code));
        });
        std::vector<int> got;
        while (got.size() < 3) {
            // Waits up to a second per command, and null means the time ran out. The command dies
            // at the end of each pass, so all three releases have been counted when the loop ends.
            std::unique_ptr<InquiryCmd> cmd = page.WaitCmd(1000, nullptr);
            QVERIFY(cmd);
            got.push_back(cmd->nCode);
        }
        producer.join();
        QCOMPARE(got, (std::vector<int>{20002, 20004, 20003}));
        QCOMPARE(g_released.load(), 3);

        // Owning takes over a unique_ptr array, so this form needs no release function from the
        // caller.
        auto owning = InquiryCmd::Owning(20001, std::make_unique<char[]>(64), 2);
        QCOMPARE(owning->nCount, 2);
        QVERIFY(owning->pData);
    }

    // A full queue: the same request again and what the page folds are taken, anything
    // else is refused and released at once, with one log line per kind.
    void fullQueueMergesOrRefuses()
    {
        testkit::LogTail::Path();
        testkit::LogTail log;
        // Folds two 20001 requests by adding the new count to the waiting one. Returning true
        // tells the queue that the incoming command is used up, and it is then released. Any other
        // pair returns false.
        struct Page : CWndBase {
            bool MergeCmd(InquiryCmd& queued, InquiryCmd& incoming) override
            {
                if (queued.nCode != 20001 || incoming.nCode != 20001)
                    return false;
                queued.nCount += incoming.nCount;
                return true;
            }
        } page;
        // Gives each filler command its own address, so none counts as a repeat of another. The
        // array outlives their use, and they carry no release function, so g_released ignores
        // them.
        char records[CWndBase::kMaxQueuedCmds] = {};
        // Stops one short of the limit: 63 of the 64 places are filled, and the 20001 command
        // below takes the last.
        for (size_t i = 0; i + 1 < CWndBase::kMaxQueuedCmds; ++i)
            QVERIFY(page.PushCmd(std::make_unique<InquiryCmd>(20003, &records[i], 1)));
        g_released = 0;
        QVERIFY(page.PushCmd(Cmd(20001)));
        QCOMPARE(page.QueuedCount(), CWndBase::kMaxQueuedCmds);

        // Same code, address and count as a filler still in the queue, so it is accepted without
        // needing a place.
        QVERIFY(page.PushCmd(std::make_unique<InquiryCmd>(20003, &records[5], 1))); // waits already
        QVERIFY(page.PushCmd(Cmd(20001)));                                          // folded
        QCOMPARE(g_released.load(), 1);
        for (int i = 0; i < 50; ++i)
            QVERIFY(!page.PushCmd(Cmd(20002)));
        // One release from the folded command plus 50 from the refused ones makes 51. A refused
        // command is freed by the time PushCmd returns, so the caller has nothing to clean up.
        QCOMPARE(g_released.load(), 51);
        // Shares its address with a waiting 20003 request but has another code, so it is no repeat
        // and is refused.
        QVERIFY(!page.PushCmd(std::make_unique<InquiryCmd>(20004, &records[5], 1)));
        QCOMPARE(page.QueuedCount(), CWndBase::kMaxQueuedCmds);
        // Fifty refusals of 20002 leave a single line, which keeps a stuck queue from flooding the
        // log.
        QCOMPARE(log.Count("WARN", "CWndBase::PushCmd", "Inquiry 20002 refused: 64 requests wait already"), 1);
        QCOMPARE(log.Count("WARN", "CWndBase::PushCmd", "Inquiry 20004 refused"), 1);
        QCOMPARE(log.Count("WARN", "CWndBase::PushCmd", "Inquiry 20003 merged into the full queue"), 1);

        std::unique_ptr<InquiryCmd> last;
        // Takes out all 64 without waiting and keeps the last. That is the 20001 command, still in
        // its place at the end, with a count of 1 + 1 = 2 after the folding.
        for (size_t i = 0; i < CWndBase::kMaxQueuedCmds; ++i)
            last = page.WaitCmd(0, nullptr);
        QVERIFY(last);
        QCOMPARE(last->nCode, 20001);
        QCOMPARE(last->nCount, 2);
        QVERIFY(page.PushCmd(Cmd(20002))); // room again
    }

    void emptyQueueWaitsBoundedAndWakesOnStop()
    {
        using namespace std::chrono;
        CWndBase page;
        auto t0 = steady_clock::now();
        QVERIFY(!page.WaitCmd(80, nullptr));
        // Allows 10 ms below the requested 80 for timer rounding, yet still proves that the call
        // did not return at once.
        QVERIFY(steady_clock::now() - t0 >= milliseconds(70));

        // A stop request wakes a waiting thread at once, even with commands queued.
        std::atomic<bool> stop{false};
        std::atomic<bool> returned{false};
        // Each wait may last 5 seconds, so a return within the 1 second checked below has to come
        // from the wake-up and not from the time running out.
        std::thread consumer([&] {
            while (!stop)
                page.WaitCmd(5000, [&] { return stop.load(); });
            returned = true;
        });
        // Gives the consumer time to enter its wait, so that the wake-up is tested on a sleeping
        // thread.
        std::this_thread::sleep_for(milliseconds(50));
        t0 = steady_clock::now();
        // The flag is set before the wake-up, because the woken thread asks the predicate again.
        // In the other order it could see false and go back to sleep.
        stop = true;
        page.WakeInquiry();
        consumer.join();
        QVERIFY(returned);
        QVERIFY(steady_clock::now() - t0 < milliseconds(1000));
        page.PushCmd(Cmd(20001));
        // With the stop predicate true the result is null although a command waits, and the
        // command stays queued, as the count of 1 shows.
        QVERIFY(!page.WaitCmd(10, [] { return true; }));
        QCOMPARE(page.QueuedCount(), size_t(1));
    }

    void pageElementSitsAtItsRectangle()
    {
        QWidget mainWnd;
        // The subclass calls CreatePageElement from inside the class. The main window is declared
        // before the page and so outlives it.
        struct Page : CWndBase {
            void Make(QWidget* w) { CreatePageElement(w, QRect(716, 110, 360, 688), false); }
        } page;
        page.Make(&mainWnd);
        QVERIFY(page.PageElement());
        QCOMPARE(page.PageElement()->parentWidget(), &mainWnd);
        QCOMPARE(page.PageElement()->geometry(), QRect(716, 110, 360, 688));
        QCOMPARE(page.PageRect(), QRect(716, 110, 360, 688));
        QCOMPARE(page.MainWindow(), &mainWnd);
        // Asks the element's own hidden state. The main window is never shown here, so isVisible()
        // would be false whatever the page did.
        QVERIFY(page.PageElement()->isHidden());
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc output is included below
// because the class is declared in a source file.
QTEST_MAIN(KitTest)
#include "KitTest.moc"
