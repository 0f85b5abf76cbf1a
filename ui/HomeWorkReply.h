#pragma once
// The homework page's records and its three course web-service messages, without
// widgets: 20002 (the lesson's questions), 20004 (a question's topic, type and options)
// and 20003 (how many answered right and wrong). The parsers take the reply as a plain
// text, so that they can be fed from anywhere (tests, fuzzing).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTreeWidgetItem;

// One option of a question, from an Item of the 20004 answer.
struct HomeWorkOption {
    std::optional<std::u16string> szText; // none when the Item has no text
    uint8_t bKey = 0;                     // 1 when the Item is a correct answer (IsKey)
};

// One question of the lesson. The page owns it; the question's tree item and its detail
// lines carry it as item data. The homework ID is fixed once the record is listed and
// read by both threads; the atomics are the fields the inquiry thread and the GUI thread
// share; everything else belongs to the GUI thread once the record is listed.
struct HomeWorkItem {
    QTreeWidgetItem* pTreeItem = nullptr;   // the question's top-level item
    std::atomic<int> nMembersAtAssign{0};   // the students (teacher excluded) when it was assigned
    std::atomic<bool> bDetailFetched{false}; // set by the inquiry thread on a good 20004
    std::atomic<bool> bAssigned{false};     // set by the GUI thread
    uint8_t nType = 0;                      // 1..4, see HomeWorkTypeName
    std::atomic<bool> bResultFetched{false}; // set by the inquiry thread on a good 20003
    char szHomeWorkId[33] = {};             // terminated, at most 32 bytes
    std::u16string szText;                  // Name from the list, then Topic from the details
    std::u16string szResult;                // the statistics line
    std::vector<HomeWorkOption> options;    // one per Item of the details
};

// What a good 20004 answer says about a question.
struct HomeWorkDetail {
    bool bHasTopic = false;
    std::u16string szTopic;
    bool bHasType = false;
    uint8_t nType = 0;
    std::vector<HomeWorkOption> options; // every Item, in document order
};

// The requests; every value is escaped.
std::string FormHomeWorkListRequest(const char* szLiveId, const char* szMasterId);
std::string FormHomeWorkInfoRequest(const char* szHomeWorkId);
std::string FormHomeWorkResultRequest(const char* szLiveId, const char* szHomeWorkId);

// Reads a 20002 answer: one record per HomeWork of MsgBody in document order, with Name
// (UTF-8) as its text, ID as its homework ID (cut to 32 bytes at a UTF-8 character
// boundary) and Type kept in 8 bits; what a HomeWork lacks keeps its default. 0, or 35
// (no root, MsgHead or ResultCode text), 71 (ResultCode 0), 37 (no MsgBody), each logged
// at ERROR under CWndHomeWork::GetHomeWorkList. Records are appended to *pItems.
int ParseHomeWorkList(const char* szResp, std::vector<std::unique_ptr<HomeWorkItem>>* pItems);

// Reads a 20004 answer: Topic, Type (8 bits) and every Item with its IsKey attribute
// (8 bits; absent is 0). 0, 35, 71 or 37 as above, logged under
// CWndHomeWork::GetHomeWorkInfoProc.
int ParseHomeWorkInfo(const char* szResp, HomeWorkDetail* pDetail);

// Reads a 20003 answer: CurrResult and WrongResult with text (37 without either). 0, 35,
// 71 or 37, logged under CWndHomeWork::GetHomeWorkResultProc.
int ParseHomeWorkResult(const char* szResp, int* pRight, int* pWrong);
