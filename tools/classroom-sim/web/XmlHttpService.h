#pragma once
// The part the two simulated XML-over-HTTP services share: a cpp-httplib server on a
// loopback address that takes "<ReqMsg><MsgHead><MsgCode>..." POSTs on one path,
// records every request, and can be told to misbehave (answer slowly, with an HTTP
// error status, with an empty body, or with malformed XML) for fault tests.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}
namespace tinyxml2 {
class XMLElement;
}

namespace sim {

// How the next replies go wrong.
enum class HttpFault {
    None,      // the service's own answer
    Slow,      // the own answer after the slow delay (2 s by default)
    HttpError, // the error status (500 by default) with a short plain-text body
    Empty,     // status 200, empty body
    Malformed, // status 200, an XML text cut off in the middle of the head
};

struct HttpRequest {
    std::string path;
    std::string body;
    int msgCode = 0; // MsgHead/MsgCode, 0 when the request could not be read
};

class XmlHttpService
{
public:
    XmlHttpService(const XmlHttpService&) = delete;
    XmlHttpService& operator=(const XmlHttpService&) = delete;
    virtual ~XmlHttpService();

    // Binds host:port (port 0 picks a free one) and serves on a thread of its own.
    // false when the host is not a 127.0.0.0/8 address, the port is taken, or it runs.
    bool Start();
    // Stops serving; a reply held back by HttpFault::Slow is let go at once.
    void Stop();
    bool IsRunning() const;
    int Port() const;                   // the bound port once started
    std::string Url() const;            // "http://host:port/path"

    // Every request received on the path, in arrival order.
    std::vector<HttpRequest> Requests() const;
    void ClearRequests();

    // Misbehave on the next `count` requests, or on all of them with -1; None restores.
    void SetFault(HttpFault fault, int count = -1);
    void SetSlowDelay(std::chrono::milliseconds delay);
    void SetErrorStatus(int status);
    // Answer every request with this MsgCode with `text` as it stands (status 200),
    // instead of the service's own answer; ClearRawReply goes back to it.
    void SetRawReply(int msgCode, std::string text);
    void ClearRawReply(int msgCode);

protected:
    XmlHttpService(std::string host, int port, std::string path);
    // The service's own reply text to a readable request. pBody is the request's
    // MsgBody (may be null). Called on a server thread; derived state needs its lock.
    virtual std::string Answer(int msgCode, const tinyxml2::XMLElement* pBody) = 0;

    // "<?xml ...?>" declaration shared by every reply.
    static const char* const kDeclaration;

private:
    void Handle(const std::string& path, const std::string& body, int& status, std::string& reply,
                std::string& contentType);

    const std::string m_host;
    const int m_requestedPort;
    const std::string m_path;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_lock; // guards every field below
    std::condition_variable m_wake; // wakes held-back replies on Stop
    bool m_stopping = false;
    std::vector<HttpRequest> m_requests;
    HttpFault m_fault = HttpFault::None;
    int m_faultCount = -1;
    std::chrono::milliseconds m_slowDelay{2000};
    int m_errorStatus = 500;
    std::map<int, std::string> m_rawReplies;
};

} // namespace sim
