// The dialogue driver: one pass after another, until an ending.
//
// A pass draws the screen, takes the bulletin's name (or a "cd " command,
// which changes the directory and draws the screen again), takes the element
// file's name, converts, shows the count and asks "Another? (y/n) ".
#include "dialogue/dialogue.h"

namespace keplout::dialogue {

namespace {

const runtime::StringValue kTitle = "Convert NASA BBS files to Orbelliscope format";
const runtime::StringValue kHint = "(Enter 'cd <directory>' to change directories.)";
const runtime::StringValue kInputPrompt = "Name of file to convert: ";
const runtime::StringValue kOutputPrompt = "Name of output file: ";
const runtime::StringValue kCountLabel = "Number of Satellites processed: ";
const runtime::StringValue kQuestion = "Another? (y/n) ";

constexpr int kBulletinChannel = 1;
constexpr int kElementChannel = 2;
constexpr int kDefaultRecordLength = -1;
constexpr int kInput = 1;
constexpr int kOutput = 2;
constexpr int kLineEndAfterEnter = 1;

void draw_screen(Program& program) {
  console::Console& console = program.console();
  program.at(Step::clear_screen);
  console.clear_screen();
  program.at(Step::set_title_colours);
  console.set_colours(0, 7);
  program.at(Step::write_title_bar);
  console.write_text(console.spaces(17));
  console.write_text(kTitle);
  console.write_line(console.spaces(18));
  program.at(Step::set_text_colours);
  console.set_colours(7, 0);
  console.write_line("");
  program.at(Step::list_directory);
  console.list_directory("");
  program.at(Step::write_hint);
  console.write_line("");
  console.write_line(kHint);
  console.write_line("");
}

// The answer as typed, read with the line editor.
void ask(Program& program, Step step, const runtime::StringValue& prompt,
         runtime::StringValue& answer) {
  program.at(step);
  program.channels().read_line(answer, prompt, kLineEndAfterEnter);
}

// A "cd " or "CD " answer changes the directory; true when it was one.
bool directory_command(Program& program) {
  ProgramState& state = program.state();
  const runtime::StringValue command = left_of(state.input_name, 3);
  if (!runtime::strings_equal(command, "cd ") && !strings_equal(command, "CD ")) return false;
  runtime::assign(state.directory_name,
                  runtime::right_of(state.input_name, runtime::length_of(state.input_name) - 3));
  program.at(Step::change_directory);
  program.console().change_directory(state.directory_name);
  return true;
}

void open_files(Program& program) {
  ProgramState& state = program.state();
  program.at(Step::open_bulletin);
  program.channels().open_channel(state.input_name, kBulletinChannel, kDefaultRecordLength, kInput);
  program.at(Step::open_element_file);
  program.channels().open_channel(state.output_name, kElementChannel, kDefaultRecordLength,
                                  kOutput);
}

void close_files(Program& program) {
  program.at(Step::close_bulletin);
  program.channels().close_channel({kBulletinChannel});
  program.at(Step::close_element_file);
  program.channels().close_channel({kElementChannel});
}

void show_count(Program& program) {
  console::Console& console = program.console();
  program.at(Step::write_count);
  console.write_line("");
  console.write_text(kCountLabel);
  // The count's text keeps the integer form (sign position, digits, one
  // space) and shows the true count, however large.
  console.write_text(
      runtime::StringValue(console::number_text(program.state().satellites_processed)));
  console.new_line();
  console.write_text(kQuestion);
}

// Polls until "y"/"Y" (true: another pass) or "n"/"N" (the end).
bool another_pass(Program& program) {
  ProgramState& state = program.state();
  program.at(Step::poll_answer);
  for (;;) {
    runtime::assign(state.answer_key, program.console().poll_key());
    if (runtime::strings_equal(state.answer_key, "y") || strings_equal(state.answer_key, "Y"))
      return true;
    if (runtime::strings_equal(state.answer_key, "n") || strings_equal(state.answer_key, "N")) {
      runtime::end_program();
    }
  }
}

void run_pass(Program& program) {
  ProgramState& state = program.state();
  state.satellites_processed = 0;
  do {
    draw_screen(program);
    ask(program, Step::read_input_name, kInputPrompt, state.input_name);
    if (state.input_name.empty()) runtime::end_program();
  } while (directory_command(program));

  ask(program, Step::read_output_name, kOutputPrompt, state.output_name);
  if (state.output_name.empty()) runtime::end_program();

  open_files(program);
  program.console().write_line("");
  convert_bulletin(program);
  close_files(program);
  show_count(program);
}

}  // namespace

void run_dialogue(Program& program) {
  for (;;) {
    run_pass(program);
    if (another_pass(program)) {
      program.at(Step::reset_state);
      runtime::reset_program_state(program);
    }
  }
}

}  // namespace keplout::dialogue
