#pragma once
// Posting messages to a window that non-UI modules know only as an opaque handle.
// The UI registers a receiver per window that turns each post into a queued event on
// the GUI thread; tests register a recording receiver.

#include <cstdint>
#include <functional>

using WindowHandle = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

enum WindowMessageId : unsigned {
    WM_SOURCE_CONNECTED = 1124,
    WM_START_FAILURE = 1325,
    WM_STUDENT_LIST = 1327,
    WM_USER_JOINED = 1328,
    WM_USER_LEFT = 1329,
    WM_CHAT_RECEIVED = 1330,
    WM_EMOTICON_RECEIVED = 1331,
    WM_PICTURE_RECEIVED = 1332,
    WM_FLOWER_RECEIVED = 1333,
    WM_MUTE_ALL_CHANGED = 1334,
};

// Called on the posting thread; must only queue the message, never handle it there.
using WindowMessageReceiver = std::function<void(unsigned message, WPARAM wParam, LPARAM lParam)>;
// The same for a receiver with a bounded queue: false refuses the message (it stays
// with the sender).
using WindowMessageQueue = std::function<bool(unsigned message, WPARAM wParam, LPARAM lParam)>;

// A receiver takes every message.
void RegisterWindowReceiver(WindowHandle window, WindowMessageReceiver receiver);
void RegisterWindowQueue(WindowHandle window, WindowMessageQueue queue);
void UnregisterWindowReceiver(WindowHandle window);

// true when a receiver took the message. On false (no receiver, or it refused) the
// sender still owns whatever the parameters point to and must release it.
bool PostWindowMessage(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
