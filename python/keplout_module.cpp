// keplout._keplout: the Python binding of the C API (include/keplout.h),
// binding code only. It goes through the C API rather than formats/ so that
// Python sees exactly what C callers see (the same statuses, reports and
// texts) and the one boundary that turns C++ into values stays in src/api/.
// keplout.read's hot path is CPython's own calls: a thread per reader runs
// the C API's reader a chunk ahead without the interpreter's lock, and the
// records of the chunk before become dicts (interned keys, one str per
// field) as CPython iterates them; element_lines is called by CPython
// directly too. The rest is pybind11.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "keplout.h"

namespace py = pybind11;

namespace {

/// keplout.Report and keplout.Error, given by the package when it loads
/// (keplout.bind); they live as long as the interpreter.
PyObject* report_type = nullptr;
PyObject* error_type = nullptr;

py::object report_object(int status, std::string_view file, size_t line, const char* catalog,
                         const char* field, const char* message, std::string_view text) {
  return py::reinterpret_borrow<py::object>(report_type)(status, file, line, catalog, field,
                                                         message, text);
}

/// The C API's report as a keplout.Report.
py::object report_object(const kp_report& report) {
  return report_object(report.status, report.file, report.line, report.catalog, report.field,
                       report.message, report.text);
}

/// A failure of the C API, raised in Python as keplout.Error.
struct Failure {
  int status;
  std::vector<py::object> reports;
};

[[noreturn]] void fail(int status, std::vector<py::object> reports = {}) {
  throw Failure{status, std::move(reports)};
}

/// A set's problem as a report, when it has one.
std::vector<py::object> problem_of(const kp_set* set) {
  const kp_report* problem = kp_set_problem(set);
  if (problem == nullptr) return {};
  return {report_object(*problem)};
}

/// A text from the catalog as Python str: UTF-8, any other byte kept as a
/// lone surrogate (as file names are), so that it is written back unchanged.
PyObject* text_object(const char* text, size_t length) {
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "surrogateescape");
}

/// The OMM keywords as interned str, made once per module.
class Keys {
 public:
  Keys() {
    for (size_t i = 0; i < kp_field_count(); ++i)
      keys_.push_back(
          py::reinterpret_steal<py::object>(PyUnicode_InternFromString(kp_field_keyword(i))));
  }
  PyObject* at(size_t i) const { return keys_[i].ptr(); }
  /// The index of a key that is one of these objects; size() otherwise.
  /// `at` is where it is looked for first: a record of keplout.read holds
  /// them in their order.
  size_t index_of(PyObject* key, size_t at) const {
    if (at < keys_.size() && keys_[at].ptr() == key) return at;
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i].ptr() == key) return i;
    return keys_.size();
  }
  size_t size() const { return keys_.size(); }

 private:
  std::vector<py::object> keys_;
};

const Keys& keys() {
  static const Keys* made = new Keys();  // lives as long as the interpreter
  return *made;
}

/// The text of a record's value: str as it is, bytes as bytes, anything else
/// (a number from json.load or export_omm) as str() writes it.
std::string value_text(py::handle value) {
  if (PyUnicode_Check(value.ptr())) {
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &length);
    if (text != nullptr) return std::string(text, static_cast<size_t>(length));
    PyErr_Clear();
    py::bytes encoded = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape"));
    if (!encoded) throw py::error_already_set();
    return std::string(encoded);
  }
  if (PyBytes_Check(value.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(value));
  return std::string(py::str(value));
}

/// One set made for records again and again: the interpreter's lock is
/// held while it is used, so that one a module is enough.
kp_set* record_set() {
  static kp_set* made = nullptr;
  if (made == nullptr) {
    if (const int status = kp_set_new(&made)) fail(status);
  } else if (const int status = kp_set_clear(made)) {
    fail(status);
  }
  return made;
}

/// The record's texts put at once when it is a dict of the module's own
/// keys and ASCII str (or None), as the records of keplout.read are: true,
/// and `name` its OBJECT_NAME (borrowed) or null. False, the set untouched,
/// for any other record.
bool put_plain_record(PyObject* record, kp_set* set, PyObject*& name) {
  const Keys& names = keys();
  std::array<kp_text, 32> texts{};
  if (!PyDict_CheckExact(record) || names.size() > texts.size()) return false;
  static const auto object_name = static_cast<size_t>(kp_field_index("OBJECT_NAME"));
  PyObject* name_value = nullptr;
  Py_ssize_t at = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (size_t i = 0; PyDict_Next(record, &at, &key, &value); ++i) {
    const size_t index = names.index_of(key, i);
    if (index == names.size()) return false;
    if (value == Py_None) continue;
    if (!PyUnicode_Check(value) || !PyUnicode_IS_COMPACT_ASCII(value)) return false;
    texts[index] = {static_cast<const char*>(PyUnicode_DATA(value)),
                    static_cast<size_t>(PyUnicode_GET_LENGTH(value))};
    if (index == object_name) name_value = value;
  }
  if (const int status = kp_set_put_all(set, texts.data(), names.size())) fail(status);
  name = name_value;
  return true;
}

