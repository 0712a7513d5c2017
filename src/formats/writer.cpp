// The element writer: the head and tail of each format, and the buffer that
// goes to the sink in blocks. Each format's sets are written in its own file
// (tle.cpp, omm_csv.cpp, omm_json.cpp, omm_xml.cpp, omm_kvn.cpp).
#include <cstring>

#include "formats/writer.h"

namespace keplout::formats {

namespace {

/// The buffer goes to the sink whenever it holds this much.
constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

std::optional<elements::FieldFailure> prepare_for_writing(OutputFormat format,
                                                          elements::ElementSet& set) {
  return writes_fields(format) ? set.prepare_fields() : set.prepare_lines();
}

ElementWriter::ElementWriter(OutputFormat format, bool crlf, std::string creation_date,
                             std::function<void(std::string_view)> sink)
    : format_(format),
      line_end_(crlf ? "\r\n" : "\n"),
      creation_date_(std::move(creation_date)),
      sink_(std::move(sink)) {
  buffer_.reserve(kBlockSize + (1 << 16));
}

void ElementWriter::begin() {
  first_ = true;  // a writer begun again writes a new output
  switch (format_) {
    case OutputFormat::three_line:
    case OutputFormat::two_line:
      break;
    case OutputFormat::csv:
      for (std::size_t i = 0; i < kCatalogFieldCount; ++i) {
        if (i > 0) buffer_ += ',';
        buffer_ += omm_name_of(static_cast<OmmField>(i));
      }
      line_end();
      break;
    case OutputFormat::json:
      buffer_ += '[';
      break;
    case OutputFormat::xml:
      buffer_ += R"(<?xml version="1.0" encoding="UTF-8"?>)";
      line_end();
      buffer_ += R"(<ndm xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                 R"(xsi:noNamespaceSchemaLocation="https://sanaregistry.org/r/ndmxml_unqualified/)"
                 R"(ndmxml-2.0.0-master-2.0.xsd">)";
      line_end();
      break;
    case OutputFormat::kvn:
      break;
  }
}

void ElementWriter::write(const elements::ElementSet& set) {
  switch (format_) {
    case OutputFormat::three_line:
      write_three_line(set, true);
      break;
    case OutputFormat::two_line:
      write_three_line(set, false);
      break;
    case OutputFormat::csv:
      write_csv(set);
      break;
    case OutputFormat::json:
      write_json(set);
      break;
    case OutputFormat::xml:
      write_xml(set);
      break;
    case OutputFormat::kvn:
      write_kvn(set);
      break;
  }
  first_ = false;
  flush_if_full();
}

void ElementWriter::end() {
  if (format_ == OutputFormat::json) {
    buffer_ += ']';
    line_end();
  }
  if (format_ == OutputFormat::xml) {
    buffer_ += "</ndm>";
    line_end();
  }
  if (!buffer_.empty()) sink_(buffer_);
  buffer_.clear();
}

void ElementWriter::flush_if_full() {
  if (buffer_.size() < kBlockSize) return;
  sink_(buffer_);
  buffer_.clear();
}

}  // namespace keplout::formats
