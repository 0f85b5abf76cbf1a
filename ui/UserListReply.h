#pragma once
// The member list page's two course web-service messages, without widgets: 20001 (the
// names and identities of user IDs) and 20005 (the answers to a roll call). The parsers
// take the reply as a plain text, so that they can be fed from anywhere (tests, fuzzing).

#include <cstdint>
#include <string>
#include <vector>

// One member as the 20001 answer describes it.
struct UserItem {
    uint8_t nIdentity = 2; // 1 master (teacher), 2 student
    uint8_t bTalk = 1;     // 1 may speak, 0 muted
    char szUserId[33] = {};   // terminated, at most 32 bytes
    char szUserName[64] = {}; // as received, terminated, at most 63 bytes
    bool bHasName = false;    // the answer carried a UserName with text
};

// The 20001 requests for the IDs, in order. Each request holds as many IDs as fit in
// 1023 characters, the most the service has ever been sent at once, so that a student
// list of any length is queried in full. IDs are escaped. No IDs give no request.
std::vector<std::string> FormUserInfoRequests(const std::vector<std::string>& ids);

// The 20005 request for one roll call; the IDs are escaped.
std::string FormNamedResultRequest(const char* szLiveId, const char* szMasterId, int nNamedId);

// Reads a 20001 answer: every User of MsgBody in document order, with the defaults
// above for what it lacks. A User without a UserID text is skipped; an ID or name that
// does not fit its field is cut at a UTF-8 character boundary (the answer is UTF-8).
// 0, or 35 without a root ("Get root node failed!"), 37 without MsgBody ("Get body node
// failed!"), each logged at ERROR under CWndUserList::GetUserInfo. MsgHead is not read.
int ParseUserInfoReply(const char* szResp, std::vector<UserItem>* pUsers);

// Reads a 20005 answer: root, MsgHead, ResultCode with text (35), ResultCode nonzero
// (71), MsgBody and ResponseNum with text (37), each failure logged at ERROR under
// CWndUserList::GetNamedResult. On 0, *pAnswers is the ResponseNum value.
int ParseNamedResultReply(const char* szResp, int* pAnswers);

// Copies text into dst of size bytes, terminated, cut so that no UTF-8 sequence is split.
void CopyUtf8Cut(char* dst, size_t size, const char* text);
