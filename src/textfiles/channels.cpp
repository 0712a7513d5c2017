// The channel table: opening, the end test, selection and closing of the
// numbered channels. Each open channel's record and buffer belong to the
// table; a failed open leaves the number free, and a failed write-out or
// close releases the record before its error is raised.
#include <new>

#include "textfiles/channel_record.h"

namespace keplout::textfiles {

namespace {

constexpr int kDefaultRecordLength = -1;
constexpr int kMaxRecordLength = 32767;

/// The byte that ends a file's data when read from a disk file.
constexpr std::uint8_t kEndOfDataMark = 0x1A;

constexpr int kFirstChannel = 1;
/// The name file of the lookup, in the current directory.
constexpr std::string_view kNameFile = "SAT.DAT";

bool valid_channel_number(int channel) {
  return channel >= kFirstChannel && channel <= ChannelTable::kMaxChannel;
}

/// A failure the host reported: a device failure goes to the run-time's table.
}  // namespace

ChannelTable::ChannelTable(host::FileSystem& files, ConsoleStatements& console,
                           host::DevicePaths devices)
    : files_(files), console_(console), devices_(std::move(devices)) {}

// Handles still open at destruction are given back without writing out:
// the program's endings close every channel before the table goes.
ChannelTable::~ChannelTable() {
  for_each_open([this](int, const ChannelRecord& record) {
    if (record.handle >= 0) files_.close(record.handle);
  });
}

ChannelRecord* ChannelTable::record_of(int channel) const {
  if (!valid_channel_number(channel)) return nullptr;
  return channels_[static_cast<std::size_t>(channel)].get();
}

bool ChannelTable::is_open(int channel) const {
  return record_of(channel) != nullptr;
}

host::Handle ChannelTable::handle_of(int channel) const {
  const ChannelRecord* record = record_of(channel);
  return record ? record->handle : -1;
}

std::uint64_t ChannelTable::size_of(int channel) const {
  const host::Handle handle = handle_of(channel);
  return handle < 0 ? 0 : files_.device_info(handle).size;
}

ChannelRecord& ChannelTable::open_record(int channel) const {
  ChannelRecord* record = record_of(channel);
  if (!record) runtime::raise_fatal_error(runtime::error::bad_file_name_or_number);
  return *record;
}

void ChannelTable::open_channel(const runtime::StringValue& name, int channel, int record_length,
                                int mode) {
  if (name.empty()) runtime::raise_fatal_error(runtime::error::bad_file_name_or_number);
  // The name is judged before the channel number.
  const int device = named_device_code(name);
  ResolvedName resolved;
  if (device == 0) {
    resolved = resolve_file_name(name, files_);
    if (resolved.wildcard) runtime::raise_fatal_error(runtime::error::bad_file_name);
  }
  if (!valid_channel_number(channel))
    runtime::raise_fatal_error(runtime::error::bad_file_name_or_number);
  if (is_open(channel)) runtime::raise_fatal_error(runtime::error::file_already_open);
  // Only the default buffer may move in bulk: a record length is the caller's own transfer.
  int buffer_size = 0;
  if (record_length != kDefaultRecordLength) {
    if (record_length < 1 || record_length > kMaxRecordLength)
      runtime::raise_fatal_error(runtime::error::illegal_function_call);
    buffer_size = record_length;
  }
  if (mode != static_cast<int>(ChannelMode::input) && mode != static_cast<int>(ChannelMode::output))
    runtime::raise_fatal_error(runtime::error::bad_file_mode);
  const auto channel_mode = static_cast<ChannelMode>(mode);
  if (device != 0) {
    open_named_device(device, name.bytes().substr(5), channel, channel_mode);
  } else {
    open_file(resolved, name.bytes(), channel, buffer_size, channel_mode);
  }
  current_channel_ = 0;
}

void ChannelTable::open_file(const ResolvedName& resolved, std::string_view typed_name, int channel,
                             int buffer_size, ChannelMode mode) {
  const bool output = mode == ChannelMode::output;
  const std::string& path = resolved.resolved_name;
  FileIdentity name_file;
  if (output) {
    for_each_open([&path](int, const ChannelRecord& record) {
      if (record.device_code == 0 && record.resolved_name == path)
        runtime::raise_fatal_error(runtime::error::file_already_open);
    });
    name_file = refuse_name_file(path);
  }
  host::OpenResult opened = files_.open_file(
      output ? host::OpenKind::writing : host::OpenKind::reading, path, typed_name);
  const bool missing = opened.status.kind == host::Status::Kind::os_error &&
                       opened.status.os_code == host::os_code::file_not_found;
  if (!opened.status.ok() && !(output && missing))
    host::raise_failure(opened.status,
                        open_failure_error(OpenStep::open_existing, mode, opened.status));
  if (!opened.status.ok()) {
    const host::OpenResult created = files_.open_file(host::OpenKind::create, path, typed_name);
    if (!created.status.ok())
      host::raise_failure(created.status,
                          open_failure_error(OpenStep::create, mode, created.status));
    files_.close(created.handle);
    opened = files_.open_file(host::OpenKind::writing, path, typed_name);
    if (!opened.status.ok()) {
      host::raise_failure(opened.status,
                          open_failure_error(OpenStep::open_after_create, mode, opened.status));
    }
  }

  const host::DeviceInfo info = files_.device_info(opened.handle);
  const FileIdentity identity{info.disk_file, info.file_system, info.file_number};
  if (output) refuse_file_open_elsewhere(opened.handle, identity, name_file);

  std::unique_ptr<ChannelRecord> record;
  try {
    record = std::make_unique<ChannelRecord>();
    record->mode = mode;
    record->handle = opened.handle;
    record->resolved_name = path;
    record->character_device = info.character_device;
    record->console_output = info.console_output;
    const bool default_buffer = buffer_size == 0;
    if (default_buffer) buffer_size = kDiskBufferSize;
    record->buffer_size = static_cast<std::uint16_t>(info.character_device ? 1 : buffer_size);
    record->truncate_pending = output && !info.character_device;
    record->identity = identity;
    record->bulk_capable = info.disk_file && !info.character_device && default_buffer;
    record->capacity = record->bulk_capable ? kBulkSize : record->buffer_size;
    record->transfer_size = record->buffer_size;
    record->buffer = buffer_for(channel, record->capacity);
  } catch (const std::bad_alloc&) {
    files_.close(opened.handle);
    runtime::raise_fatal_error(runtime::error::out_of_memory);
  }
  if (info.character_device) {
    const host::Status raw = files_.set_raw_mode(opened.handle);
    if (!raw.ok()) {
      files_.close(opened.handle);
      host::raise_failure(raw, runtime::error::device_io_error);
    }
  }
  if (output && record->bulk_capable) look_at_free_space(*record);
  set_record(channel, std::move(record));
  note_sharing();
}

// An output file that is the same file as an open channel, however it was
// reached (a hard link, a symbolic link either way round, /proc/self/fd/N),
// would be cut under that channel at the first write-out; so would the name
// file, which the lookup reads for every group. The handle was opened
// without shortening the file, so refusing it here loses nothing.
void ChannelTable::refuse_file_open_elsewhere(host::Handle handle, const FileIdentity& identity,
                                              const FileIdentity& name_file) {
  bool open_elsewhere = name_file.same_file(identity);
  for_each_open([&](int, const ChannelRecord& record) {
    open_elsewhere = open_elsewhere || record.identity.same_file(identity);
  });
  if (!open_elsewhere) return;
  files_.close(handle);
  runtime::raise_fatal_error(runtime::error::file_already_open);
}

// The name lookup's SAT.DAT in the current directory may not be an output:
// refused by its name before anything is opened or created, else its
// identity, for the output's once it is open. A current directory that
// cannot be told has no name file to compare.
FileIdentity ChannelTable::refuse_name_file(const std::string& resolved_name) {
  const char drive = files_.current_drive();
  std::string directory;
  if (!files_.current_directory(drive, directory)) return {};
  std::string name_file = std::string(1, drive) + ":\\" + directory;
  if (!directory.empty() && directory.back() != '\\') name_file += '\\';
  name_file += kNameFile;
  if (resolved_name == name_file) runtime::raise_fatal_error(runtime::error::file_already_open);
  const host::DeviceInfo info = files_.file_info(name_file, kNameFile);
  return {info.disk_file, info.file_system, info.file_number};
}

// Marks every disk channel whose file is also open in the other direction on
// another channel. A reader of a file being written must see it as 512-byte
// write-outs leave it, so a writer that becomes shared first writes out what
// those would have written by now.
void ChannelTable::note_sharing() {
  for_each_open([this](int channel, ChannelRecord& record) {
    bool shared = false;
    for_each_open([&](int other_channel, const ChannelRecord& other) {
      shared = shared || (other_channel != channel && other.mode != record.mode &&
                          record.identity.same_file(other.identity));
    });
    const bool newly_shared = shared && !record.shared;
    record.shared = shared;
    if (record.mode == ChannelMode::input) {
      if (shared) record.transfer_size = record.buffer_size;
      return;
    }
    if (newly_shared) write_out_whole_buffers(channel, record);
    choose_write_out_size(record);
  });
}

void ChannelTable::set_record(int channel, std::unique_ptr<ChannelRecord> record) {
  const auto number = static_cast<std::size_t>(channel);
  const std::uint64_t bit = std::uint64_t{1} << (number % 64);
  if (record) {
    open_channels_[number / 64] |= bit;
  } else {
    open_channels_[number / 64] &= ~bit;
    if (channels_[number] && channels_[number]->capacity == kBulkSize)
      spare_buffers_[number] = std::move(channels_[number]->buffer);
  }
  channels_[number] = std::move(record);
}

// A disk file's buffer is the one its channel had when last closed, where
// it has the size: a conversion opens SAT.DAT again for every group.
std::unique_ptr<std::uint8_t[]> ChannelTable::buffer_for(int channel, std::uint32_t capacity) {
  std::unique_ptr<std::uint8_t[]>& spare = spare_buffers_[static_cast<std::size_t>(channel)];
  if (spare && capacity == kBulkSize) return std::move(spare);
  return std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
}

int ChannelTable::at_end(int channel) {
  ChannelRecord& record = open_record(channel);
  if (record.device_code == device_code::keyboard)
    runtime::raise_fatal_error(runtime::error::illegal_function_call);
  if (record.mode == ChannelMode::output) runtime::raise_fatal_error(runtime::error::bad_file_mode);
  if (!record.more_data) return -1;
  // A byte in the buffer that is not the end-of-data mark: what read_byte
  // and unread_byte would find, without the round trip.
  if (record.buffer_position < record.fill_count &&
      (record.character_device || record.buffer[record.buffer_position] != kEndOfDataMark))
    return 0;
  if (read_byte(record) < 0) return -1;
  unread_byte(record);
  return 0;
}

void ChannelTable::select_input_channel(int channel) {
  const ChannelRecord& record = open_record(channel);
  if (record.mode == ChannelMode::output)
    runtime::raise_fatal_error(runtime::error::input_past_end);
  current_channel_ = channel;
}

void ChannelTable::select_output_channel(int channel) {
  const ChannelRecord& record = open_record(channel);
  if (record.mode == ChannelMode::input) runtime::raise_fatal_error(runtime::error::bad_file_mode);
  current_channel_ = channel;
}

void ChannelTable::close_channel(std::initializer_list<int> channels) {
  if (channels.size() == 0) return close_all_channels();
  current_channel_ = 0;
  for (const int channel : channels)
    close_one(channel);
}

void ChannelTable::close_all_channels() {
  current_channel_ = 0;
  // A failing close releases its record first, so a repeated call goes on with the rest.
  for (int channel = kFirstChannel; channel <= kMaxChannel; ++channel)
    close_one(channel);
}

void ChannelTable::close_one(int channel) {
  ChannelRecord* found = record_of(channel);
  if (!found) return;  // not open: skipped
  ChannelRecord& record = *found;
  if (record.mode == ChannelMode::output && record.handle >= 0) flush_channel(channel, record);
  const host::Handle handle = record.handle;
  const bool character_device = record.character_device;
  set_record(channel, nullptr);
  note_sharing();
  if (handle < 0) return;
  const host::Status closed = files_.close(handle);
  if (!closed.ok()) host::raise_failure(closed, transfer_failure_error(character_device, closed));
}

void ChannelTable::release(int channel) {
  ChannelRecord* record = record_of(channel);
  if (!record) return;
  if (record->handle >= 0) files_.close(record->handle);
  set_record(channel, nullptr);
  note_sharing();
  if (current_channel_ == channel) current_channel_ = 0;
}

}  // namespace keplout::textfiles
