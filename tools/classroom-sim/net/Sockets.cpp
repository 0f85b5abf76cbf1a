/*
 * Recognises loopback IPv4 addresses by their top octet and wraps the system calls for opening a
 * listener and writing out a whole buffer; the functions share no state and report failure through
 * their return values.
 */
#include "net/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

bool IsLoopback(const std::string& host, in_addr* out)
{
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1)
        return false;
    if (out)
        *out = addr;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

bool IsLoopback(const sockaddr_in& addr)
{
    return addr.sin_family == AF_INET && (ntohl(addr.sin_addr.s_addr) >> 24) == 127;
}

int ListenTcp(const in_addr& addr, int port, int backlog, int* boundPort)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(sa);
    // With port 0 the kernel picks the port; getsockname writes it back into sa.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    *boundPort = ntohs(sa.sin_port);
    return fd;
}

bool WriteAll(int fd, const char* buf, size_t n)
{
    while (n > 0) {
        ssize_t sent = send(fd, buf, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // After a short send of 4 out of 10 bytes, the next pass sends the remaining 6.
        buf += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace sim
