// The one-call conversion over filter/ (see filter_adapter.h). The options
// are read with getopt_long, whose scan lives in the C library's globals:
// one reading at a time, behind a lock; the run itself is the caller's
// thread's own.
#include "api/filter_adapter.h"

#include <mutex>
#include <vector>

#include "filter/clock.h"
#include "filter/filter.h"
#include "filter/report.h"
#include "host/replacement_file.h"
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
    reports += runtime::text_of({"keplout: ", filter::escaped(problem), "\n"});
    return kExitUsage;
  }
  return filter::run_filter(*options, [&reports](std::string_view text) { reports.append(text); });
}

int input_status(int error_number) {
  return filter::input_error(error_number);
}

int output_status(int error_number) {
  // A target with other names, refused, as the program refuses it.
  if (error_number == host::kHardLinkedTarget) return runtime::error::path_file_access_error;
  return filter::output_failure(error_number, {}).code;
}

std::optional<std::string> creation_date_now() {
  std::string problem;
  const std::optional<std::time_t> now = filter::filter_clock(problem);
  if (!now) return std::nullopt;
  return filter::creation_date(*now);
}

}  // namespace keplout::api
