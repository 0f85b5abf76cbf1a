#pragma once
// Reads back what the process-wide log wrote while a test ran. The log is opened once
// per test process on a file in the test's working folder.

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/Log.h"

class LogTail
{
public:
    LogTail() : m_offset(Size()) {}

    static const std::string& Path()
    {
        static const std::string path = [] {
            std::string p = "test_" + std::to_string(getpid()) + ".log";
            std::remove(p.c_str());
            g_Logger->OpenLog(p.c_str());
            return p;
        }();
        return path;
    }

    // Everything logged since this object was made.
    std::string Text() const
    {
        std::ifstream in(Path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // A line of that level and tag whose message is exactly `message`.
    bool Has(const char* level, const std::string& tag, const std::string& message) const
    {
        const std::string needle = std::string("-") + level + "- [" + tag + "]:  " + message + " - [";
        return Text().find(needle) != std::string::npos;
    }

private:
    static size_t Size()
    {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        return in ? static_cast<size_t>(in.tellg()) : 0;
    }

    size_t m_offset;
};