/// The set of a record: the module's own set, filled again. Every value is
/// turned into text first (a str() may run Python code, and another thread
/// with it), then the set is filled without letting the lock go. A key that
/// is one of the module's own (the records of keplout.read hold them) is
/// known by its identity. `name`, when given, is set to the dict's own
/// OBJECT_NAME (borrowed) when the record is a plain one, else null.
const kp_set* set_of(py::handle record, PyObject** name = nullptr) {
  PyObject* plain_name = nullptr;
  if (kp_set* set = record_set(); put_plain_record(record.ptr(), set, plain_name)) {
    if (name != nullptr) *name = plain_name;
    if (const int status = kp_set_finish(set)) fail(status, problem_of(set));
    return set;
  }
  if (name != nullptr) *name = nullptr;
  struct Field {
    PyObject* key;
    const char* text;
    Py_ssize_t size;
  };
  // The fields of a record on the stack: a catalog's record has 17 to 19,
  // export_omm's a few more; a larger one goes on to the heap.
  std::array<Field, 32> held;
  std::vector<Field> more;
  std::size_t count = 0;
  std::optional<std::deque<std::string>> spelled;  // values that were not str
  const auto add = [&](PyObject* key, PyObject* value) {
    if (!PyUnicode_Check(key) || value == Py_None) return;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (PyUnicode_Check(value)) {
      if (PyUnicode_IS_COMPACT_ASCII(value)) {  // its bytes are its UTF-8
        text = static_cast<const char*>(PyUnicode_DATA(value));
        size = PyUnicode_GET_LENGTH(value);
      } else {
        text = PyUnicode_AsUTF8AndSize(value, &size);
      }
    }
    if (text == nullptr) {
      PyErr_Clear();
      if (!spelled) spelled.emplace();
      const std::string& kept = spelled->emplace_back(value_text(value));
      text = kept.data();
      size = static_cast<Py_ssize_t>(kept.size());
    }
    if (count < held.size()) {
      held[count++] = {key, text, size};
    } else {
      more.push_back({key, text, size});
    }
  };
  py::object items;  // keeps a mapping's items alive while their texts are used
  if (PyDict_Check(record.ptr())) {
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(record.ptr(), &at, &key, &value))
      add(key, value);
  } else {
    items = py::list(py::reinterpret_borrow<py::object>(record).attr("items")());
    for (py::handle item : items) {
      py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
      add(pair[0].ptr(), pair[1].ptr());
    }
  }
  kp_set* set = record_set();
  const Keys& names = keys();
  const auto put = [&](const Field& field, size_t at) {
    const size_t index = names.index_of(field.key, at);
    const auto length = static_cast<size_t>(field.size);
    int status = KP_OK;
    if (index < names.size()) {
      status = kp_set_put_at(set, index, field.text, length);
    } else {
      const char* keyword = PyUnicode_AsUTF8(field.key);  // NUL-terminated
      if (keyword == nullptr) throw py::error_already_set();
      status = kp_set_put(set, keyword, field.text, length);
    }
    if (status != KP_OK) fail(status);
  };
  for (std::size_t i = 0; i < count; ++i)
    put(held[i], i);
  for (const Field& field : more)
    put(field, names.size());
  if (const int status = kp_set_finish(set)) fail(status, problem_of(set));
  return set;
}

/// A report as the reading thread keeps it, without the interpreter.
struct ReportText {
  int status = 0;
  std::string file;
  size_t line = 0;
  std::string catalog;
  std::string field;
  std::string message;
  std::string text;

  static ReportText of(const kp_report& report) {
    return {report.status, report.file,    report.line, report.catalog,
            report.field,  report.message, report.text};
  }
  py::object shown() const {
    return report_object(status, file, line, catalog.c_str(), field.c_str(), message.c_str(), text);
  }
};

