// Runs independent tasks on several threads. Every task writes only its own
// results, so the results, and the bytes built from them, do not depend on
// which thread ran which task or in what order. The calling thread is one of
// the workers, and a single worker starts no thread at all.
#pragma once

#include "deflate/StopRequest.h"

#include <cstdint>
#include <functional>

// The least data worth sharing among threads: below it, starting a thread
// and warming its tables costs more than the work it would take over.
inline constexpr std::uint32_t sharedWorkMinimum = 65536;

// Runs run(worker, task) for every task in 0 .. taskCount - 1, on at most
// threadCount workers (0 counts as 1). Worker 0 is the calling thread; the
// others come from a ThreadGroup. Each worker takes the next task not yet
// taken, so a worker index may serve for state that a worker reuses across
// its tasks. Returns once every task has run and every thread has been
// joined. No task starts once stop is requested or a task has thrown; after
// the join, the exception of the lowest-numbered failed task propagates
// unchanged (EGraphicsAbort for a stop). A thread the system refuses to
// start leaves its tasks to the other workers.
void runTasks(std::uint32_t threadCount, std::uint32_t taskCount,
              const std::function<void(std::uint32_t worker, std::uint32_t task)>& run,
              const StopRequest& stop = StopRequest::none());

// How many workers runTasks uses for these counts.
std::uint32_t workerCountFor(std::uint32_t threadCount, std::uint32_t taskCount);
