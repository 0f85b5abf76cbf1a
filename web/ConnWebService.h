#pragma once
// The one HTTP client of the console: every web-service and room-control message is one
// XML text POSTed to a URL, and the whole reply text is collected (libcurl easy interface).

#include <atomic>
#include <string>

// How long a request may take, in whole seconds. A request on the GUI thread keeps the
// one-second bound; the workers' requests wait long enough to survive a lost SYN,
// which the kernel resends only after a second.
struct WebTimeouts {
    long nConnectS = 1;
    long nTotalS = 1;
    // When set, the transfer ends early once it turns true (a stop while it runs).
    const std::atomic<bool>* pAbort = nullptr;
};
inline constexpr WebTimeouts kGuiTimeouts{1, 1};
inline constexpr WebTimeouts kWorkerTimeouts{3, 5};

class CConnWebService
{
public:
    // Posts szReq to szUrl and appends the reply body to szResp. Blocks for at most
    // about one second (connect and total time-outs of 1 s). The HTTP status is not
    // examined: any reply counts, the caller judges the XML. A reply longer than 4 MiB is
    // not collected: the transfer stops with CURLE_WRITE_ERROR.
    // 0 success, 2 the HTTP handle could not be created, otherwise libcurl's CURLcode.
    static int ConnWebService(std::string szUrl, std::string szReq, std::string& szResp);
    // The same; the log shows szLoggedReq in place of the request (a secret masked).
    static int ConnWebService(std::string szUrl, std::string szReq, std::string& szResp,
                              const std::string& szLoggedReq, const WebTimeouts& timeouts = kGuiTimeouts);
    // A worker's request: the same with kWorkerTimeouts.
    static int ConnWebServiceWorker(std::string szUrl, std::string szReq, std::string& szResp);

    // libcurl's process-wide set-up and tear-down. curl_global_init is not thread-safe
    // on every build of the library, so the entry point calls GlobalInit once at start-up
    // before any other thread exists, and GlobalCleanup once at exit after they are gone.
    // GlobalInit returns 0 or the CURLcode of the failure.
    static int GlobalInit();
    static void GlobalCleanup();
};
