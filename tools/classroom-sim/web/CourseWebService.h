#pragma once
// The simulated course web service: POSTs on the path of WebServiceUrl ("/http/basic")
// carrying 20001 (names and identities of user IDs), 20002 (the lesson's questions),
// 20003 (right/wrong counts of a question), 20004 (a question's topic, type and options)
// and 20005 (answers to a roll call), all read from the shared Lesson. Replies carry
// MsgHead/ResultCode: 1 done, 0 refused (unknown message, lesson, teacher or question).

#include <string>

#include "lesson/Lesson.h"
#include "web/XmlHttpService.h"

namespace sim {

class CourseWebService : public XmlHttpService
{
public:
    struct Options {
        std::string host = "127.0.0.1"; // loopback only
        int port = 80;                  // the port of WebServiceUrl; 0 = any free
        std::string path = "/http/basic";
        // Refuse (ResultCode 0) a LiveID or MasterID other than the lesson's, as a real
        // service finds no such lesson; off answers any lesson with this one's data.
        bool checkLesson = true;
    };

    // The lesson is shared with the course-server simulator and must outlive the service.
    explicit CourseWebService(Lesson& lesson);
    CourseWebService(Lesson& lesson, Options options);
    ~CourseWebService() override;

protected:
    std::string Answer(int msgCode, const tinyxml2::XMLElement* pBody) override;

private:
    std::string Reply(int msgCode, int resultCode, const std::string& body = {}) const;
    bool LessonMatches(const tinyxml2::XMLElement* pBody, bool withMaster) const;
    std::string Users(const tinyxml2::XMLElement* pBody) const;
    std::string QuestionList() const;

    Lesson& m_lesson;
    const Options m_options;
};

} // namespace sim
