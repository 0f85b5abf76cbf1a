#include "ui/LessonRecordHook.h"

#include <QString>

#include <climits>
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
    if (!pRecord->IsActive())
        return;
    const char* pId = reinterpret_cast<const char*>(wParam);
    switch (message) {
    case WM_STUDENT_LIST: {
        if (!pId || lParam <= 0 || lParam > INT_MAX)
            break;
        std::vector<QString> ids;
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
        if (pId && lParam > 0 && lParam <= INT_MAX)
            pRecord->Emoticon(Id(pId), static_cast<int>(lParam));
        break;
    case WM_FLOWER_RECEIVED:
        if (pId && lParam > 0 && lParam <= INT_MAX)
            pRecord->Flower(Id(pId), static_cast<int>(lParam));
        break;
    case WM_PICTURE_RECEIVED: {
        const auto* pPicture = reinterpret_cast<const CoursePicture*>(lParam);
        if (pId && pPicture && pPicture->pData && pPicture->iLen > 0)
            pRecord->Picture(Id(pId), QByteArray(reinterpret_cast<const char*>(pPicture->pData), pPicture->iLen));
        break;
    }
    case WM_LINK_STATE:
        pRecord->Link(QString::fromLatin1(LinkName(LinkOf(wParam))), QString::fromLatin1(PhaseName(PhaseOf(wParam))),
                      AttemptOf(wParam));
        break;
    default:
        break;
    }
}
