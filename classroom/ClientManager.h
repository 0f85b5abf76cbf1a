#pragma once
// The course-server client: logs in (TCP 10000, then the session port it is given),
// keeps one session open with a heartbeat thread, receives and dispatches the
// server's messages on a second thread as window messages to the main window, and
// sends the console's messages. Wire forms in classroom/CourseWire.h.
//
// Window messages posted to the main window (platform/WindowMessage.h). Every pointer
// is allocated with new[] and belongs to the receiver once PostWindowMessage returned
// true; ReleaseCourseMessage frees a message's data by these rules.
//
//   WM_START_FAILURE (1325)     wParam 0, lParam 0: the login was refused.
//   WM_STUDENT_LIST (1327)      wParam char[] of lParam * 32 bytes or more: lParam records
//                               of 32 bytes, each a user ID padded with NUL bytes and NOT
//                               terminated when it fills all 32 (read at most 32 bytes);
//                               the first record is normally the teacher. lParam = count.
//   WM_USER_JOINED (1328)       wParam char[33], the joined user's ID, terminated (may be
//   WM_USER_LEFT (1329)         empty). lParam 0.
//   WM_CHAT_RECEIVED (1330)     wParam char[33], the sender's user ID, terminated;
//                               lParam char16_t[], the chat text, terminated, or 0 when the
//                               text could not be converted.
//   WM_EMOTICON_RECEIVED (1331) wParam char[33] sender; lParam the emoticon number as sent
//                               (not range-checked: 1-32 are the known ones).
//   WM_PICTURE_RECEIVED (1332)  wParam char[33] sender; lParam CoursePicture[1] (below):
//                               an encoded image (PNG or JPEG) with its length.
//   WM_FLOWER_RECEIVED (1333)   wParam char[33] sender; lParam the number of flowers.
//   WM_LINK_STATE (1340)        the course link's phase (platform/LinkState.h, LinkId::Course);
//                               nothing allocated.
//
// Reconnection (setting Reconnect, on by default): a session that breaks (a failed
// read, three failed heartbeats, closed by the server) and a first connect that fails
// are tried again, both connections as at start, after the delays of ReconnectSchedule
// until StopClientManager; a refused login is not. Off: a lost session stays lost.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/SocketHelper.h"
#include "platform/LinkState.h"
#include "platform/WindowMessage.h"

// lParam of WM_PICTURE_RECEIVED: allocated as new CoursePicture[1], released with
// delete[], which frees the bytes too.
struct CoursePicture {
    int iLen = 0;
    unsigned char* pData = nullptr; // iLen bytes, new[]

    CoursePicture() = default;
    ~CoursePicture() { delete[] pData; }
    CoursePicture(const CoursePicture&) = delete;
    CoursePicture& operator=(const CoursePicture&) = delete;
};

// Frees what a course-server window message carries (the table above); for messages
// whose receiver did not take ownership. Other message numbers are left alone.
void ReleaseCourseMessage(unsigned message, WPARAM wParam, LPARAM lParam);

// What may be changed before SetServInfo (tests move time and ports; the console keeps
// the defaults).
struct ClientManagerTuning {
    int nLoginPort = 10000;
    // Whole seconds count from a whole second of the calendar clock (5 s falls between 4
    // and 5 s); other values (tests) count from now.
    int iHeartIntervalMs = 5000;
    int iLoginReplyWaitMs = 5000;
    // Each connect of the login (login port, session port) gives up after this long.
    int iConnectTimeoutMs = 5000;
    // -1: the Reconnect setting; 0: never reconnect; 1: reconnect.
    int iReconnect = -1;
    // The delays between attempts; empty: ReconnectSchedule's own (1, 2, 4, 8, 16, 30 s).
    std::vector<int> reconnectStepsMs;
    // Switches the pushing of the lesson's stream; null: CDisplayManager::SetPushStreamUrl.
    std::function<void(uint8_t)> pushSwitch;
};

class CClientManager
{
public:
    static CClientManager* Instance();
    // Destroys the process-wide object (exit path); a running client is stopped first.
    static void DestroyInstance();

    // 0 when the session is up and both workers run, otherwise the failing step's code
    // (34 login refused, 20 connection failed, a helper's code). Called once.
    int SetServInfo(WindowHandle hMainWnd);
    int StopClientManager();

    // 0 on success and when no session was ever opened, otherwise the failing step's code.
    int SendPalcard(const char16_t* szText);
    int SendChat(const char16_t* szText);
    // A picture to every student: its encoded file bytes, at most kMaxPictureBody
    // (course::, 1400) of them, as the course server relays students' pictures.
    int SendPicture(const uint8_t* pData, int iLen);
    // szUserId null: every student, body = the flag; otherwise that student, body = the ID
    // and its NUL (the server toggles; the flag is only logged).
    int SendACInvalid(const char* szUserId, uint8_t bTalk);
    int SendNamed(int32_t nNamedId);
    int SendHomeWork(const char* szHomeWorkId);
    int SendCloseCourse();

    void SetTuning(const ClientManagerTuning& tuning);

