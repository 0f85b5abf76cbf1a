// The address encoding of Source.ini.

#include "ui/SourceAddr.h"

#include <arpa/inet.h>
#include <cstdio>

namespace {

constexpr size_t kMaxValueChars = 63;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool SourceAddrToValue(std::string_view szAddr, int32_t* pValue)
{
    if (!pValue || szAddr.size() > 15)
        return false;
    const std::string text(szAddr);
    in_addr addr{};
    // inet_pton takes exactly four decimal parts of 0..255, nothing before or after.
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return false;
    const auto* b = reinterpret_cast<const uint8_t*>(&addr.s_addr); // network order: a, b, c, d
    const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    *pValue = static_cast<int32_t>(u);
    return true;
}

std::string SourceValueToAddr(int32_t nValue)
{
    // Unsigned, so the right shifts bring in zeros for negative values.
    const auto u = static_cast<uint32_t>(nValue);
    char sz[16];
    std::snprintf(sz, sizeof sz, "%u.%u.%u.%u", u & 0xff, (u >> 8) & 0xff, (u >> 16) & 0xff, (u >> 24) & 0xff);
    return sz;
}

int32_t ParseSourceValue(std::string_view szText)
{
    szText = szText.substr(0, kMaxValueChars);
    size_t i = 0;
    while (i < szText.size() && IsSpace(szText[i]))
        ++i;
    bool bNegative = false;
    if (i < szText.size() && (szText[i] == '+' || szText[i] == '-'))
        bNegative = szText[i++] == '-';
    int64_t n = 0;
    for (; i < szText.size() && szText[i] >= '0' && szText[i] <= '9'; ++i) {
        n = n * 10 + (szText[i] - '0');
        // Checked after each digit, so 63 digits cannot overflow n. The limit is one above
        // INT32_MAX because the sign is applied later: -2147483648 must pass here, while
        // +2147483648 is turned down by the range check below.
        if (n > int64_t(INT32_MAX) + 1)
            return 0;
    }
    if (bNegative)
        n = -n;
    if (n > INT32_MAX || n < INT32_MIN)
        return 0;
    return static_cast<int32_t>(n);
}
