// The HTTP client against the simulated room-control service on a free loopback port:
// what arrives, what comes back, and how each failure is reported and logged.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/common/LogTail.h"
#include "tests/web/CurlEnvironment.h"
#include "web/ConnWebService.h"
#include "web/RequestFailures.h"
#include "web/RoomControlService.h"

using testkit::LogTail;

namespace {

// Log tag expected on the send, reply, failure and recovery lines, so every log check below
// depends on this exact text.
constexpr const char* kTag = "CConnWebService::ConnWebService";
// The MsgCode 30006 in here comes back in the failure lines, in the failure counter's key and in
// SetRawReply, so a change here must be made in those places too.
const std::string kRequest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30006</MsgCode>"
                             "<ModId>Player</ModId><SessionId>0</SessionId></MsgHead><MsgBody><GetMtInfoReq>"
                             "<ConfID>CLSRM_1</ConfID></GetMtInfoReq></MsgBody></ReqMsg>";

class ConnWebServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::RoomControlService::Options options;
        // Port 0 lets the system pick a free port, so the address has to be read from the service
        // and can't be written into the tests.
        options.port = 0;
        // Comes back as <Layout>4</Layout> in the normal reply, which several tests search for as
        // proof of a real answer.
        options.layout = 4;
        m_service = std::make_unique<sim::RoomControlService>(options);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // service that didn't start.
        ASSERT_TRUE(m_service->Start());
    }

    std::string Url() const { return m_service->Url(); }

    std::unique_ptr<sim::RoomControlService> m_service;
    LogTail m_log;
};

TEST_F(ConnWebServiceTest, PostsTheTextAndAppendsTheWholeReply)
{
    // The text put in beforehand shows that the client appends: finding "kept:<?xml" at position 0
    // means the old text survived and the reply follows it directly.
    std::string reply = "kept:";
    ASSERT_EQ(0, CConnWebService::ConnWebService(Url(), kRequest, reply));

    const auto requests = m_service->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(kRequest, requests[0].body);
    EXPECT_EQ("/http/basic.action", requests[0].path);
    EXPECT_EQ(0u, reply.find("kept:<?xml"));
    EXPECT_NE(std::string::npos, reply.find("<Layout>4</Layout>"));

    EXPECT_TRUE(m_log.HasLine("INFO", kTag, "Send http req to: " + Url() + ",data: " + kRequest));
    // The expected line includes "kept:", so what is logged is the caller's whole string and not
    // just the bytes received.
    EXPECT_TRUE(m_log.HasLine("INFO", kTag, "Recv Http Resp: " + reply));
}

TEST_F(ConnWebServiceTest, CollectsAReplyLargerThanOneBlock)
{
    // 1,048,576 x's plus 7 characters of tags, far more than libcurl hands to one write callback,
    // so the reply is complete only if each block is added to the last.
    const std::string big = "<R>" + std::string(1 << 20, 'x') + "</R>";
    m_service->SetRawReply(30006, big);
    std::string reply;
    ASSERT_EQ(0, CConnWebService::ConnWebService(Url(), kRequest, reply));
    EXPECT_EQ(big, reply);
}

TEST_F(ConnWebServiceTest, SlowServerTimesOutAfterOneSecond)
{
    m_service->SetFault(sim::HttpFault::Slow);
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    const int code = CConnWebService::ConnWebService(Url(), kRequest, reply);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, code);
    // The lower bound shows that the call really waited, with 100 ms of slack for the clock; the
    // upper bound lies below the two seconds the slow answer takes.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1900));
    // The text stops before the port number, which differs from run to run.
    EXPECT_TRUE(m_log.Has("ERROR", kTag, "Recv Curl Code 28: message 30006 to 127.0.0.1:"));
    EXPECT_EQ(std::string::npos, m_log.Text().find("Recv Http Resp"));
}

// A worker's request waits out a slow answer the GUI's one second would not.
TEST_F(ConnWebServiceTest, WorkerRequestsWaitFiveSecondsAndCanBeCutShort)
{
    m_service->SetFault(sim::HttpFault::Slow, 1); // two seconds
    std::string reply;
    EXPECT_EQ(0, CConnWebService::ConnWebServiceWorker(Url(), kRequest, reply));
    EXPECT_NE(std::string::npos, reply.find("<Layout>4</Layout>"));

    m_service->SetFault(sim::HttpFault::Slow, 1);
    std::atomic<bool> bAbort{false};
    // Raises the flag about 200 ms into the second call. The thread holds bAbort by reference, so
    // it must be joined before the test returns.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bAbort = true;
    });
    const auto start = std::chrono::steady_clock::now();
    reply.clear();
    // EXPECT and not ASSERT: an early return would destroy a joinable thread and end the whole
    // process.
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK,
              CConnWebService::ConnWebService(Url(), kRequest, reply, kRequest, WebTimeouts{3, 5, &bAbort}));
    // Lies between the abort at 200 ms and the answer at two seconds, leaving room because libcurl
    // may call its progress callback only about once a second while a transfer is idle.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    stopper.join();
}

