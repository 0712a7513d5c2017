// The bulletin conversion: header lines are shown and skipped; every other
// line starts a group of four, which becomes one three-line element set.
#include <array>

#include "dialogue/dialogue.h"
#include "elements/group_rules.h"

namespace keplout::dialogue {

namespace {

constexpr int kBulletinChannel = 1;
constexpr int kElementChannel = 2;
constexpr std::size_t kGroupLines = 4;

void read_bulletin_line(Program& program, runtime::StringValue& line) {
  program.at(Step::read_group_line);
  program.channels().select_input_channel(kBulletinChannel);
  program.channels().read_line(line);
}

// The common case, a group whose four lines lie whole in the bulletin's
// buffer, is read in one step: only the element lines are copied, as the
// name line is set by the lookup and the spare line is never used. False,
// having read nothing, for anything else and for a header line.
bool read_buffered_group(Program& program) {
  ProgramState& state = program.state();
  program.at(Step::read_group_line);
  std::array<std::string_view, kGroupLines> lines;
  if (!program.channels().see_whole_lines(kBulletinChannel, lines)) return false;
  if (elements::is_header_line(lines[0])) return false;
  state.element_line_1.replace_with(lines[2]);
  state.element_line_2.replace_with(lines[3]);
  program.channels().take_seen_lines(kBulletinChannel);
  return true;
}

void write_element_set(Program& program) {
  const ProgramState& state = program.state();
  program.at(Step::write_element_set);
  const std::string_view set[] = {state.name_line.bytes(), state.element_line_1.bytes(),
                                  state.element_line_2.bytes()};
  program.channels().select_output_channel(kElementChannel);
  program.channels().write_lines(set);
}

void echo_element_set(Program& program) {
  const ProgramState& state = program.state();
  program.at(Step::echo_element_set);
  const std::string_view set[] = {state.name_line.bytes(), state.element_line_1.bytes(),
                                  state.element_line_2.bytes()};
  program.channels().write_lines(set);
}

}  // namespace

void convert_bulletin(Program& program) {
  ProgramState& state = program.state();
  for (;;) {
    // A group seen whole in the buffer answers the end test (the bulletin is
    // not at its end) without asking it.
    if (!read_buffered_group(program)) {
      program.at(Step::bulletin_end_test);
      if (program.channels().at_end(kBulletinChannel)) {
        finish_name_lookups(program);
        return;
      }
      read_bulletin_line(program, state.name_line);
      if (elements::is_header_line(state.name_line.bytes())) {
        program.at(Step::write_header_echo);
        program.channels().write_line(state.name_line);
        continue;
      }
      // No end test inside a group: a bulletin that ends here fails the next read.
      read_bulletin_line(program, state.spare_line);
      read_bulletin_line(program, state.element_line_1);
      read_bulletin_line(program, state.element_line_2);
    }
    state.catalog_key.replace_with(elements::catalog_key_of(state.element_line_1.bytes()));
    look_up_satellite_name(program);
    write_element_set(program);
    echo_element_set(program);
  }
}

}  // namespace keplout::dialogue
