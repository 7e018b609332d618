// The one place where threads start. Every part of a write that runs work
// side by side (the task runner, the two-slot pipeline, the match search's
// workers) asks a ThreadGroup for its threads, so that one object answers
// for joining them: on a normal exit join() waits for every thread and hands
// the caller the first exception a thread let escape; on an exit by
// exception the destructor first calls the group's wake function, which tells
// threads blocked on the owner's condition variables that they must stop,
// and then joins them all without throwing. No thread outlives the group,
// so none can touch the owner's state after it is gone.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadGroup {
public:
    // wake: called once before an unfinished group joins; may be empty when
    // the threads never block on anything but their own work.
    explicit ThreadGroup(std::function<void()> wake = nullptr);
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs run on a new thread. False, with nothing started, when the system
    // refuses a thread: the work then falls to the threads that did start,
    // or to the caller, which is why no caller's result depends on the count.
    bool start(std::function<void()> run);
    std::size_t size() const { return threads.size(); }
    // Waits for every thread; then rethrows the first exception that one of
    // them let escape.
    void join();

private:
    void joinAll();

    std::function<void()> wake;
    std::vector<std::thread> threads;
    std::mutex failureMutex;
    std::exception_ptr failure;
};
