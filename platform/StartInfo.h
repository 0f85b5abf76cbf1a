#pragma once
// The lesson's parameters from the command line: written once by the entry point before
// any other thread exists, read-only afterwards.

struct StartInfo {
    char MasterID[33];        // teacher's ID (argument 3)
    char LiveID[33];          // lesson's live ID (argument 5)
    char CourseServAddr[64];  // course server's IPv4 address (argument 2)
    char PushStreamUrl[260];  // push-stream base URL (argument 1)
    char WebServiceUrl[128];  // from the settings
    char16_t MasterName[64];  // teacher's display name (argument 4)
    char16_t CourseStartTime[32];
    char16_t CourseStopTime[32];
    char16_t CourseName[128];
};

// Null until the entry point has filled it; tests may point it at their own record.
extern StartInfo* g_StartInfo;
