// File names: the named-device test, the resolution of a typed name into
// its full upper-case eight-plus-three path, and the option texts of the
// printers and serial ports.
#include <string_view>

#include "textfiles/textfiles.h"

namespace keplout::textfiles {

namespace {

// A resolved name may reach 129 characters; writing the 130th raises bad_file_name.
constexpr std::size_t kMaxResolvedLength = 129;
constexpr int kNameLength = 8;
constexpr int kExtensionLength = 3;

struct DeviceRow {
  std::string_view prefix;
  int code;
};

// Each prefix must have exactly four characters, because named_device_code compares indexes 0 to 3
// and expects the colon at index 4.
constexpr DeviceRow kDeviceTable[] = {
    {"KYBD", device_code::keyboard}, {"SCRN", device_code::screen}, {"CONS", device_code::console},
    {"COM1", device_code::com1},     {"COM2", device_code::com2},   {"LPT1", device_code::lpt1},
    {"LPT2", device_code::lpt2},     {"LPT3", device_code::lpt3},   {"PIPE", device_code::pipe},
};

bool is_forbidden(char c) {
  // The cast keeps bytes from 0x80 up from comparing as negative, which would refuse them as
  // control characters.
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

/// Builds a resolved name from left to right, one component at a time.
class Resolver {
 public:
  ResolvedName finish() {
    // A last "." or ".." goes as if a separator followed it.
    if (state_ == State::one_dot || state_ == State::two_dots) end_component('\\');
    // For "C:\WORK\A.TXT" the last start is 8, the index of the A.
    return {out_, wildcard_, static_cast<int>(starts_.back())};
  }

  // The limit applies to the text as it grows, so dots that end_component later removes count
  // while they stand.
  void write(char c) {
    if (out_.size() >= kMaxResolvedLength)
      runtime::raise_fatal_error(runtime::error::bad_file_name);
    out_ += runtime::ascii_upper(c);
  }

  /// Starts the components after the root separator at `out_[2]`.
  void mark_components() {
    // The prefix must be complete and end in a separator by now: "C:\WORK\" gives starts 3 and 8,
    // and 8 is where the next typed character lands.
    starts_.clear();
    starts_.push_back(3);
    for (std::size_t i = 3; i < out_.size(); ++i) {
      if (host::is_path_separator(out_[i])) starts_.push_back(i + 1);
    }
  }

  void copy(char c) {
    // Separators are tested first because they end a component in whatever state it is.
    if (host::is_path_separator(c)) return end_component(c);
    if (is_forbidden(c)) runtime::raise_fatal_error(runtime::error::bad_file_name);
    if (c == '*' || c == '?') wildcard_ = true;
    switch (state_) {
      case State::start:
        return c == '.' ? take_dot(State::one_dot) : take_name_character(c);
      case State::one_dot:
        // A leading dot can only begin "." or "..", so ".A" is refused.
        return c == '.' ? take_dot(State::two_dots) : fail();
      case State::two_dots:
        return fail();  // a third dot, or text after leading dots
      case State::name:
        return c == '.' ? open_extension() : take_name_character(c);
      case State::extension:
        // A second dot is refused even when the first was supplied by the ninth-character rule:
        // "LONGFILENAME" becomes "LONGFILE.NAM", but "LONGFILENAME.TXT" fails.
        return c == '.' ? fail() : take_extension_character(c);
    }
  }

 private:
  enum class State { start, one_dot, two_dots, name, extension };

  [[noreturn]] static void fail() { runtime::raise_fatal_error(runtime::error::bad_file_name); }

  void take_dot(State next) {
    write('.');
    state_ = next;
  }

  void open_extension() {
    write('.');
    state_ = State::extension;
    extension_length_ = 0;
  }

  void take_name_character(char c) {
    state_ = State::name;
    if (name_length_ == kNameLength) {
      open_extension();  // the 9th character is the extension's first
      return take_extension_character(c);
    }
    write(c);
    ++name_length_;
  }

  void take_extension_character(char c) {
    if (extension_length_ == kExtensionLength) return;  // dropped
    write(c);
    ++extension_length_;
  }

  void end_component(char separator) {
    if (state_ == State::one_dot) {
      out_.resize(starts_.back());
    } else if (state_ == State::two_dots) {
      // With "C:\WORK\.." the starts 3 and 8 shrink to 3 and the text to "C:\"; at the root only 3
      // is left, so there is nothing to drop.
      if (starts_.size() < 2) fail();  // above the root
      starts_.pop_back();
      out_.resize(starts_.back());
    } else {
      write(separator);
      starts_.push_back(out_.size());
    }
    state_ = State::start;
    name_length_ = 0;
    extension_length_ = 0;
    // Only a wildcard in the last component is reported, so each separator forgets those before
    // it.
    wildcard_ = false;
  }

  std::string out_;
  std::vector<std::size_t> starts_;  ///< where each component starts; the last is the current one
  State state_ = State::start;
  int name_length_ = 0;
  int extension_length_ = 0;
  bool wildcard_ = false;
};

}  // namespace

int named_device_code(const runtime::StringValue& name) {
  const std::string_view bytes = name.bytes();
  // Text after the colon is ignored here, so "com1:9600" matches, while "COM1" without a colon is
  // a file name.
  if (bytes.size() < 5 || bytes[4] != ':') return 0;
  for (const DeviceRow& row : kDeviceTable) {
    bool same = true;
    for (std::size_t i = 0; same && i < 4; ++i)
      same = runtime::ascii_upper(bytes[i]) == row.prefix[i];
    if (same) return row.code;
  }
  return 0;
}

ResolvedName resolve_file_name(const runtime::StringValue& name, host::FileSystem& files) {
  std::string_view rest = name.bytes();
  char drive = files.current_drive();
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = runtime::ascii_upper(rest[0]);
    rest.remove_prefix(2);
  }
  Resolver resolver;
  // The prefix goes through write, not copy, which would refuse the drive's colon and cut
  // directory names to eight plus three.
  resolver.write(drive);
  resolver.write(':');
  if (!rest.empty() && host::is_path_separator(rest.front())) {
    resolver.write(rest.front());
    rest.remove_prefix(1);
  } else {
    std::string directory;
    // The directory asked for is that of the chosen drive, so "B:X" starts from B's own directory.
    if (!files.current_directory(drive, directory))
      runtime::raise_fatal_error(runtime::error::device_unavailable);
    resolver.write('\\');
    for (const char c : directory)
      resolver.write(c);
    // An empty directory means the root, whose separator is already written.
    if (!directory.empty() && directory.back() != '\\') resolver.write('\\');
  }
  // This must precede the first copy and finish, since both rely on a last start being present.
  resolver.mark_components();
  for (const char c : rest)
    resolver.copy(c);
  return resolver.finish();
}

}  // namespace keplout::textfiles
