#pragma once
// The simulated room-control service of the live server's host: POSTs on
// "/http/basic.action" carrying 30005 (camera command), 30006 (layout in effect),
// 30007 (switch layout) and 30008 (stream pushing on/off with its URL). Replies carry
// MsgHead/ReturnCode: 0 done, 1 unknown message or missing request element, 2 a ConfID
// other than the room's.

#include <string>

#include "web/XmlHttpService.h"

namespace sim {

struct CameraCommand {
    int strmId = -1;
    int tiltType = -1;
    int speed = -1;
    int camAddr = -1;
};

class RoomControlService : public XmlHttpService
{
public:
    struct Options {
        std::string host = "127.0.0.1";         // loopback only
        int port = 80;                          // the console's room-control port; 0 = any free
        std::string path = "/http/basic.action";
        std::string confId = "CLSRM_1";         // the room; other ConfIDs get ReturnCode 2
        int layout = 1;                         // layout in effect at start
    };

    RoomControlService();
    explicit RoomControlService(Options options);
    ~RoomControlService() override;

    int Layout() const;
    void SetLayout(int layout);
    CameraCommand LastCamera() const;
    int CameraCommands() const;     // 30005 requests accepted
    bool Pushing() const;           // last bPushStream of a 30008
    std::string PushUrl() const;    // last UrlInfoResp of a 30008 (unescaped)
    int PushRequests() const;       // 30008 requests accepted

protected:
    std::string Answer(int msgCode, const tinyxml2::XMLElement* pBody) override;

private:
    std::string Reply(int msgCode, int returnCode, const std::string& body = {}) const;

    const Options m_options;
    mutable std::mutex m_stateLock; // guards the room state below
    int m_layout;
    CameraCommand m_camera;
    int m_cameraCommands = 0;
    bool m_pushing = false;
    std::string m_pushUrl;
    int m_pushRequests = 0;
};

} // namespace sim
