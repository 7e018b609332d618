// The thread layer: the task runner, the group that starts and joins every
// thread, and the two-slot pipeline. Their suites end in Threads, so that
// they run under ThreadSanitizer too.
#include "deflate/TaskRunner.h"
#include "deflate/ThreadGroup.h"
#include "deflate/TwoSlotPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(RunTasksThreads, EveryTaskRunsExactlyOnce) {
    struct Case { std::uint32_t threads, tasks, workers; };
    const Case cases[] = {
        {0, 4, 1},  {1, 5, 1}, {2, 5, 2}, {3, 5, 3}, {8, 5, 5},
        {3, 1, 1},  {2, 0, 1}, {3, 37, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.tasks << " tasks");
        EXPECT_EQ(workerCountFor(c.threads, c.tasks), c.workers);
        std::vector<std::atomic<int>> runs(c.tasks);
        std::vector<std::thread::id> threadOfWorker(c.workers);
        std::atomic<bool> badWorker{false};
        std::atomic<bool> mixedThreads{false};
        runTasks(c.threads, c.tasks, [&](std::uint32_t worker, std::uint32_t task) {
            if (worker >= c.workers) {
                badWorker = true;
                return;
            }
            // A worker is one thread throughout, so state kept per worker is never shared.
            if (threadOfWorker[worker] == std::thread::id()) threadOfWorker[worker] = std::this_thread::get_id();
            if (threadOfWorker[worker] != std::this_thread::get_id()) mixedThreads = true;
            ++runs[task];
        });
        EXPECT_FALSE(badWorker);
        EXPECT_FALSE(mixedThreads);
        for (std::uint32_t task = 0; task < c.tasks; ++task) EXPECT_EQ(runs[task].load(), 1) << "task " << task;
        // Worker 0 is the calling thread (with fast tasks the others may take them all).
        if (c.workers == 1 && c.tasks > 0) {
            EXPECT_EQ(threadOfWorker[0], std::this_thread::get_id());
        }
        if (threadOfWorker[0] != std::thread::id()) {
            EXPECT_EQ(threadOfWorker[0], std::this_thread::get_id());
        }
    }
}

TEST(RunTasksThreads, FirstFailedTaskReachesTheCallerAfterEveryWorkerEnded) {
    for (std::uint32_t threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        std::atomic<int> running{0};
        std::atomic<int> runningAtReturn{-1};
        try {
            runTasks(threads, 12, [&](std::uint32_t, std::uint32_t task) {
                ++running;
                // Slow neighbours: the failure must wait for them to end.
                if (task != 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --running;
                if (task == 4) throw std::runtime_error("task 4");
                if (task == 7) throw std::runtime_error("task 7");
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            runningAtReturn = running.load();
            EXPECT_EQ(std::string(e.what()), "task 4");
        }
        EXPECT_EQ(runningAtReturn.load(), 0);
    }
    // Out of memory in a worker arrives as itself.
    EXPECT_THROW(runTasks(3, 5, [](std::uint32_t, std::uint32_t task) {
                     if (task == 2) throw std::bad_alloc();
                 }),
                 std::bad_alloc);
}

TEST(RunTasksThreads, AStopRequestEndsTheRunWithAbort) {
    for (std::uint32_t threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        std::atomic<int> started{0};
        std::atomic<bool> stopNow{false};
        const StopRequest stop([&stopNow] { return stopNow.load(); });
        EXPECT_THROW(runTasks(
                         threads, 1000,
                         [&](std::uint32_t, std::uint32_t task) {
                             ++started;
                             if (task == 10) stopNow = true;
                         },
                         stop),
                     EGraphicsAbort);
        // No task starts once the request is seen: a few may be under way.
        EXPECT_LT(started.load(), 10 + 2 * static_cast<int>(threads));
    }
}

TEST(ThreadGroupThreads, JoinHandsOverTheFirstEscapedException) {
    ThreadGroup group;
    std::atomic<int> finished{0};
    ASSERT_TRUE(group.start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++finished;
    }));
    ASSERT_TRUE(group.start([] { throw std::runtime_error("from a thread"); }));
    EXPECT_EQ(group.size(), 2u);
    try {
        group.join();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "from a thread");
    }
    // Joined before the exception arrived: the slow thread had finished.
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(group.size(), 0u);
    EXPECT_NO_THROW(group.join());
}

TEST(ThreadGroupThreads, AnUnfinishedGroupWakesAndJoinsItsThreads) {
    // A thread that waits until told to stop: only the wake function can end
    // it, and the group must call it before joining, or this test hangs.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool ended = false;
    {
        ThreadGroup group([&] {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
        });
        ASSERT_TRUE(group.start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stopping; });
            ended = true;
        }));
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(ended);
}

TEST(TwoSlotPipelineThreads, ItemsArriveInOrderWithTheSlotsTakingTurns) {
    constexpr unsigned itemCount = 200;
    std::vector<unsigned> slotContent(2, 0);
    unsigned nextItem = 0;
    std::vector<unsigned> consumed;
    std::vector<unsigned> slotsSeen;
    const bool ran = runTwoSlotPipeline(
        [&](unsigned slot) {
            slotContent[slot] = nextItem++;
            return nextItem == itemCount;
        },
        [&](unsigned slot, bool last) {
            consumed.push_back(slotContent[slot]);
            slotsSeen.push_back(slot);
            EXPECT_EQ(last, consumed.size() == itemCount);
        });
    ASSERT_TRUE(ran);
    ASSERT_EQ(consumed.size(), itemCount);
    for (unsigned i = 0; i < itemCount; ++i) {
        EXPECT_EQ(consumed[i], i);
        EXPECT_EQ(slotsSeen[i], i % 2);
    }
}

TEST(TwoSlotPipelineThreads, AFailureOnEitherSideReachesTheCaller) {
    // The producer fails at its fifth item: the consumer stops waiting.
    unsigned produced = 0;
    EXPECT_THROW(runTwoSlotPipeline(
                     [&](unsigned) {
                         if (++produced == 5) throw std::runtime_error("producer");
                         return false;
                     },
                     [](unsigned, bool) {}),
                 std::runtime_error);
    // The consumer fails: the producer, blocked two items ahead, is stopped and joined.
    std::atomic<unsigned> prepared{0};
    try {
        runTwoSlotPipeline(
            [&](unsigned) {
                ++prepared;
                return false;
            },
            [](unsigned, bool) { throw std::runtime_error("consumer"); });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "consumer");
    }
    EXPECT_LE(prepared.load(), 3u);
}
