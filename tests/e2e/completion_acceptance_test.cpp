// The bash completion offers what the program takes: every long option that
// --help names, and the values of --sort beside those of -f and -i.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "e2e/filter_support.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

// The words bash's completion offers after the words typed (the last one
// being completed).
std::set<std::string> completions_after(const std::string& words) {
  const fs::path script = fs::path(KEPLOUT_SOURCE_DIR) / "completions" / "keplout";
  // The words are pasted unescaped into a bash array inside a single-quoted script, so they follow
  // bash syntax and must hold no single quote. COMP_CWORD is the index of the last one: three
  // words give 2.
  const std::string command = "bash -c 'source \"" + script.string() + "\"; COMP_WORDS=(" + words +
                              "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _keplout; "
                              "printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
  std::set<std::string> offered;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return offered;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string word(line);
    while (!word.empty() && (word.back() == '\n' || word.back() == ' '))
      word.pop_back();
    // With no completions, printf still prints one blank line, which must not count as an offer.
    if (!word.empty()) offered.insert(word);
  }
  pclose(pipe);
  return offered;
}

TEST(Completion, OffersEveryLongOptionOfTheHelp) {
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  TempDir dir;
  const FilterRun help = run_filter({"--help"});
  ASSERT_EQ(help.status, 0);
  std::set<std::string> named;
  // Group 2 is the bare option name; the match stops at the first character outside a-z and the
  // hyphen, so "--sort=KEY" would give "--sort".
  const std::regex option("(^|[ ,|])(--[a-z][a-z-]+)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
    named.insert((*it)[2]);
  // Without a known name required here, a pattern that matched nothing would let the loop below
  // pass on an empty set.
  ASSERT_TRUE(named.contains("--since")) << help.out;
  const std::set<std::string> offered = completions_after("keplout --");
  for (const std::string& name : named)
    EXPECT_TRUE(offered.contains(name)) << name << " is not offered";
}

TEST(Completion, OffersTheValuesOfSort) {
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  TempDir dir;
  // The quoted empty word is the one being completed; without it, --sort itself would be.
  EXPECT_EQ(completions_after("keplout --sort \"\""),
            (std::set<std::string>{"catalog", "name", "epoch"}));
  EXPECT_EQ(completions_after("keplout --sort e"), (std::set<std::string>{"epoch"}));
}

}  // namespace
}  // namespace keplout::testing
