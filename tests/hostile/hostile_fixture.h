// The hostile-input tests' fixture: the whole program in-process on real files
// in a fresh directory, with a model console whose standard input holds the
// answers, and a count of the bytes the process has read from files so far.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/console_test_host.h"
#include "dialogue/dialogue.h"
#include "host/files.h"
#include "support/test_support.h"

namespace keplout::testing {

inline std::string crlf_lines(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const auto& text : texts)
    bytes += text + "\r\n";
  return bytes;
}

/// A group of a bulletin: empty first line, spare line, element lines 1 and 2.
inline std::string group(const std::string& line1, const std::string& line2) {
  return crlf_lines({"", "SPARE", line1, line2});
}

/// Bytes read from files by this process so far (the kernel's count).
inline std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  ADD_FAILURE() << "/proc/self/io has no rchar";
  return 0;
}

/// One run of the program on BULL.TXT into ELEM.TXT, answering "n" at the end.
/// The program stays, so that its screen can be looked at after the run.
class ProgramRun {
 public:
  /// `screen_is_console`: the screen is the model (not a redirected standard output).
  explicit ProgramRun(bool screen_is_console = false) {
    host.input_console = false;
    host.output_console = screen_is_console;
    host.standard_input = "BULL.TXT\nELEM.TXT\nn";
  }

  /// The exit status: 0 for the normal end, the error number after a fatal one.
  int run() { return program.run(); }
  std::string elements() const { return read_file("ELEM.TXT"); }

  TestConsoleHost host;
  std::unique_ptr<host::FileSystem> files = host::make_posix_file_system();
  dialogue::Program program{host, *files};
};

}  // namespace keplout::testing
