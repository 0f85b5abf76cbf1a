#include "base/UrlMask.h"

// RFC 3986 3: scheme "://" [ userinfo "@" ] host [ ":" port ] path [ "?" query ] [ "#" fragment ]
std::string MaskUrlSecrets(const std::string& url)
{
    constexpr size_t npos = std::string::npos;
    std::string out = url;
    const size_t scheme = out.find("://");
    const size_t authority = scheme == npos ? 0 : scheme + 3;
    size_t authorityEnd = out.find_first_of("/?#", authority);
    if (authorityEnd == npos)
        authorityEnd = out.size();
    if (scheme != npos) {
        const size_t at = out.substr(authority, authorityEnd - authority).rfind('@');
        if (at != npos && at > 0) {
            out.replace(authority, at, "***");
            authorityEnd = authority + 3 + (authorityEnd - authority - at);
        }
    }
    const size_t query = out.find('?', authorityEnd);
    const size_t fragment = out.find('#', authorityEnd);
    if (query != npos && (fragment == npos || query < fragment)) {
        const size_t end = fragment == npos ? out.size() : fragment;
        if (end > query + 1)
            out.replace(query + 1, end - query - 1, "***");
    }
    return out;
}