/// Records read ahead by the reading thread, in the input's order: the
/// texts of each record's fields one after another, and what was reported
/// between them.
struct Chunk {
  struct Fault {
    size_t before;  ///< the records of the chunk before it
    ReportText report;
  };
  std::string bytes;
  std::vector<uint32_t> lengths;  ///< the field count per record
  std::vector<uint8_t> ascii;     ///< per record: all its texts ASCII
  std::vector<Fault> faults;
  size_t records = 0;
  bool last = false;           ///< the reader has nothing after it
  bool out_of_memory = false;  ///< the reading thread could not keep what it read

  void clear() {
    bytes.clear();
    lengths.clear();
    ascii.clear();
    faults.clear();
    records = 0;
    last = out_of_memory = false;
  }
};

/// Whether bytes are all below 0x80.
bool is_ascii(const char* text, size_t size) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, 8);
    high |= word;
  }
  for (; i < size; ++i)
    high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080u) == 0;
}

/// An ASCII text as str: a string of the interpreter's own for 0 and 1
/// bytes, else made and filled without decoding.
PyObject* ascii_object(const char* text, size_t length) {
  if (length <= 1) return PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(length));
  PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
  if (made != nullptr) std::memcpy(PyUnicode_DATA(made), text, length);
  return made;
}

/// A text as str: ascii_object when it is ASCII, else text_object.
PyObject* str_object(const char* text, size_t length) {
  return is_ascii(text, length) ? ascii_object(text, length) : text_object(text, length);
}

/// keplout.read's iterator: records as they come, reports kept (or raised).
/// A thread of its own runs the C API's reader a chunk ahead, without the
/// interpreter's lock, while the records of the chunk before become dicts.
class Reader {
 public:
  Reader(py::object source, std::string name, std::string path, py::object layout, bool raise)
      : source_(std::move(source)), name_(std::move(name)), raise_(raise) {
    const std::string layout_name = layout.is_none() ? "auto" : py::str(layout).cast<std::string>();
    int status = KP_OK;
    if (!path.empty()) {
      py::gil_scoped_release unlocked;  // an OMM file is read whole here
      status = kp_reader_open(path.c_str(), layout_name.c_str(), 0, &reader_);
    } else {
      char* data = nullptr;
      Py_ssize_t size = 0;
      if (PyBytes_AsStringAndSize(source_.ptr(), &data, &size) != 0) throw py::error_already_set();
      status = kp_reader_open_bytes(data, static_cast<size_t>(size), name_.c_str(),
                                    layout_name.c_str(), 0, &reader_);
    }
    if (status != KP_OK) fail(status);
  }
  ~Reader() {
    stop();
    kp_reader_free(reader_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  /// The next record (a new reference); null at the end. A report met on
  /// the way is kept, or raised.
  PyObject* next_record() {
    if (taking_) throw py::value_error("keplout.read's records are already being taken");
    taking_ = true;
    struct Done {
      bool& taking;
      ~Done() { taking = false; }
    } done{taking_};
    while (chunk_ready()) {
      const Chunk& chunk = *chunk_;
      if (fault_ < chunk.faults.size() && chunk.faults[fault_].before == record_) {
        keep_report(chunk.faults[fault_++].report.shown());
        continue;
      }
      py::object record = record_at(chunk, record_);
      ++record_;
      return record.release().ptr();
    }
    return nullptr;
  }
  py::list reports() const { return reports_; }

 private:
  static constexpr size_t kChunkRecords = 1024;
  static constexpr size_t kChunks = 3;  ///< one given, one ready, one being read

  /// Whether chunk_ has more to give, taking the next chunk when it has not;
  /// false at the end.
  bool chunk_ready() {
    if (chunk_ && (record_ < chunk_->records || fault_ < chunk_->faults.size())) return true;
    if (chunk_ && chunk_->out_of_memory) fail(KP_NO_MEMORY);
    if (ended_ || (chunk_ && chunk_->last)) {
      ended_ = true;
      return false;
    }
    if (!worker_.joinable()) {
      start();
    } else if (getpid() != started_in_) {
      throw std::runtime_error(
          "keplout.read's records cannot be taken in a process forked while "
          "they were read (read the input again there)");
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (chunk_) spare_.push_back(std::move(chunk_));
      if (!ready_.empty()) chunk_ = take_ready();
    }
    emptied_.notify_one();
    if (!chunk_) {
      // The interpreter's lock is let go while the thread reads on, and
      // taken again with mutex_ let go.
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(mutex_);
      filled_.wait(lock, [&] { return !ready_.empty(); });
      chunk_ = take_ready();
    }
    record_ = fault_ = offset_ = 0;
    return chunk_ready();
  }

  /// The first chunk ready; under mutex_.
  std::unique_ptr<Chunk> take_ready() {
    std::unique_ptr<Chunk> taken = std::move(ready_.front());
    ready_.pop_front();
    return taken;
  }

  /// The dict of a chunk's record: the module's interned keys, one str per
  /// field.
  py::object record_at(const Chunk& chunk, size_t index) {
    const Keys& names = keys();
    const size_t fields = names.size();
    py::object record =
        py::reinterpret_steal<py::object>(_PyDict_NewPresized(static_cast<Py_ssize_t>(fields)));
    if (!record) throw py::error_already_set();
    const uint32_t* lengths = &chunk.lengths[index * fields];
    const bool ascii = chunk.ascii[index] != 0;
    size_t offset = offset_;
    for (size_t i = 0; i < fields; ++i) {
      const char* text = chunk.bytes.data() + offset;
      offset += lengths[i];
      PyObject* value = ascii ? ascii_object(text, lengths[i]) : text_object(text, lengths[i]);
      if (value == nullptr) throw py::error_already_set();
      const int stored = PyDict_SetItem(record.ptr(), names.at(i), value);
      Py_DECREF(value);
      if (stored != 0) throw py::error_already_set();
    }
    offset_ = offset;  // given: the next record's texts follow
    return record;
  }

  void keep_report(py::object report) {
    if (raise_) fail(report.attr("status").cast<int>(), {report});
    reports_.append(report);
  }

  void start() {
    keys();  // made under the lock, before the thread needs their count
    fields_ = kp_field_count();
    texts_.resize(fields_);
    lengths_.resize(fields_);
    for (size_t i = 0; i < kChunks; ++i)
      spare_.push_back(std::make_unique<Chunk>());
    started_in_ = getpid();
    worker_ = std::thread([this] { work(); });
  }

  void stop() {
    if (!worker_.joinable()) return;
    if (getpid() != started_in_) {
      // A child made by fork has no such thread, and the lock may have been
      // held by it: both are let be.
      new std::thread(std::move(worker_));
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    emptied_.notify_one();
    worker_.join();  // the thread never waits for the interpreter's lock
  }

  /// The reading thread: fills spare chunks until the reader ends or the
  /// iterator is let go.
  void work() {
    for (;;) {
      std::unique_ptr<Chunk> chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        emptied_.wait(lock, [&] { return stopping_ || !spare_.empty(); });
        if (stopping_) return;
        chunk = std::move(spare_.back());
        spare_.pop_back();
      }
      fill(*chunk);
      const bool last = chunk->last;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(chunk));
      }
      filled_.notify_one();
      if (last) return;
    }
  }

