/*
 * Plays one room whose state is changed by requests and watched through the public accessors.
 * Answer first checks the request element and its ConfID, then reads or updates the room under
 * m_stateLock. The accessors and SetLayout take the same lock, so another thread may call them
 * while the service is running. Each call locks separately, so two successive reads can fall on
 * either side of a request.
 */
#include "web/RoomControlService.h"

#include <cstdlib>

#include <tinyxml2.h>

#include "base/TextValues.h"

namespace sim {

namespace {

// Passes null through, so lookups can be nested without a check at each level.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLElement* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// The fallback covers only a missing or empty element; text such as "abc" goes through atoi and
// gives 0.
int IntOf(const tinyxml2::XMLElement* element, int fallback)
{
    return element && element->GetText() ? std::atoi(element->GetText()) : fallback;
}

std::string TextOf(const tinyxml2::XMLElement* element)
{
    return element && element->GetText() ? element->GetText() : "";
}

} // namespace

RoomControlService::RoomControlService() : RoomControlService(Options{}) {}

// m_layout reads m_options, not the moved-from parameter, which works because m_options is
// declared ahead of it.
RoomControlService::RoomControlService(Options options)
    : XmlHttpService(options.host, options.port, options.path), m_options(std::move(options)),
      m_layout(m_options.layout)
{
}

RoomControlService::~RoomControlService()
{
    // Must happen here, while the lock and room state that Answer uses still exist.
    Stop();
}

int RoomControlService::Layout() const
{
    std::lock_guard lock(m_stateLock);
    return m_layout;
}

void RoomControlService::SetLayout(int layout)
{
    std::lock_guard lock(m_stateLock);
    m_layout = layout;
}

// Returns a copy taken under the lock, so the four values belong to one command; all are -1 before
// the first.
CameraCommand RoomControlService::LastCamera() const
{
    std::lock_guard lock(m_stateLock);
    return m_camera;
}

int RoomControlService::CameraCommands() const
{
    std::lock_guard lock(m_stateLock);
    return m_cameraCommands;
}

bool RoomControlService::Pushing() const
{
    std::lock_guard lock(m_stateLock);
    return m_pushing;
}

std::string RoomControlService::PushUrl() const
{
    std::lock_guard lock(m_stateLock);
    return m_pushUrl;
}

int RoomControlService::PushRequests() const
{
    std::lock_guard lock(m_stateLock);
    return m_pushRequests;
}

std::string RoomControlService::Reply(int msgCode, int returnCode, const std::string& body) const
{
    return std::string(kDeclaration) + "<RspMsg><MsgHead><MsgCode>" + std::to_string(msgCode) +
           "</MsgCode><ModId>Player</ModId><SessionId>0</SessionId><ReturnCode>" + std::to_string(returnCode) +
           "</ReturnCode></MsgHead><MsgBody>" + body + "</MsgBody></RspMsg>";
}

std::string RoomControlService::Answer(int msgCode, const tinyxml2::XMLElement* pBody)
{
    const char* requestName = nullptr;
    switch (msgCode) {
    case 30005: requestName = "TiltCtrlReq"; break;
    case 30006: requestName = "GetMtInfoReq"; break;
    case 30007: requestName = "DirectCtrlReq"; break;
    case 30008: requestName = "UrlInfoReq"; break;
    default: return Reply(msgCode, 1);
    }
    const tinyxml2::XMLElement* pReq = Child(pBody, requestName);
    if (!pReq)
        return Reply(msgCode, 1);
    if (TextOf(Child(pReq, "ConfID")) != m_options.confId)
        return Reply(msgCode, 2);

    // Held until return, so a command's fields and its counter change together. The mutex is not
    // recursive: calling Layout() or another accessor from here would deadlock.
    std::lock_guard lock(m_stateLock);
    switch (msgCode) {
    case 30005:
        // A field left out is stored as -1 instead of keeping the previous command's value, and
        // the request still counts as accepted.
        m_camera.strmId = IntOf(Child(pReq, "StrmId"), -1);
        m_camera.tiltType = IntOf(Child(pReq, "TiltType"), -1);
        m_camera.speed = IntOf(Child(pReq, "Speed"), -1);
        m_camera.camAddr = IntOf(Child(pReq, "CamAddr"), -1);
        ++m_cameraCommands;
        return Reply(msgCode, 0);
    case 30006:
        return Reply(msgCode, 0,
                     "<GetMtInfoResp><ConfID>" + XmlEscape(m_options.confId) + "</ConfID><Layout>" +
                         std::to_string(m_layout) + "</Layout></GetMtInfoResp>");
    case 30007: {
        const tinyxml2::XMLElement* pLayout = Child(pReq, "Layout");
        // Checked before the assignment, so a refused switch leaves the layout alone; after an
        // accepted 3, 30006 reports 3.
        if (!pLayout || !pLayout->GetText())
            return Reply(msgCode, 1);
        m_layout = std::atoi(pLayout->GetText());
        return Reply(msgCode, 0);
    }
    default: // 30008
        // A missing bPushStream counts as off, and the URL is replaced even when pushing is turned
        // off.
        m_pushing = IntOf(Child(pReq, "bPushStream"), 0) != 0;
        m_pushUrl = TextOf(Child(pReq, "UrlInfoResp"));
        ++m_pushRequests;
        return Reply(msgCode, 0);
    }
}

} // namespace sim
