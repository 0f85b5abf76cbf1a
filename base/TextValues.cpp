/*
 * Reads integers from bounded text with saturation, formats printf arguments by measuring first
 * and writing second, and replaces XML's special characters. The functions are independent of each
 * other and keep no state between calls.
 */
#include "base/TextValues.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

int ParseDecimal(const char* pText, int iLen)
{
    if (!pText)
        return 0;
    int i = 0;
    while (i < iLen && (pText[i] == ' ' || (pText[i] >= '\t' && pText[i] <= '\r')))
        ++i;
    bool bNegative = false;
    if (i < iLen && (pText[i] == '+' || pText[i] == '-')) {
        bNegative = pText[i] == '-';
        ++i;
    }
    // Past INT_MAX + 1 the value only has to stay out of range.
    long long value = 0;
    for (; i < iLen && pText[i] >= '0' && pText[i] <= '9'; ++i) {
        // Later digits are still consumed but no longer added, so value cannot overflow:
        // "99999999999" stops growing at 9999999999 and is then clamped to INT_MAX.
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (pText[i] - '0');
    }
    if (bNegative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string FormatText(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // A va_list is used up by one vsnprintf call, so the measuring pass takes a copy.
    va_copy(copy, args);
    const int iLen = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (iLen > 0) {
        text.resize(static_cast<size_t>(iLen));
        // The extra byte is the terminator, which lands on the string's own.
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    }
    va_end(args);
    return text;
}

std::string XmlEscape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}
