// The whole program with redirected streams: answers from a file, screen text
// into a file, the element file compared byte for byte.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

// Must stay above the constants built with lines(): globals of one file are initialized in the
// order of their definitions, and lines() reads this one.
const std::string kCrLf = "\r\n";

std::string lines(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const auto& text : texts)
    bytes += text + kCrLf;
  return bytes;
}

// The first two lines are consumed with the set but appear neither on the screen nor in the
// element file.
std::string group(const std::string& line1, const std::string& line2) {
  return lines({"", "BID: ORB18228.N", line1, line2});
}

// Headers stand before the first and before the third set, so they are met both at the start of
// the file and between groups.
const std::string kBulletin = lines({kHeader}) + group(kAo07Line1, kAo07Line2) +
                              group(kIssLine1, kIssLine2) + lines({kHeader}) +
                              group(kNo44Line1, kNo44Line2);
const std::string kSatDat = lines({"07531U NOT THIS ONE", "25544U ISS (ZARYA)", "25544U LATER"});

// The element file the three sets above make with kSatDat: found, and both
// centuries of the fallback name.
const std::string kElements = lines({"1974 089B  ", kAo07Line1, kAo07Line2, "ISS (ZARYA)",
                                     kIssLine1, kIssLine2, "2001 043C  ", kNo44Line1, kNo44Line2});

const std::string kTitle = "Convert NASA BBS files to Orbelliscope format";

// 17 spaces, 45 characters of title and 18 spaces make exactly 80, one full screen row.
std::string title_bar() {
  return std::string(17, ' ') + kTitle + std::string(18, ' ') + kCrLf;
}

// The screen text of a pass up to and including the first prompt's answer.
std::string pass_start(const std::string& input_answer) {
  // The listing depends on the temporary directory, so "<listing>" stands in its place, and the
  // text can only be compared with output that has gone through without_listings().
  return title_bar() + kCrLf + "<listing>" + kCrLf + kCrLf +
         "(Enter 'cd <directory>' to change directories.)" + kCrLf + kCrLf +
         "Name of file to convert: " + input_answer + kCrLf;
}

// No line end follows the question, because it takes a single key and not a line.
std::string pass_end(int count) {
  return kCrLf + "Number of Satellites processed:  " + std::to_string(count) + " " + kCrLf +
         "Another? (y/n) ";
}

// Stops just before the address, which a caller that cares for it checks by pattern.
std::string report(const std::string& message) {
  return kCrLf + message + " in module KEPLOUT  at address ";
}

class Dialogue : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir_.path() / name; }
  RunResult run(const std::string& answers) { return run_keplout(dir_.path(), answers); }

  // The framework builds a new fixture object for each test, so no files pass from one test to the
  // next. Runs within one test do share the directory.
  TempDir dir_;
};

TEST_F(Dialogue, ConvertsABulletinWithHeadersNamesAndFallbackNames) {
  write_file(file("BULL.TXT"), kBulletin);
  write_file(file("SAT.DAT"), kSatDat);
  // The bulletin on disk is BULL.TXT, so the lower-case answer also shows that an existing file is
  // found whatever the case typed.
  const RunResult result = run("bull.txt\nelem.txt\nn\n");
  EXPECT_EQ(0, result.exit_status);
  // A created file takes the typed name in its typed case.
  EXPECT_EQ(kElements, read_file(file("elem.txt")));
  // Headers are echoed but do not go into the element file. Apart from them the echo has the same
  // lines as kElements.
  const std::string echo =
      lines({kHeader, "1974 089B  ", kAo07Line1, kAo07Line2, "ISS (ZARYA)", kIssLine1, kIssLine2,
             kHeader, "2001 043C  ", kNo44Line1, kNo44Line2});
  EXPECT_EQ(
      pass_start("bull.txt") + "Name of output file: elem.txt" + kCrLf + kCrLf + echo + pass_end(3),
      without_listings(result.output));
}

TEST_F(Dialogue, AnswersEndingInCrLfWorkLikeLf) {
  write_file(file("BULL.TXT"), kBulletin);
  write_file(file("SAT.DAT"), kSatDat);
  const RunResult result = run("BULL.TXT\r\nELEM.TXT\r\nn");
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ(kElements, read_file(file("ELEM.TXT")));
}

TEST_F(Dialogue, BulletinsWithoutSetsGiveAnEmptyElementFile) {
  const std::string cases[] = {"", lines({kHeader, ". . .", kHeader})};
  for (const auto& bulletin : cases) {
    write_file(file("BULL.TXT"), bulletin);
    // Content from before the run shows that opening the output empties the file, even when no set
    // is written to it.
    write_file(file("ELEM.TXT"), "old content that must go");
    const RunResult result = run("BULL.TXT\nELEM.TXT\nN");
    EXPECT_EQ(0, result.exit_status);
    EXPECT_EQ("", read_file(file("ELEM.TXT")));
    // The bulletin text must stand directly before the closing lines: three echoed headers in one
    // case and nothing at all in the other.
    EXPECT_NE(std::string::npos, result.output.find(kCrLf + bulletin + pass_end(0)));
    // SAT.DAT is never opened without a group, so its absence is no error.
    EXPECT_FALSE(fs::exists(file("SAT.DAT")));
  }
}

