/*
 * Copies window messages into the active lesson record and later ends that record on a worker
 * thread. RecordWindowMessage converts what wParam and lParam carry and passes it to
 * CLessonRecord, without freeing the buffers. CLessonRecordEnd::Start takes the end work from the
 * record and runs it in a thread, while a timer calls Check until the thread's flag is set or the
 * deadline has passed; Check then calls done with the outcome.
 */
#include "ui/LessonRecordHook.h"

#include <QString>
#include <QTimer>

#include <climits>
#include <utility>
#include <vector>

#include "classroom/ClientManager.h"
#include "classroom/CourseWire.h"
#include "platform/LinkState.h"
#include "record/LessonRecord.h"

namespace {

constexpr size_t kIdBytes = course::kUserIdSize; // a user ID's field in the student list

QString Id(const char* p)
{
    return p ? QString::fromStdString(course::UserIdOfField(p)) : QString();
}

const char* LinkName(LinkId link)
{
    switch (link) {
    case LinkId::Course:
        return "course";
    case LinkId::Live:
        return "live";
    case LinkId::RoomControl:
        return "room";
    }
    return "unknown";
}

const char* PhaseName(LinkPhase phase)
{
    switch (phase) {
    case LinkPhase::Idle:
        return "idle";
    case LinkPhase::Connecting:
        return "connecting";
    case LinkPhase::Up:
        return "up";
    case LinkPhase::Lost:
        return "lost";
    case LinkPhase::Reconnecting:
        return "reconnecting";
    }
    return "unknown";
}

} // namespace

void RecordWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    CLessonRecord* pRecord = CLessonRecord::Instance();
    // Leaves before wParam or lParam is looked at, so without an active record a message costs
    // next to nothing.
    if (!pRecord->IsActive())
        return;
    const char* pId = reinterpret_cast<const char*>(wParam);
    switch (message) {
    case WM_STUDENT_LIST: {
        if (!pId || lParam <= 0 || lParam > INT_MAX)
            break;
        std::vector<QString> ids;
        // lParam is the number of IDs, which lie back to back in fields of kIdBytes: the third one
        // starts at 2 * kIdBytes.
        for (LPARAM i = 0; i < lParam; ++i)
            ids.push_back(Id(pId + i * kIdBytes));
        pRecord->StudentList(ids);
        break;
    }
    case WM_USER_JOINED:
        if (pId)
            pRecord->Joined(Id(pId));
        break;
    case WM_USER_LEFT:
        if (pId)
            pRecord->Left(Id(pId));
        break;
    case WM_CHAT_RECEIVED:
        if (pId && lParam)
            pRecord->Chat(Id(pId), QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)));
        break;
    case WM_EMOTICON_RECEIVED:
        // Here lParam is a number, not an address. The upper bound keeps the cast to int from
        // cutting a wider value.
        if (pId && lParam > 0 && lParam <= INT_MAX)
            pRecord->Emoticon(Id(pId), static_cast<int>(lParam));
        break;
    case WM_FLOWER_RECEIVED:
        if (pId && lParam > 0 && lParam <= INT_MAX)
            pRecord->Flower(Id(pId), static_cast<int>(lParam));
        break;
    case WM_PICTURE_RECEIVED: {
        const auto* pPicture = reinterpret_cast<const CoursePicture*>(lParam);
        // QByteArray copies the bytes, so the record does not depend on how long the message's
        // buffer lives.
        if (pId && pPicture && pPicture->pData && pPicture->iLen > 0)
            pRecord->Picture(Id(pId), QByteArray(reinterpret_cast<const char*>(pPicture->pData), pPicture->iLen));
        break;
    }
    case WM_LINK_STATE:
        // In this message wParam packs link, phase and attempt, so pId is no address and must not
        // be read.
        pRecord->Link(QString::fromLatin1(LinkName(LinkOf(wParam))), QString::fromLatin1(PhaseName(PhaseOf(wParam))),
                      AttemptOf(wParam));
        break;
    default:
        break;
    }
}

// ---- the record's end ------------------------------------------------------------------

namespace {
constexpr int kCheckEveryMs = 10;
}

CLessonRecordEnd::CLessonRecordEnd(QObject* pParent)
    : QObject(pParent)
    , m_pCheck(new QTimer(this))
{
    m_pCheck->setInterval(kCheckEveryMs);
    connect(m_pCheck, &QTimer::timeout, this, &CLessonRecordEnd::Check);
}

CLessonRecordEnd::~CLessonRecordEnd()
{
    // Destroying a std::thread that is still joinable ends the program, so it has to be joined or
    // detached below.
    if (!m_thread.joinable())
        return;
    // A thread that was given up on finishes alone; it uses nothing of this object.
    if (m_pFinished->load())
        m_thread.join();
    else
        m_thread.detach();
}

bool CLessonRecordEnd::Start(int iWaitMs, std::function<void(bool)> done)
{
    // Check does not join a thread that ran past its deadline. It stays joinable, and a further
    // Start is refused.
    if (m_thread.joinable())
        return false;
    std::function<void()> work = CLessonRecord::Instance()->EndLessonWork();
    if (!work)
        return false;
    m_pFinished = std::make_shared<std::atomic<bool>>(false);
    m_done = std::move(done);
    m_deadline = QDeadlineTimer(iWaitMs);
    // The thread captures the work and its own share of the flag, not this object, so it can still
    // set the flag after this object is gone.
    m_thread = std::thread([work = std::move(work), pFinished = m_pFinished] {
        work();
        // Set last, so a join after reading true waits only for the thread to return.
        pFinished->store(true);
    });
    m_pCheck->start();
    return true;
}

// Polled: a thread that may outlive this object cannot be the one to wake it.
void CLessonRecordEnd::Check()
{
    // Read once, so the join and the value passed to done agree even when the thread finishes in
    // between.
    const bool bFinished = m_pFinished->load();
    if (!bFinished && !m_deadline.hasExpired())
        return;
    m_pCheck->stop();
    if (bFinished)
        m_thread.join();
    // m_done is emptied before the callback runs: Waiting() is already false inside it, and it
    // cannot be called twice.
    std::exchange(m_done, nullptr)(bFinished);
}