  /// A chunk's records and reports from the C API's reader.
  void fill(Chunk& chunk) noexcept {
    chunk.clear();
    try {
      while (chunk.records + chunk.faults.size() < kChunkRecords) {
        const kp_event event = kp_next(reader_);
        if (event == KP_END) {
          chunk.last = true;
          return;
        }
        if (event == KP_FAULT) {
          chunk.faults.push_back({chunk.records, ReportText::of(*kp_reader_report(reader_))});
          continue;
        }
        add_record(chunk, kp_reader_set(reader_));
      }
    } catch (const std::bad_alloc&) {
      chunk.last = chunk.out_of_memory = true;
    }
  }

  /// A set's texts into the chunk; a set whose lines hold no fields is left
  /// out, as the program leaves it out of an OMM output: reported at its line.
  void add_record(Chunk& chunk, const kp_set* set) {
    size_t size = 0;
    for (size_t i = 0; i < fields_; ++i) {
      if (kp_set_text_at(set, i, &texts_[i], &lengths_[i]) != KP_OK)
        return add_fault_of(chunk, set);
      size += lengths_[i];
    }
    const size_t start = chunk.bytes.size();
    chunk.bytes.resize(start + size);
    char* to = chunk.bytes.data() + start;
    for (size_t i = 0; i < fields_; ++i) {
      std::memcpy(to, texts_[i], lengths_[i]);
      to += lengths_[i];
      chunk.lengths.push_back(static_cast<uint32_t>(lengths_[i]));
    }
    chunk.ascii.push_back(is_ascii(chunk.bytes.data() + start, size) ? 1 : 0);
    ++chunk.records;
  }

