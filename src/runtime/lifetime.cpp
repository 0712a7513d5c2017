// The program's life: start-up, the reset between passes and the endings.
//
// Every ending is a ProgramEnd thrown from wherever the program was; this file
// is the one place that catches it. A failure inside the ending sequence (the
// last write-out of a full disk) is a new ending: its report follows the
// first one and the sequence starts again. No memory, wherever it ran out
// (std::bad_alloc), is the fatal error 7 and ends the same way.
#include <new>

#include "runtime/runtime.h"

namespace keplout::runtime {

namespace {

constexpr int kSignalStatusBase = 128;
constexpr ProgramEnd kOutOfMemory{ProgramEnd::Kind::fatal, error::out_of_memory};

// Writes what the ending shows before the common steps, and gives the code
// the ending sequence runs with.
ErrorCode announce(ProgramParts& parts, const ProgramEnd& ending) {
  switch (ending.kind) {
    case ProgramEnd::Kind::normal:
      return 0;
    case ProgramEnd::Kind::brk:
      parts.discard_type_ahead();
      parts.write_report_text(*look_up_message(message_id::break_text));
      return kBreakCode;
    case ProgramEnd::Kind::fatal: {
      const CallLocation location = parts.call_location();
      parts.clear_current_channel();
      parts.write_report_text(report_text(ending.code, location));
      return ending.code;
    }
    case ProgramEnd::Kind::signal:
      parts.clear_current_channel();
      return 0;  // nobody is there to acknowledge a kill from outside
  }
  return 0;
}

bool is_out_of_memory(const ProgramEnd& ending) {
  return ending.kind == kOutOfMemory.kind && ending.code == kOutOfMemory.code;
}

// The last steps without the report, for an ending whose own steps ran out
// of memory: the channels written out and the console given back, as far
// as either goes.
int give_up_out_of_memory(ProgramParts& parts) {
  try {
    parts.close_all_channels();
  } catch (...) {  // a failed write-out has nothing to report to
  }
  try {
    parts.end_console();
  } catch (...) {  // nor has a console that cannot be given back
  }
  return exit_status_of(kOutOfMemory);
}

int finish(ProgramParts& parts, ProgramEnd ending) {
  for (;;) {
    try {
      run_ending_sequence(parts, announce(parts, ending));
      return exit_status_of(ending);
    } catch (const ProgramEnd& second) {
      ending = second;
    } catch (const std::bad_alloc&) {
      if (is_out_of_memory(ending)) return give_up_out_of_memory(parts);
      ending = kOutOfMemory;
    }
  }
}

void check_system_version(ProgramParts& parts) {
  if (parts.system_version() < 210) raise_fatal_error(kStartupFailure);
}

}  // namespace

int exit_status_of(const ProgramEnd& ending) {
  switch (ending.kind) {
    case ProgramEnd::Kind::normal:
      return kExitNormal;
    case ProgramEnd::Kind::brk:
      return kExitBreak;
    case ProgramEnd::Kind::signal:
      return kSignalStatusBase + ending.code;
    case ProgramEnd::Kind::fatal:
      return ending.code >= kStartupFailure ? kExitStartupFailure : ending.code & 0xFF;
  }
  return kExitNormal;
}

int start_program(ProgramParts& parts) {
  // A system older than 2.0 cannot even show the refusal.
  if (parts.system_version() < 200) return kExitStartupFailure;
  try {
    check_system_version(parts);
    parts.start_console();
    parts.reset_variables();
    parts.run_dialogue();
    end_program();
  } catch (const ProgramEnd& ending) {
    return finish(parts, ending);
  } catch (const std::bad_alloc&) {
    return finish(parts, kOutOfMemory);
  }
}

void run_ending_sequence(ProgramParts& parts, ErrorCode current_error) {
  parts.close_all_channels();
  if (current_error >= kStartupFailure) return;
  if (current_error != 0) wait_for_acknowledgement(parts);
  parts.end_console();
}

void reset_program_state(ProgramParts& parts) {
  parts.close_all_channels();
  parts.clear_current_channel();
  parts.reset_variables();
}

void wait_for_acknowledgement(ProgramParts& parts) {
  if (parts.input_redirected() || parts.output_redirected()) return;
  parts.write_report_text("\r\n");
  parts.write_report_text(*look_up_message(message_id::hit_any_key));
  parts.pause_briefly();
  parts.discard_type_ahead();
  parts.wait_for_key();
  parts.write_report_text("\r\n");
}

}  // namespace keplout::runtime
