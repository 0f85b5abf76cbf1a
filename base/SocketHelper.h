#pragma once
// Socket and thread helpers every network module uses instead of the socket API.
// Each wait lasts at most 5 s; results come from the shared numbering (0 = success).

#include <cstdint>
#include <functional>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

enum StResult {
    ST_OK = 0,
    ST_BAD_ARG = 1,
    ST_TRANSFER_FAILED = 16,
    ST_NOT_CREATED = 18,
    ST_NOT_BOUND = 19,
    ST_READ_FULL_FAILED = 23,
    ST_TIMEOUT = 24,
    ST_SHORT_READ = 30,
    ST_BAD_IP = 33,
};

// Process-wide socket layer start/stop. Start ignores SIGPIPE so that writing to a
// peer that has gone away yields an error instead of ending the process.
int stSocketStartup();
void stSocketCleanup();

using StThreadProc = void* (*)(void*);
int stThreadCreate(StThreadProc routine, void* arg);

int stSocketCreate(SOCKET* sock);
int stSocketBindUdp(int port, SOCKET* sock);
// mode 1 = read, anything else = write. *count is written only on success.
int stSocketWait(SOCKET sock, char* buf, int len, int* count, int mode);
int stSocketRead(SOCKET sock, char* buf, int len, int* count);
int stSocketWrite(SOCKET sock, const char* buf, int len, int* count);
// Receives until exactly len bytes are in, each wait for more bounded at 5 s: 1 for a
// bad argument, 23 when nothing came, 30 when the peer closed or a wait ran out with
// part of them in. *count is written only on success.
int stSocketReadFull(SOCKET sock, char* buf, int len, int* count);
// The same for a reader that must give up at once when told to stop: the waits are cut
// into slices of at most 100 ms and stop() is asked between them (a stop gives 23 or 30
// as above). *got is always written: the bytes received, for the caller's log line.
using StStopCheck = std::function<bool()>;
int stSocketReadFullUntil(SOCKET sock, char* buf, int len, int* got, const StStopCheck& stop);
// Waits up to timeoutMs for sock to turn readable, asking stop() (may be empty) every
// 100 ms: 0, 24 when the time ran out, 16 when the wait failed or was stopped.
int stSocketWaitReadable(SOCKET sock, int timeoutMs, const StStopCheck& stop);
// connect() to a dotted IPv4 address with a bounded wait (the socket stays blocking):
// 0, or -1 with errno set (ETIMEDOUT when timeoutMs ran out, EINTR when stop() said so;
// stop may be empty).
int stSocketConnect(SOCKET sock, const char* addr, int port, int timeoutMs, const StStopCheck& stop = {});
int stCheckIpAddr(const char* text);
// Closes a socket and sets it to INVALID_SOCKET; nothing when it is already invalid.
void stSocketClose(SOCKET* sock);
// Reads and drops what has come in, without waiting. A close with unread bytes resets
// the connection, and a reset discards what has not left yet (a last frame): call it
// after the last write, before the close.
void stSocketDrain(SOCKET sock);
