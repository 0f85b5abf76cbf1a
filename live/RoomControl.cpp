// Room-control requests (HTTP 30005-30008) to the live server's host: camera moves,
// the layout in effect, layout switches and stream pushing. Each runs synchronously on
// its caller's thread and waits at most about a second for the web-service client.

#include <cstdio>
#include <string>

#include "base/UrlMask.h"
#include "live/DisplayManager.h"
#include "live/DisplayManagerLog.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "web/ConnWebService.h"
#include "web/WebRequest.h"
#include "web/XmlReader.h"

namespace {

// "http://" + a 15-character address + ":65535" + "/http/basic.action" fits well.
constexpr int kUrlSize = 128;

// What a room-control reply's head check logs when the reply has no root, no MsgHead,
// no ReturnCode, a ReturnCode without content, or a ReturnCode other than 0.
struct HeadLines {
    const char* szNoRoot;
    const char* szNoHead;
    const char* szNoCode;
    const char* szNoContent;
    const char* szNotZero;
};

// The head both room-control replies carry: a root, its MsgHead, and a ReturnCode of 0.
bool HeadSaysDone(const char* szTag, const XmlReply& reply, const HeadLines& lines)
{
    const tinyxml2::XMLElement* pHead = XmlChild(reply.Root(), "MsgHead");
    const tinyxml2::XMLElement* pCode = XmlChild(pHead, "ReturnCode");
    return DmChecksPass(szTag, {
        {!reply.Root(), lines.szNoRoot},
        {!pHead, lines.szNoHead},
        {!pCode, lines.szNoCode},
        {!XmlText(pCode), lines.szNoContent},
        {XmlInt(pCode) != 0, lines.szNotZero},
    });
}

void FormUrl(const char* szHost, char* szUrl, int iSize)
{
    const int nPort = GetSettings().RoomControlPort;
    if (nPort == 80)
        std::snprintf(szUrl, static_cast<size_t>(iSize), "http://%s/http/basic.action", szHost);
    else
        std::snprintf(szUrl, static_cast<size_t>(iSize), "http://%s:%d/http/basic.action", szHost, nPort);
}

std::string PushBody(const std::string& strConf, uint8_t bOn, const std::string& strUrl)
{
    return FormatText("<UrlInfoReq><ConfID>%s</ConfID><bPushStream>%d</bPushStream>"
                      "<UrlInfoResp>%s</UrlInfoResp></UrlInfoReq>",
                      XmlEscape(strConf).c_str(), bOn ? 1 : 0, XmlEscape(strUrl).c_str());
}

} // namespace

void CDisplayManager::FormRoomControlUrl(char* szUrl, int iSize) const
{
    if (!szUrl || iSize <= 0)
        return;
    FormUrl(szServerIP, szUrl, iSize);
}

int CDisplayManager::PostRoomControl(int nMsgCode, const std::string& strBody, std::string& strResp) const
{
    return PostRoomControlTo(szServerIP, nMsgCode, strBody, strBody, strResp);
}

int CDisplayManager::PostRoomControlTo(const std::string& strHost, int nMsgCode, const std::string& strBody,
                                       const std::string& strLogged, std::string& strResp) const
{
    char szUrl[kUrlSize];
    FormUrl(strHost.c_str(), szUrl, sizeof szUrl);
    const int nRet = CConnWebService::ConnWebService(szUrl, FormRoomControlRequest(nMsgCode, strBody), strResp,
                                                     FormRoomControlRequest(nMsgCode, strLogged));
    NoteRoomControlResult(nRet == 0);
    return nRet;
}

int CDisplayManager::FarCtrl(int nTiltType, int nStrmId, int nSpeed)
{
    std::string szResp;
    if (PostRoomControl(30005,
                        FormatText("<TiltCtrlReq><ConfID>%s</ConfID><StrmId>%d</StrmId><TiltType>%d</TiltType>"
                                   "<Speed>%d</Speed><CamAddr>%d</CamAddr></TiltCtrlReq>",
                                   XmlEscape(szConfID).c_str(), nStrmId, nTiltType, nSpeed, 0),
                        szResp) != 0) {
        DM_LOGI("CDisplayManager::FarCtrl", "Exit FarCtrl, Connect Web Error");
        return 0;
    }
    if (!AnalysisFarCtrl(szResp.c_str())) {
        DM_LOGI("CDisplayManager::FarCtrl", "Analysis FarCtrl Msg Error!");
        return 0;
    }
    return 1;
}

int CDisplayManager::AnalysisFarCtrl(const char* szReply)
{
    XmlReply reply(szReply);
    return HeadSaysDone("CDisplayManager::AnalysisFarCtrl", reply,
                        {"AnalysisFarCtrl，Root is NULL", "AnalysisFarCtrl，MsgHead is NULL",
                         "AnalysisFarCtrl，ReturnCode is NULL", "AnalysisFarCtrl，ReturnCode Not Content",
                         "AnalysisFarCtrl，ReturnCode Is Not 0"})
               ? 1
               : 0;
}

