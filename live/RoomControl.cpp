// Room-control requests (HTTP 30005-30008) to the live server's host: camera moves,
// the layout in effect, layout switches and stream pushing. The plain operations run
// synchronously on their caller's thread and wait at most about a second; the queued
// ones run on the room-control worker with the workers' time-outs and their repeats.

#include <atomic>
#include <cstdio>
#include <memory>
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

// The worker's requests: long enough to survive a lost SYN, cut short by the lesson's end.
WebTimeouts WorkerTimeouts(const std::atomic<bool>& bAbort)
{
    return {kWorkerTimeouts.nConnectS, kWorkerTimeouts.nTotalS, &bAbort};
}

} // namespace

void CDisplayManager::FormRoomControlUrl(char* szUrl, int iSize) const
{
    if (!szUrl || iSize <= 0)
        return;
    FormUrl(szServerIP, szUrl, iSize);
}

CDisplayManager::RoomTarget CDisplayManager::CurrentRoom() const
{
    return {szServerIP, szConfID};
}

int CDisplayManager::PostRoomControlTo(const std::string& strHost, int nMsgCode, const std::string& strBody,
                                       const std::string& strLogged, std::string& strResp,
                                       const WebTimeouts& timeouts) const
{
    char szUrl[kUrlSize];
    FormUrl(strHost.c_str(), szUrl, sizeof szUrl);
    const int nRet = CConnWebService::ConnWebService(szUrl, FormRoomControlRequest(nMsgCode, strBody), strResp,
                                                     FormRoomControlRequest(nMsgCode, strLogged), timeouts);
    NoteRoomControlResult(nRet == 0);
    return nRet;
}

int CDisplayManager::FarCtrl(int nTiltType, int nStrmId, int nSpeed)
{
    return FarCtrlAt(CurrentRoom(), nTiltType, nStrmId, nSpeed, kGuiTimeouts);
}

int CDisplayManager::FarCtrlAt(const RoomTarget& room, int nTiltType, int nStrmId, int nSpeed,
                               const WebTimeouts& timeouts)
{
    std::string szResp;
    const std::string strBody =
        FormatText("<TiltCtrlReq><ConfID>%s</ConfID><StrmId>%d</StrmId><TiltType>%d</TiltType>"
                   "<Speed>%d</Speed><CamAddr>%d</CamAddr></TiltCtrlReq>",
                   XmlEscape(room.strConf).c_str(), nStrmId, nTiltType, nSpeed, 0);
    if (PostRoomControlTo(room.strHost, 30005, strBody, strBody, szResp, timeouts) != 0) {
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
    return GetMergeModeAt(CurrentRoom(), kGuiTimeouts);
}

int CDisplayManager::GetMergeModeAt(const RoomTarget& room, const WebTimeouts& timeouts)
{
    std::string szResp;
    const std::string strBody =
        FormatText("<GetMtInfoReq><ConfID>%s</ConfID></GetMtInfoReq>", XmlEscape(room.strConf).c_str());
    if (PostRoomControlTo(room.strHost, 30006, strBody, strBody, szResp, timeouts) != 0) {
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
    return DirectLayoutAt(CurrentRoom(), nLayout, kGuiTimeouts);
}

int CDisplayManager::DirectLayoutAt(const RoomTarget& room, int nLayout, const WebTimeouts& timeouts)
{
    // The reply is not read: a delivered request is a done layout switch.
    std::string szResp;
    const std::string strBody = FormatText("<DirectCtrlReq><ConfID>%s</ConfID><Layout>%d</Layout></DirectCtrlReq>",
                                           XmlEscape(room.strConf).c_str(), nLayout);
    if (PostRoomControlTo(room.strHost, 30007, strBody, strBody, szResp, timeouts) != 0) {
        DM_LOGI("CDisplayManager::DirectLayout", "Exit DirectLayout, Connect Web Error");
        return 0;
    }
    return 1;
}

// Pushing is wanted from the course session's start to its stop, whichever source is
// connected meanwhile: the wish is kept, and each source whose session comes up (by
// hand, or again after a reconnection) gets 30008 on. Off goes where on went. The push
// state is decided under one lock, whichever thread asks (the GUI thread, the course
// session's reconnection, the live session's), and the worker sends an "on" under it
// too: an "on" can never reach a host after the "off" that should have followed it.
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
    const std::string strKind = "30008 " + strTo;
    auto post = [this, strTo, strBody = PushBody(strRoom, bOn, strUrl),
                 strLogged = PushBody(strRoom, bOn, MaskUrlSecrets(strUrl))](const WebTimeouts& timeouts) {
        std::string strResp;
        if (PostRoomControlTo(strTo, 30008, strBody, strLogged, strResp, timeouts) == 0)
            return true;
        DM_LOGI("CDisplayManager::SetPushStreamUrl", "SetPushStreamUrl, Connnect Web Error");
        return false;
    };
    if (bOn) {
        // Pushing on is a state the room must reach: repeated until it is, as long as
        // this host is still where it is wanted. An "off" decided meanwhile has cleared
        // the host (nothing more is sent), or waits for this attempt and then follows it.
        m_roomQueue.Submit(strKind, true, [this, post, strTo, strRoom] {
            std::lock_guard<std::mutex> guard(m_pushLock);
            if (m_strPushHost != strTo || m_strPushConf != strRoom)
                return true;
            return post(WorkerTimeouts(m_bRoomControlAbort));
        });
        return;
    }
    // Off is sent at once (the session ends, or the lesson): a waiting "on" is dropped.
    m_roomQueue.Cancel(strKind);
    post(kGuiTimeouts);
}

// ---- the room-control worker -------------------------------------------------------------

void CDisplayManager::QueueFarCtrl(int nTiltType, int nStrmId, int nSpeed, bool bRepeat, RoomReporter report)
{
    m_roomQueue.Submit(
        "30005", bRepeat,
        [this, room = CurrentRoom(), nTiltType, nStrmId, nSpeed] {
            return FarCtrlAt(room, nTiltType, nStrmId, nSpeed, WorkerTimeouts(m_bRoomControlAbort)) == 1;
        },
        std::move(report));
}

void CDisplayManager::QueueGetMergeMode(std::function<void(const CRoomControlQueue::Report&, int nLayout)> report)
{
    // Written by the attempt and read by the report, both on the worker.
    auto pLayout = std::make_shared<int>(-1);
    m_roomQueue.Submit(
        "30006", true,
        [this, room = CurrentRoom(), pLayout] {
            *pLayout = GetMergeModeAt(room, WorkerTimeouts(m_bRoomControlAbort));
            return *pLayout != -1;
        },
        [pLayout, report = std::move(report)](const CRoomControlQueue::Report& r) {
            if (report)
                report(r, r.outcome == CRoomControlQueue::Outcome::Done ? *pLayout : -1);
        });
}

void CDisplayManager::QueueDirectLayout(int nLayout, RoomReporter report)
{
    m_roomQueue.Submit(
        "30007", true,
        [this, room = CurrentRoom(), nLayout] {
            return DirectLayoutAt(room, nLayout, WorkerTimeouts(m_bRoomControlAbort)) == 1;
        },
        std::move(report));
}

void CDisplayManager::StopRoomControl()
{
    m_bRoomControlAbort = true;
    m_roomQueue.Stop();
    m_bRoomControlAbort = false;
    m_roomQueue.Restart();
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
