// Forming and reading the homework page's 20002, 20003 and 20004 messages.

#include "ui/HomeWorkReply.h"

#include "base/Log.h"
#include "base/TextConvert.h"
#include "ui/UserListReply.h"
#include "web/CourseReply.h"
#include "web/WebRequest.h"
#include "web/XmlReader.h"

namespace {

constexpr char kListTag[] = "CWndHomeWork::GetHomeWorkList";
constexpr char kInfoTag[] = "CWndHomeWork::GetHomeWorkInfoProc";
constexpr char kResultTag[] = "CWndHomeWork::GetHomeWorkResultProc";

// The three answers share one text for a ResultCode of 0.
constexpr char kResultZeroText[] = "Get homework detail info,resp return failed!";

// A null ID becomes empty text here, so the request still carries its element, with nothing in it.
const char* OrEmpty(const char* sz)
{
    return sz ? sz : "";
}

// The body of a checked answer, or null after logging the failed check under tag.
const tinyxml2::XMLElement* CheckedBody(const XmlReply& reply, const char* tag, int* pResult)
{
    // Stays null unless CheckCourseReply fills it in. The parsers take a null body as the sign of
    // failure and return *pResult, so both outputs have to be read together.
    const tinyxml2::XMLElement* pBody = nullptr;
    const CourseReplyCheck check = CheckCourseReply(reply, &pBody);
    *pResult = CourseReplyResult(check);
    if (check == CourseReplyCheck::ResultZero)
        LOGE(tag, "%s", kResultZeroText);
    else if (check != CourseReplyCheck::Ok)
        LOGE(tag, "%s", CourseReplyLogText(check));
    return pBody;
}

// UTF-8 text as UTF-16; none when it cannot be converted.
std::optional<std::u16string> Wide(const char* szUtf8)
{
    // The converted array is owned here at once, so it is freed on both ways out.
    std::unique_ptr<char16_t[]> p(Utf8ToWide(szUtf8));
    if (!p)
        return std::nullopt;
    // The copy ends at the first terminator.
    return std::u16string(p.get());
}

} // namespace

std::string FormHomeWorkListRequest(const char* szLiveId, const char* szMasterId)
{
    return FormCourseRequest(20002, XmlTag("LiveID", OrEmpty(szLiveId)) + XmlTag("MasterID", OrEmpty(szMasterId)));
}

std::string FormHomeWorkInfoRequest(const char* szHomeWorkId)
{
    return FormCourseRequest(20004, XmlTag("HomeWorkID", OrEmpty(szHomeWorkId)));
}

std::string FormHomeWorkResultRequest(const char* szLiveId, const char* szHomeWorkId)
{
    return FormCourseRequest(20003, XmlTag("LiveID", OrEmpty(szLiveId)) + XmlTag("HomeWorkID", OrEmpty(szHomeWorkId)));
}

// A failed check leaves *pItems as it was. On success the new records go behind those already in
// it, so a caller that reads a list anew has to empty the vector first.
int ParseHomeWorkList(const char* szResp, std::vector<std::unique_ptr<HomeWorkItem>>* pItems)
{
    // The elements and texts read below belong to the parsed document, so reply has to stay in
    // scope until the last of them has been copied.
    XmlReply reply(szResp);
    int ret = 0;
    const tinyxml2::XMLElement* pBody = CheckedBody(reply, kListTag, &ret);
    if (!pBody)
        return ret;
    for (const tinyxml2::XMLElement* pWork = XmlChild(pBody, "HomeWork"); pWork; pWork = XmlNext(pWork, "HomeWork")) {
        auto pItem = std::make_unique<HomeWorkItem>();
        // A Name that cannot be converted gives an empty text. The record is listed all the same
        // and keeps its place.
        if (const char* szName = XmlText(XmlChild(pWork, "Name")))
            pItem->szText = Wide(szName).value_or(std::u16string());
        if (const char* szId = XmlText(XmlChild(pWork, "ID")))
            CopyUtf8Cut(pItem->szHomeWorkId, sizeof(pItem->szHomeWorkId), szId);
        // The cast keeps the low 8 bits: a Type of 257 is stored as 1.
        if (const char* szType = XmlText(XmlChild(pWork, "Type")))
            pItem->nType = static_cast<uint8_t>(XmlDecimal(szType));
        // With a null pItems the answer is still walked and the same code returned; each record is
        // freed at the end of its round.
        if (pItems)
            pItems->push_back(std::move(pItem));
    }
    return 0;
}

int ParseHomeWorkInfo(const char* szResp, HomeWorkDetail* pDetail)
{
    XmlReply reply(szResp);
    int ret = 0;
    const tinyxml2::XMLElement* pBody = CheckedBody(reply, kInfoTag, &ret);
    if (!pBody)
        return ret;
    // Filled apart from *pDetail and moved over at the end, so the caller's detail is replaced as
    // a whole or, after a failed check, not touched.
    HomeWorkDetail detail;
    if (const char* szTopic = XmlText(XmlChild(pBody, "Topic"))) {
        // A Topic that cannot be converted counts as absent: bHasTopic stays false.
        if (std::optional<std::u16string> topic = Wide(szTopic)) {
            detail.bHasTopic = true;
            detail.szTopic = std::move(*topic);
        }
    }
    if (const char* szType = XmlText(XmlChild(pBody, "Type"))) {
        // Set for a Type with text, whatever its number, so a type of 0 that was sent differs from
        // one that was not.
        detail.bHasType = true;
        detail.nType = static_cast<uint8_t>(XmlDecimal(szType));
    }
    // Every Item is kept, however many there are: the options live in a vector, never in
    // an array sized by an 8-bit count.
    for (const tinyxml2::XMLElement* pOpt = XmlChild(pBody, "Item"); pOpt; pOpt = XmlNext(pOpt, "Item")) {
        HomeWorkOption option;
        option.bKey = static_cast<uint8_t>(XmlAttrInt(pOpt, "IsKey"));
        // The text stays none when the Item has none and also when it cannot be converted. The
        // option is added in both cases, so its index remains the Item's place in the document.
        if (const char* szText = XmlText(pOpt))
            option.szText = Wide(szText);
        detail.options.push_back(std::move(option));
    }
    if (pDetail)
        *pDetail = std::move(detail);
    return 0;
}

int ParseHomeWorkResult(const char* szResp, int* pRight, int* pWrong)
{
    XmlReply reply(szResp);
    int ret = 0;
    const tinyxml2::XMLElement* pBody = CheckedBody(reply, kResultTag, &ret);
    if (!pBody)
        return ret;
    // Both texts are looked up before either output is written. An answer with CurrResult but
    // without WrongResult returns 37 and leaves *pRight unchanged too.
    const char* szRight = XmlText(XmlChild(pBody, "CurrResult"));
    if (!szRight) {
        LOGE(kResultTag, "Get CurrResult failed!");
        return 37;
    }
    const char* szWrong = XmlText(XmlChild(pBody, "WrongResult"));
    if (!szWrong) {
        LOGE(kResultTag, "Get WrongResult failed!");
        return 37;
    }
    if (pRight)
        *pRight = XmlDecimal(szRight);
    if (pWrong)
        *pWrong = XmlDecimal(szWrong);
    return 0;
}
