// The talk page: notice and chat displays, the tool strip, the emoticon panel, the
// input with its automatic line break, and the publish and send buttons.

#include "ui/WndTalk.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include "base/Log.h"
#include "classroom/ClientManager.h"
#include "classroom/CourseWire.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "ui/LinkIndicators.h"

#include "record/LessonRecord.h"
#include "ui/TalkEditMenu.h"
#include "ui/TalkHistory.h"
#include "ui/TalkMovies.h"
#include "ui/TalkPhizPanel.h"
#include "ui/TalkPicture.h"
#include "ui/TalkPictureSend.h"
#include "ui/kit/KitElements.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitImage.h"
#include "ui/kit/KitKeys.h"
#include "ui/kit/KitWindow.h"
#include "ui/kit/SharedWidgets.h"

namespace {

// Runs a chat page inside one filtered widget tree. Mouse, key and input-method events pass
// through eventFilter to handlers that edit the input, open the emoticon panel or send. Outgoing
// text is checked by MaySend, then shown locally, handed to Sender() and written to the lesson
// record. Chat entries, sent or received, open with ChatCursor and close with FinishChatEntry,
// which trims the history and scrolls down. m_rowWidths shadows the width of the input's rows and
// must be reset with the text; m_unlisted holds cursors on sender IDs that may later become names.
// CreateWnd must run before any handler.
constexpr char kTagCreate[] = "CWndTalk::CreateWnd";
constexpr int kChatMargin = 6;
constexpr qint64 kPictureFileMaxBytes = 32 << 20;
constexpr char kTagTool[] = "CWndTalk::ClickToolBtn";
constexpr char kTagMenu[] = "CWndTalk::OnMenuSelect";
constexpr char kTagPic[] = "CWndTalk::ShowPicMsg";
constexpr char kTagPhiz[] = "CWndTalk::ShowPhizMsg";
constexpr char kTagAses[] = "CWndTalk::ShowAsesMsg";

constexpr uint32_t kNoticeBkColor = 0xFFF4E9;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kButtonTextColor = 0x0C0A0F;
constexpr uint32_t kHeaderColor = 0xFF0000; // COLORREF: blue
constexpr int kHeaderFontSize = 13;
constexpr int kInputRowHeight = 18;
// The limit counts UTF-16 units and covers name, time and the closing newline together; HeaderName
// shortens the name to make the time fit.
constexpr int kHeaderMaxChars = 127; // a 128-character buffer with its terminator
constexpr int kPhizSize = 24;
// One 24-pixel emoticon plus a 2-pixel gap.
constexpr int kPhizPitch = 26;
// Used both for placing the emoticons and for the Up and Down keys, so the two must keep sharing
// this value.
constexpr int kPhizColumns = 8;

constexpr uint32_t kSystemLineColor = 0x808080;
// Translated when shown, not at start-up: the translator is installed after static
// initialisation.
const char* const kLinkLost = QT_TRANSLATE_NOOP("CWndTalk", "与课堂服务器的连接已断开，正在重新连接…");
const char* const kLinkGone = QT_TRANSLATE_NOOP("CWndTalk", "与课堂服务器的连接已断开");
const char* const kLinkBack = QT_TRANSLATE_NOOP("CWndTalk", "已重新连接");

const char* const kNoticePrefix = QT_TRANSLATE_NOOP("CWndTalk", "【公告】:");
const QString kFlowerImage = QStringLiteral("image/phiz/xianhua.png");

// An auto-repeated Enter is refused, so holding the key down does not send or publish again.
// Key_Enter is the one on the numeric keypad.
bool IsEnterKey(const QKeyEvent* pKey)
{
    return (pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter) && !pKey->isAutoRepeat();
}

QString PhizPath(int n)
{
    return QStringLiteral("image/phiz/%1.gif").arg(n);
}

// The console's sender: the course-server client.
class CCourseTalkSender final : public CTalkSender
{
public:
    // The client is looked up at each call and its result code passed on unchanged, so this class
    // holds no state and one shared instance is enough.
    int SendPalcard(const char16_t* szText) override { return CClientManager::Instance()->SendPalcard(szText); }
    int SendChat(const char16_t* szText) override { return CClientManager::Instance()->SendChat(szText); }
    int SendPicture(const QByteArray& data) override
    {
        return CClientManager::Instance()->SendPicture(reinterpret_cast<const uint8_t*>(data.constData()),
                                                       static_cast<int>(data.size()));
    }
};

// The pointer is into the string's own zero-terminated buffer. It is valid only while the string
// lives unchanged, so pass a named QString that outlasts the call, not a temporary kept for later.
const char16_t* Wide(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

QTextCharFormat SystemLineFormat()
{
    QTextCharFormat format;
    format.setFont(KitCreateFont(12));
    format.setForeground(KitColor(kSystemLineColor));
    return format;
}

// Every row of the input at least kInputRowHeight high; a row with an emoticon grows.
void ApplyInputRowHeight(QTextEdit* pEdit)
{
    // A cursor of its own does the selecting, so the user's caret and selection in the edit stay
    // as they are. Merging sets only the line height and leaves other block properties alone.
    QTextCursor cursor(pEdit->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kInputRowHeight, QTextBlockFormat::MinimumHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

CWndTalk::CWndTalk(int nMaxChatEntries)
    : m_pMovies(new CTalkMovies(this))
    , m_nMaxChatEntries(nMaxChatEntries)
{
}

CWndTalk::~CWndTalk() = default;

// The order matters: CalcLayout reads the page rectangle, and CreateElements needs both the page
// widget as parent and the rectangles CalcLayout has filled in.
int CWndTalk::CreateWnd(QWidget* hMainWnd)
{
    CreatePageElement(hMainWnd, QRect(716, 110, 360, 688), true);
    CalcLayout();
    CreateElements();
    LOGI(kTagCreate, "Create talk page!");
    return 0;
}

// ---- layout and elements ------------------------------------------------------------

void CWndTalk::CalcLayout()
{
    // The input takes what the fixed parts leave. With the page height of 688 it is 688 - 568 =
    // 120 high and ends at 648; the two lower buttons then start at 652 and end at 684, 4 pixels
    // above the page's edge.
    const int h = m_rcPage.height();
    m_rcNotice = QRect(0, 0, 360, 68);
    m_rcChat = QRect(0, 68, 360, 432);
    m_rcToolStrip = QRect(0, 502, 360, 24);
    const int btnY = m_rcToolStrip.y() + 2;
    m_rcToolBtn[ToolPhiz] = QRect(4, btnY, 20, 20);
    m_rcToolBtn[ToolPicture] = QRect(28, btnY, 20, 20);
    m_rcToolBtn[ToolMuteAll] = QRect(m_rcToolStrip.width() - 20 - 4, btnY, 20, 20);
    m_rcInput = QRect(0, 528, 360, h - 568);
    m_rcPhizPanel = QRect(0, 388, 224, 110);
    const int bottomY = m_rcInput.y() + m_rcInput.height() + 4;
    m_rcPublish = QRect(4, bottomY, 72, 32);
    m_rcSend = QRect(m_rcInput.width() - 72 - 4, bottomY, 72, 32);
    // Emoticons fill the grid row by row. Index 9, emoticon number 10, falls in column 1 and row
    // 1, at x = 4 + 26 = 30 and y = 30.
    for (int i = 0; i < kPhizCount; ++i)
        m_rcPhiz[i] = QRect(4 + kPhizPitch * (i % kPhizColumns), 4 + kPhizPitch * (i / kPhizColumns), kPhizSize,
                            kPhizSize);
}

// Builds the controls in an order that later steps rely on: the chat gets its history document
// before its margin is set, and the three edits and scroll bars exist before the loops that
// install filters on them. The page's filter is installed first, so eventFilter can already run
// while later controls are still missing.
void CWndTalk::CreateElements()
{
    QWidget* pPage = m_hEle;
    pPage->installEventFilter(this);

    // Both displays are read-only; Tab reaches them (a click does not take the focus from
    // the input) so that the keyboard can read and copy them too.
    m_hNotice = CreateRichEdit(m_rcNotice.x(), m_rcNotice.y(), m_rcNotice.width(), m_rcNotice.height(), pPage,
                               kNoticeBkColor);
    m_hNotice->setReadOnly(true);
    m_hNotice->setFocusPolicy(Qt::TabFocus);
    m_hNotice->setTabChangesFocus(true);
    m_hNotice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_hNoticeBar = SetScrollBarStyle(m_hNotice, this);
    m_hNotice->setPlainText(tr(kNoticePrefix));
    m_hNotice->setAccessibleName(tr("公告"));

    m_hChat = CreateRichEdit(m_rcChat.x(), m_rcChat.y(), m_rcChat.width(), m_rcChat.height(), pPage, kWhite);
    m_hChat->setFocusPolicy(Qt::TabFocus);
    m_hChat->setTabChangesFocus(true);
    m_hChat->setReadOnly(true);
    m_hChat->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The chat keeps the newest entries; a first line counts those that left.
    m_pHistory = new CTalkHistory(m_hChat, [this](int nDropped) { return DroppedLine(nDropped); }, SystemLineFormat(),
                                  m_nMaxChatEntries);
    // A new document starts with its own defaults, so margin and font are carried over from the
    // edit's old document and widget before the exchange. From setDocument on, m_hChat->document()
    // is m_pHistory, and resources or cursors made for the chat refer to it.
    m_pHistory->setDocumentMargin(m_hChat->document()->documentMargin());
    m_pHistory->setDefaultFont(m_hChat->font());
    m_hChat->setDocument(m_pHistory);
    m_hChatBar = SetScrollBarStyle(m_hChat, this);
    m_hChat->setAccessibleName(tr("讨论记录"));
    // The chat's text keeps clear of the pane's left edge.
    m_hChat->document()->setDocumentMargin(kChatMargin);

    m_hToolBtn[ToolPhiz] = CreateToolButton(ToolPhiz, tr("表情"));
    m_hToolBtn[ToolPicture] = CreateToolButton(ToolPicture, tr("发送图片"));
    m_hToolBtn[ToolMuteAll] = CreateToolButton(ToolMuteAll, tr("全体禁言"));

    m_hPhizPanel = new CTalkPhizPanel(pPage);
    m_hPhizPanel->setGeometry(m_rcPhizPanel);
    m_hPhizPanel->SetTransparent(true);
    CreatePhizPanel();
    m_hPhizPanel->hide();
    connect(m_hPhizPanel, &CTalkPhizPanel::OpenChanged, m_pMovies, &CTalkMovies::SetPanelOpen);

    m_hInput = CreateRichEdit(m_rcInput.x(), m_rcInput.y(), m_rcInput.width(), m_rcInput.height(), pPage, kWhite);
    // Pasted text arrives as plain text: nothing from the clipboard brings its own
    // formatting or pictures into a message.
    m_hInput->setAcceptRichText(false);
    // Tab walks on to the next control; Enter sends, Shift+Enter starts a new line.
    m_hInput->setTabChangesFocus(true);
    m_hInput->setAccessibleName(tr("消息"));
    m_hInput->setAccessibleDescription(tr("Enter 发送，Shift+Enter 换行"));
    m_hInputBar = SetScrollBarStyle(m_hInput, this);
    ApplyInputRowHeight(m_hInput);

    // Event bindings: left button down on the page and the three edits (their viewports
    // take the mouse), the edit menus, the input's characters, the scroll bars.
    for (QTextEdit* pEdit : {m_hNotice, m_hChat, m_hInput}) {
        pEdit->viewport()->installEventFilter(this);
        pEdit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(pEdit, &QWidget::customContextMenuRequested, this, [this, pEdit](const QPoint& pt) {
            ShowContextMenu(pEdit, pEdit->viewport()->mapToGlobal(pt));
        });
        KitOpenMenuFromKeys(pEdit);
    }
    m_hInput->installEventFilter(this);
    m_hNotice->installEventFilter(this);
    for (QScrollBar* pBar : {m_hNoticeBar, m_hChatBar, m_hInputBar})
        pBar->installEventFilter(this);
    for (CKitButton* pBtn : m_hToolBtn)
        connect(pBtn, &QAbstractButton::clicked, this, [this, pBtn] { OnWndLButtonUp(pBtn); });

    m_hBtnPublish = CreateTextButton(m_rcPublish.x(), m_rcPublish.y(), m_rcPublish.width(), m_rcPublish.height(),
                                     pPage, tr("发布公告"), kButtonTextColor);
    m_hBtnSend = CreateTextButton(m_rcSend.x(), m_rcSend.y(), m_rcSend.width(), m_rcSend.height(), pPage,
                                  tr("发 送"), kButtonTextColor);
    m_hBtnPublish->setToolTip(tr("发布公告（在公告栏按 Enter）"));
    m_hBtnSend->setToolTip(tr("发送（在输入框按 Enter，Shift+Enter 换行）"));
    for (CKitButton* pBtn : {m_hBtnPublish, m_hBtnSend})
        connect(pBtn, &QAbstractButton::clicked, this, [this, pBtn] { OnWndLButtonUp(pBtn); });
}

CKitButton* CWndTalk::CreateToolButton(int nIndex, const QString& szTip)
{
    auto* pBtn = new CKitButton(m_hEle);
    pBtn->setGeometry(m_rcToolBtn[nIndex]);
    pBtn->SetTransparent(true);
    pBtn->SetStateImage(CKitButton::StateNormal, CKitImage::Adaptive(QStringLiteral("image/Talk/normal.png"), 0, 24, 0, 26));
    pBtn->SetStateImage(CKitButton::StateHover, CKitImage::Adaptive(QStringLiteral("image/Talk/pushed.png"), 0, 24, 0, 26));
    pBtn->SetStateImage(CKitButton::StatePressed, CKitImage::Adaptive(QStringLiteral("image/Talk/hover.png"), 0, 24, 0, 26));
    pBtn->setToolTip(szTip);
    // Stored before SetToolIcon runs, because that method reaches the button through m_hToolBtn.
    // The caller's assignment then writes the same pointer once more.
    m_hToolBtn[nIndex] = pBtn;
    SetToolIcon(nIndex, QStringLiteral("image/Talk/btn_leave%1.png").arg(nIndex + 1));
    return pBtn;
}

void CWndTalk::SetToolIcon(int nIndex, const QString& szRelPath)
{
    m_szToolIcon[nIndex] = szRelPath;
    m_hToolBtn[nIndex]->SetIconPixmap(KitLoadImageForScreen(szRelPath));
}

void CWndTalk::CreatePhizPanel()
{
    // Emoticon numbers start at 1 while the rectangles start at 0. The number also names the image
    // file, so emoticon 1 uses m_rcPhiz[0] and 1.gif.
    for (int n = 1; n <= kPhizCount; ++n) {
        QLabel* pPhiz = m_hPhizPanel->AddPhiz(n, m_rcPhiz[n - 1], m_pMovies->Movie(PhizPath(n)));
        pPhiz->installEventFilter(this);
        // Reached by the arrows inside the open panel; neither Tab nor a click moves the
        // focus there.
        pPhiz->setFocusPolicy(Qt::NoFocus);
        pPhiz->setAccessibleName(tr("表情 %1").arg(n));
    }
    m_hPhizPanel->update();
}

// ---- event routing ------------------------------------------------------------------

bool CWndTalk::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Returning false lets the watched widget handle the event as usual; true swallows it. Presses
    // and releases are only observed here, while handled emoticon keys, Enter in the notice or
    // input, and committed input-method text are consumed.
    const QEvent::Type type = pEvent->type();
    // The page's visibility is passed on to the movies, and a left press on the bare page closes
    // an open emoticon panel.
    if (pWatched == m_hEle) {
        if (type == QEvent::Show || type == QEvent::Hide)
            m_pMovies->SetShown(type == QEvent::Show);
        else if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton)
            OnWndLButtonDown(m_hEle);
        return false;
    }
    // A press arrives at an edit's viewport, not at the edit, so the viewport is compared and the
    // edit itself is handed on. The press still reaches the edit and places the caret.
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
        for (QTextEdit* pEdit : {m_hNotice, m_hChat, m_hInput})
            if (pEdit && pWatched == pEdit->viewport())
                OnWndLButtonDown(pEdit);
        return false;
    }
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
        if (pWatched == m_hNoticeBar || pWatched == m_hChatBar || pWatched == m_hInputBar)
            OnScrollBarLButtonUp(pWatched);
        else if (m_hPhizPanel && m_hPhizPanel->PhizNumber(pWatched))
            OnWndLButtonUp(pWatched);
        return false;
    }
    // An emoticon's focus ring. No call into the panel for these: an emoticon that holds
    // the focus loses it while the panel is being destroyed.
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && pWatched->isWidgetType() &&
        pWatched->parent() == m_hPhizPanel)
        static_cast<QWidget*>(pWatched)->parentWidget()->update();
    if (type == QEvent::KeyPress && m_hPhizPanel)
        if (const int nPhiz = m_hPhizPanel->PhizNumber(pWatched))
            return OnPhizKey(nPhiz, static_cast<QKeyEvent*>(pEvent));
    if (pWatched == m_hNotice && type == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(pEvent))) {
        OnPublish(); // the input's text, as the publish button
        return true;
    }
    if (pWatched == m_hInput) {
        if (type == QEvent::KeyPress) {
            // The filter sees the key before the edit does. OnEditChar can therefore put a line
            // break in first, and the character that no longer fits is then inserted by the edit
            // at the start of the new row.
            const auto* pKey = static_cast<QKeyEvent*>(pEvent);
            if (IsEnterKey(pKey) && !(pKey->modifiers() & Qt::ShiftModifier)) {
                OnSend();
                return true;
            }
            // Shortcuts such as Ctrl+C may carry text but enter no character, so they must not add
            // to the row's width.
            if (pKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                return false;
            // Typed characters only: Enter, Backspace and the other keys take no width.
            for (char32_t ch : pKey->text().toUcs4())
                if (ch >= 0x20 && ch != 0x7F)
                    OnEditChar(m_hInput, ch, 0);
            return false;
        }
        if (type == QEvent::InputMethod)
            return OnInputMethod(pEvent);
    }
    return false;
}

