// The teacher's pictures: made to fit one course-server body (or refused), chosen in the
// dialog (JPEG and PNG), shown in the teacher's own chat, and sent through the real
// course-server client to the simulated course server, which relays them to its students
// in the form a console reads a student's picture.

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <cstring>
#include <memory>

#include "base/Log.h"
#include "classroom/ClientManager.h"
#include "classroom/CourseWire.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "tests/common/ModalAnswer.h"
#include "ui/TalkPicture.h"
#include "ui/TalkPictureSend.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"

namespace {

// Makes pictures in memory and follows their bytes from the packing to the students. The packing
// tests call PackTalkPicture directly and decode what it returns, where an empty result means
// refused. The dialog test puts CRecordingSender behind the talk page and stops there; the last
// test sets no sender, so the picture goes through the client manager to a simulated server on the
// loopback address. The talk tests read the teacher's name through g_StartInfo, which points into
// the test object, and switch picture sending on first; cleanup() switches it off after each test.
QByteArray Encode(const QImage& image, const char* szFormat, int nQuality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, since a buffer has no file name to take it from; a quality of -1
    // is Qt's default.
    image.save(&buffer, szFormat, nQuality);
    return out;
}

// A photo-like picture that no encoder makes small: noise over a gradient.
QImage Noisy(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A fixed seed gives the same picture in every run, so encoded sizes do not vary from run to
    // run.
    QRandomGenerator random(7);
    // Red rises from left to right with 0 to 59 of noise added, green rises from top to bottom,
    // blue is noise alone. The modulo wraps red at the right edge: in a picture 640 wide the last
    // column has 254, and 254 + 59 = 313 becomes 57.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255 / w + random.bounded(60)) % 256, (y * 255 / h) % 256,
                                      random.bounded(256)));
    return image;
}

// The format has an alpha channel, so a transparent colour stays transparent until the picture is
// encoded.
QImage Filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A text document keeps a picture as a text fragment with an image format, so the fragments of
// every block are looked through.
int CountPictures(const QTextDocument* pDoc)
{
    int n = 0;
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                ++n;
    return n;
}

class CRecordingSender final : public CTalkSender
{
public:
    int SendPalcard(const char16_t*) override { return 0; }
    int SendChat(const char16_t*) override { return 0; }
    // Keeps the bytes exactly as they would go out and returns 0, the value for success, so the
    // talk page goes on as after a real send.
    int SendPicture(const QByteArray& data) override
    {
        pictures << data;
        return 0;
    }
    QList<QByteArray> pictures;
};

} // namespace

class TalkPictureSendTest : public QObject
{
    Q_OBJECT

private:
    StartInfo m_info{};

    static void SetSendPictures(bool bOn)
    {
        qputenv("LUMADESK_SEND_PICTURES", bOn ? "1" : "0");
        ReloadSettings();
    }

private slots:
    void initTestCase()
    {
        g_Logger->OpenLog("ui_talk_picture_test.log");
        KitInstallFontSubstitutions();
        const QString master = QStringLiteral("王老师");
        // Copies the characters without a terminator; the zeros from m_info{} end the name. Three
        // characters of two bytes make 6 bytes.
        std::memcpy(m_info.MasterName, master.utf16(), sizeof(char16_t) * master.size());
        g_StartInfo = &m_info;
    }

    void cleanup() { SetSendPictures(false); }

