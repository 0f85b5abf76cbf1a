// Posting to window handles: delivery to the registered receiver only, and no
// delivery once a window has unregistered, even with posts racing from other threads;
// a window's bounded inbox.

#include "platform/WindowMessage.h"
#include "platform/WindowMessageInbox.h"
#include "tests/common/LogTail.h"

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

// A window's inbox against a flood from the course server: students' messages are
// refused once the bound waits (the sender keeps them), a newer student list replaces
// the one waiting (released here), the console's own messages always pass; one log
// line per kind, and what is left goes with the inbox.
TEST(WindowInbox, FloodIsBoundedListsMergeOwnMessagesPass)
{
    testkit::LogTail::Path();
    testkit::LogTail log;
    std::vector<std::tuple<unsigned, WPARAM, LPARAM>> released;
    {
        CWindowInbox inbox(3);
        inbox.SetReleaser([&released](unsigned m, WPARAM w, LPARAM l) { released.emplace_back(m, w, l); });
        using O = CWindowInbox::Outcome;
        EXPECT_EQ(O::Queued, inbox.Push(WM_CHAT_RECEIVED, 1, 0));
        EXPECT_EQ(O::Queued, inbox.Push(WM_STUDENT_LIST, 2, 40));
        EXPECT_EQ(O::Queued, inbox.Push(WM_USER_JOINED, 3, 0));
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(O::Refused, inbox.Push(WM_PICTURE_RECEIVED, 4, 0));
        EXPECT_EQ(O::Refused, inbox.Push(WM_USER_LEFT, 5, 0));
        EXPECT_EQ(O::Queued, inbox.Push(WM_START_FAILURE, 0, 0));
        EXPECT_EQ(O::Merged, inbox.Push(WM_STUDENT_LIST, 6, 60));
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(std::make_tuple(unsigned(WM_STUDENT_LIST), WPARAM(2), LPARAM(40)), released[0]);
        EXPECT_EQ(4u, inbox.Size());
        EXPECT_EQ(1, log.Count("WARN", "CWindowInbox::Push", "Course server message 1332 refused: 3 of its messages"));
        EXPECT_EQ(1, log.Count("WARN", "CWindowInbox::Push", "Course server message 1329 refused"));
        EXPECT_EQ(1, log.Count("WARN", "CWindowInbox::Push", "A student list replaces the one still waiting"));

        // In order, the newer list where the older stood; then there is room again.
        CWindowInbox::Message m;
        ASSERT_TRUE(inbox.Pop(&m));
        EXPECT_EQ(unsigned(WM_CHAT_RECEIVED), m.message);
        ASSERT_TRUE(inbox.Pop(&m));
        EXPECT_EQ(std::make_tuple(unsigned(WM_STUDENT_LIST), WPARAM(6), LPARAM(60)),
                  std::make_tuple(m.message, m.wParam, m.lParam));
        // The list taken: the next one waits on its own again; room for one more.
        EXPECT_EQ(O::Queued, inbox.Push(WM_STUDENT_LIST, 7, 1));
        EXPECT_EQ(O::Queued, inbox.Push(WM_FLOWER_RECEIVED, 8, 1));
        EXPECT_EQ(O::Refused, inbox.Push(WM_FLOWER_RECEIVED, 9, 1));
    }
    // Left: the join, the start failure, the list 7 and the flower 8.
    ASSERT_EQ(5u, released.size());
    EXPECT_EQ(WPARAM(3), std::get<1>(released[1]));
    EXPECT_EQ(unsigned(WM_START_FAILURE), std::get<0>(released[2]));
    EXPECT_EQ(WPARAM(7), std::get<1>(released[3]));
    EXPECT_EQ(WPARAM(8), std::get<1>(released[4]));
}
