// The steps of a run: the name file, the inputs, the output, then every
// input in order, scanned once section by section in its layouts (element
// lines and OMM in any order, an OMM section a record at a time), each set
// checked, named, selected and written
// (or, with --unique or --sort, kept until the end). Failures are thrown as
// a FilterFailure; the output file is replaced only when everything
// succeeded, and never when it is one of the files read.
#include "filter/steps.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>

#include "elements/group_rules.h"
#include "filter/clock.h"
#include "filter/inputs.h"
#include "filter/kept.h"
#include "filter/name_table.h"
#include "filter/output.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/text_lines.h"
#include "formats/writer.h"
#include "runtime/text_of.h"

namespace keplout::filter {

namespace {

/// Sets scanned, named and written at a time: few enough that their lines
/// and names are still in the cache when they are written.
constexpr std::size_t kBatchSize = 1024;
/// How far ahead of the set being named its name-file slot is asked for.
constexpr std::size_t kPrefetchDistance = 48;
/// How far ahead of the set being written its name is asked for again.
constexpr std::size_t kNameAhead = 8;

/// How much more of a gradually read input is read each time its reader
/// waits (it waits again while that is not enough): little, so that few
/// pages are held ahead of the reading.
constexpr std::size_t kReadOn = 1 << 20;

/// How far before a window's end the scan stops, so that what it looks
/// ahead at (a few lines) has been read.
constexpr std::size_t kStreamMargin = 64 << 10;
/// What the window holds ahead of the scan after each batch: a batch's bytes
/// and the margin, few enough that they are read while the last are still in
/// the cache, and that the bytes kept when the window's buffer is full and
/// its front taken again are a small part of those read since.
constexpr std::size_t kStreamAhead = 256 << 10;

/// The batch a scanner's sets go into: the bulletin board's a SetBatch,
/// whose sets are used again from batch to batch.
template <typename Scanner>
using BatchOf = std::conditional_t<std::is_same_v<Scanner, formats::BulletinBoardScanner>,
                                   formats::SetBatch, std::vector<elements::ElementSet>>;

/// A report of --check: the line it is about and its text.
struct CheckReport {
  std::size_t line_number;
  std::string text;
};

/// A section of an input: its layout, the text from its start to the
/// input's end, and the number of the line before it.
struct Section {
  formats::Layout layout;
  std::string_view text;
  std::size_t line_number = 0;
};

/// A set's name in the name file, when it has one.
struct FoundName {
  std::string_view name;
  bool found = false;
};

class Filter {
 public:
  // Every input is read before the output is opened, so that a missing one
  // fails the run before standard output has received a byte, and so that
  // the output can be told apart from every file read.
  Filter(const FilterOptions& options, const Report& report)
      : options_(options),
        report_(report),
        name_file_(read_name_file(options.names)),
        names_(name_file_ ? NameTable(name_file_->text) : NameTable()),
        inputs_(read_inputs(options.inputs, options.unique || options.sort != SortKey::none
                                                ? Window::spooled
                                                : Window::streamed)),
        output_(options.output, files_read(name_file_.get(), inputs_)),
        writer_(options.format, options.line_ends_crlf(),
                formats::format_of(options.format).carries_creation_date
                    ? creation_date(options.now)
                    : std::string(),
                [this](std::string_view bytes) { output_.write(bytes); }) {}

  int run() {
    if (options_.verbose && !name_file_)
      report_.note(
          runtime::text_of({"no name file (", kDefaultNameFile,
                            " not found here); names from the bulletins and designators"}));
    writer_.begin();
    for (current_input_ = 0; current_input_ < inputs_.size(); ++current_input_)
      convert(*inputs_[current_input_]);
    if (keeps_sets()) write_kept();
    if (totals_.written == 0) return none_written();
    writer_.end();
    output_.commit();
    if (options_.verbose) report_.totals(totals_);
    return totals_.sets.dropped > 0 ? kExitSetsDropped : 0;
  }

