// Socket and thread helpers on loopback: result codes of every path that callers rely on.

#include "base/SocketHelper.h"
#include "base/ReconnectSchedule.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct IpCase {
    const char* text;
    int result;
};

class CheckIpAddr : public ::testing::TestWithParam<IpCase>
{
};

TEST_P(CheckIpAddr, Result)
{
    EXPECT_EQ(GetParam().result, stCheckIpAddr(GetParam().text)) << (GetParam().text ? GetParam().text : "(null)");
}

INSTANTIATE_TEST_SUITE_P(Table, CheckIpAddr,
                         ::testing::Values(IpCase{"192.168.1.10", 0}, IpCase{"127.0.0.1", 0}, IpCase{"0.0.0.0", 0},
                                           IpCase{"255.255.255.254", 0}, IpCase{"255.255.255.255", 33},
                                           IpCase{nullptr, 33}, IpCase{"", 33}, IpCase{"1.2.3", 33},
                                           IpCase{"1.2.3.4.5", 33}, IpCase{"1..2.3", 33}, IpCase{".1.2.3", 33},
                                           IpCase{"1.2.3.256", 33}, IpCase{"1.2.3.-1", 33},
                                           IpCase{"a.b.c.d", 0}, IpCase{"1.2.3.4x", 0}, IpCase{" 1.+2.3.4", 0},
                                           IpCase{"1.2.3.99999999999999999999", 33}));

// Only the first 63 characters are looked at.
TEST(CheckIpAddrLong, OnlyTheFirst63CharactersCount)
{
    std::string text = "1.2.3." + std::string(57, '4'); // 63 characters
    EXPECT_EQ(33, stCheckIpAddr(text.c_str()));    // 57 fours is out of range
    std::string padded = "1.2.3.4" + std::string(56, ' ') + ".5";
    EXPECT_EQ(0, stCheckIpAddr(padded.c_str())); // the fourth dot lies beyond character 63
}

// A connected pair: client from stSocketCreate, server side accepted on loopback.
class SocketPair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stSocketStartup();
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
        socklen_t len = sizeof(addr);
        ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
        ASSERT_EQ(0, listen(listener, 1));
        ASSERT_EQ(0, stSocketCreate(&client));
        ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
        server = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(server, 0);
    }
    void TearDown() override
    {
        stSocketClose(&client);
        stSocketClose(&server);
    }

    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
};

TEST_F(SocketPair, WriteThenExactRead)
{
    const char msg[] = "12345678";
    int sent = -1;
    ASSERT_EQ(0, stSocketWrite(server, msg, 8, &sent));
    EXPECT_EQ(8, sent);
    char buf[8] = {};
    int got = -1;
    ASSERT_EQ(0, stSocketReadFull(client, buf, 8, &got));
    EXPECT_EQ(8, got);
    EXPECT_EQ(0, memcmp(buf, msg, 8));
}

