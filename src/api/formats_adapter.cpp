// The library over elements/ and formats/ (see formats_adapter.h): sets
// copied out of an input so that they outlive its next step, the program's
// reading loop (sections of both element-line layouts, OMM records) with
// its reports as values instead of lines on standard error, and the writers.
#include "api/formats_adapter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <variant>
#include <vector>

#include "elements/columns.h"
#include "elements/element_set.h"
#include "formats/format.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/omm_record.h"
#include "formats/omm_text.h"
#include "formats/output_text.h"
#include "formats/writer.h"
#include "host/stream_window.h"
#include "host/whole_file.h"
#include "keplout.h"
#include "runtime/runtime.h"
#include "runtime/text_of.h"

namespace keplout::api {

namespace {

using formats::OmmField;

constexpr std::size_t kFields = formats::kCatalogFieldCount;
constexpr std::size_t kRecordFields = formats::kOmmFieldCount;

OmmField field_at(std::size_t index) {
  return static_cast<OmmField>(index);
}

void append_as_is(formats::OutputText& out, std::string_view text) {
  out.append(text);
}

// The catalog of a set as a report shows it: the number, or the field as
// line 1 holds it.
std::string shown_catalog(const elements::ElementSet& set) {
  if (const auto number = set.catalog_number()) return std::to_string(*number);
  return std::string(formats::trimmed(elements::catalog_field(set.line_1)));
}

std::string field_failure_text(const elements::ElementSet& set,
                               const elements::FieldFailure& failure) {
  return runtime::text_of({"catalog ", shown_catalog(set), ": ", failure.field, " ", failure.why});
}

// Days from 1970-01-01 to 1 January of `year` (proleptic Gregorian).
std::int64_t days_to_year(int year) {
  const std::int64_t y = year - 1;
  return 365 * (y - 1969) + (y / 4 - 1969 / 4) - (y / 100 - 1969 / 100) + (y / 400 - 1969 / 400);
}

// The double nearest to a decimal, as strtod rounds it.
double value_of(const elements::Decimal& decimal) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%llue%d", decimal.negative ? "-" : "",
                static_cast<unsigned long long>(decimal.digits), decimal.exponent);
  return std::strtod(text, nullptr);
}

std::optional<formats::OutputFormat> format_named(std::string_view name) {
  const formats::Format* format = formats::output_format_named(name);
  if (format == nullptr) return std::nullopt;
  return format->output;
}

// The layout of -i's name; nothing for "auto" (the content's).
std::optional<formats::Layout> layout_named(std::string_view name) {
  const formats::Format* format = formats::input_format_named(name);
  if (format == nullptr) return std::nullopt;
  return format->layout;
}

}  // namespace

// --- reports

Report report_of(int status, std::string_view file, std::size_t line, std::string_view what) {
  Report report;
  report.status = status;
  report.file = file;
  report.line = line;
  report.text = file.empty() ? std::string(what)
                : line == 0  ? runtime::text_of({file, ": ", what})
                             : runtime::text_of({file, ":", std::to_string(line), ": ", what});
  std::string_view rest = what;
  if (rest.starts_with("catalog ")) {
    const std::size_t end = rest.find(": ");
    if (end != std::string_view::npos) {
      report.catalog = rest.substr(8, end - 8);
      rest.remove_prefix(end + 2);
    }
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    if (blank != std::string_view::npos && formats::omm_field_named(word)) {
      report.field = word;
      rest.remove_prefix(blank + 1);
    }
  }
  report.message = rest;
  return report;
}

// --- fields

std::size_t field_count() {
  return kFields;
}

std::string_view field_keyword(std::size_t index) {
  return formats::omm_name_of(field_at(index));
}

std::optional<std::size_t> field_index(std::string_view keyword) {
  const std::optional<OmmField> field = formats::omm_field_named(keyword);
  if (!field || static_cast<std::size_t>(*field) >= kFields) return std::nullopt;
  return static_cast<std::size_t>(*field);
}

std::optional<std::size_t> record_field_index(std::string_view keyword) {
  const std::optional<OmmField> field = formats::field_named(keyword);  // hashed
  if (!field) return std::nullopt;
  return static_cast<std::size_t>(*field);
}

bool is_text_field(std::size_t index) {
  return formats::is_free_text_field(field_at(index));
}

// --- sets