 private:
  // A run that has no set for its output leaves it as it was: an output
  // file is not replaced, standard output gets no byte (not even a head).
  // Sets were read (an input without any has ended the run), so they were
  // all dropped (65) or left out by the selection (1, as grep has it).
  int none_written() const {
    if (options_.verbose) report_.totals(totals_);
    if (totals_.sets.dropped > 0) return kExitSetsDropped;
    report_.note("no element set selected");
    return kExitNoneSelected;
  }

  bool keeps_sets() const { return options_.unique || options_.sort != SortKey::none; }

  // An input section by section, each in its layout, found by content
  // (unless -i names one for the whole input): element lines, OMM, and
  // element lines again, as files joined with `cat` make them.
  void convert(Input& input) {
    InputSummary summary;
    const formats::Layout layout = options_.input_layout ? *options_.input_layout
                                   : input.stream        ? streamed_layout(input)
                                                         : formats::layout_of(input.text);
    if (options_.input_layout == formats::Layout::bulletin_board) refuse_omm(input);
    if (input.stream && formats::is_omm(layout)) {
      if (reads_gradually(input, layout)) {
        read_rest_gradually(input, input.stream->text());
      } else {
        spool_rest(input, input.stream->text());
      }
    }
    if (input.stream) {
      input.stream->drop_nuls();
      input.text = input.stream->text();
    }
    const char* text_start = input.text.data();
    const char* done_before = text_start;
    std::optional<Section> section = Section{layout, input.text, 0};
    while (section) {
      // A streamed input's rest, once copied into a file, is let go from there.
      if (input.text.data() != text_start) done_before = text_start = input.text.data();
      if (formats::is_omm(section->layout)) {
        section = convert_omm(input, *section, summary);
      } else if (input.stream) {
        section = convert_streamed_section(input, *section, summary);
      } else {
        section = convert_section(input, *section, done_before, summary);
      }
    }
    totals_.sets.read += summary.read;
    totals_.sets.dropped += summary.dropped;
    totals_.sets.left_out += summary.left_out;
    if (options_.verbose) report_.summary(input.name, summary);
    if (summary.read == 0)
      throw FilterFailure{kExitSetsDropped, input.name, {}, "no element sets found"};
  }

  // A regular file of OMM is read as its reader reaches it: a KVN or CSV
  // reader waits for the text it needs, a JSON or XML one asks for it as it
  // goes (and for all of it again, the rare time it goes back); each finds
  // its section's end as it goes and counts its line ends, so that no page
  // let go is read again. Any other OMM input is copied into a file of its
  // own, whose pages can be read again (a search of a section's end before
  // its reading, the count of its line ends after it).
  static bool waits_for_text(formats::Layout layout) {
    return layout == formats::Layout::omm_kvn || layout == formats::Layout::omm_csv;
  }
  static bool reads_gradually(const Input& input, formats::Layout layout) {
    if (!formats::is_omm(layout) || !input.stream->file()) return false;
    // A second mark would have the section searched first (make_omm_section_reader).
    const std::string_view body = formats::without_byte_order_mark(input.stream->text());
    return !body.starts_with(formats::kByteOrderMark);
  }

  // -i bbs reads any text as a bulletin, but OMM holds no bulletin: its
  // lines would be read as groups that end past the end of the input.
  static void refuse_omm(const Input& input) {
    const std::string_view text = input.stream ? input.stream->text() : input.text;
    const std::optional<formats::Layout> found =
        input.stream ? formats::layout_of_window(text) : formats::layout_of(text);
    if (!found || !formats::is_omm(*found)) return;
    static constexpr std::string_view kNames[] = {"", "", "CSV", "JSON", "XML", "KVN"};
    throw FilterFailure{kExitSetsDropped,
                        input.name,
                        {},
                        runtime::text_of({"the input is OMM ", kNames[static_cast<int>(*found)],
                                          ", not a bulletin (-i bbs)"})};
  }

