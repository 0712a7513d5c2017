// The filter's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter.h"

namespace keplout::filter {
namespace {

std::optional<FilterOptions> parsed(std::vector<std::string> words, std::string& problem) {
  std::vector<char*> arguments;
  for (auto& word : words)
    arguments.push_back(word.data());
  return parse_filter_options(arguments, problem);
}

TEST(FilterOptions, ShortLongAttachedAndGroupedForms) {
  const struct {
    std::vector<std::string> words;
    std::string output;
    std::optional<std::string> names;
    formats::OutputFormat format;
    bool crlf, check, unique, verbose;
    std::vector<std::string> inputs;
  } cases[] = {
      {{"a.txt"}, "-", {}, formats::OutputFormat::three_line, true, false, false, false, {"a.txt"}},
      {{"-o", "e.tle", "-n", "s.dat", "-f", "csv", "a", "-", "b"},
       "e.tle",
       "s.dat",
       formats::OutputFormat::csv,
       false,
       false,
       false,
       false,
       {"a", "-", "b"}},
      {{"--output=e", "--names", "s", "--format=json", "--crlf", "a"},
       "e",
       "s",
       formats::OutputFormat::json,
       true,
       false,
       false,
       false,
       {"a"}},
      {{"-cuv", "-oe", "-f2le", "--lf", "a"},
       "e",
       {},
       formats::OutputFormat::two_line,
       false,
       true,
       true,
       true,
       {"a"}},
      {{"--check", "--unique", "--verbose", "-fxml", "a"},
       "-",
       {},
       formats::OutputFormat::xml,
       false,
       true,
       true,
       true,
       {"a"}},
      {{"-cf", "3le", "--", "-o", "--lf"},
       "-",
       {},
       formats::OutputFormat::three_line,
       true,
       true,
       false,
       false,
       {"-o", "--lf"}},
      {{"-o", "-", "--output", "x", "a"},
       "x",
       {},
       formats::OutputFormat::three_line,
       true,
       false,
       false,
       false,
       {"a"}},
  };
  for (const auto& c : cases) {
    std::string problem;
    const std::optional<FilterOptions> options = parsed(c.words, problem);
    ASSERT_TRUE(options) << c.words[0] << ": " << problem;
    EXPECT_EQ(options->output, c.output) << c.words[0];
    EXPECT_EQ(options->names, c.names) << c.words[0];
    EXPECT_EQ(options->format, c.format) << c.words[0];
    EXPECT_EQ(options->line_ends_crlf(), c.crlf) << c.words[0];
    EXPECT_EQ(options->check, c.check) << c.words[0];
    EXPECT_EQ(options->unique, c.unique) << c.words[0];
    EXPECT_EQ(options->verbose, c.verbose) << c.words[0];
    EXPECT_EQ(options->inputs, c.inputs) << c.words[0];
  }
}

TEST(FilterOptions, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> words;
    std::string problem;
  } cases[] = {
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"-cx", "a"}, "unknown option -x"},
      {{"-f", "tle", "a"}, "unknown format 'tle' for -f (3le, 2le, csv, json, xml or kvn)"},
      {{"--format=TLE", "a"}, "unknown format 'TLE' for --format (3le, 2le, csv, json, xml or kvn)"},
      {{"a", "-o"}, "option -o needs a value"},
      {{"a", "--names"}, "option --names needs a value"},
      {{"--lf=1", "a"}, "option --lf takes no value"},
      {{"-c"}, "no input file (name - for standard input)"},
      {{}, "no input file (name - for standard input)"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(parsed(c.words, problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(FilterOptions, HelpAndVersionNeedNoInput) {
  std::string problem;
  EXPECT_TRUE(parsed({"-c", "--help"}, problem)->help);
  EXPECT_TRUE(parsed({"-h"}, problem)->help);
  EXPECT_TRUE(parsed({"a", "--version"}, problem)->version);
}

TEST(SourceDateEpoch, IsAWholeNumberOfSecondsFrom1970ToTheEndOf9999) {
  const struct {
    std::string text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"0", 0},
      {"1700000000", 1700000000},
      {"0042", 42},
      {"253402300799", 253402300799},
      {"253402300800", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+5", std::nullopt},
      {"12.5", std::nullopt},
      {"1e9", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_source_date_epoch(c.text), c.seconds) << "'" << c.text << "'";
}

}  // namespace
}  // namespace keplout::filter
