// The texts of the command line: the help, the usage line for a bad argument
// and the version. keplout itself takes no arguments; these are for the user
// who asks the shell what the program is.
#pragma once

#include <string_view>

namespace keplout {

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

}  // namespace keplout