  // An OMM section a record at a time: a record whose fields do not make a
  // set is reported at its line and dropped; so is the rest of a section
  // that cannot be read on (the sets before it are kept). What follows the
  // section, found by content, when anything does.
  std::optional<Section> convert_omm(Input& input, const Section& section, InputSummary& summary) {
    // Files joined with `cat` may each begin with a byte-order mark.
    const std::string_view body = formats::without_byte_order_mark(section.text);
    // A section read gradually whose reader waits for its text lets go of
    // what it passed and counts its line ends; any other is read whole
    // first, and none of its pages let go (they would not be read again).
    const bool gradual = input.file.gradual();
    const bool marked = body.starts_with(formats::kByteOrderMark);
    const bool waits = gradual && !marked && waits_for_text(section.layout);
    const bool asks = gradual && !marked && !waits;
    const char* const all_of_it = input.file.bytes().data() + input.file.bytes().size();
    if (gradual && !waits && !asks) read_up_to(input, all_of_it);
    const bool lets_go = !gradual || waits || asks;
    // A search of the section's end before the reading (by a reader that
    // cannot find it) lets go of the pages it passed, which the reader
    // reads again.
    const auto let_go = [&input, lets_go](const char* from, const char* to) {
      if (lets_go) input.file.release(from, to);
    };
    formats::OmmReader& reader = *input.omm.emplace_back(
        options_.input_layout ? formats::make_omm_reader(section.layout, body)
                              : formats::make_omm_section_reader(section.layout, body, let_go));
    if (waits) reader.set_read_end(input.file.read_end());
    if (asks && !reader.read_text_by(input.file.read_end(), text_asked_for(input, body.data())))
      read_up_to(input, all_of_it);  // (a reader that neither waits nor asks: none)
    const std::size_t lines_before = section.line_number;
    std::vector<elements::ElementSet> batch;
    batch.reserve(kBatchSize);
    formats::OmmRecord record;
    const char* done_before = body.data();
    for (;;) {
      if (!reader.next(record)) {
        if (!reader.wants_more()) break;
        // A reader that failed still seeks its section's end: what it
        // passed is let go as it goes.
        if (reader.failure()) {
          convert_batch(batch, {}, input, summary);
          batch.clear();
          let_go(done_before, reader.retained_from());
          done_before = reader.retained_from();
        }
        read_up_to(input, input.file.read_end() + kReadOn);
        reader.set_read_end(input.file.read_end());
        continue;
      }
      elements::ElementSet& set = batch.emplace_back();
      std::optional<std::string> failure = formats::take_record(record, set);
      if (!failure && options_.check) failure = formats::check_record_lines(record, set);
      if (failure) {
        batch.pop_back();
        report_line(input, lines_before + record.line_number, *failure);
        ++summary.read;
        ++summary.dropped;
        continue;
      }
      set.line_number_1 += lines_before;
      if (batch.size() == kBatchSize) {
        convert_batch(batch, {}, input, summary);
        batch.clear();
        // Kept sets point into the file too: their pages are read again.
        let_go(done_before, reader.retained_from());
        done_before = reader.retained_from();
      }
    }
    convert_batch(batch, {}, input, summary);
    if (const auto& failure = reader.failure()) {
      report_line(input, lines_before + failure->line_number, failure->what);
      ++summary.read;
      ++summary.dropped;
    }
    // The section's text: the reader's, a byte-order mark before it too.
    const std::string_view text(body.data(),
                                static_cast<std::size_t>(reader.text_end() - body.data()));
    std::string_view rest = body.substr(text.size());
    if (rest.empty()) {
      if (gradual) input.file.stop_reading();
      return std::nullopt;
    }
    const std::size_t line_ends = waits  ? *reader.line_ends_read()
                                  : asks ? line_ends_asked(input, reader, text)
                                         : line_ends_in(text, let_go);  // read whole first
    // What follows a section read gradually is read as any other input's
    // rest: from a copy of its own (the memory of the section is gone).
    if (gradual) {
      spool_rest_from(input, rest.data());
      rest = input.text;
    }
    if (rest.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    return Section{formats::layout_of(rest), rest, lines_before + line_ends};
  }

  // What a reader that asks for its text (from `start` on) calls: it is
  // read on by a few chunks at a time, and again from the start when asked.
  static formats::ReadText text_asked_for(Input& input, const char* start) {
    return [&input, start](const char* to, bool from_start) {
      if (from_start) read_again_from(input, start);
      read_up_to(input, std::max(to, input.file.read_end() + kReadOn));
      return input.file.read_end();
    };
  }

  // The line ends of a section whose reader asked for its text: its own
  // count, or where it could not count them all, those of its text read
  // again.
  static std::size_t line_ends_asked(Input& input, const formats::OmmReader& reader,
                                     std::string_view text) {
    read_up_to(input, text.data() + text.size());
    if (const std::optional<std::size_t> counted = reader.line_ends_read()) return *counted;
    read_again_from(input, text.data());
    return formats::line_ends_in(text);
  }

  // The line ends of a section read, counted a few megabytes at a time and
  // those let go behind the count (a CR LF kept whole in one part).
  template <typename LetGo>
  static std::size_t line_ends_in(std::string_view text, const LetGo& let_go) {
    constexpr std::size_t kPart = 4 << 20;
    std::size_t count = 0;
    while (!text.empty()) {
      std::size_t size = std::min(kPart, text.size());
      if (size < text.size() && text[size - 1] == '\r') ++size;
      count += formats::line_ends_in(text.substr(0, size));
      let_go(text.data(), text.data() + size);
      text.remove_prefix(size);
    }
    return count;
  }

  void report_line(const Input& input, std::size_t line_number, std::string_view what) const {
    report_.fault(Report::line_fault(input.name, line_number, what));
  }

  std::optional<Section> convert_streamed_section(Input& input, const Section& section,
                                                  InputSummary& summary) {
    std::optional<Section> next =
        section.layout == formats::Layout::bulletin_board
            ? convert_streamed_section<formats::BulletinBoardScanner>(input, section, summary)
            : convert_streamed_section<formats::ThreeLineScanner>(input, section, summary);
    // An OMM section: the rest of the input copied into a file of its own.
    if (next && formats::is_omm(next->layout)) {
      const char* window_end = input.stream->end();
      spool_rest(input, std::string_view(next->text.data(),
                                         static_cast<std::size_t>(window_end - next->text.data())));
      next->text = input.text;
    }
    return next;
  }

  std::optional<Section> convert_section(Input& input, const Section& section,
                                         const char*& done_before, InputSummary& summary) {
    return section.layout == formats::Layout::bulletin_board
               ? convert_section<formats::BulletinBoardScanner>(input, section, done_before,
                                                                summary)
               : convert_section<formats::ThreeLineScanner>(input, section, done_before, summary);
  }

  // As convert_section, the window of standard input moved on after each
  // batch: the scan stops short of the window's end, the bytes it still
  // needs are kept and more are read behind them. A step of the scan that
  // reaches the window's end (a line, or the lines it looks ahead at,
  // longer than what is left) is undone, and the window grows to twice
  // what it keeps before the scan goes on: as far as memory allows.
  template <typename Scanner>
  std::optional<Section> convert_streamed_section(Input& input, const Section& section,
                                                  InputSummary& summary) {
    host::StreamWindow& window = *input.stream;
    Scanner scanner(section.text, nullptr, section.line_number);
    if (options_.input_layout) scanner.hold_layout();
    BatchOf<Scanner> batch;
    batch.reserve(kBatchSize);
    for (;;) {
      const bool open_end = !window.at_end();
      scanner.set_limit(open_end && window.text().size() > kStreamMargin
                            ? window.end() - kStreamMargin
                            : nullptr);
      scanner.set_open_end(open_end);
      batch.clear();
      const formats::ScanState state = scanner.scan(batch, kBatchSize);
      const bool stopped_at_limit = scanner.stopped_at_limit();
      convert_batch(batch, scanner.strays(), input, summary);
      scanner.strays().clear();
      if (std::optional<Section> next; section_ended(state, scanner, input, next, summary))
        return next;
      const char* keep_from = scanner.retained_from();
      const std::size_t wanted = window_wanted(scanner.ran_short(), stopped_at_limit,
                                               static_cast<std::size_t>(window.end() - keep_from));
      const std::ptrdiff_t moved = advance_window(input, keep_from, wanted);
      scanner.moved(moved, window.end());
    }
  }

  // The window's size for the scan's next batch: the usual one, twice what
  // is kept after a step that ran short, and a margin more than is kept
  // when the scan stopped at the limit with more than a window kept (a long
  // name line before the set), so that the limit moves on.
  static std::size_t window_wanted(bool ran_short, bool stopped_at_limit, std::size_t kept) {
    if (ran_short) return std::max(kStreamAhead, 2 * kept);
    if (stopped_at_limit) return std::max(kStreamAhead, kept + kStreamMargin);
    return kStreamAhead;
  }

  // Whether a scan's step ended its section, and what follows it when another
  // section begins; a text that ends inside a group is error 62 at its line,
  // and a line too long to read is reported and ends the input (the sets
  // before it kept).
  template <typename Scanner>
  bool section_ended(formats::ScanState state, const Scanner& scanner, const Input& input,
                     std::optional<Section>& next, InputSummary& summary) const {
    if (state == formats::ScanState::ends_inside_group)
      throw FilterFailure{runtime::error::input_past_end,
                          Report::place(input.name, scanner.line_number())};
    if (state == formats::ScanState::overlong_line) {
      report_line(input, scanner.overlong_line_number(),
                  runtime::text_of(
                      {"a line longer than ", std::to_string(formats::kLongestLine), " bytes"}));
      ++summary.read;
      ++summary.dropped;
      return true;
    }
    if (state == formats::ScanState::section_ends)
      next = Section{scanner.next_layout(), scanner.rest(), scanner.line_number()};
    return state == formats::ScanState::end || state == formats::ScanState::section_ends;
  }

  // One section a batch of sets at a time: each batch is checked, named and
  // written before the next is scanned, and the input's memory before it is
  // let go (unless --unique or --sort keeps every set to the end). What
  // follows the section, when another one does.
  template <typename Scanner>
  std::optional<Section> convert_section(Input& input, const Section& section,
                                         const char*& done_before, InputSummary& summary) {
    Scanner scanner(section.text, &input.cleaned, section.line_number);
    if (options_.input_layout) scanner.hold_layout();
    BatchOf<Scanner> batch;
    batch.reserve(kBatchSize);
    for (;;) {
      batch.clear();
      const formats::ScanState state = scanner.scan(batch, kBatchSize);
      convert_batch(batch, scanner.strays(), input, summary);
      scanner.strays().clear();
      if (std::optional<Section> next; section_ended(state, scanner, input, next, summary))
        return next;
      input.file.release(done_before, scanner.retained_from());
      done_before = scanner.retained_from();
    }
  }

  // The names of the whole batch are looked up first, each slot asked of
  // the memory some sets ahead and each name found asked for at once, so
  // that writing the sets waits on neither. The reports of --check come in
  // the order of their lines.
  template <typename Batch>
  void convert_batch(Batch& batch, const std::vector<formats::StrayLine>& strays,
                     const Input& input, InputSummary& summary) {
    // An element line that makes no set is reported with or without --check.
    reports_.clear();
    for (const formats::StrayLine& stray : strays)
      add_report(input, stray.line_number, stray.catalog, stray.why);
    summary.read += strays.size();
    summary.dropped += strays.size();
    look_up_names(batch);
    // The run's options, asked once a batch: the writes between could change
    // them, as far as the compiler knows.
    const bool check = options_.check;
    const bool selects_all = options_.selection.selects_all();
    const bool keeps = keeps_sets();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // The name asked for at the lookup may have left the cache since:
      // asked again a few sets before it is written.
      if (i + kNameAhead < batch.size() && found_[i + kNameAhead].found)
        __builtin_prefetch(found_[i + kNameAhead].name.data());
      elements::ElementSet& set = batch[i];
      // Lines too short are no element lines unless --check reports them.
      if (!check && set.has_short_line()) continue;
      ++summary.read;
      // A set read from lines is ready for a writer of lines as it is.
      if ((check && !passes_check(input, set)) ||
          ((writes_fields_ || !set.lines_in_input()) && !ready_to_write(input, set))) {
        ++summary.dropped;
        continue;
      }
      name_set(set, found_[i], summary);
      if (!selects_all && !selected(set)) {
        ++summary.left_out;
        continue;
      }
      if (keeps) {
        keep(set);
      } else {
        write(set);
      }
    }
    std::stable_sort(
        reports_.begin(), reports_.end(),
        [](const CheckReport& a, const CheckReport& b) { return a.line_number < b.line_number; });
    for (const CheckReport& report : reports_)
      report_.fault(report.text);
  }

