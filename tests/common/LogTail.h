#pragma once
// Reading back what the log wrote, for the tests. LogTail reads the process-wide log,
// opened once per test process on a file in the test's working folder, from a mark on;
// the free functions read any file, for tests that run a logger or the program on a log
// of their own.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/Log.h"

namespace testkit {

// The file's bytes from `offset` on; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path, std::streamoff offset = 0)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(offset);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text cut at each '\n', as std::getline reads it (no empty piece after a last '\n').
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    return SplitLines(ReadFile(path));
}

// How often `needle` stands in `text`.
inline int CountOf(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Polls pred every 5 ms until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The process-wide log from a mark on. Lines are asked for by level ("INFO", "WARN",
// "ERROR"), tag and message: Has, Count, Find and WaitFor match a message that starts
// with the text given, HasLine and CountLines one that is exactly it.
class LogTail
{
public:
    // tagScope goes before every tag asked for, for checks that name only the
    // operation of one class ("CClientManager::").
    explicit LogTail(std::string tagScope = {}) : m_tagScope(std::move(tagScope)) { Mark(); }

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

    // Moves the mark to the log's end.
    void Mark()
    {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        m_offset = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    }

    // Everything logged since the mark.
    std::string Text() const { return ReadFile(Path(), m_offset); }
    std::vector<std::string> Lines() const { return SplitLines(Text()); }

    bool Has(const char* level, const std::string& tag, const std::string& prefix) const
    {
        return Find(level, tag, prefix) != std::string::npos;
    }
    int Count(const char* level, const std::string& tag, const std::string& prefix) const
    {
        return CountOf(Text(), Needle(level, tag, prefix));
    }
    // Where the line stands in Text(), npos when absent (to check an order).
    size_t Find(const char* level, const std::string& tag, const std::string& prefix) const
    {
        return Text().find(Needle(level, tag, prefix));
    }
    bool WaitFor(const char* level, const std::string& tag, const std::string& prefix,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const
    {
        return WaitUntil([&] { return Has(level, tag, prefix); }, timeout);
    }

    bool HasLine(const char* level, const std::string& tag, const std::string& message) const
    {
        return CountLines(level, tag, message) > 0;
    }
    int CountLines(const char* level, const std::string& tag, const std::string& message) const
    {
        // The source position follows the message on every line.
        return CountOf(Text(), Needle(level, tag, message) + " - [");
    }

    // Index in Lines() of the first line that contains `text`, -1 when none does.
    int LineWith(const std::string& text) const
    {
        const std::vector<std::string> lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    int CountLinesWith(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    // "-LEVEL- [tag]:  message" as the log writes a line's middle.
    std::string Needle(const char* level, const std::string& tag, const std::string& message) const
    {
        return std::string("-") + level + "- [" + m_tagScope + tag + "]:  " + message;
    }

    std::string m_tagScope;
    std::streamoff m_offset = 0;
};

} // namespace testkit
