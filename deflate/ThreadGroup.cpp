/*
 * Runs each body on its own thread, parks the first escaped exception in a mutex-guarded slot, and
 * joins through join(), which rethrows it, or the destructor, which drops it.
 */
#include "deflate/ThreadGroup.h"

#include <system_error>
#include <utility>

ThreadGroup::ThreadGroup(std::function<void()> wake) : wake(std::move(wake)) {}

ThreadGroup::~ThreadGroup() {
    // join() empties the list, so after it wake is not called.
    if (threads.empty()) return;
    if (wake) wake();
    joinAll();
}

bool ThreadGroup::start(std::function<void()> run) {
    // The body keeps the first exception for join(): an exception that left
    // a std::thread's function would end the process.
    auto body = [this, run = std::move(run)]() {
        try {
            run();
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            // First means first to take the lock, not first started; later exceptions are dropped.
            if (!failure) failure = std::current_exception();
        }
    };
    try {
        threads.emplace_back(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ThreadGroup::join() {
    joinAll();
    std::exception_ptr first;
    {
        std::lock_guard<std::mutex> lock(failureMutex);
        // Taking the exception out leaves the slot empty, so a later join() cannot rethrow it.
        first = std::exchange(failure, nullptr);
    }
    if (first) std::rethrow_exception(first);
}

void ThreadGroup::joinAll() {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}