  void write(const elements::ElementSet& set) {
    writer_.write(set);
    ++totals_.written;
  }

  void add_report(const Input& input, std::size_t line_number, std::string_view catalog,
                  std::string_view why) {
    reports_.push_back({line_number, Report::record_fault(input.name, line_number, catalog, why)});
  }

  // The selections of the command line, on the set's final name.
  // The name is made only when a pattern asks for it, as OMM writes it (a
  // name line's "0 " and padding are no part of it).
  bool selected(const elements::ElementSet& set) const {
    const Selection& selection = options_.selection;
    if (selection.selects_all()) return true;
    char built[16];
    const std::optional<elements::Epoch> epoch = epoch_of(set);
    const SetFacts facts{
        catalog_number(set),
        selection.name_patterns.empty() ? std::string_view() : set.object_name(built),
        epoch ? std::optional<std::int64_t>(unix_microseconds(*epoch)) : std::nullopt};
    return filter::selected(selection, facts, options_.now);
  }

  static std::optional<std::uint32_t> catalog_number(const elements::ElementSet& set) {
    return set.catalog_number();
  }

  static std::optional<elements::Epoch> epoch_of(const elements::ElementSet& set) {
    return set.epoch();
  }

  template <typename Batch>
  void look_up_names(const Batch& batch) {
    keys_.clear();
    for (const elements::ElementSet& set : batch) {
      keys_.push_back(catalog_key_of(set));
      // The first sets' slots, which the loop below asks for no earlier.
      if (keys_.size() <= kPrefetchDistance) names_.prefetch(keys_.back());
    }
    found_.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (i + kPrefetchDistance < batch.size()) names_.prefetch(keys_[i + kPrefetchDistance]);
      FoundName& found = found_[i];
      found.found = names_.find(keys_[i], found.name);
      if (found.found && !found.name.empty()) __builtin_prefetch(found.name.data());
    }
  }

