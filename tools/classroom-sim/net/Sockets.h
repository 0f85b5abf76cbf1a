#pragma once
// What every simulated peer does with its sockets: it serves and sends on 127.0.0.0/8
// addresses only, and its TCP listeners are set up one way.

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace sim {

// A dotted IPv4 address in 127.0.0.0/8; the address itself in *out when given.
bool IsLoopback(const std::string& host, in_addr* out = nullptr);
bool IsLoopback(const sockaddr_in& addr);

// A TCP listener on addr:port (0 for any free port) with SO_REUSEADDR, so that a
// restarted simulator gets its fixed port back at once. Its descriptor and the port
// it got in *boundPort; -1 when the port cannot be had.
int ListenTcp(const in_addr& addr, int port, int backlog, int* boundPort);

// Sends all n bytes on a stream socket, as many sends as that takes; false when the
// peer has gone (no SIGPIPE) or the send fails.
bool WriteAll(int fd, const char* buf, size_t n);

} // namespace sim
