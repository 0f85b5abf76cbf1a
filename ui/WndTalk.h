#pragma once
// The talk page, the first tab: the notice, the chat with the students, and the
// emoticons, flowers and pictures they send. From it the teacher publishes a notice,
// chats, picks emoticons into a message and mutes or unmutes every student.

#include <QByteArray>
#include <QCursor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>

#include <QHash>
#include <QList>
#include <QTextCursor>

#include "platform/LinkState.h"

#include "ui/TalkRowWidths.h"
#include "ui/WndBase.h"

class QKeyEvent;
class QMenu;
class QScrollBar;
class QTextEdit;
class CKitButton;
class CTalkHistory;
class CTalkMovies;
class CTalkPhizPanel;

// Where the page's notices and chat texts go. The console's is the course-server
// client; tests record instead.
class CTalkSender
{
public:
    virtual ~CTalkSender() = default;
    virtual int SendPalcard(const char16_t* szText) = 0;
    virtual int SendChat(const char16_t* szText) = 0;
    // The picture's encoded bytes, already made to fit one course-server body.
    virtual int SendPicture(const QByteArray& data) = 0;
};

class CWndTalk : public CWndBase
{
    Q_OBJECT

public:
    static constexpr int kPhizCount = 32;
    enum ToolButton { ToolPhiz = 0, ToolPicture = 1, ToolMuteAll = 2 };
    enum MenuItem { MenuCut = 1, MenuCopy = 2, MenuPaste = 3, MenuDelete = 4, MenuSeparator = 5,
                    MenuSelectAll = 6, MenuClear = 7 };
    // Local time of day for the header lines.
    using TimeSource = std::function<QTime()>;

    // nMaxChatEntries: how many entries the chat shows at most (the newest).
    explicit CWndTalk(int nMaxChatEntries = 1000);
    ~CWndTalk() override;

    // Creates the page at 716, 110, 360, 688 of the main window, shown (the tab selected
    // at start). Returns 0.
    int CreateWnd(QWidget* hMainWnd);

    void CreateElements() override;
    void CalcLayout() override;

    // Display operations, called by the main window's message procedure on the GUI
    // thread. A null name shows nothing. szUnlistedId set: the sender has no row yet and
    // szName is its ID; RenameSender puts the name in once the row comes. Each returns 1
    // when nothing was shown, else 0.
    int ShowChatMsg(const QString& szName, const QString& szText, const QString& szUnlistedId = QString());
    // The picture as sent: an encoded image (PNG or JPEG), decoded with a size limit and
    // scaled down to the chat's width; data that does not decode is not shown.
    int ShowPicMsg(const QString& szName, const QByteArray& picture, const QString& szUnlistedId = QString());
    // A flower message: the flower image once, whatever the count.
    int ShowAsesMsg(const QString& szName, const QString& szUnlistedId = QString());
    // Emoticons 1 to 32; other numbers have no image and are not shown.
    int ShowPhizMsg(const QString& szName, int nPhiz, const QString& szUnlistedId = QString());
    // The member list has a row for the ID now: its entries shown under the ID get the name.
    void RenameSender(const QString& szId, const QString& szName);

    // The course-server link's phase: system lines in the chat when it is lost and
    // when it is back; while it is down, sends are refused and the input kept.
    void SetCourseLinkState(LinkPhase phase, int nAttempt);

    // Event handlers, bound to the elements by CreateElements.
    int OnWndLButtonUp(QObject* pEle);
    int OnWndLButtonDown(QObject* pEle);
    int ClickToolBtn(int nIndex);
    // At pos (global), the pointer's by default; the menu key asks at the text cursor.
    int ShowContextMenu(QObject* pEle, const QPoint& pos = QCursor::pos());
    int OnMenuSelect(QObject* pEle, int nItem);
    // A character typed into the input; iKeyData 1 when it came from an input method.
    int OnEditChar(QObject* pEle, char32_t ch, int iKeyData);
    int OnScrollBarLButtonUp(QObject* pEle);

    // "%s %0d:%02d:%02d\n": the name (cut so that the line stays within 127 characters),
    // the hour unpadded, minutes and seconds with two digits.
    static QString FormatHeader(const QString& szName, const QTime& time);

    // Seams for tests: the sender of notices and chat (null: the course-server client)
    // and the clock of the header lines (null: the local time).
    void SetSender(CTalkSender* pSender) { m_pSender = pSender; }

    // The picture button's work once a file is chosen (SendPictures): the picture made to
    // fit, sent to the students, shown in the chat and kept in the lesson record; a
    // picture that cannot be read or made to fit is refused with a line. 0 when sent.
    int SendPictureFile(const QString& szPath);
    void SetTimeSource(TimeSource timeSource) { m_timeSource = std::move(timeSource); }

