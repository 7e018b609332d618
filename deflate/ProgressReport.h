// How a pass tells its caller how far it has come: once at 0, at every
// batch or block it finishes, and once at 100. The report runs on the
// caller's thread and may throw to stop the pass.
#pragma once

#include <cstdint>
#include <functional>

// Told each pass's progress in percent; may be empty.
using ProgressReport = std::function<void(std::uint64_t percent)>;
