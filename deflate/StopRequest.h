// A request to end a compression early: an interrupt from the user, or a
// failure on another thread of the same write. Every loop of the compressor
// and of a planner that can run long polls it, often enough that a stop takes
// effect within a few milliseconds, and then leaves by throwing
// EGraphicsAbort, so that every workspace goes with its scope on the way out.
// The request only asks; it is polled, never signalled, so the poll function
// must be safe to call from any thread at any time.
#pragma once

#include "image/GraphicsExceptions.h"

#include <cstdint>
#include <functional>
#include <utility>

class StopRequest {
public:
    // A request that never comes.
    StopRequest() = default;
    explicit StopRequest(std::function<bool()> poll) : poll(std::move(poll)) {}

    // The request that never comes, for callers that have none: lives as long
    // as the program, so an object may keep a reference to it.
    static const StopRequest& none() {
        static const StopRequest never;
        return never;
    }

    bool requested() const { return poll && poll(); }
    // Leaves the work under way when the request has come.
    void check() const {
        if (requested()) throw EGraphicsAbort("Abort");
    }

private:
    std::function<bool()> poll;
};

// Polls a request once every `interval` steps of a loop. One step is at most
// a match search or a few hundred bytes of work, so 256 of them take well
// under a millisecond even where a search walks long chains; polling each
// step would cost a call per byte.
class StopPoll {
public:
    static constexpr std::uint32_t defaultInterval = 256;

    explicit StopPoll(const StopRequest& request, std::uint32_t interval = defaultInterval)
        : request(request), interval(interval), countdown(interval) {}

    void step() {
        if (--countdown == 0) {
            countdown = interval;
            request.check();
        }
    }

private:
    const StopRequest& request;
    const std::uint32_t interval;
    std::uint32_t countdown;
};
