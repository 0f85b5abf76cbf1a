#pragma once
// The one HTTP client of the console: every web-service and room-control message is one
// XML text POSTed to a URL, and the whole reply text is collected (libcurl easy interface).

#include <string>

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
                              const std::string& szLoggedReq);

    // libcurl's process-wide set-up and tear-down. curl_global_init is not thread-safe
    // on every build of the library, so the entry point calls GlobalInit once at start-up
    // before any other thread exists, and GlobalCleanup once at exit after they are gone.
    // GlobalInit returns 0 or the CURLcode of the failure.
    static int GlobalInit();
    static void GlobalCleanup();
};