    // State for diagnostics and tests.
    int ManagerState() const { return nState.load(); }
    int RunFlag() const { return nRunFlag.load(); }
    int ThreadCount() const;
    int SessionPort() const { return nSessionPort.load(); }

private:
    CClientManager();
    ~CClientManager();
    CClientManager(const CClientManager&) = delete;
    CClientManager& operator=(const CClientManager&) = delete;

    // The fuzz target of the incoming frames feeds RecvUserMsg from a socket pair.
    friend class CClientManagerTest;

    enum class FramePart { None, Head, Body };

    int LoginCourseServ();
    int RequestSessionPort(const char* szAddr, int* pPort);
    int OpenSession(const char* szAddr, int nPort);
    static void* HeartThreadProc(void* pParam);
    static void* RecvThreadProc(void* pParam);
    void LoopSendHeart();
    void LoopRecvMsg();
    int RecvUserMsg();
    int ReadExact(char* pBuf, int iLen, int* pGot);
    int DiscardBytes(int iLen);
    void DispatchMsg(uint8_t nType, const char* szSender, const char* pBody, int iLen);
    void BreakSession();
    // Both workers, counted before they start; 0 or the failing start's code.
    int StartWorkers();
    // The reconnection thread: waits for the session to break (bUp) or tries at once to
    // bring it up, with the schedule's delays, until a stop or a refused login.
    void KeepLinkUp(bool bUp);
    // Waits iMs unless the link is being stopped; false when it is.
    bool WaitLinkDelay(int iMs);
    bool LinkStopping() const { return bLinkStop.load(); }
    // The stop check of reads and connects: a stop of the client or of the link.
    bool Stopping() const { return nRunFlag.load() == 1 || bLinkStop.load(); }
    // Takes the session socket out (INVALID_SOCKET for sends from now on), not under a send.
    SOCKET TakeSession();
    // Closes the session once no worker uses it; sends see INVALID_SOCKET meanwhile.
    void CloseSession();
    void PostLinkState(LinkPhase phase, int nAttempt, int iDelayMs);
    // The one writer of the outgoing frame: header and body under m_sendLock.
    int WriteFrame(SOCKET s, uint8_t nType, const void* pBody, int iLen, FramePart* pFailed);
    // The same on the session socket, read under m_sendLock so that it cannot be closed
    // and its number reused between the read and the write.
    int WriteSessionFrame(uint8_t nType, const void* pBody, int iLen, FramePart* pFailed);
    int WriteFrameLocked(SOCKET s, uint8_t nType, const void* pBody, int iLen, FramePart* pFailed);
    // One send operation's frame on the session; a part that did not go out is logged
    // under szTag as "Send <szWhat> head|body failed: <code>".
    int SendFrame(const char* szTag, const char* szWhat, uint8_t nType, const void* pBody, int iLen);
    // Chat and palcard: the wide text as UTF-8, logged as "Send <szWhat>: <text>".
    int SendText(const char* szTag, const char* szWhat, uint8_t nType, const char16_t* szText);
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam);
    void SwitchPush(uint8_t bOn);
    void EnterWorker();
    void LeaveWorker();
    // Until the last worker has left (the run flag 0).
    void WaitWorkersEnded();

    // Fields in the documented order; the atomics are read by several threads.
    std::atomic<WindowHandle> hMainWnd{nullptr};
    // The session connection, INVALID_SOCKET when none. Set on the GUI thread before the
    // workers start and closed by it only after they have ended (StopClientManager):
    // a failing receive only shuts it down, so its number is never reused under a writer.
    std::atomic<SOCKET> sockSession{INVALID_SOCKET};
    int nThreadCount = 0; // guarded by m_countLock
    std::atomic<int> nSessionPort{0}; // written again by each reconnection
    std::atomic<int> nState{0};   // 0 idle, 2 running
    std::atomic<int> nRunFlag{0}; // 2 workers run, 1 stop requested, 0 no worker left
    mutable std::mutex m_countLock; // guards nThreadCount
    std::mutex m_waitLock;          // paired with m_waitCond
    std::condition_variable m_waitCond; // the heartbeat sleeps on it; stop signals it

    // Keeps one message's header and body together on the wire; also guards the
    // replacement of sockSession while a session is closed or opened again.
    std::mutex m_sendLock;
    std::atomic<bool> bEverConnected{false}; // a session was opened once
    std::atomic<bool> bBroken{false};        // the session was shut down after a receive failure
    ClientManagerTuning m_tuning;            // GUI thread before SetServInfo; read-only afterwards
    bool m_bReconnect = false;               // set by SetServInfo before any thread starts

    // The reconnection thread, started by SetServInfo and joined by StopClientManager
    // (both on the GUI thread).
    std::thread m_linkThread;
    std::atomic<bool> bLinkStop{false}; // the stop sequence cancels reconnection
    std::mutex m_linkLock;              // paired with m_linkCond; taken when the last worker ends
    std::condition_variable m_linkCond; // the workers have all ended, or bLinkStop was set
};
