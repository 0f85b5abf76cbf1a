#pragma once
// The checks every course web-service answer (20002-20005) goes through before its
// body is read: root, MsgHead, ResultCode with text, ResultCode nonzero, MsgBody, in
// this order. The pages log the failure with their own tag and return its code.

#include "web/XmlReader.h"

enum class CourseReplyCheck {
    Ok,
    NoRoot,       // "Get root node failed!", 35
    NoMsgHead,    // "Get msg head node failed!", 35
    NoResultCode, // "Get result node failed!", 35 (missing or without text)
    ResultZero,   // the page's own text, 71
    NoMsgBody,    // "Get body node failed!", 37
};

// On Ok, *ppBody (if given) is the root's MsgBody; otherwise it is set to null.
CourseReplyCheck CheckCourseReply(const XmlReply& reply, const tinyxml2::XMLElement** ppBody);

// The ERROR text for a failed check; null for Ok and for ResultZero, whose text each
// message names itself ("Get named result,resp return failed!", ...).
const char* CourseReplyLogText(CourseReplyCheck check);

// 0 for Ok, 35, 71 or 37 as listed above.
int CourseReplyResult(CourseReplyCheck check);
