#pragma once
// The live-session object is spread over several source files but logs as one:
// every line names DisplayManager.cpp, so a log reader finds the session in one place.

#include "base/Log.h"

#define DM_LOGI(tag, ...) log_info("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)
#define DM_LOGW(tag, ...) log_warn("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)
#define DM_LOGE(tag, ...) log_error("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)

#include <initializer_list>

// One check of a reply and the line logged when it fails.
struct DmReplyCheck {
    bool bFailed;
    const char* szLine;
};

// A reply check chain: logs the first failed check's line (INFO, under tag) and says
// whether every check passed. The checks are all evaluated before the first is looked
// at, so each must be safe on what an earlier one found missing; the XML reading
// helpers take null for that.
inline bool DmChecksPass(const char* tag, std::initializer_list<DmReplyCheck> checks)
{
    for (const DmReplyCheck& check : checks) {
        if (check.bFailed) {
            DM_LOGI(tag, "%s", check.szLine);
            return false;
        }
    }
    return true;
}
