// The record of one open channel, owned by the channel table. Internal to
// the text files.
//
// A disk file's channel moves its bytes in 512-byte host transfers wherever
// the size of a transfer can be seen: the first write-out of an element file
// (the old bytes stay until then), a file open in the other direction on
// another channel, a file system close to full. Everywhere else it moves
// them in bulk, which no reader can tell apart.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/files.h"
#include "textfiles/textfiles.h"

namespace keplout::textfiles {

inline constexpr int kUnlimitedWidth = 255;
inline constexpr int kDiskBufferSize = 512;
/// The largest host transfer of a disk file where no reader can tell its size.
inline constexpr std::uint32_t kBulkSize = 64 * 1024;

/// Which file a disk channel has open, whatever name it was opened by.
struct FileIdentity {
  bool known = false;  ///< a regular file whose identity the host told
  std::uint64_t file_system = 0;
  std::uint64_t file_number = 0;

  bool same_file(const FileIdentity& other) const {
    return known && other.known && file_system == other.file_system &&
           file_number == other.file_number;
  }
};

struct ChannelRecord {
  ChannelMode mode = ChannelMode::input;
  host::Handle handle = -1;     ///< files, host devices, printers and serial ports
  std::int8_t device_code = 0;  ///< 0 for a name opened through the host, else a named device
  std::uint8_t width = kUnlimitedWidth;

  // The flags.
  bool more_data = true;          ///< the end of the data is not met yet
  bool truncate_pending = false;  ///< the file still holds its old bytes
  bool character_device = false;  ///< unbuffered; 0x1A is data, never sent
  bool console_output = false;    ///< the device is the standard output

  std::uint16_t buffer_size = kDiskBufferSize;  ///< the transfer where its size shows
  std::uint32_t capacity = 0;                   ///< bytes the buffer can hold
  /// Input: the size of the next refill. Output: the bytes that make the
  /// buffer full, so that the next byte writes it out.
  std::uint32_t transfer_size = kDiskBufferSize;
  std::uint32_t fill_count = 0;       ///< valid bytes after the last refill (input)
  std::uint32_t buffer_position = 0;  ///< next byte to take (input), bytes waiting (output)
  std::uint32_t seen_end = 0;         ///< input: where the lines last seen whole end
  std::unique_ptr<std::uint8_t[]> buffer;
  /// Input: the lengths of the last lines taken whole, by their number modulo
  /// four, the whole-line reader's guess at the line four on.
  std::array<std::uint32_t, 4> recent_line_lengths{};
  std::uint8_t recent_line = 0;  ///< the number of the next line, modulo 256

  std::string resolved_name;  ///< empty for a named device

  // Bulk transfers of a disk file.
  FileIdentity identity;
  bool bulk_capable = false;     ///< a disk file with the default buffer
  bool shared = false;           ///< also open in the other direction on another channel
  bool space_low = false;        ///< output: the file system was close to full at the last look
  std::uint64_t space_seen = 0;  ///< output: free bytes at the last look
  std::uint64_t written_since_look = 0;  ///< output: bytes written out since then
};

}  // namespace keplout::textfiles