// An input method commits a whole phrase at once; its characters are entered one by one
// so that the line break can fall between two of them.
bool CWndTalk::OnInputMethod(QEvent* pEvent)
{
    auto* pIme = static_cast<QInputMethodEvent*>(pEvent);
    // Left to the edit are an event without committed text, one that replaces existing text, and
    // the events this method sends itself, which come back through the same filter while
    // m_bForwardingIme is set.
    if (m_bForwardingIme || pIme->commitString().isEmpty() || pIme->replacementLength() != 0)
        return false;
    const QString szCommit = pIme->commitString();
    m_bForwardingIme = true;
    // The composition ends first, so that the characters go where it stood.
    QInputMethodEvent endComposition;
    QCoreApplication::sendEvent(m_hInput, &endComposition);
    for (char32_t ch : szCommit.toUcs4()) {
        // The break, if one is due, must come before the character. The cursor is fetched afresh
        // afterwards because OnEditChar may have moved it to a new row.
        OnEditChar(m_hInput, ch, CTalkRowWidths::kImeKeyData);
        QTextCursor cursor = m_hInput->textCursor();
        cursor.insertText(QString::fromUcs4(&ch, 1));
        m_hInput->setTextCursor(cursor);
    }
    // Then the next composition, if the event brought one.
    QInputMethodEvent rest(pIme->preeditString(), pIme->attributes());
    QCoreApplication::sendEvent(m_hInput, &rest);
    m_bForwardingIme = false;
    // The phrase is already in the input; letting the original event through would insert it a
    // second time.
    return true;
}

