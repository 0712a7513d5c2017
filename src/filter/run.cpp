// The filter's run: the name file, the output, then every input in order:
// read whole, scanned once section by section in its layouts, each set
// checked, named, selected and written (or, with --unique or --sort, kept
// until the end). Failures end the run with
// the dialogue's error number and message; the output file is replaced only
// when everything succeeded, and never when it is one of the files read.
#include "filter/filter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <unordered_map>

#include "elements/group_rules.h"
#include "filter/kept_sets.h"
#include "filter/name_table.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/text_lines.h"
#include "host/replacement_file.h"
#include "host/stream_window.h"
#include "host/whole_file.h"
#include "runtime/text_of.h"
#include "textfiles/textfiles.h"

namespace keplout::filter {

namespace {

constexpr std::string_view kDefaultNameFile = "SAT.DAT";
constexpr std::string_view kStandardStream = "-";
/// Sets scanned, named and written at a time: few enough that their lines
/// and names are still in the cache when they are written.
constexpr std::size_t kBatchSize = 1024;
/// How far ahead of the set being named its name-file slot is asked for.
constexpr std::size_t kPrefetchDistance = 48;
/// How far ahead of the set being written its name is asked for again.
constexpr std::size_t kNameAhead = 8;

constexpr std::string_view kStandardOutputName = "(standard output)";
constexpr std::string_view kHardLinkedDetail =
    " (the file has other hard links, which a new file would leave with the old content)";

/// A failure that ends the run: the exit status (an error number, whose
/// message is printed unless another is given), the name it concerns and,
/// where the message alone would not tell, why.
struct FilterFailure {
  int code;
  std::string name;
  std::string_view detail = {};
  std::string message = {};
};

/// Where this thread's run sends its messages: standard error when null.
thread_local const ReportSink* report_sink = nullptr;

void print_error(std::string_view text) {
  if (report_sink != nullptr) return (*report_sink)(text);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// "keplout: NAME: message", in one write and without taking memory, which
// may be what ran out.
void print_failure(std::string_view name, runtime::ErrorCode code, std::string_view detail = {}) {
  const std::string_view message = runtime::error_message(code);
  const std::string_view separator = name.empty() ? "" : ": ";
  if (report_sink != nullptr)
    return print_error(runtime::text_of({"keplout: ", name, separator, message, detail, "\n"}));
  std::fprintf(stderr, "keplout: %.*s%.*s%.*s%.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(separator.size()), separator.data(),
               static_cast<int>(message.size()), message.data(), static_cast<int>(detail.size()),
               detail.data());
}

std::string shown_name(std::string_view path) {
  return path == kStandardStream ? "(standard input)" : std::string(path);
}

runtime::ErrorCode input_error(int error_number) {
  if (error_number == ENOMEM) return runtime::error::out_of_memory;
  // A closed standard input.
  if (error_number == EBADF) return runtime::error::bad_file_name_or_number;
  // Standard input kept in a file of its own that cannot grow.
  if (error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG)
    return runtime::error::disk_full;
  return textfiles::open_failure_error(textfiles::OpenStep::open_existing,
                                       textfiles::ChannelMode::input,
                                       host::status_from_errno(error_number));
}

// A file that cannot grow (no space, a quota, a file-size limit) is a full disk.
runtime::ErrorCode output_error(int error_number) {
  if (error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG)
    return runtime::error::disk_full;
  if (error_number == ENOENT) return runtime::error::path_not_found;
  if (error_number == ENOMEM) return runtime::error::out_of_memory;
  // A closed standard output.
  if (error_number == EBADF) return runtime::error::bad_file_name_or_number;
  return textfiles::open_failure_error(textfiles::OpenStep::create, textfiles::ChannelMode::output,
                                       host::status_from_errno(error_number));
}

/// The status of a run whose output's reader went away with SIGPIPE
/// ignored: what the signal would have given.
constexpr int kExitBrokenPipe = 128 + SIGPIPE;

/// One input read whole: its bytes (a name file's without marks and NULs) and,
/// should it hold NULs, the copy without them that its lines are read from;
/// an OMM input's reader, which holds what its sets' names are views of.
struct Input {
  std::string name;
  host::WholeFile file;
  std::string cleaned;
  std::string_view text;
  std::unique_ptr<formats::OmmReader> omm;
  /// Standard input read a window at a time (text is its first window).
  std::unique_ptr<host::StreamWindow> stream;
};

/// How far before a window's end the scan stops, so that what it looks
/// ahead at (a few lines) has been read.
constexpr std::size_t kStreamMargin = 1 << 20;
/// How much of standard input its layout is sought in.
constexpr std::size_t kLongestLayoutWindow = 8 << 20;

/// How an input is read: its marks found as the scan reaches them (a
/// bulletin, read once), or searched for first (the name file, whose lines
/// the lookups read again as views).
enum class Marks { found_by_the_scan, searched_first };

/// How standard input is read: whole into memory (the name file), copied
/// into a file of its own and mapped (for kept sets, which point into it),
/// or a window at a time.
enum class Window { whole, spooled, streamed };

std::unique_ptr<Input> read_input(const std::string& path, Marks marks = Marks::found_by_the_scan,
                                  Window window = Window::whole) {
  auto input = std::make_unique<Input>();
  input->name = shown_name(path);
  if (path == kStandardStream && window == Window::streamed) {
    input->stream = std::make_unique<host::StreamWindow>(STDIN_FILENO);
    if (const int error = input->stream->fill())
      throw FilterFailure{input_error(error), input->name};
    input->text = input->stream->text();
    return input;
  }
  const int error = path != kStandardStream     ? input->file.open(path)
                    : window == Window::spooled ? input->file.spool(STDIN_FILENO, {})
                                                : input->file.read_standard_input();
  if (error != 0) throw FilterFailure{input_error(error), input->name};
  if (marks == Marks::searched_first) input->file.read_in();  // read whole and kept
  try {
    input->text = marks == Marks::searched_first
                      ? formats::usable_text(input->file.bytes(), input->cleaned)
                      : formats::without_byte_order_mark(input->file.bytes());
  } catch (const std::bad_alloc&) {  // no memory for the copy without NULs
    throw FilterFailure{runtime::error::out_of_memory, input->name};
  }
  return input;
}

// The name file of the options, else SAT.DAT when it exists (in any case, as
// the dialogue finds it); nothing when neither.
std::unique_ptr<Input> read_name_file(const FilterOptions& options) {
  if (options.names) return read_input(*options.names, Marks::searched_first);
  const std::string default_name = host::current_entry_in_any_case(kDefaultNameFile);
  return default_name.empty() ? nullptr : read_input(default_name, Marks::searched_first);
}

// XML's and KVN's CREATION_DATE: the filter's clock (SOURCE_DATE_EPOCH when set,
// for reproducible builds of data).
std::string creation_date(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

// A reader of the output that went away ends the run as SIGPIPE would
// have, had it not been ignored.
FilterFailure output_failure(int error_number, std::string name) {
  if (error_number == EPIPE) return {kExitBrokenPipe, std::move(name), {}, "Broken pipe"};
  return {output_error(error_number), std::move(name)};
}

/// Where the output goes: standard output, or a file replaced at the end.
/// It may not be any of the files read (`read`), however it is named: that
/// is refused with error 55 before anything is opened for writing.
class Output {
 public:
  Output(const std::string& path, const std::vector<host::FileId>& read) : path_(path) {
    if (path == kStandardStream) {
      refuse_any_of(read, host::regular_file_on(STDOUT_FILENO), std::string(kStandardOutputName));
      return;
    }
    refuse_any_of(read, host::regular_file_at(path), path);
    file_ = std::make_unique<host::ReplacementFile>();
    const int error = file_->create(path);
    if (error == host::kHardLinkedTarget)
      throw FilterFailure{runtime::error::path_file_access_error, path, kHardLinkedDetail};
    if (error != 0) throw output_failure(error, path);
  }
  void write(std::string_view bytes) {
    const int error = file_ ? file_->write(bytes) : host::write_standard_output(bytes);
    if (error != 0) throw output_failure(error, shown_output());
  }
  void commit() {
    if (!file_) return;
    if (const int error = file_->commit()) throw output_failure(error, path_);
  }

 private:
  static void refuse_any_of(const std::vector<host::FileId>& read,
                            const std::optional<host::FileId>& output, const std::string& name) {
    if (output && std::find(read.begin(), read.end(), *output) != read.end())
      throw FilterFailure{runtime::error::file_already_open, name};
  }

  std::string shown_output() const { return file_ ? path_ : std::string(kStandardOutputName); }
  std::string path_;
  std::unique_ptr<host::ReplacementFile> file_;
};

/// What happened to the sets of one input, for --verbose.
struct InputSummary {
  std::size_t read = 0;
  std::size_t from_name_file = 0;
  std::size_t from_bulletin = 0;
  std::size_t built = 0;
  std::size_t dropped = 0;
  std::size_t left_out = 0;  ///< by the selection
};

/// A report of --check: the line it is about and its text.
struct CheckReport {
  std::size_t line_number;
  std::string text;
};

/// The text left after a section, and the number of the line before it.
struct Section {
  std::string_view text;
  std::size_t line_number = 0;
};

/// Lines shorter than this are no element lines when --check is not asked
/// for (with it, they are reported as too short).
constexpr std::size_t kShortestCopiedLine = 68;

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
  explicit Filter(const FilterOptions& options)
      : options_(options),
        name_file_(read_name_file(options)),
        names_(name_file_ ? NameTable(name_file_->text) : NameTable()),
        inputs_(read_inputs(options)),
        output_(options.output, files_read()),
        writer_(options.format, options.line_ends_crlf(),
                options.format == formats::OutputFormat::xml ||
                        options.format == formats::OutputFormat::kvn
                    ? creation_date(options.now)
                    : std::string(),
                [this](std::string_view bytes) { output_.write(bytes); }) {}

  int run() {
    if (options_.verbose && !name_file_)
      print_error(
          runtime::text_of({"keplout: no name file (", kDefaultNameFile,
                            " not found here); names from the bulletins and designators\n"}));
    writer_.begin();
    for (current_input_ = 0; current_input_ < inputs_.size(); ++current_input_)
      convert(*inputs_[current_input_]);
    if (keeps_sets()) write_kept();
    writer_.end();
    output_.commit();
    if (options_.verbose) report_totals();
    return total_.dropped > 0 ? kExitSetsDropped : 0;
  }

 private:
  bool keeps_sets() const { return options_.unique || options_.sort != SortKey::none; }

  // Standard input is read a window at a time, unless --unique or --sort
  // keeps the sets of the whole of it.
  static std::vector<std::unique_ptr<Input>> read_inputs(const FilterOptions& options) {
    const Window window =
        options.unique || options.sort != SortKey::none ? Window::spooled : Window::streamed;
    std::vector<std::unique_ptr<Input>> inputs;
    for (const std::string& path : options.inputs)
      inputs.push_back(read_input(path, Marks::found_by_the_scan, window));
    return inputs;
  }

  /// The regular files read: the name file and every input.
  std::vector<host::FileId> files_read() const {
    std::vector<host::FileId> files;
    if (name_file_ && name_file_->file.file()) files.push_back(*name_file_->file.file());
    for (const auto& input : inputs_) {
      if (input->file.file()) files.push_back(*input->file.file());
      if (input->stream && input->stream->file()) files.push_back(*input->stream->file());
    }
    return files;
  }

  // An OMM input in its layout; an element-line input section by section,
  // each in its layout (unless -i names one).
  void convert(Input& input) {
    InputSummary summary;
    const formats::Layout layout = options_.input_layout ? *options_.input_layout
                                   : input.stream        ? streamed_layout(input)
                                                         : formats::layout_of(input.text);
    if (input.stream && formats::is_omm(layout)) spool_rest(input);
    if (input.stream) {
      input.stream->drop_nuls();
      input.text = input.stream->text();
    }
    if (formats::is_omm(layout)) {
      convert_omm(input, layout, summary);
    } else if (input.stream) {
      convert_streamed(input, layout == formats::Layout::bulletin_board, summary);
    } else {
      convert_sections(input, layout == formats::Layout::bulletin_board, summary);
    }
    total_.read += summary.read;
    total_.dropped += summary.dropped;
    total_.left_out += summary.left_out;
    if (options_.verbose) report(input, summary);
    if (summary.read == 0)
      throw FilterFailure{kExitSetsDropped, input.name, {}, "no element sets found"};
  }

  // An OMM input a record at a time: a record whose fields do not make a set
  // is reported at its line and dropped; so is the rest of an input that
  // cannot be read on (the sets before it are kept).
  void convert_omm(Input& input, formats::Layout layout, InputSummary& summary) {
    input.omm = formats::make_omm_reader(layout, input.text);
    std::vector<elements::ElementSet> batch;
    batch.reserve(kBatchSize);
    formats::OmmRecord record;
    const char* done_before = input.text.data();
    while (input.omm->next(record)) {
      elements::ElementSet& set = batch.emplace_back();
      std::optional<std::string> failure = formats::take_record(record, set);
      if (!failure && options_.check) failure = formats::check_record_lines(record, set);
      if (failure) {
        batch.pop_back();
        report_line(input, record.line_number, *failure);
        ++summary.read;
        ++summary.dropped;
        continue;
      }
      if (batch.size() == kBatchSize) {
        convert_batch(batch, {}, input, summary);
        batch.clear();
        // Kept sets point into the file.
        if (keeps_sets()) continue;
        input.file.release(done_before, input.omm->retained_from());
        done_before = input.omm->retained_from();
      }
    }
    convert_batch(batch, {}, input, summary);
    if (const auto& failure = input.omm->failure()) {
      report_line(input, failure->line_number, failure->what);
      ++summary.read;
      ++summary.dropped;
    }
  }

  static void report_line(const Input& input, std::size_t line_number, std::string_view what) {
    print_error(runtime::text_of({input.name, ":", std::to_string(line_number), ": ", what, "\n"}));
  }

  // The layout of standard input from its first window, grown until its
  // lines tell; past kLongestLayoutWindow of lines that do not, three-line
  // (so that an endless input of such lines runs in bounded memory).
  static formats::Layout streamed_layout(Input& input) {
    host::StreamWindow& window = *input.stream;
    for (;;) {
      if (window.at_end()) return formats::layout_of(window.text());
      if (const auto layout = formats::layout_of_window(window.text())) return *layout;
      if (window.text().size() >= kLongestLayoutWindow) return formats::Layout::three_line;
      std::ptrdiff_t moved = 0;
      if (const int error = window.advance(window.text().data(), 2 * window.text().size(), moved))
        throw FilterFailure{input_error(error), input.name};
    }
  }

  // OMM, whose records point into the text, is read from a file of its own.
  static void spool_rest(Input& input) {
    if (const int error = input.file.spool(STDIN_FILENO, input.stream->text()))
      throw FilterFailure{input_error(error), input.name};
    input.stream.reset();
    input.text = formats::without_byte_order_mark(input.file.bytes());
  }

  void convert_streamed(Input& input, bool bulletin_board, InputSummary& summary) {
    std::optional<Section> section = Section{input.text, 0};
    while (section) {
      section =
          bulletin_board
              ? convert_streamed_section<formats::BulletinBoardScanner>(input, *section, summary)
              : convert_streamed_section<formats::ThreeLineScanner>(input, *section, summary);
      bulletin_board = !bulletin_board;
    }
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
    std::vector<elements::ElementSet> batch;
    batch.reserve(kBatchSize);
    for (;;) {
      const bool open_end = !window.at_end();
      scanner.set_limit(open_end && window.text().size() > kStreamMargin
                            ? window.end() - kStreamMargin
                            : nullptr);
      scanner.set_open_end(open_end);
      batch.clear();
      const formats::ScanState state = scanner.scan(batch, kBatchSize);
      const bool stopped_at_limit = !scanner.ran_short() && batch.size() < kBatchSize;
      convert_batch(batch, scanner.strays(), input, summary);
      scanner.strays().clear();
      if (std::optional<Section> next; section_ended(state, scanner, input, next)) return next;
      const char* keep_from = scanner.retained_from();
      const std::size_t wanted = window_wanted(scanner.ran_short(), stopped_at_limit,
                                               static_cast<std::size_t>(window.end() - keep_from));
      std::ptrdiff_t moved = 0;
      if (const int error = window.advance(keep_from, wanted, moved))
        throw FilterFailure{input_error(error), input.name};
      scanner.moved(moved, window.end());
    }
  }

  // The window's size for the scan's next batch: the usual one, twice what
  // is kept after a step that ran short, and a margin more than is kept
  // when the scan stopped at the limit with more than a window kept (a long
  // name line before the set), so that the limit moves on.
  static std::size_t window_wanted(bool ran_short, bool stopped_at_limit, std::size_t kept) {
    if (ran_short) return std::max(host::StreamWindow::kWindow, 2 * kept);
    if (stopped_at_limit) return std::max(host::StreamWindow::kWindow, kept + kStreamMargin);
    return host::StreamWindow::kWindow;
  }

  // Whether a scan's step ended its section, and what follows it when another
  // section begins; a text that ends inside a group is error 62 at its line.
  template <typename Scanner>
  static bool section_ended(formats::ScanState state, const Scanner& scanner, const Input& input,
                            std::optional<Section>& next) {
    if (state == formats::ScanState::ends_inside_group)
      throw FilterFailure{
          runtime::error::input_past_end,
          runtime::text_of({input.name, ":", std::to_string(scanner.line_number())})};
    if (state == formats::ScanState::section_ends)
      next = Section{scanner.rest(), scanner.line_number()};
    return state == formats::ScanState::end || state == formats::ScanState::section_ends;
  }

  void convert_sections(Input& input, bool bulletin_board, InputSummary& summary) {
    const char* done_before = input.text.data();
    std::optional<Section> section = Section{input.text, 0};
    while (section) {
      section = bulletin_board ? convert_section<formats::BulletinBoardScanner>(
                                     input, *section, done_before, summary)
                               : convert_section<formats::ThreeLineScanner>(input, *section,
                                                                            done_before, summary);
      bulletin_board = !bulletin_board;
    }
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
    std::vector<elements::ElementSet> batch;
    batch.reserve(kBatchSize);
    for (;;) {
      batch.clear();
      const formats::ScanState state = scanner.scan(batch, kBatchSize);
      convert_batch(batch, scanner.strays(), input, summary);
      scanner.strays().clear();
      if (std::optional<Section> next; section_ended(state, scanner, input, next)) return next;
      input.file.release(done_before, scanner.retained_from());
      done_before = scanner.retained_from();
    }
  }

  // The names of the whole batch are looked up first, each slot asked of
  // the memory some sets ahead and each name found asked for at once, so
  // that writing the sets waits on neither. The reports of --check come in
  // the order of their lines.
  void convert_batch(std::vector<elements::ElementSet>& batch,
                     const std::vector<formats::StrayLine>& strays, const Input& input,
                     InputSummary& summary) {
    reports_.clear();
    if (options_.check) {
      for (const formats::StrayLine& stray : strays)
        add_report(input, stray.line_number, stray.catalog, stray.why);
      summary.read += strays.size();
      summary.dropped += strays.size();
    }
    look_up_names(batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // The name asked for at the lookup may have left the cache since:
      // asked again a few sets before it is written.
      if (i + kNameAhead < batch.size() && found_[i + kNameAhead].found)
        __builtin_prefetch(found_[i + kNameAhead].name.data());
      elements::ElementSet& set = batch[i];
      if (!options_.check && !set.from_fields &&
          (set.line_1.size() < kShortestCopiedLine || set.line_2.size() < kShortestCopiedLine))
        continue;
      ++summary.read;
      if ((options_.check && !passes_check(input, set)) || !ready_to_write(input, set)) {
        ++summary.dropped;
        continue;
      }
      name_set(set, found_[i], summary);
      if (!selected(set)) {
        ++summary.left_out;
        continue;
      }
      if (keeps_sets()) {
        keep(set);
      } else {
        write(set);
      }
    }
    std::stable_sort(
        reports_.begin(), reports_.end(),
        [](const CheckReport& a, const CheckReport& b) { return a.line_number < b.line_number; });
    for (const CheckReport& report : reports_)
      print_error(report.text);
  }

  void write(const elements::ElementSet& set) {
    writer_.write(set);
    ++written_;
  }

  void add_report(const Input& input, std::size_t line_number, std::string_view catalog,
                  std::string_view why) {
    reports_.push_back({line_number, runtime::text_of({input.name, ":", std::to_string(line_number),
                                                       ": catalog ", catalog, ": ", why, "\n"})});
  }

  // The selection of the command line, on the set's final name.
  bool selected(const elements::ElementSet& set) {
    const Selection& selection = options_.selection;
    if (selection.selects_all()) return true;
    if (!catalog_selected(selection, catalog_number(set))) return false;
    char built[16];
    if (!name_selected(selection, formats::name_line_of(set, built))) return false;
    if (!oldest_) return true;
    const std::optional<elements::Epoch> epoch = epoch_of(set);
    return epoch && unix_microseconds(*epoch) >= *oldest_;
  }

  static std::optional<std::uint32_t> catalog_number(const elements::ElementSet& set) {
    if (set.from_fields) return set.fields.catalog_number;
    return elements::catalog_number_in_field(elements::catalog_field(set.line_1));
  }

  static std::optional<elements::Epoch> epoch_of(const elements::ElementSet& set) {
    return set.from_fields ? set.fields.epoch : elements::epoch_of(set.line_1);
  }

  void look_up_names(const std::vector<elements::ElementSet>& batch) {
    keys_.clear();
    for (const elements::ElementSet& set : batch)
      keys_.push_back(catalog_key_of(set));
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
    if (!set.from_fields) return NameTable::pack(elements::catalog_key_of(set.line_1));
    char key[elements::kCatalogKeyLength];
    return NameTable::pack(elements::catalog_key_of(set.fields, key));
  }

  bool passes_check(const Input& input, const elements::ElementSet& set) {
    if (set.from_fields) return true;  // no lines, no checksums
    const std::optional<elements::CheckFailure> failure =
        elements::check_element_set(set.line_1, set.line_2);
    if (!failure) return true;
    const std::size_t line_number = set.line_number_1 + (failure->line == 2 ? 1 : 0);
    add_report(input, line_number, shown_catalog(set), failure->what);
    return false;
  }

  // A set whose fields the output format cannot write (read from lines that
  // do not parse, or values no element line can hold) is reported and dropped.
  bool ready_to_write(const Input& input, elements::ElementSet& set) {
    const std::optional<elements::FieldFailure> failure =
        formats::prepare_for_writing(options_.format, set);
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

  static void report(const Input& input, const InputSummary& summary) {
    print_error(runtime::text_of({"keplout: ", input.name, ": ", std::to_string(summary.read),
                                  " sets read; names: ", std::to_string(summary.from_name_file),
                                  " from the name file, ", std::to_string(summary.from_bulletin),
                                  " from the bulletin, ", std::to_string(summary.built), " built; ",
                                  std::to_string(summary.dropped), " dropped\n"}));
  }

  void report_totals() const {
    print_error(
        runtime::text_of({"keplout: total: ", std::to_string(total_.read), " read, ",
                          std::to_string(total_.dropped), " dropped, ", std::to_string(superseded_),
                          " superseded, ", std::to_string(total_.left_out),
                          " left out by selection, ", std::to_string(written_), " written\n"}));
  }

  // With --unique, one set per catalog number: the newest epoch (the later
  // on a tie), at the place where the number first appeared.
  void keep(const elements::ElementSet& set) {
    const auto input_number = static_cast<std::uint32_t>(current_input_);
    const std::optional<elements::Epoch> epoch = epoch_of(set);
    const std::int64_t time = epoch ? unix_microseconds(*epoch) : KeptSets::kNoEpoch;
    if (!options_.unique) return kept_.add(set, input_number, unique_key(set), time);
    if (kept_.add_newest(set, input_number, unique_key(set), time)) ++superseded_;
  }

  // The kept sets in the order of --sort, read again from the inputs.
  void write_kept() {
    std::vector<std::uint32_t> order(kept_.size());
    for (std::uint32_t place = 0; place < order.size(); ++place)
      order[place] = place;
    sort_kept(order);
    std::vector<const char*> released(inputs_.size(), nullptr);
    for (const std::uint32_t place : order) {
      elements::ElementSet set = kept_set(place);
      formats::prepare_for_writing(options_.format, set);
      write(set);
      if (const std::optional<std::uint32_t> input = kept_.input_of(place))
        release_behind(set, *input, released);
    }
  }

  // A kept set, its name from the name file looked up again.
  elements::ElementSet kept_set(std::size_t place) const {
    elements::ElementSet set = kept_.set_at(place);
    if (set.name_source == elements::NameSource::name_file && !set.from_fields)
      names_.find(NameTable::pack(elements::catalog_key_of(set.line_1)), set.name);
    return set;
  }

  // The pages of an input behind a set written, as the sets come in its order.
  static constexpr std::ptrdiff_t kReleaseStep = 1 << 20;
  void release_behind(const elements::ElementSet& set, std::uint32_t input,
                      std::vector<const char*>& released) {
    if (set.line_1.data() < released[input]) return;
    Input& in = *inputs_[input];
    const char* from = released[input] != nullptr ? released[input] : in.text.data();
    const char* up_to = set.name_source == elements::NameSource::bulletin && !set.name.empty()
                            ? std::min(set.name.data(), set.line_1.data())
                            : set.line_1.data();
    if (up_to - from < kReleaseStep) return;  // whole pages at a time
    in.file.release(from, up_to);
    released[input] = up_to;
  }

  // Stable: sets of one key keep their order. Sets without a catalog number
  // or an epoch come after those with one.
  void sort_kept(std::vector<std::uint32_t>& order) const {
    const auto sort_by = [&](auto key_of) {
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return key_of(a) < key_of(b); });
    };
    switch (options_.sort) {
      case SortKey::none:
        return;
      case SortKey::catalog:
        return sort_by([&](std::uint32_t place) { return kept_.key_of(place); });
      case SortKey::epoch:
        return sort_by([&](std::uint32_t place) { return kept_.epoch_of(place); });
      case SortKey::name: {
        std::vector<std::string> names(kept_.size());
        for (std::size_t place = 0; place < names.size(); ++place) {
          char built[16];
          names[place] = formats::name_line_of(kept_set(place), built);
        }
        return sort_by([&](std::uint32_t place) -> const std::string& { return names[place]; });
      }
    }
  }

  // The catalog number, or for a field that holds none its bytes (kept apart by the top bit).
  static std::uint64_t unique_key(const elements::ElementSet& set) {
    if (set.from_fields) return set.fields.catalog_number;
    const std::string_view field = elements::catalog_field(set.line_1);
    if (const auto number = elements::catalog_number_in_field(field)) return *number;
    std::uint64_t key = std::uint64_t{1} << 63 | field.size();
    for (std::size_t i = 0; i < field.size(); ++i)
      key |= static_cast<std::uint64_t>(static_cast<unsigned char>(field[i])) << (8 * (i + 1));
    return key;
  }

  const FilterOptions& options_;
  std::unique_ptr<Input> name_file_;
  NameTable names_;
  std::vector<std::unique_ptr<Input>> inputs_;
  Output output_;
  formats::ElementWriter writer_;
  KeptSets kept_;
  std::size_t current_input_ = 0;           ///< the input being converted
  std::vector<NameTable::PackedKey> keys_;  ///< of the batch's sets
  std::vector<FoundName> found_;            ///< their names in the name file
  std::vector<CheckReport> reports_;        ///< of the batch
  std::optional<std::int64_t> oldest_ = options_.selection.oldest_epoch(options_.now);
  InputSummary total_;
  std::size_t superseded_ = 0;
  std::size_t written_ = 0;
};

int run_filter_once(const FilterOptions& options) {
  try {
    Filter filter(options);
    return filter.run();
  } catch (const FilterFailure& failure) {
    if (failure.message.empty()) {
      print_failure(failure.name, static_cast<runtime::ErrorCode>(failure.code), failure.detail);
    } else {
      print_error(runtime::text_of({"keplout: ", failure.name, ": ", failure.message, "\n"}));
    }
    return failure.code;
  } catch (const runtime::ProgramEnd& end) {
    // The run-time's own failures (no memory for the name table).
    print_failure({}, end.code);
    return end.code;
  } catch (const std::bad_alloc&) {
    print_failure({}, runtime::error::out_of_memory);
    return runtime::error::out_of_memory;
  }
}

}  // namespace

int run_filter(const FilterOptions& options) {
  host::end_on_terminating_signals();
  return run_filter_reporting(options, nullptr);
}

int run_filter_reporting(const FilterOptions& options, const ReportSink* reports) {
  report_sink = reports;
  const int status = run_filter_once(options);
  report_sink = nullptr;
  return status;
}

}  // namespace keplout::filter
