// What the filter's end-to-end tests share: the built keplout run on files
// with its streams kept, the real bulletin's sets as a plain reading finds
// them, the catalog's OMM CSV header and ISS record, and small helpers over
// lines and directories.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

extern char** environ;

namespace keplout::testing {

namespace fs = std::filesystem;
using keplout::testing::as_unprivileged_user;

inline const fs::path kData = fs::path(KEPLOUT_SOURCE_DIR) / "tests" / "data";
inline const fs::path kOmmData = kData / "omm";
inline const fs::path kRealBulletin = kData / "amsat-2line-2018-08-16.txt";
inline const fs::path kExamples = fs::path(KEPLOUT_SOURCE_DIR) / "examples";
inline constexpr std::size_t kRealBulletinSets = 174;

struct FilterRun {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs keplout with `arguments` in the current directory; standard input
/// from `input` (a path), standard output and error kept.
inline FilterRun run_filter(const std::vector<std::string>& arguments,
                            const std::string& input = "/dev/null",
                            const std::string& output = "") {
  const fs::path out_path = fs::temp_directory_path() / ("kpl-out-" + std::to_string(getpid()));
  const fs::path err_path = fs::temp_directory_path() / ("kpl-err-" + std::to_string(getpid()));
  FilterRun run;
  run.status = spawn_keplout(arguments, input, output.empty() ? out_path.string() : output,
                             err_path.string());
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

/// An environment variable set for the object's lifetime, as it was afterwards
/// (however the test leaves the scope).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

/// Runs keplout as run_filter does, with SOURCE_DATE_EPOCH set to
/// `source_date` for the run.
inline FilterRun run_filter_dated(const std::vector<std::string>& arguments,
                                  const std::string& source_date) {
  const ScopedVariable dated("SOURCE_DATE_EPOCH", source_date);
  return run_filter(arguments);
}

/// `text` with the first `from` replaced by `to` (which must be there).
inline std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

/// The OMM CSV header of the catalogs, and one record of it (the ISS of
/// 2020-12-15) with its NORAD_CAT_ID and EPOCH as given.
inline const std::string kCsvHeader =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
    "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
    "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n";
inline std::string csv_record(const std::string& name, const std::string& catalog,
                              const std::string& epoch = "2020-12-15T05:59:44.491200") {
  return name + ",1998-067A," + epoch +
         ",15.49187914,.0001646,51.6439,172.5713,123.4001,50.7130,0,U," + catalog +
         ",999,26008,.19181E-4,.614E-5,0\n";
}

inline std::vector<std::string> split_lines(const std::string& text,
                                            const std::string& end = "\n") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const auto& line : lines)
    text += line + end;
  return text;
}

inline bool digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The sets of the real bulletin as a plain reading finds them: a line "1 "
// with a numeric catalog field followed by its line "2 ", named by the line
// before.
struct ReferenceSet {
  std::string name, line_1, line_2;
  std::size_t line_number_1;
};
inline std::vector<ReferenceSet> reference_sets(const fs::path& bulletin) {
  const std::vector<std::string> lines = split_lines(read_file(bulletin));
  std::vector<ReferenceSet> sets;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& a = lines[i];
    const std::string& b = lines[i + 1];
    if (a.rfind("1 ", 0) == 0 && b.rfind("2 ", 0) == 0 && digits(a.substr(2, 5)) &&
        a.substr(2, 5) == b.substr(2, 5))
      sets.push_back({lines[i - 1], a, b, i + 1});
  }
  return sets;
}

inline std::string three_line_text(const std::vector<ReferenceSet>& sets, const std::string& end,
                                   bool names = true) {
  std::string text;
  for (const auto& set : sets)
    text += (names ? set.name + end : "") + set.line_1 + end + set.line_2 + end;
  return text;
}

inline std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

// The entries of a directory, for "nothing left behind".
inline std::vector<std::string> entries_of(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// The line with columns from `column` (counting from 1) replaced, checksum kept right.
inline std::string changed(std::string line, std::size_t column, const std::string& text) {
  line.replace(column - 1, text.size(), text);
  return with_checksum(line);
}

}  // namespace keplout::testing
