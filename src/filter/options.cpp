// The filter's command line: short options (grouped, their value attached or
// next), long options (their value after "=" or next), "--" ending the
// options and "-" naming standard input or output.
#include <charconv>
#include <string_view>

#include "filter/filter.h"
#include "runtime/text_of.h"

namespace keplout::filter {

namespace {

std::optional<formats::OutputFormat> format_named(std::string_view name) {
  if (name == "3le") return formats::OutputFormat::three_line;
  if (name == "2le") return formats::OutputFormat::two_line;
  if (name == "csv") return formats::OutputFormat::csv;
  if (name == "json") return formats::OutputFormat::json;
  if (name == "xml") return formats::OutputFormat::xml;
  if (name == "kvn") return formats::OutputFormat::kvn;
  return std::nullopt;
}

// Whether `name` names an input layout; "auto" leaves it to each input's content.
bool layout_named(std::string_view name, std::optional<formats::Layout>& layout) {
  struct Named {
    std::string_view name;
    std::optional<formats::Layout> layout;
  };
  for (const Named named : {Named{"auto", std::nullopt}, Named{"bbs", formats::Layout::bulletin_board},
                            Named{"tle", formats::Layout::three_line},
                            Named{"csv", formats::Layout::omm_csv},
                            Named{"json", formats::Layout::omm_json},
                            Named{"xml", formats::Layout::omm_xml},
                            Named{"kvn", formats::Layout::omm_kvn}}) {
    if (name != named.name) continue;
    layout = named.layout;
    return true;
  }
  return false;
}

class Parser {
 public:
  Parser(std::span<char* const> arguments, std::string& problem)
      : arguments_(arguments), problem_(problem) {}

  std::optional<FilterOptions> parse() {
    bool options_ended = false;
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string_view argument = arguments_[next_++];
      bool ok = true;
      if (options_ended || argument == "-" || !argument.starts_with("-")) {
        options_.inputs.emplace_back(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        ok = long_option(argument.substr(2));
      } else {
        ok = short_options(argument.substr(1));
      }
      if (!ok) return std::nullopt;
    }
    if (options_.inputs.empty() && !options_.help && !options_.version)
      return fail("no input file (name - for standard input)");
    return options_;
  }

 private:
  std::optional<FilterOptions> fail(std::string problem) {
    problem_ = std::move(problem);
    return std::nullopt;
  }
  bool problem(std::string text) {
    problem_ = std::move(text);
    return false;
  }

  // The value of an option: attached, or the next argument.
  bool value(std::string_view option, std::optional<std::string_view> attached,
             std::string_view& result) {
    if (attached) {
      result = *attached;
      return true;
    }
    if (next_ == arguments_.size())
      return problem(runtime::text_of({"option ", option, " needs a value"}));
    result = arguments_[next_++];
    return true;
  }

  bool with_value(char letter, std::string_view option, std::string_view text) {
    if (letter == 'o') options_.output = std::string(text);
    if (letter == 'n') options_.names = std::string(text);
    if (letter == 'i' && !layout_named(text, options_.input_layout))
      return problem(runtime::text_of({"unknown input format '", text, "' for ", option,
                                       " (auto, bbs, tle, csv, json, xml or kvn)"}));
    if (letter == 'f') {
      const std::optional<formats::OutputFormat> format = format_named(text);
      if (!format)
        return problem(runtime::text_of(
            {"unknown format '", text, "' for ", option, " (3le, 2le, csv, json, xml or kvn)"}));
      options_.format = *format;
    }
    return true;
  }

  bool flag(char letter) {
    switch (letter) {
      case 'c':
        options_.check = true;
        return true;
      case 'u':
        options_.unique = true;
        return true;
      case 'v':
        options_.verbose = true;
        return true;
      case 'h':
        options_.help = true;
        return true;
      default:
        return problem(runtime::text_of({"unknown option -", std::string_view(&letter, 1)}));
    }
  }

  bool short_options(std::string_view letters) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      const char letter = letters[i];
      if (letter != 'o' && letter != 'n' && letter != 'f' && letter != 'i') {
        if (!flag(letter)) return false;
        continue;
      }
      const std::string option = runtime::text_of({"-", std::string_view(&letter, 1)});
      std::optional<std::string_view> attached;
      if (i + 1 < letters.size()) attached = letters.substr(i + 1);
      std::string_view text;
      return value(option, attached, text) && with_value(letter, option, text);
    }
    return true;
  }

  bool long_option(std::string_view option) {
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = option.substr(equals + 1);
    const std::string shown = runtime::text_of({"--", name});
    struct Valued {
      std::string_view name;
      char letter;
    };
    for (const Valued valued :
         {Valued{"output", 'o'}, Valued{"names", 'n'}, Valued{"format", 'f'},
          Valued{"input-format", 'i'}}) {
      if (name != valued.name) continue;
      std::string_view text;
      return value(shown, attached, text) && with_value(valued.letter, shown, text);
    }
    if (attached) return problem(runtime::text_of({"option ", shown, " takes no value"}));
    if (name == "lf" || name == "crlf") {
      options_.crlf = name == "crlf";
      return true;
    }
    if (name == "check") return flag('c');
    if (name == "unique") return flag('u');
    if (name == "verbose") return flag('v');
    if (name == "help") return flag('h');
    if (name == "version") {
      options_.version = true;
      return true;
    }
    return problem(runtime::text_of({"unknown option ", shown}));
  }

  std::span<char* const> arguments_;
  std::string& problem_;
  std::size_t next_ = 0;
  FilterOptions options_;
};

}  // namespace

std::optional<FilterOptions> parse_filter_options(std::span<char* const> arguments,
                                                  std::string& problem) {
  return Parser(arguments, problem).parse();
}

std::optional<std::int64_t> parse_source_date_epoch(std::string_view text) {
  if (text.starts_with('-')) return std::nullopt;
  std::int64_t seconds = -1;
  const char* const end = text.data() + text.size();
  const auto [stopped, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stopped != end || seconds < 0 || seconds > kLastSourceDate)
    return std::nullopt;
  return seconds;
}

}  // namespace keplout::filter
