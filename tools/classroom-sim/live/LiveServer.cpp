/*
 * Plays a live-streaming server on loopback: XML requests over TCP, media over UDP, with faults
 * that can be switched on to test a client. Start opens the sockets and runs two threads.
 * AcceptLoop serves one control connection at a time, where Serve reads a request, records it,
 * sends what Reply builds and then acts on it; UdpLoop records the datagrams that arrive on the
 * media ports. Recorded state lies under m_lock, and Notify wakes callers in WaitUntil. A single
 * wake pipe ends both threads, and Stop joins them before it closes any descriptor.
 */
#include "live/LiveServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tinyxml2.h>

#include "base/TextValues.h"
#include "net/Sockets.h"

namespace sim {
namespace {

// Limit for a request's text and attachment alike, checked before memory is allocated for them.
constexpr uint32_t kMaxText = 1024 * 1024;

// Takes MsgCode, ReturnCode, session id and body, in this order. The two strings go in as they
// are, so callers have to pass them already escaped.
const char kReplyFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RspMsg><MsgHead><MsgCode>%d</MsgCode><ReturnCode>%d</ReturnCode>"
    "<SessionId>%s</SessionId></MsgHead><MsgBody>%s</MsgBody></RspMsg>";

// Port 0 is accepted here, as bind takes it to mean any free port. Host names are not resolved:
// only dotted IPv4 passes.
bool ParseAddress(const std::string& host, int port, sockaddr_in& addr)
{
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return port >= 0 && port <= 65535 && inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1;
}

// "a.b.c.d:port" of a RecvPortInfo; false when empty or unreadable.
bool ParseHostPort(const char* text, sockaddr_in& addr)
{
    if (!text)
        return false;
    std::string s = text;
    size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    int port = atoi(s.c_str() + colon + 1);
    return port > 0 && ParseAddress(s.substr(0, colon), port, addr);
}

// Returns the socket, or -1 with nothing left open. *bound gets the port really in use, which
// getsockname has to supply when port 0 was requested.
int BindUdp(const std::string& host, int port, int* bound)
{
    sockaddr_in addr;
    if (!ParseAddress(host, port, addr))
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int big = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *bound = ntohs(addr.sin_port);
    return fd;
}

// Reads exactly n bytes; false on close, error or when the wake pipe fires.
bool ReadExact(int fd, int wakeFd, char* buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Tested before the data, so that Stop takes effect even while the peer keeps sending.
        if (fds[1].revents)
            return false;
        ssize_t got = recv(fd, buf + done, n - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

void PutLe32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

uint32_t GetLe32(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    // The top byte is widened before the shift: as an int, a value of 0x80 or more would be
    // shifted into the sign bit.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (uint32_t(u[3]) << 24);
}

// The encoder runs at half the announced rate, so 48000 gives 24000. A rate of 0 or less turns
// audio off. Garbage datagrams can be requested through the media options or the faults.
MediaOptions MediaOptionsOf(const LiveServerOptions& o)
{
    MediaOptions media = o.media;
    if (o.audSmpRate > 0)
        media.audioSampleRate = o.audSmpRate / 2;
    else
        media.audio = false;
    media.garbage = media.garbage || o.faults.garbageDatagrams;
    return media;
}

// Accepts null and passes it on, as Text does, so a chain of lookups through an incomplete request
// ends in null without a check at every step.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLElement* e, const char* name)
{
    return e ? e->FirstChildElement(name) : nullptr;
}

const char* Text(const tinyxml2::XMLElement* e)
{
    return e ? e->GetText() : nullptr;
}

} // namespace

LiveServer::LiveServer() : LiveServer(Options{}) {}

// m_media is built from m_options, not from the moved-from parameter, so the class has to declare
// m_options first.
LiveServer::LiveServer(Options options) : m_options(std::move(options)), m_media(MediaOptionsOf(m_options)) {}

LiveServer::~LiveServer()
{
    Stop();
}

// Returns false when already started, which an open wake pipe shows. The threads start only after
// the descriptors they poll exist. Once the pipe is open, a failure goes through Stop, which
// closes whatever has been opened so far.
bool LiveServer::Start()
{
    if (m_wakePipe[0] >= 0)
        return false;
    sockaddr_in host;
    if (!ParseAddress(m_options.host, 0, host) || !IsLoopback(host)) {
        fprintf(stderr, "classroom-sim live: %s is not a loopback address\n", m_options.host.c_str());
        return false;
    }
    if (!m_media.Open()) {
        fprintf(stderr, "classroom-sim live: cannot open the media encoders\n");
        return false;
    }
    if (pipe2(m_wakePipe, O_CLOEXEC) != 0)
        return false;
    // Index 0 is audio and index 1 is video, in m_udpFd and m_sendPort alike; UdpLoop records the
    // same index with each datagram.
    const int requested[2] = {m_options.audioSendPort, m_options.videoSendPort};
    for (int i = 0; i < 2; ++i) {
        m_udpFd[i] = BindUdp(m_options.host, requested[i], &m_sendPort[i]);
        if (m_udpFd[i] < 0) {
            Stop();
            return false;
        }
    }
    // With the refuse fault nothing listens on the control port, so a client's connect fails,
    // while the UDP side still runs.
    if (!m_options.faults.refuse) {
        m_listenFd = ListenTcp(host.sin_addr, m_options.controlPort, 4, &m_controlPort);
        if (m_listenFd < 0) {
            fprintf(stderr, "classroom-sim live: cannot listen on %s:%d: %s\n", m_options.host.c_str(),
                    m_options.controlPort, strerror(errno));
            Stop();
            return false;
        }
        m_acceptThread = std::thread(&LiveServer::AcceptLoop, this);
    }
    m_udpThread = std::thread(&LiveServer::UdpLoop, this);
    return true;
}

// Can be called again, or after a Start that failed halfway: each step first checks whether there
// is anything to do. Recorded requests and registrations are kept.
void LiveServer::Stop()
{
    if (m_wakePipe[1] >= 0) {
        // The byte is never read, so the pipe stays readable and ends every poll that watches it,
        // now or later, on both threads.
        char c = 1;
        (void)!write(m_wakePipe[1], &c, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_udpThread.joinable())
        m_udpThread.join();
    // The media are sent from the UDP sockets, so sending has to end before those are closed
    // below.
    StopMedia();
    for (int* fd : {&m_listenFd, &m_udpFd[0], &m_udpFd[1], &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// Called without m_lock held. A waiter that misses the signal between its check and its wait is
// covered by WaitUntil's short waits.
void LiveServer::Notify()
{
    m_changed.notify_all();
}

// Serves each connection to its end on this thread, so a second client waits in the listen queue
// until the first is done.
void LiveServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int connection;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            connection = ++m_connections;
            // The silent-after fault lasts for one connection only; a client that reconnects is
            // answered again.
            m_bSilent = false;
        }
        Serve(fd, connection);
        close(fd);
        // The stream belongs to its control connection, so it ends even when the client never sent
        // a stop request.
        StopMedia();
    }
}

// A message is an 8-byte header with two little-endian lengths, then the XML text, then the
// attachment. Replies have the same layout. Returning ends the connection, as AcceptLoop then
// closes fd.
void LiveServer::Serve(int fd, int connection)
{
    const LiveFaults& faults = m_options.faults;
    for (;;) {
        char header[8];
        if (!ReadExact(fd, m_wakePipe[0], header, sizeof(header))) {
            if (faults.holdClose) {
                // A server that never closes its side: only Stop ends the connection.
                pollfd pfd = {m_wakePipe[0], POLLIN, 0};
                while (poll(&pfd, 1, -1) < 0 && errno == EINTR) {
                }
            }
            return;
        }
        const uint32_t nText = GetLe32(header);
        const uint32_t nAttach = GetLe32(header + 4);
        if (nText > kMaxText || nAttach > kMaxText)
            return;
        std::string text(nText, '\0');
        std::string attachment(nAttach, '\0');
        if (!ReadExact(fd, m_wakePipe[0], text.data(), nText) ||
            !ReadExact(fd, m_wakePipe[0], attachment.data(), nAttach))
            return;

        tinyxml2::XMLDocument doc;
        doc.Parse(text.c_str(), text.size());
        // The root element's name is not checked. A request without a MsgCode gets code 0, which
        // Reply answers from its default case with ReturnCode 1.
        const tinyxml2::XMLElement* head = Child(doc.FirstChildElement(), "MsgHead");
        const char* codeText = Text(Child(head, "MsgCode"));
        const int code = codeText ? atoi(codeText) : 0;
        bool bSilent;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back({code, text, connection, std::chrono::steady_clock::now()});
            // The old value is copied before the flag is set, so the request that triggers the
            // silence is still answered and only later ones are not. Those are recorded but
            // neither answered nor acted on.
            bSilent = m_bSilent;
            if (faults.silentAfter != 0 && code == faults.silentAfter)
                m_bSilent = true;
        }
        Notify();
        if (bSilent)
            continue;

        std::string reply = Reply(code, text);
        if (faults.oversized == code) {
            // The padding goes inside MsgBody, so the reply stays well-formed XML and is merely
            // longer. A raw reply without that closing tag is left as it is.
            const std::string pad = "<Padding>" + std::string(1100, 'x') + "</Padding></MsgBody>";
            size_t at = reply.rfind("</MsgBody>");
            if (at != std::string::npos)
                reply.replace(at, strlen("</MsgBody>"), pad);
        }
        const uint32_t nReplyAttach = faults.attachment == code ? 100 : 0;
        if (faults.slowReply == code) {
            // Held back, but let go at once when the server stops.
            pollfd pfd = {m_wakePipe[0], POLLIN, 0};
            // Zero means the time has passed and the reply can go out; any other result ends the
            // connection.
            if (poll(&pfd, 1, faults.slowReplyMs) != 0)
                return;
        }
        char out[8];
        // Only the announced length is false here; the text that follows has its normal size.
        PutLe32(out, faults.hugeLength == code ? 0xFFFFFFFFu : static_cast<uint32_t>(reply.size()));
        PutLe32(out + 4, nReplyAttach);
        // The header promises the full length, but half of the text is sent before the connection
        // closes.
        if (faults.closeMidMessage == code) {
            WriteAll(fd, out, sizeof(out));
            WriteAll(fd, reply.data(), reply.size() / 2);
            return;
        }
        // Offsets count from the start of the header, so a cut at 4 separates the two lengths.
        // Both settings apply to each reply and take precedence over splitBody.
        if (!faults.cutAt.empty() || faults.byteByByte) {
            std::string message(out, sizeof(out));
            message += reply;
            std::vector<size_t> cuts;
            if (faults.byteByByte) {
                for (size_t i = 1; i < message.size(); ++i)
                    cuts.push_back(i);
            } else {
                for (int at : faults.cutAt) {
                    if (at > 0 && static_cast<size_t>(at) < message.size())
                        cuts.push_back(static_cast<size_t>(at));
                }
            }
            // The end of the message serves as the last cut, so what follows the final offset is
            // sent too.
            cuts.push_back(message.size());
            size_t from = 0;
            for (size_t to : cuts) {
                // Skips offsets that repeat or go backwards. Cuts at 4 and 8 in a 300-byte message
                // send 0-4, 4-8 and 8-300, with a pause before the second and the third piece.
                if (to <= from)
                    continue;
                if (from > 0) {
                    pollfd pfd = {m_wakePipe[0], POLLIN, 0};
                    // Pausing on the wake pipe instead of sleeping lets Stop interrupt a long
                    // series of pieces.
                    if (poll(&pfd, 1, faults.cutPauseMs) != 0)
                        return;
                }
                if (!WriteAll(fd, message.data() + from, to - from))
                    return;
                from = to;
            }
        } else if (faults.splitBody == code) {
            WriteAll(fd, out, sizeof(out));
            WriteAll(fd, reply.data(), 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            WriteAll(fd, reply.data() + 10, reply.size() - 10);
        } else {
            std::string message(out, sizeof(out));
            message += reply;
            if (!WriteAll(fd, message.data(), message.size()))
                return;
        }
        if (nReplyAttach > 0) {
            const std::string blob(nReplyAttach, '\x5A');
            WriteAll(fd, blob.data(), blob.size());
        }

        // Acting on the request after answering it, as a server does.
        const tinyxml2::XMLElement* body = Child(doc.FirstChildElement(), "MsgBody");
        if (code == 34103) {
            const tinyxml2::XMLElement* info =
                Child(Child(Child(body, "GetUDPPortReq"), "RecvPortInfoArray"), "RecvPortInfo");
            // Both start zeroed. An address missing from the request keeps port 0, which
            // StartMedia takes as no destination.
            sockaddr_in video{}, audio{};
            ParseHostPort(Text(Child(info, "RcvAddress")), video);
            ParseHostPort(Text(Child(info, "AudRcvAddress")), audio);
            std::lock_guard<std::mutex> guard(m_lock);
            m_videoDest = video;
            m_audioDest = audio;
        } else if (code == 34104) {
            const char* action = Text(Child(Child(body, "StartPlayReq"), "Action"));
            // An Action of 1 starts the stream; any other value, or none, stops it.
            if (action && atoi(action) == 1)
                StartMedia();
            else
                StopMedia();
        }
    }
}

// Builds the XML text only; Serve adds the header and applies the faults that concern sending. A
// raw reply set for the code is returned verbatim, ahead of all else.
std::string LiveServer::Reply(int code, const std::string& request)
{
    const LiveFaults& faults = m_options.faults;
    auto raw = faults.rawReply.find(code);
    if (raw != faults.rawReply.end())
        return raw->second;

    const std::string session = XmlEscape(m_options.sessionId);
    switch (code) {
    case 34100: {
        tinyxml2::XMLDocument doc;
        doc.Parse(request.c_str(), request.size());
        const tinyxml2::XMLElement* login = Child(Child(doc.FirstChildElement(), "MsgBody"), "LoginReq");
        const char* user = Text(Child(login, "UserName"));
        const char* password = Text(Child(login, "Password"));
        // An empty configured user name accepts any login. Otherwise both fields have to be
        // present and match. A refused login gets ReturnCode 1, but the connection stays open.
        const bool bOk = m_options.userName.empty() ||
                         (user && password && m_options.userName == user && m_options.password == password);
        return FormatText(kReplyFormat, 34100, bOk ? 0 : 1, session.c_str(), "<LoginResp></LoginResp>");
    }
    case 34101: {
        // Lets the heartbeat carry a different session id from the one given at login.
        const std::string beat = faults.heartbeatSessionId.empty() ? session : XmlEscape(faults.heartbeatSessionId);
        return FormatText(kReplyFormat, 34101, 0, beat.c_str(), "<HeartBeatResp></HeartBeatResp>");
    }
    case 34102: {
        // The two faults leave their element out altogether instead of sending it empty.
        std::string info;
        if (!faults.noStrmId)
            info += FormatText("<StrmId>%d</StrmId>", m_options.strmId);
        if (!faults.noAudSmpRate)
            info += FormatText("<AudSmpRate>%d</AudSmpRate>", m_options.audSmpRate);
        const std::string conf = faults.wrongConfId ? "CLSRM_2" : XmlEscape(m_options.confId);
        const std::string bodyText = FormatText(
            "<GetMediaParamResponse><ConfID>%s</ConfID><UniType>%d</UniType><UniStreamInfoArray><StreamInfo>%s"
            "</StreamInfo></UniStreamInfoArray></GetMediaParamResponse>",
            conf.c_str(), faults.uniType3 ? 3 : m_options.uniType, info.c_str());
        return FormatText(kReplyFormat, 34102, 0, session.c_str(), bodyText.c_str());
    }
    case 34103: {
        const std::string bodyText = FormatText(
            "<GetUDPPortResp><SendPortInfoArray><SendPortInfo><StrmId>%d</StrmId><SndAddress>%d</SndAddress>"
            "<AudSndAddress>%d</AudSndAddress></SendPortInfo></SendPortInfoArray></GetUDPPortResp>",
            m_options.strmId, m_sendPort[1], m_options.audSmpRate > 0 ? m_sendPort[0] : 0);
        // The client learns here which local ports the media come from; the audio port is 0 when
        // audio is off.
        return FormatText(kReplyFormat, 34103, 0, session.c_str(), bodyText.c_str());
    }
    case 34104:
        return FormatText(kReplyFormat, 34104, 0, session.c_str(), "<StartPlayResp></StartPlayResp>");
    default:
        return FormatText(kReplyFormat, code, 1, session.c_str(), "");
    }
}

// Collects the destinations under the lock but starts the media without it. Only Serve calls this,
// and Stop joins that thread before it stops the media, so nothing can come between the check of
// m_bStreaming and setting it.
void LiveServer::StartMedia()
{
    MediaTarget target;
    target.videoSocket = m_udpFd[1];
    target.audioSocket = m_udpFd[0];
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A second start request changes nothing: new destinations or mirrors are picked up only
        // after a stop.
        if (m_bStreaming)
            return;
        if (m_videoDest.sin_port != 0)
            target.video.push_back(m_videoDest);
        if (m_audioDest.sin_port != 0)
            target.audio.push_back(m_audioDest);
        for (auto [video, audio] : m_mirrors) {
            sockaddr_in addr;
            if (video > 0 && ParseAddress("127.0.0.1", video, addr))
                target.video.push_back(addr);
            if (audio > 0 && ParseAddress("127.0.0.1", audio, addr))
                target.audio.push_back(addr);
        }
    }
    // Refuses destinations off loopback: then the console simply sees no media.
    if (!m_media.Start(target))
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStreaming = true;
    }
    Notify();
}

// Also called when nothing is streaming, at the end of a connection and from Stop. The flag drops
// only after the media have stopped.
void LiveServer::StopMedia()
{
    m_media.Stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStreaming = false;
    }
    Notify();
}

void LiveServer::UdpLoop()
{
    for (;;) {
        pollfd fds[3] = {{m_udpFd[0], POLLIN, 0}, {m_udpFd[1], POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            // MSG_DONTWAIT keeps the loop from blocking if the datagram is gone by now, since a
            // blocked recvfrom would not see the wake pipe. Anything beyond 2048 bytes of a
            // datagram is cut off.
            ssize_t n = recvfrom(m_udpFd[i], buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // The content is stored unexamined, with the sender's port in host order.
                m_registrations.push_back({i, std::vector<uint8_t>(buf, buf + n), ntohs(from.sin_port)});
            }
            Notify();
        }
    }
}

// Returns a copy, as the accept thread may append to the list at any time.
std::vector<ControlRequest> LiveServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<int> LiveServer::RequestCodes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<int> codes;
    for (const ControlRequest& r : m_requests)
        codes.push_back(r.msgCode);
    return codes;
}

std::vector<Registration> LiveServer::Registrations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_registrations;
}

