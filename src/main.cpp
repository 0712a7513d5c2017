// keplout: converts orbital-element bulletins into three-line element sets.
//
// The process entry on this host: the arguments with the help and version
// texts, the host's services (the POSIX file system and the terminal), and
// the program's one run. keplout itself takes no arguments; the texts are for
// the user who asks the shell what the program is.
#include <cstdio>
#include <string_view>

#include "converter/converter.h"
#include "host/files.h"
#include "terminal/terminal.h"

namespace keplout {

namespace {

inline constexpr std::string_view kVersionText = "keplout 1.0.0\n";

inline constexpr std::string_view kUsageLine =
    "usage: keplout [--help | --version]  (run without arguments to convert a bulletin)\n";

inline constexpr std::string_view kHelpText = R"help(usage: keplout
       keplout --help | --version

Converts orbital-element bulletins in the old NASA bulletin-board layout into
three-line element sets (a name line and the two element lines), as read by
Orbelliscope and most other satellite trackers.

keplout is interactive and takes no arguments. Each pass clears the screen,
lists the current directory and asks:

  Name of file to convert:   the bulletin (or 'cd <directory>' to move)
  Name of output file:       the element file to write (replaced if it exists)

It writes one element set per group of the bulletin, shows every line it
writes, reports "Number of Satellites processed:" and asks "Another? (y/n)".
An empty answer at either prompt, or n at the question, ends the program.

Names come from SAT.DAT in the current directory: a line holds the catalog
number and classification letter (for example 25544U), one space and the
name. A satellite missing there is named by its launch: year, a space, launch
number and piece (for example "1998 067A").

File names are DOS names: drive C: is the root, eight characters plus a
three-character extension, case never matters. The devices KYBD:, SCRN:,
CONS:, LPT1: to LPT3:, COM1:, COM2: and PIPE: may be named as files.
Input files need CR LF (or CR) line ends.

Answers may come from standard input, one a line:
  printf 'BULLETIN.TXT\nELEMENTS.TXT\nn\n' | keplout

Exit status: 0 normal end; the error number after a fatal error; 130 after
Ctrl-C at a prompt; 128+N after signal N; 1 if start-up fails; 2 for a bad
argument.

See keplout(1) for the formats, the editing keys and every error.
)help";

constexpr int kExitUsage = 2;

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

/// The program wired to this host: the terminal is the console's host.
int run_program() {
  auto files = host::make_posix_file_system();
  auto terminal = TerminalHost::create();
  Program program(*terminal, *files);
  terminal->attach(program.console());
  return program.run();
}

/// The whole program on this host: arguments, start-up, the dialogue, one ending.
int program_main(int argc, char** argv) {
  if (argc == 1) return run_program();
  const std::string_view argument = argv[1];
  if (argc == 2 && (argument == "--help" || argument == "-h")) {
    print(stdout, kHelpText);
    return 0;
  }
  if (argc == 2 && argument == "--version") {
    print(stdout, kVersionText);
    return 0;
  }
  print(stderr, kUsageLine);
  return kExitUsage;
}

}  // namespace

}  // namespace keplout

int main(int argc, char** argv) {
  return keplout::program_main(argc, argv);
}
