// The fixture of the console tests: a test host, a fake file system and a
// console started on them, with helpers to read the grid back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/console_test_host.h"
#include "console/fake_file_system.h"

namespace keplout::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  /// Starts the console; set host.screen and the redirection flags before.
  void start() { console.start(); }

  /// A row's text without its trailing spaces.
  std::string row(int number) const {
    std::string text = console.row_text(number);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int cursor_row() const { return console.state().cursor_row; }
  int cursor_column() const { return console.state().cursor_column; }

  /// From column 1, spaces up to `column`.
  void move_to_column(int column) { console.write_text(console.spaces(column - 1)); }

  TestConsoleHost host;
  FakeFileSystem files;
  console::Console console{host, files};
};

}  // namespace keplout::testing
