// keplout as a filter: bulletins and OMM in, element sets out, no dialogue
// and no screen. Reads each input (a window at a time; copied into a file of
// its own when its sets are kept) section by section, names every set from
// the name file, the bulletin or the designator, checks, selects and sorts
// the sets, and writes one output, replacing an output file only when the
// whole run succeeded.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filter/clock.h"
#include "filter/criteria.h"
#include "filter/report.h"
#include "formats/layouts.h"
#include "formats/writer.h"

namespace keplout::filter {

/// Exit statuses of the filter beside the error numbers.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSetsDropped = 65;
/// A run whose selection kept no set (its output left as it was).
inline constexpr int kExitNoneSelected = 1;

/// What the command line asks of the filter.
struct FilterOptions {
  std::vector<std::string> inputs;              ///< host paths; "-" is standard input
  std::optional<formats::Layout> input_layout;  ///< else each input's own, from its content
  std::string output = "-";                     ///< "-" is standard output
  std::optional<std::string> names;             ///< the name file; else SAT.DAT when present
  formats::OutputFormat format = formats::OutputFormat::three_line;
  std::optional<bool> crlf;  ///< else CR LF for 3le and 2le, LF for the OMM formats
  bool check = false;
  bool unique = false;
  Selection selection;
  SortKey sort = SortKey::none;
  std::time_t now = 0;  ///< the clock: now, or SOURCE_DATE_EPOCH
  bool verbose = false;
  bool help = false;
  bool version = false;

  bool line_ends_crlf() const {
    return crlf.value_or(formats::format_of(format).line_end == formats::LineEnd::crlf);
  }
};

/// The options of a command line (arguments after the program name) and the
/// clock; on a usage error, nothing, with the reason in `problem`.
std::optional<FilterOptions> parse_filter_options(std::span<char* const> arguments,
                                                  std::string& problem);

/// Runs the filter in this process with these options, every report handed
/// to `sink`; returns the exit status. It neither exits nor touches the
/// process's signals, and holds nothing once it returns.
int run_filter(const FilterOptions& options, const ReportSink& sink);

/// The program's run: as above, its reports on standard error, the run
/// ended by the terminating signals (the new output file let go).
int run_filter(const FilterOptions& options);

/// `keplout: problem; usage` for a command line that parse_filter_options
/// refused, the problem quoted as every message is.
std::string usage_message(std::string_view problem, std::string_view usage);

}  // namespace keplout::filter
