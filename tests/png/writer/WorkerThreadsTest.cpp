/*
 * Holds task splitting to a strict contract and then checks that thread count never shows in an
 * encoded PNG. The runTasks callbacks may run at the same time on several threads, so they only
 * record what they see, in atomics or in slots owned by one worker. Most expectations are judged
 * on the calling thread once runTasks has returned or thrown.
 */
#include "png/writer/PngEncoder.h"
#include "png/writer/WorkerThreads.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(RunTasksThreads, EveryTaskRunsExactlyOnce) {
    struct Case { std::uint32_t threads, tasks, workers; };
    // The expected worker count is the smaller of threads and tasks, but at least 1: 8 threads
    // with 5 tasks give 5, while 0 threads, or 2 threads with no tasks, still give 1.
    const Case cases[] = {
        {0, 4, 1},  {1, 5, 1}, {2, 5, 2}, {3, 5, 3}, {8, 5, 5},
        {3, 1, 1},  {2, 0, 1}, {3, 37, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.tasks << " tasks");
        EXPECT_EQ(workerCountFor(c.threads, c.tasks), c.workers);
        std::vector<std::atomic<int>> runs(c.tasks);
        // A default id belongs to no thread, so it marks a worker that has not run a task yet.
        std::vector<std::thread::id> threadOfWorker(c.workers);
        std::atomic<bool> badWorker{false};
        std::atomic<bool> mixedThreads{false};
        runTasks(c.threads, c.tasks, [&](std::uint32_t worker, std::uint32_t task) {
            // An index past the expected count would write outside threadOfWorker, so the callback
            // notes it and leaves.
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
        // The slot is still empty when worker 0 got no task, as with 2 threads and 0 tasks.
        if (threadOfWorker[0] != std::thread::id()) {
            EXPECT_EQ(threadOfWorker[0], std::this_thread::get_id());
        }
    }
}

TEST(RunTasksThreads, FirstFailedTaskReachesTheCallerAfterEveryWorkerEnded) {
    for (std::uint32_t threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        std::atomic<int> running{0};
        // Starting at -1 makes the check for 0 below fail too if no exception arrives.
        std::atomic<int> runningAtReturn{-1};
        try {
            runTasks(threads, 12, [&](std::uint32_t, std::uint32_t task) {
                ++running;
                // Slow neighbours: the failure must wait for them to end.
                if (task != 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Counted down before the throws, so a failing task does not itself keep the count
                // above zero.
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

TEST(WriteThreads, EveryThreadCountWritesTheSameBytes) {
    struct Case { const char* name; std::uint32_t width, height; };
    const Case cases[] = {
        {"tall, many row tasks", 60, 700},
        {"wide", 900, 40},
        {"one row", 50, 1},
        {"one pixel", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitmapImage image = makeRgbImage(c.width, c.height, makeTestPicture(c.width, c.height, c.width + 3));
        // The reference leaves threadCount at the encoder's default.
        const std::vector<std::uint8_t> serial = encodeToMemory(image);
        for (std::uint32_t threads : {2u, 3u, 7u}) {
            EXPECT_EQ(encodeToMemory(image, [threads](PngEncoder& encoder) { encoder.threadCount = threads; }), serial)
                << threads << " threads";
        }
    }
}
