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
#include "converter/converter.h"
#include "converter/group_rules.h"

namespace keplout {

namespace {

constexpr int kNameChannel = 3;
constexpr int kInput = 1;
const StringValue kNameFile = "SAT.DAT";
void close_name_file(Program& program) {
  program.at(Step::close_name_file);
  program.channels().close_channel({kNameChannel});
  program.name_file_memo().clear();
}

// Opens SAT.DAT from the top, forgetting what an earlier reading learned.
void open_name_file(Program& program) {
  if (program.channels().is_open(kNameChannel)) close_name_file(program);
  program.at(Step::open_name_file);
  program.channels().open_channel(kNameFile, kNameChannel, -1, kInput);
  if (program.keeps_name_file()) {
    NameFileMemo& memo = program.name_file_memo();
    memo.watch = program.files().watch(program.channels().handle_of(kNameChannel));
    if (memo.watch) memo.reserve_for(program.channels().size_of(kNameChannel));
  }
}

// Reads on until a line with the group's key, whose name goes into `name`;
// every line read is noted.
bool read_on_for_key(Program& program, StringValue& name) {
  const std::string_view catalog_key = program.state().catalog_key.bytes();
  ChannelTable& channels = program.channels();
  NameFileMemo& memo = program.name_file_memo();
  StringValue name_file_line;
  for (;;) {
    program.at(Step::name_file_end_test);
    if (channels.at_end(kNameChannel)) {
      memo.complete = true;
      return false;
    }
    program.at(Step::read_name_file_line);
    channels.select_input_channel(kNameChannel);
    channels.read_line(name_file_line);
    const std::string_view name_file_key = name_file_key_of(name_file_line.bytes());
    program.at(Step::take_name);
    const std::string_view line_name = name_file_name_of(name_file_line.bytes());
    memo.add(name_file_key, line_name);
    if (name_file_key == catalog_key) {
      name.replace_with(line_name);
      return true;
    }
  }
}

// The name built from the international designator ("98067A  " names "1998 067A  ").
void set_fallback_name(Program& program, StringValue& name) {
  program.at(Step::build_fallback_name);
  char built[kFallbackNameLength];
  const std::size_t length = build_fallback_name(program.state().element_line_1.bytes(), built);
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
}

}  // namespace keplout
