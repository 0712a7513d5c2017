// The converter in-process: the program with a model console whose standard
// streams are byte strings, against real files in a fresh directory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/console_test_host.h"
#include "dialogue/dialogue.h"
#include "host/files.h"
#include "host/memory_file_system.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

// Each text gets its own CR LF, the last one included, so an empty list gives no bytes at all
// while {""} gives one blank line of two bytes.
std::string crlf_lines(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const auto& text : texts)
    bytes += text + "\r\n";
  return bytes;
}

// The smallest unit the converter reads as one set: four lines, of which only the last two reach
// the element file. The blank and the "spare" line are there to be consumed, and neither is
// expected in the output.
std::string group(const std::string& line1, const std::string& line2) {
  return crlf_lines({"", "spare", line1, line2});
}

// A host whose redirected streams hold the answers and take the screen text,
// and that runs a hook after each line the console writes.
class ScriptedHost : public TestConsoleHost {
 public:
  // Both console flags must be off before the program runs, so that it takes its answers from the
  // string and leaves its text in standard_output. A line feed ends each answer, except the final
  // key of the "Another?" question.
  explicit ScriptedHost(std::string answers) {
    input_console = false;
    output_console = false;
    standard_input = std::move(answers);
  }
  // The default is an empty lambda and not an empty std::function, because screen_changed() calls
  // the hook unconditionally and calling an empty std::function throws.
  std::function<void()> on_output = [] {};
  void screen_changed() override { on_output(); }
};

// What one run leaves behind: the exit status, the screen text from the output file prompt on, and
// the bytes of ELEM.TXT.
struct Outcome {
  int exit_status;
  std::string output;
  std::string elements;
};

// Converts BULL.TXT into ELEM.TXT; `change` runs once, while the first set is
// echoed (after its lookup, before the next one).
Outcome convert(const std::string& bulletin, const std::string& sat_dat, bool keep_name_file = true,
                const std::function<void()>& change = {}) {
  write_file("BULL.TXT", bulletin);
  // An empty sat_dat writes nothing, so whatever SAT.DAT the caller has put in the directory, or
  // its absence, stands.
  if (!sat_dat.empty()) write_file("SAT.DAT", sat_dat);
  ScriptedHost host("BULL.TXT\nELEM.TXT\nn");
  auto files = host::make_posix_file_system();
  dialogue::Program program(host, *files);
  program.keep_name_file(keep_name_file);
  // Kept from the first group, so that the memo's answers are what is compared.
  program.set_rereading_budget(0);
  // The screen can change several times while the count stands at 1, so this flag limits `change`
  // to a single run. It is set before the call.
  bool changed = false;
  host.on_output = [&] {
    if (change && !changed && program.state().satellites_processed == 1) {
      changed = true;
      change();
    }
  };
  const int status = program.run();
  // The text before this prompt holds the title and the directory listing, which would differ
  // between two temporary directories. A run that never reaches the prompt gives npos here, and
  // substr() then throws.
  const auto conversion = host.standard_output.find("Name of output file");
  return {status, host.standard_output.substr(conversion), read_file("ELEM.TXT")};
}

// The element file starts with the first set's name, so the text before the first CR LF is that
// name. Without a CR LF the whole content comes back.
std::string first_name(const Outcome& outcome) {
  return outcome.elements.substr(0, outcome.elements.find("\r\n"));
}

