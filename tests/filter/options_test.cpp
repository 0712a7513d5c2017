// The filter's command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter/filter.h"

namespace keplout::filter {
namespace {

// The words are taken by value because the parser is given pointers to writable characters, which
// the copies provide. They die on return, so whatever the options keep of an argument has to be
// their own text. No program name stands in front: the first word is already an argument.
std::optional<FilterOptions> parsed(std::vector<std::string> words, std::string& problem) {
  std::vector<char*> arguments;
  for (auto& word : words)
    arguments.push_back(word.data());
  return parse_filter_options(arguments, problem);
}

// Where a row gives an option twice the later one is expected to win: -o - and then --output x
// writes to x. In -cf 3le the last option of the group takes the next word as its value, and after
// -- the words -o and --lf are inputs, so that row still expects CR LF.
TEST(FilterOptions, ShortLongAttachedAndGroupedForms) {
  const struct {
    std::vector<std::string> words;
    std::string output;
    std::optional<std::string> names;
    formats::OutputFormat format;
    // crlf is what line_ends_crlf() makes of --crlf, --lf and the format: without either switch
    // 3le gives true and csv, json and xml false, while --crlf with json gives true and --lf with
    // 2le false.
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
      {{"a", "-fTLE", "--out", "o", "b", "--ch", "--", "-c"},
       "o",
       {},
       formats::OutputFormat::three_line,
       true,
       true,
       false,
       false,
       {"a", "b", "-c"}},
      {{"--form=Json", "a"},
       "-",
       {},
       formats::OutputFormat::json,
       false,
       false,
       false,
       false,
       {"a"}},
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

// A shortened long option is reported by its full name, so --form=x becomes --format, unless it
// fits several, as --ver does. Of a group or a list only the bad part is named: x of -cx, and
// A0000- of 25544,A0000-.
TEST(FilterOptions, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> words;
    std::string problem;
  } cases[] = {
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"-cx", "a"}, "unknown option -x"},
      {{"-f", "tle5", "a"}, "-f: unknown format 'tle5' (3le or tle, 2le, csv, json, xml or kvn)"},
      {{"--form=x", "a"}, "--format: unknown format 'x' (3le or tle, 2le, csv, json, xml or kvn)"},
      {{"--ver", "a"}, "ambiguous option --ver"},
      {{"--catalog", "25544,A0000-", "a"}, "--catalog: 'A0000-' is not a catalog number or range"},
      {{"--catalog=9-1", "a"}, "--catalog: '9-1' is not a catalog number or range"},
      {{"--since", "2024-13-01", "a"},
       "--since: '2024-13-01' is not a date (2024-03-01, 2024-061, 2024-03-01T12:00 or "
       "2024-03-01T12:00:00.123456Z)"},
      {{"--max-age=-1", "a"}, "--max-age: '-1' is not a number of days"},
      {{"--sort", "size", "a"}, "--sort: unknown sort key 'size' (catalog, name or epoch)"},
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

TEST(FilterOptions, SelectionValues) {
  std::string problem;
  const std::optional<FilterOptions> options =
      parsed({"--catalog", "25544,43000-44999", "--catalog=a0000-A9999", "--name", "ISS*",
              "--since", "2024-03-01T12:00:00Z", "--max-age", "1.5", "--sort", "Epoch", "a"},
             problem);
  ASSERT_TRUE(options) << problem;
  const Selection& s = options->selection;
  // The two --catalog options add up: two entries from the first list, then one from the second.
  ASSERT_EQ(s.catalogs.size(), 3u);
  EXPECT_EQ(s.catalogs[0].first, 25544u);
  EXPECT_EQ(s.catalogs[0].last, 25544u);
  EXPECT_EQ(s.catalogs[1].first, 43000u);
  EXPECT_EQ(s.catalogs[1].last, 44999u);
  // A leading letter stands for two digits, A being 10: a0000 is 10 * 10000 + 0 = 100000 and A9999
  // is 109999. The letter's case makes no difference.
  EXPECT_EQ(s.catalogs[2].first, 100000u);
  EXPECT_EQ(s.catalogs[2].last, 109999u);
  EXPECT_EQ(s.name_patterns, std::vector<std::string>{"ISS*"});
  // Times are held in microseconds: noon of 2024-03-01 UTC is 1709294400 seconds, and the 1.5 days
  // below are 1.5 * 86400 = 129600 seconds, each times 1,000,000.
  EXPECT_EQ(s.since, std::int64_t{1709294400} * 1'000'000);
  EXPECT_EQ(s.max_age, std::int64_t{129600} * 1'000'000);
  EXPECT_EQ(options->sort, SortKey::epoch);
}

TEST(FilterOptions, SourceDateEpochIsTheClockAndMustBeWholeSeconds) {
  std::string problem;
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  EXPECT_EQ(parsed({"a"}, problem)->now, 1700000000);
  // A value that is set but empty is refused like the others, not taken as unset. The variable
  // belongs to the whole process, so it is unset after the loop; the last bad value would
  // otherwise make later parses fail.
  for (const char* bad : {"1.5", "", "12abc", " 1"}) {
    ::setenv("SOURCE_DATE_EPOCH", bad, 1);
    EXPECT_FALSE(parsed({"a"}, problem)) << bad;
    EXPECT_EQ(problem, std::string("SOURCE_DATE_EPOCH: '") + bad +
                           "' is not a whole number of seconds from 0 to 253402300799");
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
}

// -c alone is a usage error for want of an input, yet with --help beside it the parse has to give
// options.
TEST(FilterOptions, HelpAndVersionNeedNoInput) {
  std::string problem;
  EXPECT_TRUE(parsed({"-c", "--help"}, problem)->help);
  EXPECT_TRUE(parsed({"-h"}, problem)->help);
  EXPECT_TRUE(parsed({"a", "--version"}, problem)->version);
}

TEST(SourceDateEpoch, IsAWholeNumberOfSecondsFrom1970ToTheEndOf9999) {
  const struct {
    std::string text;
    // Empty for a text that is refused. The characters count as well as the value: -0 and +5 are
    // refused though their values are in range, while 0042 is 42. The twenty nines exceed a 64-bit
    // integer and must be refused, not wrapped into range.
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
