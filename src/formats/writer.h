// The filter's output: element sets in one of the output formats, built in
// one large buffer that is handed to a sink in big blocks; the format's
// descriptor (format.h) writes the head, each set and the tail. Element
// lines read from an input are copied byte for byte into 3le and 2le; a set
// read from OMM has its lines written from its fields. The OMM formats (CSV,
// JSON, XML, KVN) write the set's fields, which prepare_for_writing takes
// from the lines of a set read from them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "elements/columns.h"
#include "elements/element_set.h"
#include "formats/format.h"
#include "formats/omm_record.h"

namespace keplout::formats {

/// Whether a format writes OMM (fields) rather than element lines.
bool writes_fields(OutputFormat format);

/// Makes a set ready for a writer of `format`: for the OMM formats its fields
/// taken from its lines (or, when every column is in its usual form, only
/// set.text_from_columns set: the writer takes the texts from the columns),
/// for the element-line formats the lines of a set from fields written once
/// (set.written_1, set.written_2). What keeps it from being written otherwise.
std::optional<elements::FieldFailure> prepare_for_writing(OutputFormat format,
                                                          elements::ElementSet& set);
/// prepare_for_writing for a format that writes fields.
std::optional<elements::FieldFailure> prepare_fields_for_writing(elements::ElementSet& set);

class ElementWriter {
 public:
  /// `sink` receives the output in blocks; `creation_date` stands in the
  /// headers of the formats that carry one.
  ElementWriter(OutputFormat format, bool crlf, std::string creation_date,
                std::function<void(std::string_view)> sink);

  /// The head of the output (the CSV header line, "[", the XML root); a
  /// writer may begin a new output once it has ended the last.
  void begin();
  /// Writes a set that prepare_for_writing has made ready.
  void write(const elements::ElementSet& set) {
    writer_.set(out_, set);
    out_.first = false;
    if (out_.buffer.size() >= kBlockSize) flush();
  }
  /// The tail of the output, and everything still held, to the sink.
  void end();

 private:
  /// The buffer goes to the sink whenever it holds this much: few enough
  /// bytes that the buffer stays in the cache between its writes, and that
  /// its first filling takes few page faults.
  static constexpr std::size_t kBlockSize = 1 << 18;
  void flush();

  FormatWriter writer_;  ///< the format's, taken once
  WriteTarget out_;
  std::function<void(std::string_view)> sink_;
};

/// The two element lines of a set, after its name line when `with_name`:
/// the set writers of 3le and 2le.
void write_element_lines(WriteTarget& out, const elements::ElementSet& set, bool with_name);

/// A byte of a text written where a line end would end its line (a KVN
/// value, a name line): CR and LF become '?'.
inline char within_line(char c) {
  return c == '\r' || c == '\n' ? '?' : c;
}

/// The OMM header fields that keplout fills: who wrote the file.
inline constexpr std::string_view kOriginator = "keplout";

}  // namespace keplout::formats
