// The filter's output; see output.h.
#include "filter/output.h"

#include <unistd.h>

#include <algorithm>

#include "filter/inputs.h"
#include "filter/report.h"

namespace keplout::filter {

namespace {

// Sends the filter's bytes either straight to standard output or into a replacement file; once
// construction is done, a null file_ is what tells the two apart. The constructor compares the
// output with the files read before it creates anything, write then adds bytes, and commit comes
// last to put the new file in place. Host calls return an error number, and a nonzero one is
// thrown as a FilterFailure.
constexpr std::string_view kStandardOutputName = "(standard output)";
constexpr std::string_view kHardLinkedDetail =
    " (the file has other hard links, which a new file would leave with the old content)";

void refuse_any_of(const std::vector<host::FileId>& read, const std::optional<host::FileId>& output,
                   const std::string& name) {
  // Comparing file ids rather than paths catches aliases; an empty id matches nothing.
  if (output && std::find(read.begin(), read.end(), *output) != read.end())
    throw FilterFailure{runtime::error::file_already_open, name};
}

}  // namespace

Output::Output(const std::string& path, const std::vector<host::FileId>& read) : path_(path) {
  if (path == kStandardStream) {
    refuse_any_of(read, host::regular_file_on(STDOUT_FILENO), std::string(kStandardOutputName));
    return;
  }
  refuse_any_of(read, host::regular_file_at(path), path);
  file_ = std::make_unique<host::ReplacementFile>();
  const int error = file_->create(path);
  // Tested before output_failure, which would not add this detail.
  if (error == host::kHardLinkedTarget)
    throw FilterFailure{runtime::error::path_file_access_error, path, kHardLinkedDetail};
  if (error != 0) throw output_failure(error, path);
}

void Output::write(std::string_view bytes) {
  const int error = file_ ? file_->write(bytes) : host::write_standard_output(bytes);
  if (error != 0) throw output_failure(error, shown_output());
}

void Output::commit() {
  if (!file_) return;
  if (const int error = file_->commit()) throw output_failure(error, path_);
}

std::string Output::shown_output() const {
  return file_ ? path_ : std::string(kStandardOutputName);
}

}  // namespace keplout::filter
