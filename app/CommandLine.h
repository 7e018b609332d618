// The rules the front end applies to the command line and to file names before
// any file is touched: which arguments are options, which names are acceptable,
// how a name found in the directory replaces what was typed, and the name an
// input is moved to when the output would replace it. Kept free of file
// system calls so that each rule can be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Leading arguments of the form "-x", or "-T" followed by decimal digits; the
// last argument is never an option.
std::size_t countOptions(const std::vector<std::string>& arguments);

// Thread counts that -T<n> accepts. More threads than this cannot help one
// image, and each may bring a working set of its own.
constexpr std::uint32_t maxThreadCount = 64;
// The argument is "-T" followed by one or more decimal digits.
bool isThreadOption(const std::string& argument);
// The n of a thread option when it lies from 1 to maxThreadCount; 0 for any
// other value, however many digits it has.
std::uint32_t threadCountOf(const std::string& argument);

bool equalIgnoringCase(const std::string& left, const std::string& right);
// The last characters of name equal suffix, ignoring letter case.
bool endsWithIgnoringCase(const std::string& name, const std::string& suffix);

// The name with its final component replaced by the directory's spelling. The
// final component starts after the last separator that stands before the last
// five characters; without one the whole name is replaced. On Windows both
// slashes and a drive prefix's colon count as separators.
std::string replaceFinalComponent(const std::string& name, const std::string& storedName);

// "Old" inserted before the extension: before the last '.' that is not the
// first character, or at the end when there is none.
std::string oldName(const std::string& name);

// The name an output is written under until it is complete: in the output's
// folder, the output's own name followed by ".tamrix-", eight hex digits of
// number and ".tmp", so that it shows what it is, sits next to the output and
// never ends in ".png". A long final component is cut (at a character
// boundary) so that the name stays within the systems' 255-byte limit.
std::string temporaryName(const std::string& outputName, std::uint32_t number);

// The usage lines, each ended by a line break.
std::string usageMessage(const std::string& programName);
// The answer to --help: every option, -L and -T<n> included, and the exit statuses.
std::string helpMessage(const std::string& programName);
// The answer to --version, ended by a line break.
std::string versionLine();
