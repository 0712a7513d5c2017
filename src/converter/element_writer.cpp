// The element writer's buffer and the two line formats; the OMM formats are
// in omm.cpp.
#include <cstring>

#include "converter/element_writer.h"
#include "converter/group_rules.h"

namespace keplout {

namespace {

/// The buffer goes to the sink whenever it holds this much.
constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

// The view returned may point into `built`, so the caller keeps that array alive for as long as it
// uses the name.
std::string_view name_line_of(const ElementSet& set, char (&built)[16]) {
  if (set.name_source != NameSource::built) return set.name;
  return std::string_view(built, build_fallback_name(set.line_1, built));
}

ElementWriter::ElementWriter(OutputFormat format, bool crlf, std::string creation_date,
                             std::function<void(std::string_view)> sink)
    : format_(format),
      line_end_(crlf ? "\r\n" : "\n"),
      creation_date_(std::move(creation_date)),
      sink_(std::move(sink)) {
  // The extra 64 KiB leave room for the set that carries the buffer past kBlockSize, as the size
  // is tested only after a whole set is in.
  buffer_.reserve(kBlockSize + (1 << 16));
}

void ElementWriter::begin() {
  switch (format_) {
    case OutputFormat::three_line:
    case OutputFormat::two_line:
      break;
    case OutputFormat::csv:
      for (std::size_t i = 0; i < OmmFields::kCount; ++i) {
        if (i > 0) buffer_ += ',';
        buffer_ += OmmFields::kNames[i];
      }
      line_end();
      break;
    case OutputFormat::json:
      buffer_ += '[';
      // The line stays open here: write_json starts with a line end, and an empty list closes as
      // [] on one line.
      break;
    case OutputFormat::xml:
      buffer_ += R"(<?xml version="1.0" encoding="UTF-8"?>)";
      line_end();
      buffer_ += "<ndm>";
      line_end();
      break;
  }
}

void ElementWriter::write(const ElementSet& set) {
  switch (format_) {
    case OutputFormat::three_line:
      write_three_line(set, true);
      break;
    case OutputFormat::two_line:
      write_three_line(set, false);
      break;
    case OutputFormat::csv:
      // fields_ is reused from set to set, so take must refill it before a layout reads it.
      fields_.take(set);
      write_csv();
      break;
    case OutputFormat::json:
      fields_.take(set);
      write_json();
      break;
    case OutputFormat::xml:
      fields_.take(set);
      write_xml();
      break;
  }
  // Cleared only after the layout is written, because write_json reads it to leave out the comma
  // before the first set.
  first_ = false;
  flush_if_full();
}

void ElementWriter::end() {
  if (format_ == OutputFormat::json) {
    if (!first_) line_end();
    buffer_ += ']';
    line_end();
  }
  if (format_ == OutputFormat::xml) {
    buffer_ += "</ndm>";
    line_end();
  }
  // Hands over what is left below kBlockSize; with nothing left the sink is not called.
  if (!buffer_.empty()) sink_(buffer_);
  buffer_.clear();
}

// The set's lines go into the buffer in one step: one size check, then the
// bytes copied one after another.
void ElementWriter::write_three_line(const ElementSet& set, bool with_name) {
  char built[16];
  const std::string_view name = with_name ? name_line_of(set, built) : std::string_view();
  const std::size_t line_ends = (with_name ? 3 : 2) * line_end_.size();
  const std::size_t at = buffer_.size();
  // The size must match the puts below byte for byte, since put checks no bounds; resize may move
  // the buffer, so `out` is taken after it.
  buffer_.resize(at + name.size() + set.line_1.size() + set.line_2.size() + line_ends);
  char* out = buffer_.data() + at;
  const auto put = [&out](std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  };
  if (with_name) {
    put(name);
    put(line_end_);
  }
  put(set.line_1);
  put(line_end_);
  put(set.line_2);
  put(line_end_);
}

void ElementWriter::flush_if_full() {
  if (buffer_.size() < kBlockSize) return;
  // The sink gets a view of buffer_, which is emptied next, so it must use or copy the bytes
  // before it returns.
  sink_(buffer_);
  buffer_.clear();
}

}  // namespace keplout
