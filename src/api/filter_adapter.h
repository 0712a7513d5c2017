// The library's one door to filter/: the program's whole run in one call,
// and its clock.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>

namespace keplout::api {

/// Runs what `keplout ARGUMENTS...` runs as the filter (the arguments after
/// the program's name) and returns its exit status; what it would print on
/// standard error is appended to `reports`.
int run_program(std::span<const char* const> arguments, std::string& reports);

/// The program's clock: now, or SOURCE_DATE_EPOCH when set; nothing, with
/// the reason in `problem`, when that is not a date.
std::optional<std::time_t> program_clock(std::string& problem);

}  // namespace keplout::api
