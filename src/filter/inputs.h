// The filter's inputs: the files, devices and standard input it reads and
// the name file, each read whole (the name file), copied into a file of its
// own (an input whose sets are kept), or a window at a time; how standard
// input's layout is told from its first windows; the error of an input that
// cannot be read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "host/stream_window.h"
#include "host/whole_file.h"

namespace keplout::filter {

inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kDefaultNameFile = "SAT.DAT";

/// One input: its bytes (a name file's without marks and NULs) and,
/// should it hold NULs, the copy without them that its lines are read from;
/// the readers of its OMM sections, which hold what their sets' names are
/// views of.
struct Input {
  std::string name;
  host::WholeFile file;
  std::string cleaned;
  std::string_view text;
  std::vector<std::unique_ptr<formats::OmmReader>> omm;
  /// The input read a window at a time (text is its first window).
  std::unique_ptr<host::StreamWindow> stream;
};

/// How an input is read: its marks found as the scan reaches them (a
/// bulletin, read once), or searched for first (the name file, whose lines
/// the lookups read again as views).
enum class Marks { found_by_the_scan, searched_first };

/// How an input is read: whole into memory (the name file), copied
/// into a file of its own and mapped (for kept sets, which point into it),
/// or a window at a time.
enum class Window { whole, spooled, streamed };

/// Reads the input at host path `path` ("-": standard input); a failure
/// is thrown as a FilterFailure with the input's name.
std::unique_ptr<Input> read_input(const std::string& path, Marks marks = Marks::found_by_the_scan,
                                  Window window = Window::whole);

/// Every input of `paths`, in order; standard input read as `window` says
/// (a window at a time, unless --unique or --sort keeps the sets of the
/// whole of it).
std::vector<std::unique_ptr<Input>> read_inputs(const std::vector<std::string>& paths,
                                                Window window);

/// The regular files read: the name file (when there is one) and every input.
std::vector<host::FileId> files_read(const Input* name_file,
                                     const std::vector<std::unique_ptr<Input>>& inputs);

/// The name file `path`, else SAT.DAT when it exists (in any case, as the
/// dialogue finds it); nothing when neither.
std::unique_ptr<Input> read_name_file(const std::optional<std::string>& path);

/// The layout of standard input from its first window, grown until its
/// lines tell; past 8 MB of lines that do not, three-line (so that an
/// endless input of such lines runs in bounded memory).
formats::Layout streamed_layout(Input& input);

/// Copies the rest of a streamed input, from `head` (what its window holds of
/// it) on, into a file of its own and maps it: for OMM, whose records point
/// into the text.
void spool_rest(Input& input, std::string_view head);

/// Reads the rest of a streamed regular file, from `head` (what its window
/// holds of it) on, into memory of its own as the reading reaches it
/// (host::WholeFile::read_gradually): for an OMM input whose reader waits
/// for the text it needs or asks for it, so that nothing is copied into a
/// file first.
void read_rest_gradually(Input& input, std::string_view head);

/// Reads on a gradually read input to `place` (host::WholeFile::read_up_to),
/// a failure thrown as a FilterFailure.
void read_up_to(Input& input, const char* place);

/// Reads again what a gradually read input let go from `place` on, and
/// keeps all of it from then on (host::WholeFile::read_again_from), a
/// failure thrown as a FilterFailure.
void read_again_from(Input& input, const char* place);

/// The rest of a gradually read input from `place` on copied into a file of
/// its own and mapped (host::WholeFile::spool_from), for the sections after
/// the one read gradually; input.text is then that copy.
void spool_rest_from(Input& input, const char* place);

/// Moves standard input's window on (see host::StreamWindow::advance),
/// a failure thrown as a FilterFailure.
std::ptrdiff_t advance_window(Input& input, const char* keep_from, std::size_t wanted);

}  // namespace keplout::filter
