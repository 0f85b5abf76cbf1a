// What the log shows of a URL that may carry a token.

#include <gtest/gtest.h>

#include "base/UrlMask.h"

namespace {

struct MaskCase {
    const char* url;
    const char* shown;
};

const MaskCase kCases[] = {
    {"rtmp://127.0.0.1/live", "rtmp://127.0.0.1/live"},
    {"rtmp://127.0.0.1:1935/live/L1", "rtmp://127.0.0.1:1935/live/L1"},
    {"rtmp://127.0.0.1/live?token=a&b=c", "rtmp://127.0.0.1/live?***"},
    {"rtmp://user:pw@127.0.0.1/live", "rtmp://***@127.0.0.1/live"},
    {"rtmp://u:p@w@127.0.0.1:1935/a?k=1#part", "rtmp://***@127.0.0.1:1935/a?***#***"},
    {"http://127.0.0.1?x=1", "http://127.0.0.1?***"},
    {"rtmp://u@127.0.0.1", "rtmp://***@127.0.0.1"},
    // Passwords typed with the delimiters unencoded: all of it up to the host's '@'.
    {"rtmp://u:p/w@127.0.0.1/live", "rtmp://***@127.0.0.1/live"},
    {"rtmp://u:p#w@127.0.0.1/live", "rtmp://***@127.0.0.1/live"},
    {"rtmp://u:p?w=1@127.0.0.1/live?k=2", "rtmp://***@127.0.0.1/live?***"},
    {"rtmp://u:/?#@:x@[::1]:1935/a", "rtmp://***@[::1]:1935/a"},
    // Percent-encoded secrets, and a query or fragment that holds the other delimiters.
    {"rtmp://u%40x:p%2F%23w@127.0.0.1/live?t=%23a%26b", "rtmp://***@127.0.0.1/live?***"},
    {"rtmp://127.0.0.1/live?t=a/b?c#d?e/f", "rtmp://127.0.0.1/live?***#***"},
    {"rtmp://127.0.0.1/live#token=abc", "rtmp://127.0.0.1/live#***"},
    // An '@' in a query that no host follows ends no user information: the query is hidden.
    {"rtmp://127.0.0.1/live?mail=a@b&token=x", "rtmp://127.0.0.1/live?***"},
    // One that a host may follow is taken as the end of user information: better hidden.
    {"rtmp://127.0.0.1/a@b#c?d", "rtmp://***@b#***"},
    {"rtmp://127.0.0.1/live?", "rtmp://127.0.0.1/live?"},
    {"rtmp://127.0.0.1/live?#", "rtmp://127.0.0.1/live?#"},
    {"rtmp://@127.0.0.1/live", "rtmp://@127.0.0.1/live"},
    {"", ""},
    {"not a url?secret", "not a url?***"},
};

TEST(MaskUrlSecrets, HidesUserInformationQueryAndFragment)
{
    for (const MaskCase& c : kCases)
        EXPECT_EQ(c.shown, MaskUrlSecrets(c.url)) << c.url;
}

} // namespace
