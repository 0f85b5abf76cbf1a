#pragma once
// The live-session object is spread over several source files but logs as one:
// every line names DisplayManager.cpp, so a log reader finds the session in one place.

#include "base/Log.h"

#define DM_LOGI(tag, ...) log_info("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)
#define DM_LOGW(tag, ...) log_warn("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)
#define DM_LOGE(tag, ...) log_error("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)