  // The name file's key of a set: its catalog field and classification, as
  // line 1 holds them or as its fields are written.
  static NameTable::PackedKey catalog_key_of(const elements::ElementSet& set) {
    if (set.lines_in_input()) return NameTable::pack(elements::catalog_key_of(set.line_1));
    char key[elements::kCatalogKeyLength];
    return NameTable::pack(set.key(key));
  }

  bool passes_check(const Input& input, const elements::ElementSet& set) {
    const std::optional<elements::CheckFailure> failure = set.check();
    if (!failure) return true;
    const std::size_t line_number = set.line_number_1 + (failure->line == 2 ? 1 : 0);
    add_report(input, line_number, shown_catalog(set), failure->what);
    return false;
  }

  // A set whose fields the output format cannot write (read from lines that
  // do not parse, or values no element line can hold) is reported and dropped.
  bool ready_to_write(const Input& input, elements::ElementSet& set) {
    const std::optional<elements::FieldFailure> failure =
        writes_fields_ ? formats::prepare_fields_for_writing(set) : set.prepare_lines();
    if (!failure) return true;
    add_report(input, set.line_number_1, shown_catalog(set),
               runtime::text_of({failure->field, " ", failure->why}));
    return false;
  }

  // The catalog of a report: the number, or the field as the line holds it.
  static std::string shown_catalog(const elements::ElementSet& set) {
    if (const std::optional<std::uint32_t> number = catalog_number(set))
      return std::to_string(*number);
    return std::string(elements::catalog_field(set.line_1));
  }

