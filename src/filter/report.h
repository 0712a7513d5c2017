// The one formatter of the filter's messages and where they go: the
// failures that end a run (`keplout: NAME: message`), the faults of a record
// (`FILE:LINE: catalog N: FIELD ...`) and of a line (`FILE:LINE: ...`), the
// -v counts. Every text it is handed from outside (a file name, an input's
// bytes, an option's value, the environment) is quoted: its control bytes
// shown as escapes. Reports go to a sink, standard error unless the caller
// gives its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace keplout::filter {

/// Takes one whole message (its line end included) at a time.
using ReportSink = std::function<void(std::string_view message)>;

/// A sink that writes each message to standard error in one write.
ReportSink standard_error_sink();

/// `text` with every byte below 0x20 but tab, and DEL, shown as a backslash
/// and three octal digits (`\033`), and every C1 control as `\x` and two hex
/// digits: a lone byte 0x80-0x9f (`\x9b`, CSI to an 8-bit terminal) and
/// U+0080-U+009F in UTF-8 (`\xc2\x9b`). Other bytes, valid UTF-8 beyond
/// them included, stay as they are.
std::string escaped(std::string_view text);

/// A failure that ends the run: the exit status (an error number, whose
/// message is shown unless another is given), the name it concerns and,
/// where the message alone would not tell, why.
struct FilterFailure {
  int code;
  std::string name;
  std::string_view detail = {};
  std::string message = {};
};

/// The error number of an input that cannot be read (errno
/// `error_number`), through the host's errno table.
runtime::ErrorCode input_error(int error_number);
/// What an input's error number alone would not tell, for its message.
std::string_view input_detail(int error_number);
/// The failure of an output `name` that cannot be written (errno
/// `error_number`): a reader that went away ends the run as SIGPIPE would
/// have, had it not been ignored.
FilterFailure output_failure(int error_number, std::string name);

/// What happened to the sets of one input (or of all), for --verbose.
struct InputSummary {
  std::size_t read = 0;
  std::size_t from_name_file = 0;
  std::size_t from_bulletin = 0;
  std::size_t built = 0;
  std::size_t dropped = 0;
  std::size_t left_out = 0;  ///< by the selection
};

/// The totals of a run, for --verbose.
struct RunTotals {
  InputSummary sets;
  std::size_t superseded = 0;
  std::size_t written = 0;
};

/// The messages of one run, formatted once here and handed to the sink.
class Report {
 public:
  explicit Report(ReportSink sink) : sink_(std::move(sink)) {}

  /// `keplout: NAME: message[detail]`; with no name, `keplout: message`.
  /// Formatted without taking memory when there is none (what ran out).
  void failure(std::string_view name, runtime::ErrorCode code, std::string_view detail = {}) const;
  /// `keplout: NAME: message` for a failure whose message is its own.
  void failure(std::string_view name, std::string_view message) const;
  /// Either of the above, as the failure says.
  void failure(const FilterFailure& failure) const;
  /// `keplout: message` for a note of the run itself.
  void note(std::string_view message) const;

  /// `FILE:LINE: catalog N: why`, the text of a record's fault.
  static std::string record_fault(std::string_view file, std::size_t line, std::string_view catalog,
                                  std::string_view why);
  /// `FILE:LINE: what`, the text of a line's fault.
  static std::string line_fault(std::string_view file, std::size_t line, std::string_view what);
  /// `FILE:LINE`, a place named as a failure's name.
  static std::string place(std::string_view file, std::size_t line);

  /// Hands a text made by record_fault or line_fault to the sink.
  void fault(std::string_view text) const { sink_(text); }

  /// -v: the counts of one input.
  void summary(std::string_view input, const InputSummary& summary) const;
  /// -v: the totals of the run.
  void totals(const RunTotals& totals) const;

 private:
  ReportSink sink_;
};

}  // namespace keplout::filter
