// Room-control requests (HTTP 30005-30008) to the live server's host: camera moves,
// the layout in effect, layout switches and stream pushing. Each runs synchronously on
// its caller's thread and waits at most about a second for the web-service client.

#include <cstdio>
#include <string>

#include "base/Log.h"
#include "live/DisplayManager.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "web/ConnWebService.h"
#include "web/WebRequest.h"
#include "web/XmlReader.h"

// These operations belong to the live-session object and log under its source file,
// so a log reader finds them with the rest of DisplayManager's lines.
#define RC_LOGI(tag, ...) log_info("DisplayManager.cpp", tag, __LINE__, __VA_ARGS__)

namespace {

// "http://" + a 15-character address + ":65535" + "/http/basic.action" fits well.
constexpr int kUrlSize = 128;

} // namespace

void CDisplayManager::FormRoomControlUrl(char* szUrl, int iSize) const
{
    if (!szUrl || iSize <= 0)
        return;
    const int nPort = GetSettings().RoomControlPort;
    if (nPort == 80)
        std::snprintf(szUrl, static_cast<size_t>(iSize), "http://%s/http/basic.action", szServerIP);
    else
        std::snprintf(szUrl, static_cast<size_t>(iSize), "http://%s:%d/http/basic.action", szServerIP, nPort);
}

int CDisplayManager::FarCtrl(int nTiltType, int nStrmId, int nSpeed)
{
    const std::string szReq = FormRoomControlRequest(
        30005, FormatText("<TiltCtrlReq><ConfID>%s</ConfID><StrmId>%d</StrmId><TiltType>%d</TiltType>"
                          "<Speed>%d</Speed><CamAddr>%d</CamAddr></TiltCtrlReq>",
                          XmlEscape(szConfID).c_str(), nStrmId, nTiltType, nSpeed, 0));
    char szUrl[kUrlSize];
    FormRoomControlUrl(szUrl, sizeof szUrl);

    std::string szResp;
    if (CConnWebService::ConnWebService(szUrl, szReq, szResp) != 0) {
        RC_LOGI("CDisplayManager::FarCtrl", "Exit FarCtrl, Connect Web Error");
        return 0;
    }
    if (!AnalysisFarCtrl(szResp.c_str())) {
        RC_LOGI("CDisplayManager::FarCtrl", "Analysis FarCtrl Msg Error!");
        return 0;
    }
    return 1;
}

int CDisplayManager::AnalysisFarCtrl(const char* szReply)
{
    constexpr const char* kTag = "CDisplayManager::AnalysisFarCtrl";
    XmlReply reply(szReply);
    if (!reply.Root()) {
        RC_LOGI(kTag, "AnalysisFarCtrl，Root is NULL");
        return 0;
    }
    const tinyxml2::XMLElement* pHead = XmlChild(reply.Root(), "MsgHead");
    if (!pHead) {
        RC_LOGI(kTag, "AnalysisFarCtrl，MsgHead is NULL");
        return 0;
    }
    const tinyxml2::XMLElement* pCode = XmlChild(pHead, "ReturnCode");
    if (!pCode) {
        RC_LOGI(kTag, "AnalysisFarCtrl，ReturnCode is NULL");
        return 0;
    }
    if (!XmlText(pCode)) {
        RC_LOGI(kTag, "AnalysisFarCtrl，ReturnCode Not Content");
        return 0;
    }
    if (XmlInt(pCode) != 0) {
        RC_LOGI(kTag, "AnalysisFarCtrl，ReturnCode Is Not 0");
        return 0;
    }
    return 1;
}

int CDisplayManager::GetMergeMode()
{
    const std::string szReq = FormRoomControlRequest(
        30006, FormatText("<GetMtInfoReq><ConfID>%s</ConfID></GetMtInfoReq>", XmlEscape(szConfID).c_str()));
    char szUrl[kUrlSize];
    FormRoomControlUrl(szUrl, sizeof szUrl);

    std::string szResp;
    if (CConnWebService::ConnWebService(szUrl, szReq, szResp) != 0) {
        RC_LOGI("CDisplayManager::GetMergeMode", "GetMergeMode, Connnect Web Error");
        return -1;
    }
    int nLayout = -1;
    if (!AnalysisMergeModeResponse(szResp.c_str(), &nLayout)) {
        RC_LOGI("CDisplayManager::GetMergeMode", "GetMergeMode, Get Web Msg Error");
        return -1;
    }
    return nLayout;
}

