// The filter's output: element sets in one of six formats, built in one
// large buffer that is handed to a sink in big blocks. Element lines read
// from an input are copied byte for byte into 3le and 2le; a set read from
// OMM has its lines written from its fields. The OMM formats (CSV, JSON,
// XML, KVN) write the set's fields, which prepare_for_writing takes from the
// lines of a set read from them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "elements/columns.h"
#include "elements/element_set.h"
#include "formats/omm_record.h"

namespace keplout::formats {

enum class OutputFormat { three_line, two_line, csv, json, xml, kvn };

/// Whether a format writes OMM (fields) rather than element lines.
inline bool writes_fields(OutputFormat format) {
  return format != OutputFormat::three_line && format != OutputFormat::two_line;
}

/// Makes a set ready for a writer of `format`: for the OMM formats its fields
/// taken from its lines, for the element-line formats the lines of a set
/// from fields written once (set.written_1, set.written_2). What keeps it
/// from being written otherwise.
std::optional<elements::FieldFailure> prepare_for_writing(OutputFormat format,
                                                          elements::ElementSet& set);

class ElementWriter {
 public:
  /// `sink` receives the output in blocks; `creation_date` stands in the XML
  /// and KVN headers.
  ElementWriter(OutputFormat format, bool crlf, std::string creation_date,
                std::function<void(std::string_view)> sink);

  /// The head of the output (the CSV header line, "[", the XML root); a
  /// writer may begin a new output once it has ended the last.
  void begin();
  /// Writes a set that prepare_for_writing has made ready.
  void write(const elements::ElementSet& set);
  /// The tail of the output, and everything still held, to the sink.
  void end();

 private:
  void write_three_line(const elements::ElementSet& set, bool with_name);
  void write_csv(const elements::ElementSet& set);
  void write_json(const elements::ElementSet& set);
  void write_xml(const elements::ElementSet& set);
  void write_kvn(const elements::ElementSet& set);
  void line_end() { buffer_.append(line_end_); }
  void flush_if_full();

  OutputFormat format_;
  std::string_view line_end_;
  std::string creation_date_;
  std::function<void(std::string_view)> sink_;
  std::string buffer_;
  bool first_ = true;
};

/// A byte of a text written where a line end would end its line (a KVN
/// value, a name line): CR and LF become '?'.
inline char within_line(char c) {
  return c == '\r' || c == '\n' ? '?' : c;
}

/// The OMM header fields that keplout fills: who wrote the file.
inline constexpr std::string_view kOriginator = "keplout";

}  // namespace keplout::formats