int LiveServer::Connections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

bool LiveServer::IsStreaming() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bStreaming;
}

MediaStats LiveServer::Media() const
{
    return m_media.Stats();
}

std::vector<SentFrame> LiveServer::SentFrames() const
{
    return m_media.SentFrames();
}

// Takes effect when the media next start; a stream already running keeps its destinations.
void LiveServer::AddMirror(int videoPort, int audioPort)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mirrors.emplace_back(videoPort, audioPort);
}

std::string LiveServer::Sdp(int videoPort, int audioPort) const
{
    return m_media.Sdp(videoPort, audioPort);
}

// Checks pred before the deadline, so it runs at least once even with a timeout of 0. With 120 ms
// and no signal, the waits last about 50, 50 and 20 ms.
bool LiveServer::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        // pred runs unlocked because it usually calls accessors such as RequestCodes, which take
        // m_lock themselves; a std::mutex must not be locked twice by one thread.
        lock.unlock();
        if (pred())
            return true;
        lock.lock();
        // Re-checked at least every 50 ms: pred may look at state that does not notify.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
}

// Counts requests over all connections since the server object was created, not from the moment of
// the call. To wait for a further one, n has to include those already seen.
bool LiveServer::WaitForRequest(int msgCode, int n, std::chrono::milliseconds timeout) const
{
    return WaitUntil(
        [&] {
            int seen = 0;
            for (int code : RequestCodes())
                seen += code == msgCode;
            return seen >= n;
        },
        timeout);
}

