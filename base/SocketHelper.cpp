// Socket and thread helpers over POSIX sockets and pthreads.

#include "base/SocketHelper.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;
constexpr int kTcpRecvBuf = 65536;
constexpr int kUdpBuf = 655360;

// "Bind failed : %d\n" goes to standard output, not to the log.
void ReportBindFailure()
{
    printf("Bind failed : %d\n", errno);
    fflush(stdout);
}

bool BindAny(SOCKET s, int port)
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

void SetIntOption(SOCKET s, int name, int value)
{
    setsockopt(s, SOL_SOCKET, name, &value, sizeof(value));
}

} // namespace

int stSocketStartup()
{
    // A send to a peer that has gone away must fail with EPIPE, not end the process.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

void stSocketCleanup() {}

int stThreadCreate(StThreadProc routine, void* arg)
{
    if (!routine)
        return ST_BAD_ARG;
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0)
        return err;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    err = pthread_create(&thread, &attr, routine, arg);
    pthread_attr_destroy(&attr);
    return err;
}

int stSocketCreate(SOCKET* sock)
{
    if (!sock)
        return ST_BAD_ARG;
    SOCKET s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return ST_NOT_CREATED;
    SetIntOption(s, SO_REUSEADDR, 1);
    if (!BindAny(s, 0)) {
        ReportBindFailure();
        close(s);
        return ST_NOT_BOUND;
    }
    SetIntOption(s, SO_RCVBUF, kTcpRecvBuf);
    *sock = s;
    return ST_OK;
}

int stSocketBindUdp(int port, SOCKET* sock)
{
    if (port < 0 || port > 65534 || !sock)
        return ST_BAD_ARG;
    SOCKET s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0)
        return ST_NOT_CREATED;
    if (!BindAny(s, port)) {
        ReportBindFailure();
        close(s);
        return ST_NOT_BOUND;
    }
    // These sockets mostly receive bursts of video datagrams: the receive buffer is
    // raised as well as the send buffer, or a key frame's packets are dropped.
    for (int name : {SO_SNDBUF, SO_RCVBUF}) {
        int value = kUdpBuf;
        if (setsockopt(s, SOL_SOCKET, name, &value, sizeof(value)) != 0)
            SetIntOption(s, name, kUdpBuf / 10);
    }
    SetIntOption(s, SO_REUSEADDR, 1);
    // Linux reports no ICMP port-unreachable on an unconnected UDP socket: nothing to switch off.
    *sock = s;
    return ST_OK;
}

int stSocketWait(SOCKET sock, char* buf, int len, int* count, int mode)
{
    const bool bRead = mode == 1;
    pollfd pfd = {};
    pfd.fd = sock;
    pfd.events = bRead ? POLLIN : POLLOUT;
    for (;;) {
        // The 5 s limit starts afresh after an interruption.
        int ready = poll(&pfd, 1, kWaitMs);
        if (ready == 0)
            return ST_TIMEOUT;
        if (ready > 0)
            break;
        if (errno != EINTR)
            return ST_TRANSFER_FAILED;
    }
    // A wait that ends on an invalid descriptor is a failed wait.
    if (pfd.revents & POLLNVAL)
        return ST_TRANSFER_FAILED;
    if (len < 0)
        return ST_TRANSFER_FAILED;

    ssize_t done = 0;
    if (bRead) {
        do {
            done = recv(sock, buf, static_cast<size_t>(len), 0);
        } while (done < 0 && errno == EINTR);
    } else {
        while (done < len) {
            ssize_t n = send(sock, buf + done, static_cast<size_t>(len - done), MSG_DONTROUTE | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ST_TRANSFER_FAILED;
            done += n;
        }
    }
    if (done <= 0)
        return ST_TRANSFER_FAILED;
    if (count)
        *count = static_cast<int>(done);
    return ST_OK;
}

int stSocketRead(SOCKET sock, char* buf, int len, int* count)
{
    return stSocketWait(sock, buf, len, count, 1);
}

int stSocketWrite(SOCKET sock, const char* buf, int len, int* count)
{
    if (!buf || !count)
        return ST_BAD_ARG;
    // Write mode only reads from the buffer.
    return stSocketWait(sock, const_cast<char*>(buf), len, count, 0);
}

int stSocketReadFull(SOCKET sock, char* buf, int len, int* count)
{
    if (sock < 0 || len <= 0 || !buf)
        return ST_BAD_ARG;
    // TCP may deliver a message in several segments: receive until it is complete,
    // each wait bounded as every other.
    int got = 0;
    while (got < len) {
        int n = 0;
        if (stSocketRead(sock, buf + got, len - got, &n) != ST_OK)
            return got == 0 ? ST_READ_FULL_FAILED : ST_SHORT_READ;
        got += n;
    }
    if (count)
        *count = got;
    return ST_OK;
}

int stCheckIpAddr(const char* text)
{
    if (!text)
        return ST_BAD_IP;
    if (strcasecmp(text, "255.255.255.255") == 0)
        return ST_BAD_IP;
    char szCopy[64];
    size_t n = strnlen(text, sizeof(szCopy) - 1);
    memcpy(szCopy, text, n);
    szCopy[n] = '\0';
    if (n == 0)
        return ST_BAD_IP;

    int dots = 0;
    for (const char* p = szCopy; *p; ++p)
        dots += *p == '.';
    if (dots != 3)
        return ST_BAD_IP;

    // Runs of dots give no empty pieces, so "1..2.3" has only three.
    const char* pieces[4];
    int nPieces = 0;
    char* save = nullptr;
    for (char* piece = strtok_r(szCopy, ".", &save); piece; piece = strtok_r(nullptr, ".", &save)) {
        if (nPieces == 4)
            return ST_BAD_IP;
        pieces[nPieces++] = piece;
    }
    if (nPieces != 4)
        return ST_BAD_IP;

    for (const char* piece : pieces) {
        // Read as atoi would: leading blanks, one sign, digits up to the first other
        // character; no digits read as 0.
        long value = strtol(piece, nullptr, 10);
        if (value < 0 || value > 255)
            return ST_BAD_IP;
    }
    return ST_OK;
}

void stSocketClose(SOCKET* sock)
{
    if (!sock || *sock == INVALID_SOCKET)
        return;
    close(*sock);
    *sock = INVALID_SOCKET;
}
