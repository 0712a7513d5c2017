// The filter's output: element sets in one of five formats, built in one
// large buffer that is handed to a sink in big blocks. The element lines of
// 3le and 2le are copied byte for byte; the OMM formats (CSV, JSON, XML)
// take their fields from the lines' columns.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "elements/element_set.h"

namespace keplout::formats {

enum class OutputFormat { three_line, two_line, csv, json, xml };

/// The OMM fields of a set, in their order, as text (numbers in JSON's
/// syntax, strings unescaped); a number whose columns hold none is empty.
struct OmmFields {
  static constexpr std::size_t kCount = 17;
  static const std::array<std::string_view, kCount> kNames;
  std::array<std::string, kCount> values;
  /// Fills the values of `set` (reusing their storage).
  void take(const elements::ElementSet& set);
  static bool is_string(std::size_t field);
};

/// The name line written for a set: its name, or the name built from its designator.
std::string_view name_line_of(const elements::ElementSet& set, char (&built)[16]);

class ElementWriter {
 public:
  /// `sink` receives the output in blocks; `creation_date` stands in the XML headers.
  ElementWriter(OutputFormat format, bool crlf, std::string creation_date,
                std::function<void(std::string_view)> sink);

  /// The head of the output (the CSV header line, "[", the XML root).
  void begin();
  void write(const elements::ElementSet& set);
  /// The tail of the output, and everything still held, to the sink.
  void end();

 private:
  void write_three_line(const elements::ElementSet& set, bool with_name);
  void write_csv();
  void write_json();
  void write_xml();
  void line_end() { buffer_.append(line_end_); }
  void flush_if_full();

  OutputFormat format_;
  std::string_view line_end_;
  std::string creation_date_;
  std::function<void(std::string_view)> sink_;
  std::string buffer_;
  OmmFields fields_;
  bool first_ = true;
};

}  // namespace keplout::formats