    void picturesAreMadeToFitOneBody_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("kept"); // the file itself, or empty when re-encoded
        QTest::addColumn<bool>("fits");       // false: refused
        const QByteArray smallPng = Encode(Filled(12, 12, Qt::red), "PNG");
        const QByteArray smallJpeg = Encode(Filled(12, 12, Qt::blue), "JPEG");
        QTest::newRow("small PNG as it is") << smallPng << smallPng << true;
        QTest::newRow("small JPEG as it is") << smallJpeg << smallJpeg << true;
        // Noise does not compress, so this file is over the limit and has to be made smaller; the
        // empty second column says that the bytes will differ.
        QTest::newRow("photo PNG") << Encode(Noisy(640, 480), "PNG") << QByteArray() << true;
        QTest::newRow("photo JPEG") << Encode(Noisy(1600, 1200), "JPEG", 95) << QByteArray() << true;
        // Small enough, yet not passed through: only PNG and JPEG go out as they are.
        QTest::newRow("small BMP re-encoded") << Encode(Filled(12, 12, Qt::green), "BMP") << QByteArray() << true;
        // A side ratio of about 33 to 1. At a width of 320 the height would be 9.6, so rounding to
        // whole pixels matters most in this row.
        QTest::newRow("a wide banner") << Encode(Noisy(2000, 60), "PNG") << QByteArray() << true;
        // Begins like a GIF but cannot be decoded, so the first bytes alone must not be enough.
        QTest::newRow("not a picture") << QByteArray("GIF89a, or so it says") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    }
    void picturesAreMadeToFitOneBody()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, kept);
        QFETCH(bool, fits);
        const QByteArray packed = PackTalkPicture(file, course::kMaxPictureBody);
        QCOMPARE(!packed.isEmpty(), fits);
        if (!fits)
            return;
        QVERIFY(packed.size() <= course::kMaxPictureBody);
        // A file that already fits has to come back byte for byte, without a second lossy
        // encoding; the checks below are for re-encoded ones only.
        if (!kept.isEmpty()) {
            QCOMPARE(packed, kept);
            return;
        }
        QVERIFY(packed.startsWith("\xFF\xD8\xFF")); // JPEG
        const QImage original = DecodeTalkPicture(file);
        const QImage sent = DecodeTalkPicture(packed);
        QVERIFY(!sent.isNull());
        QVERIFY(sent.width() <= 320 && sent.height() <= 320);
        // The aspect stays (within the rounding of the steps).
        const double aspect = double(original.width()) / original.height();
        // The tolerance is a tenth of the ratio. For the banner that is about 3.3 around 33.3: 320
        // x 10 has a ratio of 32 and passes.
        QVERIFY(qAbs(double(sent.width()) / sent.height() - aspect) < 0.1 * aspect);
    }

    void aPictureThatCannotFitIsRefused()
    {
        // Smaller than any JPEG's own headers.
        QVERIFY(PackTalkPicture(Encode(Noisy(300, 200), "PNG"), 200).isEmpty());
        // A limit of 0 ends in a refusal too; the search for a smaller size has to stop.
        QVERIFY(PackTalkPicture(Encode(Noisy(300, 200), "PNG"), 0).isEmpty());
    }

    void transparencyBecomesTheChatsWhite()
    {
        // Too large as it is (the noise), so re-encoded as JPEG.
        QImage image = Filled(400, 300, Qt::transparent);
        // The noise covers the left 200 columns, and the right 200 stay transparent. The painter
        // is a temporary, so it has finished with the image before the next line encodes it.
        QPainter(&image).drawImage(0, 0, Noisy(200, 300));
        const QByteArray packed = PackTalkPicture(Encode(image, "PNG"), course::kMaxPictureBody);
        QVERIFY(packed.startsWith("\xFF\xD8\xFF"));
        const QImage sent = DecodeTalkPicture(packed);
        // Looks near the right edge at half height, inside the part that was transparent. That
        // part is black with zero alpha, so without a white ground it would come out dark; JPEG is
        // lossy, hence over 220 and not exactly 255.
        QVERIFY(qGray(sent.pixel(sent.width() - 3, sent.height() / 2)) > 220);
    }

    // Off, the Part's dialog: *.jpg, the file only logged (the existing talk tests).
    // On: JPEG and PNG, and the chosen picture goes out, into the chat and the record.
    void theDialogTakesJpegAndPngAndTheChatShowsWhatWasSent()
    {
        SetSendPictures(true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("板书.png"));
        // Too noisy to fit as it is, so the way through the dialog includes the re-encoding.
        QVERIFY(Noisy(800, 600).save(path, "PNG"));

        CKitWindow window;
        window.resize(1080, 800);
        CWndTalk talk;
        CRecordingSender sender;
        talk.SetSender(&sender);
        talk.CreateWnd(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList filters;
        testkit::ModalAnswer<QFileDialog> answer([&](QFileDialog* pDialog) {
            filters = pDialog->nameFilters();
            // This line edit belongs to Qt's own file dialog; a native one has no such child, and
            // the check below would fail.
            auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(pName);
            pName->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(pDialog)->accept();
        });
        QTest::mouseClick(talk.ToolBtn(CWndTalk::ToolPicture), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answer.Done() || answer.TimedOut(), 3000);
        QVERIFY(answer.Done());
        // One filter entry holds all three patterns, so the user need not switch between file
        // types.
        QCOMPARE(filters.size(), 1);
        for (const char* szPattern : {"*.jpg", "*.jpeg", "*.png"})
            QVERIFY2(filters[0].contains(QLatin1String(szPattern)), qPrintable(filters[0]));
        QCOMPARE(sender.pictures.size(), 1);
        QVERIFY(sender.pictures[0].size() <= course::kMaxPictureBody);
        const QTextDocument* pChat = talk.ChatDisplay()->document();
        QCOMPARE(CountPictures(pChat), 1);
        QVERIFY(pChat->toPlainText().startsWith(QStringLiteral("王老师 ")));

        // A file that is no picture: refused with a line, nothing sent.
        const QString bad = dir.filePath(QStringLiteral("notes.png"));
        {
            // The inner block closes the file, so its content is on disk before SendPictureFile
            // reads it.
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
        }
        // 1 means refused. The sender's list and the chat's picture count stay at one, and only a
        // line of text is added.
        QCOMPARE(talk.SendPictureFile(bad), 1);
        QCOMPARE(sender.pictures.size(), 1);
        QVERIFY(pChat->toPlainText().contains(QStringLiteral("图片无法发送")));
        QCOMPARE(CountPictures(pChat), 1);

        // The course link down: refused as the chat is.
        talk.SetCourseLinkState(LinkPhase::Reconnecting, 1);
        // The file is the one that was sent a moment ago, so only the state of the link can be the
        // reason for the refusal.
        QCOMPARE(talk.SendPictureFile(path), 1);
        QCOMPARE(sender.pictures.size(), 1);
    }

    void thePictureReachesTheStudentsThroughTheCourseServer()
    {
        SetSendPictures(true);
        sim::Lesson lesson = sim::Lesson::Default();
        sim::CourseServer::Options options = sim::CourseServer::Options::Fast();
        // Port 0 lets the system choose a free one. The real number is known only after Start(),
        // which is why the tuning is filled in later.
        options.loginPort = 0;
        options.loopActs = false;
        options.actGapMs = 600000; // the acts take a student out and back: none meanwhile
        sim::CourseServer server(lesson, options);
        QVERIFY(server.Start());
        std::strcpy(m_info.CourseServAddr, "127.0.0.1");
        std::strncpy(m_info.MasterID, lesson.teacherId.c_str(), 32);
        std::strncpy(m_info.LiveID, lesson.liveId.c_str(), 32);

        CKitWindow window;
        window.resize(1080, 800);
        // Nothing is displayed from these messages; what they carry is released here, because no
        // other code in this window takes it over.
        window.SetMessageProc(
            [](unsigned message, WPARAM wParam, LPARAM lParam) {
                ReleaseCourseMessage(message, wParam, lParam);
                return 0;
            },
            ReleaseCourseMessage);
        CWndTalk talk;
        talk.CreateWnd(&window);
        ClientManagerTuning tuning;
        tuning.nLoginPort = server.LoginPort();
        tuning.pushSwitch = [](uint8_t) {};
        // The tuning has to be in place before SetServInfo, which begins the connection with the
        // port and addresses set above.
        CClientManager::Instance()->SetTuning(tuning);
        QCOMPARE(CClientManager::Instance()->SetServInfo(window.Handle()), 0);
        // Once every student is in, the picture goes to all of them.
        QTRY_COMPARE_WITH_TIMEOUT(lesson.Joined().size(), lesson.students.size(), 10000);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(Noisy(1024, 768).save(path, "JPEG", 90));
        QCOMPARE(talk.SendPictureFile(path), 0);
        // Frames of other kinds arrive on the same connection, so the wait looks for a frame of
        // type 3 and gives up after 5 seconds.
        QVERIFY(server.WaitFor([](const std::vector<sim::CourseRecord>& records) {
            for (const sim::CourseRecord& r : records)
                if (r.kind == sim::CourseRecord::Kind::Frame && r.type == 3)
                    return true;
            return false;
        }, 5000));
        const std::vector<sim::CourseRecord> frames = server.Frames(3);
        // Exactly one: a picture split up or sent twice would fail here.
        QCOMPARE(frames.size(), size_t(1));
        const std::string& body = frames[0].body;
        QVERIFY(body.size() <= size_t(course::kMaxPictureBody));
        QVERIFY(!DecodeTalkPicture(QByteArray::fromStdString(body)).isNull());
        // The console's header: the body's length, type 3.
        QCOMPARE(frames[0].raw.size(), size_t(course::kOutHeaderSize) + body.size());

        // The server records the frame before it relays it.
        QTRY_COMPARE_WITH_TIMEOUT(server.Relayed().size(), lesson.students.size(), 5000);
        // Copied only once the count is complete, since relaying goes on for a while after the
        // frame was recorded.
        const std::vector<sim::RelayedFrame> relayed = server.Relayed();
        for (const sim::RelayedFrame& r : relayed) {
            // As a console reads a student's picture: type 3, the length, the sender.
            const course::InHeader header =
                course::DecodeInHeader(reinterpret_cast<const uint8_t*>(r.frame.data()));
            QCOMPARE(int(header.nType), 3);
            // The length counts the body alone; the header before it is not included.
            QCOMPARE(header.iLen, int(body.size()));
            QCOMPARE(std::string(header.szUserId), lesson.teacherId);
            // The bytes after the header are what the console sent, neither shortened nor encoded
            // again.
            QCOMPARE(r.frame.substr(course::kInHeaderSize), body);
        }

        // The client stops first, while the window whose handle it was given still exists and the
        // server is still there; the server follows last.
        CClientManager::Instance()->StopClientManager();
        CClientManager::DestroyInstance();
        server.Stop();
    }
};

QTEST_MAIN(TalkPictureSendTest)
#include "TalkPictureSendTest.moc"
