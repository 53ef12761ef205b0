/*
 * Checks that a work queue runs its tasks one after another, in posting order, on a thread other
 * than the poster's, and that stopping it lets the running task end while waiting ones are
 * destroyed unrun. Promises and futures, not sleeps, fix the order of events between the two
 * threads.
 */
#include "core/WorkQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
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
        // Posted last, so its signal means all 100 numbers are in before the queue leaves scope.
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
    // The waiting task signals when Stop drops it; the running one finishes
    // only then, so Stop is known to be under way while a task still runs.
    std::promise<void> dropped;
    std::future<void> droppedSignal = dropped.get_future();
    bool bDroppedInTime = false;
    bool bFirstFinished = false;
    bool bSecondRan = false;
    queue.Post([&] {
        started.set_value();
        bDroppedInTime =
            droppedSignal.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        bFirstFinished = true;
    });
    std::shared_ptr<int> dropSignal(new int(0), [&dropped](int* p) {
        delete p;
        dropped.set_value();
    });
    queue.Post([&bSecondRan, dropSignal] { bSecondRan = true; });
    // The queued lambda now holds the last reference, so the deleter runs when the queue destroys
    // that task.
    dropSignal.reset();
    started.get_future().wait();

    queue.Stop();
    EXPECT_TRUE(bDroppedInTime);
    EXPECT_TRUE(bFirstFinished);
    EXPECT_FALSE(bSecondRan);
}
