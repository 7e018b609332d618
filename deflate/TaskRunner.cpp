#include "deflate/TaskRunner.h"

#include "deflate/ThreadGroup.h"

#include <atomic>
#include <exception>
#include <limits>
#include <vector>

std::uint32_t workerCountFor(std::uint32_t threadCount, std::uint32_t taskCount) {
    const std::uint32_t threads = threadCount == 0 ? 1 : threadCount;
    const std::uint32_t workers = threads < taskCount ? threads : taskCount;
    return workers == 0 ? 1 : workers;
}

void runTasks(std::uint32_t threadCount, std::uint32_t taskCount,
              const std::function<void(std::uint32_t worker, std::uint32_t task)>& run, const StopRequest& stop) {
    const std::uint32_t workers = workerCountFor(threadCount, taskCount);
    if (workers == 1) {
        // The plain loop: no thread, and an exception leaves at once.
        for (std::uint32_t task = 0; task < taskCount; ++task) {
            stop.check();
            run(0, task);
        }
        return;
    }

    std::atomic<std::uint32_t> nextTask{0};
    std::atomic<bool> failed{false};
    // Per worker: the first exception it met and the task that threw it.
    std::vector<std::exception_ptr> errors(workers);
    std::vector<std::uint32_t> errorTasks(workers, std::numeric_limits<std::uint32_t>::max());
    const auto work = [&](std::uint32_t worker) {
        std::uint32_t task = 0;
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                task = nextTask.fetch_add(1, std::memory_order_relaxed);
                if (task >= taskCount) break;
                stop.check();
                run(worker, task);
            }
        } catch (...) {
            errors[worker] = std::current_exception();
            errorTasks[worker] = task;
            failed.store(true, std::memory_order_relaxed);
        }
    };

    {
        // The workers block on nothing but their tasks, so the group needs no wake.
        ThreadGroup group;
        for (std::uint32_t worker = 1; worker < workers; ++worker) {
            // Fewer threads than asked for: the tasks are shared among the others.
            if (!group.start([&work, worker] { work(worker); })) break;
        }
        work(0);
        group.join();
    }

    std::uint32_t firstFailed = workers;
    for (std::uint32_t worker = 0; worker < workers; ++worker) {
        if (errors[worker] && (firstFailed == workers || errorTasks[worker] < errorTasks[firstFailed])) {
            firstFailed = worker;
        }
    }
    if (firstFailed < workers) std::rethrow_exception(errors[firstFailed]);
}
