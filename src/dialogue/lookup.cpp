// The satellite name lookup: the first SAT.DAT line that begins with the
// group's catalog key names the satellite; without one, the name is built
// from the international designator. Every call counts one set.
//
// In effect SAT.DAT is read from the top for every group. So that a whole
// catalog does not cost the square of its size, the file stays open on its
// channel for the conversion, each line is read once, and what was read is
// kept in the NameFileMemo for as long as a change watch says the file and
// its directory are as they were; any change, or a host that cannot watch,
// starts the reading from the top again.
//
// A watch costs nothing per group but may hold up the program's exit by
// milliseconds (docs/architecture.md), while reading a small SAT.DAT again
// costs microseconds. So the file is read from the top for every group until
// those readings have cost the program's budget, and watched from then on: a
// large SAT.DAT or a long bulletin is watched at once, a short bulletin with
// a small SAT.DAT never.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "dialogue/dialogue.h"
#include "elements/group_rules.h"

namespace keplout::dialogue {

namespace {

constexpr int kNameChannel = 3;
constexpr int kInput = 1;
const runtime::StringValue kNameFile = "SAT.DAT";
/// An open and a close of SAT.DAT take about as long as reading this many of its bytes.
constexpr std::uint64_t kOpenCost = 32 * 1024;
/// The most lines of SAT.DAT read from its buffer in one step.
constexpr std::size_t kLinesAtOnce = 64;
void close_name_file(Program& program) {
  program.at(Step::close_name_file);
  program.channels().close_channel({kNameChannel});
  program.name_file_memo().clear();
}

// Whether this reading of SAT.DAT from the top, counted as the whole file,
// brings the readings of the conversion past the budget.
bool watch_pays(Program& program, std::uint64_t name_file_size) {
  if (!program.keeps_name_file()) return false;
  std::uint64_t& cost = program.rereading_cost();
  cost += name_file_size + kOpenCost;
  return cost > program.rereading_budget();
}

// Opens SAT.DAT from the top, forgetting what an earlier reading learned.
void open_name_file(Program& program) {
  if (program.channels().is_open(kNameChannel)) close_name_file(program);
  program.at(Step::open_name_file);
  program.channels().open_channel(kNameFile, kNameChannel, -1, kInput);
  const std::uint64_t size = program.channels().size_of(kNameChannel);
  if (watch_pays(program, size)) {
    NameFileMemo& memo = program.name_file_memo();
    memo.watch = program.files().watch(program.channels().handle_of(kNameChannel));
    if (memo.watch) memo.reserve_for(size);
  }
}

// Whether two keys hold the same bytes: those of four to eight bytes, the
// usual six among them, in two loads each rather than a call.
bool same_key(std::string_view a, std::string_view b) {
  constexpr std::size_t kWord = sizeof(std::uint32_t);
  if (a.size() != b.size()) return false;
  if (a.size() < kWord || a.size() > 2 * kWord) return a == b;
  std::uint32_t a_first = 0;
  std::uint32_t a_last = 0;
  std::uint32_t b_first = 0;
  std::uint32_t b_last = 0;
  std::memcpy(&a_first, a.data(), kWord);
  std::memcpy(&a_last, a.data() + a.size() - kWord, kWord);
  std::memcpy(&b_first, b.data(), kWord);
  std::memcpy(&b_last, b.data() + b.size() - kWord, kWord);
  return a_first == b_first && a_last == b_last;
}

// Reads on until a line with the group's key, whose name goes into `name`;
// every line read is noted.
//
// The lines that lie whole in SAT.DAT's buffer are read together, as many as
// are there: the reading past the key's line that this may bring is never
// seen, as a file not watched is closed at the end of the group and a
// watched one answers from the memo what its lines say. Only a line that
// does not lie whole takes the end test and the line-read statement.
bool read_on_for_key(Program& program, runtime::StringValue& name) {
  const std::string_view catalog_key = program.state().catalog_key.bytes();
  textfiles::ChannelTable& channels = program.channels();
  NameFileMemo& memo = program.name_file_memo();
  std::array<std::string_view, kLinesAtOnce> seen;
  runtime::StringValue line_read;
  for (;;) {
    program.at(Step::name_file_end_test);
    std::span<const std::string_view> lines = seen;
    if (const std::size_t count = channels.see_lines_in_buffer(kNameChannel, seen); count > 0) {
      channels.take_seen_lines(kNameChannel);
      lines = lines.first(count);
    } else {
      if (channels.at_end(kNameChannel)) {
        memo.complete = true;
        return false;
      }
      program.at(Step::read_name_file_line);
      channels.select_input_channel(kNameChannel);
      channels.read_line(line_read);
      seen[0] = line_read.bytes();
      lines = lines.first(1);
    }
    program.at(Step::take_name);
    // Without a watch the memo is forgotten at the end of the group.
    if (memo.watch) memo.add_lines(lines);
    for (const std::string_view line : lines) {
      if (same_key(elements::name_file_key_of(line), catalog_key)) {
        name.replace_with(elements::name_file_name_of(line));
        return true;
      }
    }
  }
}

// The name built from the international designator ("98067A  " names "1998 067A  ").
void set_fallback_name(Program& program, runtime::StringValue& name) {
  program.at(Step::build_fallback_name);
  char built[elements::kFallbackNameLength];
  const std::size_t length =
      elements::build_fallback_name(program.state().element_line_1.bytes(), built);
  name.replace_with(std::string_view(built, length));
}

}  // namespace

void look_up_satellite_name(Program& program) {
  ProgramState& state = program.state();
  NameFileMemo& memo = program.name_file_memo();
  if (!memo.trusted()) open_name_file(program);
  bool found = memo.find(state.catalog_key.bytes(), state.name_line);
  if (!found && !memo.complete) found = read_on_for_key(program, state.name_line);
  // Without a trustworthy memo the next group must read from the top again.
  if (!memo.trusted()) close_name_file(program);
  if (!found) set_fallback_name(program, state.name_line);
  ++state.satellites_processed;
}

void finish_name_lookups(Program& program) {
  if (program.channels().is_open(kNameChannel)) close_name_file(program);
  program.name_file_memo().clear();
  program.rereading_cost() = 0;
}

}  // namespace keplout::dialogue
