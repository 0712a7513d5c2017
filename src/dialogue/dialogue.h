// The dialogue: one pass of it, the conversion of a bulletin and the
// lookup of satellite names, with the program state they share.
//
// Program owns everything that lives for the whole run (the screen, the
// channel table, the program state) and is what the run-time's lifetime
// drives. The dialogue's own code owns no I/O: it speaks through the
// console and the channels.
#pragma once

#include <cstdint>
#include <memory>

#include "console/console.h"
#include "dialogue/name_file_memo.h"
#include "runtime/runtime.h"
#include "textfiles/textfiles.h"

namespace keplout::dialogue {

/// Every variable of the dialogue, the conversion and the lookup.
struct ProgramState {
  runtime::StringValue input_name;
  runtime::StringValue directory_name;
  runtime::StringValue output_name;
  runtime::StringValue answer_key;
  /// Counts in 64 bits: a full modern catalog holds more than 32,767 sets.
  std::int64_t satellites_processed = 0;
  runtime::StringValue name_line;
  runtime::StringValue spare_line;
  runtime::StringValue element_line_1;
  runtime::StringValue element_line_2;
  runtime::StringValue catalog_key;
};

/// The converter steps that invoke a service; the fatal report's location
/// names the one that was executing.
enum class Step : std::uint16_t {
  none,
  clear_screen,
  set_title_colours,
  write_title_bar,
  set_text_colours,
  list_directory,
  write_hint,
  read_input_name,
  change_directory,
  read_output_name,
  open_bulletin,
  open_element_file,
  bulletin_end_test,
  read_group_line,
  write_header_echo,
  open_name_file,
  name_file_end_test,
  read_name_file_line,
  take_name,
  close_name_file,
  build_fallback_name,
  write_element_set,
  echo_element_set,
  close_bulletin,
  close_element_file,
  write_count,
  poll_answer,
  reset_state,
};

/// The report's location of a step: a fixed code segment and an offset per step.
runtime::CallLocation location_of(Step step);

/// The budget a Program starts with: about a millisecond of reading SAT.DAT
/// again for every group, less than the watch may cost at the program's exit.
inline constexpr std::uint64_t kDefaultRereadingBudget = 1024 * 1024;

/// The whole program: the parts the lifetime drives.
class Program final : public runtime::ProgramParts {
 public:
  Program(console::ConsoleHost& host, host::FileSystem& files, int system_version = 700);
  ~Program() override;

  /// start_program for this program: returns the exit status.
  int run();

  ProgramState& state() { return state_; }
  console::Console& console() { return console_; }
  textfiles::ChannelTable& channels() { return channels_; }
  host::FileSystem& files() { return files_; }
  NameFileMemo& name_file_memo() { return name_file_memo_; }
  /// Whether the lookup may keep what it read of SAT.DAT while the file is
  /// unchanged (on by default); off, it reads the file from the top for every group.
  void keep_name_file(bool keep) { keep_name_file_ = keep; }
  bool keeps_name_file() const { return keep_name_file_; }
  /// What reading SAT.DAT from the top for every group may cost in a
  /// conversion, in bytes read, before the lookup starts keeping what it read
  /// (0: from the first group). See lookup.cpp.
  void set_rereading_budget(std::uint64_t bytes) { rereading_budget_ = bytes; }
  std::uint64_t rereading_budget() const { return rereading_budget_; }
  /// What the readings of SAT.DAT from the top have cost so far in this conversion.
  std::uint64_t& rereading_cost() { return rereading_cost_; }
  /// Notes the converter step about to invoke a service.
  void at(Step step) { step_ = step; }

  // ProgramParts
  int system_version() override { return system_version_; }
  void start_console() override;
  void reset_variables() override;
  void run_dialogue() override;
  runtime::CallLocation call_location() override { return location_of(step_); }
  void clear_current_channel() override { channels_.clear_current_channel(); }
  void close_all_channels() override { channels_.close_all_channels(); }
  void discard_type_ahead() override { console_.discard_type_ahead(); }
  void write_report_text(std::string_view bytes) override;
  bool input_redirected() override { return console_.state().input_redirected; }
  bool output_redirected() override { return console_.state().output_redirected; }
  void pause_briefly() override { host_.pause_briefly(); }
  void wait_for_key() override { console_.wait_for_key(); }
  void end_console() override;

 private:
  console::ConsoleHost& host_;
  host::FileSystem& files_;
  int system_version_;
  bool console_started_ = false;
  Step step_ = Step::none;
  console::Console console_;
  textfiles::ChannelTable channels_;
  ProgramState state_;
  NameFileMemo name_file_memo_;
  bool keep_name_file_ = true;
  std::uint64_t rereading_budget_ = kDefaultRereadingBudget;
  std::uint64_t rereading_cost_ = 0;
};

/// One pass after another until an ending; never returns.
[[noreturn]] void run_dialogue(Program& program);
/// Converts channel 1 into channel 2 until channel 1 is at its end.
void convert_bulletin(Program& program);
/// Sets name_line for the current group from SAT.DAT or the designator, and counts the set.
void look_up_satellite_name(Program& program);
/// Closes SAT.DAT's channel after the last group of a conversion.
void finish_name_lookups(Program& program);

}  // namespace keplout::dialogue
