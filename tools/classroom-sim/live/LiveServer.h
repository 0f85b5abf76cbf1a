#pragma once
// The simulated classroom live server: the framed-XML control protocol on TCP 30002
// (login 34100, heartbeat 34101, media parameters 34102, UDP ports 34103, start/stop
// 34104), the FE FE FE FE registration datagrams on its two UDP send ports, and on
// start the RTP media of a MediaSource to the ports the console announced. It serves
// one control connection at a time, records every request, and can be told to
// misbehave. It binds and sends to 127.0.0.0/8 addresses only.

#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/MediaSource.h"

namespace sim {

// Scripted faults. A MsgCode field of 0 means "never".
struct LiveFaults {
    bool refuse = false;              // nothing listens: connects are refused
    int silentAfter = 0;              // answer this MsgCode once more, then never answer again
    int closeMidMessage = 0;          // reply to this MsgCode: header and half the text, then close
    int oversized = 0;                // reply to this MsgCode padded to more than 1024 bytes
    int splitBody = 0;                // reply to this MsgCode: text in two writes 200 ms apart
    std::vector<int> cutAt;           // every reply written in pieces cut at these offsets
                                      // (from its header's first byte), cutPauseMs apart
    bool byteByByte = false;          // every reply written one byte at a time, cutPauseMs apart
    int cutPauseMs = 30;
    bool holdClose = false;           // keeps its side open when the console closes its own
    int attachment = 0;               // reply to this MsgCode carries a 100-byte attachment
    int slowReply = 0;                // reply to this MsgCode only after slowReplyMs
    int slowReplyMs = 2000;
    int hugeLength = 0;               // reply to this MsgCode announces a text of 4 GiB - 1
    bool wrongConfId = false;         // 34102 answers ConfID "CLSRM_2"
    bool uniType3 = false;            // 34102 answers UniType 3
    bool noAudSmpRate = false;        // 34102 has no AudSmpRate
    bool noStrmId = false;            // 34102's StreamInfo has no StrmId
    std::string heartbeatSessionId;   // heartbeat replies carry this SessionId instead
    bool garbageDatagrams = false;    // malformed datagrams among the media
    std::map<int, std::string> rawReply; // the reply text for a MsgCode, as it stands
};

struct LiveServerOptions {
    std::string host = "127.0.0.1"; // control and UDP address; loopback only
    int controlPort = 30002;        // 0 = any free port
    int videoSendPort = 0;          // UDP port the video leaves from (0 = any free)
    int audioSendPort = 0;          // UDP port the audio leaves from (0 = any free)
    std::string userName;           // expected login; empty = any (ReturnCode 1 otherwise)
    std::string password;
    std::string sessionId = "10086";
    std::string confId = "CLSRM_1";
    int uniType = 4;
    int strmId = 0;
    int audSmpRate = 48000;         // announced AudSmpRate; the AAC is encoded at half of it
    MediaOptions media;             // media.audioSampleRate is set from audSmpRate
    LiveFaults faults;
};

struct ControlRequest {
    int msgCode = 0;   // MsgHead/MsgCode, 0 when unreadable
    std::string text;  // the XML text as received
    int connection = 0; // 1 for the first control connection, 2 for the next, ...
    std::chrono::steady_clock::time_point when;
};

struct Registration {
    int socket = 0; // 0 audio send port, 1 video send port
    std::vector<uint8_t> bytes;
    int fromPort = 0;
};

class LiveServer
{
public:
    using Options = LiveServerOptions;

    LiveServer();
    explicit LiveServer(Options options);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Opens the media source, binds the UDP send ports and (unless refusing) the
    // control port, and serves on threads of its own. false on any failure.
    bool Start();
    // Ends every connection and closes every socket; Start again serves on the same
    // control port (a restart). The requests and counts recorded so far are kept.
    void Stop();

    int ControlPort() const { return m_controlPort; }
    int VideoSendPort() const { return m_sendPort[1]; }
    int AudioSendPort() const { return m_sendPort[0]; }

    std::vector<ControlRequest> Requests() const;
    std::vector<int> RequestCodes() const;
    std::vector<Registration> Registrations() const;
    int Connections() const;
    bool IsStreaming() const;
    MediaStats Media() const;
    std::vector<SentFrame> SentFrames() const;
    // Also send the media to these loopback ports (the benchmark's reference decoder).
    void AddMirror(int videoPort, int audioPort);
    std::string Sdp(int videoPort, int audioPort) const;

    // Waits until pred() holds (checked on every request, registration and change of
    // streaming), at most `timeout`.
    bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;
    // Waits for the n-th request with this MsgCode (1 = the first).
    bool WaitForRequest(int msgCode, int n, std::chrono::milliseconds timeout) const;

private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    void UdpLoop();
    std::string Reply(int msgCode, const std::string& request);
    void StartMedia();
    void StopMedia();
    void Notify();

    Options m_options;
    MediaSource m_media;
    int m_listenFd = -1;
    int m_udpFd[2] = {-1, -1}; // 0 audio, 1 video
    int m_controlPort = 0;
    int m_sendPort[2] = {0, 0};
    int m_wakePipe[2] = {-1, -1}; // written on Stop to end the polls
    std::thread m_acceptThread;
    std::thread m_udpThread;

    mutable std::mutex m_lock; // guards every field below
    mutable std::condition_variable m_changed;
    std::vector<ControlRequest> m_requests;
    std::vector<Registration> m_registrations;
    int m_connections = 0;
    bool m_bSilent = false;
    sockaddr_in m_videoDest{}; // from the last 34103
    sockaddr_in m_audioDest{};
    std::vector<std::pair<int, int>> m_mirrors;
    bool m_bStreaming = false;
};

// Reads one "--live-..." argument of the simulator program into the options; false
// when the argument is not one of them (LiveServerUsage lists them).
bool ParseLiveServerArg(const std::string& arg, LiveServerOptions& options);
const char* LiveServerUsage();

} // namespace sim
