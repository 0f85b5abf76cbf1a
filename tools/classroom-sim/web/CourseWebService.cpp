/*
 * Answers course queries by turning the current Lesson data into reply XML, built as plain
 * strings. The base class parses each POST and hands its message code and MsgBody to Answer, which
 * picks the case, checks the lesson where that case asks for it, and wraps the resulting fragment
 * with Reply. Nothing is cached between requests, so a change in the Lesson shows in the next
 * reply. Request handling runs off the caller's thread from Start until Stop.
 */
#include "web/CourseWebService.h"

#include <cstdlib>

#include <tinyxml2.h>

#include "base/TextValues.h"

namespace sim {

namespace {

// A null parent, a missing element and an element without text all give an empty string, so
// callers cannot tell them apart.
std::string TextOf(const tinyxml2::XMLElement* parent, const char* name)
{
    const tinyxml2::XMLElement* element = parent ? parent->FirstChildElement(name) : nullptr;
    return element && element->GetText() ? element->GetText() : "";
}

// Inserts its second argument as it stands: text must go through XmlEscape first, while numbers
// can be passed directly.
std::string Tag(const char* name, const std::string& escaped)
{
    return std::string("<") + name + ">" + escaped + "</" + name + ">";
}

} // namespace

CourseWebService::CourseWebService(Lesson& lesson) : CourseWebService(lesson, Options{}) {}

// The base is initialised before m_options, so host and path are copied out of options before the
// move empties it.
CourseWebService::CourseWebService(Lesson& lesson, Options options)
    : XmlHttpService(options.host, options.port, options.path), m_lesson(lesson), m_options(std::move(options))
{
}

CourseWebService::~CourseWebService()
{
    // Joins the server thread while this class's Answer and members still exist; left to the base
    // destructor, a late request could reach an object already partly destroyed.
    Stop();
}

std::string CourseWebService::Reply(int msgCode, int resultCode, const std::string& body) const
{
    return std::string(kDeclaration) + "<RspMsg><MsgHead><MsgCode>" + std::to_string(msgCode) +
           "</MsgCode><ResultCode>" + std::to_string(resultCode) + "</ResultCode></MsgHead><MsgBody>" + body +
           "</MsgBody></RspMsg>";
}

// 20002 and 20005 must match both LiveID and MasterID, 20003 only LiveID; 20001 and 20004 do not
// ask.
bool CourseWebService::LessonMatches(const tinyxml2::XMLElement* pBody, bool withMaster) const
{
    if (!m_options.checkLesson)
        return true;
    if (TextOf(pBody, "LiveID") != m_lesson.liveId)
        return false;
    return !withMaster || TextOf(pBody, "MasterID") == m_lesson.teacherId;
}

// 20001: one User per asked ID that the lesson knows, in the order asked; IDs it does
// not know are left out, as the console expects of the real service.
std::string CourseWebService::Users(const tinyxml2::XMLElement* pBody) const
{
    std::string users;
    // A null body gives an empty list, still answered with ResultCode 1, and an ID asked twice is
    // listed twice.
    for (const tinyxml2::XMLElement* pId = pBody ? pBody->FirstChildElement("UserID") : nullptr; pId;
         pId = pId->NextSiblingElement("UserID")) {
        const std::string id = pId->GetText() ? pId->GetText() : "";
        std::string name;
        int identity = 0;
        // The teacher is tested first, so an ID that a student also had would be reported with
        // identity 1.
        if (id == m_lesson.teacherId) {
            name = m_lesson.teacherName;
            identity = 1;
        } else if (const Student* student = m_lesson.FindStudent(id)) {
            name = student->name;
            identity = student->identity;
        } else {
            continue;
        }
        users += "<User>" + Tag("UserID", XmlEscape(id)) + Tag("UserName", XmlEscape(name)) +
                 Tag("Identity", std::to_string(identity)) + "</User>";
    }
    return users;
}

std::string CourseWebService::QuestionList() const
{
    std::string list;
    for (const Question& question : m_lesson.questions)
        list += "<HomeWork>" + Tag("ID", XmlEscape(question.id)) + Tag("Name", XmlEscape(question.topic)) +
                Tag("Type", std::to_string(question.type)) + "</HomeWork>";
    return list;
}

std::string CourseWebService::Answer(int msgCode, const tinyxml2::XMLElement* pBody)
{
    switch (msgCode) {
    case 20001:
        return Reply(msgCode, 1, Users(pBody));
    case 20002:
        if (!LessonMatches(pBody, true))
            return Reply(msgCode, 0);
        return Reply(msgCode, 1, QuestionList());
    case 20003: {
        const Question* question = m_lesson.FindQuestion(TextOf(pBody, "HomeWorkID"));
        if (!question || !LessonMatches(pBody, false))
            return Reply(msgCode, 0);
        const Stats stats = m_lesson.StatsOf(question->id);
        return Reply(msgCode, 1,
                     Tag("CurrResult", std::to_string(stats.right)) + Tag("WrongResult", std::to_string(stats.wrong)));
    }
    case 20004: {
        const Question* question = m_lesson.FindQuestion(TextOf(pBody, "HomeWorkID"));
        if (!question)
            return Reply(msgCode, 0);
        std::string body = Tag("Topic", XmlEscape(question->topic)) + Tag("Type", std::to_string(question->type));
        for (const Option& option : question->options)
            body += std::string("<Item IsKey=\"") + (option.isKey ? "1" : "0") + "\">" + XmlEscape(option.text) +
                    "</Item>";
        return Reply(msgCode, 1, body);
    }
    case 20005: {
        if (!LessonMatches(pBody, true))
            return Reply(msgCode, 0);
        // A missing or non-numeric CallNameID becomes 0 and is looked up like any other number.
        const int namedId = std::atoi(TextOf(pBody, "CallNameID").c_str());
        return Reply(msgCode, 1, Tag("ResponseNum", std::to_string(m_lesson.RollCallAnswers(namedId))));
    }
    default:
        return Reply(msgCode, 0);
    }
}

} // namespace sim
