// Live-server control messages: the 8-byte framing, the five requests, the reply
// checks and the UDP registration datagram.
//
// Framing, both directions:
//   offset 0  uint32 LE  length of the XML text
//   offset 4  uint32 LE  length of a binary attachment (0 in what we send)
//   offset 8  the XML text, no terminating zero

#include "live/DisplayManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

#include "base/TextValues.h"
#include "live/DisplayManagerLog.h"
#include "platform/Settings.h"
#include "web/XmlReader.h"

namespace {

// Whatever a reply announces beyond this is taken for a broken stream, not skipped.
constexpr uint32_t kMaxDiscard = 1024 * 1024;

const char kLoginFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>%d</MsgCode></MsgHead><MsgBody>"
    "<LoginReq><UserName>%s</UserName><Password>%s</Password></LoginReq></MsgBody></ReqMsg>";
const char kHeartFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>%d</MsgCode><SessionId>%s</SessionId>"
    "</MsgHead><MsgBody></MsgBody></ReqMsg>";
// The message code is part of the text from here on, so the first argument is the session id and
// not the code as in the two patterns above.
const char kMediaParamFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">34102</MsgCode>"
    "<SessionId type= \"string\">%s</SessionId></MsgHead><MsgBody><GetMediaParamReq><ConfID>%s</ConfID>"
    "<UniType>%d</UniType></GetMediaParamReq></MsgBody></ReqMsg>";
const char kUdpPortFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">34103</MsgCode>"
    "<SessionId type= \"string\">%s</SessionId></MsgHead><MsgBody><GetUDPPortReq><ConfID>%s</ConfID>"
    "<UniType>%d</UniType><RecvPortInfoArray>%s</RecvPortInfoArray></GetUDPPortReq></MsgBody></ReqMsg>";
const char kStartPlayFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">34104</MsgCode>"
    "<SessionId type= \"string\">%s</SessionId></MsgHead><MsgBody><StartPlayReq><ConfID>%s</ConfID>"
    "<UniType>%d</UniType><Action>%d</Action></StartPlayReq></MsgBody></ReqMsg>";
// The result goes into RecvPortInfoArray as ready-made markup, so it must not be passed through
// XmlEscape like the ids beside it.
const char kPortInfoFormat[] =
    "<RecvPortInfo><StrmId>%d</StrmId><RcvAddress>%s</RcvAddress><AudRcvAddress>%s</AudRcvAddress>"
    "</RecvPortInfo>";

// Writing byte by byte keeps the wire order independent of the host's byte order and of the
// alignment of p: 300 (0x12C) goes out as 2C 01 00 00.
void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLe32(const uint8_t* p)
{
    // A uint8_t is promoted to int before a shift. Only the top byte can reach the sign bit, so it
    // is cast to unsigned first.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The text of an element a reply may leave out; null after logging which of the two
// lines applies.
const char* OptionalText(const char* szTag, const tinyxml2::XMLElement* element, const char* szNoNode,
                         const char* szNoContent)
{
    // XmlText is called before the null test, so it is also handed a null element. A missing
    // element has no text either, which is why the tests below ask about the element first.
    const char* szText = XmlText(element);
    if (!element)
        DM_LOGI(szTag, "%s", szNoNode);
    else if (!szText)
        DM_LOGI(szTag, "%s", szNoContent);
    return szText;
}

} // namespace

// Only 34104 uses nAction. The session id, conference id and login values are escaped because a
// character such as & or < would break the markup. A code outside the five gives an empty string.
std::string CDisplayManager::FormRequest(int nMsgCode, int nAction) const
{
    const std::string strSession = XmlEscape(SessionId());
    const std::string strConf = XmlEscape(szConfID);
    switch (nMsgCode) {
    case 34100: {
        const Settings& settings = GetSettings();
        return FormatText(kLoginFormat, 34100, XmlEscape(settings.LiveUserName).c_str(),
                          XmlEscape(settings.LivePassword).c_str());
    }
    case 34101:
        return FormatText(kHeartFormat, 34101, strSession.c_str());
    case 34102:
        return FormatText(kMediaParamFormat, strSession.c_str(), strConf.c_str(), nUniType);
    // This request and 34104 send a fixed UniType of 4, while 34102 sends nUniType, the value its
    // reply is compared with.
    case 34103:
        return FormatText(kUdpPortFormat, strSession.c_str(), strConf.c_str(), 4, FormPortList().c_str());
    case 34104:
        return FormatText(kStartPlayFormat, strSession.c_str(), strConf.c_str(), 4, nAction);
    default:
        return std::string();
    }
}

std::string CDisplayManager::FormPortList() const
{
    // AnalysisConfParamResp leaves -1 here until it has accepted a reply; the request then goes
    // out with an empty port array.
    if (nStrmId == -1)
        return std::string();
    const std::string strVideo = FormatText("%s:%d", szLocalIP, nMediaPort[1]);
    // Index 0 is audio and index 1 is video, in the same order as nSndPort. Only a sample rate of
    // exactly 0 leaves the audio address empty.
    const std::string strAudio = nAudSmpRate == 0 ? std::string() : FormatText("%s:%d", szLocalIP, nMediaPort[0]);
    return FormatText(kPortInfoFormat, nStrmId, strVideo.c_str(), strAudio.c_str());
}

int CDisplayManager::SendMsg(const std::string& strText)
{
    // Header and text are put in one buffer so that they leave in a single call under the lock.
    // The length in the header counts the text alone: 300 bytes of text make a 308-byte message.
    std::vector<char> msg(8 + strText.size());
    PutLe32(reinterpret_cast<uint8_t*>(msg.data()), static_cast<uint32_t>(strText.size()));
    PutLe32(reinterpret_cast<uint8_t*>(msg.data()) + 4, 0);
    memcpy(msg.data() + 8, strText.data(), strText.size());
    // The heartbeat and the GUI thread's requests share the stream.
    std::lock_guard<std::mutex> guard(m_sendLock);
    int nSent = 0;
    stSocketWait(sockCtrl, msg.data(), static_cast<int>(msg.size()), &nSent, 0);
    return 1;
}

int CDisplayManager::RecvMsg(char* pBuf)
{
    // Dropped and Broken both become 0 here. A caller that must know whether the stream can still
    // be read has to use RecvMsgChecked.
    return RecvMsgChecked(pBuf) == RecvResult::Ok ? 1 : 0;
}

bool CDisplayManager::DiscardBytes(uint32_t nBytes)
{
    char scratch[4096];
    while (nBytes > 0) {
        int nWant = static_cast<int>(nBytes < sizeof(scratch) ? nBytes : sizeof(scratch));
        int nGot = 0;
        if (stSocketRead(sockCtrl, scratch, nWant, &nGot) != ST_OK)
            return false;
        // A read may deliver less than was asked for, so the count goes down by what arrived. With
        // full reads, 10000 bytes take 4096, 4096 and 1808. The total must be exact, or the next
        // header would be read from the wrong place.
        nBytes -= static_cast<uint32_t>(nGot);
    }
    return true;
}

// Takes one message off the stream. Ok leaves its text in pBuf, Dropped means the message was too
// long but was consumed whole, so the next one can be read, and Broken means the position in the
// stream can no longer be relied on. No terminating zero is written, so pBuf must have
// kRecvBufSize bytes, zeroed by the caller.
CDisplayManager::RecvResult CDisplayManager::RecvMsgChecked(char* pBuf)
{
    const char* tag = "CDisplayManager::RecvMsg";
    if (bConnect == 0) {
        DM_LOGI(tag, "RecvMsg Error, bConnect is False");
        return RecvResult::Broken;
    }
    uint8_t header[8] = {};
    int nGot = 0;
    SOCKET s = sockCtrl;
    if (s == INVALID_SOCKET || stSocketReadFull(s, reinterpret_cast<char*>(header), 8, &nGot) != ST_OK) {
        DM_LOGW(tag, "Recv msg header failed,errno = %d", errno);
        return RecvResult::Broken;
    }
    const uint32_t nTextLen = GetLe32(header);
    const uint32_t nAttachLen = GetLe32(header + 4);
    // Each length is limited separately before they are added below. The sum then stays within 2
    // MiB and cannot wrap around in 32 bits.
    if (nTextLen > kMaxDiscard || nAttachLen > kMaxDiscard) {
        DM_LOGW(tag, "Recv msg header announces %u + %u bytes, link dropped", nTextLen, nAttachLen);
        return RecvResult::Broken;
    }
    // The text must leave room for the caller's zero fill that terminates it.
    if (nTextLen >= static_cast<uint32_t>(kRecvBufSize)) {
        DM_LOGW(tag, "Recv msg too long: %u bytes, dropped", nTextLen);
        if (!DiscardBytes(nTextLen + nAttachLen)) {
            DM_LOGW(tag, "Recv msg data failed,errno = %d", errno);
            return RecvResult::Broken;
        }
        return RecvResult::Dropped;
    }
    // A text length of 0 skips the read, and the zeroed buffer then reads as an empty string.
    if (nTextLen > 0 && stSocketReadFull(s, pBuf, static_cast<int>(nTextLen), &nGot) != ST_OK) {
        DM_LOGW(tag, "Recv msg data failed,errno = %d", errno);
        return RecvResult::Broken;
    }
    // No message of this protocol uses an attachment: skip it so the next header is
    // read where it starts.
    if (nAttachLen > 0 && !DiscardBytes(nAttachLen)) {
        DM_LOGW(tag, "Recv msg attachment failed,errno = %d", errno);
        return RecvResult::Broken;
    }
    return RecvResult::Ok;
}

void CDisplayManager::SetSessionId(const char* szText)
{
    size_t n = strlen(szText);
    // An id that fills the buffer is refused too, since the terminating zero needs the last byte.
    // The previous id stays in use.
    if (n >= sizeof(szSessionId)) {
        DM_LOGW("CDisplayManager::ParseMsgHead", "SessionId of %zu characters ignored", n);
        return;
    }
    std::lock_guard<std::mutex> guard(m_sessionLock);
    memcpy(szSessionId, szText, n + 1);
}

// Returns MsgBody, or null if it or one of the three head elements is missing. Callers preset both
// codes to 0: a missing MsgCode then fails their comparison, but a missing ReturnCode looks like
// success and shows only in the null body. The returned element belongs to the parsed document, so
// reply must outlive its use.
const tinyxml2::XMLElement* CDisplayManager::ParseMsgHead(const XmlReply& reply, int* pMsgCode, int* pReturnCode)
{
    const tinyxml2::XMLElement* root = reply.Root();
    const tinyxml2::XMLElement* head = XmlChild(root, "MsgHead");
    const tinyxml2::XMLElement* code = XmlChild(head, "MsgCode");
    if (!code)
        return nullptr;
    *pMsgCode = XmlInt(code);
    const tinyxml2::XMLElement* result = XmlChild(head, "ReturnCode");
    if (!result)
        return nullptr;
    *pReturnCode = XmlInt(result);
    const tinyxml2::XMLElement* session = XmlChild(head, "SessionId");
    if (!session)
        return nullptr;
    const char* szText = XmlText(session);
    // An empty SessionId element keeps the current id and does not stop the parse. A new id is
    // stored before any caller looks at the return code, so a refused request can change it as
    // well.
    if (szText && *szText)
        SetSessionId(szText);
    return XmlChild(root, "MsgBody");
}

// Runs one request and reply: the next message on the stream is taken as the answer and handed to
// pCheck, which decides the result and stores what the reply brings. If the receive fails, pCheck
// is not called and the fields it would reset keep their values.
int CDisplayManager::RequestStep(int nMsgCode, int nAction, int (CDisplayManager::*pCheck)(const char*),
                                 const char* szTag, const std::string& strSuccess)
{
    SendMsg(FormRequest(nMsgCode, nAction));
    // The zero fill is what terminates the text, as RecvMsgChecked writes only the bytes received.
    char buf[kRecvBufSize] = {};
    if (!RecvMsg(buf))
        return 0;
    if (!(this->*pCheck)(buf))
        return 0;
    DM_LOGI(szTag, "%s", strSuccess.c_str());
    return 1;
}

int CDisplayManager::LoginServer()
{
    return RequestStep(34100, 0, &CDisplayManager::AnalysisLoginResp, "CDisplayManager::LoginServer",
                       FormatText("LoginServer success,PlayType is %d", nPlayType));
}

int CDisplayManager::AnalysisLoginResp(const char* szReply)
{
    // Any reply logs in; its head brings the session id.
    XmlReply reply(szReply);
    int nMsgCode = 0;
    int nReturnCode = 0;
    ParseMsgHead(reply, &nMsgCode, &nReturnCode);
    return 1;
}

int CDisplayManager::GetConfParam()
{
    return RequestStep(34102, 0, &CDisplayManager::AnalysisConfParamResp, "CDisplayManager::GetConfParam",
                       "Get Conf Param success!");
}

int CDisplayManager::AnalysisConfParamResp(const char* szReply)
{
    const char* tag = "CDisplayManager::AnalysisConfParamResp";
    // Cleared before parsing, so that a rejected reply cannot leave the stream of an earlier one
    // in place. The new values are set only after the checks have passed.
    nStrmId = -1;
    nAudSmpRate = -1;
    nStrmIndex = -1;
    XmlReply reply(szReply);
    int nMsgCode = 0;
    int nReturnCode = 0;
    const tinyxml2::XMLElement* body = ParseMsgHead(reply, &nMsgCode, &nReturnCode);
    const tinyxml2::XMLElement* resp = XmlChild(body, "GetMediaParamResponse");
    const tinyxml2::XMLElement* conf = XmlChild(resp, "ConfID");
    const char* szConf = XmlText(conf);
    const tinyxml2::XMLElement* uni = XmlChild(resp, "UniType");
    const tinyxml2::XMLElement* streams = XmlChild(resp, "UniStreamInfoArray");
    const tinyxml2::XMLElement* info = XmlChild(streams, "StreamInfo");
    // Without a stream id there is nothing to ask ports for: the step fails.
    const tinyxml2::XMLElement* strm = XmlChild(info, "StrmId");
    // The whole list is evaluated before DmChecksPass is entered, even when an early condition
    // already holds. That is why the strcmp entry tests szConf itself, and why XmlText and XmlInt
    // are called here with elements that may be null.
    if (!DmChecksPass(tag, {
            {nMsgCode != 34102, "AnalysisConfParamResp, nMsgCodeTemp != nMsgCode"},
            {nReturnCode != 0, "AnalysisConfParamResp, 0 != nResultCode"},
            {!body, "AnalysisConfParamResp, MsgBody=NULL"},
            {!resp, "AnalysisConfParamResp, GetMediaParamResponse=NULL"},
            {!conf, "AnalysisConfParamResp, Not ConfID Node"},
            {!szConf, "AnalysisConfParamResp, ConfID Content Is NULL"},
            {szConf && strcmp(szConf, szConfID) != 0, "AnalysisConfParamResp, ConfID Err"},
            {!uni, "AnalysisConfParamResp, Not UniType Node"},
            {!XmlText(uni), "AnalysisConfParamResp, UniType Content Is NULL"},
            {XmlInt(uni) != nUniType, "AnalysisConfParamResp, UniType Err"},
            {!streams, "AnalysisConfParamResp, Not UniStreamInfoArray Node"},
            {!info, "AnalysisConfParamResp, Not StreamInfo"},
            {!strm, "AnalysisConfParamResp, Not StrmId Node"},
            {!XmlText(strm), "AnalysisConfParamResp, Not StrmId Content"},
        }))
        return 0;

    // A missing sample rate is logged but does not fail the step, unlike a missing stream id.
    const char* szRate = OptionalText(tag, XmlChild(info, "AudSmpRate"),
                                      "AnalysisConfParamResp, Not AudSmpRate Node",
                                      "AnalysisConfParamResp, Not AudSmpRate Content");
    nStrmId = XmlInt(strm);
    nAudSmpRate = XmlDecimal(szRate);
    nStrmIndex = 0;
    return 1;
}

// Needs GetConfParam to have succeeded first: the request lists ports for nStrmId, and the reply's
// entries are matched against it.
int CDisplayManager::GetLiveServerDataPort()
{
    return RequestStep(34103, 0, &CDisplayManager::AnalysisLiveServerDataPortResp,
                       "CDisplayManager::GetLiveServerDataPort", "GetLiveServerDataPort success!");
}

int CDisplayManager::AnalysisLiveServerDataPortResp(const char* szReply)
{
    const char* tag = "CDisplayManager::AnalysisLiveServerDataPortResp";
    // A port left at 0 makes SendUserData skip that socket, so ports from an earlier reply are not
    // used again.
    nSndPort[0] = nSndPort[1] = 0;
    XmlReply reply(szReply);
    int nMsgCode = 0;
    int nReturnCode = 0;
    const tinyxml2::XMLElement* body = ParseMsgHead(reply, &nMsgCode, &nReturnCode);
    if (nMsgCode != 34103 || nReturnCode != 0)
        return 0;

    // A reply without the port list still passes: the media then comes without a
    // registration datagram.
    const tinyxml2::XMLElement* resp = XmlChild(body, "GetUDPPortResp");
    const tinyxml2::XMLElement* array = XmlChild(resp, "SendPortInfoArray");
    if (!DmChecksPass(tag, {
            {!resp, "AnalysisLiveServerDataPortResp Not GetUDPPortResp Node!"},
            {!array, "AnalysisLiveServerDataPortResp Not  SendPortInfoArray Node!"},
        }))
        return 1;
    for (const tinyxml2::XMLElement* info = array->FirstChildElement("SendPortInfo"); info;
         info = info->NextSiblingElement("SendPortInfo")) {
        const tinyxml2::XMLElement* strm = XmlChild(info, "StrmId");
        const tinyxml2::XMLElement* snd = XmlChild(info, "SndAddress");
        // An incomplete entry is passed over and the ones after it are still read.
        if (!DmChecksPass(tag, {
                {!strm, "AnalysisLiveServerDataPortResp, Not StrmId Node!"},
                {!XmlText(strm), "AnalysisLiveServerDataPortResp, Not StrmId Content!"},
                {!snd, "AnalysisLiveServerDataPortResp, Not SndAddress Node!"},
                {!XmlText(snd), "AnalysisLiveServerDataPortResp, SndAddress Content Is NULL!"},
            }))
            continue;
        const int nVideo = XmlInt(snd);
        const int nAudio = XmlDecimal(OptionalText(tag, XmlChild(info, "AudSndAddress"),
                                                   "AnalysisLiveServerDataPortResp, Not AudSndAddress Node!",
                                                   "AnalysisLiveServerDataPortResp, AudSndAddress Content Is NULL"));
        // An entry with an audio port sets both ports whatever its stream id; one without counts
        // only if its id matches. With nStrmId 7, video 5000 and audio 5002 give nSndPort {5002,
        // 5000}. Starting from zeroed ports, stream 7 with video 5000 alone gives {0, 5000}, and
        // stream 8 with video alone changes nothing. A later entry overwrites an earlier one.
        if (nAudio != 0) {
            nSndPort[0] = nAudio;
            nSndPort[1] = nVideo;
        } else if (XmlInt(strm) == nStrmId) {
            nSndPort[1] = nVideo;
        }
    }
    return 1;
}

int CDisplayManager::SendUserData()
{
    // FE FE FE FE, then the session id's decimal value as uint32 LE.
    uint8_t datagram[8] = {0xFE, 0xFE, 0xFE, 0xFE};
    // For session id "1000" the datagram is FE FE FE FE E8 03 00 00. atoi stops at the first
    // character that is not a digit, so an id that starts with a letter is sent as 0.
    PutLe32(datagram + 4, static_cast<uint32_t>(atoi(SessionId().c_str())));
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    // inet_pton takes only a dotted IPv4 address. With anything else no datagram is sent, and the
    // step still returns 1.
    if (inet_pton(AF_INET, szServerIP, &to.sin_addr) != 1)
        return 1;
    for (int i = 0; i < 2; ++i) {
        // The range is tested before the cast to 16 bits, which would turn 65537 into port 1.
        if (nSndPort[i] <= 0 || nSndPort[i] > 65535 || sockMedia[i] == INVALID_SOCKET)
            continue;
        to.sin_port = htons(static_cast<uint16_t>(nSndPort[i]));
        // Sent from the media socket itself, so the datagram carries that socket's own source
        // port. Nothing waits for an answer.
        sendto(sockMedia[i], datagram, sizeof(datagram), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    return 1;
}

int CDisplayManager::StartLivePlay(int nAction)
{
    // The stop (action 0) has no reply to wait for.
    if (nAction == 0) {
        SendMsg(FormRequest(34104, nAction));
        return 1;
    }
    return RequestStep(34104, nAction, &CDisplayManager::AnalysisStartPlayResp, "CDisplayManager::StartLivePlay",
                       "Start live play success!");
}

int CDisplayManager::AnalysisStartPlayResp(const char* szReply)
{
    XmlReply reply(szReply);
    int nMsgCode = 0;
    int nReturnCode = 0;
    const tinyxml2::XMLElement* body = ParseMsgHead(reply, &nMsgCode, &nReturnCode);
    // The body's contents are not read, but it must be there: ParseMsgHead returns null for a head
    // without ReturnCode or SessionId, and nReturnCode alone would still be 0 when ReturnCode is
    // missing.
    return nMsgCode == 34104 && nReturnCode == 0 && body ? 1 : 0;
}
