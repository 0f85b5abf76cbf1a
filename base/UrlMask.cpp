#include "base/UrlMask.h"

#include <cctype>

namespace {

constexpr size_t npos = std::string::npos;

// What a host and port are made of (a name, IPv4, "[IPv6]", ":port", percent-escapes).
bool IsHostText(const std::string& text)
{
    for (unsigned char c : text) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != '~' && c != '%' && c != ':' && c != '[' &&
            c != ']')
            return false;
    }
    return true;
}

// Where the host begins: after the last '@' that a host follows. Passwords are often
// typed with '/', '?', '#' or '@' unencoded, so the '@' is looked for past them; an '@'
// that a host does not follow (one in a query, "?mail=a@b&token=x") ends no user
// information.
size_t HostStart(const std::string& url, size_t authority)
{
    for (size_t at = url.rfind('@'); at != npos && at >= authority; at = at == 0 ? npos : url.rfind('@', at - 1)) {
        const size_t hostEnd = url.find_first_of("/?#", at + 1);
        const std::string host = url.substr(at + 1, hostEnd == npos ? npos : hostEnd - at - 1);
        if (at > authority && IsHostText(host))
            return at + 1;
    }
    return authority;
}

// Replaces what follows the delimiter at `from` up to `end` with "***"; returns where the
// text after it now starts.
size_t Mask(std::string* out, size_t from, size_t end)
{
    if (end <= from + 1)
        return end;
    out->replace(from + 1, end - from - 1, "***");
    return from + 4;
}

} // namespace

// RFC 3986 3: scheme "://" [ userinfo "@" ] host [ ":" port ] path [ "?" query ] [ "#" fragment ]
std::string MaskUrlSecrets(const std::string& url)
{
    std::string out = url;
    const size_t scheme = out.find("://");
    size_t host = 0;
    if (scheme != npos) {
        const size_t authority = scheme + 3;
        host = HostStart(out, authority);
        if (host > authority) {
            out.replace(authority, host - 1 - authority, "***");
            host = authority + 4;
        }
    }
    const size_t fragment = out.find('#', host);
    const size_t query = out.find('?', host);
    if (query != npos && (fragment == npos || query < fragment)) {
        const size_t after = Mask(&out, query, fragment == npos ? out.size() : fragment);
        if (fragment != npos)
            Mask(&out, after, out.size());
    } else if (fragment != npos) {
        Mask(&out, fragment, out.size());
    }
    return out;
}
