// The hand-over to an object's thread: work from many threads runs there, each piece
// once and in the order of each thread's posts, and none runs once the object is gone.

#include "platform/HandOver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Processes events until pred holds, for at most two seconds.
bool ProcessUntil(const std::function<bool()>& pred)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

TEST(HandOver, RunsEveryPieceOnItsThreadInEachPostersOrder)
{
    CHandOver handOver;
    const std::thread::id owner = std::this_thread::get_id();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads); // owner thread only
    int foreign = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto payload = std::make_unique<int>(i); // written here, read there
                handOver.Post([&, t, p = std::shared_ptr<int>(std::move(payload))] {
                    foreign += std::this_thread::get_id() != owner;
                    seen[t].push_back(*p);
                });
            }
        });
    // Handled while the posters still post: only the hand-over orders their writes
    // before the reads here (a join would order them too and hide a race).
    const bool bAll = ProcessUntil([&] {
        size_t n = 0;
        for (const auto& s : seen)
            n += s.size();
        return n == size_t{kThreads * kEach};
    });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(bAll);
    EXPECT_EQ(0, foreign);
    for (const auto& s : seen) {
        ASSERT_EQ(size_t{kEach}, s.size());
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(i, s[i]);
    }
}

TEST(HandOver, KeepsItsPlaceAmongOtherEvents)
{
    CHandOver handOver;
    QObject other;
    std::vector<int> order;
    handOver.Post([&] { order.push_back(1); });
    QMetaObject::invokeMethod(&other, [&] { order.push_back(2); }, Qt::QueuedConnection);
    handOver.Post([&] { order.push_back(3); });
    ASSERT_TRUE(ProcessUntil([&] { return order.size() == 3; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST(HandOver, WorkLeftWhenTheObjectGoesNeverRuns)
{
    bool ran = false;
    auto handOver = std::make_unique<CHandOver>();
    handOver->Post([&ran] { ran = true; });
    handOver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