// A reader's set is views into the input (and the OMM reader's storage),
// valid until the reader's next step, as the set is; a copy, or a set built
// with put(), holds its own bytes (own()).
struct OwnedSet::Body {
  mutable elements::ElementSet set;  ///< its fields worked out when first asked
  std::size_t line = 0;
  /// The texts of an OMM record (read or put), by OmmField.
  std::array<std::string_view, kRecordFields> read{};
  std::array<bool, kRecordFields> has_read{};
  bool built = false;
  /// Why a record made no set; record_fault() is what is asked.
  std::optional<std::string> record_problem;
  /// A record begun with begin_record() and not yet finished (kept apart
  /// from record_problem so that a record begun takes no memory).
  bool unfinished = false;
  /// The bytes of a set that owns them.
  std::array<std::string, kRecordFields> own_read{};
  /// The texts of the put_all() calls since begin_record(), one after
  /// another: those of a catalog's record take a few hundred bytes (a text
  /// past the block's end is kept as put() keeps it).
  std::array<char, 512> own_block;
  std::size_t block_used = 0;
  /// A record of the caller's as put: the texts of `read` that it gives.
  formats::OmmRecord taken;
  std::string own_line_1;
  std::string own_line_2;
  std::string own_name;

  // Worked out when first asked.
  mutable bool fields_done = false;
  mutable std::optional<std::string> fields_problem;
  mutable std::array<std::string, kFields> texts{};
  mutable bool lines_done = false;
  mutable std::optional<std::string> lines_problem;
  mutable std::string written_1;  ///< the lines read, NUL-terminated
  mutable std::string written_2;
  /// The lines built from the fields, each NUL-terminated.
  mutable std::array<char, elements::kElementLineLength + 1> built_1{};
  mutable std::array<char, elements::kElementLineLength + 1> built_2{};
  mutable bool name_done = false;
  mutable std::string shown_name;
  mutable bool name_is_own = false;  ///< the name shown is own_name
  mutable std::optional<Report> problem_report;

  /// Makes every view point at bytes of this set's own.
  void own() {
    for (std::size_t i = 0; i < kRecordFields; ++i) {
      if (!has_read[i] || read[i].data() == own_read[i].data() || in_block(read[i])) continue;
      own_read[i].assign(read[i]);
      read[i] = own_read[i];
    }
    for (std::size_t i = 0; i < kRecordFields; ++i)
      taken[field_at(i)] = {read[i], has_read[i]};
    if (!set.from_fields) {
      own_line_1.assign(set.line_1);
      own_line_2.assign(set.line_2);
      set.line_1 = own_line_1;
      set.line_2 = own_line_2;
    }
    own_name.assign(set.name);
    set.name = own_name;
  }
  /// Whether a text is bytes of own_block.
  bool in_block(std::string_view text) const {
    const std::less_equal<const char*> not_after;
    return not_after(own_block.data(), text.data()) &&
           not_after(text.data() + text.size(), own_block.data() + block_used);
  }
  /// Why the record makes no set; empty when it makes one.
  const std::optional<std::string>& record_fault() const {
    static const std::optional<std::string> not_finished{
        "the record is not finished (kp_set_finish)"};
    return unfinished ? not_finished : record_problem;
  }
  void forget_worked_out() {
    fields_done = lines_done = name_done = false;
    fields_problem.reset();
    lines_problem.reset();
    problem_report.reset();
  }
  /// The set's fields, and the catalog's text of each one the record did
  /// not give.
  void work_out_fields() const {
    if (fields_done) return;
    fields_done = true;
    if (record_fault()) {
      fields_problem = record_fault();
      return;
    }
    if (!set.from_fields) {
      if (const auto failure = set.prepare_fields()) {
        fields_problem = field_failure_text(set, *failure);
        return;
      }
    }
    formats::OutputText text;
    for (std::size_t i = 0; i < kFields; ++i) {
      if (has_read[i]) continue;
      text.clear();
      formats::append_catalog_text(text, set, field_at(i), append_as_is);
      texts[i].assign(text.view());
    }
  }
  void work_out_lines() const {
    if (lines_done) return;
    lines_done = true;
    if (record_fault()) {
      lines_problem = record_fault();
      return;
    }
    if (!set.from_fields) {
      written_1.assign(set.line_1);  // NUL-terminated
      written_2.assign(set.line_2);
      return;
    }
    elements::ElementLine one;
    elements::ElementLine two;
    if (const auto failure = elements::lines_of_fields(set.fields, one, two)) {
      lines_problem = field_failure_text(set, *failure);
      return;
    }
    std::memcpy(built_1.data(), one.data(), one.size());  // the NUL after each stays
    std::memcpy(built_2.data(), two.data(), two.size());
  }
  std::string_view text(std::size_t index) const {
    return has_read[index] ? read[index] : std::string_view(texts[index]);
  }
};

