// The final pass's rule for long matches: after a match longer than
// skipLength, the positions the match covers are entered but not searched,
// which keeps flat image areas cheap. The parallel search's segments skip the
// same positions, so that their searches stay where the passes search.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t skipLength = 150;
