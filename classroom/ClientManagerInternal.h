#pragma once
// What the source files of CClientManager share. The client is spread over several
// files (lifecycle, login, receiving, sending) but logs as one: every line names
// ClientManager.cpp, so a log reader finds the course-server client in one place.

#include "base/Log.h"
#include "platform/StartInfo.h"

#define CM_LOGI(tag, ...) log_info("ClientManager.cpp", tag, __LINE__, __VA_ARGS__)
#define CM_LOGW(tag, ...) log_warn("ClientManager.cpp", tag, __LINE__, __VA_ARGS__)
#define CM_LOGE(tag, ...) log_error("ClientManager.cpp", tag, __LINE__, __VA_ARGS__)

namespace classroom_detail {

// SetServInfo's result for a login the server refused (a reply below 100).
constexpr int kLoginRefused = 34;

// The start information, or an empty record before it was filled (tests).
const StartInfo& Info();

} // namespace classroom_detail