// A message cut into pieces that come apart in time (segments on a real network)
// arrives whole; a piece after a gap shorter than the 5 s wait is waited for.
TEST_F(SocketPair, ExactReadWaitsForEveryPiece)
{
    const std::string msg = "0123456789abcdefghij";
    std::thread sender([&] {
        size_t from = 0;
        for (size_t to : {size_t{1}, size_t{7}, size_t{19}, msg.size()}) {
            ASSERT_EQ(static_cast<ssize_t>(to - from), send(server, msg.data() + from, to - from, 0));
            from = to;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    char buf[20] = {};
    int got = -1;
    EXPECT_EQ(0, stSocketReadFull(client, buf, 20, &got));
    sender.join();
    EXPECT_EQ(20, got);
    EXPECT_EQ(msg, std::string(buf, 20));
}

// A peer that closes with part of the message sent: 30 at once, the part in the buffer.
TEST_F(SocketPair, PeerClosingMidMessageGivesShortRead)
{
    ASSERT_EQ(5, send(server, "abcde", 5, 0));
    stSocketClose(&server);
    char buf[8] = {};
    int got = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(30, stSocketReadFull(client, buf, 8, &got));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(-1, got); // written only on success
    EXPECT_EQ(0, memcmp(buf, "abcde", 5));
}

// The stoppable read gives up within a slice of the stop, telling what it had.
TEST_F(SocketPair, StoppableReadEndsPromptlyOnStop)
{
    ASSERT_EQ(3, send(server, "abc", 3, 0));
    std::atomic<bool> bStop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        bStop = true;
    });
    char buf[8] = {};
    int got = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(30, stSocketReadFullUntil(client, buf, 8, &got, [&] { return bStop.load(); }));
    auto elapsed = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(3, got);
    EXPECT_LT(elapsed, std::chrono::milliseconds(600));
    got = -1;
    EXPECT_EQ(23, stSocketReadFullUntil(client, buf, 8, &got, [] { return true; }));
    EXPECT_EQ(0, got);
}

TEST_F(SocketPair, PeerClosedReadFailsAtOnce)
{
    stSocketClose(&server);
    char buf[4];
    int got = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(16, stSocketRead(client, buf, sizeof(buf), &got));
    EXPECT_EQ(23, stSocketReadFull(client, buf, sizeof(buf), &got));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(-1, got);
}

TEST_F(SocketPair, SilentPeerTimesOutAfterFiveSeconds)
{
    char buf[4];
    int got = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(24, stSocketRead(client, buf, sizeof(buf), &got));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(7000));
}

TEST_F(SocketPair, ZeroLengthWriteAndMissingArguments)
{
    char buf[4] = {};
    int count = -1;
    EXPECT_EQ(16, stSocketWrite(client, buf, 0, &count));
    EXPECT_EQ(1, stSocketWrite(client, nullptr, 4, &count));
    EXPECT_EQ(1, stSocketWrite(client, buf, 4, nullptr));
    EXPECT_EQ(1, stSocketReadFull(client, nullptr, 4, &count));
    EXPECT_EQ(1, stSocketReadFull(client, buf, 0, &count));
    EXPECT_EQ(1, stSocketReadFull(INVALID_SOCKET, buf, 4, &count));
    EXPECT_EQ(-1, count);
}

// SIGPIPE is ignored and MSG_NOSIGNAL set: writing to a vanished peer fails with 16
// instead of ending the process.
TEST_F(SocketPair, WriteToClosedPeerFailsWithoutSignal)
{
    stSocketClose(&server);
    std::string big(65536, 'x');
    int result = 0;
    for (int i = 0; i < 50 && result == 0; ++i) {
        int sent = 0;
        result = stSocketWrite(client, big.data(), static_cast<int>(big.size()), &sent);
    }
    EXPECT_EQ(16, result);
}

