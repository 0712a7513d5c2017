// The library's one door to elements/ and formats/: element sets owned
// whole, an input read set by set with its reports, and a writer of any
// format. Nothing here is C; c_api.cpp turns it into the C boundary. The
// rest of src/api/ sees none of the formats' own types, so that a change of
// theirs is met in formats_adapter.cpp alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "keplout.h"

namespace keplout::api {

/// What is said about a set left out, or an input that cannot be read on:
/// the texts behind a kp_report.
struct Report {
  int status = 0;
  std::string file;
  std::size_t line = 0;
  std::string catalog;
  std::string field;
  std::string message;
  std::string text;

  /// The C view of this report, valid while it lives unchanged.
  const kp_report& shown() const {
    view = {status,        file.c_str(),    line,        catalog.c_str(),
            field.c_str(), message.c_str(), text.c_str()};
    return view;
  }

 private:
  mutable kp_report view{};
};

/// A report of `file`: its whole line ("FILE:LINE: WHAT", "FILE: WHAT"
/// when `line` is 0) and, from WHAT ("catalog 25544: ECCENTRICITY '1.5' is
/// not below 1"), its catalog, field and message.
Report report_of(int status, std::string_view file, std::size_t line, std::string_view what);

/// The OMM fields of a set: 17, in the public catalog's order.
std::size_t field_count();
std::string_view field_keyword(std::size_t index);
std::optional<std::size_t> field_index(std::string_view keyword);
/// The index of any keyword an OMM record is read for (the 17, then
/// TLE_LINE1 and TLE_LINE2), for OwnedSet::put.
std::optional<std::size_t> record_field_index(std::string_view keyword);
/// Whether a field is free text (OBJECT_NAME, OBJECT_ID, CLASSIFICATION_TYPE).
bool is_text_field(std::size_t index);

/// One element set owned whole: read from an input (lines or an OMM record)
/// or built from the texts of its fields. What it is asked is worked out
/// once, when first asked, so that it is used by one thread at a time.
class OwnedSet {
 public:
  OwnedSet();
  ~OwnedSet();
  OwnedSet(const OwnedSet& other);
  OwnedSet& operator=(const OwnedSet& other);

  /// The catalog's text of a field; 0, or kp's KP_SETS_DROPPED when the set
  /// has no fields.
  int text(std::size_t index, std::string_view& text) const;
  /// The value of a numeric field (EPOCH in Unix seconds); as text().
  int number(std::size_t index, double& value) const;
  const std::string& name() const;
  std::int64_t catalog() const;
  /// The two element lines; 0 or KP_SETS_DROPPED.
  int lines(const char*& line_1, const char*& line_2) const;
  /// Why the set has no fields or no lines; null when it has both.
  const std::string* problem() const;
  /// problem() as a report of the set's line.
  const Report* problem_report() const;
  std::size_t line() const;

  /// A set of the caller's: whether put() may change it.
  bool is_built() const;
  /// Makes this a record of the caller's, empty until put() and finish()
  /// (again, for one made before).
  void begin_record();
  void put(std::size_t index, std::string_view text);
  /// put() of each of the first `count` fields that has a text (kp_text's
  /// text not null), most texts copied into one block of the set's.
  void put_all(const kp_text* texts, std::size_t count);
  /// Makes the texts put a set: 0, or KP_SETS_DROPPED (problem() says why).
  int finish();

  struct Body;
  Body& body() const { return *body_; }

 private:
  std::unique_ptr<Body> body_;
};

/// What the reader's next step gave.
enum class Event { end, set, fault };

/// An input read set by set in its layout (or, for element lines, section
/// by section in each one's), as the program reads it: what it leaves out
/// comes as faults in the order of the lines.
class InputReader {
 public:
  /// `text` outlives the reader; `layout` is a name of -i or empty for the
  /// content's; `check` is --check.
  InputReader(std::string_view text, std::string name, std::string_view layout, bool check);
  /// The file at `path`, read as the program reads a file: element lines a
  /// window at a time (a few megabytes held, whatever its size), OMM whole.
  /// An errno when it cannot be opened; what ends its reading later is a
  /// fault, its status from `status_of` (errno to the program's number).
  static int open(const std::string& path, std::string_view layout, bool check,
                  int (*status_of)(int error_number), std::unique_ptr<InputReader>& reader);
  ~InputReader();
  /// Whether `name` is a layout of -i ("auto" included).
  static bool knows_layout(std::string_view name);

  Event next();
  const OwnedSet& set() const;
  const Report& report() const;

 private:
  InputReader();
  struct Body;
  std::unique_ptr<Body> body_;
};

/// A writer of one format whose output goes to a sink in blocks; the sink
/// may throw to end the writing.
class OutputWriter {
 public:
  /// Whether `format` is a name of -f.
  static bool knows_format(std::string_view format);
  /// `line_ends`: 'c' CR LF, 'l' LF, 0 the format's own.
  OutputWriter(std::string_view format, char line_ends, bool check, std::string creation_date,
               std::function<void(std::string_view)> sink);
  ~OutputWriter();
  /// Writes a set; KP_SETS_DROPPED with `report` when it cannot be written.
  int write(const OwnedSet& set, Report& report);
  /// The tail of the format, and everything still held, to the sink.
  void finish();

 private:
  struct Body;
  std::unique_ptr<Body> body_;
};

}  // namespace keplout::api