  static void name_set(elements::ElementSet& set, const FoundName& found, InputSummary& summary) {
    if (found.found) {
      set.name = found.name;
      set.name_source = elements::NameSource::name_file;
      ++summary.from_name_file;
    } else if (set.name_source == elements::NameSource::bulletin) {
      ++summary.from_bulletin;
    } else {
      set.name_source = elements::NameSource::built;
      ++summary.built;
    }
  }

  // With --unique, one set per catalog number: the newest epoch (the later
  // on a tie), at the place where the number first appeared.
  void keep(const elements::ElementSet& set) {
    const auto input_number = static_cast<std::uint32_t>(current_input_);
    const std::optional<elements::Epoch> epoch = epoch_of(set);
    const std::int64_t time = epoch ? unix_microseconds(*epoch) : KeptSets::kNoEpoch;
    const std::uint64_t key = KeptSets::unique_key(set);
    if (!options_.unique) return kept_.add(set, input_number, key, time);
    if (kept_.add_newest(set, input_number, key, time)) ++totals_.superseded;
  }

  // The kept sets in the order of --sort, read again from the inputs a
  // block at a time: the block's sets are copied in the order of their
  // inputs (their pages let go behind the copying), then written in the
  // order of the sort, so that whatever that order the pages held are a few
  // and each is read about once a block.
  void write_kept() {
    // The names --sort name sorts by are asked for in the order of the
    // places, mostly the inputs' own: the pages read go behind them.
    std::vector<ReadSpan> spans(inputs_.size());
    std::size_t named = 0;
    kept_.sort(options_.sort, [&](std::size_t place) {
      char built[16];
      const elements::ElementSet set = kept_set(place);
      std::string name(set.object_name(built));
      if (const std::optional<std::uint32_t> input = kept_.input_of(place)) {
        ReadSpan& span = spans[*input];
        span.add(set);
        if (++named % kLetGoEvery == 0 || span.to - span.from > kLetGoSpan) let_go(spans);
      }
      return name;
    });
    let_go(spans);
    KeptBlock block;
    std::vector<std::uint32_t> places;
    for (std::size_t start = 0; start < kept_.size(); start += kKeptBlock) {
      places.clear();
      for (std::size_t i = start; i < std::min(start + kKeptBlock, kept_.size()); ++i)
        places.push_back(static_cast<std::uint32_t>(kept_.in_order(i)));
      copy_block(places, block);
      for (std::size_t i = 0; i < places.size(); ++i) {
        elements::ElementSet set = block.set(i, *this, places[i]);
        formats::prepare_for_writing(options_.format, set);
        write(set);
      }
    }
  }

