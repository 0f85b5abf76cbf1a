#pragma once
// The request envelopes of the two XML-over-HTTP services. Every request is
// "<?xml version="1.0" encoding="UTF-8"?><ReqMsg><MsgHead>...</MsgHead><MsgBody>...</MsgBody></ReqMsg>"
// with no white space; only the head differs between the services. Callers form the
// body from XmlTag pieces (values escaped) or FormatText, and pass the whole text to
// CConnWebService::ConnWebService.

#include <string>
#include <string_view>

// FormatText, for the bodies, comes with this header.
#include "base/TextValues.h"

// "<name>value</name>" with the value XML-escaped; the int form writes it in decimal.
std::string XmlTag(const char* name, std::string_view value);
std::string XmlTag(const char* name, int value);

// Course web service (20001-20005):
// "<?xml ...?><ReqMsg><MsgHead><MsgCode>%d</MsgCode></MsgHead><MsgBody>%s</MsgBody></ReqMsg>".
// body is put in as it is (already formed XML).
std::string FormCourseRequest(int nMsgCode, std::string_view body);

// Room-control service (30005-30008): the head carries MsgCode, ModId "Player" and
// SessionId "0".
std::string FormRoomControlRequest(int nMsgCode, std::string_view body);