// A failure names the message, the host and the library's words; the same failure again
// is counted (lines at the 2nd, 3rd, 5th, 9th, ...), and the first answer after it is told.
TEST_F(ConnWebServiceTest, RepeatedFailuresAreCountedAndTheRecoveryIsTold)
{
    // Port, host and URL are copied while the service is up, since they are needed after it is
    // stopped and again to restart it at the same address.
    const int nPort = m_service->Port();
    const std::string host = "127.0.0.1:" + std::to_string(nPort);
    const std::string url = Url();
    m_service->Stop(); // refused, at once
    std::string reply;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(CURLE_COULDNT_CONNECT, CConnWebService::ConnWebService(url, kRequest, reply));
    // This beginning is shared by the first failure's line and the counted ones, so Count below
    // finds both forms.
    const std::string line = "Recv Curl Code 7: message 30006 to " + host;
    EXPECT_TRUE(m_log.Has("ERROR", kTag, line + " failed: Failed to connect")) << m_log.Text();
    // Nine failures give lines at the 1st, 2nd, 3rd, 5th and 9th, which makes five; the 4th, 6th,
    // 7th and 8th are only counted.
    EXPECT_EQ(m_log.Count("ERROR", kTag, line), 5) << m_log.Text();
    EXPECT_TRUE(m_log.Has("ERROR", kTag, line + " failed 9 times in a row: "));
    // Failures are kept per message code and host with port, so exactly 9 requires that this pair
    // had no failures pending before the loop.
    EXPECT_EQ(CRequestFailures::Instance().FailuresOf(30006, host), 9);
    sim::RoomControlService::Options options;
    // The same port is essential: another one would be a different host key, and the success would
    // not end this run of failures.
    options.port = nPort;
    m_service = std::make_unique<sim::RoomControlService>(options);
    ASSERT_TRUE(m_service->Start());
    EXPECT_EQ(0, CConnWebService::ConnWebService(url, kRequest, reply));
    EXPECT_TRUE(m_log.HasLine("INFO", kTag, "Message 30006 to " + host + " answered again after 9 failed attempts"));
    EXPECT_EQ(CRequestFailures::Instance().FailuresOf(30006, host), 0);
    // Without failures before, a success says nothing more.
    EXPECT_EQ(0, CConnWebService::ConnWebService(url, kRequest, reply));
    EXPECT_EQ(m_log.Count("INFO", kTag, "Message 30006"), 1);
}

TEST_F(ConnWebServiceTest, ErrorStatusWithBodyCountsAsAReply)
{
    m_service->SetFault(sim::HttpFault::HttpError);
    m_service->SetErrorStatus(503);
    std::string reply;
    // libcurl reports success for a 5xx status unless told to fail on errors, so 0 means that an
    // answer arrived, not that the server accepted the request.
    EXPECT_EQ(0, CConnWebService::ConnWebService(Url(), kRequest, reply));
    EXPECT_EQ("simulated server error", reply);
    EXPECT_TRUE(m_log.HasLine("INFO", kTag, "Recv Http Resp: simulated server error"));
}

TEST_F(ConnWebServiceTest, EmptyReplyIsSuccessWithEmptyText)
{
    m_service->SetFault(sim::HttpFault::Empty);
    std::string reply;
    // A return of 0 doesn't promise any text, so callers have to check the reply itself.
    EXPECT_EQ(0, CConnWebService::ConnWebService(Url(), kRequest, reply));
    EXPECT_EQ("", reply);
    EXPECT_TRUE(m_log.HasLine("INFO", kTag, "Recv Http Resp: "));
}

TEST_F(ConnWebServiceTest, CallsOnSeveralThreadsAtOnceKeepTheirReplies)
{
    constexpr int kThreads = 6;
    // Both vectors get their full size first and each thread writes only its own element, so no
    // lock is needed and nothing is reallocated. The -1 is no curl code, so a slot never written
    // would show.
    std::vector<std::string> replies(kThreads);
    std::vector<int> codes(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { codes[i] = CConnWebService::ConnWebService(Url(), kRequest, replies[i]); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(0, codes[i]);
        EXPECT_NE(std::string::npos, replies[i].find("<Layout>4</Layout>"));
        EXPECT_EQ(replies[0], replies[i]); // no bytes of one transfer in another's reply
    }
    // Six calls leave exactly six requests: none is lost, merged or sent twice.
    EXPECT_EQ(static_cast<size_t>(kThreads), m_service->Requests().size());
}

struct FailCase {
    // Used as the test name's suffix, so it must be unique and contain only letters, digits and
    // underscores.
    const char* name;
    std::string url;
    int code;
};

// Not derived from the fixture above, so no simulated service is started for these cases.
class ConnWebServiceFailures : public testing::TestWithParam<FailCase>
{
};

TEST_P(ConnWebServiceFailures, ReportTheLibraryCodeAtOnce)
{
    LogTail log;
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetParam().code, CConnWebService::ConnWebService(GetParam().url, kRequest, reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // The check ends before the host because three of the four URLs have none.
    EXPECT_TRUE(log.Has("ERROR", kTag, "Recv Curl Code " + std::to_string(GetParam().code) + ": message 30006 to "));
}

// Port 9 on loopback: nothing listens there in the test's network.
INSTANTIATE_TEST_SUITE_P(Cases, ConnWebServiceFailures,
                         testing::Values(FailCase{"empty_host", "http:///http/basic.action", CURLE_URL_MALFORMAT},
                                         FailCase{"empty_host_with_port", "http://:30005/http/basic.action",
                                                  CURLE_URL_MALFORMAT},
                                         FailCase{"refused", "http://127.0.0.1:9/http/basic", CURLE_COULDNT_CONNECT},
                                         FailCase{"empty_url", "", CURLE_URL_MALFORMAT}),
                         [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

} // namespace
