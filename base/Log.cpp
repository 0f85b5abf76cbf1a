// The process-wide log. One lock covers formatting, writing and flushing, so lines
// never interleave and the shared message buffer is safe from every thread.

#include "base/Log.h"

#include <cstring>
#include <ctime>

namespace {

constexpr size_t kMessageSize = 10240;
constexpr size_t kNameSize = 260; // tags and source file names are cut to 259 bytes
constexpr int kMaxLines = 100000;

const char* const kLevelNames[] = {"INFO", "WARN", "ERROR"};

time_t SystemNow()
{
    return time(nullptr);
}

// Opens for appending and reading, creating the file; other processes may read it.
FILE* OpenForAppend(const char* path)
{
    return fopen(path, "a+e");
}

// The part of a source path after its last '/' or '\'.
const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

// Copies at most size-1 bytes of src into dst, zero-terminated.
void CopyCut(char* dst, size_t size, const char* src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

// Null until the process-wide logger below has been constructed, so a call made
// earlier in static initialisation is dropped instead of touching a half-made object.
Logger* g_Logger = nullptr;

namespace {
struct ProcessLogger {
    Logger logger;
    ProcessLogger() { g_Logger = &logger; }
} s_processLogger;
} // namespace

Logger::Logger() : m_pBuf(new char[kMessageSize]()), m_nowFn(SystemNow) {}

Logger::~Logger()
{
    // Unpublished first, so calls from threads still running at exit are dropped.
    if (g_Logger == this)
        g_Logger = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

int Logger::OpenLog(const char* path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!path || !*path)
        return 1;
    if (m_pFile)
        return 28;
    // The path is kept for rotation; one that does not fit could not be reopened.
    if (strlen(path) >= sizeof(m_szPath))
        return 27;
    CopyCut(m_szPath, sizeof(m_szPath), path);
    m_pFile = OpenForAppend(m_szPath);
    if (!m_pFile)
        return 27;

    // The line count is read once, here; afterwards it is kept in memory.
    int lines = 0;
    char chunk[65536];
    fseek(m_pFile, 0, SEEK_SET);
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), m_pFile)) > 0) {
        for (const char* p = chunk; (p = static_cast<const char*>(memchr(p, '\n', chunk + n - p))); ++p)
            ++lines;
    }
    m_iLines = lines;
    return 0;
}

void Logger::Write(LogLevel level, const char* file, const char* tag, int line, const char* fmt, va_list args)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // vsnprintf cuts an over-long message at 10239 bytes.
    vsnprintf(m_pBuf.get(), kMessageSize, fmt ? fmt : "", args);
    if (!m_pFile)
        return;
    WriteLine(level, file, tag, line);
}

void Logger::SetTimeSource(LogTimeFn now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nowFn = now ? now : SystemNow;
}

void Logger::WriteLine(LogLevel level, const char* file, const char* tag, int line)
{
    if (m_iLines >= kMaxLines)
        RotateLog();
    if (!m_pFile)
        return;
    ++m_iLines;

    char szFile[kNameSize];
    char szTag[kNameSize];
    CopyCut(szFile, sizeof(szFile), BaseName(file ? file : ""));
    CopyCut(szTag, sizeof(szTag), tag ? tag : "");

    time_t now = m_nowFn();
    struct tm tmNow = {};
    localtime_r(&now, &tmNow);
    char szStamp[64];
    snprintf(szStamp, sizeof(szStamp), "[%d-%02d-%02d %02d:%02d:%02d]", tmNow.tm_year + 1900, tmNow.tm_mon + 1,
             tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);

    int iLevel = (level >= LOG_LEVEL_INFO && level <= LOG_LEVEL_ERROR) ? level : LOG_LEVEL_INFO;
    fprintf(m_pFile, "%s-%s- [%s]:  %s - [%s(%d)]\n", szStamp, kLevelNames[iLevel], szTag, m_pBuf.get(), szFile,
            line);
    fflush(m_pFile);
}

void Logger::RotateLog()
{
    char szOld[sizeof(m_szPath) + 4];
    snprintf(szOld, sizeof(szOld), "%s.old", m_szPath);
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    // One generation is kept: the previous ".old" is lost. Failures here are not
    // reported; a failed rename means the same file is reopened and written on.
    remove(szOld);
    rename(m_szPath, szOld);
    m_iLines = 0;
    m_pFile = OpenForAppend(m_szPath);
}

namespace {

void LogV(LogLevel level, const char* file, const char* tag, int line, const char* fmt, va_list args)
{
    if (Logger* logger = g_Logger)
        logger->Write(level, file, tag, line, fmt, args);
}

} // namespace

void log_info(const char* file, const char* tag, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogV(LOG_LEVEL_INFO, file, tag, line, fmt, args);
    va_end(args);
}

void log_warn(const char* file, const char* tag, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogV(LOG_LEVEL_WARN, file, tag, line, fmt, args);
    va_end(args);
}

void log_error(const char* file, const char* tag, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogV(LOG_LEVEL_ERROR, file, tag, line, fmt, args);
    va_end(args);
}
