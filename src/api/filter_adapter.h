// The library's one door to filter/: the program's whole run in one call,
// its clock, and its error numbers for files that cannot be read or written.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace keplout::api {

/// Runs what `keplout ARGUMENTS...` runs as the filter (the arguments after
/// the program's name) and returns its exit status; what it would print on
/// standard error is appended to `reports`.
int run_program(std::span<const char* const> arguments, std::string& reports);

/// The program's error number for an input that cannot be read, and for an
/// output that cannot be made or written (errno `error_number`).
int input_status(int error_number);
int output_status(int error_number);

/// XML's and KVN's CREATION_DATE by the program's clock (now, or
/// SOURCE_DATE_EPOCH when set); nothing when that is not a date.
std::optional<std::string> creation_date_now();

}  // namespace keplout::api
