/*
 * Ties a producer loop on a second thread to a consumer loop on the calling thread through two
 * counters guarded by one mutex. Each side runs its callback outside the lock and raises its
 * counter only afterwards, so the raised count is what hands a slot over. The last flag ends both
 * loops; a stored exception or the stopping flag cuts them short.
 */
#include "deflate/TwoSlotPipeline.h"

#include "deflate/ThreadGroup.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

bool runTwoSlotPipeline(const std::function<bool(unsigned slot)>& prepare,
                        const std::function<void(unsigned slot, bool last)>& consume) {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t preparedCount = 0;
    std::uint64_t consumedCount = 0;
    bool lastPrepared[2] = {false, false};
    bool stopping = false;
    std::exception_ptr failure;

    const auto produce = [&]() {
        try {
            for (std::uint64_t item = 0;; ++item) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // With 2 prepared and 0 consumed, item 2 must wait because slot 0 still holds
                    // item 0; the first consumed item frees it.
                    changed.wait(lock, [&] { return stopping || preparedCount - consumedCount < 2; });
                    if (stopping) return;
                }
                const auto slot = static_cast<unsigned>(item % 2);
                const bool last = prepare(slot);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    lastPrepared[slot] = last;
                    ++preparedCount;
                }
                changed.notify_all();
                if (last) return;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = std::current_exception();
            changed.notify_all();
        }
    };

    // A consumer that throws leaves through the group's destructor, which
    // stops the producer first.
    ThreadGroup group([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex so the producer cannot miss it between testing its condition and
            // going to sleep.
            stopping = true;
        }
        changed.notify_all();
    });
    if (!group.start(produce)) return false;

    for (std::uint64_t item = 0;; ++item) {
        const auto slot = static_cast<unsigned>(item % 2);
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A failure takes precedence: items prepared before it but not yet consumed are
            // dropped.
            changed.wait(lock, [&] { return failure || preparedCount > consumedCount; });
            if (failure) {
                const std::exception_ptr first = failure;
                lock.unlock();
                group.join();
                std::rethrow_exception(first);
            }
            last = lastPrepared[slot];
        }
        consume(slot, last);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++consumedCount;
        }
        changed.notify_all();
        if (last) break;
    }
    group.join();
    return true;
}
