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
    {"rtmp://u:p@w@127.0.0.1:1935/a?k=1#part", "rtmp://***@127.0.0.1:1935/a?***#part"},
    {"http://127.0.0.1?x=1", "http://127.0.0.1?***"},
    {"rtmp://u@127.0.0.1", "rtmp://***@127.0.0.1"},
    // An "@" or "?" after the fragment, or an "@" in the path, is no secret's place.
    {"rtmp://127.0.0.1/a@b#c?d", "rtmp://127.0.0.1/a@b#c?d"},
    {"rtmp://127.0.0.1/live?", "rtmp://127.0.0.1/live?"},
    {"", ""},
    {"not a url?secret", "not a url?***"},
};

TEST(MaskUrlSecrets, HidesUserInformationAndQueryOnly)
{
    for (const MaskCase& c : kCases)
        EXPECT_EQ(c.shown, MaskUrlSecrets(c.url)) << c.url;
}

} // namespace
