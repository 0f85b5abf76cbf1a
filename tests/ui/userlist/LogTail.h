#pragma once
// Reads back what the process-wide log wrote since a mark. The log is opened once per
// test process on a file in the test's working folder.

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/Log.h"

namespace userlisttest {

class LogTail
{
public:
    LogTail() { Mark(); }

    static const std::string& Path()
    {
        static const std::string path = [] {
            std::string p = "userlist_" + std::to_string(getpid()) + ".log";
            std::remove(p.c_str());
            g_Logger->OpenLog(p.c_str());
            return p;
        }();
        return path;
    }

    void Mark()
    {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        m_offset = in ? static_cast<size_t>(in.tellg()) : 0;
    }

    std::string Text() const
    {
        std::ifstream in(Path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Lines of that level ("INFO", "WARN", "ERROR") and tag whose message is exactly
    // `message`.
    int Count(const char* level, const std::string& tag, const std::string& message) const
    {
        const std::string text = Text();
        const std::string needle = std::string("-") + level + "- [" + tag + "]:  " + message + " - [";
        int n = 0;
        for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
            ++n;
        return n;
    }
    bool Has(const char* level, const std::string& tag, const std::string& message) const
    {
        return Count(level, tag, message) > 0;
    }

private:
    size_t m_offset = 0;
};

} // namespace userlisttest
