// The one table from this host's errno values to the codes of the old file
// services: the primary code (2, 3, 4, 5, 1Fh), the extended code the error
// tables look at (20h sharing, 21h lock, 52h no directory entry), or a device
// failure for the conditions the old system reported as critical errors.
#include <cerrno>

#include "host/files.h"

namespace keplout::host {

namespace {

Status device_failure(runtime::DeviceFailure::Kind kind) {
  return Status::device({runtime::DeviceFailure::Device::disk, kind, false});
}

}  // namespace

Status status_from_errno(int error_number) {
  switch (error_number) {
    case 0:
      return Status::success();
    case ENOENT:
      return Status::os_error(os_code::file_not_found);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:  // a loop of symbolic links: the path leads nowhere
      return Status::os_error(os_code::path_not_found);
    case EACCES:
    case EPERM:
    case EISDIR:
      return Status::os_error(os_code::access_denied);
    case ETXTBSY:
    case EBUSY:
      return Status::os_error(os_code::access_denied, extended_code::sharing_violation);
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK:
      return Status::os_error(os_code::access_denied, extended_code::lock_violation);
    case ENOSPC:
    case EDQUOT:
      return Status::os_error(os_code::access_denied, extended_code::no_directory_entry);
    case EMFILE:
    case ENFILE:
      return Status::os_error(os_code::too_many_open_files);
    case EROFS:
      return device_failure(runtime::DeviceFailure::Kind::write_protected);
    case EIO:
      return device_failure(runtime::DeviceFailure::Kind::general);
    case ENXIO:
    case ENODEV:
      return device_failure(runtime::DeviceFailure::Kind::unknown_unit);
    default:
      return Status::os_error(os_code::general_failure);
  }
}

bool is_no_room(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

}  // namespace keplout::host
