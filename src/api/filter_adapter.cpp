// The one-call conversion over filter/ (see filter_adapter.h). The options
// are read with getopt_long, whose scan lives in the C library's globals:
// one reading at a time, behind a lock; the run itself is the caller's
// thread's own.
#include "api/filter_adapter.h"

#include <mutex>
#include <vector>

#include "filter/filter.h"
#include "filter/selection.h"
#include "runtime/text_of.h"

namespace keplout::api {

namespace {

constexpr int kExitUsage = filter::kExitUsage;

std::optional<filter::FilterOptions> options_of(std::span<const char* const> arguments,
                                                std::string& problem) {
  static std::mutex getopt_lock;
  // getopt_long reorders its vector and may write into none of the words.
  std::vector<std::string> words(arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& word : words)
    pointers.push_back(word.data());
  const std::lock_guard<std::mutex> hold(getopt_lock);
  return filter::parse_filter_options(pointers, problem);
}

}  // namespace

int run_program(std::span<const char* const> arguments, std::string& reports) {
  std::string problem;
  std::optional<filter::FilterOptions> options = options_of(arguments, problem);
  if (options && (options->help || options->version)) {
    options.reset();
    problem = "--help and --version are the program's own";
  }
  if (!options) {
    reports += runtime::text_of({"keplout: ", problem, "\n"});
    return kExitUsage;
  }
  const filter::ReportSink sink = [&reports](std::string_view text) { reports.append(text); };
  return filter::run_filter_reporting(*options, &sink);
}

std::optional<std::time_t> program_clock(std::string& problem) {
  return filter::filter_clock(problem);
}

}  // namespace keplout::api
