// The process entry on this host: the arguments, the host's services, and
// the program's one run.
#include <cstdio>
#include <string_view>

#include "converter/converter.h"
#include "converter/filter.h"
#include "converter/usage.h"
#include "host/files.h"
#include "terminal/terminal.h"

namespace keplout {

namespace {

void print(std::FILE* stream, std::string_view text) {
  // The length is passed explicitly because a string_view need not end in NUL; no newline is
  // added, so each text carries its own.
  std::fwrite(text.data(), 1, text.size(), stream);
}

int run_program() {
  auto files = host::make_posix_file_system();
  auto terminal = TerminalHost::create();
  TerminalHooks hooks{[&] { terminal->start(); }, [&] { terminal->end(); },
                      [&] { terminal->pause_briefly(); }};
  // Declared last so that it is destroyed first, while the terminal and files it was given still
  // exist.
  Program program(*terminal, *files, hooks);
  terminal->attach(program.console());
  return program.run();
}

}  // namespace

int program_main(int argc, char** argv) {
  if (argc == 1) return run_program();
  const std::string_view argument = argv[1];
  // The count must match too: "--help x" falls through to filter_main, whose result is then
  // returned.
  if (argc == 2 && (argument == "--help" || argument == "-h")) {
    print(stdout, kHelpText);
    return 0;
  }
  if (argc == 2 && argument == "--version") {
    print(stdout, kVersionText);
    return 0;
  }
  return filter_main(argc, argv);
}

}  // namespace keplout
