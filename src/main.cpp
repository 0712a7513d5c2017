// keplout: converts orbital-element bulletins into three-line element sets.
//
// The process entry on this host: the arguments with the help and version
// texts, the host's services (the POSIX file system and the terminal), and
// the program's one run: without arguments the dialogue, with files the
// filter.
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dialogue/dialogue.h"
#include "filter/filter.h"
#include "formats/format.h"
#include "host/files.h"
#include "terminal/terminal.h"
#include "version.h"

namespace keplout {

namespace {

inline constexpr std::string_view kVersionText = version::kText;

// Goes straight after the parser's complaint and a semicolon, so it has no program prefix of its
// own, and its line end closes the whole message. A complaint P comes out as "keplout: P; usage:
// keplout [OPTION]..." on one line.
inline constexpr std::string_view kUsageLine =
    "usage: keplout [OPTION]... FILE...  |  keplout --help | --version  |  keplout (the "
    "dialogue)\n";

// Up to the format options.
inline constexpr std::string_view kHelpHead =
    R"help(usage: keplout                        the dialogue
       keplout [OPTION]... FILE...   the filter
       keplout --help | --version

Converts orbital-element bulletins into element sets as satellite trackers
read them: the old NASA bulletin-board layout, the three-line bulletins
mailed today (mail text, name / line 1 / line 2, "/EX"), and the catalogs'
OMM (CSV, JSON, XML, KVN).

The filter (for scripts, cron jobs and mail hooks) reads each FILE (- is
standard input) in order, with CR LF, LF or CR line ends, into one output;
each FILE is read section by section, each in the layout its content shows
(files joined with cat: element lines, OMM, element lines again):
  -o, --output FILE   write FILE (replaced only when the run succeeds);
                      standard output when absent or -
  -n, --names FILE    the name file (SAT.DAT's layout); default: SAT.DAT of
                      the current directory when it exists
)help";

// After the format options, which format_options() writes from the list of
// formats, up to the selections' lines.
inline constexpr std::string_view kHelpTail =
    R"help(      --lf, --crlf    line ends (CR LF for 3le and 2le, LF for OMM)
  -c, --check         leave out, and report as FILE:LINE: catalog N: why,
                      every set whose checksums or fields are wrong (an
                      element line that makes no set, line 1 or 2 missing,
                      swapped or of two catalogs, is reported always)
  -u, --unique        one set per catalog number: the newest epoch
)help";

// After the selections' lines, which their table gives.
inline constexpr std::string_view kHelpAfterSelections =
    R"help(      --sort KEY      catalog, name or epoch (oldest first); ties keep their
                      order
  -v, --verbose       per input the sets read and where their names came
                      from; at the end the totals: read, dropped, superseded,
                      left out by selection, written
Selections of different kinds must all hold, several of one kind any one.
Long options may be abbreviated; options and files may come in any order,
and -- ends the options.
A name comes from the name file, else from the bulletin's own name line,
else from the launch designator. Example:
  keplout -c -f json -o elements.json bulletin.txt
  keplout -o catalog.tle catalog.csv       (a catalog's OMM as three-line sets)

The dialogue, run without arguments, works in passes. Each pass clears the
screen, lists the current directory and asks:

  Name of file to convert:   the bulletin (or 'cd <directory>' to move)
  Name of output file:       the element file to write (replaced if it exists)

It writes one element set per group of the bulletin, shows every line it
writes, reports "Number of Satellites processed:" and asks "Another? (y/n)".
An empty answer at either prompt, or n at the question, ends the program.

Names come from SAT.DAT in the current directory: a line holds the catalog
number and classification letter (for example 25544U), one space and the
name. A satellite missing there is named by its launch: year, a space, launch
number and piece (for example "1998 067A").

The dialogue's file names are DOS names: drive C: is the root, eight
characters plus a three-character extension, case never matters. The devices
KYBD:, SCRN:, CONS:, LPT1: to LPT3:, COM1:, COM2: and PIPE: may be named as
files. Its input files need CR LF (or CR) line ends.

Answers may come from standard input, one a line, except the last: the
"y" or "n" of "Another? (y/n)" is one key, so a line end after it is read as
the empty first answer of a next pass. End the answers with the bare key:
  printf 'BULLETIN.TXT\nELEMENTS.TXT\nn' | keplout
Scripts are better served by the filter: keplout -o ELEMENTS.TXT BULLETIN.TXT

Exit status: 0 normal end (the filter: success); the error number after a
fatal error (7 out of memory, 52 standard input or output closed, 53 file
not found, 55 the output is a file read, 61 disk full, 62 a bulletin that
ends inside a group, 70 an input cut short while it was read, 75 access
refused or a directory, 76 path not found, ...); 65 when sets were left out
(--check, a field that does not parse, an element line that makes no set, a
line over 1 MiB) or an input held none; 130 after Ctrl-C at a prompt; 128+N
after signal N; 1 if start-up fails, or when the filter's selection kept no
set; 2 for a bad argument or option, or a SOURCE_DATE_EPOCH that is not a
whole number of seconds (0 to 253402300799).

See keplout(1) for the formats, the editing keys and every error.
)help";

// Writes by length, because a string_view need not end in a zero byte, and without a format
// string, so a percent sign in a message built from the user's arguments is plain text.
void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

/// The help's width, and the column its descriptions start at.
constexpr std::size_t kHelpWidth = 78;
constexpr std::size_t kDescriptionColumn = 22;

// `option` and its description, the words wrapped at kHelpWidth, every line
// of the description from kDescriptionColumn (the first beside the option
// when it ends before that column).
std::string described(std::string_view option, std::string_view description) {
  std::string text(option);
  std::string line;
  if (text.size() < kDescriptionColumn) {
    line = text + std::string(kDescriptionColumn - text.size(), ' ');
    text.clear();
  } else {
    text += '\n';
  }
  bool line_empty = true;
  while (!description.empty()) {
    const std::size_t space = description.find(' ');
    const std::string_view word = description.substr(0, space);
    description = space == std::string_view::npos ? "" : description.substr(space + 1);
    if (!line_empty && line.size() + 1 + word.size() > kHelpWidth) {
      text += line + '\n';
      line = std::string(kDescriptionColumn, ' ');
      line_empty = true;
    } else if (line.empty()) {
      line = std::string(kDescriptionColumn, ' ');
    }
    if (!line_empty) line += ' ';
    line += word;
    line_empty = false;
  }
  return text + line + '\n';
}

/// The -i and -f options of the help, their values from the list of formats.
std::string format_options() {
  return described(
             "  -i, --input-format LAYOUT",
             "read every FILE as auto (the default: each its own), " + formats::input_names(true)) +
         described("  -f, --format FMT",
                   formats::output_names(true) + " (OMM, in the catalogs' text); any letter case");
}

/// The program wired to this host: the terminal is the console's host.
int run_program() {
  // The program is built from both the file system and the terminal, so they are made first.
  // Locals are destroyed in reverse order, which takes the program down before the two hosts it
  // was given.
  auto files = host::make_posix_file_system();
  auto terminal = terminal::TerminalHost::create();
  dialogue::Program program(*terminal, *files);
  // The two need each other: the program takes the terminal when it is built, and the terminal can
  // be given the console only once the program exists. This second half of the link has to be in
  // place before run().
  terminal->attach(program.console());
  return program.run();
}

/// The whole program on this host: the dialogue without arguments, else the filter.
int program_main(int argc, char** argv) {
  if (argc == 1) return run_program();
  std::string problem;
  const std::optional<filter::FilterOptions> options = filter::parse_filter_options(
      std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)), problem);
  if (!options) {
    print(stderr, filter::usage_message(problem, kUsageLine));
    return filter::kExitUsage;
  }
  if (options->help) {
    print(stdout, std::string(kHelpHead) + format_options() + std::string(kHelpTail) +
                      filter::criteria_help() + std::string(kHelpAfterSelections));
    return 0;
  }
  if (options->version) {
    print(stdout, kVersionText);
    return 0;
  }
  return filter::run_filter(*options);
}

}  // namespace

}  // namespace keplout

// Out of memory before either face has begun (building the program's parts).
int main(int argc, char** argv) {
  // start_program turns a bad_alloc raised inside it into an ending of its own, so this handler is
  // for memory that runs out outside it, such as while the file system, the terminal or the
  // program object is being built. A ProgramEnd is not caught here, as it is no std::exception.
  try {
    return keplout::program_main(argc, argv);
  } catch (const std::bad_alloc&) {
    constexpr auto kOutOfMemory = keplout::runtime::error::out_of_memory;
    // The message is a view of a literal in the runtime's table, so fetching it allocates nothing,
    // which matters when memory has just run out.
    const std::string_view message = keplout::runtime::error_message(kOutOfMemory);
    // Formatted directly instead of joined into a std::string, which could throw bad_alloc again
    // from inside the handler. The precision passes the view's length, so no terminating zero is
    // relied on.
    std::fprintf(stderr, "keplout: %.*s\n", static_cast<int>(message.size()), message.data());
    // The status is 7, the same that exit_status_of gives for a fatal out_of_memory, so a caller
    // sees one number wherever the memory ran out.
    return kOutOfMemory;
  }
}
