#pragma once
// The shared log reader under the name the homework tests use, whose Has and Count
// match whole messages (HasLine and CountLines of the shared reader).

#include <string>

#include "tests/common/LogTail.h"

namespace userlisttest {

class LogTail : public testkit::LogTail
{
public:
    int Count(const char* level, const std::string& tag, const std::string& message) const
    {
        return CountLines(level, tag, message);
    }
    bool Has(const char* level, const std::string& tag, const std::string& message) const
    {
        return HasLine(level, tag, message);
    }
};

} // namespace userlisttest