OwnedSet::OwnedSet() : body_(std::make_unique<Body>()) {}
OwnedSet::~OwnedSet() = default;
OwnedSet::OwnedSet(const OwnedSet& other) : body_(std::make_unique<Body>(*other.body_)) {
  body_->own();
}
OwnedSet& OwnedSet::operator=(const OwnedSet& other) {
  if (this != &other) {
    *body_ = *other.body_;
    body_->own();
  }
  return *this;
}

int OwnedSet::text(std::size_t index, std::string_view& text) const {
  body_->work_out_fields();
  if (body_->fields_problem) return KP_SETS_DROPPED;
  text = body_->text(index);
  return KP_OK;
}

int OwnedSet::number(std::size_t index, double& value) const {
  body_->work_out_fields();
  if (body_->fields_problem) return KP_SETS_DROPPED;
  const elements::ElementFields& f = body_->set.fields;
  switch (field_at(index)) {
    case OmmField::epoch:
      value = static_cast<double>(days_to_year(f.epoch.year)) * 86400.0 +
              static_cast<double>(f.epoch.microseconds) / 1e6;
      return KP_OK;
    case OmmField::mean_motion:
      value = value_of(f.mean_motion);
      return KP_OK;
    case OmmField::eccentricity:
      value = value_of(f.eccentricity);
      return KP_OK;
    case OmmField::inclination:
      value = value_of(f.inclination);
      return KP_OK;
    case OmmField::ra_of_asc_node:
      value = value_of(f.ra_of_asc_node);
      return KP_OK;
    case OmmField::arg_of_pericenter:
      value = value_of(f.arg_of_pericenter);
      return KP_OK;
    case OmmField::mean_anomaly:
      value = value_of(f.mean_anomaly);
      return KP_OK;
    case OmmField::ephemeris_type:
      value = f.ephemeris_type;
      return KP_OK;
    case OmmField::norad_cat_id:
      value = f.catalog_number;
      return KP_OK;
    case OmmField::element_set_no:
      value = f.element_set_number;
      return KP_OK;
    case OmmField::rev_at_epoch:
      value = f.revolution_number;
      return KP_OK;
    case OmmField::bstar:
      value = value_of(f.bstar);
      return KP_OK;
    case OmmField::mean_motion_dot:
      value = value_of(f.mean_motion_dot);
      return KP_OK;
    case OmmField::mean_motion_ddot:
      value = value_of(f.mean_motion_ddot);
      return KP_OK;
    default:
      return KP_ILLEGAL_FUNCTION_CALL;
  }
}

const std::string& OwnedSet::name() const {
  Body& body = *body_;
  if (!body.name_done) {
    body.name_done = true;
    char built[16];
    const std::string_view name =
        body.record_fault() ? std::string_view(body.read[0]) : body.set.object_name(built);
    // Most often the OBJECT_NAME kept at finish(), as it is: no copy then.
    body.name_is_own = name.data() == body.own_name.data() && name.size() == body.own_name.size();
    if (!body.name_is_own) body.shown_name = name;
  }
  return body.name_is_own ? body.own_name : body.shown_name;
}

std::int64_t OwnedSet::catalog() const {
  const elements::ElementSet& set = body_->set;
  if (body_->record_fault()) return -1;
  const auto number = set.catalog_number();
  return number ? std::int64_t{*number} : -1;
}

int OwnedSet::lines(const char*& line_1, const char*& line_2) const {
  body_->work_out_lines();
  if (body_->lines_problem) return KP_SETS_DROPPED;
  const bool built = body_->set.from_fields;
  line_1 = built ? body_->built_1.data() : body_->written_1.c_str();
  line_2 = built ? body_->built_2.data() : body_->written_2.c_str();
  return KP_OK;
}

