// The filter's command line, parsed by getopt_long: short options grouped,
// long ones abbreviated, values attached or next, arguments permuted, "--"
// ending the options and "-" naming standard input or output. Each option
// is one row of the table: the rows of kOptions around those of the
// selections' table (criteria.h).
#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "filter/clock.h"
#include "filter/criteria.h"
#include "filter/filter.h"
#include "runtime/text_of.h"

namespace keplout::filter {

namespace {

std::string lower_case(std::string_view text) {
  std::string lower(text);
  // std::tolower is defined only for unsigned char values and EOF, so the lambda takes each byte
  // as unsigned char; a plain char above 127 could arrive negative.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// SortKey::none has no name here, so "--sort none" is refused like any other unknown key.
std::optional<SortKey> sort_key_named(std::string_view name) {
  const std::string lower = lower_case(name);
  if (lower == "catalog") return SortKey::catalog;
  if (lower == "name") return SortKey::name;
  if (lower == "epoch") return SortKey::epoch;
  return std::nullopt;
}

// Whether `name` names an input layout; "auto" leaves it to each input's content.
bool layout_named(std::string_view name, std::optional<formats::Layout>& layout) {
  if (lower_case(name) == "auto") {
    layout = std::nullopt;
    return true;
  }
  const formats::Format* format = formats::input_format_named(name);
  if (format == nullptr) return false;
  layout = format->layout;
  return true;
}

/// An option's effect: nothing, or what is wrong with its value.
using Problem = std::optional<std::string>;
using Apply = Problem (*)(FilterOptions&, std::string_view value);

/// One option: its long name, its letter (0 for none), whether it takes a
/// value, and what it does (a selection's row: what its criterion does).
struct OptionRow {
  const char* name;
  char letter;
  bool takes_value;
  Apply apply;
  const Criterion* criterion = nullptr;
};

constexpr OptionRow kOptions[] = {
    {"output", 'o', true,
     [](FilterOptions& o, std::string_view v) -> Problem {
       o.output = std::string(v);
       return {};
     }},
    {"names", 'n', true,
     [](FilterOptions& o, std::string_view v) -> Problem {
       o.names = std::string(v);
       return {};
     }},
    {"format", 'f', true,
     [](FilterOptions& o, std::string_view v) -> Problem {
       const formats::Format* format = formats::output_format_named(v);
       if (format == nullptr)
         return runtime::text_of({"unknown format '", v, "' (", formats::output_names(false), ")"});
       o.format = format->output;
       return {};
     }},
    {"input-format", 'i', true,
     [](FilterOptions& o, std::string_view v) -> Problem {
       if (!layout_named(v, o.input_layout))
         return runtime::text_of(
             {"unknown input format '", v, "' (auto, ", formats::input_names(false), ")"});
       return {};
     }},
    {"lf", 0, false,
     [](FilterOptions& o, std::string_view) -> Problem {
       // --lf and --crlf set the same field, so the later of the two wins.
       o.crlf = false;
       return {};
     }},
    {"crlf", 0, false,
     [](FilterOptions& o, std::string_view) -> Problem {
       o.crlf = true;
       return {};
     }},
    {"check", 'c', false,
     [](FilterOptions& o, std::string_view) -> Problem {
       o.check = true;
       return {};
     }},
    {"unique", 'u', false,
     [](FilterOptions& o, std::string_view) -> Problem {
       o.unique = true;
       return {};
     }},
    // the selections' rows come here
    {"sort", 0, true,
     [](FilterOptions& o, std::string_view v) -> Problem {
       const std::optional<SortKey> key = sort_key_named(v);
       if (!key) return runtime::text_of({"unknown sort key '", v, "' (catalog, name or epoch)"});
       o.sort = *key;
       return {};
     }},
    {"verbose", 'v', false,
     [](FilterOptions& o, std::string_view) -> Problem {
       o.verbose = true;
       return {};
     }},
    {"help", 'h', false,
     [](FilterOptions& o, std::string_view) -> Problem {
       o.help = true;
       return {};
     }},
    {"version", 0, false,
     [](FilterOptions& o, std::string_view) -> Problem {
       o.version = true;
       return {};
     }},
};
/// Where the selections' rows stand among kOptions (and in --help).
constexpr std::size_t kSelectionsAt = 8;

/// Every option: kOptions with the selections' rows at kSelectionsAt.
const std::vector<OptionRow>& option_rows() {
  static const std::vector<OptionRow> rows = [] {
    std::vector<OptionRow> all(std::begin(kOptions), std::begin(kOptions) + kSelectionsAt);
    for (const Criterion& criterion : criteria())
      all.push_back({criterion.option.data(), 0, true, nullptr, &criterion});
    all.insert(all.end(), std::begin(kOptions) + kSelectionsAt, std::end(kOptions));
    return all;
  }();
  return rows;
}

Problem apply(const OptionRow& row, FilterOptions& options, std::string_view value) {
  if (row.criterion != nullptr) return row.criterion->parse(options.selection, value);
  return row.apply(options, value);
}
/// getopt_long's code of a row without a letter: above every byte.
constexpr int kFirstLongCode = 256;

int code_of(int row) {
  const OptionRow& option = option_rows()[static_cast<std::size_t>(row)];
  return option.letter != 0 ? option.letter : kFirstLongCode + row;
}

int option_count() {
  return static_cast<int>(option_rows().size());
}

std::optional<int> row_of(int code) {
  for (int row = 0; row < option_count(); ++row)
    if (code_of(row) == code) return row;
  return std::nullopt;
}

std::string shown_option(int row, bool long_form) {
  const OptionRow& option = option_rows()[static_cast<std::size_t>(row)];
  if (long_form || option.letter == 0) return runtime::text_of({"--", option.name});
  return runtime::text_of({"-", std::string_view(&option.letter, 1)});
}

/// The getopt_long tables of kOptions: ":" first, so that a missing value
/// is told apart from an unknown option.
struct GetoptTables {
  std::string letters = ":";
  std::vector<option> long_options;

  GetoptTables() {
    for (int row = 0; row < option_count(); ++row) {
      const OptionRow& o = option_rows()[static_cast<std::size_t>(row)];
      if (o.letter != 0) {
        letters.push_back(o.letter);
        if (o.takes_value) letters.push_back(':');
      }
      long_options.push_back(
          {o.name, o.takes_value ? required_argument : no_argument, nullptr, code_of(row)});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});
  }
};

// The text of getopt_long's refusal of the argument just read.
std::string refusal(int code, std::string_view argument) {
  const bool long_form = argument.starts_with("--");
  const std::string_view long_name = argument.substr(0, argument.find('='));
  if (code == ':') {
    const std::optional<int> row = row_of(optopt);
    return runtime::text_of(
        {"option ", row ? shown_option(*row, long_form) : std::string(argument), " needs a value"});
  }
  if (long_form && optopt != 0) return runtime::text_of({"option ", long_name, " takes no value"});
  if (long_form) {
    const std::string_view typed = long_name.substr(2);
    const bool ambiguous =
        std::count_if(option_rows().begin(), option_rows().end(), [&](const OptionRow& o) {
          return std::string_view(o.name).starts_with(typed);
        }) > 1;
    return runtime::text_of({ambiguous ? "ambiguous option " : "unknown option ", long_name});
  }
  const char letter = static_cast<char>(optopt);
  return runtime::text_of({"unknown option -", std::string_view(&letter, 1)});
}

}  // namespace

std::optional<FilterOptions> parse_filter_options(std::span<char* const> arguments,
                                                  std::string& problem) {
  static const GetoptTables tables;
  // getopt_long reorders its vector: a copy, behind the program's name.
  std::string program_name = "keplout";
  std::vector<char*> words{program_name.data()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back(nullptr);
  const int count = static_cast<int>(words.size() - 1);

  FilterOptions options;
  optind = 0;  // a fresh scan, also on a second parse
  opterr = 0;
  for (;;) {
    int long_index = -1;
    const int code = getopt_long(count, words.data(), tables.letters.c_str(),
                                 tables.long_options.data(), &long_index);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      problem = refusal(code, words[static_cast<std::size_t>(optind - 1)]);
      return std::nullopt;
    }
    const std::optional<int> row = row_of(code);
    const std::string_view value = optarg != nullptr ? optarg : "";
    if (Problem failed = apply(option_rows()[static_cast<std::size_t>(*row)], options, value)) {
      problem = runtime::text_of({shown_option(*row, long_index >= 0), ": ", *failed});
      return std::nullopt;
    }
  }
  for (int i = optind; i < count; ++i)
    options.inputs.emplace_back(words[static_cast<std::size_t>(i)]);
  if (options.inputs.empty() && !options.help && !options.version) {
    problem = "no input file (name - for standard input)";
    return std::nullopt;
  }
  if (options.help || options.version) return options;
  const std::optional<std::time_t> now = filter_clock(problem);
  if (!now) return std::nullopt;
  options.now = *now;
  return options;
}

}  // namespace keplout::filter
