/*
 * Walks a parsed reply from the root down to its body, stops at the first step that fails, and
 * turns that outcome into a log text or a result number. The check comes first; its value is then
 * passed to the two translating functions, which keep no state.
 */
#include "web/CourseReply.h"

CourseReplyCheck CheckCourseReply(const XmlReply& reply, const tinyxml2::XMLElement** ppBody)
{
    // Cleared before the first check, so no early return leaves an old pointer with the caller.
    if (ppBody)
        *ppBody = nullptr;
    const tinyxml2::XMLElement* pRoot = reply.Root();
    if (!pRoot)
        return CourseReplyCheck::NoRoot;
    const tinyxml2::XMLElement* pHead = XmlChild(pRoot, "MsgHead");
    if (!pHead)
        return CourseReplyCheck::NoMsgHead;
    const tinyxml2::XMLElement* pResult = XmlChild(pHead, "ResultCode");
    // Tested before the number is read, so a missing code is reported as such and not as a zero.
    if (!XmlText(pResult))
        return CourseReplyCheck::NoResultCode;
    if (XmlInt(pResult) == 0)
        return CourseReplyCheck::ResultZero;
    const tinyxml2::XMLElement* pBody = XmlChild(pRoot, "MsgBody");
    if (!pBody)
        return CourseReplyCheck::NoMsgBody;
    if (ppBody)
        *ppBody = pBody;
    return CourseReplyCheck::Ok;
}

const char* CourseReplyLogText(CourseReplyCheck check)
{
    switch (check) {
    case CourseReplyCheck::NoRoot: return "Get root node failed!";
    case CourseReplyCheck::NoMsgHead: return "Get msg head node failed!";
    case CourseReplyCheck::NoResultCode: return "Get result node failed!";
    case CourseReplyCheck::NoMsgBody: return "Get body node failed!";
    case CourseReplyCheck::Ok:
    case CourseReplyCheck::ResultZero: break;
    }
    return nullptr;
}

int CourseReplyResult(CourseReplyCheck check)
{
    switch (check) {
    case CourseReplyCheck::Ok: return 0;
    case CourseReplyCheck::NoRoot:
    case CourseReplyCheck::NoMsgHead:
    case CourseReplyCheck::NoResultCode: return 35;
    case CourseReplyCheck::ResultZero: return 71;
    case CourseReplyCheck::NoMsgBody: return 37;
    }
    // Reached only by a value outside the enumeration.
    return 35;
}
