// keplout as a filter: bulletins in, element sets out, no dialogue and no
// screen. Reads each input whole (both layouts), names every set from the
// name file, the bulletin or the designator, and writes one output in one of
// five formats, replacing an output file only when the whole run succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/layouts.h"
#include "formats/writer.h"

namespace keplout::filter {

/// Exit statuses of the filter beside the error numbers.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSetsDropped = 65;

/// What the command line asks of the filter.
struct FilterOptions {
  std::vector<std::string> inputs;   ///< host paths; "-" is standard input
  std::optional<formats::Layout> input_layout;  ///< else each input's own, from its content
  std::string output = "-";          ///< "-" is standard output
  std::optional<std::string> names;  ///< the name file; else SAT.DAT when present
  formats::OutputFormat format = formats::OutputFormat::three_line;
  std::optional<bool> crlf;  ///< else CR LF for 3le and 2le, LF for the OMM formats
  bool check = false;
  bool unique = false;
  bool verbose = false;
  bool help = false;
  bool version = false;

  bool line_ends_crlf() const {
    return crlf.value_or(format == formats::OutputFormat::three_line ||
                         format == formats::OutputFormat::two_line);
  }
};

/// The options of a command line (arguments after the program name); on a
/// usage error, nothing, with the reason in `problem`.
std::optional<FilterOptions> parse_filter_options(std::span<char* const> arguments,
                                                  std::string& problem);

/// The last second SOURCE_DATE_EPOCH may name: the end of the year 9999,
/// the last that CREATION_DATE's four-digit year can show.
inline constexpr std::int64_t kLastSourceDate = 253402300799;

/// The seconds since 1970 that SOURCE_DATE_EPOCH holds, written as
/// `date +%s` writes them: a whole number from 0 to kLastSourceDate; nothing
/// for any other text (a sign, a fraction, blanks, the empty text).
std::optional<std::int64_t> parse_source_date_epoch(std::string_view text);

/// Runs the filter with these options; returns the exit status.
int run_filter(const FilterOptions& options);

}  // namespace keplout::filter