    // The elements, for the tests and the main window.
    QTextEdit* NoticeDisplay() const { return m_hNotice; }
    QTextEdit* ChatDisplay() const { return m_hChat; }
    CTalkHistory* ChatHistory() const { return m_pHistory; }
    CTalkMovies* Movies() const { return m_pMovies; }
    QTextEdit* Input() const { return m_hInput; }
    CKitButton* ToolBtn(int i) const { return (i >= 0 && i < 3) ? m_hToolBtn[i] : nullptr; }
    const QString& ToolIcon(int i) const { return m_szToolIcon[(i >= 0 && i < 3) ? i : 0]; }
    CTalkPhizPanel* PhizPanel() const { return m_hPhizPanel; }
    CKitButton* PublishButton() const { return m_hBtnPublish; }
    CKitButton* SendButton() const { return m_hBtnSend; }
    // The edit menu while it is open.
    QMenu* ContextMenu() const;
    bool AllMuted() const { return m_bAllMuted != 0; }
    const CTalkRowWidths& RowWidths() const { return m_rowWidths; }
    QRect PhizRect(int n) const { return (n >= 1 && n <= kPhizCount) ? m_rcPhiz[n - 1] : QRect(); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void CreatePhizPanel();
    CKitButton* CreateToolButton(int nIndex, const QString& szTip);
    void SetToolIcon(int nIndex, const QString& szRelPath);
    void OnPublish();
    void OnSend();
    void OnPhizPicked(int nPhiz);
    void OnPickPicture();
    void OnMuteAll();
    bool OnInputMethod(QEvent* pEvent);

    // The notice display, chat display or input that pEle is; null for anything else.
    QTextEdit* PageEdit(QObject* pEle) const;
    // A new chat entry's insertion point: the end of the chat, whatever the teacher has
    // selected there. FinishChatEntry ends the entry.
    QTextCursor ChatCursor();
    QString DroppedLine(int nDropped) const;
    void ForgetDroppedSenders();
    void InsertHeader(QTextCursor& cursor, const QString& szName, const QString& szUnlistedId = QString());
    void AddSystemLine(const QString& szText);
    // false, with a system line telling so, while the course-server link is down.
    // szWhat is an untranslated text (QT_TR_NOOP): the log keeps it as it stands.
    bool MaySend(const char* szWhat);
    void InsertPhiz(QTextEdit* pEdit, QTextCursor& cursor, int nPhiz);
    bool OnPhizKey(int nPhiz, const QKeyEvent* pKey);
    void FinishChatEntry();
    // The input's text as sent: its plain text without the placeholders of pictures.
    QString InputText() const;
    void ClearInput();
    QTime Now() const;
    CTalkSender& Sender();

    // Fields in the documented order; the elements belong to the page element's tree.
    QTextEdit* m_hNotice = nullptr;
    QScrollBar* m_hNoticeBar = nullptr;
    QTextEdit* m_hChat = nullptr;
    QScrollBar* m_hChatBar = nullptr;
    CKitButton* m_hToolBtn[3] = {};
    QTextEdit* m_hInput = nullptr;
    QScrollBar* m_hInputBar = nullptr;
    CTalkPhizPanel* m_hPhizPanel = nullptr;
    CKitButton* m_hBtnPublish = nullptr;
    CKitButton* m_hBtnSend = nullptr;
    QRect m_rcNotice;
    QRect m_rcChat;
    QRect m_rcToolStrip;
    QRect m_rcToolBtn[3];
    QRect m_rcInput;
    QRect m_rcPhizPanel;
    QRect m_rcPublish;
    QRect m_rcSend;
    QRect m_rcPhiz[40];
    uint8_t m_bAllMuted = 0;
    CTalkRowWidths m_rowWidths;

    QString m_szToolIcon[3];
    CTalkMovies* m_pMovies = nullptr; // child of this object
    CTalkSender* m_pSender = nullptr; // not owned
    TimeSource m_timeSource;
    QPointer<QMenu> m_pMenu; // the edit menu while it is open
    CTalkHistory* m_pHistory = nullptr; // the chat's document, child of the chat display
    int m_nMaxChatEntries;
    bool m_bForwardingIme = false;
    // The names in the chat's headers that stand for senders without a row, by ID; a
    // cursor follows its text as the document changes.
    QHash<QString, QList<QTextCursor>> m_unlisted;
    LinkPhase m_courseLink = LinkPhase::Idle;
};
