// The C boundary of include/keplout.h: every kp_ function, each of which
// runs its C++ inside guarded(), so that no exception gets out (out of
// memory is KP_NO_MEMORY, anything else KP_ILLEGAL_FUNCTION_CALL); the
// handles, whose bodies hold everything (no state lives outside them); and
// the files, read whole into memory (a file cut while it is read is an error,
// not a signal) and written through a replacement file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "api/filter_adapter.h"
#include "api/formats_adapter.h"
#include "host/replacement_file.h"
#include "host/whole_file.h"
#include "keplout.h"
#include "runtime/runtime.h"
#include "version.h"

using keplout::api::Event;
using keplout::api::InputReader;
using keplout::api::OutputWriter;
using keplout::api::OwnedSet;
using keplout::api::Report;

// Holds one OwnedSet and nothing else, since kp_reader_set() casts the address of a reader's
// OwnedSet to a kp_set. Another member here would make callers read past the end of that object.
struct kp_set {
  OwnedSet value;
};

// The reader pointer is set on opening and reset by kp_next() once a call has failed. From then on
// failed is what kp_reader_report() answers from.
struct kp_reader {
  std::unique_ptr<InputReader> reader;
  int failed = KP_OK;  ///< the error that ended the reading
};

// The output goes to file when there is one, otherwise it gathers in memory. The writer's callback
// holds a raw pointer to this struct, so the struct must stay at the address where
// kp_writer_open() made it. Members are destroyed in reverse order, so writer goes before the file
// and memory its callback uses.
struct kp_writer {
  std::unique_ptr<keplout::host::ReplacementFile> file;
  std::string memory;
  std::optional<OutputWriter> writer;
  // Sticky: once set, kp_write() and the first kp_writer_finish() return it without touching the
  // output again.
  int failed = KP_OK;  ///< the error that stopped the output
  bool finished = false;
  Report report;
};

namespace {

// Work must return an int status on every path. Being noexcept, an exception that got past the two
// handlers would end the process. The catch-all also swallows WriteFailure and loses its status,
// so callers that can meet one catch it inside their own work.
template <typename Work>
int guarded(Work work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return KP_NO_MEMORY;
  } catch (...) {
    return KP_ILLEGAL_FUNCTION_CALL;
  }
}

// Also passed as a function to InputReader::open(), so its signature has to suit that parameter.
int input_error(int error_number) {
  return keplout::api::input_status(error_number);
}

int output_error(int error_number) {
  return keplout::api::output_status(error_number);
}

/// What a failed write of the output throws, to end the writer's step.
struct WriteFailure {
  int status;
};

/// What a call reports when there is no memory even for its report.
constexpr kp_report kOutOfMemory = {KP_NO_MEMORY, "", 0, "", "", "Out of memory", "Out of memory"};
/// What ends a reader that met a failure of its own.
constexpr kp_report kReaderFailure = {
    KP_ILLEGAL_FUNCTION_CALL, "", 0, "", "", "Illegal function call", "Illegal function call"};

// A null keyword counts as unknown, so callers test only the result and need no null check of
// their own.
std::optional<std::size_t> index_of(const char* keyword) {
  if (keyword == nullptr) return std::nullopt;
  return keplout::api::field_index(keyword);
}

// Can throw, so it has to run inside guarded(). A null layout means "auto", the same default
// kp_reader_open() uses.
int open_reader(kp_reader& reader, std::string_view text, std::string name, const char* layout,
                unsigned flags) {
  reader.reader = std::make_unique<InputReader>(
      text, std::move(name), layout != nullptr ? layout : "auto", (flags & KP_CHECK) != 0);
  return KP_OK;
}

bool layout_known(const char* layout) {
  return layout == nullptr || InputReader::knows_layout(layout);
}

}  // namespace

