/*
 * Builds request texts by plain joining: a caller forms the body from tags, then one of two
 * functions wraps it in the envelope with its head. Values are escaped in XmlTag only.
 */
#include "web/WebRequest.h"

#include "web/XmlReader.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

} // namespace

std::string XmlTag(const char* name, std::string_view value)
{
    std::string text;
    // The 5 counts the characters '<', '>', "</" and '>'. Name "Id" with value "7" needs 1 + 4 + 5
    // = 10; escaping may need more, and the string then grows.
    text.reserve(value.size() + 2 * std::char_traits<char>::length(name) + 5);
    text += '<';
    text += name;
    text += '>';
    text += XmlEscape(value);
    text += "</";
    text += name;
    text += '>';
    return text;
}

std::string XmlTag(const char* name, int value)
{
    return XmlTag(name, std::to_string(value));
}

std::string FormCourseRequest(int nMsgCode, std::string_view body)
{
    std::string text(kDeclaration);
    text += FormatText("<ReqMsg><MsgHead><MsgCode>%d</MsgCode></MsgHead><MsgBody>", nMsgCode);
    // Not escaped again, which would turn the body's own tags into text.
    text += body;
    text += "</MsgBody></ReqMsg>";
    return text;
}

std::string FormRoomControlRequest(int nMsgCode, std::string_view body)
{
    std::string text(kDeclaration);
    text += FormatText("<ReqMsg><MsgHead><MsgCode>%d</MsgCode><ModId>Player</ModId><SessionId>0</SessionId>"
                       "</MsgHead><MsgBody>",
                       nMsgCode);
    text += body;
    text += "</MsgBody></ReqMsg>";
    return text;
}
