// How the option arguments reach the encoder. The letters are checked only
// here, after the input has been decoded, so a run with an unknown letter
// has already read its input when it is refused.
#pragma once

#include "png/writer/PngEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

// The count of processors the program may run on, kept within what -T<n>
// accepts; 1 when the system does not tell.
std::uint32_t defaultThreadCount();

// Acts on one option argument that the command-line scan counted; a later
// option overrides an earlier one. Returns false for an argument the program
// does not know (a bare "-T" among them). A thread option's value has been
// checked before any file was touched.
bool applyOption(const std::string& option, PngEncoder& encoder, bool& showProgress);

// Acts on the first optionCount arguments in order, stopping at the first
// one refused (false). Without a thread option the encoder takes
// defaultThreadCount(), which is asked only then: -T1 runs over a folder of
// icons need not pay even its system call.
bool applyOptions(const std::vector<std::string>& arguments, std::size_t optionCount, PngEncoder& encoder,
                  bool& showProgress);
