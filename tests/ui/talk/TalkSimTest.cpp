// The talk page against the simulated course server, through the real course-server
// client: the scripted students' chat, emoticons, flowers and picture appear under their
// names and the time; the teacher's notice and chat reach the server in UTF-8; a long
// conversation scrolls. With LUMADESK_TALK_SCREENSHOT=<file.png> the page is also saved
// there, with "<file>-panel.png" (the emoticon panel open), "<file>-menu.png" (the chat's
// edit menu) and "<file>-long.png" (after a long conversation).

#include <QApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>

#include "base/Log.h"
#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/StartInfo.h"
#include "ui/WndTalk.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"

namespace {

// Copies at most n - 1 UTF-16 units and writes no terminator, so the field must be zeroed
// beforehand; info{} below sees to that. n counts units, not bytes, and must be at least 1: with
// 64, at most 63 units (126 bytes) are copied.
void PutWide(char16_t* field, size_t n, const QString& text)
{
    std::memcpy(field, text.utf16(), sizeof(char16_t) * std::min<size_t>(text.size(), n - 1));
}

int CountImages(const QTextDocument* pDoc, const QString& prefix)
{
    // Neighbouring images with the same format merge into one fragment, one character per image,
    // so the fragment's length is added and not 1.
    int n = 0;
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat() &&
                it.fragment().charFormat().toImageFormat().name().startsWith(prefix))
                n += it.fragment().length();
    return n;
}

// The block before the one whose text is `text`: its header line.
QString HeaderOf(const QTextDocument* pDoc, const QString& text)
{
    // The first block whose whole text matches wins. With no match, or a match in the very first
    // block, the result is empty, and the header pattern then fails on it.
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
        if (block.text() == text)
            return block.previous().text();
    return QString();
}

// An empty path is the normal run without screenshots and does nothing. A failed save is recorded
// as a test failure, but QVERIFY returns only from this helper, so the calling test goes on.
void SaveShot(QWidget* pPage, const QString& path)
{
    if (path.isEmpty())
        return;
    QVERIFY(pPage->grab().save(path));
    qInfo("talk page saved to %s", qPrintable(path));
}

} // namespace

