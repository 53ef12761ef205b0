#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

TEST(WorkQueue, RunsTasksInOrderOffTheCallingThread) {
    std::vector<int> order;
    std::promise<std::thread::id> worker;
    {
        tarnwick::CWorkQueue queue;
        queue.Post([&] { worker.set_value(std::this_thread::get_id()); });
        for (int i = 0; i < 100; ++i) {
            queue.Post([&order, i] { order.push_back(i); });
        }
        EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
        std::promise<void> done;
        queue.Post([&] { done.set_value(); });
        done.get_future().wait();
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(WorkQueue, StopLetsTheRunningTaskFinishAndDropsTheRest) {
    tarnwick::CWorkQueue queue;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool bFirstFinished = false;
    bool bSecondRan = false;
    queue.Post([&] {
        started.set_value();
        released.wait();
        bFirstFinished = true;
    });
    queue.Post([&] { bSecondRan = true; });
    started.get_future().wait();

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    queue.Stop();
    releaser.join();
    EXPECT_TRUE(bFirstFinished);
    EXPECT_FALSE(bSecondRan);
}
