#pragma once
// What the log says about failed requests: the first failure of a message to a host is
// one ERROR line with the message code, the host and the library's words; the same
// failure again is only counted, and a line with the count is written at the 2nd, 4th,
// 8th, ... repeat, so a long outage writes a handful of lines, not one per attempt. The
// first success after failures gets an INFO line. Thread-safe; one table per process.

#include <map>
#include <mutex>
#include <string>

class CRequestFailures
{
public:
    static CRequestFailures& Instance();

    // A request of nMsgCode to szHost failed with the library's nCode and szError.
    void Failed(int nMsgCode, const std::string& szHost, int nCode, const std::string& szError);
    // It was answered.
    void Answered(int nMsgCode, const std::string& szHost);

    // Failures counted since the last success (tests).
    int FailuresOf(int nMsgCode, const std::string& szHost) const;

private:
    struct Entry {
        int nCode = 0;
        int nSame = 0;  // failures with nCode in a row
        int nTotal = 0; // failures since the last success
    };
    mutable std::mutex m_lock; // guards m_entries
    std::map<std::string, Entry> m_entries;
};

// The message code of a request text ("<MsgCode>20004</MsgCode>"), 0 when it has none.
int RequestMsgCode(const std::string& szReq);
// The host (and port) of a URL: "127.0.0.1:18081" of "http://127.0.0.1:18081/http/basic".
std::string UrlHost(const std::string& szUrl);
