// Where the filter's output goes: standard output, or a file replaced only
// when the run commits it (host::ReplacementFile: the links followed, the
// rights kept). The output may not be any of the files read, however it is
// named (an alias: a link, /dev/stdin, /proc/self/fd/N): that is refused
// with 55 before anything is opened for writing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/replacement_file.h"
#include "host/whole_file.h"

namespace keplout::filter {

class Output {
 public:
  /// The output at host path `path` ("-": standard output), refused when it
  /// is one of the files `read`; a failure is thrown as a FilterFailure.
  Output(const std::string& path, const std::vector<host::FileId>& read);

  void write(std::string_view bytes);
  /// Gives the new file its name, in place of the old one.
  void commit();

 private:
  std::string shown_output() const;

  std::string path_;
  std::unique_ptr<host::ReplacementFile> file_;
};

}  // namespace keplout::filter
