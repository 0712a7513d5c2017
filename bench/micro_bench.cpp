// Micro-benchmarks of the three inner loops of a conversion: the line reader
// of the file channels, the screen's put_char and scrolling, and the name
// lookup. They run in a fresh temporary directory holding the files they
// read; the console runs against a host that does nothing, so only the
// model's own work is measured.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "dialogue/dialogue.h"
#include "dialogue/name_file_memo.h"
#include "host/files.h"
#include "textfiles/textfiles.h"

namespace keplout {
namespace {

// --- hosts that do nothing

class QuietConsoleHost final : public console::ConsoleHost {
 public:
  console::Geometry geometry() override { return {}; }
  bool output_is_console() override { return true; }
  bool input_is_console() override { return true; }
  void write_standard_output(std::string_view) override {}
  std::optional<std::uint8_t> read_standard_input() override { return std::nullopt; }
  std::optional<console::PcKey> poll_key() override { return std::nullopt; }
  console::PcKey wait_key() override { return {'n', 0x31}; }
  void discard_type_ahead() override {}
  void beep() override {}
  void screen_changed() override {}
  void present() override {}
};

class QuietStatements final : public textfiles::ConsoleStatements {
 public:
  runtime::StringValue read_line(const runtime::StringValue&, int) override { return {}; }
  void write_line(const runtime::StringValue&) override {}
  std::uint8_t read_keyboard_byte() override { return 0; }
  void write_report_text(std::string_view) override {}
};

// --- the files the benchmarks read

const std::string kElementLine1 =
    "1 25544U 98067A   24049.97163484  .00016717  00000-0  10270-3 0  9005";
const std::string kElementLine2 =
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

/// The directory a benchmark's files live in, created below the run's workspace.
std::filesystem::path directory_for(const std::string& name) {
  const auto path = std::filesystem::current_path() / name;
  std::filesystem::create_directories(path);
  return path;
}

void write_lines(const std::filesystem::path& path, int count,
                 const std::function<std::string(int)>& line_of) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i)
    out << line_of(i) << "\r\n";
}

std::string catalog_text(int number) {
  const std::string digits = std::to_string(number);
  return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

/// Changes to `directory` for one benchmark and back afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// --- the line reader

void read_whole_file(textfiles::ChannelTable& channels, const runtime::StringValue& name) {
  runtime::StringValue line;
  channels.open_channel(name, 1, -1, 1);
  while (!channels.at_end(1)) {
    channels.select_input_channel(1);
    channels.read_line(line);
    benchmark::DoNotOptimize(line);
  }
  channels.close_channel({1});
}

void BM_read_line(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const auto directory = directory_for("read_line_" + std::to_string(lines));
  write_lines(directory / "BULL.TXT", lines,
              [](int i) { return i % 2 ? kElementLine2 : kElementLine1; });
  InDirectory here(directory);
  auto files = host::make_posix_file_system();
  QuietStatements statements;
  textfiles::ChannelTable channels(*files, statements);
  for (auto _ : state)
    read_whole_file(channels, "BULL.TXT");
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size("BULL.TXT"));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_read_line)->Arg(200000)->Unit(benchmark::kMillisecond);

// --- put_char and scrolling on an 80 x 25 screen

struct QuietConsole {
  QuietConsoleHost host;
  std::unique_ptr<host::FileSystem> files = host::make_posix_file_system();
  console::Console console{host, *files};
  QuietConsole() { console.start(); }
};

