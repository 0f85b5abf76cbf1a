// Forming and reading the member list page's 20001 and 20005 messages.

#include "ui/UserListReply.h"

#include <cstring>

#include "base/Log.h"
#include "web/CourseReply.h"
#include "web/WebRequest.h"
#include "web/XmlReader.h"

namespace {

// Forms the request texts for member details and for the result of a naming, and reads the XML
// replies to both. A long ID list is spread over several requests, each kept within the buffer
// limit. The readers return 0 once a reply is read; otherwise they log the step that failed and
// return a code. Member texts end up in fixed-size fields, cut so that no UTF-8 character is
// split.
constexpr char kUserInfoTag[] = "CWndUserList::GetUserInfo";
constexpr char kNamedTag[] = "CWndUserList::GetNamedResult";

// The request buffer the service has always been sent: 1024 bytes with the terminator.
constexpr size_t kMaxRequestLen = 1023;

} // namespace

void CopyUtf8Cut(char* dst, size_t size, const char* text)
{
    if (!dst || size == 0)
        return;
    // Written first, so that a null text leaves a valid empty string.
    dst[0] = '\0';
    if (!text)
        return;
    size_t n = std::strlen(text);
    // Equal length is already too long, as the terminator needs a byte. Three 3-byte characters
    // with a size of 8: n starts at 7, text[7] is a continuation byte and text[6] a lead byte, so
    // 6 bytes, two whole characters, are copied.
    if (n >= size) {
        n = size - 1;
        // Back off over the continuation bytes (10xxxxxx, at most three) to the lead
        // byte of the sequence that does not fit, and cut before it.
        for (int i = 0; i < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++i)
            --n;
    }
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

std::vector<std::string> FormUserInfoRequests(const std::vector<std::string>& ids)
{
    std::vector<std::string> requests;
    // Measured with an empty body, so that a request's length can be worked out before it is
    // formed.
    const size_t fixedLen = FormCourseRequest(20001, "").size();
    std::string body;
    for (const std::string& id : ids) {
        std::string tag = XmlTag("UserID", id);
        // If fixedLen were 200, a body of up to 823 bytes would stay in one request. The test for
        // an empty body keeps a request without IDs from being sent ahead of the first tag.
        if (!body.empty() && fixedLen + body.size() + tag.size() > kMaxRequestLen) {
            requests.push_back(FormCourseRequest(20001, body));
            body.clear();
        }
        body += tag; // one ID always fits: 32 bytes escaped are at most 192
    }
    // The last batch is still waiting here; an empty ID list gives no request at all.
    if (!body.empty())
        requests.push_back(FormCourseRequest(20001, body));
    return requests;
}

std::string FormNamedResultRequest(const char* szLiveId, const char* szMasterId, int nNamedId)
{
    return FormCourseRequest(20005, XmlTag("LiveID", szLiveId ? szLiveId : "") +
                                        XmlTag("MasterID", szMasterId ? szMasterId : "") +
                                        XmlTag("CallNameID", nNamedId));
}

int ParseUserInfoReply(const char* szResp, std::vector<UserItem>* pUsers)
{
    XmlReply reply(szResp);
    if (!reply.Root()) {
        LOGE(kUserInfoTag, "Get root node failed!");
        return 35;
    }
    const tinyxml2::XMLElement* pBody = XmlChild(reply.Root(), "MsgBody");
    if (!pBody) {
        LOGE(kUserInfoTag, "Get body node failed!");
        return 37;
    }
    for (const tinyxml2::XMLElement* pUser = XmlChild(pBody, "User"); pUser; pUser = XmlNext(pUser, "User")) {
        const char* szId = XmlText(XmlChild(pUser, "UserID"));
        if (!szId || !*szId)
            continue; // a row nobody could delete, mute or name
        UserItem item;
        CopyUtf8Cut(item.szUserId, sizeof(item.szUserId), szId);
        // A missing name or identity does not drop the row: the item keeps its defaults, and
        // bHasName tells whether a name came.
        if (const char* szName = XmlText(XmlChild(pUser, "UserName"))) {
            CopyUtf8Cut(item.szUserName, sizeof(item.szUserName), szName);
            item.bHasName = true;
        }
        if (const char* szIdentity = XmlText(XmlChild(pUser, "Identity")))
            item.nIdentity = static_cast<uint8_t>(XmlDecimal(szIdentity));
        // Rows are appended and the vector is not cleared, so the replies to a split request can
        // be gathered in one list.
        if (pUsers)
            pUsers->push_back(item);
    }
    return 0;
}

int ParseNamedResultReply(const char* szResp, int* pAnswers)
{
    XmlReply reply(szResp);
    const tinyxml2::XMLElement* pBody = nullptr;
    const CourseReplyCheck check = CheckCourseReply(reply, &pBody);
    // Handled apart only for its own log text; the code returned comes from the same function as
    // for the other failures.
    if (check == CourseReplyCheck::ResultZero) {
        LOGE(kNamedTag, "Get named result,resp return failed!");
        return CourseReplyResult(check);
    }
    if (check != CourseReplyCheck::Ok) {
        LOGE(kNamedTag, "%s", CourseReplyLogText(check));
        return CourseReplyResult(check);
    }
    const char* szNum = XmlText(XmlChild(pBody, "ResponseNum"));
    if (!szNum) {
        LOGE(kNamedTag, "Get CurrResult failed!");
        return 37;
    }
    // Reached only after every check has passed, so a failed reply leaves the caller's value as it
    // was.
    if (pAnswers)
        *pAnswers = XmlDecimal(szNum);
    return 0;
}