extern "C" {

// KP_OK gives an empty string. A status outside 0 to 0xFFFF is folded to 0xFFFF before the cast,
// so -5 and 70000 both get the message of 65535.
const char* kp_status_message(int status) {
  if (status == KP_OK) return "";
  if (status < 0 || status > 0xFFFF) status = 0xFFFF;
  return keplout::runtime::error_message(static_cast<keplout::runtime::ErrorCode>(status)).data();
}

const char* kp_version(void) {
  return keplout::version::kNumber.data();  // a literal: NUL-terminated
}

// The counterpart of the malloc() in kp_convert(); the two must keep to the same allocator.
void kp_free(void* text) {
  std::free(text);
}

// --- sets

size_t kp_field_count(void) {
  return keplout::api::field_count();
}

const char* kp_field_keyword(size_t index) {
  return index < keplout::api::field_count() ? keplout::api::field_keyword(index).data() : nullptr;
}

// Returns -1 for a null or unknown keyword, so the result must be tested before it is used as an
// index.
int kp_field_index(const char* keyword) {
  const std::optional<std::size_t> index = index_of(keyword);
  return index ? static_cast<int>(*index) : -1;
}

// Hands out a pointer and a length, not a copy. Both are written only on success, so after an
// error the caller's variables keep their old values.
int kp_set_text_at(const kp_set* set, size_t index, const char** text, size_t* length) {
  if (set == nullptr || text == nullptr || length == nullptr ||
      index >= keplout::api::field_count())
    return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] {
    std::string_view found;
    const int status = set->value.text(index, found);
    if (status != KP_OK) return status;
    *text = found.data();
    *length = found.size();
    return KP_OK;
  });
}

// Only the keyword is checked here; kp_set_text_at() refuses null pointers for the others.
int kp_set_text(const kp_set* set, const char* keyword, const char** text, size_t* length) {
  const std::optional<std::size_t> index = index_of(keyword);
  if (!index) return KP_ILLEGAL_FUNCTION_CALL;
  return kp_set_text_at(set, *index, text, length);
}

// A text field is refused before the set is asked. The order of the tests matters: index is
// dereferenced only after it is known to hold a value.
int kp_set_number(const kp_set* set, const char* keyword, double* value) {
  const std::optional<std::size_t> index = index_of(keyword);
  if (set == nullptr || value == nullptr || !index || keplout::api::is_text_field(*index))
    return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] { return set->value.number(*index, *value); });
}

// Never returns null. The status of guarded() is dropped on purpose here: after a failure name
// still points at the empty literal.
const char* kp_set_name(const kp_set* set) {
  if (set == nullptr) return "";
  const char* name = "";
  guarded([&] {
    name = set->value.name().c_str();
    return KP_OK;
  });
  return name;
}

int64_t kp_set_catalog(const kp_set* set) {
  return set == nullptr ? -1 : set->value.catalog();
}

int kp_set_lines(const kp_set* set, const char** line_1, const char** line_2) {
  if (set == nullptr || line_1 == nullptr || line_2 == nullptr) return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] { return set->value.lines(*line_1, *line_2); });
}

// Null means that there is no problem or no set. If getting the report fails, the static
// kOutOfMemory is returned, which needs no allocation.
const kp_report* kp_set_problem(const kp_set* set) {
  if (set == nullptr) return nullptr;
  const Report* problem = nullptr;
  const int status = guarded([&] {
    problem = set->value.problem_report();
    return KP_OK;
  });
  if (status != KP_OK) return &kOutOfMemory;
  return problem != nullptr ? &problem->shown() : nullptr;
}

size_t kp_set_line(const kp_set* set) {
  return set == nullptr ? 0 : set->value.line();
}

int kp_set_new(kp_set** set) {
  if (set == nullptr) return KP_ILLEGAL_FUNCTION_CALL;
  *set = nullptr;
  // The new set belongs to the unique_ptr until release(), so an exception from begin_record()
  // frees it and the caller is left with the null stored above.
  return guarded([&] {
    auto made = std::make_unique<kp_set>();
    made->value.begin_record();
    *set = made.release();
    return KP_OK;
  });
}

// Works for a set from kp_reader_set() too, giving the caller one that is its own to keep and must
// go to kp_set_free().
int kp_set_copy(const kp_set* set, kp_set** copy) {
  if (set == nullptr || copy == nullptr) return KP_ILLEGAL_FUNCTION_CALL;
  *copy = nullptr;
  return guarded([&] {
    *copy = new kp_set{set->value};
    return KP_OK;
  });
}

void kp_set_free(kp_set* set) {
  delete set;
}

int kp_set_clear(kp_set* set) {
  if (set == nullptr || !set->value.is_built()) return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] {
    set->value.begin_record();
    return KP_OK;
  });
}

// Null text is accepted only with length 0 and is stored as an empty string. A set that is not
// built is refused.
int kp_set_put(kp_set* set, const char* keyword, const char* text, size_t length) {
  if (set == nullptr || keyword == nullptr || (text == nullptr && length > 0))
    return KP_ILLEGAL_FUNCTION_CALL;
  if (!set->value.is_built()) return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] {
    const std::optional<std::size_t> index = keplout::api::record_field_index(keyword);
    // A keyword that names no record field is passed over and still reports success, whereas
    // kp_set_put_at() refuses an index out of range.
    if (!index) return KP_OK;
    set->value.put(*index, std::string_view(text != nullptr ? text : "", length));
    return KP_OK;
  });
}

