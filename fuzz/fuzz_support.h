// What the fuzz targets share: a way to fail loudly when a property breaks,
// the line rules of the text files written out plainly as a reference, and
// the fatal ending caught as a value. The targets that read and write files
// do so on the in-memory file system, so that a run costs no system call.
//
// The reference reader takes one byte at a time and knows nothing of buffers,
// so it is the yardstick for the channel table's faster reader.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "textfiles/textfiles.h"

// The targets' own checks go untraced: their comparisons mirror the input and
// would only slow the fuzzer and crowd its corpus with features of the yardstick.
#if defined(__clang__)
#define KEPLOUT_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define KEPLOUT_UNTRACED
#endif

namespace keplout::fuzz {

/// A broken property: says which and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

/// The same with a message built only when the property breaks: the checks
/// run for every byte, and building their messages would cost more than the
/// code they check.
template <std::invocable Message>
void require(bool holds, Message&& what) {
  if (!holds) fail(what());
}

/// Printable form of some bytes for a failure message.
inline std::string shown(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text + "\"";
}

/// The error number an operation raised, 0 when it completed; other endings
/// are reported by kind.
struct Ending {
  runtime::ProgramEnd::Kind kind = runtime::ProgramEnd::Kind::normal;
  runtime::ErrorCode code = 0;
  bool ended = false;
};

inline Ending ending_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const runtime::ProgramEnd& end) {
    return {end.kind, end.code, true};
  }
  return {};
}

// ---------------------------------------------------------------------------
// The line rules, one byte at a time

inline constexpr std::size_t kLongestLine = 32767;

/// The lines a disk file holds, read until the end test answers true; `error`
/// is 5 when a line outgrows the longest string (the lines before it stand).
/// The lines are views into `bytes`; both keep their storage from one
/// reading to the next, so that a reading allocates nothing once warm.
struct ReferenceLines {
  std::string bytes;
  std::vector<std::string_view> lines;
  runtime::ErrorCode error = 0;
};

// Plain pointers into storage sized for the whole file up front: the
// sanitizers keep std::string's members out of line, and a call per byte
// would cost more than the reader.
KEPLOUT_UNTRACED inline void read_reference_lines(std::string_view file, ReferenceLines& result) {
  result.bytes.resize(file.size());
  result.lines.clear();
  result.error = 0;
  char* const storage = result.bytes.data();
  std::size_t used = 0;
  const std::size_t end_mark = file.find('\x1a');
  const char* at = file.data();
  const char* const end = at + (end_mark == std::string_view::npos ? file.size() : end_mark);
  while (at < end) {
    char* const line = storage + used;
    std::size_t length = 0;
    bool after_lf = false;
    while (at < end) {
      const char byte = *at++;
      if (byte == '\r' && !after_lf) {
        if (at < end && *at == '\n') ++at;
        break;
      }
      if (byte == '\0') {
        after_lf = false;
        continue;
      }
      if (length == kLongestLine) {
        result.error = 5;
        return;
      }
      line[length++] = byte;
      after_lf = byte == '\n';
    }
    result.lines.emplace_back(line, length);
    used += length;
  }
}

/// A console that must never be reached: the targets read and write channels only.
class NoConsole final : public textfiles::ConsoleStatements {
 public:
  runtime::StringValue read_line(const runtime::StringValue&, int) override {
    fail("the keyboard was read");
  }
  void write_line(const runtime::StringValue&) override { fail("the screen was written"); }
  std::uint8_t read_keyboard_byte() override { fail("the keyboard was read"); }
  void write_report_text(std::string_view) override { fail("the console was written"); }
};

/// The part of `bytes` before the first `marker`, and the part after it (empty without one).
inline std::pair<std::string_view, std::string_view> split_at(std::string_view bytes,
                                                              std::string_view marker) {
  const std::size_t at = bytes.find(marker);
  if (at == std::string_view::npos) return {bytes, {}};
  return {bytes.substr(0, at), bytes.substr(at + marker.size())};
}

}  // namespace keplout::fuzz
