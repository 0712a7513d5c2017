// Output that replaces a file only when it is complete. The bytes go to a new
// file in the target's folder that has no name (O_TMPFILE) and is given the
// target's name only on success, so that no ending of the process, SIGKILL
// included, leaves anything behind; the target is never seen partial or
// truncated. Where the file system cannot make unnamed files, the new file
// is a hidden named one, removed on failure, at a terminating signal and at
// a crash. Failures come back as errno values.
//
// The target is the file at the end of the name's symbolic links (the links
// stay links). It must be writable by the user, and a file with other hard
// links is refused: a new file would part those names from it.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace keplout::host {

/// create()'s answer for a target with other hard links.
inline constexpr int kHardLinkedTarget = EMLINK;

class ReplacementFile {
 public:
  /// How the new file is made: without a name wherever the file system can,
  /// or always as a named hidden file (as on file systems that cannot).
  enum class NewFile { unnamed_where_possible, named };

  explicit ReplacementFile(NewFile how = NewFile::unnamed_where_possible) : how_(how) {}
  /// Removes the new file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  /// Creates the new file beside `target`, with the target's mode (a new
  /// target's: 0666 less the umask). EISDIR for a directory, EACCES or EPERM
  /// for a target the user may not write, kHardLinkedTarget for one with
  /// other hard links. A target that exists and is not a regular file (a
  /// device, a pipe) is written in place instead. 0 or the errno of the failure.
  int create(const std::string& target);
  /// Writes all of `bytes`; 0 or the errno of the failure.
  int write(std::string_view bytes);
  /// Puts the new file in the target's place; 0 or the errno of the failure.
  int commit();

 private:
  int open_new_file(const std::string& directory, unsigned mode);
  int open_named_file(const std::string& directory);
  /// Gives the unnamed file the target's name.
  int link_into_place();
  int link_unnamed(const std::string& name);
  void abandon();

  NewFile how_;
  std::string target_;      ///< where the new file goes: the end of the name's links
  std::string named_path_;  ///< the named new file; empty for an unnamed one
  bool in_place_ = false;   ///< a device or pipe written as it is
  bool target_existed_ = false;
  int descriptor_ = -1;
};

/// Writes all of `bytes` to an open descriptor, however the host splits the
/// transfer; 0 or the errno of the failure.
int write_whole(int descriptor, std::string_view bytes);

/// Writes all of `bytes` to standard output; 0 or the errno of the failure.
int write_standard_output(std::string_view bytes);

/// From now on every terminating signal not ignored at the start ends the
/// process with status 128+N, and every crash signal (SIGSEGV, SIGBUS,
/// SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) goes on as it would have; both
/// remove a named new file in the making first. A write past the file-size
/// limit fails (EFBIG) instead of ending the process.
void end_on_terminating_signals();

}  // namespace keplout::host