const std::string* OwnedSet::problem() const {
  body_->work_out_fields();
  if (body_->fields_problem) return &*body_->fields_problem;
  body_->work_out_lines();
  return body_->lines_problem ? &*body_->lines_problem : nullptr;
}

const Report* OwnedSet::problem_report() const {
  const std::string* found = problem();
  if (found == nullptr) return nullptr;
  if (!body_->problem_report) body_->problem_report = report_of(KP_SETS_DROPPED, "", 0, *found);
  return &*body_->problem_report;
}

std::size_t OwnedSet::line() const {
  return body_->line;
}

bool OwnedSet::is_built() const {
  return body_->built;
}

void OwnedSet::begin_record() {
  body_->built = true;
  body_->has_read.fill(false);
  body_->block_used = 0;
  body_->taken.values = {};
  body_->unfinished = true;
  body_->record_problem.reset();
  body_->forget_worked_out();
}

void OwnedSet::put(std::size_t index, std::string_view text) {
  body_->own_read[index].assign(text);
  body_->read[index] = body_->own_read[index];
  body_->has_read[index] = true;
  body_->taken.set(field_at(index), body_->read[index]);
  body_->forget_worked_out();
}

void OwnedSet::put_all(const kp_text* texts, std::size_t count) {
  Body& body = *body_;
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i].text == nullptr) continue;
    const std::string_view text(texts[i].text, texts[i].length);
    if (text.size() > body.own_block.size() - body.block_used) {
      put(i, text);
      continue;
    }
    char* at = body.own_block.data() + body.block_used;
    std::memcpy(at, text.data(), text.size());
    body.block_used += text.size();
    body.read[i] = {at, text.size()};
    body.has_read[i] = true;
    body.taken.set(field_at(i), body.read[i]);
  }
  body.forget_worked_out();
}

int OwnedSet::finish() {
  Body& body = *body_;
  body.forget_worked_out();
  body.unfinished = false;
  // The texts put are the set's own already; the name is kept apart from
  // them, as a put after this may change them.
  body.record_problem = formats::take_record(body.taken, body.set);
  if (body.record_problem) return KP_SETS_DROPPED;
  body.own_name.assign(body.set.name);
  body.set.name = body.own_name;
  return KP_OK;
}

// --- reading

namespace {

/// A set found in a batch, or a report, at its line.
struct Pending {
  std::size_t line;
  std::size_t set = 0;         ///< in the batch, when no report
  std::ptrdiff_t report = -1;  ///< in the reports queued, when one
};

}  // namespace

struct InputReader::Body {
  std::string_view text;
  std::string name;
  bool check = false;
  bool holds_layout = false;
  std::string cleaned;  ///< the text without NULs, should it hold any
  formats::Layout layout = formats::Layout::three_line;

  std::unique_ptr<formats::OmmReader> omm;
  formats::OmmRecord record;

  /// A file read a window at a time; an OMM file read whole into `file`.
  std::unique_ptr<host::StreamWindow> window;
  host::WholeFile file;
  int (*status_of)(int) = nullptr;
  /// The bytes the scan still needs, once the batch scanned is given: the
  /// window moves on before the next scan (a set given is valid until then).
  const char* keep_from = nullptr;
  std::size_t wanted = 0;

  std::variant<std::monostate, formats::ThreeLineScanner, formats::BulletinBoardScanner> scanner;
  std::vector<elements::ElementSet> batch;
  /// What the batch gives, in order from `next_pending`, and its reports;
  /// without --check, the batch's first `batch_sets` sets from `next_set`
  /// first, and the reports after them.
  std::vector<Pending> pending;
  std::size_t next_pending = 0;
  std::size_t next_set = 0;
  std::size_t batch_sets = 0;
  std::vector<Report> queued;

  bool ended = false;
  std::size_t found = 0;  ///< sets and reports
  OwnedSet set;
  Report report;

  static constexpr std::size_t kBatchSize = 1024;

  Event next() {
    for (;;) {
      if (next_set < batch_sets) {
        if (const elements::ElementSet* found_set = next_of_batch()) {
          ++found;
          take_lines(*found_set);
          return Event::set;
        }
      }
      if (next_pending < pending.size()) return deliver();
      pending.clear();
      queued.clear();
      next_pending = 0;
      next_set = batch_sets = 0;
      if (ended && found == 0) {
        add_report(KP_SETS_DROPPED, 0, "no element sets found");
        continue;
      }
      if (ended) return Event::end;
      if (omm) {
        if (const std::optional<Event> event = next_record()) return *event;
      } else {
        scan_batch();
      }
    }
  }

