#include "web/XmlHttpService.h"

#include <atomic>
#include <cstdlib>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <httplib.h>
#include <tinyxml2.h>

#include "net/Sockets.h"

namespace sim {

const char* const XmlHttpService::kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

XmlHttpService::XmlHttpService(std::string host, int port, std::string path)
    : m_host(std::move(host)), m_requestedPort(port), m_path(std::move(path))
{
}

XmlHttpService::~XmlHttpService()
{
    // Derived classes stop in their own destructors, before their state goes; this is
    // the safety net for one that does not.
    Stop();
}

bool XmlHttpService::Start()
{
    if (m_server || !IsLoopback(m_host))
        return false;
    auto server = std::make_unique<httplib::Server>();
    // A client that keeps its connection open must not hold Stop up for long.
    server->set_keep_alive_timeout(1);
    // httplib's default also sets SO_REUSEPORT, which would let a second service share
    // a port that one already serves; a taken port must make Start fail.
    server->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->Post(m_path, [this](const httplib::Request& req, httplib::Response& res) {
        int status = 200;
        std::string reply;
        std::string contentType = "text/xml; charset=UTF-8";
        Handle(req.path, req.body, status, reply, contentType);
        res.status = status;
        res.set_content(reply, contentType.c_str());
    });

    int port = m_requestedPort;
    if (port == 0)
        port = server->bind_to_any_port(m_host);
    else if (!server->bind_to_port(m_host, port))
        port = -1;
    if (port <= 0)
        return false;

    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
    }
    m_port = port;
    m_server = std::move(server);
    // bind_to_port has already put the socket into listening state, so requests sent
    // before the thread runs wait in the backlog.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([srv = m_server.get(), ended] {
        srv->listen_after_bind();
        *ended = true;
    });
    // httplib's stop() does nothing until the listen loop has marked itself running, so
    // a Stop right after Start would leave the loop blocked for good. Wait for it here.
    while (!m_server->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void XmlHttpService::Stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

bool XmlHttpService::IsRunning() const
{
    return m_server != nullptr;
}

int XmlHttpService::Port() const
{
    return m_port;
}

std::string XmlHttpService::Url() const
{
    return "http://" + m_host + ":" + std::to_string(m_port) + m_path;
}

std::vector<HttpRequest> XmlHttpService::Requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void XmlHttpService::ClearRequests()
{
    std::lock_guard lock(m_lock);
    m_requests.clear();
}

void XmlHttpService::SetFault(HttpFault fault, int count)
{
    std::lock_guard lock(m_lock);
    m_fault = fault;
    m_faultCount = count;
}

void XmlHttpService::SetSlowDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_lock);
    m_slowDelay = delay;
}

void XmlHttpService::SetErrorStatus(int status)
{
    std::lock_guard lock(m_lock);
    m_errorStatus = status;
}

void XmlHttpService::SetRawReply(int msgCode, std::string text)
{
    std::lock_guard lock(m_lock);
    m_rawReplies[msgCode] = std::move(text);
}

void XmlHttpService::ClearRawReply(int msgCode)
{
    std::lock_guard lock(m_lock);
    m_rawReplies.erase(msgCode);
}

void XmlHttpService::Handle(const std::string& path, const std::string& body, int& status, std::string& reply,
                            std::string& contentType)
{
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* pBody = nullptr;
    int msgCode = 0;
    if (doc.Parse(body.c_str(), body.size()) == tinyxml2::XML_SUCCESS) {
        const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("ReqMsg");
        const tinyxml2::XMLElement* pHead = pRoot ? pRoot->FirstChildElement("MsgHead") : nullptr;
        const tinyxml2::XMLElement* pCode = pHead ? pHead->FirstChildElement("MsgCode") : nullptr;
        if (pCode && pCode->GetText())
            msgCode = std::atoi(pCode->GetText());
        pBody = pRoot ? pRoot->FirstChildElement("MsgBody") : nullptr;
    }

    HttpFault fault = HttpFault::None;
    std::chrono::milliseconds slowDelay{0};
    std::string raw;
    bool hasRaw = false;
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back({path, body, msgCode});
        if (m_faultCount != 0) {
            fault = m_fault;
            if (m_faultCount > 0 && --m_faultCount == 0)
                m_fault = HttpFault::None;
        }
        slowDelay = m_slowDelay;
        status = fault == HttpFault::HttpError ? m_errorStatus : 200;
        auto it = m_rawReplies.find(msgCode);
        if (it != m_rawReplies.end()) {
            hasRaw = true;
            raw = it->second;
        }
    }

    switch (fault) {
    case HttpFault::HttpError:
        contentType = "text/plain";
        reply = "simulated server error";
        return;
    case HttpFault::Empty:
        reply.clear();
        return;
    case HttpFault::Malformed:
        reply = std::string(kDeclaration) + "<RspMsg><MsgHead><ReturnCode>0</Return";
        return;
    case HttpFault::Slow: {
        std::unique_lock lock(m_lock);
        m_wake.wait_for(lock, slowDelay, [this] { return m_stopping; });
        break;
    }
    case HttpFault::None: break;
    }

    if (hasRaw) {
        reply = std::move(raw);
        return;
    }
    if (msgCode == 0) {
        status = 400;
        contentType = "text/plain";
        reply = "request is not a ReqMsg with a MsgCode";
        return;
    }
    reply = Answer(msgCode, pBody);
}

} // namespace sim