  void add_fault_of(Chunk& chunk, const kp_set* set) {
    const kp_report* problem = kp_set_problem(set);
    const std::string line = std::to_string(kp_set_line(set));
    chunk.faults.push_back(
        {chunk.records,
         {problem->status, name_, kp_set_line(set), problem->catalog, problem->field,
          problem->message, name_ + ":" + line + ": " + problem->text}});
  }

  py::object source_;  ///< the bytes read, kept while the reader uses them
  std::string name_;
  bool raise_;
  kp_reader* reader_ = nullptr;
  py::list reports_;
  size_t fields_ = 0;
  std::vector<const char*> texts_;  ///< the reading thread's, a set's texts
  std::vector<size_t> lengths_;

  // The iterator's side.
  bool taking_ = false;
  bool ended_ = false;
  std::unique_ptr<Chunk> chunk_;  ///< the chunk being given
  size_t record_ = 0;             ///< its next record
  size_t fault_ = 0;              ///< its next report
  size_t offset_ = 0;             ///< the bytes of its records given

  // Between the two threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable filled_;   ///< a chunk is ready
  std::condition_variable emptied_;  ///< a chunk is spare, or stopping_
  std::deque<std::unique_ptr<Chunk>> ready_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  bool stopping_ = false;
  std::thread worker_;
  pid_t started_in_ = 0;  ///< the process the thread runs in
};

/// A failure as the Python exception it is: keplout.Error for the C API's.
void raise_failure(const Failure& failure) {
  py::list reports;
  for (const py::object& report : failure.reports)
    reports.append(report);
  PyErr_SetObject(error_type, py::make_tuple(failure.status, reports).ptr());
}

/// keplout.read's records as CPython iterates them (tp_iternext), without
/// pybind11's dispatch: this is the call made once a record.
struct RecordIterator {
  PyObject_HEAD PyObject* owner;  ///< the Reader object
  Reader* reader;
};

PyObject* record_iterator_type = nullptr;

/// What `call` returns, or nullptr with the Python exception set for what
/// it threw: no C++ exception may leave a function that CPython calls.
template <typename Call>
PyObject* called_from_python(Call call) {
  try {
    return call();
  } catch (const Failure& failure) {
    raise_failure(failure);
  } catch (py::error_already_set& raised) {
    raised.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    PyErr_SetString(PyExc_RuntimeError, failure.what());
  }
  return nullptr;
}

PyObject* next_of(PyObject* self) {
  return called_from_python(
      [self] { return reinterpret_cast<RecordIterator*>(self)->reader->next_record(); });
}

void free_iterator(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(reinterpret_cast<RecordIterator*>(self)->owner);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot record_iterator_slots[] = {{Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
                                       {Py_tp_iternext, reinterpret_cast<void*>(next_of)},
                                       {Py_tp_dealloc, reinterpret_cast<void*>(free_iterator)},
                                       {0, nullptr}};
PyType_Spec record_iterator_shape = {"keplout._keplout.RecordIterator", sizeof(RecordIterator), 0,
                                     Py_TPFLAGS_DEFAULT, record_iterator_slots};

/// An iterator over a Reader's records.
py::object records_of(py::object reader) {
  auto* made = reinterpret_cast<RecordIterator*>(
      PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(record_iterator_type), 0));
  if (made == nullptr) throw py::error_already_set();
  made->reader = &reader.cast<Reader&>();
  made->owner = reader.release().ptr();
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(made));
}

/// The record's own OBJECT_NAME `name` (a new reference; it is borrowed)
/// when it is ASCII and holds `text`, as the name of a record most often
/// does: a str less to make. Else null.
PyObject* same_str(PyObject* name, const char* text, size_t length) {
  if (name == nullptr || !PyUnicode_CheckExact(name) || !PyUnicode_IS_COMPACT_ASCII(name) ||
      static_cast<size_t>(PyUnicode_GET_LENGTH(name)) != length ||
      std::memcmp(PyUnicode_DATA(name), text, length) != 0)
    return nullptr;
  Py_INCREF(name);
  return name;
}

