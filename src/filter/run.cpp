// The filter's run: the name file, the output, then every input in order:
// read whole, scanned once in its layout, each set checked, named and
// written (or, with --unique, kept until the end). Failures end the run with
// the dialogue's error number and message; the output file is replaced only
// when everything succeeded, and never when it is one of the files read.
#include "filter/filter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <unordered_map>

#include "elements/group_rules.h"
#include "filter/name_table.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/text_lines.h"
#include "host/replacement_file.h"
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

void print_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// "keplout: NAME: message", in one write and without taking memory, which
// may be what ran out.
void print_failure(std::string_view name, runtime::ErrorCode code, std::string_view detail = {}) {
  const std::string_view message = runtime::error_message(code);
  const std::string_view separator = name.empty() ? "" : ": ";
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
  return textfiles::open_failure_error(textfiles::OpenStep::create, textfiles::ChannelMode::output,
                                       host::status_from_errno(error_number));
}

/// One input read whole: its bytes (a name file's without marks and NULs) and,
/// should it hold NULs, the copy without them that its lines are read from;
/// an OMM input's reader, which holds what its sets' names are views of.
struct Input {
  std::string name;
  host::WholeFile file;
  std::string cleaned;
  std::string_view text;
  std::unique_ptr<formats::OmmReader> omm;
};

/// How an input is read: its marks found as the scan reaches them (a
/// bulletin, read once), or searched for first (the name file, whose lines
/// the lookups read again as views).
enum class Marks { found_by_the_scan, searched_first };