// Defaults are written out by hand here, so they have to be kept in step with LiveServerOptions.
const char* LiveServerUsage()
{
    return "live server (127.0.0.1):\n"
           "  --live-port=N            control port (30002; 0 = any free)\n"
           "  --live-video-port=N      UDP port the video leaves from (0 = any free)\n"
           "  --live-audio-port=N      UDP port the audio leaves from (0 = any free)\n"
           "  --live-session=ID        session id given at login (10086)\n"
           "  --live-user=NAME --live-password=WORD\n"
           "                           expected login (default: any; a mismatch gets ReturnCode 1)\n"
           "  --live-aud-smp-rate=HZ   announced AudSmpRate (48000; AAC is encoded at half; 0 = no audio)\n"
           "  --live-size=WxH --live-fps=N --live-bitrate=BPS\n"
           "                           the test picture (640x360, 25, 1000000)\n"
           "  --live-jitter=MS[:SPREAD] every media datagram leaves MS ± SPREAD ms late (uniform), so\n"
           "                           datagrams overtake each other (0: none)\n"
           "  --live-reorder=P         a video datagram is sent after its successor with probability P\n"
           "  --live-fault=F           refuse | silent-after:CODE | close-mid:CODE | oversized:CODE |\n"
           "                           split:CODE | attachment:CODE | wrong-confid | unitype3 |\n"
           "                           no-audsmprate | no-strmid | garbage | heartbeat-session:ID |\n"
           "                           slow:CODE (answered 2 s late) | huge-length:CODE\n";
}