  // Without --check a batch gives its sets in their order, before the
  // reports of its step (the end of the text inside a group): straight from
  // the batch, those with a line too short to be one skipped.
  const elements::ElementSet* next_of_batch() {
    while (next_set < batch_sets) {
      const elements::ElementSet& found_set = batch[next_set++];
      if (!found_set.has_short_line()) return &found_set;
    }
    return nullptr;
  }

  Pending queue(int status, std::size_t line, std::string_view what) {
    queued.push_back(report_of(status, name, line, what));
    return {line, 0, static_cast<std::ptrdiff_t>(queued.size() - 1)};
  }
  void add_report(int status, std::size_t line, std::string_view what) {
    pending.push_back(queue(status, line, what));
  }

  Event deliver() {
    const Pending& item = pending[next_pending++];
    ++found;
    if (item.report >= 0) {
      report = std::move(queued[static_cast<std::size_t>(item.report)]);
      return Event::fault;
    }
    take_lines(batch[item.set]);
    return Event::set;
  }

  // The set of a batch, its views into the input. Its fields are not
  // copied: they are worked out from its lines when first asked, every one
  // of them (a set from the batch has lines and no fields).
  void take_lines(const elements::ElementSet& found_set) {
    OwnedSet::Body& body = set.body();
    body.set.line_1 = found_set.line_1;
    body.set.line_2 = found_set.line_2;
    body.set.from_fields = false;
    body.set.name = found_set.name;
    body.set.name_source = found_set.name_source;
    body.set.line_number_1 = found_set.line_number_1;
    body.line = found_set.line_number_1;
    body.has_read.fill(false);
    body.record_problem.reset();
    body.unfinished = false;
    body.forget_worked_out();
  }

  // The next OMM record: a set, a report of a record that makes none, or
  // (after the last) a report of why the input cannot be read on.
  std::optional<Event> next_record() {
    if (!omm->next(record)) {
      ended = true;
      if (const auto& failure = omm->failure())
        add_report(KP_SETS_DROPPED, failure->line_number, failure->what);
      return std::nullopt;
    }
    OwnedSet::Body& body = set.body();
    std::optional<std::string> failure = formats::take_record(record, body.set);
    if (!failure && check) failure = formats::check_record_lines(record, body.set);
    if (failure) {
      add_report(KP_SETS_DROPPED, record.line_number, *failure);
      return std::nullopt;
    }
    ++found;
    for (std::size_t i = 0; i < kFields; ++i) {
      const formats::OmmValue& value = record.values[i];
      body.has_read[i] = value.present;
      body.read[i] = value.text;
    }
    body.line = record.line_number;
    body.record_problem.reset();
    body.unfinished = false;
    body.forget_worked_out();
    return Event::set;
  }

  void start_section(std::string_view section, std::size_t line_number, bool bulletin_board) {
    // A window drops NULs as it reads; a text in memory is read past them.
    std::string* without_nuls = window ? nullptr : &cleaned;
    if (bulletin_board) {
      auto& s = scanner.emplace<formats::BulletinBoardScanner>(section, without_nuls, line_number);
      if (holds_layout) s.hold_layout();
    } else {
      auto& s = scanner.emplace<formats::ThreeLineScanner>(section, without_nuls, line_number);
      if (holds_layout) s.hold_layout();
    }
  }

  void scan_batch() {
    if (auto* three_line = std::get_if<formats::ThreeLineScanner>(&scanner)) {
      scan_batch_of(*three_line, true);
    } else {
      scan_batch_of(std::get<formats::BulletinBoardScanner>(scanner), false);
    }
  }

  /// How far before a window's end the scan stops, so that what it looks
  /// ahead at (a few lines) has been read; as the program's.
  static constexpr std::size_t kStreamMargin = 64 << 10;
  /// What the window holds ahead of the scan after each batch, as the
  /// program's: few enough that the bytes kept when the window's buffer is
  /// full and its front taken again are a small part of those read since.
  static constexpr std::size_t kStreamAhead = 512 << 10;