TEST(NameLookup, TakesTheNameOfTheFirstMatchingLineOrBuildsOne) {
  struct Case {
    const char* what;
    std::string sat_dat;
    std::string line1;
    std::string name;
  };
  const Case cases[] = {
      {"match", crlf_lines({"25544U ISS"}), kIssLine1, "ISS"},
      {"first of two", crlf_lines({"25544U FIRST", "25544U SECOND"}), kIssLine1, "FIRST"},
      {"any separator", crlf_lines({"25544UXNAME  "}), kIssLine1, "NAME  "},
      {"key of seven characters", crlf_lines({"25544U "}), kIssLine1, ""},
      {"key without separator", crlf_lines({"25544U"}), kIssLine1, ""},
      {"case of the class letter", crlf_lines({"25544u ISS"}), kIssLine1, "1998 067A  "},
      {"no match, 20th century", crlf_lines({"99999U X"}), kIssLine1, "1998 067A  "},
      {"no match, 21st century", crlf_lines({"99999U X"}), kNo44Line1, "2001 043C  "},
      {"line feeds only", "25544U A\n26931U B\n", kIssLine1, "A\n26931U B\n"},
      {"only the first LF entry", "99999U A\n25544U B\n", kIssLine1, "1998 067A  "},
      {"short line 1", crlf_lines({"99999U X"}), "1 25544U", "19 "},
      {"line 1 of 11", crlf_lines({"99999U X"}), "1 25544U 98", "1998 98"},
      {"line 1 of 14", crlf_lines({"99999U X"}), "1 25544U 05123", "2005 05123"},
      {"year 57", crlf_lines({"99999U X"}), "1 00001U 57001A  ", "1957 001A  "},
      {"year 56", crlf_lines({"99999U X"}), "1 00001U 56001A  ", "2056 001A  "},
      {"year not digits", crlf_lines({"99999U X"}), "1 00001U 9A001A  ", "199A 001A  "},
      {"short key", crlf_lines({"255", "25544U ISS"}), "1 255", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Outcome outcome = convert(group(c.line1, kIssLine2), c.sat_dat);
    EXPECT_EQ(0, outcome.exit_status) << outcome.output;
    // The whole file is compared, so trailing spaces in a name count, and an empty name must still
    // leave its own blank line.
    EXPECT_EQ(crlf_lines({c.name, c.line1, kIssLine2}), outcome.elements);
  }
}

TEST(NameLookup, EmptyNameFileGivesEveryGroupItsFallbackName) {
  TempDir dir;
  // Written here by hand, because convert() takes an empty string to mean that it should not write
  // SAT.DAT.
  write_file("SAT.DAT", "");
  const Outcome outcome = convert(group(kIssLine1, kIssLine2) + group(kNo44Line1, kNo44Line2), "");
  EXPECT_EQ(0, outcome.exit_status);
  EXPECT_EQ(
      crlf_lines({"1998 067A  ", kIssLine1, kIssLine2, "2001 043C  ", kNo44Line1, kNo44Line2}),
      outcome.elements);
  EXPECT_NE(std::string::npos, outcome.output.find("Number of Satellites processed:  2 \r\n"));
}

// The lookup keeps what it read of SAT.DAT; these cases change the file while
// a conversion runs and compare with a program that reads it every time.
TEST(NameLookup, SeesEveryChangeOfTheNameFileAsAFreshReadingWould) {
  // The change comes after the first lookup, so groups two and three are the ones it can affect.
  // The third repeats the first group's key, which would expose a kept name that should have been
  // replaced.
  const std::string bulletin =
      group(kIssLine1, kIssLine2) + group(kNo44Line1, kNo44Line2) + group(kIssLine1, kIssLine2);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // Three ways for the content to change: the same path written anew, the file growing at its end,
  // and another file renamed over it.
  const Case cases[] = {
      {"rewritten",
       [] {
         write_file("SAT.DAT", crlf_lines({"25544U NEW ISS", "26931U NEW NO"}));
       }},
      {"appended",
       [] { std::ofstream("SAT.DAT", std::ios::app | std::ios::binary) << "26931U ADDED\r\n"; }},
      {"replaced",
       [] {
         write_file("OTHER", crlf_lines({"26931U OTHER"}));
         fs::rename("OTHER", "SAT.DAT");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Outcome> outcomes;
    for (bool keep : {true, false}) {
      // A new directory for each run, so that both start from the same SAT.DAT and not from the
      // one the previous run changed.
      TempDir dir;
      outcomes.push_back(convert(bulletin, crlf_lines({"25544U ISS"}), keep, c.change));
    }
    // The loop runs with keeping on first, so outcomes[0] used the memo and outcomes[1] is the
    // reference that read the file every time.
    EXPECT_EQ(outcomes[1].elements, outcomes[0].elements);
    EXPECT_EQ(outcomes[1].output, outcomes[0].output);
    // The first group is looked up before the change, so it must still carry the old name. This
    // also shows that the hook did not run too early.
    EXPECT_EQ("ISS", first_name(outcomes[0]));
  }
}

// The file is removed while the first set is echoed, so that set is complete in ELEM.TXT and the
// second group's lookup ends the run with error 53, even though the memo was in use.
TEST(NameLookup, ANameFileThatDisappearsFailsAtTheNextGroup) {
  TempDir dir;
  const Outcome outcome = convert(group(kIssLine1, kIssLine2) + group(kNo44Line1, kNo44Line2),
                                  crlf_lines({"25544U ISS"}), true, [] { fs::remove("SAT.DAT"); });
  EXPECT_EQ(53, outcome.exit_status);
  EXPECT_EQ(crlf_lines({"ISS", kIssLine1, kIssLine2}), outcome.elements);
}

// Whether SAT.DAT was watched at each group's echo, for a bulletin of
// `groups` sets and a rereading budget.
std::vector<bool> watched_groups(int groups, const std::string& sat_dat, std::uint64_t budget) {
  std::string bulletin;
  for (int i = 0; i < groups; ++i)
    bulletin += group(kIssLine1, kIssLine2);
  write_file("BULL.TXT", bulletin);
  write_file("SAT.DAT", sat_dat);
  ScriptedHost host("BULL.TXT\nELEM.TXT\nn");
  auto files = host::make_posix_file_system();
  dialogue::Program program(host, *files);
  program.set_rereading_budget(budget);
  std::vector<bool> watched;
  host.on_output = [&] {
    const auto count = static_cast<std::size_t>(program.state().satellites_processed);
    // The hook runs more often than once per set, so an entry is added only when the count has
    // passed the number of entries. Entry i therefore holds the state at the first output after
    // set i + 1 was counted.
    if (count > watched.size()) watched.push_back(program.name_file_memo().watch != nullptr);
  };
  EXPECT_EQ(0, program.run());
  // One entry per group is what lets the caller read front() as the first group and back() as the
  // last.
  EXPECT_EQ(static_cast<std::size_t>(groups), watched.size());
  return watched;
}

TEST(NameLookup, WatchesTheNameFileOnceReadingItForEveryGroupWouldCostTheBudget) {
  const std::string small = crlf_lines({"99999U X", "25544U ISS"});
  std::string large;
  // Each added line has 10 bytes, so the loop stops at 6554 lines or 65540 bytes. The 22 bytes of
  // `small` follow, which puts the matching line at the very end.
  while (large.size() < 64 * 1024)
    large += crlf_lines({"99999U X"});
  large += small;
  struct Case {
    const char* what;
    int groups;
    const std::string& sat_dat;
    std::uint64_t budget;
    bool first_watched;
    bool last_watched;
  };
  // With the default budget 17 groups do not use it up and 400 do, so watching begins somewhere
  // within the long bulletin. A budget equal to the file's size is spent by a single reading, and
  // a budget of 0 is spent from the start, so both are watched at the first group.
  const Case cases[] = {
      {"short bulletin, small file", 17, small, dialogue::kDefaultRereadingBudget, false, false},
      {"long bulletin, small file", 400, small, dialogue::kDefaultRereadingBudget, false, true},
      {"a file as large as the budget", 3, large, large.size(), true, true},
      {"no budget", 3, small, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<bool> watched = watched_groups(c.groups, c.sat_dat, c.budget);
    // front() and back() are undefined on an empty vector, so the test has to stop here if no
    // group was seen.
    ASSERT_FALSE(watched.empty());
    EXPECT_EQ(c.first_watched, watched.front());
    EXPECT_EQ(c.last_watched, watched.back());
    // Once watched, the file stays watched while it is unchanged.
    EXPECT_TRUE(std::is_sorted(watched.begin(), watched.end()));
  }
}

// A host that notes the program's edges beside the console's own calls.
class EdgeHost : public TestConsoleHost {
 public:
  // The calls in the order they arrive. start, end and pause_briefly are only noted, while
  // geometry and discard_type_ahead also go on to the base class, whose behaviour the console
  // still needs.
  std::vector<std::string> calls;
  void start() override { calls.push_back("start"); }
  void end() override { calls.push_back("end"); }
  void pause_briefly() override { calls.push_back("pause"); }
  console::Geometry geometry() override {
    calls.push_back("geometry");
    return TestConsoleHost::geometry();
  }
  void discard_type_ahead() override {
    calls.push_back("discard");
    TestConsoleHost::discard_type_ahead();
  }
};

TEST(Program, TheHostStartsBeforeTheConsoleAndEndsAfterItsAcknowledgement) {
  TempDir dir;
  EdgeHost host;
  host.type("MISSING.TXT\rOUT.TXT\r");
  // Runs when the console waits for a key. The two typed names are used up first, and only then is
  // one more key supplied, to answer the error report.
  host.on_wait = [&] {
    if (host.keys.empty()) host.type("x");  // the key that acknowledges the report
  };
  auto files = host::make_posix_file_system();
  dialogue::Program program(host, *files);
  EXPECT_EQ(53, program.run());
  // The pause and the discard belong to the error report and must fall before "end": the host may
  // not be closed until the report has been acknowledged.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"start", "geometry", "pause", "discard", "end"}));
}

// A line ending in ". . ." is a header, echoed and passed over; with the mark
// anywhere else it is a group's first line. Each bulletin below is the line
// and one group's other three lines: as a header it leaves the group one line
// short (error 62), as a first line it completes the group.
TEST(Conversion, AHeaderIsALineEndingInTheMark) {
  struct Case {
    const char* line;
    bool header;
  };
  const Case cases[] = {
      {"HR AMSAT ORBITAL ELEMENTS . . .", true},
      {". . .", true},
      {"X. . .", true},
      {"ISS . . . ZARYA", false},
      {". . . HR AMSAT", false},
      {"HR AMSAT . . . ", false},
      {"HR AMSAT . .", false},
      {"HR AMSAT ...", false},
      {". . ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host::MemoryFileSystem files;
    files.put_file("BULL.TXT", crlf_lines({c.line, "", kIssLine1, kIssLine2}));
    files.put_file("SAT.DAT", crlf_lines({"25544U ISS"}));
    ScriptedHost host("BULL.TXT\nELEM.TXT\nn");
    dialogue::Program program(host, files);
    EXPECT_EQ(c.header ? 62 : 0, program.run());
    // In the header case the group breaks off before its set is written, so the output file exists
    // but is empty.
    EXPECT_EQ(c.header ? "" : crlf_lines({"ISS", kIssLine1, kIssLine2}), files.file("ELEM.TXT"));
    // A header is echoed as it stands, while a group's first line never reaches the screen. The
    // echo therefore tells the two apart independently of the exit status.
    EXPECT_EQ(c.header,
              host.standard_output.find(std::string(c.line) + "\r\n") != std::string::npos);
  }
}

TEST(Program, StartUpFailureOnAnOldSystemShowsItsMessageOnly) {
  TempDir dir;
  ScriptedHost host("BULL.TXT\n");
  auto files = host::make_posix_file_system();
  // The third argument is the system version, here below the 2.10 that the message asks for.
  dialogue::Program program(host, *files, 200);
  EXPECT_EQ(1, program.run());
  // The whole output is compared, which proves that no title, prompt or report location follows
  // the message.
  EXPECT_EQ("\r\nRequires DOS 2.10 or later\r\n", host.standard_output);
}

TEST(Program, ReportLocationNamesTheConverterStep) {
  TempDir dir;
  write_file("BULL.TXT", group(kIssLine1, kIssLine2));
  std::vector<std::string> reports;
  // The first answers name a bulletin that does not exist. The second name the one written above,
  // so that run gets as far as the lookup and fails for want of SAT.DAT.
  for (const char* answers : {"NONE.TXT\nE.TXT\n", "BULL.TXT\nE.TXT\n"}) {
    ScriptedHost host(answers);
    auto files = host::make_posix_file_system();
    dialogue::Program program(host, *files);
    program.run();
    // The output ends in CR LF, so the search starts three bytes before its end to pass over that
    // pair and find the previous one. For "a\r\nb\r\n" it starts at 3, finds 1 and keeps
    // "\r\nb\r\n", the last line.
    reports.push_back(host.standard_output.substr(
        host.standard_output.rfind("\r\n", host.standard_output.size() - 3)));
  }
  // A missing bulletin fails at its open, a missing SAT.DAT at the lookup's.
  const runtime::CallLocation open_bulletin = dialogue::location_of(dialogue::Step::open_bulletin);
  // Needs no dialogue:: in front, because the argument's type lets the compiler find the function
  // in that namespace.
  const runtime::CallLocation open_name_file = location_of(dialogue::Step::open_name_file);
  char expected[2][64];
  std::snprintf(expected[0], sizeof expected[0], "%04X:%04X", open_bulletin.segment,
                open_bulletin.offset);
  std::snprintf(expected[1], sizeof expected[1], "%04X:%04X", open_name_file.segment,
                open_name_file.offset);
  EXPECT_NE(std::string::npos, reports[0].find(expected[0])) << reports[0];
  EXPECT_NE(std::string::npos, reports[1].find(expected[1])) << reports[1];
  // If both steps shared one location, the two searches above would pass without telling the steps
  // apart.
  EXPECT_NE(dialogue::location_of(dialogue::Step::open_bulletin).offset,
            location_of(dialogue::Step::open_name_file).offset);
}

}  // namespace
}  // namespace keplout::testing