int CDisplayManager::GetMergeMode()
{
    std::string szResp;
    if (PostRoomControl(
            30006, FormatText("<GetMtInfoReq><ConfID>%s</ConfID></GetMtInfoReq>", XmlEscape(szConfID).c_str()),
            szResp) != 0) {
        DM_LOGI("CDisplayManager::GetMergeMode", "GetMergeMode, Connnect Web Error");
        return -1;
    }
    int nLayout = -1;
    if (!AnalysisMergeModeResponse(szResp.c_str(), &nLayout)) {
        DM_LOGI("CDisplayManager::GetMergeMode", "GetMergeMode, Get Web Msg Error");
        return -1;
    }
    return nLayout;
}

int CDisplayManager::AnalysisMergeModeResponse(const char* szReply, int* pLayout)
{
    constexpr const char* kTag = "CDisplayManager::AnalysisMergeModeResponse";
    XmlReply reply(szReply);
    if (!HeadSaysDone(kTag, reply,
                      {"Root is NULL!", "MsgHead is NULL!", "ReturnCode is NULL", "ReturnCode Not Content",
                       "ReturnCode Is Not 0"}))
        return 0;
    const tinyxml2::XMLElement* pBody = XmlChild(reply.Root(), "MsgBody");
    const tinyxml2::XMLElement* pResp = XmlChild(pBody, "GetMtInfoResp");
    const tinyxml2::XMLElement* pLayoutNode = XmlChild(pResp, "Layout");
    if (!DmChecksPass(kTag, {
            {!pBody, "Not MsgBody Node"},
            {!pResp, "Not GetMtInfoResp Node"},
            {!pLayoutNode, "Not Layout Node"},
            {!XmlText(pLayoutNode), "Layout Not Content"},
        }))
        return 0;
    if (pLayout)
        *pLayout = XmlInt(pLayoutNode);
    return 1;
}

int CDisplayManager::DirectLayout(int nLayout)
{
    // The reply is not read: a delivered request is a done layout switch.
    std::string szResp;
    if (PostRoomControl(30007,
                        FormatText("<DirectCtrlReq><ConfID>%s</ConfID><Layout>%d</Layout></DirectCtrlReq>",
                                   XmlEscape(szConfID).c_str(), nLayout),
                        szResp) != 0) {
        DM_LOGI("CDisplayManager::DirectLayout", "Exit DirectLayout, Connect Web Error");
        return 0;
    }
    return 1;
}

// Pushing is wanted from the course session's start to its stop, whichever source is
// connected meanwhile: the wish is kept, and each source whose session comes up (by
// hand, or again after a reconnection) gets 30008 on. Off goes where on went. The push
// state is decided and sent under one lock, whichever thread asks (the GUI thread, the
// course session's reconnection, the live session's): an "on" can never reach a host
// after the "off" that should have followed it.
int CDisplayManager::SetPushStreamUrl(uint8_t bOn)
{
    std::lock_guard<std::mutex> guard(m_pushLock);
    m_bPushWanted = bOn != 0;
    const std::string strHost = bOn ? m_strSourceHost : m_strPushHost;
    const std::string strConf = bOn ? m_strSourceConf : m_strPushConf;
    if (strHost.empty()) {
        DM_LOGI("CDisplayManager::SetPushStreamUrl", "SetPushStreamUrl(%d), no data source connected", bOn ? 1 : 0);
        return -1;
    }
    PostPushLocked(strHost, strConf, bOn);
    return -1;
}

void CDisplayManager::StopPushing()
{
    std::lock_guard<std::mutex> guard(m_pushLock);
    if (!m_strPushHost.empty())
        PostPushLocked(m_strPushHost, m_strPushConf, 0);
}

void CDisplayManager::PostPushLocked(const std::string& strHost, const std::string& strConf, uint8_t bOn)
{
    // "%s/%s" of the push-stream base and the lesson's live ID, kept whole: a fixed
    // buffer would cut a long base URL and push the lesson to a wrong address.
    std::string strUrl;
    if (g_StartInfo)
        strUrl = FormatText("%s/%s", g_StartInfo->PushStreamUrl, g_StartInfo->LiveID);
    // Copies: the arguments may be the fields changed here.
    const std::string strTo = strHost;
    const std::string strRoom = strConf;
    if (bOn) {
        m_strPushHost = strTo;
        m_strPushConf = strRoom;
    } else {
        m_strPushHost.clear();
        m_strPushConf.clear();
    }
    std::string strResp;
    if (PostRoomControlTo(strTo, 30008, PushBody(strRoom, bOn, strUrl), PushBody(strRoom, bOn, MaskUrlSecrets(strUrl)),
                          strResp) != 0)
        DM_LOGI("CDisplayManager::SetPushStreamUrl", "SetPushStreamUrl, Connnect Web Error");
}

void CDisplayManager::SourceUp()
{
    std::lock_guard<std::mutex> guard(m_pushLock);
    // A stop under way neither waits for a push request nor leaves pushing on behind it:
    // it set bStop before it takes this lock to switch pushing off.
    if (bStop != 0)
        return;
    m_strSourceHost = szServerIP;
    m_strSourceConf = szConfID;
    if (m_bPushWanted)
        PostPushLocked(m_strSourceHost, m_strSourceConf, 1);
}

void CDisplayManager::SourceDown()
{
    std::lock_guard<std::mutex> guard(m_pushLock);
    m_strSourceHost.clear();
    m_strSourceConf.clear();
}
