// The course web service's answers: 20001 (members) and 20005 (roll-call answers) as
// the member list page reads them, 20002 (questions), 20004 (a question's details) and
// 20003 (answer statistics) as the homework page reads them. Every input goes through
// all five readers; the HTTP client hands them the body as received.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzKit.h"
#include "ui/HomeWorkReply.h"
#include "ui/UserListReply.h"

namespace {

// Well-formed in structure: every lead byte is followed by as many continuation bytes
// as it announces (at most three). What the service sends when it sends UTF-8.
bool IsUtf8(const char* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(p[i]);
        const int more = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : -1;
        if (more < 0 || i + static_cast<size_t>(more) >= n)
            return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(p[i + k]) & 0xC0) != 0x80)
                return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// A fixed field holds a terminated text that fits, and a cut never splits a character
// of a text that was whole to begin with.
void CheckField(const char* field, size_t size, bool bInputUtf8)
{
    const size_t n = strnlen(field, size);
    CHECK(n < size);
    if (bInputUtf8)
        CHECK(IsUtf8(field, n));
}

bool IsCourseResult(int r)
{
    return r == 0 || r == 35 || r == 37 || r == 71;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const char* sz = reply.c_str();
    // XML entities (&#x4E2D;) decode to whole characters, so a text that is UTF-8 as a
    // whole gives UTF-8 element texts.
    const bool bUtf8 = IsUtf8(sz, strlen(sz));

    std::vector<UserItem> users;
    const int r1 = ParseUserInfoReply(sz, &users);
    CHECK(r1 == 0 || r1 == 35 || r1 == 37);
    CHECK(r1 == 0 || users.empty());
    for (const UserItem& u : users) {
        CheckField(u.szUserId, sizeof u.szUserId, bUtf8);
        CHECK(u.szUserId[0] != '\0');
        CheckField(u.szUserName, sizeof u.szUserName, bUtf8);
        CHECK(u.bHasName || u.szUserName[0] == '\0');
    }

    int nAnswers = -12345;
    const int r5 = ParseNamedResultReply(sz, &nAnswers);
    CHECK(IsCourseResult(r5));
    CHECK(r5 == 0 || nAnswers == -12345);

    std::vector<std::unique_ptr<HomeWorkItem>> items;
    const int r2 = ParseHomeWorkList(sz, &items);
    CHECK(IsCourseResult(r2));
    CHECK(r2 == 0 || items.empty());
    for (const auto& item : items)
        CheckField(item->szHomeWorkId, sizeof item->szHomeWorkId, bUtf8);

    HomeWorkDetail detail;
    detail.nType = 99;
    const int r4 = ParseHomeWorkInfo(sz, &detail);
    CHECK(IsCourseResult(r4));
    if (r4 != 0)
        CHECK(detail.nType == 99 && detail.options.empty() && !detail.bHasTopic);
    else
        CHECK(detail.bHasType || detail.nType == 0);

    int nRight = -1;
    int nWrong = -1;
    const int r3 = ParseHomeWorkResult(sz, &nRight, &nWrong);
    CHECK(IsCourseResult(r3));
    CHECK(r3 == 0 || (nRight == -1 && nWrong == -1));

    // One envelope check for the four answers that carry a ResultCode: they fail it
    // alike, and past it only a missing child (37) sets them apart.
    if (r2 != 0)
        CHECK(r3 == r2 && r4 == r2 && r5 == r2);
    else
        CHECK(r4 == 0 && (r3 == 0 || r3 == 37) && (r5 == 0 || r5 == 37));
    return 0;
}
