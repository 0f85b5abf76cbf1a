// The process-wide log. One lock covers formatting, writing and flushing, so lines
// never interleave and the shared message buffer is safe from every thread.

#include "base/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

constexpr size_t kMessageSize = 10240;
constexpr size_t kNameSize = 260; // tags and source file names are cut to 259 bytes
constexpr int kMaxLines = 100000;
// Stamp, level, tag, message, source file and line number, with the text between them.
constexpr size_t kLineSize = kMessageSize + 2 * kNameSize + 128;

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

// The conversions the console's lines use: %d and %u of int, long (l), long long (ll)
// or size_t (z), %s and %%, without flags, width or precision.
enum class Conv { Bad, Text, Percent, Signed, Unsigned };
Conv Conversion(const char*& p, int* pLength)
{
    // p is just past the '%'.
    *pLength = 0;
    if (*p == '%')
        return ++p, Conv::Percent;
    if (*p == 's')
        return ++p, Conv::Text;
    if (p[0] == 'l' && p[1] == 'l')
        *pLength = 2, p += 2;
    else if (*p == 'l')
        *pLength = 1, ++p;
    else if (*p == 'z')
        *pLength = 3, ++p;
    if (*p == 'd')
        return ++p, Conv::Signed;
    if (*p == 'u')
        return ++p, Conv::Unsigned;
    return Conv::Bad;
}

// vsnprintf (out, size, fmt, args) for formats made only of the conversions above, with
// the same result: vsnprintf's general machinery costs about as much as the line's
// write, and the log must stay close to the write alone. False, with args untouched,
// for any other format.
bool FormatPlain(char* out, size_t size, const char* fmt, va_list args)
{
    int iLength = 0;
    for (const char* p = fmt; (p = strchr(p, '%'));) {
        ++p;
        if (Conversion(p, &iLength) == Conv::Bad)
            return false;
    }
    va_list ap;
    va_copy(ap, args);
    size_t n = 0;
    const auto put = [out, size, &n](const char* text, size_t len) {
        const size_t room = size - 1 - n;
        len = len < room ? len : room;
        memcpy(out + n, text, len);
        n += len;
    };
    char digits[24];
    for (const char* p = fmt; *p && n < size - 1;) {
        const char* pct = strchr(p, '%');
        if (!pct) {
            put(p, strlen(p));
            break;
        }
        put(p, static_cast<size_t>(pct - p));
        p = pct + 1;
        const Conv conv = Conversion(p, &iLength);
        if (conv == Conv::Percent) {
            put("%", 1);
        } else if (conv == Conv::Text) {
            const char* text = va_arg(ap, const char*);
            text = text ? text : "(null)";
            put(text, strlen(text));
        } else {
            unsigned long long u = 0;
            bool bNegative = false;
            if (conv == Conv::Signed) {
                const long long v = iLength == 2 ? va_arg(ap, long long)
                                    : iLength == 1 ? va_arg(ap, long)
                                    : iLength == 3 ? static_cast<long long>(va_arg(ap, ssize_t))
                                                   : va_arg(ap, int);
                bNegative = v < 0;
                u = bNegative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            } else {
                u = iLength == 2 ? va_arg(ap, unsigned long long)
                    : iLength == 1 ? va_arg(ap, unsigned long)
                    : iLength == 3 ? va_arg(ap, size_t)
                                   : va_arg(ap, unsigned int);
            }
            char* d = digits + sizeof(digits);
            do {
                *--d = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u);
            if (bNegative)
                *--d = '-';
            put(d, static_cast<size_t>(digits + sizeof(digits) - d));
        }
    }
    out[n] = '\0';
    va_end(ap);
    return true;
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

Logger::Logger() : m_pBuf(new char[kMessageSize]()), m_nowFn(SystemNow), m_pLine(new char[kLineSize]()) {}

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
    // Both cut an over-long message at 10239 bytes.
    if (!FormatPlain(m_pBuf.get(), kMessageSize, fmt ? fmt : "", args))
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

    const time_t now = m_nowFn();
    if (now != m_tStamp) {
        struct tm tmNow = {};
        localtime_r(&now, &tmNow);
        const int n = snprintf(m_szStamp, sizeof(m_szStamp), "[%d-%02d-%02d %02d:%02d:%02d]", tmNow.tm_year + 1900,
                               tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
        m_iStampLen = n > 0 ? std::min(static_cast<size_t>(n), sizeof(m_szStamp) - 1) : 0;
        m_tStamp = now;
    }
    const int iLevel = (level >= LOG_LEVEL_INFO && level <= LOG_LEVEL_ERROR) ? level : LOG_LEVEL_INFO;

    // "%s-%s- [%s]:  %s - [%s(%d)]\n" of stamp, level, tag, message, file and line, put
    // together piece by piece and written at once: the log's cost per line stays close
    // to the write and the flush themselves.
    char* const pLine = m_pLine.get();
    size_t n = 0;
    const auto put = [pLine, &n](const char* text, size_t len) {
        memcpy(pLine + n, text, len);
        n += len;
    };
    const auto putText = [&put](const char* text, size_t maxLen) { put(text, strnlen(text, maxLen)); };
    put(m_szStamp, m_iStampLen);
    put("-", 1);
    putText(kLevelNames[iLevel], 8);
    put("- [", 3);
    putText(tag ? tag : "", kNameSize - 1);
    put("]:  ", 4);
    putText(m_pBuf.get(), kMessageSize - 1);
    put(" - [", 4);
    putText(BaseName(file ? file : ""), kNameSize - 1);
    // "(%d)]\n" of the line number, written backwards from the end.
    char szNumber[24];
    char* p = szNumber + sizeof(szNumber);
    *--p = '\n';
    *--p = ']';
    *--p = ')';
    unsigned long long u = line < 0 ? 0ULL - static_cast<unsigned long long>(line) : static_cast<unsigned long long>(line);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (line < 0)
        *--p = '-';
    *--p = '(';
    put(p, static_cast<size_t>(szNumber + sizeof(szNumber) - p));
    // Straight to the file, which is the flush: the line is out of the process when the
    // call returns. (The stream only ever reads, when the lines are counted at open.)
    const int fd = fileno(m_pFile);
    for (size_t off = 0; off < n;) {
        const ssize_t w = write(fd, pLine + off, n - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        off += static_cast<size_t>(w);
    }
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