/// What keplout.element_lines returns for a record.
py::tuple element_lines(py::handle record) {
  PyObject* record_name = nullptr;  // borrowed from the record
  const kp_set* set = set_of(record, &record_name);
  const char* line_1 = nullptr;
  const char* line_2 = nullptr;
  if (const int status = kp_set_lines(set, &line_1, &line_2)) fail(status, problem_of(set));
  const char* name = kp_set_name(set);
  py::tuple lines = py::reinterpret_steal<py::tuple>(PyTuple_New(3));
  if (!lines) throw py::error_already_set();
  const char* parts[] = {name, line_1, line_2};
  for (Py_ssize_t i = 0; i < 3; ++i) {
    const size_t length = std::strlen(parts[i]);
    PyObject* part = i == 0 ? same_str(record_name, parts[i], length) : nullptr;
    if (part == nullptr) part = str_object(parts[i], length);
    if (part == nullptr) throw py::error_already_set();
    PyTuple_SET_ITEM(lines.ptr(), i, part);
  }
  // Three str can make no cycle: the collector need not look at it (as it
  // would find at its first pass over it).
  PyObject_GC_UnTrack(lines.ptr());
  return lines;
}

/// keplout.element_lines as CPython calls it (METH_O), without pybind11's
/// dispatch of its argument: this is the call made once a record.
PyObject* element_lines_call(PyObject* /*module*/, PyObject* record) {
  return called_from_python([record] { return element_lines(record).release().ptr(); });
}

PyMethodDef element_lines_method = {"element_lines", element_lines_call, METH_O,
                                    "(name, line 1, line 2) of a record."};

struct WriterDeleter {
  void operator()(kp_writer* writer) const { kp_writer_free(writer); }
};

/// Writes records to memory (path empty; the bytes are returned) or to a
/// file replaced at the end; the records that make no set are reported.
py::object write_records(py::iterable records, std::string format, py::object path, bool crlf,
                         bool lf, bool check, bool raise) {
  const std::string target = path.is_none() ? std::string() : py::str(path).cast<std::string>();
  unsigned flags = (crlf ? KP_CRLF : 0u) | (lf ? KP_LF : 0u) | (check ? KP_CHECK : 0u);
  kp_writer* opened = nullptr;
  if (const int status =
          kp_writer_open(target.empty() ? nullptr : target.c_str(), format.c_str(), flags, &opened))
    fail(status);
  std::unique_ptr<kp_writer, WriterDeleter> writer(opened);
  std::vector<py::object> reports;
  for (py::handle record : records) {
    const kp_set* set = nullptr;
    try {
      set = set_of(record);
    } catch (const Failure& failure) {
      if (raise || failure.status != KP_SETS_DROPPED) throw;
      reports.insert(reports.end(), failure.reports.begin(), failure.reports.end());
      continue;
    }
    const int status = kp_write(writer.get(), set);
    if (status == KP_SETS_DROPPED) {
      reports.push_back(report_object(*kp_writer_report(writer.get())));
      if (raise) fail(status, reports);
    } else if (status != KP_OK) {
      fail(status, reports);
    }
  }
  if (const int status = kp_writer_finish(writer.get())) fail(status, reports);
  py::list shown;
  for (py::object& report : reports)
    shown.append(report);
  if (!target.empty()) return py::make_tuple(py::none(), shown);
  const char* data = nullptr;
  size_t size = 0;
  kp_writer_bytes(writer.get(), &data, &size);
  return py::make_tuple(py::bytes(data, size), shown);
}

py::tuple convert(std::vector<std::string> arguments) {
  std::vector<const char*> words;
  for (const std::string& argument : arguments)
    words.push_back(argument.c_str());
  char* reports = nullptr;
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = kp_convert(words.size(), words.data(), &reports);
  }
  std::string text = reports != nullptr ? reports : "";
  kp_free(reports);
  return py::make_tuple(status, text);
}

}  // namespace

PYBIND11_MODULE(_keplout, module) {
  module.doc() = "The C API of libkeplout for the keplout package (use keplout, not this).";
  module.def("bind", [](py::object report, py::object error) {
    report_type = report.release().ptr();
    error_type = error.release().ptr();
  });
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const Failure& failure) {
      raise_failure(failure);
    }
  });
  record_iterator_type = PyType_FromSpec(&record_iterator_shape);
  if (record_iterator_type == nullptr) throw py::error_already_set();
  py::class_<Reader>(module, "Reader")
      .def(py::init<py::object, std::string, std::string, py::object, bool>())
      .def("records", &records_of)
      .def_property_readonly("reports", &Reader::reports);
  PyObject* lines = PyCFunction_NewEx(&element_lines_method, nullptr, module.ptr());
  if (lines == nullptr) throw py::error_already_set();
  module.add_object("element_lines", py::reinterpret_steal<py::object>(lines));
  module.def("write", &write_records);
  module.def("convert", &convert);
  module.def("status_message", [](int status) { return std::string(kp_status_message(status)); });
  module.attr("version") = kp_version();
}