  // Before a scan of a window: the window moved on past what the last scan
  // is done with, and the scan told where the window's end is; false when
  // the input cannot be read on (reported).
  template <typename Scanner>
  bool window_ready(Scanner& scanner_now) {
    if (keep_from != nullptr) {
      std::ptrdiff_t moved = 0;
      const int error = window->advance(keep_from, wanted, moved);
      keep_from = nullptr;
      if (error != 0) {
        const int status = status_of(error);
        ended = true;
        add_report(status, 0, runtime::error_message(static_cast<runtime::ErrorCode>(status)));
        return false;
      }
      scanner_now.moved(moved, window->end());
    }
    const bool open_end = !window->at_end();
    scanner_now.set_limit(open_end && window->text().size() > kStreamMargin
                              ? window->end() - kStreamMargin
                              : nullptr);
    scanner_now.set_open_end(open_end);
    return true;
  }

  // After a scan of a window that did not end its section: what the window
  // keeps, and how much it is filled to (as the program's: twice what it
  // keeps after a step that ran short, a margin more than it keeps when the
  // scan stopped at the limit).
  template <typename Scanner>
  void window_after(const Scanner& scanner_now, bool stopped_at_limit) {
    keep_from = scanner_now.retained_from();
    const auto kept = static_cast<std::size_t>(window->end() - keep_from);
    wanted = kStreamAhead;
    if (scanner_now.ran_short())
      wanted = std::max(wanted, 2 * kept);
    else if (stopped_at_limit)
      wanted = std::max(wanted, kept + kStreamMargin);
  }

  // A batch of sets and strays in the order of their lines; a section's
  // end starts the next in the other layout.
  template <typename Scanner>
  void scan_batch_of(Scanner& scanner_now, bool three_line) {
    batch.clear();
    if (window && !window_ready(scanner_now)) return;
    const formats::ScanState state = scanner_now.scan(batch, kBatchSize);
    const bool stopped_at_limit = scanner_now.stopped_at_limit();
    if (check)
      for (const formats::StrayLine& stray : scanner_now.strays())
        pending.push_back(queue(KP_SETS_DROPPED, stray.line_number,
                                runtime::text_of({"catalog ", stray.catalog, ": ", stray.why})));
    scanner_now.strays().clear();
    if (!check) {
      batch_sets = batch.size();
    } else {
      for (std::size_t i = 0; i < batch.size(); ++i)
        take_from_batch(i);
    }
    // The sets come in the order of their lines; the reports among them.
    if (!queued.empty())
      std::stable_sort(pending.begin(), pending.end(),
                       [](const Pending& a, const Pending& b) { return a.line < b.line; });
    if (state == formats::ScanState::ends_inside_group) {
      ended = true;
      add_report(KP_INPUT_PAST_END, scanner_now.line_number(),
                 runtime::error_message(runtime::error::input_past_end));
    } else if (state == formats::ScanState::section_ends) {
      start_section(scanner_now.rest(), scanner_now.line_number(), three_line);
    } else if (state == formats::ScanState::end) {
      ended = true;
    } else if (window) {
      window_after(scanner_now, stopped_at_limit);
    }
  }

  // With --check, a set of the batch, or the report of its failed check.
  void take_from_batch(std::size_t i) {
    const elements::ElementSet& found_set = batch[i];
    const auto failure = found_set.check();
    if (!failure) return pending.push_back({found_set.line_number_1, i});
    const std::size_t line = found_set.line_number_1 + (failure->line == 2 ? 1 : 0);
    pending.push_back(
        queue(KP_SETS_DROPPED, line,
              runtime::text_of({"catalog ", shown_catalog(found_set), ": ", failure->what})));
  }
};

InputReader::InputReader(std::string_view text, std::string name, std::string_view layout,
                         bool check)
    : body_(std::make_unique<Body>()) {
  Body& body = *body_;
  body.text = formats::without_byte_order_mark(text);
  body.name = std::move(name);
  body.check = check;
  const std::optional<formats::Layout> given = layout_named(layout);
  body.holds_layout = given.has_value();
  body.layout = given ? *given : formats::layout_of(body.text);
  if (formats::is_omm(body.layout)) {
    body.omm = formats::make_omm_reader(body.layout, body.text);
  } else {
    body.start_section(body.text, 0, body.layout == formats::Layout::bulletin_board);
  }
}

InputReader::InputReader() : body_(std::make_unique<Body>()) {}

InputReader::~InputReader() = default;

