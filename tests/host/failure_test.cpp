// A failed host call as a fatal error: a device failure takes the
// device-failure table whatever the caller would otherwise raise.
#include <gtest/gtest.h>

#include "host/files.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

using keplout::testing::error_of;

// Every row passes the same caller's error, path_file_access_error. The os_error rows must come
// out as exactly that, with or without an extended code, while the two device rows must ignore it:
// the disk row has to give disk_not_ready and the printer row out_of_paper.
TEST(RaiseFailure, ADeviceFailureTakesItsTableAnythingElseTheCallersError) {
  const runtime::DeviceFailure disk_not_ready{runtime::DeviceFailure::Device::disk,
                                              runtime::DeviceFailure::Kind::not_ready};
  const runtime::DeviceFailure printer_out{runtime::DeviceFailure::Device::character,
                                           runtime::DeviceFailure::Kind::out_of_paper};
  // Pairs a status with the error expected from it; what only labels a failed row.
  struct Case {
    const char* what;
    Status status;
    int error;
  };
  const Case cases[] = {
      {"an os error", Status::os_error(os_code::access_denied),
       runtime::error::path_file_access_error},
      {"an os error with an extended code",
       Status::os_error(os_code::access_denied, extended_code::lock_violation),
       runtime::error::path_file_access_error},
      {"a disk not ready", Status::device(disk_not_ready), runtime::error::disk_not_ready},
      {"a printer out of paper", Status::device(printer_out), runtime::error::out_of_paper},
  };
  // A new kind of status needs just a row here, as long as the caller's error it is tried with
  // stays the one passed below.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { raise_failure(c.status, runtime::error::path_file_access_error); }),
              c.error)
        << c.what;
  }
}

}  // namespace
}  // namespace keplout::host
