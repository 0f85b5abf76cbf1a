#pragma once
// The process-wide text log: one line per call, stamped, flushed, rotated to ".old"
// after 100000 lines. Safe from any thread.

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include <ctime>

enum LogLevel { LOG_LEVEL_INFO = 0, LOG_LEVEL_WARN = 1, LOG_LEVEL_ERROR = 2 };

// Source of the wall-clock time for the line stamps (tests set a fixed one).
using LogTimeFn = time_t (*)();

class Logger
{
public:
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // 0 open and counted, 1 no path, 27 cannot open, 28 already open.
    int OpenLog(const char* path);
    void Write(LogLevel level, const char* file, const char* tag, int line, const char* fmt, va_list args);
    // Replaces the time source of the stamps; null restores the system clock.
    void SetTimeSource(LogTimeFn now);

private:
    void WriteLine(LogLevel level, const char* file, const char* tag, int line);
    void RotateLog();

    // All fields below are guarded by m_lock.
    std::unique_ptr<char[]> m_pBuf; // the message of the call in progress
    std::mutex m_lock;
    FILE* m_pFile = nullptr;
    int m_iLines = 0;
    char m_szPath[260] = {};
    LogTimeFn m_nowFn;
    // The line of the call in progress, put together before one write.
    std::unique_ptr<char[]> m_pLine;
    // The stamp of the second last written: lines of the same second reuse it.
    time_t m_tStamp = -1;
    char m_szStamp[64] = {};
    size_t m_iStampLen = 0;
};

extern Logger* g_Logger;

void log_info(const char* file, const char* tag, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void log_warn(const char* file, const char* tag, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void log_error(const char* file, const char* tag, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

#define LOGI(tag, ...) log_info(__FILE__, tag, __LINE__, __VA_ARGS__)
#define LOGW(tag, ...) log_warn(__FILE__, tag, __LINE__, __VA_ARGS__)
#define LOGE(tag, ...) log_error(__FILE__, tag, __LINE__, __VA_ARGS__)