namespace {

/// How much of a file its layout is sought in, as the program seeks it.
constexpr std::size_t kLongestLayoutWindow = 8 << 20;

// The layout of a file from its first window, grown until its lines tell;
// past kLongestLayoutWindow of lines that do not, three-line.
int layout_of_window(host::StreamWindow& window, formats::Layout& layout) {
  for (;;) {
    if (window.at_end()) {
      layout = formats::layout_of(window.text());
      return 0;
    }
    if (const auto told = formats::layout_of_window(window.text())) {
      layout = *told;
      return 0;
    }
    if (window.text().size() >= kLongestLayoutWindow) {
      layout = formats::Layout::three_line;
      return 0;
    }
    std::ptrdiff_t moved = 0;
    if (const int error = window.advance(window.text().data(), 2 * window.text().size(), moved))
      return error;
  }
}

}  // namespace

int InputReader::open(const std::string& path, std::string_view layout, bool check,
                      int (*status_of)(int), std::unique_ptr<InputReader>& reader) {
  std::unique_ptr<InputReader> made(new InputReader());
  Body& body = *made->body_;
  body.name = path;
  body.check = check;
  body.status_of = status_of;
  if (const int error = host::StreamWindow::open(path, body.window)) return error;
  const std::optional<formats::Layout> given = layout_named(layout);
  body.holds_layout = given.has_value();
  if (given) {
    body.layout = *given;
  } else if (const int error = layout_of_window(*body.window, body.layout)) {
    return error;
  }
  if (formats::is_omm(body.layout)) {
    // OMM records point into the text: the rest of the file is read too.
    const int descriptor = body.window->descriptor();
    if (descriptor < 0) return EBUSY;
    if (const int error = body.file.spool(descriptor, body.window->text())) return error;
    body.window.reset();
    body.text = formats::without_byte_order_mark(body.file.bytes());
    body.omm = formats::make_omm_reader(body.layout, body.text);
  } else {
    body.window->drop_nuls();
    body.text = body.window->text();
    body.start_section(body.text, 0, body.layout == formats::Layout::bulletin_board);
  }
  reader = std::move(made);
  return 0;
}

bool InputReader::knows_layout(std::string_view name) {
  return name == "auto" || layout_named(name).has_value();
}

Event InputReader::next() {
  return body_->next();
}

const OwnedSet& InputReader::set() const {
  return body_->set;
}

const Report& InputReader::report() const {
  return body_->report;
}

// --- writing

struct OutputWriter::Body {
  formats::OutputFormat format;
  bool check;
  formats::ElementWriter writer;
  /// The format's, asked once: whether it writes a set's fields.
  bool writes_fields = formats::writes_fields(format);
};

bool OutputWriter::knows_format(std::string_view format) {
  return format_named(format).has_value();
}

OutputWriter::OutputWriter(std::string_view format, char line_ends, bool check,
                           std::string creation_date, std::function<void(std::string_view)> sink) {
  const formats::OutputFormat named = *format_named(format);
  const bool crlf = line_ends == 0 ? !formats::writes_fields(named) : line_ends == 'c';
  body_ = std::make_unique<Body>(
      Body{named, check,
           formats::ElementWriter(named, crlf, std::move(creation_date), std::move(sink))});
  body_->writer.begin();
}

OutputWriter::~OutputWriter() = default;

int OutputWriter::write(const OwnedSet& owned, Report& report) {
  const OwnedSet::Body& body = owned.body();
  const auto refuse = [&](std::string_view what) {
    report = report_of(KP_SETS_DROPPED, "", 0, what);
    return KP_SETS_DROPPED;
  };
  if (const auto& fault = body.record_fault()) return refuse(*fault);
  // Element lines read and written as they are: the set needs nothing made.
  if (!body_->check && !body.set.from_fields && !body_->writes_fields) {
    body_->writer.write(body.set);
    return KP_OK;
  }
  elements::ElementSet set = body.set;
  if (body_->check && !set.from_fields) {
    if (const auto failure = set.check())
      return refuse(runtime::text_of({"catalog ", shown_catalog(set), ": ", failure->what}));
  }
  if (const auto failure = formats::prepare_for_writing(body_->format, set))
    return refuse(field_failure_text(set, *failure));
  body_->writer.write(set);
  return KP_OK;
}

void OutputWriter::finish() {
  body_->writer.end();
}

}  // namespace keplout::api