  /// Sets written a block at a time: few enough that their copies are a
  /// few megabytes.
  static constexpr std::size_t kKeptBlock = 16384;

  /// A block of kept sets, those read from an input's lines copied.
  struct KeptBlock {
    /// Where a set's copy lies in `bytes`; a set held whole is not copied.
    struct Copy {
      std::uint32_t at = 0;
      std::uint32_t name_size = 0;
      std::uint32_t line_1_size = 0;
      std::uint32_t line_2_size = 0;
      std::string_view name_file_name;
      elements::NameSource name_source = elements::NameSource::built;
      bool copied = false;
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_place;  ///< input and address
    std::vector<Copy> copies;
    std::string bytes;

    elements::ElementSet set(std::size_t i, const Filter& filter, std::uint32_t place) const {
      const Copy& copy = copies[i];
      if (!copy.copied) return filter.kept_set(place);
      elements::ElementSet set;
      const std::string_view all(bytes);
      set.name = copy.name_source == elements::NameSource::name_file
                     ? copy.name_file_name
                     : all.substr(copy.at, copy.name_size);
      set.line_1 = all.substr(copy.at + copy.name_size, copy.line_1_size);
      set.line_2 = all.substr(copy.at + copy.name_size + copy.line_1_size, copy.line_2_size);
      set.name_source = copy.name_source;
      return set;
    }
  };

