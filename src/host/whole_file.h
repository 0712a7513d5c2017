// The whole content of an input, as the filter reads it: a regular file is
// mapped into memory, anything else (standard input, a pipe, a device) is
// read to its end. Failures come back as the errno value that caused them.
#pragma once

#include <string>
#include <string_view>

namespace keplout::host {

class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  /// Reads the file at the host path `path`; 0, or the errno of the failure
  /// (EISDIR for a directory).
  int open(const std::string& path);
  /// Reads standard input to its end; 0 or the errno of the failure.
  int read_standard_input();

  std::string_view bytes() const { return bytes_; }
  /// Lets the memory go of the mapped pages that lie wholly in [begin, end)
  /// (places in bytes()); they are read again from the file if used again.
  void release(const char* begin, const char* end);

 private:
  int read_to_end(int descriptor);
  void release();

  std::string_view bytes_;
  void* mapping_ = nullptr;
  std::size_t mapping_length_ = 0;
  std::string read_bytes_;
};

/// The entry of the current directory whose name is `name` in any case of
/// the letters a to z, the one spelt exactly so first; empty when there is none.
std::string current_entry_in_any_case(std::string_view name);

}  // namespace keplout::host
