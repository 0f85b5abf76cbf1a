// The process-wide start information record.

#include "platform/StartInfo.h"

StartInfo* g_StartInfo = nullptr;