int CDisplayManager::AnalysisMergeModeResponse(const char* szReply, int* pLayout)
{
    constexpr const char* kTag = "CDisplayManager::AnalysisMergeModeResponse";
    XmlReply reply(szReply);
    const tinyxml2::XMLElement* pRoot = reply.Root();
    if (!pRoot) {
        RC_LOGI(kTag, "Root is NULL!");
        return 0;
    }
    const tinyxml2::XMLElement* pHead = XmlChild(pRoot, "MsgHead");
    if (!pHead) {
        RC_LOGI(kTag, "MsgHead is NULL!");
        return 0;
    }
    const tinyxml2::XMLElement* pCode = XmlChild(pHead, "ReturnCode");
    if (!pCode) {
        RC_LOGI(kTag, "ReturnCode is NULL");
        return 0;
    }
    if (!XmlText(pCode)) {
        RC_LOGI(kTag, "ReturnCode Not Content");
        return 0;
    }
    if (XmlInt(pCode) != 0) {
        RC_LOGI(kTag, "ReturnCode Is Not 0");
        return 0;
    }
    const tinyxml2::XMLElement* pBody = XmlChild(pRoot, "MsgBody");
    if (!pBody) {
        RC_LOGI(kTag, "Not MsgBody Node");
        return 0;
    }
    const tinyxml2::XMLElement* pResp = XmlChild(pBody, "GetMtInfoResp");
    if (!pResp) {
        RC_LOGI(kTag, "Not GetMtInfoResp Node");
        return 0;
    }
    const tinyxml2::XMLElement* pLayoutNode = XmlChild(pResp, "Layout");
    if (!pLayoutNode) {
        RC_LOGI(kTag, "Not Layout Node");
        return 0;
    }
    if (!XmlText(pLayoutNode)) {
        RC_LOGI(kTag, "Layout Not Content");
        return 0;
    }
    if (pLayout)
        *pLayout = XmlInt(pLayoutNode);
    return 1;
}

int CDisplayManager::DirectLayout(int nLayout)
{
    const std::string szReq = FormRoomControlRequest(
        30007, FormatText("<DirectCtrlReq><ConfID>%s</ConfID><Layout>%d</Layout></DirectCtrlReq>",
                          XmlEscape(szConfID).c_str(), nLayout));
    char szUrl[kUrlSize];
    FormRoomControlUrl(szUrl, sizeof szUrl);

    // The reply is not read: a delivered request is a done layout switch.
    std::string szResp;
    if (CConnWebService::ConnWebService(szUrl, szReq, szResp) != 0) {
        RC_LOGI("CDisplayManager::DirectLayout", "Exit DirectLayout, Connect Web Error");
        return 0;
    }
    return 1;
}

int CDisplayManager::SetPushStreamUrl(uint8_t bOn)
{
    // "%s/%s" of the push-stream base and the lesson's live ID, kept whole: a fixed
    // buffer would cut a long base URL and push the lesson to a wrong address.
    std::string szPushUrl;
    if (g_StartInfo)
        szPushUrl = FormatText("%s/%s", g_StartInfo->PushStreamUrl, g_StartInfo->LiveID);

    const std::string szReq = FormRoomControlRequest(
        30008, FormatText("<UrlInfoReq><ConfID>%s</ConfID><bPushStream>%d</bPushStream>"
                          "<UrlInfoResp>%s</UrlInfoResp></UrlInfoReq>",
                          XmlEscape(szConfID).c_str(), bOn ? 1 : 0, XmlEscape(szPushUrl).c_str()));
    char szUrl[kUrlSize];
    FormRoomControlUrl(szUrl, sizeof szUrl);

    std::string szResp;
    if (CConnWebService::ConnWebService(szUrl, szReq, szResp) != 0)
        RC_LOGI("CDisplayManager::SetPushStreamUrl", "SetPushStreamUrl, Connnect Web Error");
    return -1;
}