// One long scenario on a real event loop: the server sends, the client posts window messages, the
// message procedure turns them into calls on the page, and the page's buttons send back the other
// way. The steps build on each other, so their order matters.
class TalkSimTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        g_Logger->OpenLog("ui_talk_sim_test.log");
        KitInstallFontSubstitutions();
    }

    void studentsAndTeacherTalkThroughTheCourseServer()
    {
        sim::Lesson lesson = sim::Lesson::Default();
        sim::CourseServer::Options options = sim::CourseServer::Options::Fast();
        // The port is not fixed here: the client is given what LoginPort() reports once Start()
        // has succeeded, so the server has to be started before the tuning is filled in.
        options.loginPort = 0;
        sim::CourseServer server(lesson, options);
        QVERIFY(server.Start());

        StartInfo info{};
        std::strcpy(info.CourseServAddr, "127.0.0.1");
        std::strncpy(info.MasterID, lesson.teacherId.c_str(), 32);
        std::strncpy(info.LiveID, lesson.liveId.c_str(), 32);
        PutWide(info.MasterName, 64, QString::fromStdString(lesson.teacherName));
        // The global points at a local variable, so it is set back to null at the end of the test,
        // after the client, the window's messages and the server have stopped.
        g_StartInfo = &info;

        // The main window's part: names from the lesson (as the member list would give
        // them), then the talk page's display operations; the procedure owns the values.
        CKitWindow window;
        window.resize(1080, 800);
        CWndTalk talk;
        // An id that is not in the lesson gives a null name; the page's Show methods answer that
        // with 1 and display nothing.
        const auto nameOf = [&lesson](const char* szId) {
            const sim::Student* pStudent = lesson.FindStudent(szId);
            return pStudent ? QString::fromStdString(pStudent->name) : QString();
        };
        window.SetMessageProc(
            [&](unsigned message, WPARAM wParam, LPARAM lParam) {
                // wParam carries a heap copy of the sender's id that now belongs to this
                // procedure. Holding it in a unique_ptr frees it after each case, whatever the
                // page returns.
                std::unique_ptr<char[]> pId(reinterpret_cast<char*>(wParam));
                switch (message) {
                case WM_CHAT_RECEIVED: {
                    std::unique_ptr<char16_t[]> pText(reinterpret_cast<char16_t*>(lParam));
                    talk.ShowChatMsg(nameOf(pId.get()), QString::fromUtf16(pText.get()));
                    break;
                }
                case WM_EMOTICON_RECEIVED:
                    // Here lParam is the emoticon's number itself and not a pointer, so there is
                    // nothing to free besides the id.
                    talk.ShowPhizMsg(nameOf(pId.get()), static_cast<int>(lParam));
                    break;
                case WM_FLOWER_RECEIVED:
                    talk.ShowAsesMsg(nameOf(pId.get()));
                    break;
                case WM_PICTURE_RECEIVED: {
                    // The array belongs to this procedure as well. The QByteArray constructor
                    // copies iLen bytes, so the page's data does not depend on the message's
                    // memory once this case ends.
                    std::unique_ptr<CoursePicture[]> pPicture(reinterpret_cast<CoursePicture*>(lParam));
                    talk.ShowPicMsg(nameOf(pId.get()),
                                    QByteArray(reinterpret_cast<const char*>(pPicture[0].pData), pPicture[0].iLen));
                    break;
                }
                default:
                    // Any other message goes to the common release function with its id. release()
                    // gives up the pointer first; with get() the id would be freed a second time
                    // when pId goes out of scope.
                    ReleaseCourseMessage(message, reinterpret_cast<WPARAM>(pId.release()), lParam);
                    break;
                }
                return 0;
            },
            ReleaseCourseMessage);
        talk.CreateWnd(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        ClientManagerTuning tuning;
        // The tuning is set before SetServInfo(), which is given the window's handle: the port
        // must be known by then. The push switch is replaced by a function that does nothing.
        tuning.nLoginPort = server.LoginPort();
        tuning.pushSwitch = [](uint8_t) {};
        CClientManager::Instance()->SetTuning(tuning);
        QCOMPARE(CClientManager::Instance()->SetServInfo(window.Handle()), 0);

        // One round of the script: the last act is a chat.
        QTextDocument* pChat = talk.ChatDisplay()->document();
        const QString last = QStringLiteral("Could you share the slides after class?");
        QTRY_VERIFY_WITH_TIMEOUT(pChat->toPlainText().contains(last), 10000);

        // The name is captured greedily up to the last space before the time; the hour may have
        // one or two digits. "Teacher1 9:05:07" gives "Teacher1".
        const QRegularExpression header(QStringLiteral("^(.+) \\d{1,2}:\\d{2}:\\d{2}$"));
        // Each number is an index into lesson.students, so a chat shown under the wrong student's
        // name fails even if its text is right.
        const std::pair<int, const char*> chats[] = {{0, "老师好！"},
                                                     {1, "Good morning, teacher!"},
                                                     {4, "这道题我不太明白，可以再讲一遍吗？"},
                                                     {2, "我懂了，谢谢老师。"},
                                                     {3, "Could you share the slides after class?"}};
        for (const auto& [student, text] : chats) {
            const QRegularExpressionMatch match = header.match(HeaderOf(pChat, QString::fromUtf8(text)));
            QVERIFY2(match.hasMatch(), text);
            QCOMPARE(match.captured(1), QString::fromStdString(lesson.students[student].name));
        }
        // Emoticons 1, 8 and 15 (the script's first three), two flowers, one picture.
        for (const char* szPhiz : {"image/phiz/1.gif", "image/phiz/8.gif", "image/phiz/15.gif"})
            QCOMPARE(CountImages(pChat, QString::fromLatin1(szPhiz)), 1);
        // The flower's image lies in the same folder as the emoticons, so the shared prefix counts
        // three emoticons and two flowers, 5 in all.
        QCOMPARE(CountImages(pChat, QStringLiteral("image/phiz/")), 3 + 2);
        QCOMPARE(CountImages(pChat, QStringLiteral("image/phiz/xianhua.png")), 2);
        QCOMPARE(CountImages(pChat, QStringLiteral("talk-picture:")), 1);

        // The teacher answers: a notice and a chat, in UTF-8 on the wire.
        const QString notice = QStringLiteral("请大家打开课本第35页");
        // One event object serves every commit: setCommitString() replaces the previous text, and
        // sendEvent() returns only after the input has handled it, so the click that follows sees
        // the whole text.
        QInputMethodEvent ime;
        ime.setCommitString(notice);
        QApplication::sendEvent(talk.Input(), &ime);
        QTest::mouseClick(talk.PublishButton(), Qt::LeftButton);
        const QString chat = QStringLiteral("同学们好, hello!");
        ime.setCommitString(chat);
        QApplication::sendEvent(talk.Input(), &ime);
        QTest::mouseClick(talk.SendButton(), Qt::LeftButton);
        QVERIFY(server.WaitFor(
            [](const std::vector<sim::CourseRecord>& records) {
                // Type 9 is what the notice arrives as and type 6 the chat. The wait only counts
                // two frames of either type; the size checks below make sure that there is one of
                // each.
                int n = 0;
                for (const sim::CourseRecord& r : records)
                    n += r.kind == sim::CourseRecord::Kind::Frame && (r.type == 9 || r.type == 6);
                return n >= 2;
            },
            5000));
        QCOMPARE(server.Frames(9).size(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(server.Frames(9)[0].body), notice.toUtf8());
        QCOMPARE(server.Frames(6).size(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(server.Frames(6)[0].body), chat.toUtf8());
        // The prefix belongs to the display alone: the frame checked above holds the bare notice.
        QCOMPARE(talk.NoticeDisplay()->toPlainText(), QStringLiteral("【公告】:") + notice);
        QVERIFY(header.match(HeaderOf(pChat, chat)).captured(1) == QString::fromStdString(lesson.teacherName));

        const QString shot = qEnvironmentVariable("LUMADESK_TALK_SCREENSHOT");
        QTest::qWait(300); // let the emoticons show a frame
        SaveShot(talk.PageElement(), shot);
        // The emoticon panel open over the chat, with a message being written.
        QTest::mouseClick(talk.ToolBtn(CWndTalk::ToolPhiz), Qt::LeftButton);
        ime.setCommitString(QStringLiteral("下课前交作业"));
        QApplication::sendEvent(talk.Input(), &ime);
        QTest::qWait(100);
        // "talk.png" becomes "talk-panel.png". The other shots are named the same way, so the
        // variable has to name a .png file for them to get names of their own.
        if (!shot.isEmpty())
            SaveShot(talk.PageElement(), QString(shot).replace(QStringLiteral(".png"), QStringLiteral("-panel.png")));
        talk.OnWndLButtonDown(talk.ChatDisplay());
        if (!shot.isEmpty()) {
            talk.ShowContextMenu(talk.ChatDisplay());
            QTRY_VERIFY(talk.ContextMenu() && talk.ContextMenu()->isVisible());
            SaveShot(talk.ContextMenu(), QString(shot).replace(QStringLiteral(".png"), QStringLiteral("-menu.png")));
            talk.ContextMenu()->close();
        }

        // A long conversation: the view follows the latest line.
        for (int i = 0; i < 40; ++i)
            QVERIFY(server.Send(6, lesson.students[i % 6].id, "第" + std::to_string(i + 1) + "条：课堂讨论消息"));
        // The messages cross a socket and the event loop, so the last one is awaited before the
        // scroll bar is looked at.
        QTRY_VERIFY_WITH_TIMEOUT(pChat->toPlainText().contains(QStringLiteral("第40条：课堂讨论消息")), 5000);
        QScrollBar* pBar = talk.ChatDisplay()->verticalScrollBar();
        // Without this check a chat too short to scroll would pass the next comparison with 0
        // equal to 0.
        QVERIFY(pBar->maximum() > 0);
        QTRY_COMPARE(pBar->value(), pBar->maximum());
        if (!shot.isEmpty())
            SaveShot(talk.PageElement(), QString(shot).replace(QStringLiteral(".png"), QStringLiteral("-long.png")));

        // The client stops first, while the window it posts to and the server it talks to are both
        // still alive. The window's messages and the server follow.
        CClientManager::Instance()->StopClientManager();
        CClientManager::DestroyInstance();
        window.StopMessages();
        server.Stop();
        g_StartInfo = nullptr;
    }
};

// QTEST_MAIN creates the QApplication that widgets need before any test function runs.
QTEST_MAIN(TalkSimTest)
#include "TalkSimTest.moc"
