// Socket and thread helpers over POSIX sockets and pthreads.

#include "base/SocketHelper.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;
// How often a stoppable wait asks whether to stop.
constexpr int kStopSliceMs = 100;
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

// Waits up to waitMs for events on sock, asking stop() every slice: >0 ready, 0 timed
// out, <0 failed or stopped (errno EINTR for a stop).
int PollUntil(SOCKET sock, short events, int waitMs, const StStopCheck& stop, short* revents)
{
    pollfd pfd = {};
    pfd.fd = sock;
    pfd.events = events;
    int leftMs = waitMs;
    for (;;) {
        if (stop && stop()) {
            errno = EINTR;
            return -1;
        }
        const int sliceMs = stop && leftMs > kStopSliceMs ? kStopSliceMs : leftMs;
        int ready = poll(&pfd, 1, sliceMs);
        if (ready > 0) {
            *revents = pfd.revents;
            return ready;
        }
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready == 0) {
            leftMs -= sliceMs;
            if (leftMs <= 0)
                return 0;
        }
    }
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
        const int err = errno;
        ReportBindFailure();
        close(s);
        errno = err; // the caller tells a port in use from other failures
        return ST_NOT_BOUND;
    }
    // These sockets mostly receive bursts of video datagrams: the receive buffer is
    // raised as well as the send buffer, or a key frame's packets are dropped.
    for (int name : {SO_SNDBUF, SO_RCVBUF}) {
        int value = kUdpBuf;
        if (setsockopt(s, SOL_SOCKET, name, &value, sizeof(value)) != 0)
            SetIntOption(s, name, kUdpBuf / 10);
    }
    // No address reuse: with it, another program (another user's too) could bind the
    // same port with reuse of its own and take the media. Linux needs none to bind a
    // port again at once after a close.
    // Linux reports no ICMP port-unreachable on an unconnected UDP socket: nothing to switch off.
    *sock = s;
    return ST_OK;
}

int stSocketWait(SOCKET sock, char* buf, int len, int* count, int mode)
{
    const bool bRead = mode == 1;
    // The 5 s limit starts afresh after an interruption.
    short revents = 0;
    const int ready = PollUntil(sock, bRead ? POLLIN : POLLOUT, kWaitMs, {}, &revents);
    if (ready == 0)
        return ST_TIMEOUT;
    // A wait that ends on an invalid descriptor is a failed wait.
    if (ready < 0 || (revents & POLLNVAL))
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


int stSocketReadFullUntil(SOCKET sock, char* buf, int len, int* got, const StStopCheck& stop)
{
    if (got)
        *got = 0;
    if (sock < 0 || len <= 0 || !buf)
        return ST_BAD_ARG;
    int done = 0;
    // A message may come in several segments (a smaller MTU, a burst): receive until it
    // is whole. Each wait for more starts its 5 s afresh.
    while (done < len) {
        short revents = 0;
        int ready = PollUntil(sock, POLLIN, kWaitMs, stop, &revents);
        ssize_t n = -1;
        if (ready > 0 && !(revents & POLLNVAL)) {
            do {
                n = recv(sock, buf + done, static_cast<size_t>(len - done), 0);
            } while (n < 0 && errno == EINTR);
        }
        if (n <= 0)
            break;
        done += static_cast<int>(n);
        if (got)
            *got = done;
    }
    if (done == len)
        return ST_OK;
    return done > 0 ? ST_SHORT_READ : ST_READ_FULL_FAILED;
}

int stSocketReadFull(SOCKET sock, char* buf, int len, int* count)
{
    int got = 0;
    int ret = stSocketReadFullUntil(sock, buf, len, &got, {});
    if (ret == ST_OK && count)
        *count = got;
    return ret;
}

int stSocketWaitReadable(SOCKET sock, int timeoutMs, const StStopCheck& stop)
{
    short revents = 0;
    int ready = PollUntil(sock, POLLIN, timeoutMs, stop, &revents);
    if (ready == 0)
        return ST_TIMEOUT;
    return ready > 0 && !(revents & POLLNVAL) ? ST_OK : ST_TRANSFER_FAILED;
}

int stSocketConnect(SOCKET sock, const char* addr, int port, int timeoutMs, const StStopCheck& stop)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (sock < 0 || !addr || port <= 0 || port > 65535 || inet_pton(AF_INET, addr, &to.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking for the connect alone: a peer that drops our SYNs (a full accept
    // queue, a dead host) would otherwise hold the caller for the kernel's two minutes.
    const int flags = fcntl(sock, F_GETFL, 0);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(sock, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (rc != 0 && errno == EINPROGRESS) {
        short revents = 0;
        rc = PollUntil(sock, POLLOUT, timeoutMs, stop, &revents);
        if (rc == 0) {
            errno = ETIMEDOUT;
            rc = -1;
        } else if (rc > 0) {
            int err = 0;
            socklen_t errLen = sizeof(err);
            getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &errLen);
            errno = err;
            rc = err == 0 ? 0 : -1;
        }
    }
    const int saved = errno;
    fcntl(sock, F_SETFL, flags);
    errno = saved;
    return rc == 0 ? 0 : -1;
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

void stSocketDrain(SOCKET sock)
{
    char scratch[512];
    while (recv(sock, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}