TEST_F(Dialogue, ABulletinEndingInsideAGroupKeepsTheCompleteSets) {
  // A group's first, second or third line as the bulletin's last.
  const std::vector<std::string> cut_groups[] = {{""}, {"", "spare"}, {"", "spare", kAo07Line1}};
  for (const auto& cut_group : cut_groups) {
    SCOPED_TRACE(cut_group.size());
    // A complete set comes first, so there is output to lose when the cut group ends the run.
    write_file(file("BULL.TXT"), group(kIssLine1, kIssLine2) + lines(cut_group));
    write_file(file("SAT.DAT"), kSatDat);
    const RunResult result = run("BULL.TXT\nELEM.TXT\n");
    EXPECT_EQ(62, result.exit_status);
    // The error must not cost the set already written, and nothing of the cut group may follow it.
    EXPECT_EQ(lines({"ISS (ZARYA)", kIssLine1, kIssLine2}), read_file(file("ELEM.TXT")));
    EXPECT_NE(std::string::npos, result.output.find(report("Input past end of file")));
  }
}

TEST_F(Dialogue, FatalErrorsEndWithTheirNumberAndReport) {
  struct Case {
    const char* name;
    std::string answers;
    bool bulletin;
    bool sat_dat;
    int status;
    const char* message;
  };
  // Each status is the number of the runtime error behind the message. In "same file twice" the
  // second answer differs in case and has a path in front, yet it names the bulletin that is
  // already open. "cd " with nothing after it is still a directory command, so it gives 76 and not
  // 53.
  const Case cases[] = {
      {"missing bulletin", "NONE.TXT\nELEM.TXT\n", false, true, 53, "File not found"},
      {"same file twice", "BULL.TXT\n.\\bull.txt\n", true, true, 55, "File already open"},
      {"missing SAT.DAT", "BULL.TXT\nELEM.TXT\n", true, false, 53, "File not found"},
      {"missing directory", "cd nowhere\n", true, true, 76, "Path not found"},
      {"empty directory command", "cd \n", true, true, 76, "Path not found"},
      {"input ends at a prompt", "BULL.TXT\n", true, true, 62, "Input past end of file"},
      {"bad name", "A;B\nELEM.TXT\n", true, true, 64, "Bad file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's directory with a new one for each case, so that a file left by an
    // earlier case cannot turn a missing file into a present one.
    TempDir dir;
    if (c.bulletin) write_file(dir.path() / "BULL.TXT", kBulletin);
    if (c.sat_dat) write_file(dir.path() / "SAT.DAT", kSatDat);
    const RunResult result = run_keplout(dir.path(), c.answers);
    EXPECT_EQ(c.status, result.exit_status);
    const auto at = result.output.find(report(c.message));
    // Has to stop the case here: with npos the offset computed below would wrap around and point
    // into unrelated text.
    ASSERT_NE(std::string::npos, at) << result.output;
    // The location, then the report's closing line end, and nothing after it.
    EXPECT_TRUE(std::regex_match(result.output.substr(at + report(c.message).size()),
                                 std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n")));
    // The bulletin is opened before the output file is created, so a wrong bulletin name leaves no
    // empty ELEM.TXT behind.
    if (std::string(c.name) == "missing bulletin") {
      EXPECT_FALSE(fs::exists(dir.path() / "ELEM.TXT"));
    }
  }
}

TEST_F(Dialogue, EmptyAnswersEndTheProgramWithoutOpeningAnything) {
  // BULL.TXT does not exist: opening it would fail.
  const std::pair<std::string, std::string> cases[] = {
      {"\n", "Name of file to convert: \r\n"},
      {"BULL.TXT\n\n", "Name of file to convert: BULL.TXT\r\nName of output file: \r\n"},
  };
  // In the second case the missing bulletin has been named already, and status 0 shows that it is
  // not opened until the output name is given too.
  for (const auto& [answers, ending] : cases) {
    const RunResult result = run(answers);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_TRUE(result.output.ends_with(ending)) << result.output;
  }
}

TEST_F(Dialogue, DirectoryCommandRedrawsAndLooksUpNamesInTheNewDirectory) {
  fs::create_directory(file("sub"));
  write_file(file("sub") / "BULL.TXT", group(kIssLine1, kIssLine2));
  write_file(file("sub") / "SAT.DAT", lines({"25544U SUBDIR NAME"}));
  write_file(file("SAT.DAT"), kSatDat);
  // The "y" is a single key, so "cd .." follows it without a line end. After that the bulletin is
  // reached by a path while the program itself is back in the parent directory.
  const RunResult result = run("cd sub\nBULL.TXT\nELEM.TXT\nycd ..\nsub\\BULL.TXT\nE2.TXT\nn");
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ(lines({"SUBDIR NAME", kIssLine1, kIssLine2}), read_file(file("sub") / "ELEM.TXT"));
  // The bulletin lies in sub, but the name comes from the parent's SAT.DAT: the lookup follows the
  // current directory and not the bulletin's.
  EXPECT_EQ(lines({"ISS (ZARYA)", kIssLine1, kIssLine2}), read_file(file("E2.TXT")));
  const std::string output = without_listings(result.output);
  // Four screens: the first, after "cd sub", the second pass, after "cd ..".
  std::size_t screens = 0;
  for (auto at = output.find(kTitle); at != std::string::npos; at = output.find(kTitle, at + 1)) {
    ++screens;
  }
  EXPECT_EQ(4u, screens);
  EXPECT_NE(std::string::npos, output.find(pass_start("cd sub") + title_bar()));
  // Searched in the unfiltered output, since the directory's path belongs to the listing that
  // without_listings() takes out.
  EXPECT_NE(std::string::npos, result.output.find(dir_.path().string() + "/sub\r\n"));
}

TEST_F(Dialogue, MixedCaseAndSpacedDirectoryCommandsAreFileNames) {
  // Only a lower-case "cd" with a space right after it is a command. These four are taken as
  // bulletin names, so they fail with 53 (File not found) and not with 76 (Path not found).
  for (const std::string answer : {"Cd sub", "cD sub", " cd sub", "cd"}) {
    const RunResult result = run(answer + "\nELEM.TXT\n");
    EXPECT_EQ(53, result.exit_status) << answer;
  }
}

TEST_F(Dialogue, SecondPassStartsFromAResetState) {
  write_file(file("BULL.TXT"), kBulletin);
  write_file(file("SAT.DAT"), kSatDat);
  // The question takes one key: an answer's line end would be an empty answer
  // at the next prompt.
  const RunResult result = run("BULL.TXT\nE1.TXT\nxqYBULL.TXT\nE2.TXT\nn");
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ(kElements, read_file(file("E1.TXT")));
  // Equal files from both passes show that nothing of the first carries over. The keys x and q are
  // passed over at the question, and a capital Y counts as yes.
  EXPECT_EQ(kElements, read_file(file("E2.TXT")));
  const std::string output = without_listings(result.output);
  // Nothing clears a redirected screen: the next title follows the question,
  // and the fit rule puts the title bar's last spaces on the next row.
  const auto second = output.find(pass_end(3) + std::string(17, ' ') + kTitle + kCrLf);
  ASSERT_NE(std::string::npos, second);
  // The search resumes just past the first match and must find a count of 3 again. A count carried
  // over from the first pass would read 6.
  EXPECT_NE(std::string::npos, output.find(pass_end(3), second + 1));
}

TEST_F(Dialogue, BreakAtAPromptEndsWithBreak) {
  // Byte 3 is Ctrl+C. The letters typed before it are dropped: *Break* stands right after the
  // prompt.
  const RunResult result = run("abc\x03");
  EXPECT_EQ(130, result.exit_status);
  EXPECT_NE(std::string::npos, result.output.find("Name of file to convert: *Break*"));
}

TEST_F(Dialogue, InputEndingAtTheQuestionIsTheNormalEnd) {
  write_file(file("BULL.TXT"), kBulletin);
  write_file(file("SAT.DAT"), kSatDat);
  // The same end of input gives error 62 at a file name prompt. At the question it counts as a
  // normal end, with status 0 and no report.
  const RunResult result = run("BULL.TXT\nELEM.TXT\n");
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ(kElements, read_file(file("ELEM.TXT")));
  EXPECT_TRUE(result.output.ends_with("Another? (y/n) "));
}

TEST_F(Dialogue, CountsPastTheSixteenBitLimit) {
  // Three more than 32,767, the largest signed 16-bit number. A counter of that width would wrap
  // and show -32766.
  const int sets = 32'770;
  const std::string one = group(kIssLine1, kIssLine2);
  std::string bulletin;
  bulletin.reserve(one.size() * sets);
  for (int i = 0; i < sets; ++i)
    bulletin += one;
  write_file(file("BULL.TXT"), bulletin);
  write_file(file("SAT.DAT"), kSatDat);
  const RunResult result = run("BULL.TXT\nELEM.TXT\nn");
  EXPECT_EQ(0, result.exit_status);
  EXPECT_TRUE(result.output.ends_with(pass_end(sets)));
  // Every set has the same three lines, so the size alone shows that none is missing or doubled,
  // without reading the large file back.
  EXPECT_EQ(static_cast<std::uintmax_t>(sets) * lines({"ISS (ZARYA)", kIssLine1, kIssLine2}).size(),
            fs::file_size(file("ELEM.TXT")));
}

}  // namespace
}  // namespace keplout::testing