// Changes one option per call and returns false for an argument it does not know. Each prefix
// includes its "=", so no option name can match the start of a longer one.
bool ParseLiveServerArg(const std::string& arg, LiveServerOptions& o)
{
    auto value = [&arg](const char* prefix, std::string& out) {
        const size_t n = strlen(prefix);
        if (arg.compare(0, n, prefix) != 0)
            return false;
        out = arg.substr(n);
        return true;
    };
    std::string v;
    if (value("--live-port=", v))
        o.controlPort = atoi(v.c_str());
    else if (value("--live-video-port=", v))
        o.videoSendPort = atoi(v.c_str());
    else if (value("--live-audio-port=", v))
        o.audioSendPort = atoi(v.c_str());
    else if (value("--live-session=", v))
        o.sessionId = v;
    else if (value("--live-user=", v))
        o.userName = v;
    else if (value("--live-password=", v))
        o.password = v;
    else if (value("--live-aud-smp-rate=", v))
        o.audSmpRate = atoi(v.c_str());
    else if (value("--live-size=", v))
        return sscanf(v.c_str(), "%dx%d", &o.media.width, &o.media.height) == 2;
    else if (value("--live-fps=", v))
        o.media.fps = atoi(v.c_str());
    else if (value("--live-bitrate=", v))
        o.media.videoBitrate = atoi(v.c_str());
    else if (value("--live-jitter=", v)) {
        int mean = 0, spread = 0;
        const int n = sscanf(v.c_str(), "%d:%d", &mean, &spread);
        // "20:5" gives 15 to 25 ms and "20" a fixed 20 ms. A spread above the mean is refused, as
        // it would ask for negative delays.
        if (n < 1 || mean < 0 || mean > 5000 || spread < 0 || spread > mean)
            return false;
        o.media.jitterMeanMs = mean;
        o.media.jitterSpreadMs = n == 2 ? spread : 0;
    } else if (value("--live-reorder=", v)) {
        char* end = nullptr;
        const double rate = strtod(v.c_str(), &end);
        // end == v.c_str() means that no number was found, and a character left at end means
        // trailing text; both are refused.
        if (end == v.c_str() || *end != '\0' || rate < 0 || rate > 1)
            return false;
        o.media.swapRate = rate;
    }
    else if (value("--live-fault=", v)) {
        LiveFaults& f = o.faults;
        std::string name = v, param;
        // Split at the first colon only, so a heartbeat session id may itself contain colons. For
        // "slow:34101" the name is "slow" and the code 34101.
        size_t colon = v.find(':');
        if (colon != std::string::npos) {
            name = v.substr(0, colon);
            param = v.substr(colon + 1);
        }
        const int code = atoi(param.c_str());
        // Each name sets a field of its own, so several --live-fault arguments combine, while
        // repeating one with another code replaces the earlier code.
        if (name == "refuse")
            f.refuse = true;
        else if (name == "silent-after")
            f.silentAfter = code;
        else if (name == "close-mid")
            f.closeMidMessage = code;
        else if (name == "oversized")
            f.oversized = code;
        else if (name == "split")
            f.splitBody = code;
        else if (name == "attachment")
            f.attachment = code;
        else if (name == "wrong-confid")
            f.wrongConfId = true;
        else if (name == "unitype3")
            f.uniType3 = true;
        else if (name == "no-audsmprate")
            f.noAudSmpRate = true;
        else if (name == "no-strmid")
            f.noStrmId = true;
        else if (name == "garbage")
            f.garbageDatagrams = true;
        else if (name == "heartbeat-session")
            f.heartbeatSessionId = param;
        else if (name == "slow")
            f.slowReply = code;
        else if (name == "huge-length")
            f.hugeLength = code;
        else
            return false;
    } else
        return false;
    return true;
}

} // namespace sim
