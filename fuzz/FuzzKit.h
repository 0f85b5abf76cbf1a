#pragma once
// What the fuzz targets share: the check that reports a finding, and the byte stream a
// receive step reads from a socket.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

// A broken promise of the code under test: say which, then abort (a finding).
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                   \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace fuzzkit {

// A connected socket pair holding the whole input on fds[0]. The stream is written
// before it is read, then the writing side is shut: every read sees data or the end at
// once, never a 5-second wait. The caller closes both.
inline void StreamPair(const uint8_t* data, size_t size, int fds[2])
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::abort();
    size_t off = 0;
    while (off < size) {
        const ssize_t n = send(fds[1], data + off, size - off, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort(); // the input is bounded well below the socket buffer
        off += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
}

} // namespace fuzzkit
