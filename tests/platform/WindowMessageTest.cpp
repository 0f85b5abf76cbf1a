// Posting to window handles: delivery to the registered receiver only, and no
// delivery once a window has unregistered, even with posts racing from other threads.

#include "platform/WindowMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace {

struct Recorded {
    std::vector<std::tuple<unsigned, WPARAM, LPARAM>> messages;
};

TEST(WindowMessage, DeliversToTheReceiverOfThatHandleOnly)
{
    int windowA = 0, windowB = 0;
    Recorded a, b;
    RegisterWindowReceiver(&windowA, [&a](unsigned m, WPARAM w, LPARAM l) { a.messages.emplace_back(m, w, l); });
    RegisterWindowReceiver(&windowB, [&b](unsigned m, WPARAM w, LPARAM l) { b.messages.emplace_back(m, w, l); });

    EXPECT_TRUE(PostWindowMessage(&windowA, WM_CHAT_RECEIVED, 7, -3));
    EXPECT_TRUE(PostWindowMessage(&windowB, WM_USER_LEFT, 1, 2));
    ASSERT_EQ(1u, a.messages.size());
    EXPECT_EQ(std::make_tuple(unsigned(WM_CHAT_RECEIVED), WPARAM(7), LPARAM(-3)), a.messages[0]);
    ASSERT_EQ(1u, b.messages.size());

    UnregisterWindowReceiver(&windowA);
    // The sender learns that nobody took the message, so it keeps ownership of the data.
    EXPECT_FALSE(PostWindowMessage(&windowA, WM_CHAT_RECEIVED, 0, 0));
    EXPECT_FALSE(PostWindowMessage(nullptr, WM_CHAT_RECEIVED, 0, 0));
    EXPECT_EQ(1u, a.messages.size());
    UnregisterWindowReceiver(&windowB);
}

TEST(WindowMessage, NoDeliveryAfterUnregisterReturns)
{
    int window = 0;
    std::atomic<bool> bGone{false};
    std::atomic<int> lateDeliveries{0};
    std::atomic<int> delivered{0};
    RegisterWindowReceiver(&window, [&](unsigned, WPARAM, LPARAM) {
        if (bGone.load())
            ++lateDeliveries;
        ++delivered;
    });
    std::atomic<bool> bStop{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] {
            while (!bStop.load())
                PostWindowMessage(&window, WM_STUDENT_LIST, 0, 0);
        });
    }
    while (delivered.load() < 1000)
        std::this_thread::yield();
    UnregisterWindowReceiver(&window);
    bGone = true;
    bStop = true;
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(0, lateDeliveries.load());
}

} // namespace