std::unique_ptr<Input> read_input(const std::string& path, Marks marks = Marks::found_by_the_scan) {
  auto input = std::make_unique<Input>();
  input->name = shown_name(path);
  const int error =
      path == kStandardStream ? input->file.read_standard_input() : input->file.open(path);
  if (error != 0) throw FilterFailure{input_error(error), input->name};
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

// XML's CREATION_DATE: now, or SOURCE_DATE_EPOCH when set (reproducible builds of data).
std::string creation_date() {
  std::time_t now = std::time(nullptr);
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) now = std::strtoll(fixed, nullptr, 10);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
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
    if (error != 0) throw FilterFailure{output_error(error), path};
  }
  void write(std::string_view bytes) {
    const int error = file_ ? file_->write(bytes) : host::write_standard_output(bytes);
    if (error != 0) throw FilterFailure{output_error(error), shown_output()};
  }
  void commit() {
    if (!file_) return;
    if (const int error = file_->commit()) throw FilterFailure{output_error(error), path_};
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
  explicit Filter(const FilterOptions& options)
      : options_(options),
        name_file_(read_name_file(options)),
        names_(name_file_ ? NameTable(name_file_->text) : NameTable()),
        inputs_(read_inputs(options)),
        output_(options.output, files_read()),
        writer_(options.format, options.line_ends_crlf(),
                options.format == formats::OutputFormat::xml ||
                        options.format == formats::OutputFormat::kvn
                    ? creation_date()
                    : std::string(),
                [this](std::string_view bytes) { output_.write(bytes); }) {}

  int run() {
    writer_.begin();
    for (const auto& input : inputs_)
      convert(*input);
    if (options_.unique) write_unique();
    writer_.end();
    output_.commit();
    return dropped_ > 0 ? kExitSetsDropped : 0;
  }

 private:
  static std::vector<std::unique_ptr<Input>> read_inputs(const FilterOptions& options) {
    std::vector<std::unique_ptr<Input>> inputs;
    for (const std::string& path : options.inputs)
      inputs.push_back(read_input(path));
    return inputs;
  }

  /// The regular files read: the name file and every input.
  std::vector<host::FileId> files_read() const {
    std::vector<host::FileId> files;
    if (name_file_ && name_file_->file.file()) files.push_back(*name_file_->file.file());
    for (const auto& input : inputs_)
      if (input->file.file()) files.push_back(*input->file.file());
    return files;
  }

  void convert(Input& input) {
    InputSummary summary;
    const formats::Layout layout = options_.input_layout.value_or(formats::layout_of(input.text));
    if (formats::is_omm(layout)) {
      convert_omm(input, layout, summary);
    } else if (layout == formats::Layout::three_line) {
      formats::ThreeLineScanner scanner(input.text, &input.cleaned);
      convert_with(scanner, input, summary);
    } else {
      formats::BulletinBoardScanner scanner(input.text, &input.cleaned);
      convert_with(scanner, input, summary);
    }
    dropped_ += summary.dropped;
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
        convert_batch(batch, input, summary);
        batch.clear();
        // The names of sets written may be read again from the file if need be.
        if (options_.unique) continue;
        input.file.release(done_before, input.omm->retained_from());
        done_before = input.omm->retained_from();
      }
    }
    convert_batch(batch, input, summary);
    if (const auto& failure = input.omm->failure()) {
      report_line(input, failure->line_number, failure->what);
      ++summary.read;
      ++summary.dropped;
    }
  }

  static void report_line(const Input& input, std::size_t line_number, std::string_view what) {
    print_error(
        runtime::text_of({input.name, ":", std::to_string(line_number), ": ", what, "\n"}));
  }

  // The input a batch of sets at a time: each batch is checked, named and
  // written before the next is scanned, and the input's memory before it is
  // let go (unless --unique keeps every set to the end).
  template <typename Scanner>
  void convert_with(Scanner& scanner, Input& input, InputSummary& summary) {
    std::vector<elements::ElementSet> batch;
    batch.reserve(kBatchSize);
    const char* done_before = input.text.data();
    for (;;) {
      batch.clear();
      const formats::ScanState state = scanner.scan(batch, kBatchSize);
      convert_batch(batch, input, summary);
      if (state == formats::ScanState::ends_inside_group)
        throw FilterFailure{runtime::error::input_past_end, input.name};
      if (state == formats::ScanState::end) return;
      if (options_.unique) continue;
      input.file.release(done_before, scanner.retained_from());
      done_before = scanner.retained_from();
    }
  }

  // The names of the whole batch are looked up first, each slot asked of
  // the memory some sets ahead and each name found asked for at once, so
  // that writing the sets waits on neither.
  void convert_batch(std::vector<elements::ElementSet>& batch, const Input& input,
                     InputSummary& summary) {
    summary.read += batch.size();
    look_up_names(batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      elements::ElementSet& set = batch[i];
      if ((options_.check && !passes_check(input, set)) || !ready_to_write(input, set)) {
        ++summary.dropped;
        continue;
      }
      name_set(set, found_[i], summary);
      if (options_.unique) {
        kept_.push_back(set);
      } else {
        writer_.write(set);
      }
    }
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
    print_error(runtime::text_of({input.name, ":", std::to_string(line_number), ": catalog ",
                                  elements::catalog_field(set.line_1), ": ", failure->what, "\n"}));
    return false;
  }

  // A set whose fields the output format cannot write (read from lines that
  // do not parse, or values no element line can hold) is reported and dropped.
  bool ready_to_write(const Input& input, elements::ElementSet& set) const {
    const std::optional<elements::FieldFailure> failure =
        formats::prepare_for_writing(options_.format, set);
    if (!failure) return true;
    const std::string catalog = set.from_fields ? std::to_string(set.fields.catalog_number)
                                                : std::string(elements::catalog_field(set.line_1));
    print_error(runtime::text_of({input.name, ":", std::to_string(set.line_number_1),
                                  ": catalog ", catalog, ": ", failure->field, " ", failure->why,
                                  "\n"}));
    return false;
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

  // One set per catalog number: the newest epoch (the later on a tie), at the
  // place where the number first appeared.
  void write_unique() {
    std::unordered_map<std::uint64_t, std::size_t> place_of;
    std::vector<elements::ElementSet> chosen;
    std::vector<std::optional<elements::Epoch>> chosen_epoch;
    place_of.reserve(kept_.size());
    for (const elements::ElementSet& set : kept_) {
      const std::optional<elements::Epoch> epoch =
          set.from_fields ? set.fields.epoch : elements::epoch_of(set.line_1);
      const auto [place, added] = place_of.emplace(unique_key(set), chosen.size());
      if (added) {
        chosen.push_back(set);
        chosen_epoch.push_back(epoch);
      } else if (!(epoch < chosen_epoch[place->second])) {
        chosen[place->second] = set;
        chosen_epoch[place->second] = epoch;
      }
    }
    for (const elements::ElementSet& set : chosen)
      writer_.write(set);
  }

  // The catalog number, or for a field that holds none its bytes (kept apart by the top bit).
  static std::uint64_t unique_key(const elements::ElementSet& set) {
    if (set.from_fields) return set.fields.catalog_number;
    const std::string_view field = elements::catalog_field(set.line_1);
    if (const auto number = elements::catalog_number_of(field)) return *number;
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
  std::vector<elements::ElementSet> kept_;
  std::vector<NameTable::PackedKey> keys_;  ///< of the batch's sets
  std::vector<FoundName> found_;            ///< their names in the name file
  std::size_t dropped_ = 0;
};

}  // namespace

int run_filter(const FilterOptions& options) {
  host::end_on_terminating_signals();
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

}  // namespace keplout::filter