// ---- handlers -----------------------------------------------------------------------

int CWndTalk::OnWndLButtonUp(QObject* pEle)
{
    // Shared entry for the publish, send and tool buttons and for released emoticons. Returns 1
    // when a tool button or an emoticon was handled, 0 otherwise, also after publishing or
    // sending.
    if (!pEle)
        return 0;
    if (pEle == m_hBtnPublish) {
        OnPublish();
        return 0;
    }
    if (pEle == m_hBtnSend) {
        OnSend();
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        if (pEle == m_hToolBtn[i])
            return ClickToolBtn(i);
    if (m_hPhizPanel && m_hPhizPanel->isVisible()) {
        if (const int n = m_hPhizPanel->PhizNumber(pEle)) {
            OnPhizPicked(n);
            return 1;
        }
    }
    return 0;
}

void CWndTalk::OnPublish()
{
    // The text comes from the input, not from the notice display, even when Enter was pressed in
    // the notice. It is read into a local string before ClearInput, because sending and recording
    // happen after the input is emptied.
    const QString szText = InputText();
    if (szText.isEmpty() || !MaySend(QT_TR_NOOP("公告")))
        return;
    m_hNotice->clear();
    QTextCursor cursor(m_hNotice->document());
    // The text goes in first and the prefix is then inserted at the document's start, so the
    // notice reads prefix, then text. The prefix is for display only: neither the server nor the
    // lesson record receives it.
    cursor.insertText(szText);
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(tr(kNoticePrefix));
    ClearInput();
    m_hNotice->update();
    m_hInput->update();
    Sender().SendPalcard(Wide(szText));
    CLessonRecord::Instance()->Notice(szText);
}

void CWndTalk::OnSend()
{
    const QString szText = InputText();
    // The empty test stands first, so pressing Enter in an empty input does not produce a "not
    // sent" line while the link is down. MaySend must also run before ChatCursor, since it may add
    // a chat entry of its own.
    if (szText.isEmpty() || !MaySend(QT_TR_NOOP("消息")))
        return;
    // Without start information the header shows an empty name and the message is still sent.
    const QString szMaster = g_StartInfo ? QString::fromUtf16(g_StartInfo->MasterName) : QString();
    QTextCursor cursor = ChatCursor();
    InsertHeader(cursor, szMaster);
    cursor.insertText(szText, QTextCharFormat());
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    ClearInput();
    FinishChatEntry();
    m_hInput->update();
    Sender().SendChat(Wide(szText));
    CLessonRecord::Instance()->TeacherChat(szText);
}

// The open panel by keyboard: the arrows move over the grid, Enter or Space picks (the
// emoticon goes into the input, which takes the focus), Esc or Tab closes it.
bool CWndTalk::OnPhizKey(int nPhiz, const QKeyEvent* pKey)
{
    // Left and Right run on across row ends: from 8, Right leads to 9 in the next row. Down adds a
    // whole row, from 3 to 11. Up from 3 gives -5; where the panel has no emoticon of that number,
    // the focus stays and the key is still consumed.
    int nNext = nPhiz;
    switch (pKey->key()) {
    case Qt::Key_Left: nNext = nPhiz - 1; break;
    case Qt::Key_Right: nNext = nPhiz + 1; break;
    case Qt::Key_Up: nNext = nPhiz - kPhizColumns; break;
    case Qt::Key_Down: nNext = nPhiz + kPhizColumns; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        OnPhizPicked(nPhiz);
        m_hInput->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The focus returns to the emoticon button, so that a keyboard user goes on from the
        // control that opened the panel.
        m_hPhizPanel->hide();
        m_hToolBtn[ToolPhiz]->setFocus(Qt::OtherFocusReason);
        m_hEle->update();
        return true;
    default:
        return false;
    }
    if (QLabel* pNext = m_hPhizPanel->Phiz(nNext))
        pNext->setFocus(Qt::OtherFocusReason);
    return true;
}

void CWndTalk::OnPhizPicked(int nPhiz)
{
    QTextCursor cursor = m_hInput->textCursor();
    // The row is taken before the image goes in and charged with the emoticon's width afterwards,
    // because inserting an image raises no key event that OnEditChar could count.
    const int iRow = cursor.blockNumber();
    InsertPhiz(m_hInput, cursor, nPhiz);
    m_hInput->setTextCursor(cursor);
    m_hPhizPanel->hide();
    m_rowWidths.AddEmoticon(iRow);
    m_hEle->update();
}

int CWndTalk::ClickToolBtn(int nIndex)
{
    switch (nIndex) {
    case ToolPhiz:
        m_hPhizPanel->show();
        // The panel covers y 388 to 498 and thus lies over the chat, which runs from 68 to 500; it
        // has to be in front to be seen.
        m_hPhizPanel->raise();
        m_hEle->update();
        // Opened from the keyboard: the keys go on in the panel.
        if (m_hToolBtn[ToolPhiz]->hasFocus() && m_hPhizPanel->Phiz(1))
            m_hPhizPanel->Phiz(1)->setFocus(Qt::OtherFocusReason);
        break;
    case ToolPicture:
        OnPickPicture();
        break;
    case ToolMuteAll:
        OnMuteAll();
        break;
    default:
        break;
    }
    return 1;
}

// With SendPictures off the chosen file is only logged, as the protocol once had no
// outgoing picture.
void CWndTalk::OnPickPicture()
{
    // Read once, so the dialog's file filter and what happens to the chosen file follow the same
    // setting even if it changes while the dialog is open.
    const bool bSend = GetSettings().SendPictures;
    QFileDialog dialog(m_hMainWnd, QString(), QString(),
                       bSend ? tr("图片 (*.jpg *.jpeg *.png)") : QStringLiteral("*.jpg"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString szPath = dialog.selectedFiles().constFirst();
        LOGI(kTagTool, "Open file: %s", szPath.toUtf8().constData());
        if (bSend)
            SendPictureFile(szPath);
    } else {
        // A cancelled dialog carries no system error.
        LOGI(kTagTool, "Error: %d", 0);
    }
}

int CWndTalk::SendPictureFile(const QString& szPath)
{
    // Packs the file to at most kMaxPictureBody bytes, then sends, shows and records those same
    // packed bytes, so the chat shows what was sent rather than the original file. Returns 0 when
    // it was handed to the sender, 1 when it could not be packed or the link is down.
    QFile file(szPath);
    // Read no more than a picture the chat would decode can take.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(kPictureFileMaxBytes) : QByteArray();
    const QByteArray packed = PackTalkPicture(bytes, course::kMaxPictureBody);
    if (packed.isEmpty()) {
        AddSystemLine(tr("图片无法发送：无法读取，或无法缩小到 %1 字节以内").arg(course::kMaxPictureBody));
        LOGW(kTagTool, "Picture %s not sent: unreadable or too large (%d bytes)", szPath.toUtf8().constData(),
             static_cast<int>(bytes.size()));
        return 1;
    }
    if (!MaySend(QT_TR_NOOP("图片")))
        return 1;
    Sender().SendPicture(packed);
    ShowPicMsg(g_StartInfo ? QString::fromUtf16(g_StartInfo->MasterName) : QString(), packed, QString());
    CLessonRecord::Instance()->TeacherPicture(packed);
    return 0;
}

void CWndTalk::OnMuteAll()
{
    // While the link is down the state, icon and tooltip all stay as they were. The text passed on
    // names the action the click would have carried out, which is the opposite of the present
    // state.
    if (!MaySend(m_bAllMuted ? QT_TR_NOOP("解除全体禁言") : QT_TR_NOOP("全体禁言")))
        return;
    m_bAllMuted = m_bAllMuted ? 0 : 1;
    CKitButton* pBtn = m_hToolBtn[ToolMuteAll];
    // The icon number follows the state: 3 while students may talk, 4 while all are muted.
    SetToolIcon(ToolMuteAll, QStringLiteral("image/Talk/btn_leave%1.png").arg(3 + m_bAllMuted));
    pBtn->setToolTip(m_bAllMuted ? tr("解除全体禁言") : tr("全体禁言"));
    pBtn->update();
    // The message carries no parameters; it says only that the state has changed.
    PostWindowMessage(KitWindowHandle(m_hMainWnd), WM_MUTE_ALL_CHANGED, 0, 0);
}

int CWndTalk::OnWndLButtonDown(QObject* pEle)
{
    // Returns 1 when the press closed an open panel, 0 when there was nothing to close or the
    // press was on the panel itself.
    if (m_hPhizPanel && m_hPhizPanel->isVisible() && pEle != m_hPhizPanel) {
        m_hPhizPanel->hide();
        m_hEle->update();
        return 1;
    }
    return 0;
}

int CWndTalk::OnScrollBarLButtonUp(QObject* pEle)
{
    if (pEle == m_hNoticeBar)
        m_hNotice->repaint();
    else if (pEle == m_hChatBar)
        m_hChat->repaint();
    else if (pEle == m_hInputBar)
        m_hInput->repaint();
    return 0;
}

int CWndTalk::OnEditChar(QObject* pEle, char32_t ch, int iKeyData)
{
    if (pEle != m_hInput)
        return 0;
    // The row is the caret's text block, so each line break starts a row with its own width. When
    // OnChar reports that the character no longer fits, only the break is inserted here; the
    // character itself is left to the caller or the edit.
    QTextCursor cursor = m_hInput->textCursor();
    if (m_rowWidths.OnChar(cursor.blockNumber(), ch, iKeyData)) {
        cursor.insertText(QStringLiteral("\n"));
        m_hInput->setTextCursor(cursor);
    }
    return 1;
}

// ---- edit menu ----------------------------------------------------------------------

int CWndTalk::ShowContextMenu(QObject* pEle, const QPoint& pos)
{
    QTextEdit* pEdit = PageEdit(pEle);
    if (!pEdit)
        return 0;
    // At most one edit menu is open at a time; a second request closes the first.
    if (m_pMenu)
        m_pMenu->close();

    const TalkEditKind kind = pEdit == m_hNotice ? TalkEditKind::Notice
                              : pEdit == m_hChat ? TalkEditKind::Chat
                                                 : TalkEditKind::Input;
    QMenu* pMenu = CreateTalkEditMenu(pEdit->window(), kind);
    // popup() returns at once and the choice comes later through the signal, so the edit is held
    // by a guarded pointer in case it is destroyed while the menu is open.
    const QPointer<QTextEdit> pTarget(pEdit);
    connect(pMenu, &QMenu::triggered, this, [this, pTarget](QAction* pAction) {
        if (pTarget)
            OnMenuSelect(pTarget, pAction->data().toInt());
    });
    m_pMenu = pMenu;
    pMenu->popup(pos);
    return 0;
}

QMenu* CWndTalk::ContextMenu() const
{
    return m_pMenu.data();
}

int CWndTalk::OnMenuSelect(QObject* pEle, int nItem)
{
    QTextEdit* pEdit = PageEdit(pEle);
    if (!pEdit)
        return 0;
    switch (nItem) {
    case MenuCut:
        pEdit->cut();
        break;
    case MenuCopy:
        pEdit->copy();
        break;
    case MenuPaste:
        pEdit->paste();
        break;
    case MenuDelete:
        // A text cursor changes the document even when the edit is read-only, so the notice and
        // the chat have to be protected explicitly here.
        if (!pEdit->isReadOnly())
            pEdit->textCursor().removeSelectedText();
        break;
    case MenuSelectAll:
        pEdit->selectAll();
        break;
    case MenuClear:
        // Clearing an edit takes more than its text. The input also needs its row height and row
        // widths reset, and the chat its history count and the remembered sender names, whose
        // cursors would otherwise point at removed text.
        if (pEdit == m_hInput)
            ClearInput();
        else
            pEdit->clear();
        if (pEdit == m_hChat) {
            m_pHistory->Reset();
            m_unlisted.clear();
        }
        m_pMovies->Refresh();
        break;
    default:
        LOGE(kTagMenu, "Select menu id is %d", nItem);
        break;
    }
    pEdit->update();
    return 1;
}

// ---- receiving ----------------------------------------------------------------------

namespace {

// The name as a header holds it beside a time of szTime's length.
QString HeaderName(const QString& szName, qsizetype iTimeChars)
{
    QString szHead = szName;
    // With a time part of 10 characters, 127 - 10 = 117 remain for the name. If the cut falls
    // inside a surrogate pair, the lone first half is dropped too, which leaves 116 and no broken
    // character.
    const qsizetype iRoom = kHeaderMaxChars - iTimeChars;
    if (szHead.size() > iRoom) {
        szHead.truncate(iRoom);
        if (!szHead.isEmpty() && szHead.back().isHighSurrogate())
            szHead.chop(1);
    }
    return szHead;
}

} // namespace

QString CWndTalk::FormatHeader(const QString& szName, const QTime& time)
{
    // Hours are not padded, minutes and seconds are: " 9:05:07" has 9 characters with its newline,
    // " 23:59:59" has 10. The leading space separates name and time, and InsertHeader searches for
    // it.
    const QString szTime = QStringLiteral(" %1:%2:%3\n")
                               .arg(time.hour())
                               .arg(time.minute(), 2, 10, QLatin1Char('0'))
                               .arg(time.second(), 2, 10, QLatin1Char('0'));
    return HeaderName(szName, szTime.size()) + szTime;
}

QTextEdit* CWndTalk::PageEdit(QObject* pEle) const
{
    // Turns an event's object back into one of the page's edits. Null, a viewport or any other
    // object gives null, which the menu handlers take as nothing to do.
    for (QTextEdit* pEdit : {m_hNotice, m_hChat, m_hInput})
        if (pEdit && pEle == pEdit)
            return pEdit;
    return nullptr;
}

// Opens a chat entry. Each caller must close it with FinishChatEntry and must not start another
// entry, such as a system line, in between.
QTextCursor CWndTalk::ChatCursor()
{
    return m_pHistory->BeginEntry();
}

QString CWndTalk::DroppedLine(int nDropped) const
{
    // The lesson record is mentioned only while one is active, since otherwise the dropped
    // messages cannot be looked up there.
    return CLessonRecord::Instance()->IsActive()
               ? tr("更早的 %n 条消息已不在此显示，课堂记录中有全部消息", nullptr, nDropped)
               : tr("更早的 %n 条消息已不在此显示", nullptr, nDropped);
}

void CWndTalk::InsertHeader(QTextCursor& cursor, const QString& szName, const QString& szUnlistedId)
{
    QTextCharFormat format;
    format.setFont(KitCreateFont(kHeaderFontSize, true, QStringLiteral("宋体")));
    format.setForeground(KitColor(kHeaderColor));
    // Noted before inserting, because insertText moves the cursor to the end of the header.
    const int iStart = cursor.position();
    const QString szHeader = FormatHeader(szName, Now());
    cursor.insertText(szHeader, format);
    if (szUnlistedId.isEmpty())
        return;
    // The ID stands where the name will go: remember that stretch.
    QTextCursor name(m_hChat->document());
    name.setPosition(iStart);
    // The time part is the header's last space onwards.
    name.setPosition(iStart + static_cast<int>(szHeader.lastIndexOf(QLatin1Char(' '))),
                     QTextCursor::KeepAnchor);
    // The stored cursor keeps the ID selected and moves with it when text before it changes. For
    // "17 9:05:07" the last space is at index 2, so the selection is "17"; a space within the ID
    // does no harm.
    m_unlisted[szUnlistedId].append(name);
}

void CWndTalk::RenameSender(const QString& szId, const QString& szName)
{
    // Replaces a sender's ID by the name in each header still showing it, then forgets the sender,
    // so a second call for the same ID does nothing. An empty name changes nothing and keeps the
    // entries for a later call.
    const auto it = m_unlisted.find(szId);
    if (it == m_unlisted.end() || szName.isEmpty())
        return;
    // The new name is measured against the longest time, so it gets 117 characters whatever time
    // the header shows and stays within the limit.
    const QString szTime = FormatHeader(QString(), QTime(23, 59, 59)); // the longest time part
    for (QTextCursor& name : *it) {
        if (name.selectedText() != szId)
            continue; // edited away meanwhile
        // Read before the replacement, so that the name takes over the header's font and colour.
        const QTextCharFormat format = name.charFormat();
        name.insertText(HeaderName(szName, szTime.size()), format);
    }
    m_unlisted.erase(it);
    m_hChat->viewport()->update();
}

void CWndTalk::AddSystemLine(const QString& szText)
{
    QTextCursor cursor = ChatCursor();
    cursor.insertText(szText, SystemLineFormat());
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    FinishChatEntry();
}

// Callers simply return on false: the user has then already been told by a line in the chat.
// szWhat is the untranslated text, translated for that line but logged as it is.
bool CWndTalk::MaySend(const char* szWhat)
{
    if (!CourseLinkDown())
        return true;
    AddSystemLine(tr("与课堂服务器的连接已断开，%1未发送").arg(tr(szWhat)));
    LOGW("CWndTalk::MaySend", "Course link is down, %s not sent", szWhat);
    return false;
}

void CWndTalk::SetCourseLinkState(LinkPhase phase, int nAttempt)
{
    // The old state is read before SetCourseLinkDown overwrites it, because the lines depend on
    // the change and not on the state. Further attempts while the link is already down add no
    // line; going from reconnecting to Lost adds one, and so does coming up again after an outage.
    const bool bWasDown = CourseLinkDown();
    const bool bDown = IsLinkDown(phase, nAttempt);
    const LinkPhase before = m_courseLink;
    m_courseLink = phase;
    SetCourseLinkDown(bDown);
    if (bDown && !bWasDown)
        AddSystemLine(tr(phase == LinkPhase::Lost ? kLinkGone : kLinkLost));
    else if (bDown && phase == LinkPhase::Lost && before != LinkPhase::Lost)
        AddSystemLine(tr(kLinkGone)); // the reconnection gave up
    else if (bWasDown && phase == LinkPhase::Up)
        AddSystemLine(tr(kLinkBack));
}

void CWndTalk::InsertPhiz(QTextEdit* pEdit, QTextCursor& cursor, int nPhiz)
{
    const QString szPath = PhizPath(nPhiz);
    // The edit is registered with the movie before the image is inserted under the same path, the
    // name by which image and movie are matched.
    m_pMovies->Attach(pEdit, szPath);
    QTextImageFormat format;
    format.setName(szPath);
    // Without a known frame size the emoticon takes 24 by 24, so the row still gets a definite
    // height.
    const QSize size = m_pMovies->FrameSize(szPath);
    format.setWidth(size.isEmpty() ? kPhizSize : size.width());
    format.setHeight(size.isEmpty() ? kPhizSize : size.height());
    cursor.insertImage(format);
}

void CWndTalk::FinishChatEntry()
{
    // Read before EndEntry, which may drop old entries; a changed count means that some remembered
    // sender cursors may have lost their text.
    const int nDropped = m_pHistory->DroppedCount();
    m_pHistory->EndEntry();
    if (nDropped != m_pHistory->DroppedCount())
        ForgetDroppedSenders();
    // The layout of a long document is finished lazily; size it now so that the scroll
    // range already includes the new entry.
    m_hChat->document()->documentLayout()->documentSize();
    m_hChatBar->setValue(m_hChatBar->maximum());
    // And once more after the scroll range has caught up, should it lag behind.
    QTimer::singleShot(0, m_hChat, [pBar = QPointer<QScrollBar>(m_hChatBar)] {
        if (pBar)
            pBar->setValue(pBar->maximum());
    });
    m_hChat->viewport()->update();
    m_hEle->update();
}

// The names of senders without a row whose entries have left the chat.
void CWndTalk::ForgetDroppedSenders()
{
    for (auto it = m_unlisted.begin(); it != m_unlisted.end();) {
        // When an entry's text is removed, a cursor that had selected part of it collapses and has
        // no selection left. A sender whose list becomes empty is removed altogether, and erase()
        // supplies the next iterator.
        it->removeIf([](const QTextCursor& name) { return !name.hasSelection(); });
        it = it->isEmpty() ? m_unlisted.erase(it) : std::next(it);
    }
}

// Only null strings are refused, with 1; an empty name or text still makes an entry. With
// szUnlistedId the header's name part is remembered, so that RenameSender can replace it later.
int CWndTalk::ShowChatMsg(const QString& szName, const QString& szText, const QString& szUnlistedId)
{
    if (szName.isNull() || szText.isNull())
        return 1;
    QTextCursor cursor = ChatCursor();
    InsertHeader(cursor, szName, szUnlistedId);
    cursor.insertText(szText, QTextCharFormat());
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    FinishChatEntry();
    return 0;
}

int CWndTalk::ShowPicMsg(const QString& szName, const QByteArray& picture, const QString& szUnlistedId)
{
    if (szName.isNull())
        return 1;
    // At most the width of a chat line and the height of the view.
    const QSize maxSize(m_rcChat.width() - m_hChatBar->sizeHint().width() -
                            2 * static_cast<int>(m_hChat->document()->documentMargin()) - 4,
                        m_rcChat.height() - 8);
    // Decoded and scaled before the chat entry is opened, so a picture that cannot be read leaves
    // no header without content.
    const QImage image = FitTalkPicture(DecodeTalkPicture(picture), maxSize);
    if (image.isNull()) {
        LOGW(kTagPic, "Picture from %s cannot be decoded: %d bytes", szName.toUtf8().constData(),
             static_cast<int>(picture.size()));
        return 1;
    }

    QTextCursor cursor = ChatCursor();
    const QString szResource = m_pHistory->AddPicture(image);
    InsertHeader(cursor, szName, szUnlistedId);
    QTextImageFormat format;
    format.setName(szResource);
    format.setWidth(image.width());
    format.setHeight(image.height());
    cursor.insertImage(format);
    // The next entry starts on a line of its own.
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    FinishChatEntry();
    return 0;
}

int CWndTalk::ShowAsesMsg(const QString& szName, const QString& szUnlistedId)
{
    if (szName.isNull())
        return 1;
    // The screen's form, placed at its device-independent size (a "@2x" flower at 1x size).
    const QImage flower = KitLoadImageForScreen(kFlowerImage).toImage();
    // A missing flower image is only logged; the entry with the sender's header is still made.
    // Otherwise the image is registered under the same name that the image format uses below.
    if (flower.isNull())
        LOGW(kTagAses, "Flower image %s cannot be read", kFlowerImage.toUtf8().constData());
    else
        m_hChat->document()->addResource(QTextDocument::ImageResource, QUrl(kFlowerImage), flower);
    QTextCursor cursor = ChatCursor();
    InsertHeader(cursor, szName, szUnlistedId);
    QTextImageFormat format;
    format.setName(kFlowerImage);
    if (!flower.isNull()) {
        format.setWidth(flower.deviceIndependentSize().width());
        format.setHeight(flower.deviceIndependentSize().height());
    }
    cursor.insertImage(format);
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    FinishChatEntry();
    return 0;
}

int CWndTalk::ShowPhizMsg(const QString& szName, int nPhiz, const QString& szUnlistedId)
{
    if (szName.isNull())
        return 1;
    // The number comes with the message, so it is checked against the emoticons that exist before
    // a file path is built from it. Nothing is added to the chat when it is out of range.
    if (nPhiz < 1 || nPhiz > kPhizCount) {
        LOGW(kTagPhiz, "Phiz %d from %s has no image, not shown", nPhiz, szName.toUtf8().constData());
        return 1;
    }
    QTextCursor cursor = ChatCursor();
    InsertHeader(cursor, szName, szUnlistedId);
    InsertPhiz(m_hChat, cursor, nPhiz);
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    FinishChatEntry();
    return 0;
}

// ---- helpers ------------------------------------------------------------------------

QString CWndTalk::InputText() const
{
    QString szText = m_hInput->toPlainText();
    // In plain text each embedded image appears as one object replacement character. With these
    // removed, an input holding only emoticons counts as empty, and OnSend and OnPublish return at
    // once.
    szText.remove(QChar::ObjectReplacementCharacter);
    return szText;
}

void CWndTalk::ClearInput()
{
    m_hInput->clear();
    // The emptied document begins with a new, unformatted row, so the row height is applied again.
    // The widths are reset as well, or the next typed characters would be added to the old text's
    // rows and break too early.
    ApplyInputRowHeight(m_hInput);
    m_rowWidths.Reset();
}

QTime CWndTalk::Now() const
{
    // The time source, when set, replaces the system clock in chat headers.
    return m_timeSource ? m_timeSource() : QTime::currentTime();
}

CTalkSender& CWndTalk::Sender()
{
    // Created at the first call and kept until the program ends, so the returned reference stays
    // valid. A sender set in m_pSender takes precedence and must outlive its use here.
    static CCourseTalkSender s_courseSender;
    return m_pSender ? *m_pSender : s_courseSender;
}
