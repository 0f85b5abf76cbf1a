// The course server's session as the receive thread reads it: 36-byte headers (type,
// body length, sender), bodies up to and beyond the 1400 bytes a client holds (a student
// list is read whole, up to the 65535 bytes of its length field), and the
// dispatch of every type into window messages. The input is the session's byte
// stream, read message by message from a socket pair until the session breaks; a
// recording main window checks what each message carries and frees it as the real
// window does, so that a leak or an overread shows.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/SocketHelper.h"
#include "classroom/ClientManager.h"
#include "classroom/CourseWire.h"
#include "fuzz/FuzzKit.h"
#include "platform/WindowMessage.h"

namespace {

constexpr int kMaxBody = 1400;

// Every byte of the buffer is read: an allocation shorter than promised is an overread.
int Touch(const void* p, size_t n)
{
    int sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<const volatile uint8_t*>(p)[i];
    return sum;
}

// A user ID of 33 bytes at most, terminated.
void CheckUserId(WPARAM w)
{
    CHECK(w != 0);
    const char* p = reinterpret_cast<const char*>(w);
    CHECK(strnlen(p, 33) < 33);
}

void Receive(unsigned message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_STUDENT_LIST:
        CHECK(w != 0 && l >= 0 && l <= course::kMaxStudListBody / 32);
        Touch(reinterpret_cast<const void*>(w), static_cast<size_t>(l) * 32);
        break;
    case WM_USER_JOINED:
    case WM_USER_LEFT:
        CheckUserId(w);
        CHECK(l == 0);
        break;
    case WM_EMOTICON_RECEIVED:
    case WM_FLOWER_RECEIVED:
        CheckUserId(w);
        break;
    case WM_CHAT_RECEIVED:
        CheckUserId(w);
        if (l) {
            const char16_t* p = reinterpret_cast<const char16_t*>(l);
            size_t n = 0;
            while (p[n])
                ++n;
            CHECK(n <= kMaxBody);
        }
        break;
    case WM_PICTURE_RECEIVED: {
        CheckUserId(w);
        CHECK(l != 0);
        const CoursePicture& pic = *reinterpret_cast<const CoursePicture*>(l);
        CHECK(pic.iLen >= 0 && pic.iLen <= kMaxBody && (pic.iLen == 0 || pic.pData));
        Touch(pic.pData, static_cast<size_t>(pic.iLen));
        break;
    }
    default:
        CHECK(false); // nothing else comes from the session
    }
    // What the main window does once the pages are done with it.
    ReleaseCourseMessage(message, w, l);
}

int s_anchor = 0; // the main window's handle

} // namespace

// Friend of CClientManager: the receive step on a session of our making.
class CClientManagerTest
{
public:
    static void Run(CClientManager& client, const uint8_t* data, size_t size)
    {
        int fds[2];
        fuzzkit::StreamPair(data, size, fds);

        client.hMainWnd = &s_anchor;
        client.sockSession = fds[0];
        client.bBroken = false;
        // Every message takes at least its 36-byte header: the stream is used up within
        // that many reads.
        int ret = 0;
        for (size_t i = 0; i <= size / 36 + 1 && ret == 0; ++i)
            ret = client.RecvUserMsg();
        // The stream always ends, and the session with it, with one of the read codes.
        CHECK(ret == 23 || ret == 30);
        CHECK(client.bBroken);
        client.sockSession = INVALID_SOCKET;
        close(fds[0]);
        close(fds[1]);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CClientManager* client = [] {
        stSocketStartup();
        RegisterWindowReceiver(&s_anchor, Receive);
        return CClientManager::Instance();
    }();
    if (size > 128 * 1024)
        return 0;
    CClientManagerTest::Run(*client, data, size);
    return 0;
}
