// The program object: owns the screen, the channel table and the program
// state, and joins them to the run-time's lifetime.
#include "dialogue/dialogue.h"

namespace keplout::dialogue {

namespace {

// The converter's code segment, and the spacing of its steps' offsets.
constexpr std::uint16_t kConverterSegment = 0x1E4C;
constexpr std::uint16_t kFirstStepOffset = 0x0010;
constexpr std::uint16_t kStepSpacing = 0x0018;

}  // namespace

runtime::CallLocation location_of(Step step) {
  const auto index = static_cast<std::uint16_t>(step);
  return {kConverterSegment, static_cast<std::uint16_t>(kFirstStepOffset + index * kStepSpacing)};
}

Program::Program(console::ConsoleHost& host, host::FileSystem& files, int system_version)
    : host_(host),
      files_(files),
      system_version_(system_version),
      console_(host, files),
      channels_(files, console_) {}

Program::~Program() = default;

int Program::run() {
  return runtime::start_program(*this);
}

void Program::start_console() {
  host_.start();
  console_.start();
  console_started_ = true;
}

void Program::reset_variables() {
  state_ = ProgramState{};
  name_file_memo_.clear();
  rereading_cost_ = 0;
}

void Program::run_dialogue() {
  dialogue::run_dialogue(*this);
}

void Program::write_report_text(std::string_view bytes) {
  // Before the console has started (a start-up failure) there is no screen
  // yet: the text goes straight to standard output.
  if (!console_started_) {
    host_.write_standard_output(bytes);
    return;
  }
  console_.write_report_text(bytes);
}

void Program::end_console() {
  if (!console_started_) return;
  console_.end();
  host_.end();
}

}  // namespace keplout::dialogue
