/*
 * Counts failed requests per message code and host, and thins out the log lines about them. A
 * failure creates or updates an entry in one mutex-guarded table, and a success removes it, so the
 * next failure starts again from one. Two helpers take the message code from the request text and
 * the host from the URL.
 */
#include "web/RequestFailures.h"

#include <cstdlib>

#include "base/Log.h"

namespace {

constexpr const char* kTag = "CConnWebService::ConnWebService";

// The decimal code contains no space, so the first space ends it and two different pairs cannot
// share a key.
std::string KeyOf(int nMsgCode, const std::string& szHost)
{
    return std::to_string(nMsgCode) + ' ' + szHost;
}

// A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4.
bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

CRequestFailures& CRequestFailures::Instance()
{
    static CRequestFailures failures;
    return failures;
}

void CRequestFailures::Failed(int nMsgCode, const std::string& szHost, int nCode, const std::string& szError)
{
    int nSame = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Entry& entry = m_entries[KeyOf(nMsgCode, szHost)];
        // Another error code starts a new run, so it gets a full line at once; nTotal goes on
        // counting.
        if (entry.nSame > 0 && entry.nCode != nCode)
            entry.nSame = 0;
        entry.nCode = nCode;
        nSame = ++entry.nSame;
        ++entry.nTotal;
    }
    // Logging works on the copied count after the lock is released. With one unchanged code, lines
    // appear at failures 1, 2, 3, 5, 9 and 17.
    if (nSame == 1)
        LOGE(kTag, "Recv Curl Code %d: message %d to %s failed: %s", nCode, nMsgCode, szHost.c_str(), szError.c_str());
    else if (IsPowerOfTwo(nSame - 1))
        LOGE(kTag, "Recv Curl Code %d: message %d to %s failed %d times in a row: %s", nCode, nMsgCode,
             szHost.c_str(), nSame, szError.c_str());
}

void CRequestFailures::Answered(int nMsgCode, const std::string& szHost)
{
    int nTotal = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_entries.find(KeyOf(nMsgCode, szHost));
        // No entry means nothing had failed, so ordinary successes write no line here.
        if (it == m_entries.end())
            return;
        nTotal = it->second.nTotal;
        m_entries.erase(it);
    }
    LOGI(kTag, "Message %d to %s answered again after %d failed attempts", nMsgCode, szHost.c_str(), nTotal);
}

int CRequestFailures::FailuresOf(int nMsgCode, const std::string& szHost) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_entries.find(KeyOf(nMsgCode, szHost));
    return it == m_entries.end() ? 0 : it->second.nTotal;
}

int RequestMsgCode(const std::string& szReq)
{
    static constexpr char kOpen[] = "<MsgCode>";
    const size_t iAt = szReq.find(kOpen);
    // sizeof counts the closing null, hence the minus one: 10 - 1 skips the 9 characters of the
    // tag. atoi then stops at the next '<'.
    return iAt == std::string::npos ? 0 : std::atoi(szReq.c_str() + iAt + sizeof kOpen - 1);
}

std::string UrlHost(const std::string& szUrl)
{
    const size_t iScheme = szUrl.find("://");
    const size_t iHost = iScheme == std::string::npos ? 0 : iScheme + 3;
    const size_t iEnd = szUrl.find_first_of("/?#", iHost);
    return szUrl.substr(iHost, iEnd == std::string::npos ? std::string::npos : iEnd - iHost);
}