int kp_set_put_at(kp_set* set, size_t index, const char* text, size_t length) {
  if (set == nullptr || !set->value.is_built() || index >= keplout::api::field_count() ||
      (text == nullptr && length > 0))
    return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] {
    set->value.put(index, std::string_view(text != nullptr ? text : "", length));
    return KP_OK;
  });
}

// The count may be smaller than the number of fields but not larger; a null array is accepted only
// with a count of 0.
int kp_set_put_all(kp_set* set, const kp_text* texts, size_t count) {
  if (set == nullptr || !set->value.is_built() || count > keplout::api::field_count() ||
      (texts == nullptr && count > 0))
    return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] {
    set->value.put_all(texts, count);
    return KP_OK;
  });
}

int kp_set_finish(kp_set* set) {
  if (set == nullptr) return KP_ILLEGAL_FUNCTION_CALL;
  return guarded([&] { return set->value.finish(); });
}

// --- readers

int kp_reader_open(const char* path, const char* layout, unsigned flags, kp_reader** reader) {
  if (path == nullptr || reader == nullptr || !layout_known(layout))
    return KP_ILLEGAL_FUNCTION_CALL;
  *reader = nullptr;
  return guarded([&] {
    auto made = std::make_unique<kp_reader>();
    // A nonzero error is an error number, turned into a status before it is returned; made then
    // frees the half-open reader.
    if (const int error = InputReader::open(path, layout != nullptr ? layout : "auto",
                                            (flags & KP_CHECK) != 0, input_error, made->reader))
      return input_error(error);
    *reader = made.release();
    return KP_OK;
  });
}

int kp_reader_open_bytes(const void* data, size_t size, const char* name, const char* layout,
                         unsigned flags, kp_reader** reader) {
  if ((data == nullptr && size > 0) || reader == nullptr || !layout_known(layout))
    return KP_ILLEGAL_FUNCTION_CALL;
  *reader = nullptr;
  return guarded([&] {
    auto made = std::make_unique<kp_reader>();
    const std::string_view text(static_cast<const char*>(data), size);
    const int status = open_reader(*made, size > 0 ? text : std::string_view(),
                                   name != nullptr ? name : "(memory)", layout, flags);
    if (status == KP_OK) *reader = made.release();
    return status;
  });
}

void kp_reader_free(kp_reader* reader) {
  delete reader;
}

// A failure inside next() gives KP_FAULT once. For example, bad_alloc stores KP_NO_MEMORY in
// failed, drops the InputReader and returns KP_FAULT; the following call finds no reader and
// returns KP_END. Dropping it also ends the life of the set kp_reader_set() handed out.
kp_event kp_next(kp_reader* reader) {
  if (reader == nullptr || !reader->reader) return KP_END;
  Event event = Event::end;
  reader->failed = guarded([&] {
    event = reader->reader->next();
    return KP_OK;
  });
  if (reader->failed != KP_OK) {
    // The reader cannot go on: this is its last report.
    reader->reader.reset();
    return KP_FAULT;
  }
  return event == Event::set ? KP_SET : event == Event::fault ? KP_FAULT : KP_END;
}

// A kp_set is its OwnedSet alone (standard layout), so the reader's own
// set is handed out as one without a copy.
const kp_set* kp_reader_set(const kp_reader* reader) {
  // The set stays part of the reader: it must not go to kp_set_free(), and the pointer dies with
  // the reader.
  if (reader == nullptr || !reader->reader) return nullptr;
  return reinterpret_cast<const kp_set*>(&reader->reader->set());
}

const kp_report* kp_reader_report(const kp_reader* reader) {
  if (reader == nullptr) return nullptr;
  // Tested before the reader pointer, because after a failure that pointer is null and the static
  // reports are all that is left.
  if (reader->failed != KP_OK)
    return reader->failed == KP_NO_MEMORY ? &kOutOfMemory : &kReaderFailure;
  return reader->reader ? &reader->reader->report().shown() : nullptr;
}

// --- writers

