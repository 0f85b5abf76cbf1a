#include "web/ConnWebService.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include <curl/curl.h>

#include "base/Log.h"
#include "web/RequestFailures.h"

namespace {

constexpr const char* kTag = "CConnWebService::ConnWebService";

struct CurlEasyDeleter {
    void operator()(CURL* pCurl) const { curl_easy_cleanup(pCurl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// The longest reply kept. Every answer of the services is a small XML text (a lesson's
// question list is some kilobytes); a peer that sends without end would otherwise fill
// the memory with whatever arrives within the second, hundreds of megabytes on a fast
// link.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

struct ReplySink {
    std::string* pReply;
    bool bTooLong = false;
};

// CURLOPT_WRITEFUNCTION: appends each block to the caller's reply text. Returning less
// than was offered makes libcurl abort with CURLE_WRITE_ERROR, which is also how an
// allocation failure and a reply over the limit are reported instead of letting an
// exception cross into C.
size_t AppendToReply(char* pData, size_t iSize, size_t iCount, void* pUser)
{
    auto* pSink = static_cast<ReplySink*>(pUser);
    const size_t iBytes = iSize * iCount;
    if (iBytes > kMaxReplyBytes - std::min(pSink->pReply->size(), kMaxReplyBytes)) {
        pSink->bTooLong = true;
        return 0;
    }
    try {
        pSink->pReply->append(pData, iBytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return iBytes;
}

// CURLOPT_XFERINFOFUNCTION: a nonzero return ends the transfer (a stop requested).
int AbortRequested(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(pUser)->load() ? 1 : 0;
}

// True for "scheme://" followed at once by the path, query or end. libcurl takes the
// first path segment of "http:///http/basic.action" for the host ("http") and would
// look it up and send the request there; a URL formed before any server address is
// known must fail instead.
bool HasEmptyHost(const std::string& szUrl)
{
    const size_t iPos = szUrl.find("://");
    if (iPos == std::string::npos)
        return false;
    const size_t iHost = iPos + 3;
    return iHost == szUrl.size() || szUrl[iHost] == '/' || szUrl[iHost] == '?' || szUrl[iHost] == '#';
}

} // namespace

int CConnWebService::ConnWebService(std::string szUrl, std::string szReq, std::string& szResp)
{
    const std::string szLogged = szReq;
    return ConnWebService(std::move(szUrl), std::move(szReq), szResp, szLogged);
}

int CConnWebService::ConnWebServiceWorker(std::string szUrl, std::string szReq, std::string& szResp)
{
    const std::string szLogged = szReq;
    return ConnWebService(std::move(szUrl), std::move(szReq), szResp, szLogged, kWorkerTimeouts);
}

int CConnWebService::ConnWebService(std::string szUrl, std::string szReq, std::string& szResp,
                                    const std::string& szLoggedReq, const WebTimeouts& timeouts)
{
    LOGI(kTag, "Send http req to: %s,data: %s", szUrl.c_str(), szLoggedReq.c_str());

    CurlEasy pCurl(curl_easy_init());
    if (!pCurl)
        return 2;

    const int nMsgCode = RequestMsgCode(szReq);
    if (HasEmptyHost(szUrl)) {
        CRequestFailures::Instance().Failed(nMsgCode, UrlHost(szUrl), CURLE_URL_MALFORMAT, "no host in the URL");
        return static_cast<int>(CURLE_URL_MALFORMAT);
    }

    CURL* h = pCurl.get();
    char szError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, szUrl.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, szReq.c_str());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendToReply);
    ReplySink sink{&szResp};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeouts.nConnectS);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeouts.nTotalS);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, szError);
    if (timeouts.pAbort) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortRequested);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(timeouts.pAbort));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(h);
    pCurl.reset();

    if (code != CURLE_OK) {
        if (sink.bTooLong)
            LOGE(kTag, "Reply longer than %zu bytes, transfer stopped", kMaxReplyBytes);
        // The library's own words for the failure ("Operation timed out after ...").
        CRequestFailures::Instance().Failed(nMsgCode, UrlHost(szUrl), static_cast<int>(code),
                                            szError[0] ? szError : curl_easy_strerror(code));
        return static_cast<int>(code);
    }
    CRequestFailures::Instance().Answered(nMsgCode, UrlHost(szUrl));
    LOGI(kTag, "Recv Http Resp: %s", szResp.c_str());
    return 0;
}

int CConnWebService::GlobalInit()
{
    return static_cast<int>(curl_global_init(CURL_GLOBAL_DEFAULT));
}

void CConnWebService::GlobalCleanup()
{
    curl_global_cleanup();
}
