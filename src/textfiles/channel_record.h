// The record of one open channel, owned by the channel table. Internal to
// the text files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "textfiles/textfiles.h"

namespace keplout {

inline constexpr int kUnlimitedWidth = 255;
inline constexpr int kDiskBufferSize = 512;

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

  std::uint16_t buffer_size = kDiskBufferSize;
  std::uint16_t fill_count = 0;       ///< valid bytes after the last refill (input)
  std::uint16_t buffer_position = 0;  ///< next byte to take (input), bytes waiting (output)
  std::vector<std::uint8_t> buffer;

  std::string resolved_name;  ///< empty for a named device
};

}  // namespace keplout
