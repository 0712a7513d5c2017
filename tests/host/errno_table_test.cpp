// The errno table of the host's file services, row by row.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"

namespace keplout::host {
namespace {

// Checks status_from_errno against a table whose rows pair an errno with the status it must give.
// The kind decides which columns are compared: the two codes for an os_error, the failure kind for
// a device_failure. A second test carries three device failures on through device_failure_error to
// their final numbers.
struct ErrnoRow {
  int error_number;
  Status::Kind kind;
  int os_code;
  int extended_code;
  // Defaulted so that os_error rows can leave it out; for them it is not compared.
  runtime::DeviceFailure::Kind failure = runtime::DeviceFailure::Kind::general;
};

constexpr auto os = Status::Kind::os_error;
constexpr auto device = Status::Kind::device_failure;

TEST(StatusFromErrno, MapsEachErrnoOntoTheOldCodes) {
  // Where EWOULDBLOCK and EAGAIN are one number, as on Linux, their two rows must agree.
  const ErrnoRow rows[] = {
      {ENOENT, os, 2, 0},
      {ENOTDIR, os, 3, 0},
      {ENAMETOOLONG, os, 3, 0},
      {ELOOP, os, 3, 0},
      {EACCES, os, 5, 0},
      {EPERM, os, 5, 0},
      {EISDIR, os, 5, 0},
      {ETXTBSY, os, 5, 0x20},
      {EBUSY, os, 5, 0x20},
      {EWOULDBLOCK, os, 5, 0x21},
      {EAGAIN, os, 5, 0x21},
      {ENOSPC, os, 5, 0x52},
      {EDQUOT, os, 5, 0x52},
      {EMFILE, os, 4, 0},
      {ENFILE, os, 4, 0},
      {EROFS, device, 0, 0, runtime::DeviceFailure::Kind::write_protected},
      {EIO, device, 0, 0, runtime::DeviceFailure::Kind::general},
      {ENXIO, device, 0, 0, runtime::DeviceFailure::Kind::unknown_unit},
      {ENODEV, device, 0, 0, runtime::DeviceFailure::Kind::unknown_unit},
      {EINVAL, os, 0x1F, 0},
      {EEXIST, os, 0x1F, 0},
      {EFBIG, os, 0x1F, 0},
  };
  for (const ErrnoRow& row : rows) {
    const Status status = status_from_errno(row.error_number);
    SCOPED_TRACE(std::strerror(row.error_number));
    EXPECT_EQ(status.kind, row.kind);
    // The zeros in a device row's code columns only fill the places before the failure kind and
    // are not checked.
    if (row.kind == os) {
      EXPECT_EQ(status.os_code, row.os_code);
      EXPECT_EQ(status.extended_code, row.extended_code);
    } else {
      EXPECT_EQ(status.failure.kind, row.failure);
      EXPECT_FALSE(status.failure.sharing_or_lock);
    }
  }
}

TEST(StatusFromErrno, DeviceFailuresGiveTheirErrorNumbers) {
  // EROFS, for one, becomes write_protected in the table above, and that gives 70 here.
  EXPECT_EQ(device_failure_error(status_from_errno(EROFS).failure), 70);
  EXPECT_EQ(device_failure_error(status_from_errno(EIO).failure), 57);
  EXPECT_EQ(device_failure_error(status_from_errno(ENXIO).failure), 68);
}

}  // namespace
}  // namespace keplout::host
