// Output that replaces a file only when it is complete: the bytes go to a
// new file beside the target, which is renamed over the target on success
// and removed on failure, so that the target is never seen partial or
// truncated. A terminating signal removes the new file too. Failures come
// back as errno values.
#pragma once

#include <string>
#include <string_view>

namespace keplout::host {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  /// Removes the new file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  /// Creates the new file beside `target` (EISDIR when the target is a
  /// directory). A target that exists and is not a regular file (a device, a
  /// pipe) is written in place instead. 0 or the errno of the failure.
  int create(const std::string& target);
  /// Writes all of `bytes`; 0 or the errno of the failure.
  int write(std::string_view bytes);
  /// Puts the new file in the target's place; 0 or the errno of the failure.
  int commit();

 private:
  void abandon();

  std::string target_;
  std::string new_path_;  ///< empty when writing in place
  int descriptor_ = -1;
};

/// Writes all of `bytes` to an open descriptor, however the host splits the
/// transfer; 0 or the errno of the failure.
int write_whole(int descriptor, std::string_view bytes);

/// Writes all of `bytes` to standard output; 0 or the errno of the failure.
int write_standard_output(std::string_view bytes);

/// From now on every terminating signal not ignored at the start ends the
/// process with status 128+N, removing a replacement file in the making; a
/// write past the file-size limit fails (EFBIG) instead of ending it.
void end_on_terminating_signals();

}  // namespace keplout::host