TEST(SocketBindUdp, PortRangeAndPortInUse)
{
    SOCKET s = INVALID_SOCKET;
    EXPECT_EQ(1, stSocketBindUdp(65535, &s));
    EXPECT_EQ(1, stSocketBindUdp(-1, &s));
    EXPECT_EQ(INVALID_SOCKET, s);

    ASSERT_EQ(0, stSocketBindUdp(0, &s));
    sockaddr_in addr = {};
    socklen_t len = sizeof(addr);
    ASSERT_EQ(0, getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len));
    int port = ntohs(addr.sin_port);

    SOCKET second = INVALID_SOCKET;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(19, stSocketBindUdp(port, &second));
    const int err = errno;
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.rfind("Bind failed : ", 0)) << out;
    EXPECT_EQ('\n', out.back());
    EXPECT_EQ(INVALID_SOCKET, second);
    EXPECT_EQ(EADDRINUSE, err);

    // The port is the socket's alone: another socket that asks for address reuse cannot
    // bind it either, not even to the loopback address alone.
    for (uint32_t address : {INADDR_ANY, INADDR_LOOPBACK}) {
        const int intruder = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ASSERT_EQ(0, setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)));
        sockaddr_in at = addr;
        at.sin_addr.s_addr = htonl(address);
        EXPECT_NE(0, bind(intruder, reinterpret_cast<sockaddr*>(&at), sizeof(at))) << address;
        close(intruder);
    }

    // The bound socket receives a datagram sent to it on loopback.
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(3, sendto(sender, "abc", 3, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    close(sender);
    char buf[16];
    int got = 0;
    EXPECT_EQ(0, stSocketRead(s, buf, sizeof(buf), &got));
    EXPECT_EQ(3, got);
    stSocketClose(&s);
    EXPECT_EQ(INVALID_SOCKET, s);
}

TEST(ThreadCreate, RunsDetachedRoutineAndRejectsNone)
{
    EXPECT_EQ(1, stThreadCreate(nullptr, nullptr));
    std::promise<void*> ran;
    auto routine = [](void* arg) -> void* {
        auto* p = static_cast<std::promise<void*>*>(arg);
        p->set_value(arg);
        return nullptr;
    };
    ASSERT_EQ(0, stThreadCreate(routine, &ran));
    auto fut = ran.get_future();
    ASSERT_EQ(std::future_status::ready, fut.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(&ran, fut.get());
}

} // namespace

namespace {

// A listener whose accept queue is full: nobody accepts, the backlog and the SYN queue
// are taken, so further SYNs are dropped as on a server that no longer keeps up.
int FullListener(int* port)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listener, 0);
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return listener;
}

} // namespace

TEST(SocketConnect, BoundedAgainstAFullAcceptQueueAndStoppable)
{
    stSocketStartup();
    int port = 0;
    int listener = FullListener(&port);
    ASSERT_GE(listener, 0);
    // Fill the queue with connections that are never accepted.
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        SOCKET s = INVALID_SOCKET;
        ASSERT_EQ(0, stSocketCreate(&s));
        stSocketConnect(s, "127.0.0.1", port, 200);
        fillers.push_back(s);
    }
    SOCKET s = INVALID_SOCKET;
    ASSERT_EQ(0, stSocketCreate(&s));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, stSocketConnect(s, "127.0.0.1", port, 500));
    EXPECT_EQ(ETIMEDOUT, errno);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(450));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
    stSocketClose(&s);

    ASSERT_EQ(0, stSocketCreate(&s));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, stSocketConnect(s, "127.0.0.1", port, 5000, [] { return true; }));
    EXPECT_EQ(EINTR, errno);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    stSocketClose(&s);
    for (SOCKET& f : fillers)
        stSocketClose(&f);
    close(listener);
}

TEST(SocketConnect, RefusedAndBadAddressFailAtOnce)
{
    stSocketStartup();
    int port = 0;
    int listener = FullListener(&port);
    close(listener); // nothing listens there any more
    SOCKET s = INVALID_SOCKET;
    ASSERT_EQ(0, stSocketCreate(&s));
    EXPECT_EQ(-1, stSocketConnect(s, "127.0.0.1", port, 5000));
    EXPECT_EQ(ECONNREFUSED, errno);
    EXPECT_EQ(-1, stSocketConnect(s, "no.such", port, 5000));
    EXPECT_EQ(EINVAL, errno);
    stSocketClose(&s);
}

TEST(ReconnectScheduleTest, DoublesFromOneSecondToThirtyAndStartsOverAfterReset)
{
    ReconnectSchedule schedule;
    std::vector<int> delays;
    for (int i = 0; i < 8; ++i) {
        ReconnectSchedule::Attempt a = schedule.Next();
        EXPECT_EQ(i + 1, a.nAttempt);
        delays.push_back(a.iDelayMs);
    }
    EXPECT_EQ((std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}), delays);
    schedule.Reset();
    EXPECT_EQ(1, schedule.Next().nAttempt);
    ReconnectSchedule none(std::vector<int>{});
    EXPECT_EQ(1000, none.Next().iDelayMs);
}
