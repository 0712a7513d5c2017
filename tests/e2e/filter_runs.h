// Runs of the built keplout as the filter, in the current directory, for
// the end-to-end tests of its messages, outputs and selections.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/run_keplout.h"

namespace keplout::testing {

struct FilterResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs keplout with `arguments`, standard input from the file `input`;
/// SOURCE_DATE_EPOCH set to `source_date` for the run when given.
inline FilterResult filter_run(const std::vector<std::string>& arguments,
                               const std::string& input = "/dev/null",
                               std::optional<std::string> source_date = std::nullopt) {
  namespace fs = std::filesystem;
  const std::string tag = std::to_string(getpid());
  const fs::path out_path = fs::temp_directory_path() / ("kpl-run-out-" + tag);
  const fs::path err_path = fs::temp_directory_path() / ("kpl-run-err-" + tag);
  const char* before = std::getenv("SOURCE_DATE_EPOCH");
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  if (source_date) setenv("SOURCE_DATE_EPOCH", source_date->c_str(), 1);
  FilterResult run;
  run.status = spawn_keplout(arguments, input, out_path.string(), err_path.string());
  if (source_date) {
    if (kept) {
      setenv("SOURCE_DATE_EPOCH", kept->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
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

}  // namespace keplout::testing