  // Copies the block's sets read from lines, in the order of their inputs,
  // and lets go of the pages read behind the copying.
  void copy_block(std::span<const std::uint32_t> places, KeptBlock& block) const {
    block.by_place.clear();
    block.copies.assign(places.size(), {});
    block.bytes.clear();
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < places.size(); ++i) {
      const std::optional<std::uint32_t> input = kept_.input_of(places[i]);
      if (!input) continue;
      const elements::ElementSet set = kept_.set_at(places[i]);
      const auto address = reinterpret_cast<std::uintptr_t>(set.line_1.data());
      block.by_place.emplace_back(std::uint64_t{*input} << 48 | address, i);
      bytes += set.name.size() + set.line_1.size() + set.line_2.size();
    }
    block.bytes.reserve(bytes);  // at once, not doubling: the copies of a block are megabytes
    std::sort(block.by_place.begin(), block.by_place.end());
    std::vector<ReadSpan> spans(inputs_.size());
    std::size_t since_let_go = 0;
    for (const auto& [where, i] : block.by_place) {
      const elements::ElementSet set = kept_set(places[i]);
      KeptBlock::Copy& copy = block.copies[i];
      copy.copied = true;
      copy.at = static_cast<std::uint32_t>(block.bytes.size());
      copy.name_source = set.name_source;
      if (set.name_source == elements::NameSource::name_file) {
        copy.name_file_name = set.name;
      } else {
        copy.name_size = static_cast<std::uint32_t>(set.name.size());
        block.bytes += set.name;
      }
      copy.line_1_size = static_cast<std::uint32_t>(set.line_1.size());
      copy.line_2_size = static_cast<std::uint32_t>(set.line_2.size());
      block.bytes += set.line_1;
      block.bytes += set.line_2;
      ReadSpan& span = spans[where >> 48];
      span.add(set);
      if (++since_let_go == kLetGoEvery || span.to - span.from > kLetGoSpan) {
        let_go(spans);
        since_let_go = 0;
      }
    }
    let_go(spans, true);
  }

  /// The bytes of an input that the sets copied since the last letting go
  /// were read from: from the lowest to the highest.
  struct ReadSpan {
    const char* from = nullptr;
    const char* to = nullptr;
    void add(const elements::ElementSet& set) {
      const char* start = set.name_source == elements::NameSource::bulletin && !set.name.empty()
                              ? std::min(set.name.data(), set.line_1.data())
                              : set.line_1.data();
      const char* end = set.line_2.data() + set.line_2.size();
      if (from == nullptr || std::less<>()(start, from)) from = start;
      if (to == nullptr || std::less<>()(to, end)) to = end;
    }
  };

  // The pages behind the copying are let go a few hundred sets at a time,
  // or sooner when they lie far apart: the kernel maps the pages around
  // each one read (a large folio of the page cache, up to 2 MB), which for
  // sets a page or more apart was 32 MB a let-go. At the end of a block
  // those it mapped past its last set go too: the next block starts again
  // from the inputs' first sets.
  static constexpr std::size_t kLetGoEvery = 512;
  static constexpr std::ptrdiff_t kLetGoSpan = 1 << 20;
  static constexpr std::size_t kMappedAhead = 2 << 20;
  void let_go(std::vector<ReadSpan>& spans, bool block_end = false) const {
    for (std::size_t input = 0; input < spans.size(); ++input) {
      if (spans[input].from == nullptr) continue;
      host::WholeFile& file = inputs_[input]->file;
      const char* to = spans[input].to;
      if (block_end) {
        const char* end = file.bytes().data() + file.bytes().size();
        to += std::min(kMappedAhead, static_cast<std::size_t>(end - to));
      }
      file.release(spans[input].from, to);
      spans[input] = {};
    }
  }

  // A kept set, its name from the name file looked up again.
  elements::ElementSet kept_set(std::size_t place) const {
    elements::ElementSet set = kept_.set_at(place);
    if (set.name_source == elements::NameSource::name_file) {
      char key[elements::kCatalogKeyLength];
      names_.find(NameTable::pack(set.key(key)), set.name);
    }
    return set;
  }

  const FilterOptions& options_;
  const Report& report_;
  std::unique_ptr<Input> name_file_;
  NameTable names_;
  std::vector<std::unique_ptr<Input>> inputs_;
  Output output_;
  formats::ElementWriter writer_;
  /// The output format's, asked once: whether it writes a set's fields.
  const bool writes_fields_ = formats::writes_fields(options_.format);
  KeptSets kept_;
  std::size_t current_input_ = 0;           ///< the input being converted
  std::vector<NameTable::PackedKey> keys_;  ///< of the batch's sets
  std::vector<FoundName> found_;            ///< their names in the name file
  std::vector<CheckReport> reports_;        ///< of the batch
  RunTotals totals_;
};

}  // namespace

int run_steps(const FilterOptions& options, const Report& report) {
  Filter filter(options, report);
  return filter.run();
}

}  // namespace keplout::filter
