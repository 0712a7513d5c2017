// The filter's inputs; see inputs.h.
#include "filter/inputs.h"

#include <unistd.h>

#include <new>

#include "filter/report.h"
#include "formats/text_lines.h"

namespace keplout::filter {

namespace {

/// How much of standard input its layout is sought in.
constexpr std::size_t kLongestLayoutWindow = 8 << 20;

std::string shown_name(std::string_view path) {
  return path == kStandardStream ? "(standard input)" : std::string(path);
}

// Every reader below hands its non-zero error number here, so the callers need no return after it.
// The message uses input.name, which is why read_input sets the name before it touches the file.
[[noreturn]] void fail(int error_number, const Input& input) {
  throw FilterFailure{input_error(error_number), input.name, input_detail(error_number)};
}

}  // namespace

std::unique_ptr<Input> read_input(const std::string& path, Marks marks, Window window) {
  auto input = std::make_unique<Input>();
  input->name = shown_name(path);
  // A streamed input returns from this branch, so `marks` has no effect on it and its text is the
  // window's own, with no byte-order mark taken off here.
  if (window == Window::streamed) {
    if (path == kStandardStream) input->stream = std::make_unique<host::StreamWindow>(STDIN_FILENO);
    // Standard input's window is made above and still needs its first fill; a path's window is
    // made by open itself.
    if (const int error =
            input->stream ? input->stream->fill() : host::StreamWindow::open(path, input->stream))
      fail(error, *input);
    input->text = input->stream->text();
    return input;
  }
  // Standard input is spooled with an empty head, since nothing of it has been read yet.
  const int error = path != kStandardStream     ? input->file.open(path, window == Window::spooled)
                    : window == Window::spooled ? input->file.spool(STDIN_FILENO, {})
                                                : input->file.read_standard_input();
  if (error != 0) fail(error, *input);
  if (marks == Marks::searched_first) input->file.read_in();  // read whole and kept
  try {
    // The text may be a view of input->cleaned. The Input stays at one heap address while its
    // unique_ptr is passed on, so such views hold.
    input->text = marks == Marks::searched_first
                      ? formats::usable_text(input->file.bytes(), input->cleaned)
                      : formats::without_byte_order_mark(input->file.bytes());
  } catch (const std::bad_alloc&) {  // no memory for the copy without NULs
    throw FilterFailure{runtime::error::out_of_memory, input->name};
  }
  return input;
}

std::vector<std::unique_ptr<Input>> read_inputs(const std::vector<std::string>& paths,
                                                Window window) {
  std::vector<std::unique_ptr<Input>> inputs;
  // The first input that fails ends the loop with its exception, and the vector releases those
  // already read.
  for (const std::string& path : paths)
    inputs.push_back(read_input(path, Marks::found_by_the_scan, window));
  return inputs;
}

std::vector<host::FileId> files_read(const Input* name_file,
                                     const std::vector<std::unique_ptr<Input>>& inputs) {
  std::vector<host::FileId> files;
  if (name_file != nullptr && name_file->file.file()) files.push_back(*name_file->file.file());
  for (const auto& input : inputs) {
    if (input->file.file()) files.push_back(*input->file.file());
    // A stream gives its file only while it is there: spool_rest and read_rest_gradually reset it.
    if (input->stream && input->stream->file()) files.push_back(*input->stream->file());
  }
  return files;
}

std::unique_ptr<Input> read_name_file(const std::optional<std::string>& path) {
  if (path) return read_input(*path, Marks::searched_first);
  const std::string default_name = host::current_entry_in_any_case(kDefaultNameFile);
  // A missing default is no error and gives null, which files_read accepts; a path that was asked
  // for and cannot be read throws.
  return default_name.empty() ? nullptr : read_input(default_name, Marks::searched_first);
}

formats::Layout streamed_layout(Input& input) {
  host::StreamWindow& window = *input.stream;
  for (;;) {
    if (window.at_end()) return formats::layout_of(window.text());
    if (const auto layout = formats::layout_of_window(window.text())) return *layout;
    if (window.text().size() >= kLongestLayoutWindow) return formats::Layout::three_line;
    // Keeping from the text's start loses nothing while the window doubles: an undecided 2 MB asks
    // for 4 MB, then 8 MB, where the check above ends the search. The text is fetched anew each
    // round, so the distance moved is not needed.
    advance_window(input, window.text().data(), 2 * window.text().size());
  }
}

void spool_rest(Input& input, std::string_view head) {
  if (const int error = input.file.spool(input.stream->descriptor(), head)) fail(error, input);
  // Only now may the window go: the call above still needed its descriptor and the head it holds.
  input.stream.reset();
  input.text = formats::without_byte_order_mark(input.file.bytes());
}

void read_rest_gradually(Input& input, std::string_view head) {
  if (const int error = input.file.read_gradually(input.stream->descriptor(), head))
    fail(error, input);
  input.stream.reset();
  input.text = formats::without_byte_order_mark(input.file.bytes());
}

void read_up_to(Input& input, const char* place) {
  if (const int error = input.file.read_up_to(place)) fail(error, input);
}

void read_again_from(Input& input, const char* place) {
  if (const int error = input.file.read_again_from(place)) fail(error, input);
}

void spool_rest_from(Input& input, const char* place) {
  if (const int error = input.file.spool_from(place)) fail(error, input);
  // No byte-order mark is sought, as this text starts at `place` and not at the input's beginning.
  input.text = input.file.bytes();
}

// input.text is not updated here, so callers take the new text from input.stream; the result is
// the distance that advance reports.
std::ptrdiff_t advance_window(Input& input, const char* keep_from, std::size_t wanted) {
  std::ptrdiff_t moved = 0;
  if (const int error = input.stream->advance(keep_from, wanted, moved)) fail(error, input);
  return moved;
}

}  // namespace keplout::filter