void BM_put_char(benchmark::State& state) {
  QuietConsole screen;
  std::uint8_t byte = 0x20;
  for (auto _ : state) {
    screen.console.put_char(byte);
    byte = byte == 0x7E ? 0x20 : static_cast<std::uint8_t>(byte + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_put_char);

// Element lines shorter than a row, then full 80-column rows (the deferred
// wrap); after the first screenful every line scrolls the text area.
void BM_write_line_scrolling(benchmark::State& state) {
  QuietConsole screen;
  const runtime::StringValue line =
      state.range(0) == 80 ? runtime::StringValue(std::string(80, 'X')) : runtime::StringValue(kElementLine1);
  for (auto _ : state)
    screen.console.write_line(line);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * line.length());
}
BENCHMARK(BM_write_line_scrolling)->Arg(69)->Arg(80);

// --- the name lookup

// A SAT.DAT of `lines` lines in a directory of its own, and the element line
// 1 of a group whose key is on its last line (match) or on none.
struct NameFileCase {
  std::filesystem::path directory;
  std::string element_line_1;
};

NameFileCase name_file_case(int lines, bool match) {
  NameFileCase made{directory_for("lookup_" + std::to_string(lines)), {}};
  write_lines(made.directory / "SAT.DAT", lines,
              [](int i) { return catalog_text(10000 + i) + "U SATELLITE " + std::to_string(i); });
  const std::string key = match ? catalog_text(10000 + lines - 1) : "99999";
  made.element_line_1 = "1 " + key + kElementLine1.substr(7);
  return made;
}

void prepare_group(dialogue::Program& program, const std::string& element_line_1) {
  dialogue::ProgramState& program_state = program.state();
  runtime::assign(program_state.element_line_1, std::string_view(element_line_1));
  assign(program_state.catalog_key, runtime::middle_of(program_state.element_line_1, 3, 6));
}

// Every lookup after the first of a conversion: the same group again.
void BM_look_up_satellite_name(benchmark::State& state) {
  const NameFileCase name_file = name_file_case(static_cast<int>(state.range(0)), state.range(1));
  InDirectory here(name_file.directory);
  QuietConsoleHost console_host;
  auto files = host::make_posix_file_system();
  dialogue::Program program(console_host, *files);
  prepare_group(program, name_file.element_line_1);
  for (auto _ : state) {
    dialogue::look_up_satellite_name(program);
    benchmark::DoNotOptimize(program.state().name_line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_look_up_satellite_name)
    ->ArgsProduct({{1000, 100000}, {1, 0}})
    ->ArgNames({"lines", "match"})
    ->Unit(benchmark::kMicrosecond);

// The first lookup of a conversion, which has nothing learned yet: a fresh
// program per lookup, made and dropped outside the timing.
void BM_first_look_up_satellite_name(benchmark::State& state) {
  const NameFileCase name_file = name_file_case(static_cast<int>(state.range(0)), state.range(1));
  InDirectory here(name_file.directory);
  QuietConsoleHost console_host;
  auto files = host::make_posix_file_system();
  for (auto _ : state) {
    state.PauseTiming();
    auto program = std::make_unique<dialogue::Program>(console_host, *files);
    prepare_group(*program, name_file.element_line_1);
    state.ResumeTiming();
    dialogue::look_up_satellite_name(*program);
    state.PauseTiming();
    program.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_first_look_up_satellite_name)
    ->ArgsProduct({{1000, 100000}, {1, 0}})
    ->ArgNames({"lines", "match"})
    ->Unit(benchmark::kMicrosecond);

// The memo of a whole SAT.DAT of the given number of lines, in random order,
// as a conversion notes it: every line once, then every key asked in catalog
// order, as a sorted bulletin asks them. Filled and asked apart, so that the
// memory latency of either shows on its own.
// Catalog numbers past 99999 in five characters: a letter and four digits
// (Alpha-5), then two letters and three digits.
std::string five_character_catalog(int number) {
  static constexpr std::string_view kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
  if (number < 100000) return catalog_text(number);
  if (number < 340000)
    return kLetters[static_cast<std::size_t>(number / 10000 - 10)] +
           catalog_text(number % 10000).substr(1);
  const int rest = number - 340000;
  return std::string{kLetters[static_cast<std::size_t>(rest / 24000 % 24)],
                     kLetters[static_cast<std::size_t>(rest / 1000 % 24)]} +
         catalog_text(rest % 1000).substr(2);
}

// In catalog order; the memo is filled in a shuffled order.
std::vector<std::pair<std::string, std::string>> name_file_lines(int lines) {
  std::vector<std::pair<std::string, std::string>> made;
  made.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i)
    made.emplace_back(five_character_catalog(1 + i) + "U", "SAT " + std::to_string(i));
  return made;
}

std::vector<std::pair<std::string, std::string>> shuffled(
    std::vector<std::pair<std::string, std::string>> lines) {
  std::shuffle(lines.begin(), lines.end(), std::mt19937(1957));
  return lines;
}

void BM_name_file_memo_fill(benchmark::State& state) {
  const auto lines = shuffled(name_file_lines(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    dialogue::NameFileMemo memo;
    memo.reserve_for(lines.size() * 20);
    for (const auto& [key, name] : lines)
      memo.add(key, name);
    runtime::StringValue found;
    benchmark::DoNotOptimize(memo.find(lines.front().first, found));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_name_file_memo_fill)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_name_file_memo_find_in_order(benchmark::State& state) {
  const auto lines = name_file_lines(static_cast<int>(state.range(0)));
  dialogue::NameFileMemo memo;
  memo.reserve_for(lines.size() * 20);
  for (const auto& [key, name] : shuffled(lines))
    memo.add(key, name);
  runtime::StringValue found;
  for (auto _ : state) {
    for (const auto& line : lines) {
      if (!memo.find(line.first, found)) state.SkipWithError("a noted key was not found");
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_name_file_memo_find_in_order)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keplout

// The benchmarks' files live in a temporary workspace that goes at the end.
// A fatal error inside a benchmark ends the run with its number.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "kpl-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path workspace = pattern;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(workspace);
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const keplout::runtime::ProgramEnd& ending) {
    std::fprintf(stderr, "keplout_micro_bench: the program ended with error %u\n",
                 static_cast<unsigned>(ending.code));
    status = 1;
  }
  benchmark::Shutdown();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(workspace);
  return status;
}
