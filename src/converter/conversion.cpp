// The bulletin conversion: header lines are shown and skipped; every other
// line starts a group of four, which becomes one three-line element set.
#include "converter/converter.h"
#include "converter/group_rules.h"

namespace keplout {

namespace {

constexpr int kBulletinChannel = 1;
constexpr int kElementChannel = 2;

void read_bulletin_line(Program& program, StringValue& line) {
  program.at(Step::read_group_line);
  program.channels().select_input_channel(kBulletinChannel);
  program.channels().read_line(line);
}

void write_element_line(Program& program, const StringValue& line) {
  program.channels().select_output_channel(kElementChannel);
  program.channels().write_line(line);
}

void write_element_set(Program& program) {
  const ProgramState& state = program.state();
  program.at(Step::write_element_set);
  write_element_line(program, state.name_line);
  write_element_line(program, state.element_line_1);
  write_element_line(program, state.element_line_2);
}

void echo_element_set(Program& program) {
  const ProgramState& state = program.state();
  program.at(Step::echo_element_set);
  program.channels().write_line(state.name_line);
  program.channels().write_line(state.element_line_1);
  program.channels().write_line(state.element_line_2);
}

}  // namespace

void convert_bulletin(Program& program) {
  ProgramState& state = program.state();
  for (;;) {
    program.at(Step::bulletin_end_test);
    if (program.channels().at_end(kBulletinChannel)) {
      finish_name_lookups(program);
      return;
    }
    read_bulletin_line(program, state.name_line);
    if (is_header_line(state.name_line.bytes())) {
      program.at(Step::write_header_echo);
      program.channels().write_line(state.name_line);
      continue;
    }
    // No end test inside a group: a bulletin that ends here fails the next read.
    read_bulletin_line(program, state.spare_line);
    read_bulletin_line(program, state.element_line_1);
    read_bulletin_line(program, state.element_line_2);
    state.catalog_key.replace_with(catalog_key_of(state.element_line_1.bytes()));
    look_up_satellite_name(program);
    write_element_set(program);
    echo_element_set(program);
  }
}

}  // namespace keplout