int kp_writer_open(const char* path, const char* format, unsigned flags, kp_writer** writer) {
  // KP_CRLF and KP_LF exclude each other; with neither, line_ends is 0.
  if (format == nullptr || writer == nullptr || !OutputWriter::knows_format(format) ||
      (flags & KP_CRLF && flags & KP_LF))
    return KP_ILLEGAL_FUNCTION_CALL;
  *writer = nullptr;
  return guarded([&] {
    auto made = std::make_unique<kp_writer>();
    if (path != nullptr) {
      made->file = std::make_unique<keplout::host::ReplacementFile>();
      if (const int error = made->file->create(path)) return output_error(error);
    }
    const std::optional<std::string> date = keplout::api::creation_date_now();
    if (!date) return KP_USAGE;
    // Stays valid after release() below, which passes on ownership without moving the object.
    kp_writer* own = made.get();
    const char line_ends = (flags & KP_CRLF) != 0 ? 'c' : (flags & KP_LF) != 0 ? 'l' : 0;
    made->writer.emplace(format, line_ends, (flags & KP_CHECK) != 0, *date,
                         [own](std::string_view bytes) {
                           if (!own->file) {
                             own->memory.append(bytes);
                           } else if (const int error = own->file->write(bytes)) {
                             // Passes up through the OutputWriter to the handler in kp_write() or
                             // kp_writer_finish(), which turns it back into a status.
                             throw WriteFailure{output_error(error)};
                           }
                         });
    *writer = made.release();
    return KP_OK;
  });
}

int kp_write(kp_writer* writer, const kp_set* set) {
  if (writer == nullptr || set == nullptr || writer->finished) return KP_ILLEGAL_FUNCTION_CALL;
  if (writer->failed != KP_OK) return writer->failed;
  const int status = guarded([&] {
    try {
      const int written = writer->writer->write(set->value, writer->report);
      return written;
    } catch (const WriteFailure& failure) {
      return failure.status;
    }
  });
  // KP_SETS_DROPPED is returned but not kept, so later sets can still be written. Any other error
  // stops the writer for good.
  if (status != KP_OK && status != KP_SETS_DROPPED) writer->failed = status;
  return status;
}

const kp_report* kp_writer_report(const kp_writer* writer) {
  return writer == nullptr ? nullptr : &writer->report.shown();
}

int kp_writer_finish(kp_writer* writer) {
  if (writer == nullptr || writer->finished) return KP_ILLEGAL_FUNCTION_CALL;
  // Set before anything can fail, so a second call is refused even when this one ends in an error.
  writer->finished = true;
  // An output that failed earlier never reaches commit().
  if (writer->failed != KP_OK) return writer->failed;
  writer->failed = guarded([&] {
    try {
      writer->writer->finish();
    } catch (const WriteFailure& failure) {
      return failure.status;
    }
    // Memory output is complete at this point; a file still needs commit(), which must follow
    // finish() because finish() can still write.
    if (!writer->file) return KP_OK;
    const int error = writer->file->commit();
    return error == 0 ? KP_OK : output_error(error);
  });
  return writer->failed;
}

// Only for memory output, and only after kp_writer_finish(). The pointer holds until
// kp_writer_free(), as a finished writer takes no more sets. Data and size are filled in even when
// the output failed, so the returned status tells whether they are complete.
int kp_writer_bytes(const kp_writer* writer, const char** data, size_t* size) {
  if (writer == nullptr || data == nullptr || size == nullptr || writer->file || !writer->finished)
    return KP_ILLEGAL_FUNCTION_CALL;
  *data = writer->memory.data();
  *size = writer->memory.size();
  return writer->failed;
}

void kp_writer_free(kp_writer* writer) {
  delete writer;
}

// --- the program in one call

int kp_convert(size_t count, const char* const* arguments, char** reports) {
  if (reports != nullptr) *reports = nullptr;
  if (arguments == nullptr && count > 0) return KP_ILLEGAL_FUNCTION_CALL;
  // Declared outside the guarded work, so that what was said before an exception is still there to
  // hand back.
  std::string said;
  const int status = guarded([&] {
    return keplout::api::run_program(std::span<const char* const>(arguments, count), said);
  });
  // No memory for the reports is said without taking any.
  const std::string_view shown =
      status == KP_NO_MEMORY && said.empty() ? "keplout: Out of memory\n" : std::string_view(said);
  // With nothing to say, *reports stays null, so callers must allow for that even on success.
  if (reports != nullptr && !shown.empty()) {
    char* copy = static_cast<char*>(std::malloc(shown.size() + 1));
    // An error from the program outranks the failed copy; only a KP_OK is turned into
    // KP_NO_MEMORY.
    if (copy == nullptr) return status == KP_OK ? KP_NO_MEMORY : status;
    std::memcpy(copy, shown.data(), shown.size());
    copy[shown.size()] = '\0';
    *reports = copy;
  }
  return status;
}

}  // extern "C"
